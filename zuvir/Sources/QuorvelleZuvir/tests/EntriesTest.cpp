/*
 * Checks how an AppModel turns its stored configuration into wheel entries, titles, spoken labels
 * and symbols, and how its edits change that configuration. Tests that need a model get one from
 * the fixture's make(). To set up a state they copy m.config(), change the copy and hand it back
 * through setConfig, so nothing reaches the model before that last call. They then read the
 * outcome through the model's queries or from m.config() again.
 */
#include <gtest/gtest.h>

#include <unordered_set>

#include "ModelFixture.hpp"

using namespace QuorvelleZuvir;
using namespace QuorvelleZuvirTests;
using ZuvirCore::BubbleFace;
using ZuvirCore::Slot;
using ZuvirCore::SmartZuvir;
using ZuvirCore::UUID;
using ZuvirCore::ZuvirConfig;
using ZuvirCore::ZuvirFolder;
using ZuvirCore::ZuvirRef;

namespace {

using EntriesTest = ModelFixture;

// The numbers start at 0, so ids(3) gives device/Fx0 to device/Fx2, and a count of 0 gives an
// empty list, which is how addFolder makes an empty folder.
std::vector<std::string> ids(int count, const std::string& prefix = "device/Fx") {
  std::vector<std::string> out;
  for (int i = 0; i < count; ++i) out.push_back(prefix + std::to_string(i));
  return out;
}

// Keeps order but drops slot and label, so comparisons through this helper check ids alone.
std::vector<std::string> entryIDs(const std::vector<ZuvirEntry>& entries) {
  std::vector<std::string> out;
  for (const auto& e : entries) out.push_back(e.id);
  return out;
}

// A folder holding `count` items, stored in the model's configuration.
UUID addFolder(AppModel& m, int count, const std::string& name = "Drums") {
  // Adds to the folders already stored instead of replacing them, so one test can call this
  // repeatedly. The returned id tells apart folders that share the default name.
  ZuvirConfig next = m.config();
  ZuvirFolder folder{UUID::random(), name, ids(count), std::nullopt, std::nullopt};
  next.folders.push_back(folder);
  m.setConfig(next);
  return folder.id;
}

}  // namespace

TEST_F(EntriesTest, PagesShowTheWheelSizeAndEmptySlots) {
  AppModel& m = make();
  ZuvirConfig next = m.config();
  // A wheel size below the 12 stored slots shows that entries() cuts the list for display while
  // the configuration keeps all 12.
  next.settings.zuvirSize = 8;
  next.assign(Slot::item("device/Reverb"), 1, ZuvirRef::page(0));
  next.setLabel(BubbleFace{BubbleFace::emoji, "🎹"}, 1, ZuvirRef::page(0));
  m.setConfig(next);
  ASSERT_EQ(m.config().slots(ZuvirRef::page(0)).size(), 12u);
  const auto entries = m.entries(ZuvirRef::page(0));
  // A fatal assertion, because the lines below index into the vector.
  ASSERT_EQ(entries.size(), 8u);
  const auto stored = m.config().slots(ZuvirRef::page(0));
  // An empty slot still yields an entry, identified by the stored slot's own id and carrying
  // neither content nor label.
  EXPECT_EQ(entries[0], (ZuvirEntry{stored[0].id.text(), std::nullopt, std::nullopt}));
  EXPECT_EQ(entries[1].slot, Slot::item("device/Reverb"));
  EXPECT_EQ(entries[1].label, (BubbleFace{BubbleFace::emoji, "🎹"}));
}

TEST_F(EntriesTest, FolderAndSmartWheels) {
  AppModel& m = make();
  // The two sizes are for entries() without and with the trailing empty entry. With 11 items the
  // panel has 11 and the editor 11 + 1 = 12, ending in "f-empty". With 12 there is no room for the
  // extra one, and 14 items are cut to 12 in both.
  struct Case {
    int items;
    std::size_t panel, editor;
    bool editorEndsEmpty;
  };
  for (const Case c : {Case{11, 11, 12, true}, Case{12, 12, 12, false}, Case{14, 12, 12, false}}) {
    const auto folder = addFolder(m, c.items);
    const auto panel = m.entries(SubZuvir::folder(folder), false);
    const auto editor = m.entries(SubZuvir::folder(folder), true);
    EXPECT_EQ(panel.size(), c.panel) << c.items;
    EXPECT_EQ(editor.size(), c.editor) << c.items;
    EXPECT_EQ(editor.back().id == "f-empty", c.editorEndsEmpty) << c.items;
    // The "f-" prefix belongs to the entry's id only; the slot keeps the plain item id.
    EXPECT_EQ(panel.front(), (ZuvirEntry{"f-device/Fx0", Slot::item("device/Fx0"), std::nullopt}));
  }
  const auto empty = addFolder(m, 0);
  const auto gone = SubZuvir::folder(UUID::random());
  // An empty folder and an unknown folder id both give a single "f-empty" entry whatever the flag,
  // so neither wheel comes out with no entries.
  for (const bool withEmpty : {false, true}) {
    EXPECT_EQ(entryIDs(m.entries(SubZuvir::folder(empty), withEmpty)), std::vector<std::string>{"f-empty"});
    EXPECT_EQ(entryIDs(m.entries(gone, withEmpty)), std::vector<std::string>{"f-empty"});
  }
  // A folder id that matches nothing falls back to a generic title.
  EXPECT_EQ(m.title(gone), "Folder");
  EXPECT_EQ(m.title(SubZuvir::folder(empty)), "Drums");
  EXPECT_EQ(m.title(SubZuvir::smart(SmartZuvir::goTos)), "Go-Tos");
  EXPECT_EQ(m.title(SubZuvir::smart(SmartZuvir::recents)), "Recents");

  const std::vector<ZuvirEntry> placeholder{ZuvirEntry{"s-empty", std::nullopt, std::nullopt}};
  EXPECT_EQ(m.entries(SubZuvir::smart(SmartZuvir::recents), true), placeholder);
  ZuvirConfig next = m.config();
  // Fourteen recents are cut to 12, counted from the front, so R0 stays first.
  next.recents = ids(14, "device/R");
  m.setConfig(next);
  const auto recents = m.entries(SubZuvir::smart(SmartZuvir::recents), false);
  ASSERT_EQ(recents.size(), 12u);
  EXPECT_EQ(recents[0], (ZuvirEntry{"s-device/R0", Slot::item("device/R0"), std::nullopt}));
}

TEST_F(EntriesTest, SubWheelsCompareAndHashByCaseAndPayload) {
  const auto id = UUID::random();
  EXPECT_EQ(SubZuvir::folder(id), SubZuvir::folder(id));
  EXPECT_NE(SubZuvir::folder(id), SubZuvir::smart(SmartZuvir::recents));
  EXPECT_NE(SubZuvir::smart(SmartZuvir::goTos), SubZuvir::smart(SmartZuvir::recents));
  // Four values go in and three remain: the repeated folder collapses, which needs equal values to
  // hash alike, while the two smart wheels differ only in payload and must stay apart.
  const std::unordered_set<SubZuvir> set{SubZuvir::folder(id), SubZuvir::folder(id), SubZuvir::smart(SmartZuvir::goTos),
                                         SubZuvir::smart(SmartZuvir::recents)};
  EXPECT_EQ(set.size(), 3u);
}

TEST_F(EntriesTest, SpokenLabelsAndSymbols) {
  AppModel& m = make();
  auto warm = ZuvirCore::LaunchItem::placeholder("presets/Warm Keys.adv", "Warm Keys");
  warm.kind = ZuvirCore::ItemKind::preset;
  m.byId.set(std::unordered_map<std::string, ZuvirCore::LaunchItem>{{warm.id, warm}});
  // Being listed here is what adds "not found in Live" to the spoken label, even though the item
  // is present in byId.
  m.missingIDs.set(std::set<std::string>{warm.id});
  const auto folder = addFolder(m, 1, "Drums");
  const BubbleFace text{BubbleFace::text, "Pads"};
  // The spoken order is slot number, text face, item name, kind, then the missing note. Only a
  // text face is read out; emoji and name faces add nothing, and an empty slot ignores its face
  // altogether.
  const std::vector<std::tuple<std::optional<Slot>, int, std::optional<BubbleFace>, std::string>> cases{
      {std::nullopt, 5, text, "Slot 5, empty"},
      {Slot::item(warm.id), 3, std::nullopt, "Slot 3, Warm Keys, Preset, not found in Live"},
      {Slot::item(warm.id), 3, text, "Slot 3, Pads, Warm Keys, Preset, not found in Live"},
      {Slot::item(warm.id), 3, BubbleFace{BubbleFace::emoji, "🎹"}, "Slot 3, Warm Keys, Preset, not found in Live"},
      {Slot::item(warm.id), 3, BubbleFace{BubbleFace::name, ""}, "Slot 3, Warm Keys, Preset, not found in Live"},
      {Slot::folder(folder), 1, std::nullopt, "Slot 1, Drums, Folder"},
      {Slot::smart(SmartZuvir::goTos), 2, std::nullopt, "Slot 2, Go-Tos, Smart wheel"},
  };
  for (const auto& [slot, number, face, spoken] : cases) EXPECT_EQ(m.accessibilityLabel(slot, number, face), spoken);
  m.missingIDs.set(std::set<std::string>{});
  EXPECT_EQ(m.accessibilityLabel(Slot::item(warm.id), 3, std::nullopt), "Slot 3, Warm Keys, Preset");

  EXPECT_EQ(m.symbol(std::nullopt), "plus");
  EXPECT_EQ(m.symbol(Slot::folder(folder)), "folder.fill");
  EXPECT_EQ(m.symbol(Slot::smart(SmartZuvir::recents)), "clock.arrow.circlepath");
  EXPECT_EQ(m.symbol(Slot::smart(SmartZuvir::goTos)), "flame");
  EXPECT_EQ(m.symbol(Slot::item(warm.id)), warm.symbol());
}

TEST_F(EntriesTest, PlacingContentNeverDuplicatesIt) {
  AppModel& m = make();
  const auto page = ZuvirRef::page(1);
  EXPECT_EQ(m.place(Slot::item("device/A"), page), 0);
  EXPECT_EQ(m.place(Slot::item("device/B"), page), 1);
  // Placing A again returns its existing index 0 instead of taking index 2.
  EXPECT_EQ(m.place(Slot::item("device/A"), page), 0);
  EXPECT_EQ(m.config().names.at("device/A"), m.item("device/A").name);
  ZuvirConfig next = m.config();
  // Fills indexes 2 to 11, which with A and B occupies all 12 slots.
  for (int i = 2; i < 12; ++i) next.assign(Slot::item("device/F" + std::to_string(i)), i, page);
  m.setConfig(next);
  const ZuvirConfig full = m.config();
  EXPECT_EQ(m.place(Slot::item("device/Z"), page), std::nullopt);
  // Comparing the whole configuration proves that a refused placement leaves no trace, such as a
  // recorded name for device/Z.
  EXPECT_EQ(m.config(), full);
}

TEST_F(EntriesTest, ReplacingAnItemKeepsTheNewOnesOwnSettings) {
  AppModel& m = make();
  ZuvirConfig next = m.config();
  next.assign(Slot::item("device/Old"), 2, ZuvirRef::page(0));
  next.setLabel(BubbleFace{BubbleFace::emoji, "🔥"}, 2, ZuvirRef::page(0));
  // This folder holds both the old and the new item, the next one only the old, to cover both
  // outcomes of the replacement.
  next.folders.push_back({UUID::random(), "Mix", {"device/New", "device/X", "device/Old"}, std::nullopt, std::nullopt});
  next.folders.push_back({UUID::random(), "Solo", {"device/Old", "device/Y"}, std::nullopt, std::nullopt});
  next.itemColors = {{"device/Old", ZuvirCore::SlotColor(1, 0, 0)}, {"device/New", ZuvirCore::SlotColor(0, 0, 1)}};
  next.itemFaces = {{"device/Old", BubbleFace{BubbleFace::text, "Old"}}};
  next.itemPlacements = {{"device/Old", ZuvirCore::Placement::before}, {"device/New", ZuvirCore::Placement::end}};
  next.recents = {"device/Old"};
  m.setConfig(next);
  // Taken before the replacement to show that the slot keeps its identity and only its content
  // changes.
  const auto slotID = m.config().slots(ZuvirRef::page(0))[2].id;

  m.replaceItem("device/Old", "device/New");
  const auto& c = m.config();
  const auto slot = c.slots(ZuvirRef::page(0))[2];
  EXPECT_EQ(slot.content, Slot::item("device/New"));
  EXPECT_EQ(slot.id, slotID);
  EXPECT_EQ(slot.face, (BubbleFace{BubbleFace::emoji, "🔥"}));
  // The new item is already listed, so the old one is dropped instead of renamed, which would list
  // device/New twice. In the second folder it is swapped in position.
  EXPECT_EQ(c.folders[0].items, (std::vector<std::string>{"device/New", "device/X"}));
  EXPECT_EQ(c.folders[1].items, (std::vector<std::string>{"device/New", "device/Y"}));
  // Settings the new item already has win: its colour and placement stay. It had no face, so it
  // takes over the old item's.
  EXPECT_EQ(c.itemColors.at("device/New"), ZuvirCore::SlotColor(0, 0, 1));
  EXPECT_EQ(c.itemFaces.at("device/New"), (BubbleFace{BubbleFace::text, "Old"}));
  EXPECT_EQ(c.itemPlacements.at("device/New"), ZuvirCore::Placement::end);
  EXPECT_TRUE(c.itemColors.contains("device/Old"));
  EXPECT_EQ(c.names.at("device/New"), m.item("device/New").name);
  EXPECT_EQ(c.recents, std::vector<std::string>{"device/Old"});
}

TEST_F(EntriesTest, PickingAFaceAtASpotStoresOnce) {
  AppModel& m = make();
  const auto page = ZuvirRef::page(0);
  ZuvirConfig next = m.config();
  next.assign(Slot::item("device/A"), 0, page);
  next.setLabel(BubbleFace{BubbleFace::emoji, "🎹"}, 0, page);
  next.assign(Slot::smart(SmartZuvir::recents), 1, page);
  // A face stored on a smart bubble (the editor never sets one there).
  auto bubbles = next.slots(page);
  bubbles[1].face = BubbleFace{BubbleFace::emoji, "🕘"};
  next.setSlots(bubbles, page);
  next.itemFaces = {{"device/A", BubbleFace{BubbleFace::name, ""}}};
  m.setConfig(next);
  int stores = 0;
  // Registered after the setup's setConfig, so that store is not counted. The first pick changes
  // both the slot's face and the item's face, and a count of 1 shows both arrive in a single
  // store.
  const auto watch = m.configObservable().observe([&](const ZuvirConfig&) { ++stores; });

  const BubbleFace pads{BubbleFace::text, "Pads"};
  m.pickFace(pads, Slot::item("device/A"), LabelSpot{0, page});
  EXPECT_EQ(stores, 1);
  // The spot's own emoji is cleared, and the picked face is kept for the item instead.
  EXPECT_EQ(m.config().slots(page)[0].face, std::nullopt);
  EXPECT_EQ(m.config().itemFaces.at("device/A"), pads);

  // A smart bubble: only the spot's own face goes.
  ZuvirConfig expected = m.config();
  // Built from the state after the first pick, so the full comparison also shows that the picked
  // face is not stored anywhere for the smart bubble.
  expected.setLabel(std::nullopt, 1, page);
  m.pickFace(pads, Slot::smart(SmartZuvir::recents), LabelSpot{1, page});
  EXPECT_EQ(stores, 2);
  EXPECT_EQ(m.config(), expected);

  // With no face and no spot, the item's entry is erased, not kept with an empty value.
  m.pickFace(std::nullopt, Slot::item("device/A"), std::nullopt);
  EXPECT_FALSE(m.config().itemFaces.contains("device/A"));
}
