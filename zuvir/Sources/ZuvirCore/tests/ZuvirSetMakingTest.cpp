/*
 * Follows a wheel set from a user's layout to a file and back into another layout. ZuvirSet::from
 * collects what the layout uses, ZuvirFile::encode makes the ids portable and seals the JSON, and
 * ZuvirConfig::apply or ItemRemap bring a set or a list of matches into a configuration. The tests
 * pin which side wins when both know an item, which ids are renewed, and where the two size limits
 * lie. Random ids are compared only for being equal or different, never with literals.
 */
#include <gtest/gtest.h>

#include <random>

#include "ZuvirCore/LocalNames.hpp"
#include "ZuvirCore/PluginBundles.hpp"
#include "ZuvirCore/ZuvirConfig.hpp"
#include "ZuvirCore/ZuvirSet.hpp"

#include "SetItems.hpp"

using namespace ZuvirCore;

namespace {

using setitems::item;

// Late in the evening by UTC, so the expected day text also shows that the hour is dropped without
// moving on to the next day.
const auto created = std::chrono::sys_days{std::chrono::year{2026} / 5 / 6} + std::chrono::hours{22};

// The JSON inside the bytes `encode` wrote.
std::string jsonOf(const std::expected<std::string, ZuvirFile::SaveError>& bytes) {
  // An ASSERT cannot be used in a function that returns a value, so a failure is noted here and an
  // empty text returned. The caller's own checks then fail too instead of reading an error as
  // bytes.
  EXPECT_TRUE(bytes);
  return bytes ? ZuvirFile::unwrap(*bytes).value_or("") : "";
}

}  // namespace

TEST(ZuvirSetMaking, IdentitiesByKind) {
  PluginBundles bundles;
  // The bundle id is the only source of the maker "acme" for the VST3 item, whose folder names
  // none.
  bundles.addVST3("com.acme.echo", {"Echo"});
  auto vst3 = item(ItemKind::plugin, "vst3/Echo", "Echo");
  vst3.format = "VST3";
  vst3.folder = "Plug-Ins";  // no folder maker: the bundles name it
  vst3.role = ItemRole::effect;
  auto au = item(ItemKind::plugin, "au/Echo", "Echo");
  au.format = "AU";
  // The maker is the part after the slash, and it is compared in lower case: "zeta audio".
  au.folder = "Plug-Ins / Zeta Audio";
  auto preset = item(ItemKind::preset, "user_library/Presets/Soft Pad.adv", "Soft Pad");
  preset.target = "Acme Synth";
  preset.size = 100;
  // Only the extension is put into lower case: "Kit.ADG" becomes "Kit.adg", while "Soft Pad.adv"
  // keeps its capitals. The target counts for a preset but not for a rack.
  auto rack = item(ItemKind::rack, "packs/P/Kit.ADG", "Kit");
  rack.target = "ignored";
  auto device = item(ItemKind::device, "devices/Echo", "Echo");
  device.format = "ignored";
  device.target = "ignored";

  // Starts from an identity with just a name and a kind. Fields that a case leaves alone keep
  // their defaults, so the comparison also proves that ignored values did not get in.
  auto want = [](std::string name, ItemKind kind) {
    ItemIdentity i;
    i.name = std::move(name);
    i.kind = kind;
    return i;
  };
  ItemIdentity vst3Want = want("Echo", ItemKind::plugin);
  vst3Want.role = ItemRole::effect;
  vst3Want.format = "VST3";
  vst3Want.maker = "acme";
  ItemIdentity auWant = want("Echo", ItemKind::plugin);
  auWant.format = "AU";
  auWant.maker = "zeta audio";
  ItemIdentity presetWant = want("Soft Pad", ItemKind::preset);
  presetWant.fileName = "Soft Pad.adv";
  presetWant.target = "Acme Synth";
  presetWant.size = 100;
  ItemIdentity rackWant = want("Kit", ItemKind::rack);
  rackWant.fileName = "Kit.adg";
  const std::pair<LaunchItem, ItemIdentity> cases[] = {
      {vst3, vst3Want}, {au, auWant}, {preset, presetWant}, {rack, rackWant}, {device, want("Echo", ItemKind::device)},
  };
  for (const auto& [i, w] : cases) EXPECT_EQ(ItemIdentity::of(i, bundles), w) << i.id;
}

TEST(ZuvirSetMaking, SetOfTheLayout) {
  ZuvirConfig config;
  // Three kinds of placed item: one the library knows, one known by nothing but its id, and one
  // with only a remembered name. "elsewhere" has settings but no place in the layout.
  config.pages[0].slots[0].content = Slot::item("plugin/Echo");
  config.pages[0].slots[1].content = Slot::item("user_library/Presets/Audio Effects/Gone.adv");
  config.pages[1].slots[0].content = Slot::item("places/ana/Remembered.adg");
  config.folders = {ZuvirFolder{UUID::random(), "Keys", {"plugin/Piano"}, std::nullopt, std::nullopt}};
  config.names = {{"plugin/Echo", "Old Echo name"}, {"places/ana/Remembered.adg", "Remembered"}, {"elsewhere", "E"}};
  config.itemColors = {{"plugin/Echo", *SlotColor::fromHex("#112233")}, {"elsewhere", *SlotColor::fromHex("#445566")}};
  config.itemPlacements = {{"elsewhere", Placement::after}};
  const std::map<std::string, LaunchItem> library{{"plugin/Echo", item(ItemKind::plugin, "plugin/Echo", "Echo")},
                                                  {"plugin/Piano", item(ItemKind::plugin, "plugin/Piano", "Piano")}};
  const ZuvirSet set = ZuvirSet::from("My set", config, library, PluginBundles(), "1.2.3", created);

  EXPECT_EQ(set.pages, config.pages);
  EXPECT_EQ(set.folders, config.folders);
  // Settings are kept only for placed items, so the colour of "elsewhere" is left behind. Its
  // placement was the only one, which makes the whole placement map absent instead of empty.
  EXPECT_EQ(set.itemColors.size(), 1u);
  EXPECT_FALSE(set.itemFaces);
  EXPECT_FALSE(set.itemPlacements);
  // The library's name beats the remembered "Old Echo name", and the remembered name is used when
  // the library lacks the item. The item with neither gets no entry.
  EXPECT_EQ(set.names, (std::map<std::string, std::string>{
                           {"plugin/Echo", "Echo"}, {"plugin/Piano", "Piano"}, {"places/ana/Remembered.adg", "Remembered"}}));
  ASSERT_TRUE(set.identities);
  // Three items from the slots and one from inside the folder.
  EXPECT_EQ(set.identities->size(), 4u);
  // Neither the library nor the remembered names know this item, so its name, role and file name
  // can only come from the id's own path.
  const auto& gone = set.identities->at("user_library/Presets/Audio Effects/Gone.adv");
  EXPECT_EQ(gone.name, "Gone");
  EXPECT_EQ(gone.role, ItemRole::effect);
  EXPECT_EQ(gone.fileName, "Gone.adv");
  EXPECT_EQ(set.meta, (ZuvirSet::Meta{"My set", "2026-05-06", "1.2.3", "1.0.0"}));

  // Written portable for a user called "ana", and read back.
  const auto bytes = ZuvirFile::encode(set, LocalNames({"ana"}));
  const std::string json = jsonOf(bytes);
  EXPECT_NE(json.find("\"places/{place}/Remembered.adg\""), std::string::npos);
  // The user's name must not leave the computer in any id, so the whole JSON is searched and not
  // just the one key.
  EXPECT_EQ(json.find("places/ana/"), std::string::npos);
  EXPECT_EQ(json.find("\\/"), std::string::npos);  // "/" is written as is
  EXPECT_EQ(json.find('\n'), std::string::npos);
  const auto back = ZuvirSet::decode(*bytes, "1.0.0");
  ASSERT_TRUE(back);
  EXPECT_TRUE(back->identities->contains("places/{place}/Remembered.adg"));
  EXPECT_EQ(back->names.at("places/{place}/Remembered.adg"), "Remembered");

  // An empty layout: colours as an empty object, no faces, placements or
  // identities, metadata always.
  const std::string empty = jsonOf(ZuvirFile::encode(ZuvirSet::from("E", ZuvirConfig(), {}, PluginBundles(), "1.0.0", created), LocalNames()));
  EXPECT_NE(empty.find("\"itemColors\":{}"), std::string::npos);
  for (const char* absent : {"itemFaces", "itemPlacements", "identities"}) EXPECT_EQ(empty.find(absent), std::string::npos) << absent;
  EXPECT_NE(empty.find("\"meta\":{"), std::string::npos);
}

TEST(ZuvirSetMaking, SizeLimits) {
  ZuvirSet set = ZuvirSet::from("Big", ZuvirConfig(), {}, PluginBundles(), "1.0.0", created);
  set.names["x"] = "";
  // Measures the document with an empty name, quotes and key included. Each added "a" is one byte
  // of JSON, so 4'000'000 - base letters land exactly on the limit.
  const std::size_t base = jsonOf(ZuvirFile::encode(set, LocalNames())).size();
  set.names["x"] = std::string(4'000'000 - base, 'a');
  EXPECT_EQ(jsonOf(ZuvirFile::encode(set, LocalNames())).size(), 4'000'000u);
  // The limit itself is allowed; one byte more is refused.
  set.names["x"] += "a";
  EXPECT_EQ(ZuvirFile::encode(set, LocalNames()).error(), ZuvirFile::SaveError::tooBig);
  EXPECT_EQ(ZuvirFile::description(ZuvirFile::SaveError::tooBig), "This wheel is too big to save as one file.");

  // Names that do not compress: small JSON, but too big once sealed.
  std::mt19937 random(7);
  // No quote or backslash is among these, since JSON would escape them and the text would grow.
  const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+-_.,;:!?()[]{}<>=*&%$#@~";
  auto noise = [&](std::size_t n) {
    std::string s(n, ' ');
    for (auto& c : s) c = alphabet[random() % alphabet.size()];
    return s;
  };
  set.names["x"] = noise(1'000'000);
  const auto fits = ZuvirFile::encode(set, LocalNames());
  ASSERT_TRUE(fits);
  // Must stop the test here: the subtraction below is unsigned and would wrap round to a huge
  // length.
  ASSERT_LE(fits->size(), 1'000'000u);
  // A character drawn from 87 signs carries about 6.4 bits, so 1.3 of them per free byte need
  // about 1.05 bytes even when packed well. That passes the sealed limit while the JSON stays far
  // below its own 4'000'000.
  set.names["y"] = noise((1'000'000 - fits->size()) * 13 / 10 + 64);
  EXPECT_EQ(ZuvirFile::encode(set, LocalNames()).error(), ZuvirFile::SaveError::tooBig);
}

TEST(ZuvirSetMaking, ApplyReplacesTheLayout) {
  ZuvirConfig config;
  for (int i = 0; i < 5; ++i) config.folders.push_back(ZuvirFolder{UUID::random(), "Old " + std::to_string(i), {}, std::nullopt, std::nullopt});
  // "mine" is an item the set does not mention and "shared" is one it holds. Each map below shows
  // what becomes of the two.
  config.itemColors = {{"mine", *SlotColor::fromHex("#010203")}, {"shared", *SlotColor::fromHex("#010203")}};
  config.itemFaces = {{"mine", BubbleFace::makeInitials()}, {"shared", BubbleFace::makeInitials()}};
  config.itemPlacements = {{"mine", Placement::after}, {"shared", Placement::after}};
  config.names = {{"mine", "Mine"}, {"shared", "Ours"}};
  config.smartFillWhenReady = true;
  config.recents = {"mine"};

  ZuvirSet set;
  set.pages = ZuvirPage::normalized({});
  const ZuvirFolder keys{UUID::random(), "Keys", {"shared"}, std::nullopt, std::nullopt};
  set.folders = {keys};
  set.pages[0].slots[0].content = Slot::folder(keys.id);
  set.pages[0].slots[1].content = Slot::folder(UUID::random());  // a folder the set does not hold
  set.pages[0].slots[1].face = BubbleFace::makeInitials();
  set.pages[0].slots[2].content = Slot::item("new");
  // "unplaced" has a colour and a name but sits in no slot or folder, so apply must not bring it
  // in.
  set.itemColors = {{"new", *SlotColor::fromHex("#AABBCC")}, {"unplaced", *SlotColor::fromHex("#AABBCC")}};
  set.itemPlacements = std::map<std::string, Placement>{{"shared", Placement::newTrack}};
  set.names = {{"shared", "Theirs"}, {"unplaced", "U"}};

  ZuvirConfig once = config;
  once.apply(set);
  ASSERT_EQ(once.folders.size(), 1u);
  // The folder gets a new id, and the slot that showed it has to follow to that id; otherwise the
  // bubble would point at nothing.
  EXPECT_NE(once.folders[0].id, keys.id);
  EXPECT_EQ(once.folders[0].name, "Keys");
  EXPECT_EQ(once.pages[0].slots[0].content, Slot::folder(once.folders[0].id));
  // A slot whose folder is not in the set is emptied, and its face goes with the content.
  EXPECT_FALSE(once.pages[0].slots[1].content);
  EXPECT_FALSE(once.pages[0].slots[1].face);
  EXPECT_NE(once.pages[0].id, set.pages[0].id);
  EXPECT_NE(once.pages[0].slots[2].id, set.pages[0].slots[2].id);
  // Colours are replaced as a whole, so even "mine" loses its colour. Faces, placements and names
  // below keep their entries for items outside the set.
  EXPECT_EQ(once.itemColors, (std::map<std::string, SlotColor>{{"new", *SlotColor::fromHex("#AABBCC")}}));
  // The set has no faces: ours stay outside its items, and its items lose theirs.
  EXPECT_EQ(once.itemFaces, (std::map<std::string, BubbleFace>{{"mine", BubbleFace::makeInitials()}}));
  // For an item in the set the set's placement wins, here newTrack over after.
  EXPECT_EQ(once.itemPlacements, (std::map<std::string, Placement>{{"mine", Placement::after}, {"shared", Placement::newTrack}}));
  EXPECT_EQ(once.names, (std::map<std::string, std::string>{{"mine", "Mine"}, {"shared", "Theirs"}}));
  // Applying a set turns off the waiting smart fill, but the recent items are the user's own and
  // stay.
  EXPECT_FALSE(once.smartFillWhenReady);
  EXPECT_EQ(once.recents, config.recents);

  // Twice: new ids each time, the same content.
  ZuvirConfig twice = once;
  twice.apply(set);
  EXPECT_NE(twice.folders[0].id, once.folders[0].id);
  EXPECT_NE(twice.pages[0].id, once.pages[0].id);
  EXPECT_EQ(twice.pages[0].slots[2].content, once.pages[0].slots[2].content);
  EXPECT_EQ(twice.pages[0].slots[0].content, Slot::folder(twice.folders[0].id));
  EXPECT_EQ(twice.itemColors, once.itemColors);
}

TEST(ItemRemap, KeysPagesAndFolders) {
  const std::map<std::string, std::string> ids{{"old", "new"}, {"gone", "fresh"}};
  const std::map<std::string, std::string> names{{"old", "Old"}, {"new", "New"}, {"gone", "Gone"}};
  // "old" moves to "new", but "new" already has a value, and that one stays. "gone" moves to
  // "fresh", where nothing stood in the way.
  EXPECT_EQ(ItemRemap::keys(names, ids), (std::map<std::string, std::string>{{"new", "New"}, {"fresh", "Gone"}}));
  const std::map<std::string, int> colors{{"old", 1}, {"new", 2}, {"fresh", 3}};
  // The third argument lists the targets whose present value counts. With "new" listed its 2
  // stays. "fresh" is not listed and loses its 3, and "gone" has no colour to move there.
  EXPECT_EQ(ItemRemap::keys(colors, ids, std::set<std::string>{"new"}), (std::map<std::string, int>{{"new", 2}}));
  // With no target listed, the 2 of "new" is dropped first and the 1 of "old" takes its place.
  EXPECT_EQ(ItemRemap::keys(colors, ids, std::set<std::string>{}), (std::map<std::string, int>{{"new", 1}}));
  // Entries apply in text order of the old id: a chain a → b → c moves a's value once.
  EXPECT_EQ(ItemRemap::keys(std::map<std::string, int>{{"a", 1}}, {{"a", "b"}, {"b", "c"}}), (std::map<std::string, int>{{"c", 1}}));

  ZuvirFolder folder{UUID::random(), "F", {"x", "old", "y", "new"}, std::nullopt, std::nullopt};
  // The renamed "old" takes the earlier position, and the "new" that stood last is then a
  // duplicate and goes.
  EXPECT_EQ(ItemRemap::folders({folder}, ids)[0].items, (std::vector<std::string>{"x", "new", "y"}));
  auto pages = ZuvirPage::normalized({});
  pages[0].slots[0].content = Slot::item("old");
  pages[0].slots[1].content = Slot::item("new");
  const auto remapped = ItemRemap::pages(pages, ids);
  EXPECT_EQ(remapped[0].slots[0].content, Slot::item("new"));
  // Unlike a folder, a page may hold the same item twice; both slots stay, and they keep their own
  // ids.
  EXPECT_EQ(remapped[0].slots[1].content, Slot::item("new"));
  EXPECT_EQ(remapped[0].slots[0].id, pages[0].slots[0].id);

  ZuvirSet set;
  set.pages = pages;
  set.names = names;
  // Mapping ids onto themselves must change nothing, not even drop an entry as its own duplicate.
  EXPECT_EQ(set.remapped({{"old", "old"}, {"new", "new"}}), set);
  EXPECT_EQ(set.remapped(ids).names, (std::map<std::string, std::string>{{"new", "New"}, {"fresh", "Gone"}}));

  ZuvirConfig config;
  config.pages = pages;
  config.itemColors = {{"old", *SlotColor::fromHex("#000001")}, {"new", *SlotColor::fromHex("#000002")}};
  config.names = names;
  config.recents = {"old"};
  // The second argument works like the third one of keys(): the colour of "new" stays and that of
  // "old" is dropped.
  config.adoptMatches(ids, {"new"});
  EXPECT_EQ(config.itemColors, (std::map<std::string, SlotColor>{{"new", *SlotColor::fromHex("#000002")}}));
  EXPECT_EQ(config.pages[0].slots[0].content, Slot::item("new"));
  // Recent items are not remapped, unlike pages and colours.
  EXPECT_EQ(config.recents, std::vector<std::string>{"old"});
}

TEST(ZuvirSetMatch, Summary) {
  // Of 7 bubbles, one is unchecked and one is outside the library, which leaves 5 ready. The 2
  // matched by name are among those 5 and are not taken off.
  ZuvirSetMatch full{7, {{"a", "A"}, {"b", "B"}}, {}, {"c"}, {"d"}, 1};
  EXPECT_EQ(full.ready(), 5);
  EXPECT_EQ(full.summary(), "5 bubbles ready, 2 matched by name, 1 not checked yet, 1 outside the library, 1 folder left out");
  EXPECT_EQ((ZuvirSetMatch{1, {}, {}, {}, {}, 0}).summary(), "1 bubble ready");
  // With no bubbles at all there is no summary, even though three folders were left out.
  EXPECT_EQ((ZuvirSetMatch{0, {}, {}, {}, {}, 3}).summary(), "");
  // Both bubbles are missing, so 0 are ready. That count is still shown because the set does have
  // bubbles, while other parts that are zero are omitted.
  EXPECT_EQ((ZuvirSetMatch{2, {}, {"a", "b"}, {}, {}, 2}).summary(), "0 bubbles ready, 2 not found on this computer, 2 folders left out");
}
