/*
 * Pins how saved item ids are matched to a local library, from the key of one item, through the
 * choice among candidates, to a whole set and a pending import that is checked again as scans
 * finish. Helpers build the library side as LaunchItems and the wanted side as ItemIdentity
 * values. A matcher takes the items, a preferred plugin format, picked ids and plugin bundles; its
 * pass over a set sorts ids into matched, not found, unchecked or outside. The import tests carry
 * one config through successive checks, so the order of their steps matters.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "ZuvirCore/LibraryGroups.hpp"
#include "ZuvirCore/LibraryMatcher.hpp"
#include "ZuvirCore/LocalNames.hpp"
#include "ZuvirCore/ZuvirConfig.hpp"
#include "ZuvirCore/ZuvirSet.hpp"

#include "SetItems.hpp"

using namespace ZuvirCore;

namespace {

using setitems::item;

// A null size stands for one that is not known, which matching treats differently from a size that
// disagrees. The default source ranks before "Packs".
LaunchItem rack(std::string id, std::string name, std::optional<std::int64_t> size, std::string source = "User Library") {
  auto i = item(ItemKind::rack, std::move(id), std::move(name));
  i.size = size;
  i.source = std::move(source);
  return i;
}

// The maker is read from the folder text, as in "Plug-Ins / Acme"; the default folder names none.
LaunchItem plugin(std::string id, std::string name, std::string format, std::string folder = "Plug-Ins") {
  auto i = item(ItemKind::plugin, std::move(id), std::move(name));
  i.format = std::move(format);
  i.folder = std::move(folder);
  return i;
}

// Fields left out stay null. Without a file name an item is looked up by its name, and without a
// size no candidate is ruled out by size.
ItemIdentity identity(ItemKind kind, std::string name, std::optional<std::string> fileName = std::nullopt,
                      std::optional<std::int64_t> size = std::nullopt) {
  ItemIdentity i;
  i.kind = kind;
  i.name = std::move(name);
  i.fileName = std::move(fileName);
  i.size = size;
  return i;
}

// Comparing optional ids lets one expectation cover both the right item and no item at all.
std::optional<std::string> idOf(const std::optional<LaunchItem>& found) {
  return found ? std::optional(found->id) : std::nullopt;
}

// Constant answers for the known and covered predicates: covered decides whether an unmatched id
// counts as not found or merely as unchecked.
const auto never = [](const std::string&) { return false; };
const auto always = [](const std::string&) { return true; };

}  // namespace

TEST(LibraryMatcher, Keys) {
  struct Case {
    ItemKind kind;
    std::string name, stem;
    std::optional<std::string> target;
    std::optional<std::string> want;
  };
  const Case cases[] = {
      {ItemKind::other, "Echo", "Echo", std::nullopt, std::nullopt},
      {ItemKind::device, " Grand  Piano ", "", std::nullopt, "device:grandpiano"},
      {ItemKind::rack, "ignored", "Bass-Line 2", std::nullopt, "rack:bass-line2"},
      {ItemKind::max, "ignored", "  ", std::nullopt, std::nullopt},
      {ItemKind::preset, "ignored", "Soft Pad", "Acme Synth", "preset:acmesynth:softpad"},
      {ItemKind::preset, "ignored", "Soft Pad", std::nullopt, std::nullopt},
      {ItemKind::preset, "ignored", "Soft Pad", " \n", std::nullopt},
      {ItemKind::plugin, "Échø (x64)", "", std::nullopt, "plugin:" + LibraryGroups::pluginName("Échø (x64)").key},
  };
  for (const auto& c : cases) EXPECT_EQ(LibraryMatcher::key(c.kind, c.name, c.stem, c.target), c.want) << c.name << c.stem;
}

TEST(LibraryMatcher, FileItemsBySizeExtensionAndRole) {
  const LibraryMatcher m({rack("packs/P/Bass.adg", "Bass", std::nullopt, "Packs"), rack("user_library/Bass.adg", "Bass", 100),
                          rack("user_library/Lead.adg", "Lead", 300), rack("user_library/Bass.xyz", "Bass.xyz", 5)},
                         PluginFormat::VST3, {}, PluginBundles());
  // Known extension (any case) cut from the stem; an unknown one kept.
  EXPECT_EQ(idOf(m.match(identity(ItemKind::rack, "x", "Bass.ADG", 100))), "user_library/Bass.adg");
  EXPECT_EQ(idOf(m.match(identity(ItemKind::rack, "x", "Bass.xyz"))), "user_library/Bass.xyz");
  // Without a size the source decides: User Library before the Pack.
  EXPECT_EQ(idOf(m.match(identity(ItemKind::rack, "Bass"))), "user_library/Bass.adg");
  // Another known size: a different rack, even as the only candidate.
  EXPECT_EQ(idOf(m.match(identity(ItemKind::rack, "Lead", "Lead.adg", 299))), std::nullopt);
  // Size 7 rules out the User Library rack, whose size is 100. The Pack rack has no known size, so
  // nothing contradicts it and it wins despite its lower-ranked source.
  EXPECT_EQ(idOf(m.match(identity(ItemKind::rack, "Bass", "Bass.adg", 7))), "packs/P/Bass.adg");
  // A rack of another role stays out; a preset of another role does not.
  auto roled = identity(ItemKind::rack, "Lead", "Lead.adg");
  // The wanted rack carries no size and its name fits, so the role is the only thing that can
  // reject the Lead.
  roled.role = ItemRole::effect;
  LaunchItem lead = rack("user_library/Lead.adg", "Lead", 300);
  lead.role = ItemRole::instrument;
  LaunchItem preset = item(ItemKind::preset, "user_library/Presets/Pad.adv", "Pad");
  preset.target = "Acme Synth";
  preset.role = ItemRole::instrument;
  const LibraryMatcher roles({lead, preset}, PluginFormat::VST3, {}, PluginBundles());
  EXPECT_EQ(idOf(roles.match(roled)), std::nullopt);
  auto pad = identity(ItemKind::preset, "Pad", "Pad.adv");
  pad.role = ItemRole::effect;
  EXPECT_EQ(idOf(roles.match(pad)), std::nullopt);  // no target: never
  // Targets are folded like names, so the case and the doubled space do not matter.
  pad.target = "acme  synth";
  EXPECT_EQ(idOf(roles.match(pad)), "user_library/Presets/Pad.adv");
}

TEST(LibraryMatcher, TiesGoToShorterIdThenTextOrderUnlessPicked) {
  // Equal ranks throughout (devices rank only by pick).
  struct Case {
    std::vector<std::string> ids;
    std::set<std::string> picks;
    std::string want;
  };
  // In each case the winner is listed second, so simply taking the first candidate would fail. The
  // last case is the first one's pair again with the longer id picked, which shows that a pick
  // outweighs length.
  const Case cases[] = {
      {{"audio_effects/Echo", "a/Echo"}, {}, "a/Echo"},
      {{"a/Echo_b", "a/Echo_a"}, {}, "a/Echo_a"},
      // Composed, "é" is one character and sorts after "e": the decomposed
      // id is as long as the composed one and loses on "b" > "a".
      {{"a/e\u0301b", "a/\u00e9a"}, {}, "a/\u00e9a"},
      {{"a/Echo", "audio_effects/Echo"}, {"audio_effects/Echo"}, "audio_effects/Echo"},
  };
  for (const auto& c : cases) {
    std::vector<LaunchItem> items;
    for (const auto& id : c.ids) items.push_back(item(ItemKind::device, id, "Echo"));
    const LibraryMatcher m(items, PluginFormat::VST3, c.picks, PluginBundles());
    EXPECT_EQ(idOf(m.match(identity(ItemKind::device, "echo"))), c.want) << c.want;
  }
}

TEST(LibraryMatcher, PluginsByMakerPartsVariantPickAndFormat) {
  // "Acme" is the first word of "Acme Audio", so these two count as one maker, while "Zeta" fits
  // neither. The bare VST names no maker at all.
  const auto acmeAU = plugin("plugins/au/Bass", "Bass", "AU", "Plug-Ins / Acme");
  const auto acmeVST3 = plugin("plugins/vst3/Bass", "Bass", "VST3", "Plug-Ins / Acme Audio");
  const auto acmeMono = plugin("plugins/vst3/Bass Mono", "Bass (Mono)", "VST3", "Plug-Ins / Acme");
  const auto zetaAU = plugin("plugins/au/Zeta Bass", "Bass", "AU", "Plug-Ins / Zeta");
  const auto bare = plugin("plugins/vst/Bass", "Bass", "VST");

  // Both null and an empty text mean that no maker is wanted.
  auto named = [](std::optional<std::string> maker, std::string name = "Bass") {
    auto i = identity(ItemKind::plugin, std::move(name));
    i.maker = std::move(maker);
    return i;
  };
  struct Case {
    std::string what;
    std::vector<LaunchItem> items;
    std::set<std::string> picks;
    ItemIdentity wanted;
    std::optional<std::string> want;
  };
  // Without a wanted maker, a Bass from Acme and one from Zeta are ambiguous and give nothing,
  // while Acme and Acme Audio do not clash and leave the choice to the format. The variant weighs
  // more than the format: plain "Bass" takes the AU build although VST3 is preferred and the Mono
  // build has it. A wanted maker that fits no candidate rejects those that name another maker, but
  // accepts one that names none.
  const Case cases[] = {
      {"makerless across two makers", {acmeAU, zetaAU}, {}, named(std::nullopt), std::nullopt},
      {"makerless, one part: format order", {acmeAU, acmeVST3}, {}, named(""), "plugins/vst3/Bass"},
      {"variant before format", {acmeMono, acmeAU}, {}, named(std::nullopt), "plugins/au/Bass"},
      {"mono wanted", {acmeMono, acmeAU}, {}, named(std::nullopt, "Bass (Mono)"), "plugins/vst3/Bass Mono"},
      {"a pick before format", {acmeAU, acmeVST3}, {"plugins/au/Bass"}, named(std::nullopt), "plugins/au/Bass"},
      {"maker chooses among makers", {acmeAU, zetaAU}, {}, named(" ZETA "), "plugins/au/Zeta Bass"},
      {"maker at a word boundary", {zetaAU, acmeVST3}, {}, named("Acme"), "plugins/vst3/Bass"},
      {"unknown maker, candidates name makers", {acmeAU}, {}, named("Other"), std::nullopt},
      {"unknown maker, makerless library", {bare}, {}, named("Other"), "plugins/vst/Bass"},
  };
  for (const auto& c : cases) {
    const LibraryMatcher m(c.items, PluginFormat::VST3, c.picks, PluginBundles());
    EXPECT_EQ(idOf(m.match(c.wanted)), c.want) << c.what;
  }
  // The bundles name a VST build's maker.
  PluginBundles bundles;
  bundles.addVST2("com.zeta.bass", "Bass");
  // AU is preferred here and acmeAU is on offer, so the VST result cannot come from the format
  // order.
  const LibraryMatcher withBundles({acmeAU, bare}, PluginFormat::AU, {}, bundles);
  EXPECT_EQ(idOf(withBundles.match(named("zeta"))), "plugins/vst/Bass");
}

TEST(LibraryMatcher, PortablePlaceIds) {
  // The {place} part stands for whatever the place is called locally; the path after it has to
  // agree.
  const std::string portable = "places/{place}/Drums/Kit.adg";
  const auto anna = rack("places/Anna/Drums/Kit.adg", "Kit", 10, "Places");
  const auto ben = rack("places/Ben/Drums/Kit.adg", "Kit", 20, "Places");
  const auto kit = identity(ItemKind::rack, "Kit", "Kit.adg", 20);

  const LibraryMatcher one({anna}, PluginFormat::VST3, {}, PluginBundles());
  EXPECT_EQ(one.localID(portable, std::nullopt), anna.id);
  // The wanted size is 20 and Anna's rack has 10, yet it is accepted because it is the only one
  // with this tail.
  EXPECT_EQ(one.localID(portable, kit), anna.id);  // the tail decides, not the size
  // Only the placeholder is translated. A real place name such as Carl is not redirected to Anna.
  EXPECT_EQ(one.localID("places/Carl/Drums/Kit.adg", std::nullopt), std::nullopt);

  const LibraryMatcher two({anna, ben}, PluginFormat::VST3, {}, PluginBundles());
  // Two places share the tail, so the id alone is ambiguous. The identity's size of 20 then
  // singles out Ben's rack.
  EXPECT_EQ(two.localID(portable, std::nullopt), std::nullopt);
  EXPECT_EQ(two.localID(portable, kit), ben.id);
}

TEST(LibraryMatcher, WholePass) {
  const std::vector<LaunchItem> library{rack("user_library/Kit.adg", "Kit", 10), rack("user_library/Own.adg", "Own", 5)};
  std::set<std::string> known;
  for (const auto& i : library) known.insert(i.id);
  const LibraryMatcher m(library, PluginFormat::VST3, {}, PluginBundles());
  const auto kit = identity(ItemKind::rack, "Kit", "Kit.adg", 10);
  const auto own = identity(ItemKind::rack, "Own", "Own.adg", 5);

  // Text order is foo, packs/A, packs/B, places/X/Gone, places/X/Own, user_library/Own. Only the
  // last is in the library already; three ids compete for the one Kit and places/X/Own wants a
  // rack the set itself uses.
  const std::set<std::string> setItems{"packs/B/Kit.adg", "packs/A/Kit.adg", "foo/Kit.adg", "user_library/Own.adg",
                                       "places/X/Own.adg", "places/X/Gone.adg"};
  const std::map<std::string, ItemIdentity> ids{{"packs/A/Kit.adg", kit}, {"packs/B/Kit.adg", kit},
                                                {"foo/Kit.adg", kit},     {"places/X/Own.adg", own}};
  const auto isKnown = [&](const std::string& id) { return known.contains(id); };
  // Coverage separates the unmatched: packs/B/Kit.adg was looked for and is not found, while the
  // places ids are only unchecked.
  const auto packsScanned = [](const std::string& id) { return id.starts_with("packs/"); };

  const ZuvirSetMatch out = m.match(setItems, ids, isKnown, packsScanned);
  EXPECT_EQ(out.total, 6);
  // The first id in text order wins the contested rack; the set's own id
  // reserves "Own" for itself.
  EXPECT_EQ(out.matched, (std::map<std::string, std::string>{{"packs/A/Kit.adg", "user_library/Kit.adg"}}));
  EXPECT_EQ(out.notFound, std::vector<std::string>{"packs/B/Kit.adg"});
  EXPECT_EQ(out.unchecked, (std::vector<std::string>{"places/X/Gone.adg", "places/X/Own.adg"}));
  // This id sorts before packs/A and has a fitting identity, yet it neither takes the Kit nor
  // counts as not found.
  EXPECT_EQ(out.outside, std::vector<std::string>{"foo/Kit.adg"});
  EXPECT_EQ(out.foldersLeftOut, 0);
  // Ready counts the known Own and the matched Kit; one not found, two unchecked and one outside
  // make up the rest of the 6.
  EXPECT_EQ(out.ready(), 2);

  // With an explicit used set the set's ids no longer reserve anything.
  const ZuvirSetMatch free = m.match({"places/X/Own.adg"}, ids, isKnown, always, std::set<std::string>{});
  EXPECT_EQ(free.matched, (std::map<std::string, std::string>{{"places/X/Own.adg", "user_library/Own.adg"}}));
}

TEST(LibraryMatcher, SetMatchedAgainstLibrary) {
  ZuvirSet set;
  // Normalizing an empty list supplies the pages and slots that the next lines index.
  set.pages = ZuvirPage::normalized({});
  set.pages[0].slots[0].content = Slot::item("packs/Old/Kit.adg");
  set.pages[0].slots[1].content = Slot::item("user_library/Own.adg");
  // The Kit sits both in a slot and in this folder but counts once, so the set has three ids. Gone
  // has neither an identity nor a namesake in the library.
  set.folders = {ZuvirFolder{UUID::random(), "F", {"packs/Old/Kit.adg", "packs/Old/Gone.adg"}, std::nullopt, std::nullopt}};
  set.names = {{"packs/Old/Kit.adg", "Kit"}};
  set.identities = {{{"packs/Old/Kit.adg", identity(ItemKind::rack, "Kit", "Kit.adg", 10)}}};
  set.foldersLeftOut = 2;
  const std::vector<LaunchItem> library{rack("user_library/Kit.adg", "Kit", 10), rack("user_library/Own.adg", "Own", 5)};

  // The rewritten set comes back beside the outcome. The same set is matched again further down,
  // which relies on it still holding its packs/Old ids.
  const auto [rewritten, outcome] = set.matched(library, PluginFormat::VST3, {}, PluginBundles(), always);
  EXPECT_EQ(outcome.matched, (std::map<std::string, std::string>{{"packs/Old/Kit.adg", "user_library/Kit.adg"}}));
  EXPECT_EQ(outcome.notFound, std::vector<std::string>{"packs/Old/Gone.adg"});
  EXPECT_EQ(outcome.foldersLeftOut, 2);
  EXPECT_EQ(outcome.summary(), "2 bubbles ready, 1 matched by name, 1 not found on this computer, 2 folders left out");
  EXPECT_EQ(rewritten.pages[0].slots[0].content, Slot::item("user_library/Kit.adg"));
  // An id that is not found keeps its place in the folder instead of being removed; only matched
  // ids are replaced.
  EXPECT_EQ(rewritten.folders[0].items, (std::vector<std::string>{"user_library/Kit.adg", "packs/Old/Gone.adg"}));
  EXPECT_EQ(rewritten.names, (std::map<std::string, std::string>{{"user_library/Kit.adg", "Kit"}}));

  // Everything known: nothing changes.
  const auto [same, all] =
      set.matched({rack("packs/Old/Kit.adg", "Kit", 1), rack("user_library/Own.adg", "Own", 5),
                   rack("packs/Old/Gone.adg", "Gone", 1)},
                  PluginFormat::VST3, {}, PluginBundles(), always);
  // The library's Kit has size 1 and the saved identity says 10, but an id that is already known
  // is taken as it is, without comparing.
  EXPECT_EQ(same, set);
  EXPECT_TRUE(all.matched.empty());
  EXPECT_EQ(all.ready(), all.total);
}

TEST(PendingImportCheck, ProgressFinishAndDrop) {
  const std::vector<LaunchItem> library{rack("packs/P/Kit.adg", "Kit", 10)};
  const LibraryMatcher m(library, PluginFormat::VST3, {}, PluginBundles());
  const auto isKnown = [](const std::string& id) { return id == "packs/P/Kit.adg"; };
  const auto packsScanned = [](const std::string& id) { return id.starts_with("packs/"); };

  ZuvirConfig config;
  // With no import pending there is no outcome at all, unlike the finished import at the end,
  // which returns one with a total of 0.
  EXPECT_EQ(config.checkPendingImport(m, isKnown, packsScanned), std::nullopt);

  config.pages[0].slots[0].content = Slot::item("places/X/Kit.adg");
  config.pages[0].slots[1].content = Slot::item("places/X/Lead.adg");
  config.pages[0].slots[2].content = Slot::item("user_library/Here.adg");
  config.names = {{"places/X/Kit.adg", "Kit"}};
  const std::map<std::string, ItemIdentity> ids{{"places/X/Kit.adg", identity(ItemKind::rack, "Kit", "Kit.adg", 10)},
                                                {"places/X/Lead.adg", identity(ItemKind::rack, "Lead", "Lead.adg")}};
  // The first list holds all ids of the set, the second only those still waiting. Here.adg is not
  // waiting, so the checks pass over it although isKnown would deny it: two ids end up unchecked,
  // not three.
  const PendingImport pending("Set", {"places/X/Kit.adg", "places/X/Lead.adg", "user_library/Here.adg"},
                              {"places/X/Kit.adg", "places/X/Lead.adg"}, ids, false, 3);

  // Nothing scanned yet, nothing matched: the same ids wait, the count stays.
  config.pendingImport = pending;
  // Nothing is known and nothing is covered, so both waiting ids stay unchecked rather than being
  // given up as not found.
  const LibraryMatcher empty({}, PluginFormat::VST3, {}, PluginBundles());
  auto none = config.checkPendingImport(empty, never, never);
  ASSERT_TRUE(none);
  EXPECT_EQ(none->unchecked.size(), 2u);
  EXPECT_EQ(none->foldersLeftOut, 3);
  // Even a check without a match turns the flag from false to true, while the 3 folders left out
  // stay stored for a later report.
  EXPECT_EQ(config.pendingImport,
            PendingImport(pending.name, pending.setItems, pending.waiting, ids, true, 3));

  // One found: adopted into the layout, the rest waits, the count is reported.
  auto some = config.checkPendingImport(m, isKnown, packsScanned);
  ASSERT_TRUE(some);
  EXPECT_EQ(some->matched, (std::map<std::string, std::string>{{"places/X/Kit.adg", "packs/P/Kit.adg"}}));
  EXPECT_EQ(some->unchecked, std::vector<std::string>{"places/X/Lead.adg"});
  EXPECT_EQ(some->foldersLeftOut, 3);
  EXPECT_EQ(config.pages[0].slots[0].content, Slot::item("packs/P/Kit.adg"));
  EXPECT_EQ(config.names, (std::map<std::string, std::string>{{"packs/P/Kit.adg", "Kit"}}));
  // The matched id is replaced in the set's list and leaves the waiting list, but the identities
  // keep their old keys. The folder count was reported with this match and is cleared, so it is
  // not reported again.
  EXPECT_EQ(config.pendingImport,
            PendingImport("Set", {"packs/P/Kit.adg", "places/X/Lead.adg", "user_library/Here.adg"},
                          {"places/X/Lead.adg"}, ids, true, std::nullopt));

  // The last waiting id taken off the wheels: finished, nothing to report.
  config.pages[0].slots[1].content.reset();
  auto done = config.checkPendingImport(m, isKnown, packsScanned);
  ASSERT_TRUE(done);
  EXPECT_EQ(done->total, 0);
  EXPECT_EQ(done->summary(), "");
  EXPECT_FALSE(config.pendingImport);
}

TEST(PendingImportCheck, RoundTripBetweenTwoMacs) {
  // The first Mac: a place named after its user, a User Library rack and a
  // Pack rack.
  const std::vector<LaunchItem> first{rack("places/anna/Drums/Kit.adg", "Kit", 10, "Places"),
                                      rack("user_library/Bass.adg", "Bass", 20), rack("packs/Old/Lead.adg", "Lead", 30, "Packs"),
                                      rack("user_library/Gone.adg", "Gone", 40)};
  // ZuvirSet::from is handed the library keyed by id.
  std::map<std::string, LaunchItem> firstLibrary;
  for (const auto& i : first) firstLibrary.emplace(i.id, i);
  ZuvirConfig made;
  for (std::size_t n = 0; n < first.size(); ++n) made.pages[0].slots[n].content = Slot::item(first[n].id);
  // This colour is keyed by the Lead's id and is followed to the end, where it has to have moved
  // to the new id.
  made.itemColors = {{"packs/Old/Lead.adg", *SlotColor::fromHex("#112233")}};
  const ZuvirSet original = ZuvirSet::from("Live set", made, firstLibrary, PluginBundles(), "1.2.3",
                                           std::chrono::system_clock::now());
  // Encoding with the local name "anna" puts {place} in the Kit's path, so the saved id no longer
  // carries the user's name.
  const auto bytes = ZuvirFile::encode(original, LocalNames({"anna"}));
  ASSERT_TRUE(bytes);
  const auto read = ZuvirSet::decode(*bytes, "1.2.3");
  ASSERT_TRUE(read);
  EXPECT_TRUE(read->itemIDs().contains("places/{place}/Drums/Kit.adg"));

  // The second Mac: another place name, the Bass under its own id, the Lead
  // in a Pack that is not scanned yet, no Gone.
  std::vector<LaunchItem> second{rack("places/ben/Drums/Kit.adg", "Kit", 10, "Places"),
                                 rack("user_library/Bass.adg", "Bass", 20)};
  // Both predicates capture by reference, so the later push_back and the change of packsScanned
  // take effect without building them again.
  auto isKnown = [&](const std::string& id) {
    return std::any_of(second.begin(), second.end(), [&](const LaunchItem& i) { return i.id == id; });
  };
  bool packsScanned = false;
  auto isCovered = [&](const std::string& id) { return !id.starts_with("packs/") || packsScanned; };

  // The Kit is matched through its placeholder and the Bass is known, which makes 2 ready. Gone
  // lies in the covered User Library and is not found; the Lead's Pack is not covered, so it is
  // unchecked.
  const auto [set, outcome] = read->matched(second, PluginFormat::VST3, {}, PluginBundles(), isCovered);
  EXPECT_EQ(outcome.summary(), "2 bubbles ready, 1 matched by name, 1 not found on this computer, 1 not checked yet");
  ZuvirConfig config;
  config.apply(set);
  const auto items = set.itemIDs();
  // Only the unchecked Lead waits. The set's list comes from the matched set and so already holds
  // Ben's id for the Kit. Gone was settled as not found and will not be looked up again.
  config.pendingImport = PendingImport("Live set", {items.begin(), items.end()}, outcome.unchecked,
                                       set.identities.value_or(std::map<std::string, ItemIdentity>{}), true, std::nullopt);
  // Ids that are missing or unchecked still keep their slots, so the Lead can be replaced in place
  // later.
  EXPECT_EQ(config.placedItemIDs(), (std::set<std::string>{"places/ben/Drums/Kit.adg", "user_library/Bass.adg",
                                                            "packs/Old/Lead.adg", "user_library/Gone.adg"}));

  // The Pack is scanned and holds the Lead under another id.
  second.push_back(rack("packs/New/Lead.adg", "Lead", 30, "Packs"));
  packsScanned = true;
  // The matcher has to be built after the new rack was added, since it is given the item list when
  // constructed.
  const LibraryMatcher matcher(second, PluginFormat::VST3, {}, PluginBundles());
  const auto again = config.checkPendingImport(matcher, isKnown, isCovered);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->matched, (std::map<std::string, std::string>{{"packs/Old/Lead.adg", "packs/New/Lead.adg"}}));
  // Only waiting ids are counted, so the total is 1 and not the whole set of 4, and the summary
  // uses the singular.
  EXPECT_EQ(again->summary(), "1 bubble ready, 1 matched by name");
  // The one waiting id was matched, so nothing is left to wait for and the import is dropped.
  EXPECT_FALSE(config.pendingImport);
  EXPECT_TRUE(config.placedItemIDs().contains("packs/New/Lead.adg"));
  EXPECT_EQ(config.itemColors, (std::map<std::string, SlotColor>{{"packs/New/Lead.adg", *SlotColor::fromHex("#112233")}}));
}
