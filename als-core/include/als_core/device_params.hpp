#pragma once
// Whether a built-in device is still in its factory state: its parameter
// fingerprint compared with the fingerprint of Live's factory default preset
// for its class.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "als_core/device_params/param_print.hpp"

namespace als_core::device_params {

// Only "Manual" values outside view, automation and naming elements count.
bool is_comparable_parameter(std::string_view key);

// The published 64-bit FNV-1a hash.
std::uint64_t fnv1a(std::string_view bytes);

// The text a value is hashed as: numbers with six decimals, booleans in one spelling.
std::string normalise_value(std::string_view value);

// Reads a device preset file as a factory default: (class name, finished print).
std::optional<std::pair<std::string, ParamPrint>> read_default_adv(const std::filesystem::path& path);

inline constexpr std::uint8_t kEqual = 0;
inline constexpr std::uint8_t kDiffer = 1;
inline constexpr std::uint8_t kUnknown = 2;

struct FactoryDefaults {
  std::map<std::string, ParamPrint, std::less<>> by_class;

  // From the "Defaults" folder of Live's Core Library; empty without one.
  static FactoryDefaults build(const std::optional<std::filesystem::path>& core_library);
  // 0 equal, 1 differ, 2 unknown.
  std::uint8_t verdict(std::string_view class_name, const ParamPrint* print) const;
};

}  // namespace als_core::device_params
