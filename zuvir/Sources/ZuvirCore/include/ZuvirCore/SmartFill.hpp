#pragma once
// Smart Fill: one wheel page filled from a catalogue wheel, one bubble per
// job, with the best item the user owns for it, never the same product
// twice; and the sentence that reports what it did.

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "ZuvirCore/LibraryGroups.hpp"
#include "ZuvirCore/PluginBundles.hpp"
#include "ZuvirCore/SmartCatalog.hpp"

namespace ZuvirCore {

// What one category got.
struct SmartPick {
  SmartCategory category;
  std::optional<std::string> itemID;
  std::optional<std::string> itemName;
  std::optional<SmartCandidate> candidate;  // the one that matched
  std::optional<ItemRole> itemRole;

  bool isStock() const { return itemID && candidate && candidate->stock; }
  bool approximate() const { return itemID && candidate && candidate->approximate; }
  bool operator==(const SmartPick&) const = default;
};

struct SmartPlan {
  SmartZuvirSpec zuvir;
  std::vector<SmartPick> picks;  // pick i belongs to category i; empty ones included

  int filled() const;
  int stockCount() const;
  // Whether a pick from position `shown` on (clamped to the picks) has an
  // item: the plan fills bubbles the wheel does not show.
  bool filledBeyond(int shown) const;
  // "<title> filled <n> of <m> bubbles." and what else the user should know.
  std::string summary(int shown) const;

  bool operator==(const SmartPlan&) const = default;
};

// The library as Smart Fill sees it: plug-ins by name key, Live's own
// devices by exact name, who made each plug-in (shared across its copies),
// and the groups of copies with the user's picks.
struct SmartLibrary {
  std::map<std::string, std::vector<LaunchItem>> plugins;  // each list by ascending id
  std::map<std::string, std::vector<LaunchItem>> stock;
  std::map<std::string, std::set<std::string>> makers;
  std::map<std::string, std::string> names;
  std::map<std::string, ItemRole> roles;
  LibraryGroups groups;
  std::set<std::string> picks;

  SmartLibrary(const std::vector<LaunchItem>& items, LibraryGroups groups, std::set<std::string> picks,
               const PluginBundles& bundles);

  std::optional<std::string> name(const std::string& id) const;
  std::optional<ItemRole> role(const std::string& id) const;
  // The items one candidate stands for, best first: the vendor's own before
  // others, the candidate's name before its aliases, then by id.
  std::vector<LaunchItem> matches(const SmartCandidate& candidate, std::optional<ItemRole> role,
                                  const std::map<std::string, std::vector<std::string>>& makerAliases) const;
};

struct SmartFill {
  // One pick per category (the first 12), never one product twice, none of
  // the products of `avoiding`.
  static SmartPlan plan(const SmartZuvirSpec& wheel, const SmartLibrary& library,
                        const std::map<std::string, std::vector<std::string>>& makerAliases,
                        const std::set<std::string>& avoiding);

  // The vendor and the other names it goes by (the first alias key, in
  // ascending order, that normalises to the same text), each folded and
  // trimmed; empty ones dropped, repeats kept.
  static std::vector<std::string> makerNames(std::string_view vendor,
                                             const std::map<std::string, std::vector<std::string>>& aliases);
};

}  // namespace ZuvirCore
