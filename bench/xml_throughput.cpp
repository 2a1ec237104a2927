// How fast Live Sets stream through the XML tokenizer, next to the bare
// decompression it sits on and next to Expat over the same bytes.
//
//   xml_throughput [set.als] [--mb N] [--keep PATH]
//
// Without a path it writes a generated set of N MB decompressed (default 400)
// to a temporary folder (or to PATH, kept afterwards), streaming, so neither the generator nor any reader
// holds the document whole. Prints three lines:
//   inflate MB/s <n>
//   inflate+tokenizer MB/s <n>
//   inflate+expat MB/s <n>
// and, on standard error, the ratios and the peak resident memory.
#include <expat.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "als_core/container.hpp"
#include "als_core/xml.hpp"
#include "testing/generated_sets.hpp"
#include "testing/temp_dir.hpp"

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

[[noreturn]] void die(const std::string& why) {
  std::fprintf(stderr, "xml_throughput: %s\n", why.c_str());
  std::exit(1);
}

als_core::container::GzipReader open(const std::filesystem::path& p) {
  auto r = als_core::container::open_gzip(p);
  if (!r) die(r.error().message());
  return std::move(*r);
}

std::uint64_t pass_inflate(const std::filesystem::path& p) {
  auto r = open(p);
  std::vector<char> buf(als_core::container::GzipReader::kBuffer);
  std::uint64_t total = 0;
  for (;;) {
    auto n = r.read(buf);
    if (!n) die(n.error().text);
    if (*n == 0) return total;
    total += *n;
  }
}

struct Counting : als_core::xml::Source {
  als_core::container::GzipReader& inner;
  std::uint64_t total = 0;
  explicit Counting(als_core::container::GzipReader& r) : inner(r) {}
  std::expected<std::size_t, als_core::error::IoError> read(std::span<char> out) override {
    auto n = inner.read(out);
    if (n) total += *n;
    return n;
  }
};

std::uint64_t pass_tokenizer(const std::filesystem::path& p, std::uint64_t& events) {
  auto r = open(p);
  Counting src(r);
  als_core::xml::Reader x(src);
  for (;;) {
    auto e = x.next();
    if (!e) die(e.error().text);
    ++events;
    if (e->kind == als_core::xml::EventKind::Eof) return src.total;
  }
}

std::uint64_t pass_expat(const std::filesystem::path& p) {
  auto r = open(p);
  XML_Parser parser = XML_ParserCreate(nullptr);
  XML_SetElementHandler(parser, [](void*, const XML_Char*, const XML_Char**) {}, [](void*, const XML_Char*) {});
  XML_SetCharacterDataHandler(parser, [](void*, const XML_Char*, int) {});
  std::vector<char> buf(als_core::container::GzipReader::kBuffer);
  std::uint64_t total = 0;
  for (;;) {
    auto n = r.read(buf);
    if (!n) die(n.error().text);
    total += *n;
    if (XML_Parse(parser, buf.data(), static_cast<int>(*n), *n == 0) != XML_STATUS_OK)
      die(std::string("expat: ") + XML_ErrorString(XML_GetErrorCode(parser)));
    if (*n == 0) break;
  }
  XML_ParserFree(parser);
  return total;
}

long peak_rss_kib() {
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  return ru.ru_maxrss;
}

}  // namespace

int main(int argc, char** argv) {
  std::filesystem::path set;
  std::filesystem::path keep;
  std::uint64_t mb = 400;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--mb" && i + 1 < argc) mb = std::strtoull(argv[++i], nullptr, 10);
    else if (a == "--keep" && i + 1 < argc) keep = argv[++i];
    else set = a;
  }
  std::optional<testing_support::TempDir> tmp;
  if (set.empty()) {
    if (keep.empty()) {
      tmp.emplace();
      set = *tmp / "Generated.als";
    } else {
      set = keep;
    }
    const auto t0 = Clock::now();
    testing_support::generated::write_device_set(set, mb * 1000 * 1000);
    std::fprintf(stderr, "generated %s (%ju compressed bytes) in %.1f s, peak RSS %ld KiB\n", set.c_str(),
                 static_cast<std::uintmax_t>(std::filesystem::file_size(set)), seconds_since(t0), peak_rss_kib());
  }
  // Each mode runs twice, interleaved, and keeps its best time.
  double best[3] = {1e300, 1e300, 1e300};
  std::uint64_t bytes = 0, events = 0;
  for (int round = 0; round < 2; ++round) {
    auto t0 = Clock::now();
    bytes = pass_inflate(set);
    best[0] = std::min(best[0], seconds_since(t0));
    t0 = Clock::now();
    events = 0;
    if (pass_tokenizer(set, events) != bytes) die("tokenizer saw a different byte count");
    best[1] = std::min(best[1], seconds_since(t0));
    t0 = Clock::now();
    if (pass_expat(set) != bytes) die("expat saw a different byte count");
    best[2] = std::min(best[2], seconds_since(t0));
  }
  const double mbs[3] = {bytes / 1e6 / best[0], bytes / 1e6 / best[1], bytes / 1e6 / best[2]};
  std::printf("inflate MB/s %.1f\n", mbs[0]);
  std::printf("inflate+tokenizer MB/s %.1f\n", mbs[1]);
  std::printf("inflate+expat MB/s %.1f\n", mbs[2]);
  std::fprintf(stderr, "%ju decompressed bytes, %ju events; tokenizer/inflate %.3f (goal >= 0.8), tokenizer/expat %.2f (goal > 1); peak RSS %ld KiB\n",
               static_cast<std::uintmax_t>(bytes), static_cast<std::uintmax_t>(events), mbs[1] / mbs[0], mbs[1] / mbs[2],
               peak_rss_kib());
  return 0;
}
