/*
 * Edits the pages and folders of a config and derives lists, search points and colours from it. A
 * slot edit copies the page's slots, changes the copy and hands it to setSlots, which normalizes
 * it before storing it. Folder edits work on the stored folder in place. An index outside the list
 * or an unknown folder id leaves the config as it was. The reading half combines recents,
 * loadCounts, pages and folders without changing them.
 */
#include <algorithm>
#include <iterator>
#include <limits>
#include <tuple>

#include "ZuvirCore/ZuvirConfig.hpp"
#include "ZuvirCore/ZuvirSet.hpp"

namespace ZuvirCore {

namespace {

bool inside(int index, std::size_t count) { return index >= 0 && static_cast<std::size_t>(index) < count; }

// Takes the element at `from` out and inserts it at `to`; both are inside.
template <typename T>
void move(std::vector<T>& list, int from, int to) {
  // The element is taken out before the erase destroys its place. `to` is the final index: moving
  // 0 to 2 in A B C D leaves B C D after the erase and B C A D after the insert. When `to` is the
  // last index, the insert lands on end(), which is valid.
  auto moved = std::move(list[static_cast<std::size_t>(from)]);
  list.erase(list.begin() + from);
  list.insert(list.begin() + to, std::move(moved));
}

// The first position of each id in the recents.
std::map<std::string, std::size_t> recencyRanks(const std::vector<std::string>& recents) {
  std::map<std::string, std::size_t> ranks;
  // emplace does nothing for a key already there, so a repeated id keeps its lowest, most recent
  // rank.
  for (std::size_t i = 0; i < recents.size(); ++i) ranks.emplace(recents[i], i);
  return ranks;
}

}  // namespace

std::vector<ZuvirSlot> ZuvirConfig::slots(ZuvirRef ref) const { return page(ref.pageIndex).slots; }

void ZuvirConfig::setSlots(std::vector<ZuvirSlot> list, ZuvirRef ref) {
  if (!inside(ref.pageIndex, pages.size())) return;
  // normalized() brings the list to exactly maxSlots entries with distinct ids, so callers may
  // pass a short or long list.
  pages[static_cast<std::size_t>(ref.pageIndex)].slots = normalized(std::move(list));
}

void ZuvirConfig::assign(std::optional<Slot> content, int index, ZuvirRef ref) {
  auto list = slots(ref);
  if (!inside(index, list.size())) return;
  ZuvirSlot& bubble = list[static_cast<std::size_t>(index)];
  // A face belongs to the content it was set for, so new content drops it and equal content keeps
  // it. The comparison must come before the move on the next line.
  if (bubble.content != content) bubble.face.reset();
  bubble.content = std::move(content);
  setSlots(std::move(list), ref);
}

void ZuvirConfig::setLabel(std::optional<BubbleFace> face, int index, ZuvirRef ref) {
  auto list = slots(ref);
  if (!inside(index, list.size())) return;
  ZuvirSlot& bubble = list[static_cast<std::size_t>(index)];
  // Setting a face needs content that takes one. Clearing with nullopt passes this check even on
  // an empty bubble.
  if (face && (!bubble.content || !bubble.content->takesFace())) return;
  bubble.face = std::move(face);
  setSlots(std::move(list), ref);
}

void ZuvirConfig::moveSlot(int from, int to, ZuvirRef ref) {
  if (from == to) return;
  auto list = slots(ref);
  // Bubbles the wheel does not show stay where they are.
  const auto used = std::min<std::size_t>(list.size(), static_cast<std::size_t>(std::max(settings.zuvirSize, 0)));
  // Both ends must lie in the shown part: with 12 slots and a zuvirSize of 8, index 7 can move and
  // index 8 is refused. A negative size counts as 0, so nothing moves.
  if (!inside(from, used) || !inside(to, used)) return;
  move(list, from, to);
  setSlots(std::move(list), ref);
}

std::optional<ZuvirFolder> ZuvirConfig::folder(const UUID& id) const {
  const auto it = std::find_if(folders.begin(), folders.end(), [&](const ZuvirFolder& f) { return f.id == id; });
  if (it == folders.end()) return std::nullopt;
  return *it;
}

void ZuvirConfig::moveInFolder(const UUID& id, int from, int to) {
  const auto it = std::find_if(folders.begin(), folders.end(), [&](const ZuvirFolder& f) { return f.id == id; });
  if (it == folders.end() || from == to || !inside(from, it->items.size()) || !inside(to, it->items.size())) return;
  move(it->items, from, to);
}

FolderAddResult ZuvirConfig::add(const std::vector<std::string>& ids, const UUID& toFolder) {
  FolderAddResult result;
  const auto it =
      std::find_if(folders.begin(), folders.end(), [&](const ZuvirFolder& f) { return f.id == toFolder; });
  if (it == folders.end()) return result;
  auto& items = it->items;
  // The loop runs over a temporary list, which is why each id can be moved into the result below.
  for (auto& id : ZuvirFolder::unique(ids)) {
    if (std::find(items.begin(), items.end(), id) != items.end()) continue;
    // Ids already in the folder were skipped above, so `full` is set only when a new id finds no
    // room. Ids added before that point stay in the folder and in `added`.
    if (items.size() >= static_cast<std::size_t>(maxSlots)) {
      result.full = true;
      return result;
    }
    items.push_back(id);
    result.added.push_back(std::move(id));
  }
  return result;
}

void ZuvirConfig::noteLoaded(const std::string& id, const std::string& name) {
  // Removing the old entry first keeps ids from repeating: loading b with recents a, b, c gives b,
  // a, c.
  std::erase(recents, id);
  recents.insert(recents.begin(), id);
  if (recents.size() > static_cast<std::size_t>(maxRecents)) recents.resize(maxRecents);
  auto& count = loadCounts[id];  // a missing entry counts as 0
  // The count stops at the maximum, because signed overflow is undefined.
  if (count < std::numeric_limits<std::int64_t>::max()) ++count;
  names[id] = name;
}

std::vector<std::string> ZuvirConfig::smartItems(SmartZuvir wheel, int limit) const {
  const auto cap = static_cast<std::size_t>(std::max(limit, 0));
  if (wheel == SmartZuvir::recents)
    return {recents.begin(), recents.begin() + static_cast<std::ptrdiff_t>(std::min(cap, recents.size()))};

  const auto ranks = recencyRanks(recents);
  struct Entry {
    std::int64_t count;
    std::size_t rank;
    const std::string* id;
  };
  std::vector<Entry> entries;
  entries.reserve(loadCounts.size());
  for (const auto& [id, count] : loadCounts) {
    const auto r = ranks.find(id);
    // An id missing from recents gets the largest rank and so sorts behind recent ones with the
    // same count. The stored pointer refers to the key inside loadCounts, which must not change
    // while entries is in use.
    entries.push_back({count, r == ranks.end() ? std::numeric_limits<std::size_t>::max() : r->second, &id});
  }
  // Every key is distinct by its id, so the order never depends on the map's.
  std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
    // Count has a and b swapped, so it sorts from high to low, while rank and id sort from low to
    // high. With x at count 5 rank 3, y at count 5 rank 0 and z at count 9, the order is z, y, x.
    return std::tie(b.count, a.rank, *a.id) < std::tie(a.count, b.rank, *b.id);
  });
  std::vector<std::string> out;
  for (std::size_t i = 0; i < entries.size() && i < cap; ++i) out.push_back(*entries[i].id);
  return out;
}

std::set<std::string> ZuvirConfig::placedItemIDs() const { return ZuvirSet::itemIDs(pages, folders); }

std::set<std::string> ZuvirConfig::missingItemIDs(const std::set<std::string>& known) const {
  std::set<std::string> missing;
  // set_difference needs both inputs sorted the same way, which std::set provides.
  std::ranges::set_difference(placedItemIDs(), known, std::inserter(missing, missing.end()));
  return missing;
}

std::map<std::string, int> ZuvirConfig::searchBoosts() const {
  std::map<std::string, int> boosts;
  for (std::size_t p = 0; p < pages.size(); ++p) {
    // Points add up over all sources, and an item in two slots scores twice. One slot on the
    // active page, one folder, the top recent place and 3 loads give 120 + 60 + 80 + 15 = 275.
    const int points = static_cast<int>(p) == static_cast<int>(activePage) ? 120 : 90;
    for (const auto& s : pages[p].slots)
      if (s.content)
        if (const auto id = s.content->itemID()) boosts[*id] += points;
  }
  for (const auto& f : folders)
    for (const auto& id : f.items) boosts[id] += 60;
  // Rank 0 earns 80 and rank 17 earns 12. From rank 18 the formula would drop to 8 and later below
  // zero, so a flat 10 takes over.
  for (const auto& [id, rank] : recencyRanks(recents))
    boosts[id] += rank >= 18 ? 10 : 80 - 4 * static_cast<int>(rank);
  // Clamping before the cast keeps a huge count from overflowing int, and limits this share to 60
  // points.
  for (const auto& [id, count] : loadCounts) boosts[id] += static_cast<int>(std::clamp<std::int64_t>(count, 0, 12)) * 5;
  return boosts;
}

std::optional<SlotColor> ZuvirConfig::color(const std::optional<Slot>& content,
                                            const std::optional<LaunchItem>& item) const {
  if (!content) return std::nullopt;
  const auto chosen = [this](ColorCategory::Value category) -> std::optional<SlotColor> {
    const auto it = settings.categoryColors.find(category);
    if (it == settings.categoryColors.end()) return std::nullopt;
    return it->second;
  };
  if (const auto* bubble = std::get_if<Slot::Item>(&content->content)) {
    // The item's own colour comes first and needs no LaunchItem, so it applies even when `item` is
    // empty.
    if (const auto it = itemColors.find(bubble->id); it != itemColors.end()) return it->second;
    if (!item) return std::nullopt;
    const auto category = ColorCategory::of(*item);
    if (!category) return std::nullopt;
    return chosen(*category);
  }
  if (const auto* bubble = std::get_if<Slot::Folder>(&content->content))
    if (const auto f = folder(bubble->id); f && f->color) return f->color;
  // Reached by smart wheels, folders without a colour of their own and folder ids that no longer
  // match a folder.
  return chosen(ColorCategory::folders);
}

}  // namespace ZuvirCore
