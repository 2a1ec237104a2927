/*
 * Drives the library table and its copies menu as real widgets, after a few checks of plain text
 * and geometry functions. The fixture publishes a library in which one plugin exists in three
 * formats, and keeps that group with its titles for the menu tests. The table writes the ids
 * picked in it to the fixture's selection set, while a chosen copy goes to the model's config.
 * Live is not running, so a load shows up as a toast, and the tests read the toasts to see which
 * row was loaded.
 */
#include <gtest/gtest.h>

#include <QCursor>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <string>
#include <vector>

#include "ModelFixture.hpp"
#include "QuorvelleZuvir/CopiesMenu.hpp"
#include "QuorvelleZuvir/ItemsTable.hpp"
#include "QuorvelleZuvir/ToastLogic.hpp"
#include "QuorvelleZuvir/ItemsView.hpp"
#include "QuorvelleZuvir/LibraryNav.hpp"
#include "TestApp.hpp"

using namespace QuorvelleZuvir;
using namespace QuorvelleZuvirTests;
using ZuvirCore::ItemKind;
using ZuvirCore::ItemRole;
using ZuvirCore::LaunchItem;
using ZuvirCore::LibraryGroup;
using ZuvirCore::UUID;

namespace {

std::vector<std::string> titlesOf(const std::vector<CopyEntry>& entries) {
  std::vector<std::string> out;
  for (const auto& e : entries) out.push_back(e.title);
  return out;
}
// One flag per entry in menu order, so the last flag belongs to the entry that goes back to the
// default copy.
std::vector<bool> checksOf(const std::vector<CopyEntry>& entries) {
  std::vector<bool> out;
  for (const auto& e : entries) out.push_back(e.checked);
  return out;
}

// A library with a plug-in in three formats, a few devices, and a table on it.
class ItemsTableTest : public ModelFixture {
 protected:
  void SetUp() override {
    (void)QuorvelleZuvirTests::app();
    // The model has to exist before publish() can fill it. Toasts are collected in the fixture so
    // that tests can read their text and place.
    makeShowingToasts(toasts);
    // The three Synth ids differ only in the format part of the path, and the model groups them as
    // copies. Tests also use positions in this vector: 0 is the VST3 Synth, 3 is Reverb and 4 is
    // Echo.
    library = {libraryItem("plugins/VST3/Acme/Synth", "Synth", ItemKind::plugin, "VST3"),
               libraryItem("plugins/AU/Acme/Synth", "Synth", ItemKind::plugin, "AU"),
               libraryItem("plugins/VST/Acme/Synth", "Synth", ItemKind::plugin, "VST"),
               libraryItem("device/Reverb", "Reverb", ItemKind::device),
               libraryItem("device/Echo", "Echo", ItemKind::device),
               libraryItem("presets/A/Warm.adv", "Warm", ItemKind::preset),
               libraryItem("presets/B/Warm.adv", "Warm", ItemKind::preset)};
    publish(library);
    // A failed assertion here ends SetUp() and keeps the test body from running, so the two lines
    // below never read an empty result.
    ASSERT_TRUE(model->labeledCopies(synth));
    group = model->labeledCopies(synth)->first;
    titles = model->labeledCopies(synth)->second.titles;
  }

  const std::string synth = "plugins/VST3/Acme/Synth";
  ShownToasts toasts;
  std::vector<LaunchItem> library;
  LibraryGroup group;
  std::vector<std::string> titles;
  // The table works on this set by reference, so it is a fixture member and outlives the tables
  // that the tests create on the stack.
  std::set<std::string> selection;
  // Searches get a Pending that nothing completes, so no late result can change the rows during a
  // test.
  LibraryNav nav{[](const std::string&, const ZuvirCore::SearchFilter&, int) {
    return std::make_shared<ZuvirCore::Pending<LibrarySearch::Found>>();
  }};
};

}  // namespace

TEST(ItemWords, TypeAndLocation) {
  struct Case {
    LaunchItem item;
    std::string type, location;
  };
  // Takes the item by value, changes that copy and returns it, which lets a case set its extra
  // fields within the table of cases.
  auto with = [](LaunchItem i, auto change) {
    change(i);
    return i;
  };
  const std::vector<Case> cases = {
      {with(libraryItem("p", "P", ItemKind::plugin), [](auto& i) { i.role.reset(); }), "Plugin", ""},
      {with(libraryItem("p", "P", ItemKind::plugin, "VST3"), [](auto& i) { i.role = ItemRole::instrument; }),
       "VST3 · Instrument", ""},
      {with(libraryItem("d", "D", ItemKind::device), [](auto& i) { i.source = "Live"; }), "Live Device", "Live"},
      {with(libraryItem("r", "R", ItemKind::rack), [](auto& i) { i.folder = "Drums / Kits"; }), "Rack", "Drums / Kits"},
      {with(libraryItem("s", "S", ItemKind::preset),
            [](auto& i) {
              // A preset's target goes in front of the kind and its role behind it, giving "Pad
              // Synth Preset · Effect". The location joins source and folder with the same dot,
              // and with one of them missing there is no dot.
              i.target = "Pad Synth";
              i.role = ItemRole::effect;
              i.source = "User Library";
              i.folder = "Pads";
            }),
       "Pad Synth Preset · Effect", "User Library · Pads"},
      {libraryItem("s", "S", ItemKind::preset), "Preset", ""},
      {with(libraryItem("m", "M", ItemKind::max), [](auto& i) { i.role = ItemRole::midi; }), "Max for Live · MIDI", ""},
      {libraryItem("o", "O", ItemKind::other), "Item", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(typeText(c.item), c.type) << c.item.id;
    EXPECT_EQ(locationText(c.item), c.location) << c.item.id;
  }
}

TEST(ItemWords, LastColumnTrim) {
  struct Case {
    double table, last, minimum, want;
  };
  // The last column gives up the fraction by which the table's width exceeds a whole number: 500.5
  // takes 0.5 from 200. If that would go below the minimum, as 100.4 - 0.5 = 99.9 would, the
  // column keeps its full width.
  const std::vector<Case> cases = {
      {500.5, 200, 100, 199.5},
      {500.005, 200, 100, 200},   // within a hundredth of a point
      {500, 200, 100, 200},
      {500.5, 100.5, 100, 100},   // down to the minimum exactly
      {500.5, 100.4, 100, 100.4}, // never below it
  };
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(FixedRowHeight::trimmed(c.table, c.last, c.minimum), c.want) << c.table;
}

TEST(ItemWords, TagCornerStaysInTheCell) {
  // Right edge 400: 400 - 8 - (width + 20), never left of 100.
  EXPECT_EQ(CopiesPopUp::tagCorner(QRectF(100, 48, 300, 24), 50), QPointF(322, 48));
  // 400 - 8 - (272 + 20) is exactly 100, the cell's left edge. A width of 900 would give -528 and
  // is held at 100 as well.
  EXPECT_EQ(CopiesPopUp::tagCorner(QRectF(100, 48, 300, 24), 272), QPointF(100, 48));
  EXPECT_EQ(CopiesPopUp::tagCorner(QRectF(100, 48, 300, 24), 900), QPointF(100, 48));
}

TEST_F(ItemsTableTest, CopyEntriesChecksAndTitles) {
  // The result has one entry for each of the three members, and then the entry that returns to the
  // default.
  const auto entries = copiesEntries(*model, group, titles, synth);
  ASSERT_EQ(entries.size(), 4u);
  EXPECT_EQ(entries.back().title, "Follow Preferred Format");
  // Nothing picked: the row's copy and the last entry.
  EXPECT_EQ(checksOf(entries), (std::vector<bool>{true, false, false, true}));

  // Titles that run out leave the members' ids.
  const auto shortTitles = titlesOf(copiesEntries(*model, group, {"VST3"}, synth));
  // A title list shorter than the group is allowed. Members past its end show their id, so no
  // entry is left blank.
  EXPECT_EQ(shortTitles[0], "VST3");
  EXPECT_EQ(shortTitles[1], group.members[1]);
  EXPECT_EQ(shortTitles[2], group.members[2]);

  // Any other group ends in "Automatic".
  const LibraryGroup presets{"warm", {"presets/A/Warm.adv", "presets/B/Warm.adv"}};
  EXPECT_EQ(copiesEntries(*model, presets, {"A", "B"}, "presets/B/Warm.adv").back().title, "Automatic");
  // The check follows the id passed as the row's current copy, here the second member. The last
  // entry is checked as well because nothing in this group has been picked.
  EXPECT_EQ(checksOf(copiesEntries(*model, presets, {"A", "B"}, "presets/B/Warm.adv")),
            (std::vector<bool>{false, true, true}));
}

TEST_F(ItemsTableTest, PickingAndFollowingThroughTheToggles) {
  ZuvirCore::ZuvirConfig c = model->config();
  // A pick that belongs to another item. Picking a copy and going back to the default must both
  // leave it in the config.
  c.pickedCopies = {"device/Unrelated"};
  model->setConfig(c);
  const auto before = model->config().pickedCopies;
  // The items are built again on each use, since their checks reflect the config at that moment.
  // The positions are 0 to 2 for the copies, 3 for the divider and 4 for the default.
  const auto toggles = [&] { return CopiesMenuItems{*model, group, titles, synth}.items(); };
  ASSERT_EQ(describe(toggles()).count('\n'), 5);  // three copies, a divider, the default

  // Turning the current copy's toggle off does nothing.
  toggles()[0].action();
  EXPECT_EQ(model->config().pickedCopies, before);

  toggles()[1].action();
  EXPECT_EQ(model->config().picks(), (std::set<std::string>{"device/Unrelated", group.members[1]}));
  // Once a copy is picked, the default's check goes off. Turning it on again removes this group's
  // pick and nothing else.
  EXPECT_EQ(toggles()[4].checked, false);
  toggles()[4].action();
  EXPECT_EQ(model->config().pickedCopies, before);
  // Turning the default off does nothing either.
  toggles()[4].action();
  EXPECT_EQ(model->config().pickedCopies, before);
}

TEST_F(ItemsTableTest, PopUpItemsActionsAndAnchor) {
  // The second member is passed as the current copy, so its action is both checked and the one
  // used for positioning. The last action is checked too, as nothing is picked yet.
  auto built = CopiesPopUp::build(*model, group, titles, group.members[1]);
  const auto actions = built.menu->actions();
  ASSERT_EQ(actions.size(), 5);
  EXPECT_TRUE(actions[4]->isChecked());
  EXPECT_TRUE(actions[3]->isSeparator());
  EXPECT_EQ(built.positioning, actions[1]);
  EXPECT_TRUE(actions[1]->isChecked());
  for (QAction* a : actions) EXPECT_TRUE(a->isEnabled());
  // A tag outside the list does nothing; the chosen item picks its copy.
  QAction stray;
  // The number in an action's data selects the entry to run. 99 is beyond the five entries, so the
  // config stays without picks.
  stray.setData(99);
  built.actions->run(stray);
  EXPECT_TRUE(model->config().pickedCopies.empty());
  actions[2]->trigger();
  EXPECT_EQ(model->config().pickedCopies, std::vector<std::string>{group.members[2]});
  // A current id that is not in the group leaves the menu with no item to position on.
  EXPECT_EQ(CopiesPopUp::build(*model, group, titles, "elsewhere").positioning, nullptr);

  // Anchors: the click, else the chip's corner of the row, else the pointer.
  CopiesPopUp::table = nullptr;
  EXPECT_EQ(CopiesPopUp::anchor(QPoint(5, 6), 0, "3 formats"), QPoint(5, 6));
  EXPECT_EQ(CopiesPopUp::anchor(std::nullopt, 0, "3 formats"), QCursor::pos());
  ItemsTable table(*model, nav, selection);
  EXPECT_EQ(CopiesPopUp::table, &table);
  table.resize(800, 300);
  table.setRows(library, ItemScope::all());
  table.show();
  // The corner is in viewport coordinates and the anchor is a screen position, so it has to be
  // mapped before the two can be compared.
  const QPoint corner = table.viewport()->mapToGlobal(CopiesPopUp::tagCorner(table, 1, "3 formats").toPoint());
  EXPECT_EQ(CopiesPopUp::anchor(std::nullopt, 1, "3 formats"), corner);
  // The seven rows are numbered 0 to 6, which makes 7 the first row that does not exist.
  EXPECT_EQ(CopiesPopUp::anchor(std::nullopt, 7, "3 formats"), QCursor::pos());  // past the rows
}

TEST_F(ItemsTableTest, TheTypeColumnShowsItsLongestTextWhole) {
  ItemsTable table(*model, nav, selection);
  table.resize(1080 - 220, 500);  // the library window's first width, less its sidebar
  LaunchItem chord = libraryItem("presets/Chord/Wide.adv", "Wide", ItemKind::preset);
  chord.target = "Chord";
  chord.role = ItemRole::midi;
  table.setRows({library[3], chord}, ItemScope::all());
  table.show();
  const QString text = QString::fromStdString(typeText(chord));
  // The bytes C2 B7 are the UTF-8 form of the middle dot that typeText() puts before the role.
  EXPECT_EQ(text, QString::fromUtf8("Chord Preset \xC2\xB7 MIDI"));
  const QFontMetrics metrics(table.font());
  // The text is measured in the table's own font, so the check does not depend on which fonts are
  // installed. The 12 on top leaves space around the text within the cell.
  EXPECT_GE(table.columnWidth(ItemsTableModel::typeColumn), metrics.horizontalAdvance(text) + 12);
  // The rest still has the room it had.
  EXPECT_GE(table.columnWidth(ItemsTableModel::nameColumn), 280);
}

TEST_F(ItemsTableTest, RowsSelectionChipsAndMenus) {
  ItemsTable table(*model, nav, selection);
  table.resize(900, 400);
  // Reverb twice: two rows, selected together.
  std::vector<LaunchItem> rows = {library[0], library[3], library[4], library[3]};
  table.setRows(rows, ItemScope::all());
  table.show();
  EXPECT_EQ(table.verticalHeader()->defaultSectionSize(), 24);
  EXPECT_EQ(table.verticalHeader()->sectionResizeMode(0), QHeaderView::Fixed);
  EXPECT_EQ(table.model()->headerData(1, Qt::Horizontal, Qt::DisplayRole).toString(), "Name");

  table.selectionModel()->select(table.model()->index(1, 0),
                                 QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  EXPECT_EQ(selection, std::set<std::string>{"device/Reverb"});
  EXPECT_EQ(table.positions(), (std::set<std::ptrdiff_t>{1, 3}));
  EXPECT_EQ(table.selectionModel()->selectedRows().size(), 2);

  // Writing positions drops those past the rows.
  table.setPositions({0, 2, 9});
  // Position 9 is past the four rows and is dropped, while 0 and 2 become the ids of Synth and
  // Echo.
  EXPECT_EQ(selection, (std::set<std::string>{synth, "device/Echo"}));
  table.showSelection();
  // A click inside the selection applies to all of it, in row order; outside it, to the row.
  EXPECT_EQ(table.idsFor(2), (std::vector<std::string>{synth, "device/Echo"}));
  EXPECT_EQ(table.idsFor(1), std::vector<std::string>{"device/Reverb"});
  // Row 4 is one past the last row and gives no ids.
  EXPECT_TRUE(table.idsFor(4).empty());
  // A double click loads the topmost row it applies to (Live is not running here, so it says so).
  table.activate(2);
  ASSERT_EQ(toasts.shown.size(), 1u);
  EXPECT_EQ(toasts.shown.back().text, "Synth");
  table.activate(1);
  EXPECT_EQ(toasts.shown.back().text, "Reverb");
  // The table passes no point: the model's toast goes where the pointer is,
  // as every other library load's does.
  ASSERT_EQ(toasts.places.size(), 2u);
  EXPECT_FALSE(toasts.places[0]);
  EXPECT_FALSE(toasts.places[1]);
  EXPECT_TRUE(table.menuFor(-1).items().empty());

  // The drag carries the topmost row's id.
  std::unique_ptr<QMimeData> drag(
      table.model()->mimeData({table.model()->index(2, 1), table.model()->index(0, 1)}));
  // The indexes were passed with row 2 ahead of row 0, so the text shows that the row order
  // decides and not the order of the call. The caller owns the returned mime data, hence the
  // unique_ptr.
  EXPECT_EQ(drag->text(), QString::fromStdString(synth));

  // The chip and "Choose Copy" only in the whole library and kind lists.
  EXPECT_TRUE(table.chip(0));
  EXPECT_FALSE(table.chip(1));
  EXPECT_FALSE(table.chipRect(0).isEmpty());
  EXPECT_TRUE(table.menuFor(0).copies);
  EXPECT_EQ(table.menuFor(0).folder, std::nullopt);
  EXPECT_EQ(table.chip(0)->accessibleLabel(*model), "Synth, 3 formats. Choose which copy to use.");
  const UUID folder = UUID::random();
  // The same rows are shown again under a folder and under recents, so the scope alone accounts
  // for the missing chip.
  for (const ItemScope& scope : {ItemScope::ofFolder(folder), ItemScope{ItemScope::Case::recents, {}, {}}}) {
    table.setRows(rows, scope);
    EXPECT_FALSE(table.chip(0));
    EXPECT_TRUE(table.chipRect(0).isEmpty());
    EXPECT_FALSE(table.menuFor(0).copies);
  }
  // The loop ended on recents, which is not a folder, so the menu has none to offer. Only the
  // folder scope set next supplies one.
  EXPECT_EQ(table.menuFor(0).folder, std::nullopt);
  table.setRows(rows, ItemScope::ofFolder(folder));
  EXPECT_EQ(table.menuFor(0).folder, folder);
  table.setRows(rows, ItemScope::ofKind(ItemKind::plugin));
  EXPECT_TRUE(table.chip(0));

  // The context menu goes through the program's menu adapter, which tells
  // the navigation it is open.
  bool shown = false;
  // The hook is shared by the whole program and the one set here refers to a local variable, so it
  // must be put back before the test ends. It is put back even before aboutToShow is emitted,
  // which means the menu has to take up the hook while contextMenu() runs.
  const auto before = QtMenus::shared().menuShown;
  QtMenus::shared().menuShown = [&](const QString&) { shown = true; };
  const auto menu = table.contextMenu(0);
  QtMenus::shared().menuShown = before;
  ASSERT_TRUE(menu);
  // Emitting the signal by hand stands for opening the menu, without a real pop-up that would wait
  // for input.
  Q_EMIT menu->aboutToShow();
  EXPECT_TRUE(shown);
}

TEST_F(ItemsTableTest, ReturnLoadsTheSelectedRowAndHeadersStayTitles) {
  ItemsTable table(*model, nav, selection);
  table.resize(900, 400);
  std::vector<LaunchItem> rows = {library[0], library[3], library[4]};
  table.setRows(rows, ItemScope::all());
  table.show();
  table.setFocus();
  // Nothing selected: Return loads nothing.
  QTest::keyClick(&table, Qt::Key_Return);
  EXPECT_TRUE(toasts.shown.empty());
  // Two rows are selected so that Return has to choose. It loads the upper one, row 1, which is
  // Reverb.
  table.setPositions({1, 2});
  table.showSelection();
  QTest::keyClick(&table, Qt::Key_Return);
  ASSERT_EQ(toasts.shown.size(), 1u);
  EXPECT_EQ(toasts.shown.back().text, "Reverb");
  QTest::keyClick(&table, Qt::Key_Enter, Qt::KeypadModifier);
  EXPECT_EQ(toasts.shown.size(), 2u) << "the keypad's Enter too";
  // With Shift held the key loads nothing, so the count stays at two.
  QTest::keyClick(&table, Qt::Key_Return, Qt::ShiftModifier);
  EXPECT_EQ(toasts.shown.size(), 2u);
  // A click on a header neither sorts nor selects a column.
  QHeaderView& header = *table.horizontalHeader();
  EXPECT_FALSE(header.sectionsClickable());
  EXPECT_FALSE(header.isSortIndicatorShown());
  // The click lands 20 pixels into the Name header at half its height. Selected positions and row
  // order are compared afterwards, since a sort would show in the rows and a column selection in
  // the positions.
  QTest::mouseClick(header.viewport(), Qt::LeftButton, {},
                    QPoint(header.sectionViewportPosition(ItemsTableModel::nameColumn) + 20, header.height() / 2));
  EXPECT_EQ(table.positions(), (std::set<std::ptrdiff_t>{1, 2}));
  EXPECT_EQ(table.rows(), rows);
}

TEST_F(ItemsTableTest, ANewListStartsAtTheTop) {
  std::vector<LaunchItem> many = library;
  for (int i = 0; i < 40; ++i) many.push_back(libraryItem("device/D" + std::to_string(i), "D " + std::to_string(i), ItemKind::device));
  publish(many);
  nav.setSelection(ZuvirCore::SidebarSelection::all());
  ItemsView view(*model, nav);
  view.resize(900, 300);
  view.show();
  view.redraw();
  QScrollBar& bar = *view.table()->verticalScrollBar();
  // Without a range to scroll, the bar would sit at 0 throughout and the checks below would pass
  // without proving anything.
  ASSERT_GT(bar.maximum(), 0);
  bar.setValue(bar.maximum());
  view.redraw();  // the same list keeps its place
  EXPECT_EQ(bar.value(), bar.maximum());
  nav.setSelection(ZuvirCore::SidebarSelection::kind(ItemKind::device));
  view.redraw();
  EXPECT_EQ(bar.value(), 0);
  // The 40 added devices plus Reverb and Echo from the fixture make 42.
  EXPECT_EQ(view.table()->rows().size(), 42u);
}

TEST_F(ItemsTableTest, ANameShowsTheControlsThatWouldReorderIt) {
  // The override would make the first read "evilXF.adg"; the others show as
  // they are.
  const struct {
    // The first name holds a right-to-left override, which is replaced by its code in angle
    // brackets. Hebrew letters, the joiner inside an emoji and a name of 200 letters come through
    // unchanged.
    std::string name, shown;
  } cases[] = {
      {"evil\u202Egda.FX.adg", "evil\u27E8U+202E\u27E9gda.FX.adg"},
      {"\u05E4\u05D3 \u05D7\u05DD", "\u05E4\u05D3 \u05D7\u05DD"},
      {"\U0001F469\u200D\U0001F3A4 Vox \U0001F525", "\U0001F469\u200D\U0001F3A4 Vox \U0001F525"},
      {std::string(200, 'L'), std::string(200, 'L')},
  };
  std::vector<LaunchItem> rows;
  for (std::size_t i = 0; i < std::size(cases); ++i)
    rows.push_back(libraryItem("user_library/Presets/" + std::to_string(i) + ".adg", cases[i].name, ItemKind::rack));
  // The names are read back through the model by id as well as from the table, so the rows have to
  // be published and not just set. The loop index in the ids keeps them distinct and ties each row
  // to its case.
  publish(rows);
  ItemsTable table(*model, nav, selection);
  table.setRows(rows, ItemScope::all());
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    SCOPED_TRACE(c.shown);
    const QModelIndex name = table.model()->index(static_cast<int>(i), 1);
    EXPECT_EQ(table.model()->data(name, Qt::DisplayRole).toString().toStdString(), c.shown);
    EXPECT_EQ(table.model()->data(name, Qt::AccessibleTextRole).toString().toStdString(), c.shown);
    // The wheel's bubbles, the editor and the hub show the slot's title.
    EXPECT_EQ(model->slotTitle(ZuvirCore::Slot::item(rows[i].id)), c.shown);
    // Toasts get the raw name and make it readable themselves, so the caller passes it on as
    // stored.
    EXPECT_EQ(ToastMessage::loading(c.name).headline(), "Loading " + c.shown + "\u2026");
    EXPECT_EQ(ToastMessage::failed(c.name, "Busy.").text, c.shown);
    // The stored name stays the file's own.
    EXPECT_EQ(model->item(rows[i].id).name, c.name);
  }
}

TEST_F(ItemsTableTest, TheRolePickerShowsWhichRoleIsChosen) {
  nav.setSelection(ZuvirCore::SidebarSelection::all());
  ItemsView view(*model, nav);
  view.resize(900, 300);
  view.show();
  view.redraw();
  const auto* picker = view.findChild<QWidget*>(QStringLiteral("rolePicker"));
  ASSERT_TRUE(picker);
  const auto buttons = picker->findChildren<QPushButton*>();
  // Three of the four roles are chosen in turn below. The instrument segment is never chosen, but
  // it is still checked for staying off.
  ASSERT_EQ(buttons.size(), 4);
  // The middle of a segment, away from its text.
  const auto ground = [](QPushButton* b) { return b->grab().toImage().pixelColor(3, b->height() / 2); };
  for (const auto& [role, label] : std::vector<std::pair<RoleFilter, QString>>{
           {RoleFilter::any, "All"}, {RoleFilter::effect, "Effects"}, {RoleFilter::midi, "MIDI"}}) {
    // The role is set on nav and not by a click, so this checks that a redraw brings the buttons
    // in line with it.
    nav.libraryRole.set(role);
    view.redraw();
    for (QPushButton* b : buttons) {
      SCOPED_TRACE(b->text().toStdString());
      EXPECT_EQ(b->isChecked(), b->text() == label);
      const QColor seen = ground(b);
      // The drawn colour is compared as well as the checked state, because a button can be checked
      // without looking any different.
      if (b->text() == label) EXPECT_EQ(seen, qApp->palette().color(QPalette::Highlight)) << seen.name().toStdString();
      else EXPECT_NE(seen, qApp->palette().color(QPalette::Highlight)) << seen.name().toStdString();
    }
  }
}
