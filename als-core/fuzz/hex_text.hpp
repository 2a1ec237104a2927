#pragma once
// Plug-in states reach the decoders as hex text, the way a Live Set stores them.

#include <cstdint>
#include <string>
#include <vector>

namespace fuzz_support {

inline std::string to_hex(const std::vector<std::uint8_t>& bytes) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (const auto b : bytes) {
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

}  // namespace fuzz_support
