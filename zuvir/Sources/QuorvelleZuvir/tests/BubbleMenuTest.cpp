/*
 * Tests the menu that BubbleMenu builds for a single bubble of a wheel: which entries it offers,
 * and what their actions change in the model and in LibraryNav. SetUp publishes a small library
 * and lays out one page, then pageMenu and folderMenu build a menu from the config as it stands at
 * the call. Tests pick an entry by its titles, run its action and read the result back from the
 * config or nav, so they build the menu again after a change. Moves go to a callback that only
 * records them in steps.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "MenuPaths.hpp"
#include "ModelFixture.hpp"
#include "QuorvelleZuvir/BubbleMenu.hpp"
#include "QuorvelleZuvir/LibraryNav.hpp"
#include "TestApp.hpp"

using namespace QuorvelleZuvir;
using namespace QuorvelleZuvirTests;
using ZuvirCore::BubbleFace;
using ZuvirCore::ItemKind;
using ZuvirCore::Slot;
using ZuvirCore::SlotColor;
using ZuvirCore::SmartZuvir;
using ZuvirCore::UUID;
using ZuvirCore::ZuvirConfig;
using ZuvirCore::ZuvirRef;

namespace {

// Page 1: an item with a label, a folder, Recents, an empty bubble, an
// unlabelled item; the rest empty. The folder "Keys" holds three items.
class BubbleMenuTest : public ModelFixture {
 protected:
  void SetUp() override {
    (void)QuorvelleZuvirTests::app();
    makeShowingToasts(toasts);
    std::vector<ZuvirCore::LaunchItem> library;
    // Ids are "device/" plus the name, so the item "device/Keys" stays distinct from the folder
    // that is also called Keys.
    for (const char* name : {"Echo", "Reverb", "Keys", "Bass", "Drums"})
      library.push_back(libraryItem(std::string("device/") + name, name, ItemKind::device));
    publish(library);
    // The layout is edited on a copy and reaches the model only through setConfig below.
    ZuvirConfig c = model->config();
    c.folders.push_back({keys, "Keys", {"device/Keys", "device/Bass", "device/Drums"}, std::nullopt, std::nullopt});
    c.assign(Slot::item("device/Echo"), 0, page);
    c.setLabel(BubbleFace::textFrom("Delay"), 0, page);
    c.assign(Slot::folder(keys), 1, page);
    c.assign(Slot::smart(SmartZuvir::recents), 2, page);
    c.assign(Slot::item("device/Reverb"), 4, page);
    model->setConfig(c);
  }

  // The menu of the page shown, as the editor would build it.
  BubbleMenu pageMenu() {
    // The entry count doubles as the movable count, so empty bubbles of a page can move too,
    // unlike those of a folder.
    const auto entries = model->entries(page);
    return BubbleMenu{*model, nav, entries, std::nullopt, static_cast<int>(entries.size()), recordStep()};
  }
  BubbleMenu folderMenu() {
    // The folder is dereferenced on the next line, so keys must still be in the config; once a
    // test has cleared the folders it cannot call this.
    const auto folder = model->config().folder(keys);
    // Only bubbles that hold an item may move, capped at one wheel. Three items give 3, so index
    // 3, the first empty bubble, is out of range.
    const int movable = std::min<int>(static_cast<int>(folder->items.size()), ZuvirConfig::maxSlots);
    return BubbleMenu{*model, nav, model->entries(SubZuvir::folder(keys), true), folder, movable, recordStep()};
  }
  // Keeps the index and direction of a move and leaves the config alone, so a move entry can be
  // tested without any reordering.
  std::function<void(int, int)> recordStep() {
    return [this](int index, int by) { steps.emplace_back(index, by); };
  }
  // The index must lie on the wheel. An empty bubble gives nullopt.
  std::optional<Slot> slotAt(int i) const { return model->config().slots(page)[static_cast<std::size_t>(i)].content; }
  std::optional<BubbleFace> labelAt(int i) const { return model->config().slots(page)[static_cast<std::size_t>(i)].face; }

  ShownToasts toasts;
  // The search stub returns a new Pending that nothing here completes, as these tests need nav but
  // no search results.
  LibraryNav nav{[](const std::string&, const ZuvirCore::SearchFilter&, int) {
    return std::make_shared<ZuvirCore::Pending<LibrarySearch::Found>>();
  }};
  // GoogleTest builds a new fixture for each test, so the id is fixed within a test and differs
  // between tests.
  UUID keys = UUID::random();
  ZuvirRef page = ZuvirRef::page(0);
  std::vector<std::pair<int, int>> steps;
};

}  // namespace

TEST_F(BubbleMenuTest, EachKindOfBubbleGetsItsEntries) {
  // A smart wheel gets no colour, face or placement entries; its menu starts with the choice of
  // content.
  const std::vector<QString> smartAndMoves = {"Use Folder", "Recents", "Go-Tos", "---", "Move Earlier",
                                              "Move Later", "---", "Clear Slot"};
  struct Case {
    const char* what;
    bool inFolder;
    int index;
    std::vector<QString> want;
  };
  // Separators show up as "---" in the titles. An index past the wheel gets the same entries as an
  // empty page slot, while an empty folder bubble gets none, because a folder wheel offers no
  // content choice.
  const std::vector<Case> cases = {
      {"labelled item on a page", false, 0,
       {"Color", "Bubble Shows", "Remove Label", "Placement", "---", "Use Folder", "Recents", "Go-Tos", "---",
        "Move Earlier", "Move Later", "---", "Clear Slot"}},
      {"item on a page", false, 4,
       {"Color", "Bubble Shows", "Placement", "---", "Use Folder", "Recents", "Go-Tos", "---", "Move Earlier",
        "Move Later", "---", "Clear Slot"}},
      {"folder on a page", false, 1,
       {"Color", "Bubble Shows", "---", "Use Folder", "Recents", "Go-Tos", "Edit Folder Zuvir", "---",
        "Move Earlier", "Move Later", "---", "Clear Slot"}},
      {"smart wheel on a page", false, 2, smartAndMoves},
      {"empty page slot", false, 3, {"Use Folder", "Recents", "Go-Tos"}},
      {"index past the wheel", false, 40, {"Use Folder", "Recents", "Go-Tos"}},
      {"item in a folder wheel", true, 1,
       {"Color", "Bubble Shows", "Placement", "---", "Move Earlier", "Move Later", "---", "Remove from Folder"}},
      {"empty bubble of a folder wheel", true, 3, {}},
  };
  for (const auto& c : cases) {
    const Menu menu = (c.inFolder ? folderMenu() : pageMenu()).slotMenu(c.index);
    EXPECT_EQ(titles(menu), c.want) << c.what;
  }
  // Both ways of taking content out of a bubble carry the destructive mark, whichever wheel they
  // are on.
  EXPECT_TRUE(at(pageMenu().slotMenu(0), {"Clear Slot"}).destructive);
  EXPECT_TRUE(at(folderMenu().slotMenu(0), {"Remove from Folder"}).destructive);
  // Only the page bubble's own label counts; folder wheels have none.
  EXPECT_EQ(pageMenu().label(0), BubbleFace::textFrom("Delay"));
  EXPECT_EQ(pageMenu().label(4), std::nullopt);
  EXPECT_EQ(folderMenu().label(0), std::nullopt);
}

TEST_F(BubbleMenuTest, UseFolderListsFoldersAndMakesNewOnesWithoutOpeningThem) {
  EXPECT_EQ(titles(at(pageMenu().slotMenu(3), {"Use Folder"}).submenu),
            (std::vector<QString>{"Keys", "---", "New Folder"}));
  at(pageMenu().slotMenu(3), {"Use Folder", "Keys"}).action();
  EXPECT_EQ(slotAt(3), Slot::folder(keys));

  // With no folders left, the separator has to go along with the folder names, leaving "New
  // Folder" alone.
  ZuvirConfig none = model->config();
  none.folders.clear();
  model->setConfig(none);
  EXPECT_EQ(titles(at(pageMenu().slotMenu(5), {"Use Folder"}).submenu), (std::vector<QString>{"New Folder"}));

  at(pageMenu().slotMenu(5), {"Use Folder", "New Folder"}).action();
  // This menu is built after the first folder exists, so the name is already taken and the new
  // folder becomes "New Folder 2".
  at(pageMenu().slotMenu(6), {"Use Folder", "New Folder"}).action();
  const auto& folders = model->config().folders;
  ASSERT_EQ(folders.size(), 2u);
  EXPECT_EQ(folders[0].name, "New Folder");
  EXPECT_EQ(folders[1].name, "New Folder 2");
  EXPECT_TRUE(folders[0].items.empty());
  EXPECT_EQ(slotAt(5), Slot::folder(folders[0].id));
  EXPECT_EQ(slotAt(6), Slot::folder(folders[1].id));
  // Making a folder from this menu must not send the editor to it; only "Edit Folder Zuvir" does
  // that, as LabelsAndClearing checks.
  EXPECT_EQ(nav.editorFolder(), std::nullopt);
}

TEST_F(BubbleMenuTest, SmartWheelsKeepTheLabelOnlyWhenTheContentStays) {
  // A label on a Recents bubble, as an older layout may carry.
  auto slots = model->config().slots(page);
  // The face is written straight into the slots because the menu of a smart wheel has no "Bubble
  // Shows" entry to set it with.
  slots[2].face = BubbleFace::textFrom("Last");
  ZuvirConfig c = model->config();
  c.setSlots(slots, page);
  model->setConfig(c);
  ASSERT_EQ(labelAt(2), BubbleFace::textFrom("Last"));

  const ZuvirConfig before = model->config();
  // Choosing the wheel that is already there must change nothing at all, so the whole config is
  // compared and not just the slot.
  at(pageMenu().slotMenu(2), {"Recents"}).action();
  EXPECT_EQ(model->config(), before);
  at(pageMenu().slotMenu(2), {"Go-Tos"}).action();
  EXPECT_EQ(slotAt(2), Slot::smart(SmartZuvir::goTos));
  EXPECT_EQ(labelAt(2), std::nullopt);
}

TEST_F(BubbleMenuTest, LabelsAndClearing) {
  at(pageMenu().slotMenu(0), {"Remove Label"}).action();
  EXPECT_EQ(labelAt(0), std::nullopt);
  EXPECT_EQ(slotAt(0), Slot::item("device/Echo"));
  // Index 2 held "Remove Label" while the label was set; with the label gone, "Placement" moves up
  // into its place.
  EXPECT_EQ(titles(pageMenu().slotMenu(0))[2], "Placement");

  ZuvirConfig c = model->config();
  // The bubble gets a label first, so that clearing has both a content and a face to remove.
  c.setLabel(BubbleFace::makeName(), 4, page);
  model->setConfig(c);
  at(pageMenu().slotMenu(4), {"Clear Slot"}).action();
  EXPECT_EQ(slotAt(4), std::nullopt);
  EXPECT_EQ(labelAt(4), std::nullopt);

  at(pageMenu().slotMenu(1), {"Edit Folder Zuvir"}).action();
  EXPECT_EQ(nav.editorFolder(), keys);
}

TEST_F(BubbleMenuTest, ColourGoesToTheItemOrTheFolder) {
  const SlotColor red = *SlotColor::fromHex("#FF3B30");
  // The first entry of the Color submenu is a preset. The test only needs some colour to be set,
  // so it doesn't name which.
  at(pageMenu().slotMenu(1), {"Color"}).submenu.front().action();
  ASSERT_TRUE(model->config().folder(keys)->color);
  EXPECT_EQ(ownColor(*model, Slot::folder(keys)), model->config().folder(keys)->color);
  at(pageMenu().slotMenu(1), {"Color", "Use Default"}).action();
  EXPECT_EQ(ownColor(*model, Slot::folder(keys)), std::nullopt);

  // On a folder wheel the first entry is "Color" and bubble 0 is "device/Keys", so the colour is
  // stored under the item's id and not on the folder.
  folderMenu().slotMenu(0).front().submenu.front().action();
  EXPECT_TRUE(model->config().itemColors.contains("device/Keys"));
  model->setColor(red, std::string("device/Echo"));
  EXPECT_EQ(ownColor(*model, Slot::item("device/Echo")), red);
  // Smart wheels, unknown folders and empty bubbles have no colour of their own and must give
  // nullopt.
  EXPECT_EQ(ownColor(*model, Slot::smart(SmartZuvir::recents)), std::nullopt);
  EXPECT_EQ(ownColor(*model, Slot::folder(UUID::random())), std::nullopt);
  EXPECT_EQ(ownColor(*model, std::nullopt), std::nullopt);
}

TEST_F(BubbleMenuTest, MovesStopAtTheEndsOfTheMovableBubbles) {
  struct Case {
    bool inFolder;
    int index;
    bool earlier, later;
  };
  // The page moves all twelve bubbles; the folder its three items, never
  // its empty bubble.
  for (const auto& c : std::vector<Case>{{false, 0, false, true},
                                         {false, 5, true, true},
                                         {false, 11, true, false},
                                         {true, 0, false, true},
                                         {true, 2, true, false}}) {
    // moves[0] is "Move Earlier" and moves[1] is "Move Later". With twelve movable bubbles index
    // 11 is the last, with three it is index 2, and there "Move Later" is off.
    const Menu moves = (c.inFolder ? folderMenu() : pageMenu()).moveButtons(c.index);
    EXPECT_EQ(moves[0].enabled, c.earlier) << c.inFolder << c.index;
    EXPECT_EQ(moves[1].enabled, c.later) << c.inFolder << c.index;
  }
  at(pageMenu().slotMenu(4), {"Move Earlier"}).action();
  at(folderMenu().slotMenu(1), {"Move Later"}).action();
  // Each entry reports its own bubble's index and one step: -1 for earlier, +1 for later.
  EXPECT_EQ(steps, (std::vector<std::pair<int, int>>{{4, -1}, {1, +1}}));
}

TEST_F(BubbleMenuTest, FolderWheelEntriesActOnTheItem) {
  // A face chosen in a folder wheel is the item's own; page labels stay.
  at(folderMenu().slotMenu(0), {"Bubble Shows", "Full Name"}).action();
  // at() throws if the item has no face, so a face stored in the wrong place fails here.
  EXPECT_EQ(model->config().itemFaces.at("device/Keys"), BubbleFace::makeName());
  EXPECT_EQ(labelAt(0), BubbleFace::textFrom("Delay"));

  // The editor is set to the bubble about to be removed. The removal must clear that selection, or
  // index 1 would then point at "device/Drums", which moves up into the gap.
  nav.editingSlot.set(1);
  at(folderMenu().slotMenu(1), {"Remove from Folder"}).action();
  EXPECT_EQ(model->config().folder(keys)->items, (std::vector<std::string>{"device/Keys", "device/Drums"}));
  EXPECT_EQ(nav.editingSlot.get(), std::nullopt);
}
