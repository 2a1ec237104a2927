/*
 * Turns the values gathered in a ScaleAcc into a ScaleInfo. A root takes precedence over a
 * root_note, and only beside a root is the name tried as an index into kScaleNames. With neither
 * there is no result.
 */
#include "als_core/scale.hpp"

namespace als_core::scale {
namespace {

std::uint8_t pitch_class(std::int64_t value) {
  // % keeps the sign of a negative value; shift it into 0 to 11.
  return static_cast<std::uint8_t>((value % 12 + 12) % 12);
}

// One optional leading "+", then only digits, at most 255.
std::optional<std::uint8_t> read_u8(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  unsigned value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<unsigned>(c - '0');
    // Checked after each digit, so value peaks at 255 * 10 + 9 = 2559 and a long digit string
    // cannot overflow.
    if (value > 255) return std::nullopt;
  }
  return static_cast<std::uint8_t>(value);
}

}  // namespace

std::optional<model::ScaleInfo> ScaleAcc::finish() const {
  model::ScaleInfo info;
  if (root) {
    info.root = pitch_class(*root);
    info.from_root = true;
    if (name && !name->empty()) info.scale_index = read_u8(*name);
    // An index past the table stays in scale_index, and its text serves as the name.
    if (info.scale_index && *info.scale_index < kScaleNames.size()) {
      info.scale_name = kScaleNames[*info.scale_index];
    } else {
      info.scale_name = name.value_or("");
    }
  } else if (root_note) {
    info.root = pitch_class(*root_note);
    info.from_root = false;
    info.scale_name = name.value_or("");
  } else {
    return std::nullopt;
  }
  info.root_name = kPitchClassNames[info.root];
  return info;
}

}  // namespace als_core::scale
