// The CBOR walk over a Serum 2 body, fed directly: depth, length and count
// limits must hold on any input.
#include <cstddef>
#include <cstdint>

#include "als_core/plugin_preset/serum.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  (void)als_core::plugin_preset::cbor_find(std::span<const std::uint8_t>(data, size));
  return 0;
}
