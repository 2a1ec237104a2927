#pragma once
// The library window's list of items, apart from its widgets: which list the
// sidebar names, the rows it shows (searched in the background for the whole
// library, narrowed in place for folders, recents, go-tos and missing items),
// the empty state, title, subtitle and footer, the presets list's plugin
// menu, and a memory of what was shown last, so rows stay put while a search
// runs, while a menu is open and while the pane leaves. Main thread only.

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "QuorvelleZuvir/AppModel.hpp"
#include "QuorvelleZuvir/LibraryNav.hpp"
#include "QuorvelleZuvir/LibrarySearch.hpp"
#include "ZuvirCore/LibraryList.hpp"
#include "ZuvirCore/SearchIndex.hpp"

namespace QuorvelleZuvir {

using ItemsPage = ZuvirCore::LibraryPage<ZuvirCore::LaunchItem>;

// The table goes back to its first row when this changes.
struct ScrollKey {
  ItemScope scope;
  std::string text;
  bool operator==(const ScrollKey&) const = default;
};

// What the pane showed last. Remembering never redraws anything.
class RowsMemo {
 public:
  std::optional<ItemsPage> page;
  std::string foundFor;
  std::optional<ItemScope> scope;
  std::string title;
  // The table's identity: a new one when a scope change brings in many more rows.
  int table = 0;

  void remember(const ItemsPage& shown, const std::string& foundFor, const ItemScope& scope, const std::string& title);
};

// What stands in for an empty list.
struct EmptyState {
  std::string title;
  std::string symbol;       // empty for the no-results view
  std::string description;  // may be empty
  bool operator==(const EmptyState&) const = default;
};

// One entry of the presets list's "Presets for" menu; a separator has no title.
struct PluginMenuEntry {
  std::string title;
  std::optional<ZuvirCore::PluginFilter> filter;
  bool separator = false;
  bool operator==(const PluginMenuEntry&) const = default;
};

class ItemsList {
 public:
  struct Found {
    ItemsPage page;
    std::string text;  // what the rows were found for
    bool operator==(const Found&) const = default;
  };

  ItemsList(AppModel& model, LibraryNav& nav) : model_(model), nav_(nav) {}

  std::optional<ZuvirCore::PluginFilter> plugin;
  std::set<std::string> selection;
  RowsMemo memo;
  std::optional<ItemScope> settledScope;

  // The sidebar's list, else the one shown last, else All Items.
  ItemScope scope() const;
  // Whether the sidebar names a list (not the wheel editor, not nothing).
  bool isCurrent() const;
  std::string title() const;
  ZuvirCore::SearchFilter filter() const;
  // The whole library and its kinds are searched in the background, and only
  // for a text.
  std::optional<LibrarySearch::Request> searchRequest(const std::string& text,
                                                      const ZuvirCore::SearchFilter& filter) const;
  // The query without spaces and tabs at either end.
  std::string text() const;

  Found found(const std::string& text, const ZuvirCore::SearchFilter& filter,
              const std::optional<LibrarySearch::Request>& request) const;
  // The items the filter allows, narrowed by the text without reordering or capping.
  static std::vector<ZuvirCore::LaunchItem> filtered(std::vector<ZuvirCore::LaunchItem> items,
                                                     const ZuvirCore::SearchFilter& filter, const std::string& text);

  // One drawing: what the pane shows now, remembered.
  Found shown();
  // Whether the pane is still settling into a new scope.
  bool settling() const { return settledScope && !(*settledScope == scope()); }
  // On the first showing and each change of scope; true when the change
  // animates (the selection and plugin filter are cleared then).
  bool scopeChanged(const ItemScope& old, const ItemScope& now);
  // On the first showing and each change of the request.
  void runSearch();
  // After the copies were grouped anew: selected copies become their group's shown one.
  void regrouped();

  EmptyState emptyState(const std::string& foundFor) const;
  static std::string subtitle(std::int64_t total);
  // None unless the page holds fewer rows than its total.
  static std::optional<std::string> footer(const ItemsPage& page);
  std::string searchPrompt() const { return "Search " + title(); }
  std::vector<PluginMenuEntry> pluginMenu() const;
  bool showsPresetBar() const;
  bool showsClearRecents() const { return scope().which == ItemScope::Case::recents; }
  bool showsEditFolder() const { return scope().which == ItemScope::Case::folder; }

  void clearRecents();
  void editFolderZuvir();

 private:
  AppModel& model_;
  LibraryNav& nav_;
};

}  // namespace QuorvelleZuvir
