#pragma once
// Bubble colours: a colour value stored as "#RRGGBB", the built-in accent,
// the swatches of the colour menus, and the colour categories of items.

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ZuvirCore {

struct LaunchItem;

struct SlotColor {
  double red = 0, green = 0, blue = 0;

  SlotColor() = default;
  // Each component made safe: not finite or at most 0 gives 0, above 1 gives 1.
  SlotColor(double red, double green, double blue);

  // From "#RRGGBB" (the "#" optional, blanks and tabs around ignored, case
  // free); nothing when the text is not a colour.
  static std::optional<SlotColor> fromHex(std::string_view text);
  // "#" and three upper-case two-digit numbers, each component × 255
  // rounded half away from zero.
  std::string hex() const;

  // The display name: the name of the first swatch with exactly these
  // components, otherwise the hex text.
  std::string title() const;

  // What decoding a colour that is not a colour says.
  static constexpr std::string_view decodeError = "Not a #RRGGBB color";
  static const SlotColor quorvelleIndigo;
  // The named swatches of the colour menus, in menu order.
  static const std::vector<std::pair<std::string, SlotColor>>& presets();

  bool operator==(const SlotColor&) const = default;
};

struct ColorCategory {
  enum Value : std::uint8_t { instruments, audioEffects, midiEffects, racks, presets, maxDevices, folders };
  static constexpr std::array<Value, 7> allCases{instruments, audioEffects, midiEffects, racks, presets, maxDevices, folders};

  constexpr ColorCategory(Value v = instruments) : value(v) {}
  constexpr operator Value() const { return value; }

  std::string_view rawValue() const;
  std::string_view title() const;
  static std::optional<ColorCategory> fromRaw(std::string_view raw);

  // The category an item is coloured by: racks, presets and Max devices by
  // kind, everything else by role; none without a role. Never `folders`.
  static std::optional<ColorCategory> of(const LaunchItem& item);
  // The built-in colour of each of the seven categories.
  static const std::map<Value, SlotColor>& suggested();

  Value value;
};

}  // namespace ZuvirCore

template <>
struct std::hash<ZuvirCore::SlotColor> {
  std::size_t operator()(const ZuvirCore::SlotColor& c) const noexcept;
};
