/*
 * Checks the menu offered for library items: which entries appear for one id or several, and what
 * their actions do to the config, the clipboard, the toasts and the sidebar selection. SetUp()
 * publishes a small library and stores one folder and two filled slots on the first page. A test
 * then builds a menu with menu(), reaches an entry by its path of titles with at(), runs its
 * action and reads the result back from the model.
 */
#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <string>
#include <vector>

#include "MenuPaths.hpp"
#include "ModelFixture.hpp"
#include "QuorvelleZuvir/ItemMenu.hpp"
#include "QuorvelleZuvir/LibraryNav.hpp"
#include "TestApp.hpp"

using namespace QuorvelleZuvir;
using namespace QuorvelleZuvirTests;
using ZuvirCore::ItemKind;
using ZuvirCore::ItemRole;
using ZuvirCore::LaunchItem;
using ZuvirCore::SidebarSelection;
using ZuvirCore::Slot;
using ZuvirCore::UUID;
using ZuvirCore::ZuvirRef;

namespace {

using Toasts = ShownToasts;

class ItemMenuTest : public ModelFixture {
 protected:
  void SetUp() override {
    (void)QuorvelleZuvirTests::app();
    makeShowingToasts(toasts);
    // The two Synth entries differ only in id and format; as duplicates of one name they are what
    // makes "Choose Copy" appear.
    library = {libraryItem("plugins/VST3/Acme/Synth", "Synth", ItemKind::plugin, "VST3"),
               libraryItem("plugins/AU/Acme/Synth", "Synth", ItemKind::plugin, "AU"),
               libraryItem("device/Warm Keys", "Warm Keys", ItemKind::device),
               libraryItem("device/Reverb", "Reverb", ItemKind::device),
               libraryItem("device/Echo", "Echo", ItemKind::device)};
    // Fifteen, three more than the 12 a folder holds, for the test that overfills one.
    for (int i = 0; i < 15; ++i)
      library.push_back(libraryItem("device/D" + std::to_string(i), "Device " + std::to_string(i), ItemKind::device));
    publish(library);
    ZuvirCore::ZuvirConfig c = model->config();
    // Reverb is in the folder from the start, so later additions can be seen to go after it.
    c.folders.push_back({keys, "Keys", {"device/Reverb"}, std::nullopt, std::nullopt});
    // Fills the first two slots, which leaves "Slot 3" as the first empty one.
    c.assign(Slot::item("device/Echo"), 0, ZuvirRef::page(0));
    c.assign(Slot::folder(keys), 1, ZuvirRef::page(0));
    model->setConfig(c);
  }

  // `folder` is the folder whose list the menu is opened from, and `copies` tells whether that
  // list offers other copies of an item.
  ItemMenu menu(std::vector<std::string> ids, std::optional<UUID> folder = std::nullopt, bool copies = true) {
    return ItemMenu{*model, nav, std::move(ids), folder, copies};
  }

  Toasts toasts;
  // The search hands out a result that nothing here completes; the tests use the navigation only
  // for its selection.
  LibraryNav nav{[](const std::string&, const ZuvirCore::SearchFilter&, int) {
    return std::make_shared<ZuvirCore::Pending<LibrarySearch::Found>>();
  }};
  std::vector<LaunchItem> library;
  UUID keys = UUID::random();
};

}  // namespace

TEST_F(ItemMenuTest, EntriesForOneIdAndForSeveral) {
  // No ids give no menu at all, not one with disabled entries.
  EXPECT_TRUE(menu({}).items().empty());
  struct Case {
    std::vector<std::string> ids;
    std::optional<UUID> folder;
    bool copies;
    std::vector<QString> want;
  };
  const std::vector<Case> cases = {
      {{"plugins/VST3/Acme/Synth"}, std::nullopt, true,
       {"Load in Live", "---", "Put on Zuvir", "Add to Folder", "Color", "Bubble Shows", "Placement", "Choose Copy",
        "---", "Copy Name"}},
      // The editor's list offers no copies; an item without copies has none to offer.
      {{"plugins/VST3/Acme/Synth"}, std::nullopt, false,
       {"Load in Live", "---", "Put on Zuvir", "Add to Folder", "Color", "Bubble Shows", "Placement", "---",
        "Copy Name"}},
      {{"device/Reverb"}, keys, true,
       {"Load in Live", "---", "Put on Zuvir", "Add to Folder", "Color", "Bubble Shows", "Placement",
        "Remove from Folder", "---", "Copy Name"}},
      {{"plugins/VST3/Acme/Synth", "device/Warm Keys", "device/Reverb"}, std::nullopt, true,
       {"Load in Live", "---", "Put on Zuvir", "Add to Folder", "Color", "---", "Copy Name"}},
      {{"device/Warm Keys", "device/Reverb", "device/Echo"}, keys, true,
       {"Load in Live", "---", "Put on Zuvir", "Add to Folder", "Color", "Remove from Folder", "---", "Copy Name"}},
  };
  // "Bubble Shows", "Placement" and "Choose Copy" deal with a single item and go away for several.
  // "Remove from Folder" depends on the folder passed in and not on membership: the last case
  // offers it although Warm Keys and Echo are not in that folder.
  for (const auto& c : cases) EXPECT_EQ(titles(menu(c.ids, c.folder, c.copies).items()), c.want) << c.ids.size();
  EXPECT_TRUE(at(menu({"device/Reverb"}, keys).items(), {"Remove from Folder"}).destructive);

  // Grouping turned off: no copies to choose.
  ZuvirCore::ZuvirConfig off = model->config();
  off.settings.groupDuplicates = false;
  model->setConfig(off);
  // Index 7 is where "Choose Copy" stood in the first case; the divider has moved up into its
  // place.
  EXPECT_EQ(titles(menu({"plugins/VST3/Acme/Synth"}).items())[7], "---");
}

TEST_F(ItemMenuTest, SeveralIdsPlaceTheFirstAndFileColourAndCopyThemAll) {
  // The order counts: loading and placing use the first id, while filing, colouring and copying go
  // through all three in this order.
  const std::vector<std::string> three = {"device/Warm Keys", "plugins/VST3/Acme/Synth", "device/Echo"};
  const Menu m = menu(three).items();
  at(m, {"Load in Live"}).action();  // Live is not running here, so it says so
  ASSERT_EQ(toasts.shown.size(), 1u);
  EXPECT_EQ(toasts.shown.back().text, "Warm Keys");
  // Titles count slots from 1 and the model from 0, so "Slot 3" is slot(2). The slot after it has
  // to stay empty, as the other two ids are not placed.
  at(m, {"Put on Zuvir", "Page 1", "Slot 3 · Empty"}).action();
  EXPECT_EQ(model->slot(2, ZuvirRef::page(0)), Slot::item("device/Warm Keys"));
  EXPECT_EQ(model->slot(3, ZuvirRef::page(0)), std::nullopt);

  at(m, {"Add to Folder", "Keys"}).action();
  EXPECT_EQ(model->config().folder(keys)->items,
            (std::vector<std::string>{"device/Reverb", "device/Warm Keys", "plugins/VST3/Acme/Synth", "device/Echo"}));

  at(m, {"Color", "Teal"}).action();
  for (const auto& id : three) EXPECT_EQ(model->itemColor(id), ZuvirCore::SlotColor::fromHex("#2BB3A3")) << id;
  at(menu(three).items(), {"Color", "Use Default"}).action();
  // "Use Default" removes the entries instead of storing a default colour, so the map ends up
  // empty.
  EXPECT_TRUE(model->config().itemColors.empty());

  at(m, {"Copy Name"}).action();
  // Names, not ids, one to a line and in the order of the selection.
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "Warm Keys\nSynth\nEcho");
}

TEST_F(ItemMenuTest, SlotEntriesFollowTheWheelSize) {
  for (const int size : {8, 12}) {
    ZuvirCore::ZuvirConfig c = model->config();
    c.settings.zuvirSize = size;
    model->setConfig(c);
    const Menu pages = at(menu({"device/Reverb"}).items(), {"Put on Zuvir"}).submenu;
    ASSERT_EQ(pages.size(), model->config().pages.size());
    // Every page lists as many slots as the wheel has, 8 and then 12, whatever the page itself
    // stores.
    for (const auto& page : pages) EXPECT_EQ(std::ssize(page.submenu), size) << page.title.toStdString();
    const Menu first = pages.front().submenu;
    EXPECT_EQ(first[0].title, "Slot 1 · Echo");
    EXPECT_EQ(first[1].title, "Slot 2 · Keys");
    EXPECT_EQ(first.back().title, QString("Slot %1 · Empty").arg(size));
  }
  // A page that stores fewer slots than the wheel shows reads "Empty" past them.
  ZuvirCore::ZuvirConfig c = model->config();
  // The wheel size is still 12 from the last pass of the loop, so ten of the entries have no
  // stored slot behind them.
  c.pages[1].slots.resize(2);
  model->setConfig(c);
  const Menu second = at(menu({"device/Reverb"}).items(), {"Put on Zuvir"}).submenu[1].submenu;
  ASSERT_EQ(second.size(), 12u);
  EXPECT_EQ(second[11].title, "Slot 12 · Empty");
}

TEST_F(ItemMenuTest, NewFolderTakesTwelveAndIsSelected) {
  std::vector<std::string> fifteen;
  for (int i = 0; i < 15; ++i) fifteen.push_back("device/D" + std::to_string(i));
  // Only "Keys" exists so far, so the title "New Folder" can mean nothing but the entry that makes
  // one.
  at(menu(fifteen).items(), {"Add to Folder", "New Folder"}).action();
  const auto& folders = model->config().folders;
  ASSERT_EQ(folders.size(), 2u);
  EXPECT_EQ(folders.back().name, "New Folder");
  // D0 to D11 go in and the last three are left out, which is told in a single toast and not once
  // per item.
  EXPECT_EQ(folders.back().items, std::vector<std::string>(fifteen.begin(), fifteen.begin() + 12));
  ASSERT_EQ(toasts.shown.size(), 1u);
  EXPECT_EQ(toasts.shown.front().text, "That folder is full. A folder holds 12 items.");
  EXPECT_EQ(nav.selection(), SidebarSelection::folder(folders.back().id));

  // Without folders "New Folder" stands alone; with them a divider comes first.
  EXPECT_EQ(titles(at(menu({"device/Reverb"}).items(), {"Add to Folder"}).submenu),
            (std::vector<QString>{"Keys", "New Folder", "---", "New Folder"}));
}

TEST_F(ItemMenuTest, RemoveReplaceAndCopyNameOfAPlaceholder) {
  at(menu({"device/Reverb"}, keys).items(), {"Remove from Folder"}).action();
  // Taking out the last item leaves the folder in place, only empty.
  EXPECT_TRUE(model->config().folder(keys)->items.empty());

  // A missing id keeps every entry, takes its recorded name and may be replaced.
  ZuvirCore::ZuvirConfig c = model->config();
  // The recorded name equals that of a library item, and this match is what brings up "Replace
  // with Warm Keys" further down.
  c.names["device/Old Keys"] = "Warm Keys";
  c.assign(Slot::item("device/Old Keys"), 4, ZuvirRef::page(0));
  model->setConfig(c);
  model->missingIDs.set({"device/Old Keys"});
  const Menu m = menu({"device/Old Keys"}).items();
  EXPECT_EQ(titles(m), (std::vector<QString>{"Load in Live", "---", "Put on Zuvir", "Add to Folder", "Color",
                                             "Bubble Shows", "Placement", "---", "Replace with Warm Keys", "---",
                                             "Copy Name"}));
  at(m, {"Copy Name"}).action();
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "Warm Keys");
  at(m, {"Replace with Warm Keys"}).action();
  // The replacement lands in the slot the missing id occupied, index 4, so the wheel keeps its
  // arrangement.
  EXPECT_EQ(model->slot(4, ZuvirRef::page(0)), Slot::item("device/Warm Keys"));

  // No suggestion: only the usual divider before "Copy Name".
  model->missingIDs.set({"device/Nothing Like It"});
  const auto lone = titles(menu({"device/Nothing Like It"}).items());
  // One divider after "Load in Live" and one before "Copy Name"; a suggestion would add a third,
  // as in the list above.
  EXPECT_EQ(std::count(lone.begin(), lone.end(), "---"), 2);
}
