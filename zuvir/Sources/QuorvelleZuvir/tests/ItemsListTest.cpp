/*
 * Checks which rows, titles, menus and empty-state words the library list gives, by asking an
 * ItemsList directly instead of a widget. The fixture publishes six items and a config with two
 * folders and two recents. A test then sets selection, query and role on the shared nav and asks
 * the list, which reads model and nav at the time of the call. Text typed over a kind becomes a
 * request to the search behind nav, while folders and recents are narrowed at once. What was shown
 * last lives in the list's memo, so tests about staying put keep one list throughout.
 */
#include <gtest/gtest.h>

#include <QLocale>
#include <string>
#include <vector>

#include "ModelFixture.hpp"
#include "QuorvelleZuvir/ItemsList.hpp"
#include "QuorvelleZuvir/Theme.hpp"

using namespace QuorvelleZuvir;
using namespace QuorvelleZuvirTests;
using ZuvirCore::ItemKind;
using ZuvirCore::ItemRole;
using ZuvirCore::LaunchItem;
using ZuvirCore::PluginFilter;
using ZuvirCore::SidebarSelection;
using ZuvirCore::UUID;

namespace {

// A role or target left out stays nullopt. The filter cases rely on that: Utility has no role and
// Odd has no target.
LaunchItem item(std::string id, std::string name, ItemKind kind, std::optional<ItemRole> role = std::nullopt,
                std::optional<std::string> target = std::nullopt) {
  LaunchItem i;
  i.id = std::move(id);
  i.name = std::move(name);
  i.kind = kind;
  i.role = role;
  i.target = std::move(target);
  return i;
}

// Keeps the page's row order, so comparing the result checks the order as well as the content.
std::vector<std::string> names(const ItemsPage& page) {
  std::vector<std::string> out;
  for (const auto& i : page.rows) out.push_back(i.name);
  return out;
}

// A list on a model with a small library, a folder, recents and missing items.
class Items : public ModelFixture {
 protected:
  void SetUp() override {
    recordReactions = false;
    // Expected texts such as "12,345 items" hold only with US grouping, so the number locale is
    // fixed here and set back to the default QLocale in TearDown().
    setNumberLocale(QLocale(QLocale::English, QLocale::UnitedStates));
    make();
    // Tests index into this vector: library[0] is Pad Synth and library[5] is Odd. The expected
    // totals count it too, so a seventh item would break the check for 6 rows.
    library = {item("device/Pad Synth", "Pad Synth", ItemKind::device, ItemRole::instrument),
               item("device/Reverb", "Reverb", ItemKind::device, ItemRole::effect),
               item("device/Arp", "Arp", ItemKind::device, ItemRole::midi),
               item("device/Utility", "Utility", ItemKind::device),
               item("presets/Warm Pad.adv", "Warm Pad", ItemKind::preset, std::nullopt, "Pad Synth"),
               item("presets/Odd.adv", "Odd", ItemKind::preset)};
    model->publishBuilt(AppModel::build(library, {}, {}, ZuvirCore::PluginCatalog(),
                                        model->settings().preferredPluginFormat, ZuvirCore::SmartCatalog(), {}),
                        {true, true, true, {true, true}});
    // The config is edited as a copy and takes effect through setConfig(). The Keys folder names
    // its ids in another order than the library does, so a list in library order would fail the
    // tests.
    ZuvirCore::ZuvirConfig c = model->config();
    c.folders.push_back({folder, "Keys", {"device/Utility", "device/Reverb", "device/Pad Synth"}, std::nullopt,
                         std::nullopt});
    // Tape Echo and Echo are not in the library. Their rows still appear in this folder, under the
    // last part of the id: "device/Tape Echo" shows as "Tape Echo".
    c.folders.push_back({echoes, "Echoes", {"device/Tape Echo", "device/Reverb", "device/Echo"}, std::nullopt,
                         std::nullopt});
    c.recents = {"device/Reverb", "device/Arp"};
    model->setConfig(c);
  }
  void TearDown() override { setNumberLocale(QLocale()); }

  // Gives a new list over the same model and nav. A test that depends on remembered rows, title or
  // selection has to hold on to one list instead of calling this again.
  ItemsList list() { return ItemsList(*model, nav); }
  void select(SidebarSelection s) { nav.setSelection(s); }

  // The search hands back a Pending that nothing here completes, so a background search stays
  // unanswered and the tests can look at the waiting state without a race.
  LibraryNav nav{[](const std::string&, const ZuvirCore::SearchFilter&, int) {
    return std::make_shared<ZuvirCore::Pending<LibrarySearch::Found>>();
  }};
  std::vector<LaunchItem> library;
  UUID folder = UUID::random();
  UUID echoes = UUID::random();
};

}  // namespace

TEST_F(Items, ListsNarrowInPlaceAndKeepTheirOrder) {
  struct Case {
    SidebarSelection selection;
    std::string query;
    RoleFilter role;
    std::vector<std::string> want;
  };
  const std::vector<Case> cases = {
      {SidebarSelection::folder(folder), "", RoleFilter::any, {"Utility", "Reverb", "Pad Synth"}},
      {SidebarSelection::folder(folder), "  \t", RoleFilter::any, {"Utility", "Reverb", "Pad Synth"}},
      // A search keeps the folder's order, whatever the matches score.
      {SidebarSelection::folder(echoes), "echo", RoleFilter::any, {"Tape Echo", "Echo"}},
      {SidebarSelection::folder(folder), "syn", RoleFilter::any, {"Pad Synth"}},
      // An item without a role shows under no role.
      {SidebarSelection::folder(folder), "", RoleFilter::instrument, {"Pad Synth"}},
      {SidebarSelection::recents(), "", RoleFilter::any, {"Reverb", "Arp"}},
      {SidebarSelection::recents(), "r", RoleFilter::midi, {"Arp"}},
      {SidebarSelection::all(), "", RoleFilter::instrument, {"Pad Synth"}},
  };
  // Traced for recents with "r" and the midi role: Reverb and Arp both contain an r, but Reverb is
  // an effect, so only Arp is left.
  for (const auto& c : cases) {
    select(c.selection);
    nav.libraryQuery.set(c.query);
    nav.libraryRole.set(c.role);
    auto l = list();
    const auto found = l.shown();
    EXPECT_EQ(names(found.page), c.want) << c.query;
    EXPECT_EQ(ItemsList::footer(found.page), std::nullopt);
    // No request means nothing is sent to the background. That holds for the whole library too as
    // long as the text is blank: the role alone is applied on the spot.
    EXPECT_EQ(l.searchRequest(l.text(), l.filter()), std::nullopt) << c.query;
  }
}

TEST_F(Items, TheMissingListIsInNameOrder) {
  // The ids are chosen so that id order and name order differ. By id the list would read Alpha 2,
  // zeta 10, alpha 10; by name both alphas come before zeta.
  model->missingIDs.set({"b/zeta 10", "a/Alpha 2", "c/alpha 10"});
  select(SidebarSelection::missing());
  auto l = list();
  EXPECT_EQ(names(l.shown().page), (std::vector<std::string>{"Alpha 2", "alpha 10", "zeta 10"}));
  EXPECT_EQ(l.title(), "Missing");
}

TEST_F(Items, WholeLibrarySearchesGoToTheBackground) {
  select(SidebarSelection::kind(ItemKind::preset));
  nav.libraryQuery.set(" pad ");
  auto l = list();
  // The plugin filter belongs to the list, not to nav, so it is set after the list is made. The
  // request has to carry it along with the kind from the selection and the trimmed text.
  l.plugin = PluginFilter::named("Pad Synth");
  const auto request = l.searchRequest(l.text(), l.filter());
  ASSERT_TRUE(request.has_value());
  EXPECT_EQ(request->text, "pad");
  EXPECT_EQ(request->filter.kinds, (std::set<ItemKind>{ItemKind::preset}));
  EXPECT_EQ(request->filter.plugin, PluginFilter::named("Pad Synth"));

  // No answer yet and nothing shown before: the unsearched list for the filter.
  EXPECT_EQ(names(l.found(l.text(), l.filter(), request).page), (std::vector<std::string>{"Warm Pad"}));
  // The text in the result is the query its rows answer, not the one being typed. It is empty here
  // because the rows come from the unsearched list.
  EXPECT_EQ(l.found(l.text(), l.filter(), request).text, "");
  // Something shown before: it stays while the search runs.
  l.memo.page = ItemsPage({library[5]}, 1);
  // Odd has no target and would not pass the Pad Synth filter, and "pa" is not the requested
  // "pad". So the equality below can only come from the memo.
  l.memo.foundFor = "pa";
  EXPECT_EQ(l.found(l.text(), l.filter(), request), (ItemsList::Found{*l.memo.page, "pa"}));

  // runSearch() reads nav's query at the time of the call. The request stays pending because no
  // answer arrives, until a query of nothing but spaces withdraws it.
  l.runSearch();
  EXPECT_EQ(nav.search.gate().pending(), request);
  nav.libraryQuery.set("   ");
  l.runSearch();
  EXPECT_EQ(nav.search.gate().pending(), std::nullopt);
}

TEST_F(Items, TheMemoKeepsEqualPagesAndRenewsTheTable) {
  // The table number goes up when the scope changes and the list grows by more than 2,000 rows in
  // the same step. Either condition alone leaves it as it is.
  RowsMemo memo;
  std::vector<LaunchItem> many(2001, library[0]);
  const ItemsPage small({library[0]}, 1);
  // One row is the starting point for the limit: going from 1 to 2,001 rows adds exactly 2,000.
  memo.remember(small, "", ItemScope::all(), "All Items");
  EXPECT_EQ(memo.table, 0);  // no scope before
  // Exactly 2,000 more rows on a scope change keep the table; 2,001 more renew it.
  memo.remember(ItemsPage(std::vector<LaunchItem>(2001, library[0]), 2001), "",
                ItemScope::ofKind(ItemKind::device), "Live Devices");
  EXPECT_EQ(memo.table, 0);
  // Emptying the list under another scope sets up the next step, which both changes the scope and
  // adds 2,001 rows, one more than the limit.
  memo.remember(ItemsPage({}, 0), "", ItemScope::all(), "All Items");
  memo.remember(ItemsPage(many, 2001), "", ItemScope::ofKind(ItemKind::device), "Live Devices");
  EXPECT_EQ(memo.table, 1);
  // Many more rows in the same scope keep it.
  memo.remember(ItemsPage({}, 0), "", ItemScope::ofKind(ItemKind::device), "x");
  memo.remember(ItemsPage(many, 2001), "", ItemScope::ofKind(ItemKind::device), "x");
  EXPECT_EQ(memo.table, 1);

  // An equal page leaves the remembered one in place.
  const auto* before = memo.page->rows.data();
  memo.remember(ItemsPage(many, 2001), "q", ItemScope::all(), "All Items");
  // The address of the row buffer shows that the page was not replaced by its equal. The query and
  // title are still updated, since they can change while the rows do not.
  EXPECT_EQ(memo.page->rows.data(), before);
  EXPECT_EQ(memo.foundFor, "q");
  EXPECT_EQ(memo.title, "All Items");
}

TEST_F(Items, RowsStayPutWhileAMenuIsOpen) {
  select(SidebarSelection::all());
  // One list is kept through the whole test, because the rows that stay put are the ones it
  // remembers from its own earlier showing.
  auto l = list();
  EXPECT_EQ(l.shown().page.total, 6);
  nav.menuOpen.set(true);
  // The role change reaches nav at once, but the list goes on showing its 6 rows until the menu
  // closes. Otherwise the rows would shift under the open menu.
  nav.libraryRole.set(RoleFilter::effect);
  EXPECT_EQ(l.shown().page.total, 6);
  nav.menuOpen.set(false);
  EXPECT_EQ(names(l.shown().page), (std::vector<std::string>{"Reverb"}));

  // Not current (the wheel editor is picked): the last list, title and scope stay.
  select(SidebarSelection::zuvir());
  EXPECT_EQ(names(l.shown().page), (std::vector<std::string>{"Reverb"}));
  EXPECT_EQ(l.scope(), ItemScope::all());
  EXPECT_EQ(l.title(), "All Items");
}

TEST_F(Items, EmptyStates) {
  struct Case {
    SidebarSelection selection;
    std::string foundFor;
    bool connected;
    bool emptyLibrary;
    std::string title;
  };
  // Search text comes first: "x" over an empty library gives No Results, not Waiting for Live.
  // Without text the selection decides. The connection matters for devices, plugins and Max
  // devices, but not for racks, and the whole library waits for Live only when it is empty and not
  // connected.
  const std::vector<Case> cases = {
      {SidebarSelection::folder(folder), "pad", false, false, "No Results for “pad”"},
      {SidebarSelection::folder(folder), "", false, false, "Empty Folder"},
      {SidebarSelection::recents(), "", false, false, "Nothing Loaded Yet"},
      {SidebarSelection::goTos(), "", false, false, "No Go-Tos Yet"},
      {SidebarSelection::missing(), "", false, false, "Nothing Missing"},
      {SidebarSelection::all(), "x", false, true, "No Results for “x”"},
      {SidebarSelection::all(), "", false, false, "Nothing Here"},
      {SidebarSelection::kind(ItemKind::rack), "", true, true, "Nothing Here"},
      {SidebarSelection::kind(ItemKind::rack), "", false, false, "Nothing Here"},
      {SidebarSelection::kind(ItemKind::device), "", true, false, "Nothing Here"},
      {SidebarSelection::kind(ItemKind::device), "", false, false, "Live Isn't Connected"},
      {SidebarSelection::kind(ItemKind::device), "", false, true, "Live Isn't Connected"},
      {SidebarSelection::kind(ItemKind::plugin), "", false, false, "Live Isn't Connected"},
      {SidebarSelection::kind(ItemKind::max), "", false, true, "Live Isn't Connected"},
      {SidebarSelection::kind(ItemKind::plugin), "", true, false, "Nothing Here"},
      {SidebarSelection::kind(ItemKind::max), "", true, false, "Nothing Here"},
      {SidebarSelection::all(), "", false, true, "Waiting for Live"},
  };
  for (const auto& c : cases) {
    select(c.selection);
    ZuvirCore::LiveStatus status;
    model->connection.set(c.connected ? LiveConnection::connected(status) : LiveConnection::notRunning());
    // The items are set directly, without building a library again, so a case can pair an empty or
    // full library with either connection state.
    model->items.set(c.emptyLibrary ? std::vector<LaunchItem>{} : library);
    EXPECT_EQ(list().emptyState(c.foundFor).title, c.title) << c.title;
  }
  // Why, and what to do.
  model->connection.set(LiveConnection::notRunning());
  select(SidebarSelection::kind(ItemKind::device));
  EXPECT_EQ(list().emptyState("").description,
            "Live isn't open. Live's devices come from Live itself and show up here once it's connected. Settings ▸ "
            "Ableton shows what's missing.");
  // The texts for plugins and Max devices name Linux, unlike the one for Live's own devices. "Live
  // isn't open" is the reason given for notRunning().
  select(SidebarSelection::kind(ItemKind::plugin));
  EXPECT_EQ(list().emptyState("").description,
            "Live isn't open. On Linux, your plugins come from Live itself and show up here once it's connected. "
            "Settings ▸ Ableton shows what's missing.");
  select(SidebarSelection::kind(ItemKind::max));
  EXPECT_EQ(list().emptyState("").description,
            "Live isn't open. On Linux, Max for Live devices come from Live itself and show up here once it's "
            "connected. Settings ▸ Ableton shows what's missing.");
}

TEST_F(Items, WordsWithLocaleGrouping) {
  EXPECT_EQ(ItemsList::subtitle(0), "0 items");
  EXPECT_EQ(ItemsList::subtitle(1), "1 item");
  EXPECT_EQ(ItemsList::subtitle(12345), "12,345 items");
  std::vector<LaunchItem> rows(500, library[0]);
  // The footer appears when the total is larger than the number of rows held: 500 of 12,345 gives
  // the sentence, 500 of 500 gives none.
  EXPECT_EQ(ItemsList::footer(ItemsPage(rows, 12345, 500)),
            "Showing the best 500 of 12,345. Type more to narrow it down.");
  EXPECT_EQ(ItemsList::footer(ItemsPage(rows, 500, 500)), std::nullopt);

  select(SidebarSelection::kind(ItemKind::preset));
  auto l = list();
  EXPECT_EQ(l.title(), "Presets");
  EXPECT_EQ(l.searchPrompt(), "Search Presets");
  EXPECT_TRUE(l.showsPresetBar());
  model->presetTargets.set({});
  model->presetsWithoutTarget.set(0);
  EXPECT_EQ(l.pluginMenu(), (std::vector<PluginMenuEntry>{{"All Plugins", std::nullopt, false}}));
  // The named plugins keep the order they are given in, neither by name nor by count: Pad Synth
  // with 412 stays ahead of Bass with 1,200.
  model->presetTargets.set({{"Pad Synth", 412}, {"Bass", 1200}});
  model->presetsWithoutTarget.set(9);
  EXPECT_EQ(l.pluginMenu(), (std::vector<PluginMenuEntry>{{"All Plugins", std::nullopt, false},
                                                          {"", std::nullopt, true},
                                                          {"Pad Synth (412)", PluginFilter::named("Pad Synth"), false},
                                                          {"Bass (1,200)", PluginFilter::named("Bass"), false},
                                                          {"", std::nullopt, true},
                                                          {"Unknown Plugin (9)", PluginFilter::unknown(), false}}));
  // Of the six entries above only the two named plugins go, which leaves All Plugins, both
  // separators and Unknown Plugin.
  model->presetTargets.set({});
  EXPECT_EQ(l.pluginMenu().size(), 4u);  // the separator before the unknown entry stays
}

TEST_F(Items, ScopeChangesAndToolbarActions) {
  select(SidebarSelection::all());
  auto l = list();
  // This first call settles the list on its scope. After that, a different selection makes
  // settling() true until scopeChanged() is called for it.
  EXPECT_FALSE(l.scopeChanged(l.scope(), l.scope()));  // the first showing settles at once
  l.selection = {"device/Reverb"};
  l.plugin = PluginFilter::unknown();
  select(SidebarSelection::recents());
  EXPECT_TRUE(l.settling());
  // Reporting the change also clears the selected ids and the plugin filter, so neither carries
  // over from one list to the next.
  EXPECT_TRUE(l.scopeChanged(ItemScope::all(), l.scope()));
  EXPECT_TRUE(l.selection.empty());
  EXPECT_EQ(l.plugin, std::nullopt);
  EXPECT_FALSE(l.settling());

  EXPECT_TRUE(l.showsClearRecents());
  int changes = 0;
  // Counting the notifications shows that clearing the recents is a single config change.
  auto watch = model->configObservable().observe([&](const ZuvirCore::ZuvirConfig&) { ++changes; });
  l.clearRecents();
  EXPECT_TRUE(model->config().recents.empty());
  EXPECT_EQ(changes, 1);

  select(SidebarSelection::folder(folder));
  EXPECT_EQ(l.title(), "Keys");
  // A slot is left open for editing to show that moving to the folder's wheel closes it. The call
  // also moves the selection away from the folder, so the next step has to select it again.
  nav.editingSlot.set(4);
  l.editFolderZuvir();
  EXPECT_EQ(nav.selection(), SidebarSelection::zuvir());
  EXPECT_EQ(nav.editorFolder(), folder);
  EXPECT_EQ(nav.editingSlot.get(), std::nullopt);
  // A deleted folder keeps the title it had.
  select(SidebarSelection::folder(folder));
  (void)l.shown();
  // The shown() call just above makes the list remember the title "Keys". Once the folders are
  // cleared, the config no longer holds that name.
  ZuvirCore::ZuvirConfig c = model->config();
  c.folders.clear();
  model->setConfig(c);
  EXPECT_EQ(l.title(), "Keys");
}

TEST_F(Items, SelectionFollowsRegroupingOnlyWithGroupingOn) {
  select(SidebarSelection::all());
  auto l = list();
  // The second id is not in the library. Regrouping keeps it too, rather than dropping what it
  // cannot find.
  l.selection = {"device/Reverb", "gone/id"};
  l.regrouped();
  // Without copies every id stands for itself.
  EXPECT_EQ(l.selection, (std::set<std::string>{"device/Reverb", "gone/id"}));
  ZuvirCore::ZuvirConfig c = model->config();
  c.settings.groupDuplicates = false;
  model->setConfig(c);
  l.regrouped();
  EXPECT_EQ(l.selection, (std::set<std::string>{"device/Reverb", "gone/id"}));
}

TEST(PixelShiftTest, SnapsToThePixelGrid) {
  struct Case {
    double offset, scale, want;
  };
  // The offset is rounded to a whole number of device pixels: 2.6 at scale 2 is 5.2 pixels,
  // rounded to 5, which is 2.5. A scale below 1 counts as 1, so 2.6 at 0.5 gives 3 and not 2.
  // Halves round away from zero, as -2.5 to -3 shows.
  for (const auto& c : std::vector<Case>{{2.6, 2, 2.5}, {6, 2, 6}, {2.6, 0.5, 3}, {2.4, 1, 2}, {-2.5, 1, -3},
                                         {6, 3, 6}, {1.1, 3, 1.0}})
    EXPECT_DOUBLE_EQ(PixelShift::offset(c.offset, c.scale), c.want) << c.offset << " at " << c.scale;
}
