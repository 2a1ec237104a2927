/*
 * Drives the library's search and navigation state without a window or a real search. FakeSearches
 * stands in for the search function: it records what was asked and hands back a pending answer,
 * which a test fulfils, late or never, in the order it chooses. The search tests check which
 * answer reaches the shown page, and the navigation test feeds the same fake through LibraryNav to
 * see when a change of selection stops a running search. The last test covers the plain mappings
 * between role names, sidebar selections and item scopes. The fake has to outlive the object that
 * is built from its function.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "QuorvelleZuvir/LibraryNav.hpp"
#include "QuorvelleZuvir/Menus.hpp"

using namespace QuorvelleZuvir;
using ZuvirCore::ItemKind;
using ZuvirCore::ItemRole;
using ZuvirCore::LaunchItem;
using ZuvirCore::SidebarSelection;
using ZuvirCore::ZuvirRef;
using Found = LibrarySearch::Found;

namespace {

// Background searches the test answers by hand.
struct FakeSearches {
  // The pending answer is shared with the code under test, so a test can still fulfil it after the
  // search has been superseded or cancelled.
  struct Call {
    std::string text;
    int limit;
    std::shared_ptr<ZuvirCore::Pending<Found>> pending;
  };
  std::vector<Call> calls;
  // The returned function captures this object by address. The filter is not recorded, so no test
  // can check it here.
  LibrarySearch::SearchFunction function() {
    return [this](const std::string& text, const ZuvirCore::SearchFilter&, int limit) {
      calls.push_back({text, limit, std::make_shared<ZuvirCore::Pending<Found>>()});
      return calls.back().pending;
    };
  }
};

// The total is given apart from the names, so that it can disagree with the number of rows.
Found found(const std::vector<std::string>& names, std::int64_t total) {
  Found f;
  for (const auto& n : names) f.items.push_back(LaunchItem{"device/" + n, n, ItemKind::device, "", "", {}, {}, {}, {}});
  f.total = total;
  return f;
}

// The version takes part in the comparison of requests: the same text under a new version is
// searched again.
LibrarySearch::Request ask(std::string text, ItemScope scope = ItemScope::all(), int version = 0) {
  return {scope, std::move(text), ZuvirCore::SearchFilter::all(), version};
}

// Nothing shown gives nullopt, which stays distinct from a shown answer to an empty text.
std::optional<std::string> shownText(const LibrarySearch& s) {
  return s.shown.get() ? std::optional(s.shown.get()->request.text) : std::nullopt;
}

}  // namespace

TEST(LibrarySearch, OnlyTheNewestAnswerIsShown) {
  FakeSearches searches;
  LibrarySearch search(searches.function());

  // A quick second letter: the first answer never shows.
  search.request(ask("b"));
  search.request(ask("ba"));
  ASSERT_EQ(searches.calls.size(), 2u);
  EXPECT_EQ(searches.calls[0].limit, 500);
  EXPECT_TRUE(searches.calls[0].pending->stopToken().stop_requested());
  // The stopped search answers all the same, to show that a late answer is dropped and not merely
  // hoped away by the stop request.
  searches.calls[0].pending->fulfil(found({"Bass"}, 1));
  EXPECT_EQ(shownText(search), std::nullopt);
  search.request(ask("ba"));  // already being searched
  EXPECT_EQ(searches.calls.size(), 2u);
  searches.calls[1].pending->fulfil(found({"Bass", "Bad"}, 1));  // a total below the rows
  EXPECT_EQ(shownText(search), "ba");
  // Two rows came with a total of 1, so the page raises the total to 2; it is never less than what
  // is listed.
  EXPECT_EQ(search.shown.get()->page.total, 2);

  // The shown request again: nothing starts and whatever ran stops.
  search.request(ask("bas"));
  search.request(ask("ba"));
  // Only "bas" started a search. Going back to "ba", which is still shown, cancels that one and
  // starts no fourth.
  EXPECT_EQ(searches.calls.size(), 3u);
  EXPECT_TRUE(searches.calls[2].pending->isCancelled());
  EXPECT_EQ(shownText(search), "ba");

  // A new library version searches the same text again; rows stop at 500.
  search.request(ask("ba", ItemScope::all(), 1));
  ASSERT_EQ(searches.calls.size(), 4u);
  std::vector<std::string> many(600, "Bass");
  searches.calls[3].pending->fulfil(found(many, 900));
  // 600 rows are cut to the limit of 500, while the total stays at the reported 900.
  EXPECT_EQ(search.shown.get()->page.rows.size(), 500u);
  EXPECT_EQ(search.shown.get()->page.total, 900);

  // Another list's answer is none, the same list's any text.
  EXPECT_TRUE(search.shownFor(ask("zzz")));
  // The shown answer has version 1 and both questions carry version 0, so neither text nor version
  // matters to shownFor; the scope does.
  EXPECT_FALSE(search.shownFor(ask("ba", ItemScope::ofKind(ItemKind::rack))));

  // Cancelled: nothing shows, and an answer still on its way is ignored.
  search.request(ask("bass"));
  search.cancel();
  EXPECT_EQ(shownText(search), std::nullopt);
  // Call 4 is "bass", the fifth search started: b, ba, bas, ba at version 1, bass.
  searches.calls[4].pending->fulfil(found({"Bass"}, 1));
  EXPECT_EQ(shownText(search), std::nullopt);
}

TEST(LibraryNav, SelectionRulesMenusAndPendingSlots) {
  FakeSearches searches;
  LibraryNav nav(searches.function());
  EXPECT_EQ(nav.selection(), SidebarSelection::zuvir());
  const auto devices = SidebarSelection::kind(ItemKind::device);
  const auto plugins = SidebarSelection::kind(ItemKind::plugin);
  const auto folderA = SidebarSelection::folder(ZuvirCore::UUID::random());

  // Each case sets the starting selection, fills in a role and a query, then moves on; the two
  // flags say which of them survives the move.
  struct Case {
    const char* what;
    std::optional<SidebarSelection> from, to;
    bool roleKept, queryKept;
  };
  // The role filter is kept between kinds only. The query goes when the list changes; nothing
  // selected and the wheel both have no item scope, so that move keeps it.
  const Case cases[] = {
      {"kind to kind", devices, plugins, true, false},
      {"kind to folder", devices, folderA, false, false},
      {"kind to recents", devices, SidebarSelection::recents(), false, false},
      {"kind to all items", devices, SidebarSelection::all(), false, false},
      {"the same list again", devices, devices, true, true},
      {"none to the wheel", std::nullopt, SidebarSelection::zuvir(), false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The start comes before the role and query, because setSelection may itself clear them.
    nav.setSelection(c.from);
    nav.libraryRole.set(RoleFilter::instrument);
    nav.libraryQuery.set("warm");
    nav.search.request(ask("warm"));
    const auto before = searches.calls.size();
    nav.setSelection(c.to);
    EXPECT_EQ(nav.libraryRole.get() == RoleFilter::instrument, c.roleKept);
    EXPECT_EQ(nav.libraryQuery.get() == "warm", c.queryKept);
    // The running search stops exactly when the query is cleared, and the count below shows that
    // no new one starts in its place.
    EXPECT_EQ(searches.calls.back().pending->isCancelled(), !c.queryKept);
    EXPECT_EQ(searches.calls.size(), before);
    // Where the query was kept, its search still runs. Left alone, the next case's identical
    // request would count as already being searched and add no call.
    nav.search.cancel();
  }

  // Menus: an end without a beginning stays at 0; nested menus stay open.
  nav.menuEnded();
  EXPECT_EQ(nav.menusOpen(), 0);
  QtMenus menus;
  nav.followMenus(menus);
  menus.menuShown("A");
  menus.menuShown("B");
  menus.menuHidden("B");
  // A is still open, so hiding B brings the count from 2 to 1 and not to 0.
  EXPECT_TRUE(nav.menuOpen.get());
  menus.menuHidden("A");
  EXPECT_FALSE(nav.menuOpen.get());

  // Slot 5 of page 2 was asked for; a switch to page 1 forgets it.
  nav.setEditorFolder(ZuvirCore::UUID::random());
  // Set to a flip first, so that the fade found afterwards must come from setEditorFolder.
  nav.editorMotion.kind = EditorMotion::Kind::flip(1);
  nav.setEditorFolder(std::nullopt);  // leaving a folder fades
  EXPECT_EQ(nav.editorMotion.kind, EditorMotion::Kind::fade());
  nav.editorRef.set(ZuvirRef::page(2));
  nav.pendingSlot = LibraryNav::PendingSlot{ZuvirRef::page(2), std::nullopt, 5};
  EXPECT_EQ(nav.selectionAfterSwitch(), 5);
  nav.editorRef.set(ZuvirRef::page(1));
  EXPECT_EQ(nav.selectionAfterSwitch(), std::nullopt);
  nav.editorRef.set(ZuvirRef::page(2));
  // Going back to page 2 does not revive slot 5: the request is dropped, not just hidden while
  // another page shows.
  EXPECT_EQ(nav.selectionAfterSwitch(), std::nullopt);
  // Into a folder, and on to another one: each fades.
  for (int i = 0; i < 2; ++i) {
    // The first pass enters a folder from none, the second goes from one folder to the next.
    nav.editorMotion.kind = EditorMotion::Kind::flip(-1);
    nav.setEditorFolder(ZuvirCore::UUID::random());
    EXPECT_EQ(nav.editorMotion.kind, EditorMotion::Kind::fade());
  }
  // The same folder again is no switch.
  nav.editorMotion.kind = EditorMotion::Kind::flip(1);
  nav.setEditorFolder(nav.editorFolder());
  EXPECT_EQ(nav.editorMotion.kind, EditorMotion::Kind::flip(1));
}

TEST(LibraryNav, RoleFiltersAndScopes) {
  for (const auto& [raw, role] : std::vector<std::pair<std::string, std::optional<ItemRole>>>{
           {"All", std::nullopt}, {"Instruments", ItemRole::instrument}, {"Effects", ItemRole::effect},
           {"MIDI", ItemRole::midi}}) {
    const auto filter = RoleFilter::fromRaw(raw);
    ASSERT_TRUE(filter) << raw;
    EXPECT_EQ(filter->rawValue(), raw);
    EXPECT_EQ(filter->itemRole(), role);
  }
  // Names match by exact case, and an empty one is not taken for "All".
  EXPECT_FALSE(RoleFilter::fromRaw("all"));
  EXPECT_FALSE(RoleFilter::fromRaw(""));

  const auto id = ZuvirCore::UUID::random();
  EXPECT_FALSE(ItemScope::from(std::nullopt));
  EXPECT_FALSE(ItemScope::from(SidebarSelection::zuvir()));
  const std::pair<SidebarSelection, ItemScope> cases[] = {
      {SidebarSelection::all(), ItemScope::all()},
      {SidebarSelection::recents(), ItemScope{ItemScope::Case::recents, {}, {}}},
      {SidebarSelection::goTos(), ItemScope{ItemScope::Case::goTos, {}, {}}},
      {SidebarSelection::missing(), ItemScope{ItemScope::Case::missing, {}, {}}},
      {SidebarSelection::kind(ItemKind::rack), ItemScope::ofKind(ItemKind::rack)},
      {SidebarSelection::folder(id), ItemScope::ofFolder(id)},
  };
  // Six selections must leave six entries: if two scopes compared equal, the set would be smaller.
  // This also exercises the scope's hash.
  std::unordered_set<ItemScope> distinct;
  for (const auto& [selection, scope] : cases) {
    EXPECT_EQ(ItemScope::from(selection), scope);
    distinct.insert(scope);
  }
  EXPECT_EQ(distinct.size(), std::size(cases));
  // Two scopes of the same case still differ by the kind they carry.
  EXPECT_NE(ItemScope::ofKind(ItemKind::rack), ItemScope::ofKind(ItemKind::preset));
}
