#pragma once
// Vital states (a JUCE-form state whose data is the preset as JSON) and the
// Audio Unit state property list that the "au.plist" routes unwrap first.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "als_core/plugin_preset.hpp"

namespace als_core::plugin_preset::vital {

// The members of the preset object that are read.
struct VitalFields {
  std::optional<std::string> preset_name;
  std::optional<std::string> author;
  std::optional<std::string> comments;
  std::optional<std::string> preset_style;
};

// Nesting deeper than this (arrays and objects) is refused before parsing.
inline constexpr std::size_t max_depth = 64;

// The decoder of the vital routes.
Outcome read(std::span<const std::uint8_t> state);

}  // namespace als_core::plugin_preset::vital

namespace als_core::plugin_preset {

// The data values of the top dictionary's "Controller State", "vstdata",
// "jucePluginState", "Processor State" and "data" members of an Audio Unit
// state (an XML property list), each key at most once, in the order the keys
// were last set. None when the list cannot be read, is binary, is not a
// dictionary, or breaks the 4,096-event or depth-16 limits.
using AuValues = std::vector<std::pair<std::string, std::vector<std::uint8_t>>>;
std::optional<AuValues> au_data(std::span<const std::uint8_t> state);

}  // namespace als_core::plugin_preset
