/*
 * Converts colours between hex text and components from 0 to 1, names the preset ones, and sorts
 * launch items into colour categories. The constructor clamps its input, so hex() gets values that
 * fit two digits each. The preset and suggested tables are built from hex text on first use and
 * then shared.
 */
#include "ZuvirCore/SlotColor.hpp"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <functional>

#include "ZuvirCore/LaunchItem.hpp"

namespace ZuvirCore {

namespace {

// NaN and both infinities become 0, so positive infinity does not turn into 1.
double safe(double v) {
  if (!std::isfinite(v) || v <= 0) return 0;
  return v > 1 ? 1 : v;
}

// Rounding undoes the division by 255 even when the product falls a hair short, so 123 / 255 comes
// back as 123.
int byte(double component) { return static_cast<int>(std::round(component * 255.0)); }

// Dereferences without a check, so the text must be one fromHex accepts, as the literals in the
// tables here are.
SlotColor fromKnownHex(std::string_view text) { return *SlotColor::fromHex(text); }

}  // namespace

SlotColor::SlotColor(double r, double g, double b) : red(safe(r)), green(safe(g)), blue(safe(b)) {}

std::optional<SlotColor> SlotColor::fromHex(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  if (!text.empty() && text.front() == '#') text.remove_prefix(1);
  // The six characters include a leading plus: "+12345" passes and reads as 0x012345, while
  // "+123456" is refused.
  if (text.size() != 6) return std::nullopt;
  // The integer reading takes one leading "+" before the digits.
  std::string_view digits = text.front() == '+' ? text.substr(1) : text;
  if (digits.empty()) return std::nullopt;
  std::uint32_t n = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n, 16);
  // from_chars stops at the first character that is no hex digit without reporting an error. For
  // "12G456" it ends at G, and only the end check refuses the text.
  if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  // 6E7BFF splits into 110, 123 and 255, each then divided by 255.
  return SlotColor(((n >> 16) & 0xFF) / 255.0, ((n >> 8) & 0xFF) / 255.0, (n & 0xFF) / 255.0);
}

std::string SlotColor::hex() const {
  // Seven characters and the terminator.
  char text[8];
  std::snprintf(text, sizeof text, "#%02X%02X%02X", byte(red), byte(green), byte(blue));
  return text;
}

std::string SlotColor::title() const {
  for (const auto& [name, swatch] : presets())
    if (swatch == *this) return name;
  return hex();
}

// The same components as the Indigo preset, since 0x6E is 110, 0x7B is 123 and 0xFF is 255.
const SlotColor SlotColor::quorvelleIndigo = SlotColor(110 / 255.0, 123 / 255.0, 255 / 255.0);

const std::vector<std::pair<std::string, SlotColor>>& SlotColor::presets() {
  static const std::vector<std::pair<std::string, SlotColor>> list = {
      {"Indigo", fromKnownHex("#6E7BFF")}, {"Blue", fromKnownHex("#2F7FF0")},   {"Teal", fromKnownHex("#2BB3A3")},
      {"Green", fromKnownHex("#3CC45A")},  {"Lime", fromKnownHex("#9BCB3C")},   {"Yellow", fromKnownHex("#E0B43A")},
      {"Orange", fromKnownHex("#F08A3C")}, {"Red", fromKnownHex("#E5484D")},    {"Pink", fromKnownHex("#E85FA8")},
      {"Purple", fromKnownHex("#A46CF0")}, {"Graphite", fromKnownHex("#8A8A8A")},
  };
  return list;
}

namespace {

struct CategoryRow {
  std::string_view raw, title, hex;
};
// Indexed by ColorCategory::Value, so a new category needs its row at the matching place.
constexpr CategoryRow categoryRows[] = {
    {"instruments", "Instruments", "#6E7BFF"}, {"audioEffects", "Audio Effects", "#2BB3A3"},
    {"midiEffects", "MIDI Effects", "#A46CF0"}, {"racks", "Racks", "#F08A3C"},
    {"presets", "Presets", "#E0B43A"},          {"maxDevices", "Max for Live", "#3CC45A"},
    {"folders", "Folders", "#8A8A8A"},
};

}  // namespace

std::string_view ColorCategory::rawValue() const { return categoryRows[value].raw; }
std::string_view ColorCategory::title() const { return categoryRows[value].title; }

std::optional<ColorCategory> ColorCategory::fromRaw(std::string_view raw) {
  for (const Value v : allCases)
    if (categoryRows[v].raw == raw) return ColorCategory(v);
  return std::nullopt;
}

std::optional<ColorCategory> ColorCategory::of(const LaunchItem& item) {
  // The kind is tested before the role, so a rack that holds an instrument is still coloured as a
  // rack.
  switch (item.kind) {
    case ItemKind::rack: return ColorCategory(racks);
    case ItemKind::preset: return ColorCategory(presets);
    case ItemKind::max: return ColorCategory(maxDevices);
    default: break;
  }
  // The remaining kinds depend on the role, and an item without one has no category. The folders
  // category is not given to items.
  if (!item.role) return std::nullopt;
  switch (*item.role) {
    case ItemRole::instrument: return ColorCategory(instruments);
    case ItemRole::effect: return ColorCategory(audioEffects);
    case ItemRole::midi: return ColorCategory(midiEffects);
  }
  return std::nullopt;
}

const std::map<ColorCategory::Value, SlotColor>& ColorCategory::suggested() {
  static const std::map<Value, SlotColor> table = [] {
    std::map<Value, SlotColor> t;
    for (const Value v : allCases) t.emplace(v, fromKnownHex(categoryRows[v].hex));
    return t;
  }();
  return table;
}

}  // namespace ZuvirCore

std::size_t std::hash<ZuvirCore::SlotColor>::operator()(const ZuvirCore::SlotColor& c) const noexcept {
  // The factors make the channels count differently. With a plain XOR, colours with swapped
  // channels would share a hash, and equal red and green would cancel out.
  const std::hash<double> h;
  return h(c.red) ^ (h(c.green) * 31) ^ (h(c.blue) * 1009);
}
