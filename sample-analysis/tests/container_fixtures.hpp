#pragma once
// Audio containers written chunk by chunk for the header readers' tests and
// fuzz seeds: RIFF/RF64 and FORM (AIFF, AIFF-C) with any chunks, and FLAC's
// stream header.

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "testing/audio.hpp"

namespace sample_analysis_test {

using testing_support::audio::put_be;
using testing_support::audio::put_le;

using testing_support::audio::container;
using testing_support::audio::RawChunk;

inline std::string fmt_chunk(std::uint16_t channels, std::uint32_t rate, std::uint32_t byte_rate, std::size_t size = 16) {
  std::string f;
  put_le(f, 1, 2);
  put_le(f, channels, 2);
  put_le(f, rate, 4);
  put_le(f, byte_rate, 4);
  put_le(f, 4, 2);
  put_le(f, 16, 2);
  f.resize(size, '\0');
  return f;
}

inline std::string wav(const std::vector<RawChunk>& chunks, std::string magic = "RIFF") {
  return container(std::move(magic), "WAVE", chunks, false);
}

// An 80-bit extended float as AIFF stores the rate.
inline std::string ext80(double v) {
  std::string out;
  int e = 0;
  const double m = std::frexp(v, &e);  // v = m * 2^e, m in [0.5, 1)
  put_be(out, static_cast<std::uint64_t>(e - 1 + 16383), 2);
  put_be(out, static_cast<std::uint64_t>(std::ldexp(m, 64)), 8);
  return out;
}

inline std::string comm_chunk(std::uint16_t channels, std::uint32_t frames, double rate) {
  std::string c;
  put_be(c, channels, 2);
  put_be(c, frames, 4);
  put_be(c, 16, 2);
  return c + ext80(rate);
}

inline std::string streaminfo_flac(std::uint32_t rate, unsigned channels, std::uint64_t total) {
  std::string out = "fLaC";
  out += std::string("\x80\x00\x00\x22", 4);  // last block, STREAMINFO, 34 bytes
  put_be(out, 4096, 2);
  put_be(out, 4096, 2);
  put_be(out, 0, 3);
  put_be(out, 0, 3);
  const std::uint64_t bits = (static_cast<std::uint64_t>(rate) << 44) | (static_cast<std::uint64_t>(channels - 1) << 41) |
                             (15ULL << 36) | total;
  put_be(out, bits, 8);
  return out + std::string(16, '\0');
}

}  // namespace sample_analysis_test
