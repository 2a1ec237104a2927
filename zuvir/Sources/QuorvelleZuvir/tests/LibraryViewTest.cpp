/*
 * Checks the library window from its plain rules up to the live widgets: which detail is shown,
 * what the status pill and sidebar rows say, and what the folder actions do to the configuration.
 * The rule tests call free functions and need no model. The fixture tests build a model with a
 * known library of 16 items and share one LibraryNav, whose searches never answer, between the
 * sidebar or view and the test. Folder commands run through the sidebar's menu entries, as a click
 * would, and their effect is read back from the model, the navigation state or the recorded
 * toasts. Animation runs on the fixture's virtual clock, so time moves only when a test advances
 * it.
 */
#include <gtest/gtest.h>

#include <QLocale>
#include <QToolButton>
#include <string>
#include <vector>

#include "ModelFixture.hpp"
#include "QuorvelleZuvir/Alerts.hpp"
#include "QuorvelleZuvir/Dock.hpp"
#include "QuorvelleZuvir/LibraryView.hpp"
#include "QuorvelleZuvir/Theme.hpp"
#include "TestApp.hpp"

using namespace QuorvelleZuvir;
using namespace QuorvelleZuvirTests;
using ZuvirCore::ItemKind;
using ZuvirCore::LiveStatus;
using ZuvirCore::SidebarSelection;
using ZuvirCore::Slot;
using ZuvirCore::UUID;
using ZuvirCore::ZuvirRef;

namespace {

// The reference points into the menu passed in. Callers pass a temporary menu, so the entry must
// be used within the same statement. A missing title throws, which ends the test with that title
// in the message.
const MenuItem& entry(const Menu& menu, const QString& title) {
  for (const auto& i : menu)
    if (i.title == title) return i;
  throw std::runtime_error("no menu entry " + title.toStdString());
}

// Answers the rename prompt after running `during` (the prompt is open then).
struct PromptAlerts final : Alerts {
  // May be left empty; ask() then answers straight away. Otherwise it runs while the caller still
  // waits for the answer, which is how a test changes the model under an open prompt.
  std::function<void()> during;
  QString typed;
  // In the rename prompt 0 accepts the typed name and 1 leaves the old one.
  int button = 0;
  int run(const Alert&) override { return 0; }
  AlertAnswer ask(const Alert&, const AlertField&) override {
    if (during) during();
    return {button, typed};
  }
};

class LibraryViewTest : public ModelFixture {
 protected:
  void SetUp() override {
    (void)QuorvelleZuvirTests::app();
    // The number locale is shared by the process. It is fixed here so that grouped numbers read
    // the same on any machine, and TearDown puts the default back for later tests.
    setNumberLocale(QLocale(QLocale::English, QLocale::UnitedStates));
    recordReactions = false;
    Options options;
    options.toasts = &toasts;
    options.alerts = &alerts;
    make(options);
    // One plugin, Reverb, Echo and D0 to D12 make 16 items, 15 of them devices. The sidebar badges
    // are checked against these numbers, and the D items alone can fill a folder of 12.
    std::vector<ZuvirCore::LaunchItem> library = {
        libraryItem("plugins/VST3/Acme/Synth", "Synth", ItemKind::plugin, "VST3"),
        libraryItem("device/Reverb", "Reverb", ItemKind::device), libraryItem("device/Echo", "Echo", ItemKind::device)};
    for (int i = 0; i < 13; ++i)
      library.push_back(libraryItem("device/D" + std::to_string(i), "D" + std::to_string(i), ItemKind::device));
    publish(library);
  }
  void TearDown() override { setNumberLocale(QLocale()); }

  // Returns a copy kept in the fixture, so the reference survives the folder's deletion from the
  // model. The next call overwrites that copy, and the id must be in the configuration.
  const ZuvirCore::ZuvirFolder& folder(const UUID& id) {
    stored = model->config().folder(id);
    return *stored;
  }
  std::vector<std::string> folderNames() {
    std::vector<std::string> out;
    for (const auto& f : model->config().folders) out.push_back(f.name);
    return out;
  }

  ShownToasts toasts;
  PromptAlerts alerts;
  // Each search gets a pending answer that nobody fulfils, so no result can change the view in the
  // middle of a test.
  LibraryNav nav{[](const std::string&, const ZuvirCore::SearchFilter&, int) {
    return std::make_shared<ZuvirCore::Pending<LibrarySearch::Found>>();
  }};
  std::optional<ZuvirCore::ZuvirFolder> stored;
};

}  // namespace

TEST(LibraryViewRules, DetailKindFollowsTheSelection) {
  ZuvirCore::ZuvirConfig config;
  const UUID kept = UUID::random();
  // Only this folder is in the configuration. A selection with a fresh random id therefore stands
  // for a folder that was deleted while selected.
  config.folders.push_back({kept, "Keys", {}, std::nullopt, std::nullopt});
  struct Case {
    std::optional<SidebarSelection> selection;
    DetailKind want;
  };
  // No selection at all counts as the wheel, and a folder is the one selection whose detail
  // depends on the configuration.
  const std::vector<Case> cases = {
      {std::nullopt, DetailKind::zuvir},
      {SidebarSelection::zuvir(), DetailKind::zuvir},
      {SidebarSelection::folder(kept), DetailKind::items},
      {SidebarSelection::folder(UUID::random()), DetailKind::folderGone},
      {SidebarSelection::kind(ItemKind::preset), DetailKind::items},
      {SidebarSelection::recents(), DetailKind::items},
      {SidebarSelection::goTos(), DetailKind::items},
      {SidebarSelection::all(), DetailKind::items},
      {SidebarSelection::missing(), DetailKind::items},
  };
  for (std::size_t i = 0; i < cases.size(); ++i)
    EXPECT_EQ(detailKind(cases[i].selection, config), cases[i].want) << i;
}

TEST(LibraryViewRules, StatusPillForEveryConnection) {
  // There is no fixture here, so the locale is set and put back by hand; the expected "1,234" and
  // "4,312" need it.
  setNumberLocale(QLocale(QLocale::English, QLocale::UnitedStates));
  LiveStatus idle;
  LiveStatus scanning;
  // While Live is scanning, this number replaces the item count: the pill shows 4,312 although
  // 1234 is passed in.
  scanning.scanning = 4312;
  struct Case {
    LiveConnection connection;
    PillLook want;
  };
  const QRgb amber = qRgb(224, 180, 58);
  // Amber marks the four states that the user can end by doing something, and their last string
  // says what. For the others that string is empty.
  const std::vector<Case> cases = {
      {LiveConnection::connected(idle), {qRgb(60, 196, 90), "Connected \u00B7 1,234 items", ""}},
      {LiveConnection::connected(scanning), {qRgb(110, 123, 255), "Indexing\u2026 4,312", ""}},
      {LiveConnection::outdatedScript(idle),
       {amber, "Restart Live to finish updating", "Restart Live to finish updating the script."}},
      {LiveConnection::notRunning(), {qRgb(94, 94, 94), "Live isn't running", ""}},
      {LiveConnection::noScript(),
       {amber, "Live script not active",
        "In Live, open Settings \u25B8 Link, Tempo & MIDI and pick QuorvelleZuvir as a Control Surface."}},
      {LiveConnection::denied(), {amber, "Restart Live to connect", "Restart Live so the script picks up this app's key."}},
      {LiveConnection::untrusted(),
       {amber, "Another app is answering",
        "Something other than the Live script is answering. Restart Live and try again."}},
  };
  for (const auto& c : cases) EXPECT_EQ(statusPill(c.connection, 1234), c.want) << c.want.text;
  setNumberLocale(QLocale());
}

TEST(LibraryViewRules, ColumnMinimumAsTheViewAsksForIt) {
  DockedLayout unknown;
  DockedLayout wide;
  wide.panelWidth.set(1200.0);
  DockedLayout mid;
  mid.panelWidth.set(700.0);
  DockedLayout narrow;
  narrow.panelWidth.set(500.0);
  // Without a dock, or with one whose panel width is not known yet, the minimum is the full 480.
  EXPECT_EQ(editorColumnMin(nullptr, true), 480);
  EXPECT_EQ(editorColumnMin(&unknown, true), 480);
  EXPECT_EQ(editorColumnMin(&wide, true), 480);
  // 700 - 311 = 389 lies between the bounds and is used as it is. For the narrow panel 500 - 311 =
  // 189 would be too small, so the minimum stops at 280.
  EXPECT_EQ(editorColumnMin(&mid, false), 389);
  EXPECT_EQ(editorColumnMin(&narrow, false), 280);
}

TEST_F(LibraryViewTest, SidebarRowsBadgesAndTints) {
  const UUID red = model->newFolder("Red", {"device/Reverb"});
  model->setColor(ZuvirCore::SlotColor::fromHex("#E5484D"), red);
  model->newFolder("Plain", {});
  auto rows = sidebarRows(*model);
  std::vector<std::string> titles;
  for (const auto& r : rows) titles.push_back(r.title);
  // Nine fixed rows come first, then the folders in the order they were made.
  EXPECT_EQ(titles, (std::vector<std::string>{"Zuvir", "Recents", "Go-Tos", "All Items", "Plugins", "Live Devices",
                                              "Racks & Chains", "Presets", "Max for Live", "Red", "Plain"}));
  EXPECT_EQ(rows[3].badge, 16);  // All Items
  EXPECT_EQ(rows[4].badge, 1);   // Plugins
  EXPECT_EQ(rows[5].badge, 15);  // Live Devices
  EXPECT_EQ(rows[6].badge, std::nullopt);  // no racks: no badge, never 0
  EXPECT_EQ(rows[1].badge, std::nullopt);  // no recents
  // Red holds one item. Plain, the next row, is empty and gets no badge, by the same rule as the
  // racks.
  EXPECT_EQ(rows[9].badge, 1);
  EXPECT_EQ(rows[10].badge, std::nullopt);
  EXPECT_EQ(rows[9].tint, model->color(Slot::folder(red)));
  EXPECT_EQ(rows[9].tint, ZuvirCore::SlotColor::fromHex("#E5484D"));
  EXPECT_EQ(rows[10].section, "Folders");

  // The missing items bring the "Needs Attention" section, and take it away.
  model->missingIDs.set(std::set<std::string>{"device/Gone"});
  // The rows are a snapshot, so they must be built again after each change to the model.
  rows = sidebarRows(*model);
  EXPECT_EQ(rows.back().section, "Needs Attention");
  EXPECT_EQ(rows.back().badge, 1);
  EXPECT_EQ(rows.back().tag, SidebarSelection::missing());
  model->missingIDs.set(std::set<std::string>{});
  EXPECT_EQ(sidebarRows(*model).back().title, "Plain");
}

TEST_F(LibraryViewTest, PlusMakesNumberedFoldersEachSelected) {
  LibrarySidebar sidebar(*model, nav);
  sidebar.addFolder();
  const auto first = model->config().folders.back().id;
  EXPECT_EQ(nav.selection(), SidebarSelection::folder(first));
  sidebar.addFolder();
  // The first folder has no number and the second gets 2; there is no "New Folder 1".
  EXPECT_EQ(folderNames(), (std::vector<std::string>{"New Folder", "New Folder 2"}));
  EXPECT_EQ(nav.selection(), SidebarSelection::folder(model->config().folders.back().id));
}

TEST_F(LibraryViewTest, DeletingTheSelectedFolderSelectsTheWheelFirst) {
  LibrarySidebar sidebar(*model, nav);
  const UUID id = model->newFolder("Keys", {});
  // Both the list selection and the wheel editor point at the folder, so the deletion has two
  // places to leave.
  nav.setSelection(SidebarSelection::folder(id));
  nav.setEditorFolder(id);
  entry(sidebar.folderMenu(folder(id)), "Delete Folder").action();
  EXPECT_EQ(nav.selection(), SidebarSelection::zuvir());
  // Had the editor kept the id, it would go on editing a folder that the configuration no longer
  // has.
  EXPECT_EQ(nav.editorFolder(), std::nullopt);
  EXPECT_TRUE(model->config().folders.empty());
  EXPECT_TRUE(entry(sidebar.folderMenu(folder(model->newFolder("X", {}))), "Delete Folder").destructive);
}

TEST_F(LibraryViewTest, DropOntoAFullFolderAddsNothingButIsAccepted) {
  LibrarySidebar sidebar(*model, nav);
  std::vector<std::string> twelve;
  for (int i = 0; i < 12; ++i) twelve.push_back("device/D" + std::to_string(i));
  const UUID id = model->newFolder("Full", twelve);
  // Dropped here so that the count below covers the drop alone.
  toasts.shown.clear();
  // True means that the drop was taken, not that anything was added; the toast tells the user why
  // the folder stays as it was.
  EXPECT_TRUE(sidebar.drop({"device/Echo"}, id));
  EXPECT_EQ(model->config().folder(id)->items, twelve);
  ASSERT_EQ(toasts.shown.size(), 1u);
  EXPECT_NE(toasts.shown.back().text.find("A folder holds 12"), std::string::npos);

  const UUID open = model->newFolder("Open", {});
  EXPECT_TRUE(sidebar.drop({"device/Echo", "device/Reverb", "device/Echo"}, open));
  // Echo was dropped twice in one go and is added once, at its first place.
  EXPECT_EQ(model->config().folder(open)->items, (std::vector<std::string>{"device/Echo", "device/Reverb"}));
}

TEST_F(LibraryViewTest, PutOnZuvirOnlyWhileThePageHasAnEmptySlot) {
  LibrarySidebar sidebar(*model, nav);
  const UUID id = model->newFolder("Keys", {});
  EXPECT_TRUE(entry(sidebar.folderMenu(folder(id)), "Put on Zuvir").enabled);
  entry(sidebar.folderMenu(folder(id)), "Put on Zuvir").action();
  // The folder lands in the first empty slot of the page being edited, here slot 0 of page 0.
  EXPECT_EQ(model->slot(0, ZuvirRef::page(0)), Slot::folder(id));

  ZuvirCore::ZuvirConfig full = model->config();
  // Starts at 1 because slot 0 already holds the folder. The edits go to a copy, which the model
  // then takes as a whole.
  for (int i = 1; i < static_cast<int>(model->slots(ZuvirRef::page(0)).size()); ++i)
    full.assign(Slot::item("device/D" + std::to_string(i)), i, ZuvirRef::page(0));
  model->setConfig(full);
  // Full, and already holding this folder: still disabled.
  EXPECT_FALSE(entry(sidebar.folderMenu(folder(id)), "Put on Zuvir").enabled);
  // The entry looks at the page in the editor, not at the wheel as a whole: page 1 is empty, so it
  // is enabled again.
  nav.editorRef.set(ZuvirRef::page(1));
  EXPECT_TRUE(entry(sidebar.folderMenu(folder(id)), "Put on Zuvir").enabled);
}

TEST_F(LibraryViewTest, EditFolderZuvirOpensItsWheel) {
  LibrarySidebar sidebar(*model, nav);
  const UUID id = model->newFolder("Keys", {});
  nav.setSelection(SidebarSelection::all());
  // The test starts away from the wheel and with a slot being edited, so each expectation below
  // needs a real change.
  nav.editingSlot.set(3);
  entry(sidebar.folderMenu(folder(id)), "Edit Folder Zuvir").action();
  EXPECT_EQ(nav.selection(), SidebarSelection::zuvir());
  EXPECT_EQ(nav.editorFolder(), id);
  // Slot 3 belonged to the wheel shown before; kept, it would now point into the folder's wheel.
  EXPECT_EQ(nav.editingSlot.get(), std::nullopt);
}

TEST_F(LibraryViewTest, RenamePrompt) {
  LibrarySidebar sidebar(*model, nav);
  const UUID id = model->newFolder("Keys", {});
  struct Case {
    QString typed;
    int button;
    std::string want;
  };
  // The cases build on each other. Spaces and the tab are trimmed, giving "Pads"; a blank name
  // becomes "Folder"; the refused "Other" then leaves that "Folder" in place.
  const std::vector<Case> cases = {{"  Pads\t", 0, "Pads"}, {"   ", 0, "Folder"}, {"Other", 1, "Folder"}};
  for (const auto& c : cases) {
    alerts.typed = c.typed;
    alerts.button = c.button;
    // Runs inside the prompt, the only time when renaming() names a folder.
    alerts.during = [&] { EXPECT_EQ(sidebar.renaming()->id, id); };
    entry(sidebar.folderMenu(folder(id)), QStringLiteral("Rename\u2026")).action();
    EXPECT_EQ(model->config().folder(id)->name, c.want) << c.typed.toStdString();
    EXPECT_FALSE(sidebar.renaming());
  }

  // Deleted while the prompt was open: nothing happens.
  alerts.button = 0;
  alerts.typed = "Late";
  alerts.during = [&] { model->deleteFolder(id); };
  // A second folder is there so that a rename or deletion that hit the wrong one would show.
  const UUID other = model->newFolder("Other", {});
  // The argument refers to the fixture's copy, which is still valid when the prompt's callback
  // deletes the folder from the model.
  sidebar.rename(folder(id));
  EXPECT_EQ(folderNames(), (std::vector<std::string>{"Other"}));
  EXPECT_TRUE(model->config().folder(other));
}

TEST_F(LibraryViewTest, ViewShowsFolderNotFoundAndFollowsTheDock) {
  DockedLayout dock;
  dock.panelWidth.set(700.0);
  LibraryView view(*model, nav, &dock);
  const UUID id = model->newFolder("Keys", {});
  nav.setSelection(SidebarSelection::folder(id));
  view.redraw();
  EXPECT_EQ(view.shownKind(), DetailKind::items);
  model->deleteFolder(id);
  view.redraw();
  // The selection itself has not changed; the redraw finds that its id no longer leads to a
  // folder.
  EXPECT_EQ(view.shownKind(), DetailKind::folderGone);

  EXPECT_TRUE(view.sidebarShown());
  dock.sidebarCollapsed.set(true);
  // The dock's state reaches the view without a redraw call.
  EXPECT_FALSE(view.sidebarShown());
  EXPECT_EQ(view.columnMin(), 700 - 311);
  dock.sidebarCollapsed.set(false);
  EXPECT_TRUE(view.sidebarShown());

  model->connection.set(LiveConnection::notRunning());
  view.redraw();
  EXPECT_EQ(view.pill()->look().text, "Live isn't running");
  // This state has no advice to give, so the pill gets no tool tip either.
  EXPECT_TRUE(view.pill()->toolTip().isEmpty());
}

TEST(LibraryViewRules, SectionSettleFadesInAndDropsIntoPlace) {
  struct Case {
    double seconds;
    bool reduce;
    double scale;
    double opacity;
    double shift;
    bool done;
  };
  // The cross-fade is linear at its middle, 0.08 s of 0.16 s giving 0.5, and it is done at exactly
  // 0.16 s.
  const Case cases[] = {
      {0, false, 1, 0, 6, false},     // enters transparent, 6 points up
      {0, false, 2, 0, 6, false},     // snapped to the half-point grid
      {0, true, 1, 0, 0, false},      // reduced motion only fades
      {0.08, true, 1, 0.5, 0, false}, // half way through the cross-fade
      {0.16, true, 1, 1, 0, true},
      {5, false, 1, 1, 0, true},      // at rest: opaque and in place
  };
  for (const Case& c : cases) {
    const SettleFrame f = sectionSettle(c.seconds, c.reduce, c.scale);
    EXPECT_NEAR(f.opacity, c.opacity, 1e-3) << c.seconds << " " << c.reduce;
    EXPECT_DOUBLE_EQ(f.shift, c.shift) << c.seconds << " " << c.reduce;
    EXPECT_EQ(f.done, c.done) << c.seconds << " " << c.reduce;
  }
  // The spring keeps the content moving down, never back up.
  double last = 6;
  // Equal values are allowed: snapped to half points, the shift can stay the same over several
  // steps of 0.01 s.
  for (double t = 0; t < 0.5; t += 0.01) {
    const double shift = sectionSettle(t, false, 2).shift;
    EXPECT_LE(shift, last) << t;
    last = shift;
  }
}

TEST_F(LibraryViewTest, DetailSettlesOnlyWhenItsKindChanges) {
  LibraryView view(*model, nav);
  view.redraw();
  EXPECT_FALSE(view.settling());  // the first drawing does not animate

  nav.setSelection(SidebarSelection::all());
  view.redraw();
  EXPECT_TRUE(view.settling());
  // 0.1 s is still inside the spring; the further second below is well past its end.
  loop.advance(std::chrono::milliseconds(100));
  EXPECT_TRUE(view.settling());
  loop.advance(std::chrono::seconds(1));
  EXPECT_FALSE(view.settling());

  // All items and a single kind both use the items detail, so only the list's content changes.
  nav.setSelection(SidebarSelection::kind(ItemKind::device));  // same kind: in place
  view.redraw();
  EXPECT_FALSE(view.settling());

  // These settings are shared by the process, so the test must switch reduced motion off again
  // before it ends.
  DisplaySettings::shared().setReduceMotion(true);
  nav.setSelection(SidebarSelection::zuvir());
  view.redraw();
  EXPECT_TRUE(view.settling());
  loop.advance(std::chrono::milliseconds(200));  // the cross-fade is shorter than the spring
  EXPECT_FALSE(view.settling());
  DisplaySettings::shared().setReduceMotion(false);
}

TEST_F(LibraryViewTest, OnlyTheStandAloneWindowHasItsOwnSidebarToggle) {
  LibraryView window(*model, nav);
  // Asserted, not expected, because the button is clicked just below.
  ASSERT_NE(window.sidebarToggle(), nullptr);
  EXPECT_TRUE(window.sidebarShown());
  window.sidebarToggle()->click();
  EXPECT_FALSE(window.sidebarShown());
  EXPECT_EQ(window.columnMin(), 480);  // outside the dock it stays 480
  window.sidebarToggle()->click();
  EXPECT_TRUE(window.sidebarShown());

  DockedLayout dock;
  LibraryView docked(*model, nav, &dock);
  // In the dock, the dock's own collapsed state shows and hides the sidebar, so a second button
  // would compete with it.
  EXPECT_EQ(docked.sidebarToggle(), nullptr);
}
