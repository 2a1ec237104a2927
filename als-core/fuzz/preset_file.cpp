// Arbitrary bytes read as a device or rack preset. Every read must end in a
// summary or an error, without a sanitizer report.
#include <cstddef>
#include <cstdint>

#include "als_core/preset_file.hpp"
#include "gzip_input.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto r = als_core::preset_file::read(fuzz_support::write_gzip_input(data, size, "fuzz-preset-file"));
  if (r) {
    for (const auto& p : r->required_plugins) (void)p.key();
  } else {
    (void)r.error().message();
  }
  return 0;
}
