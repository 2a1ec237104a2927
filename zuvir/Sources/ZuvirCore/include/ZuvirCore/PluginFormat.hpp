#pragma once
// Plug-in formats, in the order a grouped plug-in prefers them by default.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace ZuvirCore {

struct PluginFormat {
  enum Value : std::uint8_t { VST3, AU, VST };
  static constexpr std::array<Value, 3> allCases{VST3, AU, VST};
  constexpr PluginFormat(Value v = VST3) : value(v) {}
  constexpr operator Value() const { return value; }
  std::string_view rawValue() const;
  // The text shown for a format: its raw value.
  std::string_view title() const { return rawValue(); }
  // Preference order starting with this format, then the others in
  // allCases order: AU gives AU, VST3, VST.
  std::array<PluginFormat, 3> order() const;
  static std::optional<PluginFormat> fromRaw(std::string_view raw);
  Value value;
};

}  // namespace ZuvirCore
