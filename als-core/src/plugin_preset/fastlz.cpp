// FastLZ decompression (levels 1 and 2), with every length and distance
// checked against both the input and the output produced so far.

#include <algorithm>

#include "als_core/plugin_preset/ni.hpp"

namespace als_core::plugin_preset::fastlz {

namespace {

constexpr std::size_t max_reserve = 1'048'576;
// Level 2 far matches: a 16-bit distance beyond the 13-bit ones.
constexpr std::size_t far_distance = 8'192;

}  // namespace

std::optional<std::vector<std::uint8_t>> decode(std::span<const std::uint8_t> input, bool lenient,
                                                std::size_t expected) {
  std::vector<std::uint8_t> out;
  if (input.empty()) {
    if (expected == 0 || lenient) return out;
    return std::nullopt;
  }
  // The top three bits of the first byte: 0 for level 1, 1 for level 2.
  if ((input[0] >> 5) > 1) return std::nullopt;
  const bool level2 = (input[0] >> 5) == 1;
  out.reserve(std::min(expected, max_reserve));

  std::size_t ip = 1;
  std::uint32_t control = input[0] & 31u;
  const auto next = [&](std::uint32_t& v) {
    if (ip >= input.size()) return false;
    v = input[ip++];
    return true;
  };

  while (true) {
    if (control < 32) {
      // A run of control + 1 literal bytes.
      const std::size_t run = control + 1;
      if (input.size() - ip < run) return std::nullopt;
      const std::size_t room = expected - std::min(expected, out.size());
      if (run > room) {
        if (!lenient) return std::nullopt;
        out.insert(out.end(), input.begin() + static_cast<std::ptrdiff_t>(ip),
                   input.begin() + static_cast<std::ptrdiff_t>(ip + room));
        return out;
      }
      out.insert(out.end(), input.begin() + static_cast<std::ptrdiff_t>(ip),
                 input.begin() + static_cast<std::ptrdiff_t>(ip + run));
      ip += run;
    } else {
      std::size_t length = (control >> 5) - 1;
      std::size_t distance = (control & 31u) << 8;
      std::uint32_t b = 0;
      if (length == 6) {
        if (!level2) {
          if (!next(b)) return std::nullopt;
          length += b;
        } else {
          do {
            if (!next(b)) return std::nullopt;
            length += b;
          } while (b == 255);
        }
      }
      if (!next(b)) return std::nullopt;
      distance += b + 1;
      if (level2 && (control & 31u) == 31 && b == 255) {
        std::uint32_t hi = 0;
        std::uint32_t lo = 0;
        if (!next(hi) || !next(lo)) return std::nullopt;
        distance = (hi << 8 | lo) + far_distance;
      }
      length += 3;
      if (distance > out.size()) return std::nullopt;
      const std::size_t room = expected - std::min(expected, out.size());
      if (length > room) {
        if (!lenient) return std::nullopt;
        return out;
      }
      // Byte by byte: a match may overlap what it is producing.
      std::size_t from = out.size() - distance;
      for (std::size_t i = 0; i < length; ++i) {
        const std::uint8_t byte = out[from++];
        out.push_back(byte);
      }
    }
    if (ip >= input.size()) break;
    control = input[ip++];
  }
  if (!lenient && out.size() != expected) return std::nullopt;
  return out;
}

}  // namespace als_core::plugin_preset::fastlz
