// Feeds arbitrary bytes to the manifest's direct reader, which reads a
// document fetched from the network before anything has vouched for it: no
// input may make it crash, recurse without bound or read past the bytes. The
// first byte picks which record (or list of records, or a whole manifest) is read, and a document
// that the direct reader takes must read the same on the value path whenever
// the value path can parse it.

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "catalogue/manifest/manifest.hpp"

namespace {

using namespace catalogue::manifest;

template <class T>
void check(std::string_view document) {
  const auto direct = read_document<T>(document);
  if (!direct) {
    const auto& e = direct.error();
    if (!e.line || *e.line == 0) __builtin_trap();  // the direct reader always says where
    (void)e.message();
    return;
  }
  const auto parsed = parse_document(document);
  if (!parsed) return;  // deeper than the value path parses
  const auto value = read_parsed<T>(*parsed);
  if (!value || !(*value == *direct)) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view document(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0] % 6) {
    case 0: check<FileEntry>(document); break;
    case 1: check<Image>(document); break;
    case 2: check<Preview>(document); break;
    case 3: check<std::vector<FileEntry>>(document); break;
    case 4: check<std::vector<Preview>>(document); break;
    default: check<Manifest>(document); break;
  }
  return 0;
}
