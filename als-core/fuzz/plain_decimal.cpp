// The plain-decimal path of the number parser must give exactly what the
// general parser gives (to the bit, the sign of zero included) for every text
// it accepts.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "als_core/reader/helpers.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace als_core::reader::helpers;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto fast = parse_plain_decimal(text);
  if (!fast) return 0;
  const auto general = parse_f64_general(text);
  if (!general) __builtin_trap();
  std::uint64_t a, b;
  std::memcpy(&a, &*fast, sizeof a);
  std::memcpy(&b, &*general, sizeof b);
  if (a != b) __builtin_trap();
  return 0;
}
