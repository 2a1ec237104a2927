// The model's answers about the library: the library window's rows with
// their cache, copies and their labels, suggestions, colours, and searches
// on workers of their own.

#include <algorithm>

#include "QuorvelleZuvir/AppModel.hpp"
#include "ZuvirCore/MissingCheck.hpp"

namespace QuorvelleZuvir {

using ZuvirCore::LaunchItem;
using ZuvirCore::SearchFilter;

// Returns a shared list, built once for each filter and kept while groupingVersion stays the same;
// a new version empties the whole cache before the next build. A caller may hold a returned list
// after it leaves the cache, since the shared pointer keeps it alive.
AppModel::Rows AppModel::libraryRows(const SearchFilter& filter) {
  const int version = groupingVersion.get();
  if (rowLists_.version == version) {
    const auto hit = std::ranges::find(rowLists_.lists, filter, &std::pair<SearchFilter, Rows>::first);
    if (hit != rowLists_.lists.end()) return hit->second;
  } else {
    rowLists_.version = version;
    rowLists_.lists.clear();
  }
  auto rows = std::make_shared<const std::vector<LaunchItem>>(makeLibraryRows(filter));
  rowLists_.lists.emplace_back(filter, rows);
  // Adding a ninth filter drops the first one stored. A hit does not move its entry, so the order
  // of dropping is that of insertion, not of last use.
  if (rowLists_.lists.size() > 8) rowLists_.lists.erase(rowLists_.lists.begin());
  return rows;
}

std::vector<LaunchItem> AppModel::makeLibraryRows(const SearchFilter& filter) const {
  std::vector<LaunchItem> rows;
  for (const auto& item : shownItems.get())
    if (filter.allows(item)) rows.push_back(item);
  // Substitutes matter only when a role is asked for and some copies are hidden; otherwise the
  // shown items already give the full answer.
  if (!filter.role || libraryHidden_.empty()) return rows;

  // A group whose shown copy lacks the role is listed through a copy that has it.
  const auto& known = byId.get();
  std::set<std::string> substitutes;
  for (const auto& group : groups.get().groups) {
    const auto chosen = known.find(group.chosen(pickSet_));
    if (chosen == known.end() || filter.allows(chosen->second)) continue;
    for (const auto& id : group.members) {
      if (id == chosen->first) continue;
      if (const auto other = known.find(id); other != known.end() && filter.allows(other->second)) {
        substitutes.insert(id);
        break;
      }
    }
  }
  if (substitutes.empty()) return rows;
  // The rows are built anew from all items, so a substitute lands at its own place in the library
  // order, not at the end. Say copies A and B share a group, A is chosen, and only B has the role:
  // B is hidden but now let through, while A still fails the filter.
  rows.clear();
  for (const auto& item : items.get())
    if ((!libraryHidden_.contains(item.id) || substitutes.contains(item.id)) && filter.allows(item))
      rows.push_back(item);
  return rows;
}

std::optional<std::pair<ZuvirCore::LibraryGroup, AppModel::CopyLabels>> AppModel::labeledCopies(
    const std::string& id) const {
  if (!settings().groupDuplicates) return std::nullopt;
  const auto position = groups.get().position(id);
  if (!position || position->group < 0) return std::nullopt;
  // Groups and labels are two lists matched by index, so the index is checked against both before
  // either is read.
  const auto index = static_cast<std::size_t>(position->group);
  if (index >= copyLabels.get().size() || index >= groups.get().groups.size()) return std::nullopt;
  return std::pair(groups.get().groups[index], copyLabels.get()[index]);
}

std::optional<LaunchItem> AppModel::suggestion(const std::string& id) const {
  const auto& names = config().names;
  const auto name = names.find(id);
  return ZuvirCore::MissingCheck::suggestion(id, name == names.end() ? std::nullopt : std::optional(name->second),
                                             *searchIndex.get());
}

std::optional<ZuvirCore::SlotColor> AppModel::itemColor(const std::string& id) const {
  const auto& colors = config().itemColors;
  const auto it = colors.find(id);
  return it == colors.end() ? std::nullopt : std::optional(it->second);
}

// Boosts are folded through the groups only when the chosen view hides something; with no hidden
// copies they pass unchanged.
AppModel::SearchInputs AppModel::searchInputs(Copies copies) const {
  SearchInputs inputs;
  inputs.hidden = copies == Copies::zuvir ? zuvirHidden_ : libraryHidden_;
  inputs.boosts = config().searchBoosts();
  if (!inputs.hidden.empty()) inputs.boosts = groups.get().folded(inputs.boosts, inputs.hidden);
  return inputs;
}

std::shared_ptr<ZuvirCore::Pending<std::vector<LaunchItem>>> AppModel::searchInBackground(const std::string& text,
                                                                                        const SearchFilter& filter,
                                                                                        int limit, Copies copies) {
  auto pending = std::make_shared<ZuvirCore::Pending<std::vector<LaunchItem>>>();
  jobs_.run(
      "Zuvir search",
      [index = searchIndex.get(), inputs = searchInputs(copies), text, filter, limit,
       stop = pending->stopToken()](std::stop_token) {
        return index->search(text, filter, limit, inputs.boosts, inputs.hidden, stop);
      },
      [pending](std::vector<LaunchItem> found) { pending->fulfil(std::move(found)); });
  return pending;
}

std::shared_ptr<ZuvirCore::Pending<ZuvirCore::SearchIndex::Counted>> AppModel::librarySearchInBackground(
    const std::string& text, const SearchFilter& filter, int limit) {
  auto pending = std::make_shared<ZuvirCore::Pending<ZuvirCore::SearchIndex::Counted>>();
  // The boosts come from the few items in use: gathering them here is cheap.
  jobs_.run(
      "Zuvir library search",
      [index = searchIndex.get(), inputs = searchInputs(Copies::library), text, filter, limit,
       stop = pending->stopToken()](std::stop_token) {
        return index->searchCounted(text, filter, limit, inputs.boosts, inputs.hidden, stop);
      },
      [pending](ZuvirCore::SearchIndex::Counted found) { pending->fulfil(std::move(found)); });
  return pending;
}

}  // namespace QuorvelleZuvir
