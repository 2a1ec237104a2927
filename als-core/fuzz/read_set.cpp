// Arbitrary bytes read as a Live Set. Every read must end in a model or an
// error, without a sanitizer report.
#include <cstddef>
#include <cstdint>

#include "als_core/reader.hpp"
#include "gzip_input.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto& path = fuzz_support::write_gzip_input(data, size, "fuzz-read-set");
  const bool all = size > 0 && (data[size - 1] & 1) != 0;
  auto m = als_core::reader::parse_file(path, als_core::reader::ParseOptions{all, all, true});
  if (!m) (void)m.error().message();
  return 0;
}
