#pragma once
// Live's factory default presets as parameter fingerprints, by device class,
// and the verdict whether a device still has its factory settings.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "als_core/device_params/param_print.hpp"

namespace als_core::device_params {

// The verdict values, as the library stores them.
inline constexpr std::uint8_t kVerdictEqual = 0;    // every shared parameter has the default value
inline constexpr std::uint8_t kVerdictDiffer = 1;   // at least one shared parameter differs
inline constexpr std::uint8_t kVerdictUnknown = 2;  // nothing to compare

// A default preset file with more events than this is not one of Live's.
inline constexpr std::size_t kDefaultEventLimit = 200'000;
// Nor one that inflates to more than this (the cap of every preset file).
inline constexpr std::uint64_t kDefaultByteCap = 64ull * 1024 * 1024;

struct FactoryDefaults {
  // Device class (the device's element name) → finished print of its default.
  std::map<std::string, ParamPrint, std::less<>> by_class;

  // Reads Core Library/Defaults/{Audio Effects, Instruments, MIDI Effects}/*.adv
  // (one level, names in byte order; the first file of a class wins). Files
  // that cannot be read are left out. Empty without a folder.
  static FactoryDefaults build(const std::optional<std::filesystem::path>& core_library);

  // Compares a device's finished print with its class's default. Reads no files.
  std::uint8_t verdict(std::string_view device_class, const ParamPrint* print) const;
  std::uint8_t verdict(std::string_view device_class, const std::optional<ParamPrint>& print) const {
    return verdict(device_class, print ? &*print : nullptr);
  }

  bool operator==(const FactoryDefaults&) const = default;
};

// One default preset: (device class, finished print), or none when the file
// cannot be opened or decoded, is not a Live document, has
// kDefaultEventLimit events or more, names no device, or holds no comparable
// parameter.
std::optional<std::pair<std::string, ParamPrint>> read_default_adv(const std::filesystem::path& path);

}  // namespace als_core::device_params
