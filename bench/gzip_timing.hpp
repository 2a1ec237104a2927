#pragma once
// Timing shared by the benchmarks that read Live's gzip documents: the time
// a bare inflate of a file takes, against which every reader is compared.
// Times are the calling thread's CPU time, so other work on a busy machine
// does not show up in the ratios (the readers run on the calling thread).

#include <time.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <utility>
#include <vector>

#include "als_core/container.hpp"

namespace bench {

// Seconds of CPU time of the calling thread.
inline double thread_seconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// Decompressed bytes and seconds of a bare inflate; none when the file cannot be inflated.
inline std::optional<std::pair<std::uint64_t, double>> bare_inflate(const std::filesystem::path& p) {
  const double t0 = thread_seconds();
  auto r = als_core::container::open_gzip(p);
  if (!r) return std::nullopt;
  std::vector<char> buf(als_core::container::GzipReader::kBuffer);
  std::uint64_t total = 0;
  for (;;) {
    auto n = r->read(buf);
    if (!n) return std::nullopt;
    if (*n == 0) break;
    total += *n;
  }
  return std::pair{total, thread_seconds() - t0};
}

// The best of `rounds` interleaved rounds of a bare inflate and of `read`
// (which returns false when the file could not be read): the decompressed
// bytes, the inflate's seconds and the read's.
template <typename Read>
std::optional<std::pair<std::uint64_t, std::pair<double, double>>> best_of(const std::filesystem::path& p, int rounds, Read&& read) {
  std::optional<std::pair<std::uint64_t, double>> inflate;
  double read_s = 1e300;
  for (int round = 0; round < rounds; ++round) {
    const auto once = bare_inflate(p);
    if (once && (!inflate || once->second < inflate->second)) inflate = once;
    const double t0 = thread_seconds();
    const bool ok = read();
    const double took = thread_seconds() - t0;
    if (!ok) return std::nullopt;
    if (took < read_s) read_s = took;
  }
  if (!inflate) return std::nullopt;
  return std::pair{inflate->first, std::pair{inflate->second, read_s}};
}

}  // namespace bench
