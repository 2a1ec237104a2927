#include <gtest/gtest.h>

#include <functional>

#include "ZuvirCore/ZuvirConfig.hpp"

using namespace ZuvirCore;
using Ids = std::vector<std::string>;

namespace {

const ZuvirRef first = ZuvirRef::page(0);

// A configuration whose first page holds the items "i0"… "i11".
ZuvirConfig filledPage() {
  ZuvirConfig c;
  for (int i = 0; i < ZuvirConfig::maxSlots; ++i) c.assign(Slot::item("i" + std::to_string(i)), i, first);
  return c;
}

Ids itemsOf(const std::vector<ZuvirSlot>& slots) {
  Ids out;
  for (const auto& s : slots) out.push_back(s.content ? s.content->itemID().value_or("?") : "");
  return out;
}

ZuvirFolder folderWith(Ids items, std::optional<SlotColor> color = std::nullopt) {
  return ZuvirFolder{UUID::random(), "F", std::move(items), color, std::nullopt};
}

LaunchItem item(std::string id, std::optional<ItemRole> role) {
  LaunchItem i = LaunchItem::placeholder(std::move(id));
  i.role = role;
  return i;
}

}  // namespace

TEST(ConfigEditing, PagesOutsideTheStoredOnesChangeNothing) {
  ZuvirConfig c;
  const ZuvirConfig before = c;
  for (const int page : {-1, 3}) {
    c.assign(Slot::item("x"), 0, ZuvirRef::page(page));
    c.setLabel(std::nullopt, 0, ZuvirRef::page(page));
    c.moveSlot(0, 1, ZuvirRef::page(page));
    c.setSlots(ZuvirSlot::empty(12), ZuvirRef::page(page));
  }
  for (const int index : {-1, 12}) c.assign(Slot::item("x"), index, first);
  EXPECT_EQ(c, before);

  const auto far = c.slots(ZuvirRef::page(5));
  ASSERT_EQ(far.size(), 12u);
  EXPECT_EQ(far, ZuvirPage::placeholder(5).slots);
  EXPECT_TRUE(std::none_of(far.begin(), far.end(), [](const ZuvirSlot& s) { return s.content || s.face; }));
}

TEST(ConfigEditing, SetSlotsStoresNormalForm) {
  ZuvirConfig c;
  auto list = ZuvirSlot::empty(14);
  list[1].id = list[0].id;
  list[0].content = Slot::item("a");
  c.setSlots(list, ZuvirRef::page(2));
  const auto stored = c.slots(ZuvirRef::page(2));
  ASSERT_EQ(stored.size(), 12u);
  EXPECT_EQ(stored[0], list[0]);
  EXPECT_NE(stored[1].id, stored[0].id);

  c.setSlots({list[0]}, ZuvirRef::page(1));
  EXPECT_EQ(c.slots(ZuvirRef::page(1)).size(), 12u);
}

TEST(ConfigEditing, AssignKeepsTheFaceOnlyForTheSameContent) {
  const auto emoji = BubbleFace::emojiFrom("🎹");
  ASSERT_TRUE(emoji);
  struct Case {
    const char* what;
    std::optional<Slot> before, after;
    bool keepsFace;
  };
  const UUID folderID = UUID::random();
  const Case cases[] = {
      {"same item", Slot::item("a"), Slot::item("a"), true},
      {"same folder", Slot::folder(folderID), Slot::folder(folderID), true},
      {"other item", Slot::item("a"), Slot::item("b"), false},
      {"item to folder", Slot::item("a"), Slot::folder(folderID), false},
      {"emptied", Slot::item("a"), std::nullopt, false},
  };
  for (const auto& k : cases) {
    ZuvirConfig c;
    c.assign(k.before, 4, first);
    c.setLabel(*emoji, 4, first);
    const UUID bubbleID = c.slots(first)[4].id;
    c.assign(k.after, 4, first);
    const auto b = c.slots(first)[4];
    EXPECT_EQ(b.content, k.after) << k.what;
    EXPECT_EQ(b.id, bubbleID) << k.what;
    EXPECT_EQ(b.face, k.keepsFace ? emoji : std::nullopt) << k.what;
  }
}

TEST(ConfigEditing, SetLabelOnlyOnBubblesThatTakeAFace) {
  const auto face = BubbleFace::makeName();
  ZuvirConfig c;
  c.assign(Slot::item("a"), 0, first);
  c.assign(Slot::smart(SmartZuvir::goTos), 1, first);
  const ZuvirConfig before = c;
  c.setLabel(face, 1, first);   // smart bubble
  c.setLabel(face, 2, first);   // empty bubble
  c.setLabel(face, 12, first);  // outside
  EXPECT_EQ(c, before);
  c.setLabel(std::nullopt, 1, first);  // removing is allowed anywhere
  EXPECT_EQ(c, before);

  c.setLabel(face, 0, first);
  EXPECT_EQ(c.slots(first)[0].face, face);
  c.setLabel(std::nullopt, 0, first);
  EXPECT_EQ(c.slots(first)[0].face, std::nullopt);
}

TEST(ConfigEditing, MoveSlotStaysInsideTheShownBubbles) {
  ZuvirConfig c = filledPage();
  c.settings.zuvirSize = 8;
  const auto before = c.slots(first);
  for (const auto& [from, to] : {std::pair{2, 9}, {9, 2}, {3, 3}, {-1, 0}, {0, 8}}) {
    c.moveSlot(from, to, first);
    EXPECT_EQ(c.slots(first), before) << from << "→" << to;
  }
  c.moveSlot(7, 0, first);
  const auto after = c.slots(first);
  EXPECT_EQ(itemsOf(after), (Ids{"i7", "i0", "i1", "i2", "i3", "i4", "i5", "i6", "i8", "i9", "i10", "i11"}));
  EXPECT_EQ(after[0], before[7]);  // id and face travel with the bubble
  c.moveSlot(0, 7, first);
  EXPECT_EQ(c.slots(first), before);
}

TEST(ConfigEditing, FolderMovesAndLookups) {
  ZuvirConfig c;
  c.folders = {folderWith({"a", "b", "c"}), folderWith({"z"})};
  const UUID id = c.folders[0].id;
  c.folders.push_back(ZuvirFolder{id, "later twin", {"q"}, std::nullopt, std::nullopt});
  EXPECT_EQ(c.folder(id)->items, (Ids{"a", "b", "c"}));
  EXPECT_FALSE(c.folder(UUID::random()));

  const ZuvirConfig before = c;
  for (const auto& [from, to] : {std::pair{1, 1}, {0, 3}, {-1, 0}}) c.moveInFolder(id, from, to);
  c.moveInFolder(UUID::random(), 0, 1);
  EXPECT_EQ(c, before);
  c.moveInFolder(id, 2, 0);
  EXPECT_EQ(c.folders[0].items, (Ids{"c", "a", "b"}));
  EXPECT_EQ(c.folders[2].items, (Ids{"q"}));
}

TEST(ConfigEditing, AddToFolder) {
  Ids eleven;
  for (int i = 0; i < 11; ++i) eleven.push_back("e" + std::to_string(i));
  Ids twelve = eleven;
  twelve.push_back("e11");
  struct Case {
    const char* what;
    Ids holds, adding;
    FolderAddResult want;
    Ids after;
  };
  const Case cases[] = {
      {"repeats and held ids", {"x", "b"}, {"a", "b", "a", "c"}, {{"a", "c"}, false}, {"x", "b", "a", "c"}},
      {"nothing to add", {"x"}, {}, {{}, false}, {"x"}},
      {"fills to twelve", eleven, {"n1", "n2", "n3"}, {{"n1"}, true}, [&] {
         Ids a = eleven;
         a.push_back("n1");
         return a;
       }()},
      {"held ids skipped even when full", twelve, {"e3", "e0"}, {{}, false}, twelve},
      {"full stops at the first new id", twelve, {"e3", "n1", "e0"}, {{}, true}, twelve},
  };
  for (const auto& k : cases) {
    ZuvirConfig c;
    c.folders = {folderWith(k.holds)};
    EXPECT_EQ(c.add(k.adding, c.folders[0].id), k.want) << k.what;
    EXPECT_EQ(c.folders[0].items, k.after) << k.what;
  }
  ZuvirConfig c;
  c.folders = {folderWith({"x"})};
  const ZuvirConfig before = c;
  EXPECT_EQ(c.add({"a"}, UUID::random()), FolderAddResult{});
  EXPECT_EQ(c, before);
}

TEST(ConfigEditing, NoteLoaded) {
  ZuvirConfig c;
  c.recents = {"a", "b", "c", "d", "x", "f"};
  c.loadCounts["x"] = 4;
  c.names["x"] = "Old";
  ZuvirConfig loaded = c;
  loaded.noteLoaded("x", "Old");
  EXPECT_EQ(loaded.recents, (Ids{"x", "a", "b", "c", "d", "f"}));
  EXPECT_EQ(loaded.loadCounts["x"], 5);
  EXPECT_EQ(loaded.changedParts(c), std::set<ConfigPart>{ConfigPart::usage});

  ZuvirConfig renamed = c;
  renamed.noteLoaded("x", "New");
  EXPECT_EQ(renamed.names["x"], "New");
  EXPECT_EQ(renamed.changedParts(c), (std::set<ConfigPart>{ConfigPart::usage, ConfigPart::names}));

  ZuvirConfig full;
  for (int i = 0; i < 30; ++i) full.recents.push_back("r" + std::to_string(i));
  full.recents.insert(full.recents.begin() + 3, "n");  // a repeat from a hand-edited file
  full.noteLoaded("n", "N");
  ASSERT_EQ(full.recents.size(), 30u);
  EXPECT_EQ(full.recents.front(), "n");
  EXPECT_EQ(full.recents.back(), "r28");
  EXPECT_EQ(full.loadCounts["n"], 1);
  EXPECT_EQ(full.names["n"], "N");
}

TEST(ConfigEditing, SmartItems) {
  ZuvirConfig c;
  c.recents = {"b", "a", "q", "b"};
  c.loadCounts = {{"a", 3}, {"b", 3}, {"c", 5}, {"e", 1}, {"d", 1}};
  EXPECT_EQ(c.smartItems(SmartZuvir::goTos, 12), (Ids{"c", "b", "a", "d", "e"}));
  EXPECT_EQ(c.smartItems(SmartZuvir::goTos, 2), (Ids{"c", "b"}));
  EXPECT_EQ(c.smartItems(SmartZuvir::recents, 3), (Ids{"b", "a", "q"}));
  EXPECT_EQ(c.smartItems(SmartZuvir::recents, 12), c.recents);
  for (const auto wheel : SmartZuvir::allCases) EXPECT_TRUE(c.smartItems(wheel, 0).empty());

  // An id further back in the recents ranks after one nearer the front,
  // whatever their texts.
  c.recents = {"z", "y"};
  c.loadCounts = {{"y", 2}, {"z", 2}};
  EXPECT_EQ(c.smartItems(SmartZuvir::goTos, 12), (Ids{"z", "y"}));
}

TEST(ConfigEditing, PlacedAndMissingItems) {
  ZuvirConfig c;
  c.settings.zuvirSize = 6;
  c.assign(Slot::item("a"), 0, first);
  c.assign(Slot::item("hidden"), 11, first);  // beyond the wheel size, still placed
  c.assign(Slot::item("p2"), 3, ZuvirRef::page(2));
  const UUID fid = UUID::random();
  c.folders = {ZuvirFolder{fid, "F", {"f1", "a"}, std::nullopt, std::nullopt}};
  c.assign(Slot::folder(fid), 1, first);
  c.assign(Slot::smart(SmartZuvir::recents), 2, first);
  c.recents = {"only-used"};
  EXPECT_EQ(c.placedItemIDs(), (std::set<std::string>{"a", "hidden", "p2", "f1"}));
  EXPECT_EQ(c.missingItemIDs({"a", "p2", "unplaced"}), (std::set<std::string>{"hidden", "f1"}));
}

TEST(ConfigEditing, SearchBoosts) {
  ZuvirConfig c;
  c.activePage = 1;
  const ZuvirRef active = ZuvirRef::page(1);
  c.assign(Slot::item("star"), 0, active);
  c.folders = {folderWith({"star", "twice"})};
  c.recents = {"star"};
  c.loadCounts["star"] = 20;

  c.assign(Slot::item("twice"), 0, first);
  c.assign(Slot::item("twice"), 5, first);
  for (int k = 1; k < 30; ++k) c.recents.push_back("r" + std::to_string(k));
  c.loadCounts["few"] = 2;
  c.loadCounts["none"] = 0;

  const auto boosts = c.searchBoosts();
  EXPECT_EQ(boosts.at("star"), 120 + 60 + 80 + 60);
  EXPECT_EQ(boosts.at("twice"), 90 + 90 + 60);
  EXPECT_EQ(boosts.at("r1"), 76);
  EXPECT_EQ(boosts.at("r17"), 12);
  EXPECT_EQ(boosts.at("r18"), 10);
  EXPECT_EQ(boosts.at("r29"), 10);
  EXPECT_EQ(boosts.at("few"), 10);
  EXPECT_FALSE(boosts.contains("elsewhere"));
  EXPECT_EQ(boosts.size(), 2u + 29u + 2u);
}

TEST(ConfigEditing, BubbleColours) {
  const SlotColor own(1, 0, 0), synth(0, 1, 0), folders(0, 0, 1), folderOwn(0.5, 0.5, 0.5);
  ZuvirConfig c;
  c.itemColors["coloured"] = own;
  c.settings.categoryColors[ColorCategory::instruments] = synth;
  const UUID plain = UUID::random(), tinted = UUID::random();
  c.folders = {ZuvirFolder{plain, "P", {}, std::nullopt, std::nullopt},
               ZuvirFolder{tinted, "T", {}, folderOwn, std::nullopt}};
  const auto instrument = item("synth", ItemRole::instrument);
  const auto effect = item("fx", ItemRole::effect);

  struct Case {
    const char* what;
    std::optional<Slot> content;
    std::optional<LaunchItem> item;
    std::optional<SlotColor> withoutFolderColour, withFolderColour;
  };
  const Case cases[] = {
      {"empty", std::nullopt, instrument, std::nullopt, std::nullopt},
      {"own item colour", Slot::item("coloured"), std::nullopt, own, own},
      {"category colour", Slot::item("synth"), instrument, synth, synth},
      {"category without a colour", Slot::item("fx"), effect, std::nullopt, std::nullopt},
      {"unknown item", Slot::item("synth"), std::nullopt, std::nullopt, std::nullopt},
      {"folder's own colour", Slot::folder(tinted), std::nullopt, folderOwn, folderOwn},
      {"folder without colour", Slot::folder(plain), std::nullopt, std::nullopt, folders},
      {"deleted folder", Slot::folder(UUID::random()), std::nullopt, std::nullopt, folders},
      {"smart wheel", Slot::smart(SmartZuvir::goTos), std::nullopt, std::nullopt, folders},
  };
  for (const auto& k : cases) {
    EXPECT_EQ(c.color(k.content, k.item), k.withoutFolderColour) << k.what;
    ZuvirConfig withFolders = c;
    withFolders.settings.categoryColors[ColorCategory::folders] = folders;
    EXPECT_EQ(withFolders.color(k.content, k.item), k.withFolderColour) << k.what;
  }
}
