#pragma once
// What a preset file's first bytes say about the plug-in or Live device it
// belongs to, condensed into one small record.

#include <optional>
#include <string>

#include "ZuvirCore/LaunchItem.hpp"

namespace ZuvirCore {

struct PresetHeader {
  std::optional<std::string> code;          // four-character plug-in code
  std::optional<std::string> manufacturer;  // four-character maker code
  std::optional<std::string> auType;        // "aumu", "aufx", ...
  std::optional<std::string> classID;       // VST3: 32 upper-case hex digits
  std::optional<std::string> name;          // plug-in or Live device name
  std::optional<ItemRole> role;
  std::optional<bool> device;               // true for Live's own and Max devices

  // True when code, classID, name and role are all absent.
  bool isEmpty() const { return !code && !classID && !name && !role; }
  bool operator==(const PresetHeader&) const = default;
};

}  // namespace ZuvirCore
