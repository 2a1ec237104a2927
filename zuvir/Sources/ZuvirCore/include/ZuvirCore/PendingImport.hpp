#pragma once
// The portable identity of an item of a Zuvir Set, and the part of a set
// import that waits for the library.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "ZuvirCore/LaunchItem.hpp"

namespace ZuvirCore {

class PluginBundles;

struct ItemIdentity {
  std::string name;
  ItemKind kind = ItemKind::other;
  std::optional<ItemRole> role;
  std::optional<std::string> format;
  std::optional<std::string> maker;
  std::optional<std::string> target;
  std::optional<std::string> fileName;
  std::optional<std::int64_t> size;

  // What another Mac needs to find its own copy of an item: file name for
  // files, format and maker for plug-ins (the folder's maker, else the one
  // the bundles name), target for presets.
  static ItemIdentity of(const LaunchItem& item, const PluginBundles& bundles);

  bool operator==(const ItemIdentity&) const = default;
};

struct PendingImport {
  std::string name;
  std::vector<std::string> setItems;  // ascending
  std::vector<std::string> waiting;
  std::map<std::string, ItemIdentity> identities;  // only for ids in `waiting`
  bool checkedOnce = false;
  std::optional<int> foldersLeftOut;  // absent when none or already reported

  PendingImport() = default;
  // Keeps the invariants: identities only for waiting ids; a count that is
  // absent or not above 0 is stored as absent.
  PendingImport(std::string name, std::vector<std::string> setItems, std::vector<std::string> waiting,
                std::map<std::string, ItemIdentity> identities, bool checkedOnce, std::optional<int> foldersLeftOut);
  bool operator==(const PendingImport&) const = default;
};

}  // namespace ZuvirCore
