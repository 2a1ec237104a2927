#pragma once
// What every preset in the library loads into: a plug-in or a Live device,
// and the role that follows from it. Pure functions of their arguments.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "ZuvirCore/LaunchItem.hpp"
#include "ZuvirCore/PluginCatalog.hpp"
#include "ZuvirCore/PresetFileReader.hpp"
#include "ZuvirCore/PresetHeader.hpp"

namespace ZuvirCore {

// One entry of the library window's target picker.
struct PresetTargetCount {
  std::string name;
  std::int64_t count = 0;

  const std::string& id() const { return name; }
  bool operator==(const PresetTargetCount&) const = default;
};

struct PresetTargets {
  // The items with the `target` (and, where absent, the `role`) of every
  // preset filled in from, in this order of trust: its own file header,
  // the plug-in catalogue, votes among presets sharing a plug-in code, Live's
  // library layout and plug-in names in its folder names; presets of one
  // folder that agree lend their target to headerless neighbours. A rack
  // whose header names its kind takes that role over its folders' guess.
  // Nothing else changes. `headers` are by item id; the catalogue is a copy the
  // run enlarges with the library's own plug-ins.
  static std::vector<LaunchItem> resolve(std::vector<LaunchItem> items, const std::map<std::string, PresetHeader>& headers,
                                         PluginCatalog catalog);
  // The same with the headers of a scan's stamps, which are not copied.
  static std::vector<LaunchItem> resolve(std::vector<LaunchItem> items, const PresetFileReader::Stamps& stamps,
                                         PluginCatalog catalog);

  // One entry per distinct target of the preset items, in the order a file
  // browser lists names.
  static std::vector<PresetTargetCount> counts(const std::vector<LaunchItem>& items);

  // The text with the most votes (ties: the smallest text) when it has at
  // least `minVotes` and more than `share` of all votes.
  static std::optional<std::string> majority(const std::map<std::string, std::int64_t>& votes, std::int64_t minVotes,
                                             double share);
  // The Live device a preset's id names by Live's own layout: the second
  // piece under a browser category root, or the device folder below a
  // category folder of a ".adv" file's path. Racks and Max devices are not
  // devices here.
  static std::optional<std::string> liveLayoutDevice(const LaunchItem& item);
};

}  // namespace ZuvirCore

template <>
struct std::hash<ZuvirCore::PresetTargetCount> {
  std::size_t operator()(const ZuvirCore::PresetTargetCount& c) const noexcept {
    return std::hash<std::string>{}(c.name) ^ (std::hash<std::int64_t>{}(c.count) * 0x9E3779B97F4A7C15ull);
  }
};
