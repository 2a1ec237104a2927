/*
 * Checks the editor's wheel from its rules up to the live Quick view. Most tests drive
 * EditorWheelLogic directly: they fill a page or folder, feed it presses, drags and drops as
 * points or indexes, and read the outcome from the model's config and from nav.editingSlot. The
 * later ones show a ZuvirEditorView and send real mouse and drop events to its QQuickWidget. That
 * view has a logic object of its own, which shares the model and the navigation with the fixture's
 * but not the drag in progress. Indexes count from 0, while bubble numbers on screen count from 1.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QButtonGroup>
#include <QLabel>
#include <QDropEvent>
#include <QLocale>
#include <QMenu>
#include <QTimer>
#include <QMimeData>
#include <QTest>
#include <QPushButton>
#include <QQuickItem>
#include <QQuickWidget>
#include <cmath>
#include <string>
#include <vector>

#include "ModelFixture.hpp"
#include "QuorvelleZuvir/BubbleFaces.hpp"
#include "QuorvelleZuvir/BubbleLooks.hpp"
#include "QuorvelleZuvir/EditorSlot.hpp"
#include "QuorvelleZuvir/EditorWheelLogic.hpp"
#include "QuorvelleZuvir/Menus.hpp"
#include "QuorvelleZuvir/Theme.hpp"
#include "QuorvelleZuvir/ZuvirEditorView.hpp"
#include "TestApp.hpp"

using namespace QuorvelleZuvir;
using namespace QuorvelleZuvirTests;
using ZuvirCore::BubbleFace;
using ZuvirCore::ItemKind;
using ZuvirCore::Slot;
using ZuvirCore::UUID;
using ZuvirCore::ZuvirRef;
using Point = PointerLocation::Point;

namespace {

// Two coordinate systems meet here. dragChanged() takes points measured from the square's corner,
// while place() and pointer.location are offsets from the centre, so c is added whenever an offset
// is turned into a point.
constexpr double c = EditorWheelLogic::centre;

// A point in the wheel's square at `degrees` clockwise from the top, `distance` from the centre.
Point at(double degrees, double distance) {
  const double r = degrees * std::numbers::pi / 180;
  // y grows downwards, hence the minus before the cosine: 0 degrees gives (c, c - distance),
  // straight up, and 90 degrees gives (c + distance, c), to the right.
  return {c + distance * std::sin(r), c - distance * std::cos(r)};
}

EditorSlot bubble(std::optional<Slot> slot, std::optional<BubbleFace> label = std::nullopt, int number = 1) {
  EditorSlot b;
  b.slot = std::move(slot);
  b.label = std::move(label);
  b.number = number;
  return b;
}

// The item named `name` under `in`: delegates hang in the item tree only,
// not among QObject children.
QQuickItem* findItem(QQuickItem* in, const QString& name) {
  // Depth first, and the first match wins. Null means the item does not exist at this moment,
  // which happens when the wheel has fewer bubbles.
  for (QQuickItem* child : in->childItems()) {
    if (child->objectName() == name) return child;
    if (QQuickItem* found = findItem(child, name)) return found;
  }
  return nullptr;
}

// A bubble's place in the editor's wheel view, from its home index among six.
QPoint bubblePoint(QQuickWidget& view, int home) {
  // Relies on the wheel being the second child of the root item, and on the wheel having six
  // bubbles. A test that uses this helper must call page(6, ...) first, or the points land beside
  // the bubbles.
  const QQuickItem* wheel = view.rootObject()->childItems().at(1);
  const auto p = EditorWheelLogic::place(home, 6);
  return wheel->mapToScene(QPointF(c + p.x, c + p.y)).toPoint();
}

// Shared state for the wheel tests: a library of D0 to D15, a navigation object and the logic
// built over both. Sixteen items are more than the twelve a folder holds, so tests can overfill
// one with real library ids.
class EditorWheelTest : public ModelFixture {
 protected:
  void SetUp() override {
    (void)QuorvelleZuvirTests::app();
    // Fixes the digit grouping, so "1,234 items" does not depend on the machine's language. The
    // setting outlives a single test, which is why TearDown puts the default locale back.
    setNumberLocale(QLocale(QLocale::English, QLocale::UnitedStates));
    makeShowingToasts(toasts);
    std::vector<ZuvirCore::LaunchItem> library;
    for (int i = 0; i < 16; ++i) library.push_back(libraryItem(id(i), "Device " + std::to_string(i), ItemKind::device));
    publish(library);
    // An optional because the logic needs the model and the navigation, so it is built here, once
    // the library is published, and not along with the members.
    logic.emplace(*model, nav);
  }
  void TearDown() override { setNumberLocale(QLocale()); }

  static std::string id(int i) { return "device/D" + std::to_string(i); }

  // The editor shown, its wheel's Quick view loaded.
  std::unique_ptr<ZuvirEditorView> shownEditor() {
    auto editor = std::make_unique<ZuvirEditorView>(*model, nav);
    editor->resize(1000, 700);
    editor->show();
    QCoreApplication::processEvents();
    return editor;
  }

  // Page 0 at `size` slots, the listed indexes filled with D<index>.
  void page(int size, const std::vector<int>& filled) {
    // Only adds: slots filled by an earlier call keep their items, even those beyond the new size.
    // page(8, {}) after filling 9 and 11 hides these two without removing them.
    ZuvirCore::ZuvirConfig next = model->config();
    next.settings.zuvirSize = size;
    for (const int i : filled) {
      next.assign(Slot::item(id(i)), i, ZuvirRef::page(0));
      next.names[id(i)] = "Device " + std::to_string(i);
    }
    model->setConfig(next);
  }
  // A folder of D0 … D<count − 1>, shown in the editor.
  UUID folder(int count) {
    // Each call appends another folder and points the editor at it, so the newest is
    // folders.back(). Older ones stay in the config.
    ZuvirCore::ZuvirConfig next = model->config();
    const UUID made = UUID::random();
    std::vector<std::string> items;
    for (int i = 0; i < count; ++i) items.push_back(id(i));
    next.folders.push_back({made, "Keys", items, std::nullopt, std::nullopt});
    model->setConfig(next);
    nav.setEditorFolder(made);
    return made;
  }
  std::vector<std::string> folderItems(const UUID& f) const { return model->config().folder(f)->items; }
  std::vector<std::string> ids(const std::vector<ZuvirEntry>& entries) const {
    std::vector<std::string> out;
    for (const auto& e : entries) out.push_back(e.id);
    return out;
  }
  // Reads nullopt both for an empty slot and for content that is no item, such as a folder.
  std::vector<std::optional<std::string>> pageItems() const {
    std::vector<std::optional<std::string>> out;
    for (const auto& s : model->slots(ZuvirRef::page(0)))
      out.push_back(s.content ? s.content->itemID() : std::nullopt);
    return out;
  }
  // Presses bubble `home` at its place and drags to `to`.
  void drag(int home, Point to) {
    // Goes from press to target in a single call and leaves the drag open, so the caller can
    // inspect it before dragEnded(). `home` must be below the number of entries, as it indexes
    // them unchecked.
    const auto all = logic->entries();
    const auto p = EditorWheelLogic::place(home, static_cast<int>(all.size()));
    const Point start{c + p.x, c + p.y};
    logic->dragChanged(all[static_cast<std::size_t>(home)], home, start, to);
  }

  ShownToasts toasts;
  // The search handed to the navigation returns a Pending that nothing here fulfils, so no library
  // results arrive to disturb a test.
  LibraryNav nav{[](const std::string&, const ZuvirCore::SearchFilter&, int) {
    return std::make_shared<ZuvirCore::Pending<LibrarySearch::Found>>();
  }};
  std::optional<EditorWheelLogic> logic;
};

}  // namespace

TEST_F(EditorWheelTest, WheelKeyTitleAndFallbackToThePage) {
  // Written with lower-case letters on purpose: the key expected below has the same id in
  // capitals.
  const UUID f = *UUID::parse("d1d8f2a4-0000-4000-8000-00000000abcd");
  ZuvirCore::ZuvirConfig next = model->config();
  next.folders.push_back({f, "Keys", {id(0)}, std::nullopt, std::nullopt});
  next.renamePage(2, "Mix");
  model->setConfig(next);
  struct Case {
    int page;
    std::optional<UUID> folder;
    std::string key, title;
  };
  const std::vector<Case> cases = {
      {0, std::nullopt, "page-0", "Page 1"},
      {2, std::nullopt, "page-2", "Mix"},
      {0, f, "folder-D1D8F2A4-0000-4000-8000-00000000ABCD", "Keys"},
  };
  for (const auto& k : cases) {
    nav.editorRef.set(ZuvirRef::page(k.page));
    nav.setEditorFolder(k.folder);
    EXPECT_EQ(logic->zuvirKey(), k.key);
    EXPECT_EQ(logic->title(), k.title) << k.key;
  }
  // A folder deleted under the editor: the page it came from shows instead.
  next = model->config();
  // The navigation still points at the deleted folder. The logic must notice that the config no
  // longer has it and fall back to page 0, set by the last case above, with its twelve empty
  // slots.
  next.folders.clear();
  model->setConfig(next);
  EXPECT_EQ(logic->folder(), std::nullopt);
  EXPECT_EQ(logic->title(), "Page 1");
  EXPECT_EQ(logic->entries().size(), 12u);
  EXPECT_EQ(logic->subtitle(), "0 of 12 slots filled");
}

TEST_F(EditorWheelTest, SubtitleCountsShownSlotsOrAllFolderItems) {
  page(12, {0, 1, 2, 9, 11});
  EXPECT_EQ(logic->subtitle(), "5 of 12 slots filled");
  page(8, {});
  EXPECT_EQ(logic->subtitle(), "3 of 8 slots filled");  // slots 9 and 11 are not shown
  // A wheel shows at most twelve bubbles, yet 14 items are reported as 14: a folder's count comes
  // from its list, not from its bubbles.
  for (const auto& [count, want] : std::vector<std::pair<int, std::string>>{{0, "0 items"}, {1, "1 item"}, {14, "14 items"}}) {
    folder(count);
    EXPECT_EQ(logic->subtitle(), want);
  }
  ZuvirCore::ZuvirConfig next = model->config();
  // The padding repeats D0 over a thousand times. Repeats are counted like other items, which is
  // all this case needs to reach a number with a thousands separator.
  next.folders.back().items.resize(1234, id(0));
  model->setConfig(next);
  EXPECT_EQ(logic->subtitle(), "1,234 items");
}

TEST_F(EditorWheelTest, EntriesAndMovableBubbles) {
  page(6, {0, 3});
  EXPECT_EQ(logic->entries().size(), 6u);
  EXPECT_EQ(logic->movableCount(), 6);  // empty page slots move too
  EXPECT_EQ(logic->slotContent(3), Slot::item(id(3)));
  // Index 1 is inside the wheel but empty, while -1 and 6 lie outside it. All three read the same
  // to the caller.
  for (const int outside : {-1, 1, 6}) EXPECT_EQ(logic->slotContent(outside), std::nullopt) << outside;

  folder(3);
  // The fourth entry is the free bubble that a folder with room to spare gets at its end. It is an
  // entry but not movable, which is why the counts 4 and 3 differ.
  EXPECT_EQ(ids(logic->entries()), (std::vector<std::string>{"f-" + id(0), "f-" + id(1), "f-" + id(2), "f-empty"}));
  EXPECT_EQ(logic->movableCount(), 3);
  folder(14);
  EXPECT_EQ(logic->entries().size(), 12u);  // no free bubble in a full folder
  EXPECT_EQ(logic->movableCount(), 12);

  // Six bubbles sit 60 degrees apart, the first at the top.
  for (int i = 0; i < 6; ++i) {
    const auto p = EditorWheelLogic::place(i, 6);
    // Bubble 1, for example, sits at 60 degrees on the radius of 178: x is about 154.2 and y is
    // -89.
    EXPECT_NEAR(p.x, 178 * std::sin(i * std::numbers::pi / 3), 1e-9) << i;
    EXPECT_NEAR(p.y, -178 * std::cos(i * std::numbers::pi / 3), 1e-9) << i;
  }
}

TEST_F(EditorWheelTest, DisplayOrderFollowsTheDrag) {
  const std::vector<ZuvirEntry> entries = {{"a", {}, {}}, {"b", {}, {}}, {"c", {}, {}}, {"d", {}, {}}};
  struct Case {
    std::optional<DragState> drag;
    std::string want;
  };
  // The fields of a drag are id, home and target. The bubble is taken out first and then inserted,
  // so the target counts in the shortened list: b out of "abcd" leaves "acd", and place 3 of that
  // is the end, "acdb".
  const std::vector<Case> cases = {
      {std::nullopt, "abcd"},
      {DragState{"b", 1, 1}, "abcd"},
      {DragState{"b", 1, 3}, "acdb"},
      {DragState{"d", 3, 0}, "dabc"},
      {DragState{"a", 0, 9}, "bcda"},  // past the end: last
      {DragState{"x", 0, 2}, "abcd"},  // no such bubble
  };
  for (const auto& k : cases) {
    logic->drag.set(k.drag);
    std::string got;
    for (const auto& e : logic->displayed(entries)) got += e.id;
    EXPECT_EQ(got, k.want) << (k.drag ? k.drag->id + std::to_string(k.drag->target) : "none");
  }
}

TEST_F(EditorWheelTest, ReorderDragStartsDeadZoneAndTarget) {
  page(12, {0, 1, 2, 3, 4, 5});
  // A selection away from the dragged bubble, so its survival below the threshold and its clearing
  // at the start of the drag can both be seen.
  nav.editingSlot.set(4);
  const auto all = logic->entries();
  const auto p1 = EditorWheelLogic::place(1, 12);
  const Point start{c + p1.x, c + p1.y};

  // Under 4 points the press is still a click.
  logic->dragChanged(all[1], 1, start, {start.x + 3, start.y});
  EXPECT_EQ(logic->drag.get(), std::nullopt);
  EXPECT_EQ(nav.editingSlot.get(), 4);
  // An empty bubble never lifts.
  logic->dragChanged(all[7], 7, {c, c - 178}, {c + 40, c - 178});
  EXPECT_EQ(logic->drag.get(), std::nullopt);

  // Four points starts the drag and clears the selection; the pointer is
  // kept from the centre.
  logic->dragChanged(all[1], 1, start, {start.x + 4, start.y});
  // A drag begins with its target equal to its home, so the order on screen does not jump when the
  // bubble lifts.
  EXPECT_EQ(logic->drag.get(), (DragState{all[1].id, 1, 1}));
  EXPECT_EQ(nav.editingSlot.get(), std::nullopt);
  EXPECT_NEAR(logic->pointer.location.get().x, p1.x + 4, 1e-9);

  struct Move {
    Point to;
    int target;
  };
  // Twelve bubbles make sectors of 30 degrees, and the angle is rounded to the nearest: 200 / 30
  // is 6.7, so 7; 344 / 30 is 11.47, so 11; 346 / 30 is 11.53, so 12, which wraps round to 0. The
  // rows build on each other: the second expects 3 only because the first left the target there.
  const std::vector<Move> moves = {
      {at(90, 100), 3},    // the sector at three o'clock
      {at(200, 43), 3},    // within 43.4 of the centre: unchanged
      {at(200, 44), 7},    // just past it: the nearest sector
      {at(344, 150), 11},  // 344 degrees is nearer sector 11 than 0
      {at(346, 150), 0},
  };
  for (const auto& m : moves) {
    logic->dragChanged(all[1], 1, start, m.to);
    EXPECT_EQ(logic->drag.get()->target, m.target) << m.to.x << "," << m.to.y;
  }

  // The last move left the target at 0, so D1 goes there, D0 shifts to place 1, and the selection
  // follows the dropped bubble.
  logic->dragEnded();
  EXPECT_EQ(logic->drag.get(), std::nullopt);
  EXPECT_EQ(nav.editingSlot.get(), 0);
  EXPECT_EQ(pageItems()[0], id(1));
  EXPECT_EQ(pageItems()[1], id(0));
}

TEST_F(EditorWheelTest, DragEndingWhereItBeganOnlySelects) {
  page(12, {0, 1, 2});
  const auto before = model->config();
  // With twelve bubbles, 60 degrees is the middle of sector 2, so the pointer travels far enough
  // to start a drag but the target stays at home.
  drag(2, at(60, 120));  // sector 2, its own place
  ASSERT_TRUE(logic->drag.get());
  logic->dragEnded();
  EXPECT_EQ(model->config(), before);
  EXPECT_EQ(nav.editingSlot.get(), 2);
  // Ending with no drag in progress does nothing.
  nav.editingSlot.set(std::nullopt);
  // A second call must not select anything, since the drag state was cleared by the first.
  logic->dragEnded();
  EXPECT_EQ(nav.editingSlot.get(), std::nullopt);
}

TEST_F(EditorWheelTest, FolderDragNeverPassesTheItemsNorLiftsTheFreeBubble) {
  const UUID f = folder(3);
  const auto all = logic->entries();
  ASSERT_EQ(all[3].id, "f-empty");
  // Place 3 of 4 lies at 270 degrees. The pointer moves 58 points inwards from there, so the
  // distance is no reason for the bubble to stay put.
  logic->dragChanged(all[3], 3, at(270, 178), at(270, 120));
  EXPECT_EQ(logic->drag.get(), std::nullopt);
  // The free bubble's sector gives the last item's place.
  drag(0, at(270, 150));
  // Four entries make sectors of 90 degrees, so 270 degrees means place 3, the free bubble. The
  // target is held at 2, the last of three items, because a move to 3 would lie past the end of
  // the list.
  EXPECT_EQ(logic->drag.get()->target, 2);
  logic->dragEnded();
  EXPECT_EQ(folderItems(f), (std::vector<std::string>{id(1), id(2), id(0)}));
  EXPECT_EQ(nav.editingSlot.get(), 2);
}

TEST_F(EditorWheelTest, StepMovesWithinTheMovableBubbles) {
  const UUID f = folder(4);
  struct Case {
    // `home` is the bubble to move and `by` the direction. With four items the movable homes are 0
    // to 3, and 4 is the free bubble.
    int home, by;
    bool moved;
    std::vector<int> order;  // the folder afterwards, by original number
    std::optional<int> selected;
  };
  // Each case starts with D2 selected.
  const std::vector<Case> cases = {
      {0, -1, false, {0, 1, 2, 3}, 2},  // first earlier
      {3, +1, false, {0, 1, 2, 3}, 2},  // last movable later
      {4, -1, false, {0, 1, 2, 3}, 2},  // the free bubble
      {2, -1, true, {0, 2, 1, 3}, 1},   // the selection goes along
      {0, +1, true, {1, 0, 2, 3}, 2},   // another bubble: the selection stays
  };
  for (const auto& k : cases) {
    // The order is put back before each case, since the cases that succeed change the folder.
    ZuvirCore::ZuvirConfig next = model->config();
    next.folders.back().items = {id(0), id(1), id(2), id(3)};
    model->setConfig(next);
    nav.editingSlot.set(2);
    // The return value tells whether anything moved. A refused step must leave both the order and
    // the selection as they were.
    EXPECT_EQ(logic->step(k.home, k.by), k.moved) << k.home << k.by;
    std::vector<std::string> want;
    for (const int i : k.order) want.push_back(id(i));
    EXPECT_EQ(folderItems(f), want) << k.home << k.by;
    EXPECT_EQ(nav.editingSlot.get(), k.selected) << k.home << k.by;
  }
}

TEST_F(EditorWheelTest, DropOnAPageReplacesAndSelects) {
  page(12, {0, 1});
  ZuvirCore::ZuvirConfig next = model->config();
  // The label belongs to the slot, not to the item, so a new item would inherit it unless the drop
  // removes it.
  next.setLabel(BubbleFace::makeName(), 1, ZuvirRef::page(0));
  model->setConfig(next);
  auto all = logic->entries();
  ASSERT_TRUE(all[1].label);

  // An empty bubble takes the item.
  logic->dropItem(id(9), all[5], 5);
  EXPECT_EQ(pageItems()[5], id(9));
  EXPECT_EQ(nav.editingSlot.get(), 5);
  // The item it already holds changes nothing but the selection.
  const auto before = model->config();
  // Entries are fetched anew for each drop, because the list taken earlier no longer matches the
  // page once an item has landed.
  logic->dropItem(id(1), logic->entries()[1], 1);
  EXPECT_EQ(model->config(), before);
  EXPECT_EQ(nav.editingSlot.get(), 1);
  // Another item replaces it and takes its own face away.
  logic->dropItem(id(7), logic->entries()[1], 1);
  EXPECT_EQ(pageItems()[1], id(7));
  EXPECT_EQ(logic->entries()[1].label, std::nullopt);
  // page() gave names only to D0 and D1, so this entry shows that the drop itself records the
  // item's name in the config.
  EXPECT_EQ(model->config().names.at(id(7)), "Device 7");
  EXPECT_TRUE(toasts.shown.empty());
}

TEST_F(EditorWheelTest, DropOnAFolder) {
  const UUID f = folder(3);
  // On the free bubble: appended and selected.
  logic->dropItem(id(9), logic->entries()[3], 3);
  EXPECT_EQ(folderItems(f), (std::vector<std::string>{id(0), id(1), id(2), id(9)}));
  EXPECT_EQ(nav.editingSlot.get(), 3);
  // On a filled bubble: added, then moved there.
  logic->dropItem(id(8), logic->entries()[1], 1);
  EXPECT_EQ(folderItems(f), (std::vector<std::string>{id(0), id(8), id(1), id(2), id(9)}));
  EXPECT_EQ(nav.editingSlot.get(), 1);
  // An item the folder holds moves without a second copy.
  logic->dropItem(id(9), logic->entries()[0], 0);
  EXPECT_EQ(folderItems(f), (std::vector<std::string>{id(9), id(0), id(8), id(1), id(2)}));
  EXPECT_EQ(nav.editingSlot.get(), 0);
  EXPECT_TRUE(toasts.shown.empty());
}

TEST_F(EditorWheelTest, DropOnAFullFolderSaysSoAndKeepsIt) {
  const UUID f = folder(12);
  const auto before = folderItems(f);
  nav.editingSlot.set(4);
  // The selection on bubble 4 must go as well: the dropped item is nowhere in the wheel, and
  // keeping the old selection would suggest it had landed there.
  logic->dropItem(id(13), logic->entries()[4], 4);
  EXPECT_EQ(folderItems(f), before);
  ASSERT_EQ(toasts.shown.size(), 1u);
  EXPECT_EQ(toasts.shown[0].text, "That folder is full. A folder holds 12 items.");
  EXPECT_EQ(nav.editingSlot.get(), std::nullopt);
  // An item it already holds still moves and is selected.
  logic->dropItem(id(0), logic->entries()[5], 5);
  EXPECT_EQ(folderItems(f)[5], id(0));
  EXPECT_EQ(folderItems(f).size(), 12u);
  EXPECT_EQ(nav.editingSlot.get(), 5);
}

TEST_F(EditorWheelTest, ClickDropTargetAndWheelSwitch) {
  page(12, {0});
  // Clicking toggles: the first click selects bubble 3, a second on the same bubble clears the
  // selection.
  logic->click(3);
  EXPECT_EQ(nav.editingSlot.get(), 3);
  logic->click(3);
  EXPECT_EQ(nav.editingSlot.get(), std::nullopt);

  // The exit carries an id because a late "left" from one bubble can follow the "entered" of the
  // next. Clearing on it regardless would drop the highlight of the bubble now under the pointer.
  logic->dropEntered("a");
  logic->dropExited("b");  // another bubble's leaving keeps this one
  EXPECT_EQ(logic->dropTarget.get(), "a");
  logic->dropExited("a");
  EXPECT_EQ(logic->dropTarget.get(), std::nullopt);

  nav.editingSlot.set(5);
  nav.editorRef.set(ZuvirRef::page(1));
  logic->wheelSwitched();
  EXPECT_EQ(nav.editingSlot.get(), std::nullopt);
  // A slot to select can be left for the wheel about to open. It is set before the switch and
  // names the same page, so wheelSwitched() selects 7 where it would otherwise clear the
  // selection.
  nav.pendingSlot = LibraryNav::PendingSlot{ZuvirRef::page(2), std::nullopt, 7};
  nav.editorRef.set(ZuvirRef::page(2));
  logic->wheelSwitched();
  EXPECT_EQ(nav.editingSlot.get(), 7);
}

// --- the bubble ------------------------------------------------------------------

TEST_F(EditorWheelTest, BubbleNameBadgesAndMissing) {
  const UUID f = folder(1);
  ZuvirCore::ZuvirConfig next = model->config();
  next.itemFaces[id(2)] = BubbleFace::makeName();
  model->setConfig(next);
  model->missingIDs.set({id(3)});
  struct Case {
    std::optional<Slot> slot;
    std::optional<BubbleFace> label;
    bool name, missing, kind;
  };
  // A name is shown only while no other face takes its place: neither a label on the slot, as with
  // "Lead", nor a face of the item's own, as with D2. The kind badge appears for items alone,
  // including a missing one, and not for folders or smart slots.
  const std::vector<Case> cases = {
      {std::nullopt, std::nullopt, false, false, false},
      {Slot::item(id(1)), std::nullopt, true, false, true},
      {Slot::item(id(1)), BubbleFace{BubbleFace::text, "Lead"}, false, false, true},
      {Slot::item(id(2)), std::nullopt, false, false, true},  // its own name face
      {Slot::item(id(3)), std::nullopt, true, true, true},
      {Slot::folder(f), std::nullopt, true, false, false},
      {Slot::smart(ZuvirCore::SmartZuvir::recents), std::nullopt, true, false, false},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const EditorSlot b = bubble(cases[i].slot, cases[i].label);
    EXPECT_EQ(b.showsName(*model), cases[i].name) << i;
    EXPECT_EQ(b.missing(*model), cases[i].missing) << i;
    EXPECT_EQ(b.kindSymbol(*model).has_value(), cases[i].kind) << i;
  }
  EXPECT_EQ(bubble(Slot::item(id(1))).kindSymbol(*model), std::string(model->item(id(1)).symbol()));
  EXPECT_NEAR(bubble(std::nullopt).kindBadgeOffset(), 1.21, 0.005);
  // The expected text comes from the model, so the test checks that the bubble passes its number
  // and content on, not how the sentence reads.
  const std::string spoken = model->accessibilityLabel(Slot::item(id(1)), 4, std::nullopt);
  EXPECT_EQ(bubble(Slot::item(id(1)), std::nullopt, 4).accessibilityLabel(*model), spoken);
}

TEST_F(EditorWheelTest, BubbleNameFit) {
  // Six points per byte: "Supercalifragilistic" is 120 wide, "Extraordinary" 78.
  WordFit::widths().clear();
  // setMeasure() returns the measure it replaces, kept here to be put back at the end. Widths are
  // remembered between calls, so the store is emptied before and after; otherwise made-up widths
  // and real ones would mix.
  const auto previous =
      WordFit::setMeasure([](std::string_view word, double, double) { return 6.0 * static_cast<double>(word.size()); });
  const double size = EditorSlot::captionSize();
  struct Case {
    bool full;
    std::string title;
    EditorSlot::Name want;
  };
  // The longest word is 78 wide and 70 are available, so the size drops to 70/78, and a further 3
  // percent is left as slack: about 0.87 of the caption size.
  const double shrunk = 70 * size / 78 * 0.97;
  // Text may shrink to 0.8 of the caption size at most. When the font has already come down to
  // 0.87, the scale allowed on top is 0.8 / 0.87, about 0.92. "Supercalifragilistic" would need
  // about 0.57, below that floor, so its size is kept and it stays on one line.
  const std::vector<Case> cases = {
      {false, "Wide Stereo Bass", {"Wide Stereo Bass", size, true, 1, 1, 70}},
      {true, "Wide Stereo Bass", {"Wide Stereo Bass", size, true, 2, 0.8, 70}},
      {true, "Pad", {"Pad", size, true, 1, 0.8, 70}},
      {true, "Extraordinary Keys", {"Extraordinary Keys", shrunk, false, 2, std::min(size * 0.8 / shrunk, 1.0), 70}},
      {true, "Supercalifragilistic Bass", {"Supercalifragilistic Bass", size, true, 1, 0.8, 70}},
  };
  for (const auto& k : cases) {
    ZuvirCore::ZuvirSettings settings = model->settings();
    settings.fullNames = k.full;
    model->setSettings(settings);
    const auto got = bubble(Slot::item(id(1))).name(*model, k.title);
    EXPECT_EQ(got.title, k.want.title);
    EXPECT_NEAR(got.size, k.want.size, 1e-9) << k.title;
    EXPECT_EQ(got.captionStyle, k.want.captionStyle) << k.title;
    EXPECT_EQ(got.lines, k.want.lines) << k.title;
    EXPECT_NEAR(got.minimumScale, k.want.minimumScale, 1e-9) << k.title;
    EXPECT_EQ(got.width, 70) << k.title;
  }
  WordFit::setMeasure(previous);
  WordFit::widths().clear();
}

// --- the view --------------------------------------------------------------------

TEST(EditorViewRules, WheelScaleShrinksButNeverGrows) {
  struct Case {
    double width, height, scale;
  };
  // The wheel is drawn for 550 points, and the smaller side decides: 440 / 550 is 0.8 although the
  // width of 800 would suffice. Larger views stop at 1.
  const std::vector<Case> cases = {{550, 550, 1}, {900, 700, 1}, {275, 800, 0.5}, {800, 440, 0.8}, {0, 300, 0}};
  for (const auto& k : cases)
    EXPECT_DOUBLE_EQ(ZuvirEditorView::wheelScale(k.width, k.height), k.scale) << k.width << "x" << k.height;
}

TEST_F(EditorWheelTest, ViewFollowsPageAndFolder) {
  page(12, {0, 1});
  ZuvirEditorView editor(*model, nav);
  editor.resize(1000, 700);
  editor.show();
  EXPECT_EQ(editor.titleLabel()->text(), "Page 1");
  EXPECT_EQ(editor.subtitleLabel()->text(), "2 of 12 slots filled");
  EXPECT_FALSE(editor.sizePickerBox()->isHidden());
  EXPECT_FALSE(editor.pageBar()->isHidden());
  EXPECT_TRUE(editor.folderHeader()->isHidden());
  // Buttons in the picker's group are found by their slot count, so 12 is an id here and not a
  // position.
  EXPECT_TRUE(editor.sizePicker()->button(12)->isChecked());
  EXPECT_EQ(editor.inspector()->parentWidget()->width(), ZuvirEditorView::inspectorWidth);

  // Choosing a size keeps it in the settings.
  editor.sizePicker()->button(8)->click();
  EXPECT_EQ(model->settings().zuvirSize, 8);

  // A folder: no size picker, no page bar; the wheel switch drops the selection.
  nav.editingSlot.set(1);
  folder(1);
  editor.redraw();
  EXPECT_EQ(editor.titleLabel()->text(), "Keys");
  EXPECT_EQ(editor.subtitleLabel()->text(), "1 item");
  EXPECT_TRUE(editor.sizePickerBox()->isHidden());
  EXPECT_TRUE(editor.smartFillMenu()->isHidden());
  EXPECT_FALSE(editor.folderHeader()->isHidden());
  EXPECT_EQ(nav.editingSlot.get(), std::nullopt);
  // Preview and Save are there either way.
  EXPECT_FALSE(editor.previewButton()->isHidden());
  EXPECT_FALSE(editor.saveButton()->isHidden());
  EXPECT_EQ(editor.saveButton()->accessibleName(), "Save Zuvir");

  // The Quick view lives only while the editor shows.
  ASSERT_NE(editor.wheel(), nullptr);
  editor.hide();
  EXPECT_EQ(editor.wheel(), nullptr);
}

// Fewer slots, more slots and another page: the wheel's bubbles come and go
// without Qt Quick reporting a binding loop on the way.
TEST_F(EditorWheelTest, SizeAndPageSwitchesBindWithoutLoops) {
  // Items sit in slots 9 and 10 as well, so going down to 8 and 6 removes filled bubbles and going
  // back up to 12 creates them again.
  page(12, {0, 1, 2, 3, 9, 10});
  ZuvirEditorView editor(*model, nav);
  editor.resize(1000, 700);
  editor.show();
  QCoreApplication::processEvents();
  // Static because a Qt message handler is a plain function pointer, and the lambda passed below
  // therefore cannot capture. Being static it keeps its content between runs, hence the clear().
  static QStringList warnings;
  warnings.clear();
  const QtMessageHandler before = qInstallMessageHandler(
      [](QtMsgType, const QMessageLogContext&, const QString& message) { warnings << message; });
  for (const int size : {8, 6, 12, 10}) {
    editor.sizePicker()->button(size)->click();
    QCoreApplication::processEvents();
  }
  for (const int shown : {1, 0, 2}) {
    nav.showEditorPage(ZuvirRef::page(shown), false);
    QCoreApplication::processEvents();
  }
  // The earlier handler is back in place before the checks, so messages from then on are no longer
  // collected.
  qInstallMessageHandler(before);
  for (const QString& warning : warnings) EXPECT_FALSE(warning.contains("Binding loop")) << warning.toStdString();
}

TEST_F(EditorWheelTest, WheelViewNumbersFollowTheDragAndTheLiftedBubbleThePointer) {
  page(6, {0, 1, 2});
  ZuvirEditorView editor(*model, nav);
  editor.resize(1000, 700);
  editor.show();
  ASSERT_NE(editor.wheel(), nullptr);
  QQuickItem* root = editor.wheel()->rootObject();
  ASSERT_NE(root, nullptr);
  // Looked up afresh on each call, because the numbers follow the place on screen: during a drag
  // the same number can belong to another bubble.
  const auto bubble = [&](int number) { return findItem(root, "editorBubble" + QString::number(number)); };
  ASSERT_NE(bubble(6), nullptr);

  // Bubble 1 (D0) carried to the place of bubble 3: D1 and D2 close up.
  DisplaySettings::shared().setReduceMotion(true);
  // The editor's own logic, which hides the fixture's member of that name. A drag begun on the
  // fixture's object would not reach this view.
  auto& logic = editor.logic();
  const auto top = EditorWheelLogic::place(0, 6);
  // Six bubbles make sectors of 60 degrees, so 120 degrees is place 2, shown as number 3.
  logic.dragChanged(logic.entries()[0], 0, {c + top.x, c + top.y}, at(120, 150));
  logic.pointer.location.set({80, 60});
  QCoreApplication::processEvents();
  QQuickItem* lifted = bubble(3);
  ASSERT_NE(lifted, nullptr);
  EXPECT_EQ(lifted->property("bubbleKey").toString().toStdString(), logic.entries()[0].id);
  // x and y are the left and top edges, so adding 50 gives the bubble's middle. It must lie at the
  // wheel's centre, 275, plus the pointer's offset, and not at place 3.
  EXPECT_DOUBLE_EQ(lifted->x() + 50, 275 + 80);
  EXPECT_DOUBLE_EQ(lifted->y() + 50, 275 + 60);
  EXPECT_EQ(bubble(1)->property("bubbleKey").toString().toStdString(), logic.entries()[1].id);
  logic.dragEnded();
  DisplaySettings::shared().setReduceMotion(false);
}

TEST_F(EditorWheelTest, WheelViewTakesClicksDragsAndDrops) {
  page(6, {0, 1, 2});
  ZuvirEditorView editor(*model, nav);
  editor.resize(1000, 700);
  editor.show();
  QQuickWidget* view = editor.wheel();
  ASSERT_NE(view, nullptr);
  QCoreApplication::processEvents();
  const auto point = [&](int home) { return bubblePoint(*view, home); };

  QTest::mouseClick(view, Qt::LeftButton, {}, point(1));
  EXPECT_EQ(nav.editingSlot.get(), 1);

  // Bubble 1 dragged to the third place, in small steps.
  QTest::mousePress(view, Qt::LeftButton, {}, point(0));
  const QPoint from = point(0), to = point(2);
  // Ten steps and not one jump, so the view sees a press, a run of moves and a release, as it
  // would from a hand on the mouse.
  for (int i = 1; i <= 10; ++i) QTest::mouseMove(view, from + (to - from) * i / 10);
  QTest::mouseRelease(view, Qt::LeftButton, {}, to);
  EXPECT_EQ(pageItems()[2], id(0));
  EXPECT_EQ(nav.editingSlot.get(), 2);

  // A library item dropped on the fifth bubble.
  QMimeData data;
  // The drag carries two ids, one per line. The bubble takes the first, D9.
  data.setText(QString::fromStdString(id(9) + "\n" + id(8)));
  // The enter event goes first, as in a real drag: it marks the bubble under the pointer as the
  // drop target, and the drop then clears the mark.
  QDragEnterEvent enter(point(4), Qt::CopyAction, &data, Qt::LeftButton, {});
  QCoreApplication::sendEvent(view, &enter);
  EXPECT_EQ(editor.logic().dropTarget.get(), editor.logic().entries()[4].id);
  QDropEvent drop(QPointF(point(4)), Qt::CopyAction, &data, Qt::LeftButton, {});
  QCoreApplication::sendEvent(view, &drop);
  EXPECT_EQ(pageItems()[4], id(9));
  EXPECT_EQ(nav.editingSlot.get(), 4);
  EXPECT_EQ(editor.logic().dropTarget.get(), std::nullopt);
}

TEST_F(EditorWheelTest, ARightClickSelectsItsBubbleAndOpensItsMenuEachTime) {
  page(6, {0, 1, 2, 3});
  const auto editor = shownEditor();
  QQuickWidget* view = editor->wheel();
  ASSERT_NE(view, nullptr);
  const auto point = [&](int home) { return bubblePoint(*view, home); };
  // Each menu is dismissed as soon as it shows, as a producer does with Escape.
  std::vector<std::optional<int>> selectedAtMenu;
  // The hook is shared by the whole program. The earlier one is kept, still called from the new
  // one, and put back before this function ends, because the new one refers to local variables.
  const auto before = QtMenus::shared().menuShown;
  QtMenus::shared().menuShown = [&](const QString& title) {
    if (before) before(title);
    if (title != QStringLiteral("Bubble")) return;
    selectedAtMenu.push_back(nav.editingSlot.get());
    // Closing waits for the next turn of the event loop, so the menu has finished opening by then.
    // The null check covers a popup that is already gone.
    QTimer::singleShot(0, [] {
      if (QWidget* popup = QApplication::activePopupWidget()) popup->close();
    });
  };
  const auto rightClick = [&](int home) {
    QTest::mousePress(view, Qt::RightButton, {}, point(home));
    QTest::mouseRelease(view, Qt::RightButton, {}, point(home));
    // Several turns, so the menu can open, be closed by the timer and settle before the next
    // right-click.
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
  };

  QTest::mouseClick(view, Qt::LeftButton, {}, point(1));
  // A different bubble is selected first, so a menu that opened before the selection moved would
  // record 1 and not 3.
  ASSERT_EQ(nav.editingSlot.get(), 1);
  rightClick(3);
  rightClick(2);
  rightClick(2);
  QtMenus::shared().menuShown = before;
  // The menu is about the bubble the inspector shows, and a second
  // right-click right after opens the menu again.
  EXPECT_EQ(selectedAtMenu, (std::vector<std::optional<int>>{3, 2, 2}));
  EXPECT_EQ(nav.editingSlot.get(), 2);
}

TEST_F(EditorWheelTest, ACustomTextShowsOnItsBubbleAtOnce) {
  BubbleLooks::useModel(model.get());
  page(6, {0, 1, 2});
  const auto editor = shownEditor();
  QQuickWidget* view = editor->wheel();
  ASSERT_NE(view, nullptr);
  // Returns words of its own when the bubble or its text is not there, so a failure tells which of
  // the two was not found.
  const auto faceOf = [&](int number) {
    QQuickItem* bubble = findItem(view->rootObject(), "editorBubble" + QString::number(number));
    if (!bubble) return QString("no bubble");
    QQuickItem* text = findItem(bubble, "faceText");
    return text ? text->property("text").toString() : QString("no text");
  };
  const QString before = faceOf(2);
  // Sets the face on the item D1, which sits in slot 1 and so shows as bubble 2.
  model->pickFace(BubbleFace::textFrom("Snare"), Slot::item(id(1)), std::nullopt);
  for (int i = 0; i < 5; ++i) {
    loop.runPending();
    QCoreApplication::processEvents();
  }
  EXPECT_NE(before, QStringLiteral("Snare"));
  EXPECT_EQ(faceOf(2), QStringLiteral("Snare"));
  // The looks are shared and would go on pointing at this test's model, so they are detached
  // before the fixture goes.
  BubbleLooks::useModel(nullptr);
}
