/*
 * Works out what the library pane shows for the sidebar's selection, from the rows and title to
 * the words of an empty list. shown() either finds rows afresh or repeats the memo, and then
 * stores the result in the memo. The memo therefore stands in when the selection names no list,
 * when a menu is open and while a search has no answer yet. Text in a list such as a folder is
 * matched on the spot, but a search of the whole library goes out through runSearch and found()
 * picks up its answer.
 */
#include "QuorvelleZuvir/ItemsList.hpp"

#include <algorithm>
#include <unordered_set>

#include "QuorvelleZuvir/StatusRows.hpp"
#include "QuorvelleZuvir/Theme.hpp"
#include "ZuvirCore/LibraryGroups.hpp"
#include "ZuvirCore/Text.hpp"

namespace QuorvelleZuvir {

using ZuvirCore::LaunchItem;
using ZuvirCore::SearchFilter;

namespace {

std::string grouped(std::int64_t n) { return formatNumber(n).toStdString(); }

bool searchesWholeLibrary(const ItemScope& scope) {
  return scope.which == ItemScope::Case::all || scope.which == ItemScope::Case::kind;
}

bool isPresets(const ItemScope& scope) {
  return scope.which == ItemScope::Case::kind && scope.kind == ZuvirCore::ItemKind::preset;
}

}  // namespace

// --- the memo -------------------------------------------------------------------

void RowsMemo::remember(const ItemsPage& shown, const std::string& text, const ItemScope& newScope,
                        const std::string& newTitle) {
  title = newTitle;
  // The old row count has to be read before page is replaced below, because the test for a new
  // table compares the old and new counts.
  const std::int64_t before = page ? std::ssize(page->rows) : 0;
  // The table number moves on only when a different scope follows a remembered one. The first call
  // has no scope to compare and leaves it alone.
  if (scope && !(*scope == newScope) && ZuvirCore::LibraryList::comesInAsNewTable(before, std::ssize(shown.rows)))
    ++table;
  // An equal page stays where it is, which spares copying its rows.
  if (!page || page->rows != shown.rows || page->total != shown.total) page = shown;
  foundFor = text;
  scope = newScope;
}

// --- what the pane shows -----------------------------------------------------------

ItemScope ItemsList::scope() const {
  // A selection that names no list falls back on the last scope remembered, and on all items
  // before anything has been shown.
  if (const auto named = ItemScope::from(nav_.selection())) return *named;
  return memo.scope.value_or(ItemScope::all());
}

bool ItemsList::isCurrent() const { return ItemScope::from(nav_.selection()).has_value(); }

std::string ItemsList::title() const {
  const ItemScope s = scope();
  switch (s.which) {
    case ItemScope::Case::folder:
      // A folder that is no longer in the configuration keeps the last title remembered.
      if (const auto folder = model_.config().folder(s.folder)) return folder->name;
      return memo.title;
    case ItemScope::Case::all: return "All Items";
    case ItemScope::Case::recents: return "Recents";
    case ItemScope::Case::goTos: return "Go-Tos";
    case ItemScope::Case::missing: return "Missing";
    case ItemScope::Case::kind: return std::string(s.kind.pluralTitle());
  }
  return "All Items";
}

SearchFilter ItemsList::filter() const {
  const ItemScope s = scope();
  SearchFilter f;
  if (s.which == ItemScope::Case::kind) f.kinds = {s.kind};
  f.role = nav_.libraryRole.get().itemRole();
  // The chosen plugin narrows presets only. In other scopes it has no effect on the filter, even
  // while it is still set.
  if (isPresets(s)) f.plugin = plugin;
  return f;
}

std::optional<LibrarySearch::Request> ItemsList::searchRequest(const std::string& text,
                                                               const SearchFilter& f) const {
  const ItemScope s = scope();
  // Other scopes, and an empty text, need no search request: found() handles them directly.
  if (!searchesWholeLibrary(s) || text.empty()) return std::nullopt;
  return LibrarySearch::Request{s, text, f, model_.librarySearchVersion.get()};
}

std::string ItemsList::text() const { return ZuvirCore::Text::trimHorizontal(nav_.libraryQuery.get()); }

std::vector<LaunchItem> ItemsList::filtered(std::vector<LaunchItem> items, const SearchFilter& f,
                                            const std::string& text) {
  // Filtering comes first, so the index holds allowed items only and can be searched with
  // SearchFilter::all().
  std::erase_if(items, [&](const LaunchItem& item) { return !f.allows(item); });
  if (text.empty()) return items;
  // A throwaway index: it narrows the list but never reorders or caps it.
  const ZuvirCore::SearchIndex index(items, ZuvirCore::LibraryGroups::empty());
  // The limit equals the number of items, so there is room for every match.
  const auto matches = index.searchCounted(text, SearchFilter::all(), std::ssize(items), {}, {});
  std::unordered_set<std::string> ids;
  for (const auto& m : matches.items) ids.insert(m.id);
  // Matches serve only as a set of ids, and the rows keep their own order. If A, B and C are given
  // and the search ranks C before A, the result is A, C.
  std::erase_if(items, [&](const LaunchItem& item) { return !ids.contains(item.id); });
  return items;
}

// The text in the result is the one its rows were really found for, which can lag behind what is
// typed. emptyState gets its wording from such a text.
ItemsList::Found ItemsList::found(const std::string& text, const SearchFilter& f,
                                  const std::optional<LibrarySearch::Request>& request) const {
  const ItemScope s = scope();
  const auto inList = [&](std::vector<LaunchItem> items) {
    auto rows = filtered(std::move(items), f, text);
    const auto total = std::ssize(rows);
    return Found{ItemsPage(std::move(rows), total), text};
  };
  switch (s.which) {
    case ItemScope::Case::folder: return inList(model_.folderItems(s.folder));
    case ItemScope::Case::recents: return inList(model_.smartItems(ZuvirCore::SmartZuvir::recents));
    case ItemScope::Case::goTos: return inList(model_.smartItems(ZuvirCore::SmartZuvir::goTos));
    case ItemScope::Case::missing: {
      std::vector<LaunchItem> items;
      for (const auto& id : model_.missingIDs.get()) items.push_back(model_.item(id));
      // Being stable, the sort leaves items whose names compare equal in the order missingIDs gave
      // them.
      std::stable_sort(items.begin(), items.end(), [](const LaunchItem& a, const LaunchItem& b) {
        return ZuvirCore::Text::compareLocalized(a.name, b.name) < 0;
      });
      return inList(std::move(items));
    }
    case ItemScope::Case::all:
    case ItemScope::Case::kind: break;
  }
  if (request) {
    // The text is taken from the answer's own request, so rows and text stay a pair even if the
    // answer belongs to another request than this one.
    if (const auto answer = nav_.search.shownFor(*request)) return Found{answer->page, answer->request.text};
    // Until an answer comes, the rows last shown stay up with their own text. Only without a memo
    // does a request fall through to the unsearched library.
    if (memo.page) return Found{*memo.page, memo.foundFor};
  }
  const auto rows = model_.libraryRows(f);
  // The empty text marks these rows as not searched, whatever has been typed.
  return Found{ItemsPage(*rows, std::ssize(*rows)), ""};
}

ItemsList::Found ItemsList::shown() {
  Found now;
  if (isCurrent() || !memo.page) {
    const std::string t = text();
    const SearchFilter f = filter();
    const auto request = searchRequest(t, f);
    // While a menu is open the remembered rows are repeated, so they can't shift under it. With
    // nothing remembered yet, the rows are found all the same.
    if (nav_.menuOpen.get() && memo.page) now = Found{*memo.page, memo.foundFor};
    else now = found(t, f, request);
  } else {
    now = Found{*memo.page, memo.foundFor};
  }
  // When the memo itself was shown, scope() returned the memo's scope too, so this call changes
  // neither the page nor the table number.
  memo.remember(now.page, now.text, scope(), title());
  return now;
}

// Returns true only for a real move from one list to another. The first call, or one with equal
// scopes, just records where the list is, so the selection survives it. A selection that names no
// list changes nothing, not even settledScope.
bool ItemsList::scopeChanged(const ItemScope& old, const ItemScope& now) {
  if (!isCurrent()) return false;
  if (!settledScope || old == now) {
    settledScope = now;
    return false;
  }
  // Ids and a plugin chosen in the old list have no meaning in the new one, so both are dropped
  // before the new scope counts as settled.
  selection.clear();
  plugin.reset();
  settledScope = now;
  return true;
}

void ItemsList::runSearch() {
  if (!isCurrent()) return;
  // Clearing the text, or moving to a list that is not searched this way, yields no request and
  // cancels the search.
  if (const auto request = searchRequest(text(), filter())) nav_.search.request(*request);
  else nav_.search.cancel();
}

// Exchanges each selected id for the one its group now shows, so the selection follows when
// another copy is picked. Two selected ids that lead to the same shown id become one, since the
// result is a set. Without grouping, or outside the whole library, the ids stay as they are.
void ItemsList::regrouped() {
  if (!searchesWholeLibrary(scope()) || !model_.settings().groupDuplicates) return;
  std::set<std::string> next;
  const auto& groups = model_.groups.get();
  for (const auto& id : selection) next.insert(groups.shownID(id, model_.pickSet()));
  selection = std::move(next);
}

// --- words ---------------------------------------------------------------------------

EmptyState ItemsList::emptyState(const std::string& foundFor) const {
  // A text that found nothing takes precedence over the wording of the list itself.
  if (!foundFor.empty()) return {"No Results for “" + foundFor + "”", "", "Check the spelling or try a new search."};
  switch (scope().which) {
    case ItemScope::Case::folder:
      return {"Empty Folder", "folder",
              "Drag items here from the library. Or right-click any item and choose Add to Folder."};
    case ItemScope::Case::recents:
      return {"Nothing Loaded Yet", "clock.arrow.circlepath", "Things you load from the wheel show up here."};
    case ItemScope::Case::goTos: return {"No Go-Tos Yet", "flame", "What you load most often shows up here."};
    case ItemScope::Case::missing:
      return {"Nothing Missing", "checkmark.circle", "Everything on your wheels was found in Live."};
    case ItemScope::Case::all:
    case ItemScope::Case::kind: break;
  }
  const LiveConnection& connection = model_.connection.get();
  // Live's own devices come only from Live, and on this platform so do the
  // plug-ins and Live's Max for Live devices: without it the list says why
  // it is empty and what brings them, not that there is nothing.
  if (!connection.isConnected() && scope().which == ItemScope::Case::kind) {
    const auto fromLive = [&](const std::string& what) -> EmptyState {
      return {"Live Isn't Connected", "waveform",
              connectionDetail(connection) + " " + what +
                  " come from Live itself and show up here once it's connected. Settings ▸ Ableton shows what's "
                  "missing."};
    };
    if (scope().kind == ZuvirCore::ItemKind::device) return fromLive("Live's devices");
    if (scope().kind == ZuvirCore::ItemKind::plugin) return fromLive("On Linux, your plugins");
    if (scope().kind == ZuvirCore::ItemKind::max) return fromLive("On Linux, Max for Live devices");
  }
  // Kinds without a message of their own above, such as presets, arrive here too. The waiting
  // message needs both no connection and an empty library.
  if (connection.isConnected() || !model_.items.get().empty()) return {"Nothing Here", "tray", ""};
  return {"Waiting for Live", "waveform",
          "Open Ableton Live with QuorvelleZuvir picked as a Control Surface. Your plugins show up here."};
}

std::string ItemsList::subtitle(std::int64_t total) { return total == 1 ? "1 item" : grouped(total) + " items"; }

// A page that is not capped has no footer. With 200 rows out of 900 the text reads "Showing the
// best 200 of 900".
std::optional<std::string> ItemsList::footer(const ItemsPage& page) {
  if (!page.isCapped()) return std::nullopt;
  return "Showing the best " + grouped(std::ssize(page.rows)) + " of " + grouped(page.total) +
         ". Type more to narrow it down.";
}

bool ItemsList::showsPresetBar() const { return isPresets(scope()); }

// An entry with an empty title and a true last field is a separator. Two targets and three presets
// without a target give All Plugins, a separator, the two targets, a separator and "Unknown Plugin
// (3)".
std::vector<PluginMenuEntry> ItemsList::pluginMenu() const {
  std::vector<PluginMenuEntry> entries = {{"All Plugins", std::nullopt, false}};
  const auto& targets = model_.presetTargets.get();
  const int unknown = model_.presetsWithoutTarget.get();
  if (!targets.empty() || unknown > 0) entries.push_back({"", std::nullopt, true});
  for (const auto& t : targets)
    entries.push_back({t.name + " (" + grouped(t.count) + ")", ZuvirCore::PluginFilter::named(t.name), false});
  if (unknown > 0) {
    entries.push_back({"", std::nullopt, true});
    entries.push_back({"Unknown Plugin (" + grouped(unknown) + ")", ZuvirCore::PluginFilter::unknown(), false});
  }
  return entries;
}

// --- actions ----------------------------------------------------------------------------

void ItemsList::clearRecents() {
  ZuvirCore::ZuvirConfig next = model_.config();
  next.recents.clear();
  model_.setConfig(std::move(next));
}

void ItemsList::editFolderZuvir() {
  // The scope is copied before the selection moves, because scope() reads the selection and would
  // no longer name this folder after setSelection.
  const ItemScope s = scope();
  if (s.which != ItemScope::Case::folder) return;
  nav_.setSelection(ZuvirCore::SidebarSelection::zuvir());
  nav_.setEditorFolder(s.folder);
  // A slot still being edited belongs to what the editor showed before, so it is let go. When none
  // is set, the value is left untouched.
  if (nav_.editingSlot.get()) nav_.editingSlot.set(std::nullopt);
}

}  // namespace QuorvelleZuvir
