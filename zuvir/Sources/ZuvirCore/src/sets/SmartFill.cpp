/*
 * Picks a library item for each category of a wheel and writes the result to a page of the
 * configuration. SmartLibrary first files stock devices by exact name and plug-ins by normalised
 * name, and pools the makers of grouped copies. SmartFill::plan then goes through the categories
 * in order, asks the library for each candidate's matches and takes the first product not used
 * yet. The plan is only a proposal: the configuration changes when applySmartFill is called with
 * it.
 */
#include "ZuvirCore/SmartFill.hpp"

#include <algorithm>

#include "ZuvirCore/Text.hpp"
#include "ZuvirCore/ZuvirConfig.hpp"

namespace ZuvirCore {

namespace {

// Used on vendors, alias keys and alias names alike, so all sides of a comparison are in the same
// form.
std::string normalisedMaker(std::string_view text) { return Text::trim(Text::fold(text)); }

}  // namespace

int SmartPlan::filled() const {
  return static_cast<int>(std::count_if(picks.begin(), picks.end(), [](const SmartPick& p) { return p.itemID.has_value(); }));
}

int SmartPlan::stockCount() const {
  return static_cast<int>(std::count_if(picks.begin(), picks.end(), [](const SmartPick& p) { return p.isStock(); }));
}

bool SmartPlan::filledBeyond(int shown) const {
  // The clamp keeps the start inside the picks. With 8 picks, a shown of 12 becomes 8 and leaves
  // nothing to look at; a negative one becomes 0 and every pick is looked at.
  const auto from = static_cast<std::size_t>(std::clamp(shown, 0, static_cast<int>(picks.size())));
  return std::any_of(picks.begin() + static_cast<std::ptrdiff_t>(from), picks.end(),
                     [](const SmartPick& p) { return p.itemID.has_value(); });
}

std::string SmartPlan::summary(int shown) const {
  std::string s = zuvir.title + " filled " + std::to_string(filled()) + " of " + std::to_string(picks.size()) +
                  " bubbles.";
  // No stock picks add no sentence; one and several need different wording.
  const int stock = stockCount();
  if (stock == 1) s += " 1 is Live's own device.";
  if (stock > 1) s.append(" ").append(std::to_string(stock)).append(" are Live's own devices.");
  if (filledBeyond(shown))
    s.append(" Your wheel shows ").append(std::to_string(shown)).append(" slots. Settings \u25B8 Zuvir \u25B8 Slots shows more.");
  return s;
}

// The vendor's own name comes first, then its aliases. The result is empty when the vendor is
// blank and no alias list fits, and madeBy then matches nobody.
std::vector<std::string> SmartFill::makerNames(std::string_view vendor,
                                               const std::map<std::string, std::vector<std::string>>& aliases) {
  const std::string own = normalisedMaker(vendor);
  const std::vector<std::string>* list = nullptr;
  for (const auto& [key, names] : aliases)  // ascending keys: the first that fits wins
    if (normalisedMaker(key) == own) {
      list = &names;
      break;
    }
  std::vector<std::string> out;
  if (!own.empty()) out.push_back(own);
  if (list)
    for (const auto& name : *list)
      if (auto n = normalisedMaker(name); !n.empty()) out.push_back(std::move(n));
  return out;
}

// Every refusal comes before the first change, so false means that nothing was touched. The check
// for an unfilled plan matters because the loop below empties each slot without a pick: such a
// plan would wipe the page.
bool ZuvirConfig::applySmartFill(const SmartPlan& plan, int pageIndex, bool replacing) {
  if (pageIndex < 0 || pageIndex >= static_cast<int>(pages.size())) return false;
  ZuvirPage& page = pages[static_cast<std::size_t>(pageIndex)];
  if (!replacing && page.hasBubbles()) return false;
  if (plan.filled() == 0) return false;

  // The page keeps its number of bubbles: picks beyond them are not placed.
  for (std::size_t i = 0; i < page.slots.size(); ++i) {
    // Slots without a filled pick are cleared, so nothing of the earlier page remains among the
    // new bubbles. With 8 slots and 5 picks, the last 3 end up empty.
    ZuvirSlot& bubble = page.slots[i];
    if (i < plan.picks.size() && plan.picks[i].itemID) {
      bubble.content = Slot::item(*plan.picks[i].itemID);
      bubble.face = BubbleFace::textFrom(plan.picks[i].category.title);
    } else {
      bubble.content.reset();
      bubble.face.reset();
    }
  }
  page.name = ZuvirPage::cleanName(plan.zuvir.title).value_or(ZuvirPage::defaultName(pageIndex));
  page.smartKey = plan.zuvir.key;
  // This runs over all picks, including those past the page's last slot, so their names are
  // recorded too.
  for (const auto& pick : plan.picks) {
    if (!pick.itemID) continue;
    if (pick.itemName) names[*pick.itemID] = *pick.itemName;
    // The category's role is noted only as a hint, and only when the item's own role is unknown.
    if (!pick.itemRole && pick.category.role) itemRoleHints[*pick.itemID] = *pick.category.role;
  }
  return true;
}

void ZuvirConfig::clearSmartPage(int pageIndex, const SmartZuvirSpec* smart) {
  if (pageIndex < 0 || pageIndex >= static_cast<int>(pages.size())) return;
  bool resetName = false;
  // The name is reset only while it still equals the cleaned title that applySmartFill wrote; a
  // page renamed since then keeps its name. Without a spec the name is left alone.
  if (smart)
    if (const auto title = ZuvirPage::cleanName(smart->title))
      resetName = pages[static_cast<std::size_t>(pageIndex)].name == *title;
  clearPage(pageIndex, resetName);
}

}  // namespace ZuvirCore

namespace ZuvirCore {

namespace {

// An unknown role on either side fits. The last case works one way only: an instrument may fill a
// midi category, but a midi item does not fill an instrument one.
bool fitsRole(const std::optional<ItemRole>& item, const std::optional<ItemRole>& wanted) {
  return !item || !wanted || *item == *wanted || (*wanted == ItemRole::midi && *item == ItemRole::instrument);
}

bool madeBy(const std::set<std::string>& makers, const std::vector<std::string>& names) {
  return std::any_of(makers.begin(), makers.end(), [&](const std::string& m) {
    return std::any_of(names.begin(), names.end(), [&](const std::string& n) { return LibraryGroups::sameMaker(m, n); });
  });
}

}  // namespace

SmartLibrary::SmartLibrary(const std::vector<LaunchItem>& items, LibraryGroups g, std::set<std::string> p,
                           const PluginBundles& bundles)
    : groups(std::move(g)), picks(std::move(p)) {
  for (const auto& item : items) {
    // The names map doubles as the record of ids already taken in, so the first item with an id
    // wins. It is written at the end of the loop body, after the cases that skip an item.
    if (names.contains(item.id)) continue;
    switch (item.kind) {
      case ItemKind::max:
        // A Max device file of the user's own is not one Live lists.
        if (item.id.starts_with("user_library/") || item.id.starts_with("places/") || item.id.starts_with("packs/"))
          continue;
        stock[item.name].push_back(item);
        break;
      case ItemKind::device: stock[item.name].push_back(item); break;
      case ItemKind::plugin: {
        // A plug-in whose name reduces to nothing cannot be found by name, but its makers, name
        // and role are still recorded for its group.
        if (auto key = LibraryGroups::pluginName(item.name).key; !key.empty()) plugins[key].push_back(item);
        std::set<std::string> own;
        if (auto m = LibraryGroups::makerName(item); m && !m->empty()) own.insert(std::move(*m));
        if (auto m = bundles.maker(item); m && !m->empty()) own.insert(std::move(*m));
        if (!own.empty()) makers[item.id] = std::move(own);
        break;
      }
      default: continue;
    }
    names[item.id] = item.name;
    if (item.role) roles[item.id] = *item.role;
  }
  // Copies of one plug-in share their makers.
  for (const auto& group : groups.groups) {
    // Groups without any known maker are skipped, so the makers map never holds an empty set: an
    // id is either absent or has at least one maker.
    std::set<std::string> all;
    for (const auto& member : group.members)
      if (const auto it = makers.find(member); it != makers.end()) all.insert(it->second.begin(), it->second.end());
    if (all.empty()) continue;
    for (const auto& member : group.members) makers[member] = all;
  }
  // Ids are unique here, so sorting by them makes the result independent of the order in which the
  // items came. Stock matches are returned in this order.
  const auto byID = [](const LaunchItem& a, const LaunchItem& b) { return a.id < b.id; };
  for (auto& [key, list] : plugins) std::stable_sort(list.begin(), list.end(), byID);
  for (auto& [key, list] : stock) std::stable_sort(list.begin(), list.end(), byID);
}

std::optional<std::string> SmartLibrary::name(const std::string& id) const {
  const auto it = names.find(id);
  if (it == names.end()) return std::nullopt;
  return it->second;
}

std::optional<ItemRole> SmartLibrary::role(const std::string& id) const {
  const auto it = roles.find(id);
  if (it == roles.end()) return std::nullopt;
  return it->second;
}

std::vector<LaunchItem> SmartLibrary::matches(const SmartCandidate& candidate, std::optional<ItemRole> role,
                                              const std::map<std::string, std::vector<std::string>>& makerAliases) const {
  std::vector<std::string> candidateNames{candidate.name};
  candidateNames.insert(candidateNames.end(), candidate.aliases.begin(), candidate.aliases.end());
  std::vector<LaunchItem> out;
  // Stock devices are looked up by exact name, without the normalising used for plug-ins, and come
  // back in the order of the candidate's names.
  if (candidate.stock) {
    for (const auto& n : candidateNames)
      if (const auto it = stock.find(n); it != stock.end())
        for (const auto& item : it->second)
          if (fitsRole(item.role, role)) out.push_back(item);
    return out;
  }

  // The lower rank is better. nameRank is the position in candidateNames, so 0 is the candidate's
  // own name and 1 its first alias. The pointers lead into the plugins lists, which this const
  // method leaves alone.
  struct Found {
    int makerRank;
    std::size_t nameRank;
    const LaunchItem* item;
  };
  std::vector<Found> found;
  std::set<std::string> seenKeys;
  for (std::size_t p = 0; p < candidateNames.size(); ++p) {
    const std::string key = LibraryGroups::pluginName(candidateNames[p]).key;
    // Names that reduce to the same key are searched once, so an item appears at most once and
    // with its best name rank.
    if (key.empty() || !seenKeys.insert(key).second) continue;
    if (const auto it = plugins.find(key); it != plugins.end())
      for (const auto& item : it->second) found.push_back({1, p, &item});
  }
  const auto makerList = SmartFill::makerNames(candidate.vendor, makerAliases);
  static const std::set<std::string> noMakers;
  std::vector<Found> kept;
  for (auto f : found) {
    const auto it = makers.find(f.item->id);
    const auto& own = it == makers.end() ? noMakers : it->second;
    // With vendorMatch a foreign or unknown maker rules the item out. Without it the maker only
    // affects the order.
    if (candidate.vendorMatch && (it == makers.end() || !madeBy(own, makerList))) continue;
    if (!fitsRole(f.item->role, role)) continue;
    f.makerRank = madeBy(own, makerList) ? 0 : 1;
    kept.push_back(f);
  }
  // The maker weighs more than the name: ranks {0, 2}, an alias from the right maker, come before
  // {1, 0}, the exact name from another.
  std::stable_sort(kept.begin(), kept.end(), [](const Found& a, const Found& b) {
    if (a.makerRank != b.makerRank) return a.makerRank < b.makerRank;
    if (a.nameRank != b.nameRank) return a.nameRank < b.nameRank;
    return a.item->id < b.item->id;
  });
  for (const auto& f : kept) out.push_back(*f.item);
  return out;
}

SmartPlan SmartFill::plan(const SmartZuvirSpec& wheel, const SmartLibrary& library,
                          const std::map<std::string, std::vector<std::string>>& makerAliases,
                          const std::set<std::string>& avoiding) {
  // A product is one use whatever copy or format stands for it.
  const auto useKey = [&](const std::string& id) {
    const LibraryGroup* group = library.groups.group(id);
    return group ? "group:" + group->key : "id:" + id;
  };
  std::set<std::string> used;
  for (const auto& id : avoiding) used.insert(useKey(id));

  SmartPlan plan{wheel, {}};
  const std::size_t planned = std::min<std::size_t>(wheel.categories.size(), ZuvirConfig::maxSlots);
  for (std::size_t c = 0; c < planned; ++c) {
    const SmartCategory& category = wheel.categories[c];
    // A category with no match still adds its empty pick, so pick i belongs to category i.
    // applySmartFill relies on this when it puts pick i in slot i.
    SmartPick pick{category, std::nullopt, std::nullopt, std::nullopt, std::nullopt};
    for (const auto& candidate : category.candidates) {
      for (const auto& item : library.matches(candidate, category.role, makerAliases)) {
        const LibraryGroup* group = library.groups.group(item.id);
        // In a group, the copy placed may differ from the one that matched, as the group chooses
        // with the library's picks.
        const std::string chosen = group ? group->chosen(library.picks) : item.id;
        // Insert tests and reserves in one step. If the product was used by an earlier category or
        // is to be avoided, the next match is tried, then the next candidate.
        if (!used.insert(useKey(item.id)).second) continue;
        pick.itemID = chosen;
        // The chosen copy may be unknown to the library; the matched item then supplies the name,
        // and likewise the role below.
        pick.itemName = library.name(chosen).value_or(item.name);
        pick.candidate = candidate;
        pick.itemRole = library.role(chosen);
        if (!pick.itemRole) pick.itemRole = item.role;
        break;
      }
      if (pick.itemID) break;
    }
    plan.picks.push_back(std::move(pick));
  }
  return plan;
}

}  // namespace ZuvirCore
