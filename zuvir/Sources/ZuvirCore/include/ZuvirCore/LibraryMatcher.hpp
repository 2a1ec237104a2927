#pragma once
// Finds this Mac's own copy of an item named by another Mac's id and
// portable identity, and sorts every item id of an imported set into known
// here, matched, not found, not checked yet or outside the library. Built
// once from the library and read-only after; it never changes the library.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "ZuvirCore/LaunchItem.hpp"
#include "ZuvirCore/PendingImport.hpp"
#include "ZuvirCore/PluginBundles.hpp"
#include "ZuvirCore/PluginFormat.hpp"

namespace ZuvirCore {

struct ZuvirSetMatch;

class LibraryMatcher {
 public:
  using Test = std::function<bool(const std::string&)>;

  LibraryMatcher(const std::vector<LaunchItem>& items, PluginFormat preferred, std::set<std::string> picks,
                 PluginBundles bundles);

  // "<kind>:<body>": the plug-in name's key, a device's normalised name,
  // a file's normalised stem, a preset's normalised target and stem. None
  // when the body (or a preset's target) comes out empty, or for `other`.
  static std::optional<std::string> key(ItemKind kind, std::string_view name, std::string_view stem,
                                        const std::optional<std::string>& target);

  // The local item that stands for the identity, if any.
  std::optional<LaunchItem> match(const ItemIdentity& identity) const;
  // A portable place id with exactly one local id of its tail resolves to
  // it; otherwise the identity decides.
  std::optional<std::string> localID(const std::string& id, const std::optional<ItemIdentity>& identity) const;

  // The whole pass, in text order of the ids: known ids stay, ids under no
  // known root are outside, the others take a free local item or end as
  // not found (their part is scanned) or unchecked. `used` (default: the
  // set's own ids) holds the local ids no set id may take; the first id in
  // text order wins a contested item.
  ZuvirSetMatch match(const std::set<std::string>& setItems, const std::map<std::string, ItemIdentity>& identities,
                      const Test& isKnown, const Test& isCovered,
                      const std::optional<std::set<std::string>>& used = std::nullopt) const;

  // Whether `a` sorts before `b` by the code points of their composed forms.
  static bool textBefore(std::string_view a, std::string_view b);

 private:
  using Rank = std::vector<std::int64_t>;
  std::optional<LaunchItem> plugin(const ItemIdentity& identity, const std::vector<LaunchItem>& candidates) const;
  std::optional<LaunchItem> best(const std::vector<LaunchItem>& candidates, const ItemIdentity& identity,
                                 const std::optional<std::string>& ext) const;
  Rank rank(const LaunchItem& candidate, const ItemIdentity& identity, const std::optional<std::string>& ext) const;
  std::vector<std::string> makers(const LaunchItem& item) const;

  std::map<std::string, std::vector<LaunchItem>, std::less<>> buckets_;
  std::map<std::string, std::vector<std::string>, std::less<>> placeTails_;
  std::vector<std::string> formats_;
  std::set<std::string> picks_;
  PluginBundles bundles_;
};

}  // namespace ZuvirCore
