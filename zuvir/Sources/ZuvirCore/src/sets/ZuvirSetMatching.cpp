// Bringing an imported set's ids onto this Mac, now or when the library
// part they come from is scanned.
#include <algorithm>

#include "ZuvirCore/LibraryMatcher.hpp"
#include "ZuvirCore/Text.hpp"
#include "ZuvirCore/ZuvirConfig.hpp"
#include "ZuvirCore/ZuvirSet.hpp"

namespace ZuvirCore {

// Leaves this set unchanged and returns a rewritten copy with the outcome. A set without
// identities is matched against an empty map.
std::pair<ZuvirSet, ZuvirSetMatch> ZuvirSet::matched(const std::vector<LaunchItem>& items, PluginFormat preferred,
                                                     const std::set<std::string>& picks, const PluginBundles& bundles,
                                                     const std::function<bool(const std::string&)>& isCovered) const {
  std::set<std::string> known;
  for (const auto& item : items) known.insert(item.id);
  const LibraryMatcher matcher(items, preferred, picks, bundles);
  ZuvirSetMatch outcome = matcher.match(
      itemIDs(), identities.value_or(std::map<std::string, ItemIdentity>{}),
      [&](const std::string& id) { return known.contains(id); }, isCovered);
  outcome.foldersLeftOut = foldersLeftOut;
  // The rewritten set is built from `outcome.matched` before the pair takes over `outcome`.
  return {remapped(outcome.matched), std::move(outcome)};
}

// Repeats the match for the items still waiting and writes the hits straight into the
// configuration. Gives nothing when no import is pending.
std::optional<ZuvirSetMatch> ZuvirConfig::checkPendingImport(const LibraryMatcher& matcher,
                                                             const std::function<bool(const std::string&)>& isKnown,
                                                             const std::function<bool(const std::string&)>& isCovered) {
  if (!pendingImport) return std::nullopt;
  // A copy, because `pendingImport` is reset or replaced below while these fields are still read.
  const PendingImport pending = *pendingImport;

  // The user may have taken some of them off the wheels meanwhile.
  const std::set<std::string> placed = placedItemIDs();
  std::set<std::string> toCheck;
  for (const auto& id : pending.waiting)
    if (placed.contains(id)) toCheck.insert(id);

  const std::set<std::string> setItems(pending.setItems.begin(), pending.setItems.end());
  ZuvirSetMatch outcome = matcher.match(toCheck, pending.identities, isKnown, isCovered, setItems);
  adoptMatches(outcome.matched, setItems);

  if (outcome.unchecked.empty()) {
    pendingImport.reset();
  } else {
    std::set<std::string> items = setItems;
    // All old ids go before any new one is added. With {a:b, b:c} a single loop would add b and
    // then erase it again; two loops leave both b and c.
    for (const auto& [from, to] : outcome.matched) items.erase(from);
    for (const auto& [from, to] : outcome.matched) items.insert(to);
    std::vector<std::string> ordered(items.begin(), items.end());
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const std::string& a, const std::string& b) { return LibraryMatcher::textBefore(a, b); });
    // Fewer unchecked items than were checked means progress, for example 3 left of 5. The count
    // of left-out folders is then not carried on, so later outcomes report 0, while this one still
    // reports it from the copy.
    const bool progressed = outcome.unchecked.size() < toCheck.size();
    pendingImport = PendingImport(pending.name, std::move(ordered), outcome.unchecked, pending.identities, true,
                                  progressed ? std::nullopt : pending.foldersLeftOut);
  }
  outcome.foldersLeftOut = pending.foldersLeftOut.value_or(0);
  return outcome;
}

}  // namespace ZuvirCore
