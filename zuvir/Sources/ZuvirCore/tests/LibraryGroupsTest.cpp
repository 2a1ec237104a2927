/*
 * Checks how copies of one library item are gathered into groups, and how those groups decide
 * which copy is shown. Small builders make launch items and plug-in bundle records. The first
 * three tests pass them straight to the static functions that divide same-named copies into
 * labelled parts. The later ones build a whole LibraryGroups from a flat item list, then query it
 * for order, hidden ids, folded counts, roles and titles. The last test lets a ZuvirConfig change
 * its picks through such groups. Each test builds its own data, so none relies on another having
 * run.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "runtime/Parallel.hpp"
#include "ZuvirCore/LibraryGroups.hpp"
#include "ZuvirCore/PluginBundles.hpp"
#include "ZuvirCore/ZuvirConfig.hpp"

using namespace ZuvirCore;
using Part = LibraryGroups::Part;
using Copy = LibraryGroups::Copy;

namespace {

// The maker is read from the folder segment after "Plug-Ins", so the default folder makes a
// plug-in without a maker. Tests that need one pass a path such as "Plug-Ins / Acme".
LaunchItem plugin(std::string id, std::string name, std::optional<std::string> format, std::string folder = "Plug-Ins") {
  LaunchItem i;
  i.id = std::move(id);
  i.name = std::move(name);
  i.kind = ItemKind::plugin;
  i.format = std::move(format);
  i.folder = std::move(folder);
  i.source = "Plug-Ins";
  return i;
}

LaunchItem file(ItemKind kind, std::string id, std::optional<std::int64_t> size, std::string source = "User Library") {
  LaunchItem i;
  i.id = std::move(id);
  // The name comes from i.id because the parameter has already been moved from. For
  // "user_library/Bass.adg" the slash is at 12 and the dot at 17, which gives the 4 characters
  // "Bass".
  const auto slash = i.id.rfind('/');
  // Ids without a slash or dot work through npos. With no slash, slash + 1 wraps to 0 and the
  // comparison is false, so "a" stays whole. With a slash but no dot, as in "devices/Echo", the
  // count is huge and substr cuts it at the end of the string, leaving "Echo".
  i.name = i.id.substr(slash + 1, i.id.rfind('.') > slash ? i.id.rfind('.') - slash - 1 : std::string::npos);
  i.kind = kind;
  i.size = size;
  i.source = std::move(source);
  return i;
}

std::vector<Copy> copies(const std::vector<LaunchItem>& items) {
  std::vector<Copy> out;
  // Every copy carries the same zero pair, so differences between the resulting parts can come
  // only from the items and their input order.
  for (const auto& i : items) out.push_back({i, {0, 0}});
  return out;
}

// Parts as label → ids, for compact expectations.
std::vector<std::pair<std::string, std::vector<std::string>>> shape(const std::vector<Part>& parts) {
  std::vector<std::pair<std::string, std::vector<std::string>>> out;
  for (const auto& p : parts) {
    std::vector<std::string> ids;
    for (const auto& c : p.copies) ids.push_back(c.item.id);
    // A part without a label appears as "-". That is what the tests expect when all the kept
    // copies form one part and nothing is needed to tell it from others.
    out.emplace_back(p.label.value_or("-"), std::move(ids));
  }
  return out;
}

// Bundles as the scan records them: (format, bundle id, name or VST path).
PluginBundles bundlesOf(const std::vector<std::tuple<std::string, std::optional<std::string>, std::string>>& entries) {
  PluginBundles b;
  // The third field changes meaning with the format: a plug-in name for AU and VST3, but a path
  // such as "Acme/Echo.vst" for VST. An entry with some other format string adds nothing.
  for (const auto& [format, id, what] : entries) {
    if (format == "AU") b.addAU(id, std::vector<std::string>{what});
    if (format == "VST3") b.addVST3(id, {what});
    if (format == "VST") b.addVST2(id, what);
  }
  return b;
}

LaunchItem withRole(LaunchItem i, std::optional<ItemRole> r) {
  i.role = r;
  return i;
}

using Shape = std::vector<std::pair<std::string, std::vector<std::string>>>;

}  // namespace

TEST(CopyParts, Split) {
  const auto cs = copies({file(ItemKind::rack, "a", 1), file(ItemKind::rack, "b", 1), file(ItemKind::rack, "c", 1)});
  const std::map<std::string, std::optional<std::string>> one{{"a", "x"}, {"b", std::nullopt}, {"c", "x"}};
  // Only one distinct label, "x", occurs, so there is nothing to separate: the copies stay in a
  // single unlabelled part, and b, which has no label, stays with them.
  EXPECT_EQ(shape(LibraryGroups::split(cs, [&](const Copy& c) { return one.at(c.item.id); })), (Shape{{"-", {"a", "b", "c"}}}));
  const std::map<std::string, std::optional<std::string>> two{{"a", "y"}, {"b", std::nullopt}, {"c", "x"}};
  // With two distinct labels the copies do separate. Parts come out in label order, so x precedes
  // y although the y copy is first in the input, and b is dropped because nothing says which part
  // it belongs to.
  EXPECT_EQ(shape(LibraryGroups::split(cs, [&](const Copy& c) { return two.at(c.item.id); })), (Shape{{"x", {"c"}}, {"y", {"a"}}}));
}

TEST(CopyParts, PluginPartsByMaker) {
  struct Case {
    const char* what;
    std::vector<LaunchItem> items;
    PluginBundles bundles;
    Shape want;
  };
  const PluginBundles none;
  // Makers come from folders and from the second segment of a bundle id, as in "com.zeta.echo".
  // "Acme" and "Acme Audio" agree because the shorter ends at a word boundary, while "Acmesoft" is
  // another maker. A VST of unknown maker between two folder makers gets its own part, labelled by
  // its lowercased bundle path without the extension, or by its id. When no folder names a maker
  // and the bundles name two, as in the last case, such a VST is left out altogether.
  const Case cases[] = {
      {"makers agreeing at a word boundary",
       {plugin("a", "Echo", "AU", "Plug-Ins / Acme"), plugin("b", "Echo", "VST3", "Plug-Ins / Acme Audio / Delays")}, none,
       {{"-", {"a", "b"}}}},
      {"namesakes by two makers",
       {plugin("a", "Echo", "AU", "Plug-Ins / Acme"), plugin("b", "Echo", "VST3", "Plug-Ins / Acmesoft")}, none,
       {{"acme", {"a"}}, {"acmesoft", {"b"}}}},
      {"one bundle maker joins two folder makers",
       {plugin("a", "Echo", "AU", "Plug-Ins / Zeta Labs"), plugin("b", "Echo", "VST3", "Plug-Ins / ZL")},
       bundlesOf({{"AU", "com.zetalabs.echo", "Echo"}, {"VST3", "com.zetalabs.echo", "Echo"}}), {{"-", {"a", "b"}}}},
      {"a makerless VST joins the only maker",
       {plugin("a", "Echo", "AU", "Plug-Ins / Acme"), plugin("v", "Echo", "VST")}, none, {{"-", {"a", "v"}}}},
      {"a makerless VST beside two makers goes alone",
       {plugin("a", "Echo", "AU", "Plug-Ins / Acme"), plugin("z", "Echo", "AU", "Plug-Ins / Zeta"), plugin("v", "Echo", "VST")},
       bundlesOf({{"VST", std::nullopt, "Acme/Echo.vst"}}),
       {{"acme", {"a"}}, {"zeta", {"z"}}, {"vst2:acme/echo", {"v"}}}},
      {"without a bundle path the id labels it",
       {plugin("a", "Echo", "AU", "Plug-Ins / Acme"), plugin("z", "Echo", "AU", "Plug-Ins / Zeta"), plugin("v", "Echo", "VST")}, none,
       {{"acme", {"a"}}, {"zeta", {"z"}}, {"vst2:v", {"v"}}}},
      {"a VST whose bundle names one of two makers",
       {plugin("a", "Echo", "AU", "Plug-Ins / Acme"), plugin("z", "Echo", "AU", "Plug-Ins / Zeta"), plugin("v", "Echo", "VST")},
       bundlesOf({{"VST", "com.zeta.echo", "Zeta/Echo.vst"}}), {{"acme", {"a"}}, {"zeta", {"z", "v"}}}},
      {"a VST whose bundle maker differs from the only maker's bundles",
       {plugin("a", "Echo", "AU", "Plug-Ins / Acme"), plugin("v", "Echo", "VST")},
       bundlesOf({{"AU", "com.acme.echo", "Echo"}, {"VST", "com.other.echo", "Other/Echo.vst"}}),
       {{"acme", {"a"}}, {"vst2-other", {"v"}}}},
      {"no folder makers, one bundle maker",
       {plugin("au", "Echo", "AU"), plugin("vst3", "Echo", "VST3")}, bundlesOf({{"AU", "com.acme.echo", "Echo"}}),
       {{"-", {"au", "vst3"}}}},
      {"no folder makers, two bundle makers",
       {plugin("au", "Echo", "AU"), plugin("vst3", "Echo", "VST3"), plugin("vst", "Echo", "VST")},
       bundlesOf({{"AU", "com.acme.echo", "Echo"}, {"VST3", "org.zeta.echo", "Echo"}}), {{"acme", {"au"}}, {"zeta", {"vst3"}}}},
  };
  for (const auto& c : cases) {
    // This first comparison is exact, covering the order of the parts and the order of ids inside
    // each one.
    EXPECT_EQ(shape(LibraryGroups::pluginParts(copies(c.items), c.bundles)), c.want) << c.what;
    // Parts never depend on the order the copies came in.
    auto reversed = c.items;
    std::reverse(reversed.begin(), reversed.end());
    auto back = shape(LibraryGroups::pluginParts(copies(reversed), c.bundles));
    // Ids inside a part may follow the input order, so they are sorted on both sides before
    // comparing. The parts themselves are not sorted, which means their order must survive the
    // reversal.
    for (auto& [label, ids] : back) std::sort(ids.begin(), ids.end());
    auto want = c.want;
    for (auto& [label, ids] : want) std::sort(ids.begin(), ids.end());
    EXPECT_EQ(back, want) << c.what << " reversed";
  }
}

TEST(CopyParts, FilePartsBySizeRoleAndExtension) {
  auto role = [](LaunchItem i, ItemRole r) {
    i.role = r;
    return i;
  };
  // Builds an item the way Live's own entries look here: source "Core Library" and no size. The
  // missing size matters, since such an item cannot be matched to a file by its byte count.
  auto live = [](ItemKind kind, std::string id) {
    LaunchItem i;
    i.id = std::move(id);
    i.name = "Lfo";
    i.kind = kind;
    i.source = "Core Library";
    return i;
  };
  struct Case {
    const char* what;
    std::vector<LaunchItem> items;
    Shape want;
  };
  // Size decides first, and a size held by a single copy yields no part, so 1 and 2 bytes give an
  // empty result. A role or extension is added to the label only when copies of one size differ in
  // it, as in "5b#effect" and "5b#adv". Live's sizeless Max device joins the files only while
  // every file has a known size and they agree. Where several parts remain, "live" comes first,
  // then the sizes in ascending order.
  const Case cases[] = {
      {"same size", {file(ItemKind::rack, "user_library/Bass.adg", 20480), file(ItemKind::rack, "packs/P/Bass.adg", 20480, "Packs")},
       {{"-", {"user_library/Bass.adg", "packs/P/Bass.adg"}}}},
      {"different sizes", {file(ItemKind::rack, "user_library/Bass.adg", 1), file(ItemKind::rack, "packs/P/Bass.adg", 2, "Packs")}, {}},
      {"Max files and the device Live lists",
       {file(ItemKind::max, "user_library/Lfo.amxd", 7), file(ItemKind::max, "packs/A/Lfo.amxd", 7, "Packs"),
        file(ItemKind::max, "places/B/Lfo.amxd", 7, "Places"), live(ItemKind::max, "max/Lfo")},
       {{"-", {"user_library/Lfo.amxd", "packs/A/Lfo.amxd", "places/B/Lfo.amxd", "max/Lfo"}}}},
      {"a sizeless Max file keeps the Live device out",
       {file(ItemKind::max, "user_library/Lfo.amxd", 7), file(ItemKind::max, "packs/A/Lfo.amxd", 7, "Packs"),
        file(ItemKind::max, "places/B/Lfo.amxd", std::nullopt, "Places"), live(ItemKind::max, "max/Lfo")},
       {{"-", {"user_library/Lfo.amxd", "packs/A/Lfo.amxd"}}}},
      {"Live's own copies and two sizes",
       {live(ItemKind::rack, "racks/a"), live(ItemKind::rack, "racks/b"), file(ItemKind::rack, "user_library/X.adg", 9),
        file(ItemKind::rack, "packs/P/X.adg", 9, "Packs"), file(ItemKind::rack, "places/Q/X.adg", 3, "Places"),
        file(ItemKind::rack, "places/R/X.adg", 3, "Places")},
       {{"live", {"racks/a", "racks/b"}}, {"3b", {"places/Q/X.adg", "places/R/X.adg"}}, {"9b", {"user_library/X.adg", "packs/P/X.adg"}}}},
      {"an instrument and an effect preset of one size",
       {role(file(ItemKind::preset, "user_library/Pad.adv", 5), ItemRole::instrument),
        role(file(ItemKind::preset, "packs/P/Pad.adv", 5, "Packs"), ItemRole::effect)},
       {{"5b#effect", {"packs/P/Pad.adv"}}, {"5b#instrument", {"user_library/Pad.adv"}}}},
      {"extensions split a size",
       {file(ItemKind::preset, "user_library/Pad.adv", 5), file(ItemKind::preset, "packs/P/Pad.adv", 5, "Packs"),
        file(ItemKind::preset, "places/Q/Pad.aupreset", 5, "Places"), file(ItemKind::preset, "places/R/Pad.aupreset", 5, "Places")},
       {{"5b#adv", {"user_library/Pad.adv", "packs/P/Pad.adv"}}, {"5b#aupreset", {"places/Q/Pad.aupreset", "places/R/Pad.aupreset"}}}},
  };
  // No reversed pass is made here: ids are expected in input order within each part, while the
  // parts follow their labels. The effect preset therefore comes before the instrument although it
  // is listed second.
  for (const auto& c : cases) EXPECT_EQ(shape(LibraryGroups::fileParts(copies(c.items))), c.want) << c.what;
}

TEST(LibraryGroups, MemberOrderAndKeys) {
  // The list is deliberately out of order, so the expected order cannot simply be that of the
  // input. If the repeated vst3/Echo counted, it would bring in Zeta as a second maker and the
  // makerless VST could no longer join Acme. The last two items must stay ungrouped: Lone has no
  // other copy, and the Echo device is not of the same kind as the Echo plug-ins.
  const std::vector<LaunchItem> items{
      plugin("vst/Echo", "Echo", "VST", "Plug-Ins"),
      plugin("au/Echo", "Echo", "AU", "Plug-Ins / Acme"),
      plugin("vst3/Echo", "Echo", "VST3", "Plug-Ins / Acme"),
      plugin("vst3/Echo", "Echo", "AU", "Plug-Ins / Zeta"),  // a repeated id: the first counts
      plugin("vst3/Chorus (Mono)", "Chorus (Mono)", "VST3"),
      plugin("vst3/Chorus", "Chorus", "VST3"),
      file(ItemKind::rack, "user_library/xy/Bass.adg", 10),
      file(ItemKind::rack, "user_library/x/Bass.adg", 10),
      file(ItemKind::rack, "packs/P/Bass.adg", 10, "Packs"),
      file(ItemKind::rack, "user_library/Kit.adg", 1),
      file(ItemKind::rack, "places/Q/Kit.adg", 1, "Places"),
      file(ItemKind::rack, "packs/P/Kit.adg", 2, "Packs"),
      file(ItemKind::rack, "packs/R/Kit.adg", 2, "Packs"),
      file(ItemKind::rack, "user_library/Lone.adg", 1),
      file(ItemKind::device, "devices/Echo", std::nullopt, "Core Library"),
  };
  const LibraryGroups au(items, PluginFormat::AU, PluginBundles());
  std::vector<std::pair<std::string, std::vector<std::string>>> got;
  for (const auto& g : au.groups) got.emplace_back(g.key, g.members);
  // Keys are the kind and the lowercased name, with "#" and the part label added only when a name
  // has several parts: Bass has one size and stays "rack:bass", while Kit becomes "#1b" and "#2b".
  // Groups are sorted by key. Plug-ins follow the format order, and files put the User Library
  // ahead of Packs and Places. "Chorus (Mono)" shares the key of "Chorus" and comes after it.
  const std::vector<std::pair<std::string, std::vector<std::string>>> want{
      {"plugin:chorus", {"vst3/Chorus", "vst3/Chorus (Mono)"}},
      {"plugin:echo", {"au/Echo", "vst3/Echo", "vst/Echo"}},
      {"rack:bass", {"user_library/x/Bass.adg", "user_library/xy/Bass.adg", "packs/P/Bass.adg"}},
      {"rack:kit#1b", {"user_library/Kit.adg", "places/Q/Kit.adg"}},
      {"rack:kit#2b", {"packs/P/Kit.adg", "packs/R/Kit.adg"}},
  };
  EXPECT_EQ(got, want);
  // Ids and keys are told apart on several threads: the same groups, with
  // the repeated id still counted once.
  for (const unsigned threads : {2u, 3u, 8u}) {
    // The guard needs a name: an unnamed temporary would be destroyed at the end of this
    // statement, before the groups below are built.
    const Parallel::ScopedThreads scoped(threads);
    EXPECT_EQ(LibraryGroups(items, PluginFormat::AU, PluginBundles()), au) << threads;
  }
  // The preferred format changes only the order of the members here. With VST3 preferred, the same
  // three copies lead with vst3/Echo, and AU still comes before VST.
  EXPECT_EQ(LibraryGroups(items, PluginFormat::VST3, PluginBundles()).group("vst/Echo")->members,
            (std::vector<std::string>{"vst3/Echo", "au/Echo", "vst/Echo"}));

  // Lookups agree with the groups; ungrouped ids pass through.
  for (std::size_t g = 0; g < au.groups.size(); ++g)
    for (std::size_t r = 0; r < au.groups[g].members.size(); ++r)
      EXPECT_EQ(au.position(au.groups[g].members[r]), (LibraryGroups::Position{std::int64_t(g), std::int64_t(r)}));
  // Covers an item without other copies, an item of an ungrouped kind and an id that is not in the
  // list at all. The three must behave alike, so callers can pass any id without checking first.
  for (const char* id : {"user_library/Lone.adg", "devices/Echo", "nowhere"}) {
    EXPECT_EQ(au.group(id), nullptr) << id;
    EXPECT_EQ(au.position(id), std::nullopt) << id;
    EXPECT_EQ(au.shownID(id, {}), id);
  }
  // Without a pick, the first member stands for its group, so asking for the VST copy gives the AU
  // one. A pick of any member overrides that, even when the id asked for is the default itself.
  EXPECT_EQ(au.shownID("vst/Echo", {}), "au/Echo");
  EXPECT_EQ(au.shownID("au/Echo", {"vst/Echo"}), "vst/Echo");
  EXPECT_TRUE(LibraryGroups::empty().groups.empty());
  // The preferred format moves to the front and the other two keep the sequence VST3, AU, VST.
  // Preferring VST therefore gives VST, VST3, AU.
  EXPECT_EQ(PluginFormat(PluginFormat::AU).order(), (std::array<PluginFormat, 3>{PluginFormat::AU, PluginFormat::VST3, PluginFormat::VST}));
  EXPECT_EQ(PluginFormat(PluginFormat::VST).order(), (std::array<PluginFormat, 3>{PluginFormat::VST, PluginFormat::VST3, PluginFormat::AU}));
}

TEST(LibraryGroups, HiddenFoldedAndSeeded) {
  const std::vector<LaunchItem> items{file(ItemKind::rack, "user_library/Kit.adg", 1), file(ItemKind::rack, "packs/P/Kit.adg", 1, "Packs"),
                                      file(ItemKind::rack, "places/Q/Kit.adg", 1, "Places")};
  const LibraryGroups groups(items, PluginFormat::VST3, PluginBundles());
  const std::string a = "user_library/Kit.adg", b = "packs/P/Kit.adg", c = "places/Q/Kit.adg";
  // With no picks the first member, a, stays visible and the others are hidden.
  EXPECT_EQ(groups.hiddenIDs({}, {}), (std::set<std::string>{b, c}));
  EXPECT_EQ(groups.hiddenIDs({c}, {}), (std::set<std::string>{a, b}));
  // Two picks in one group are both kept visible, so only the unpicked copy is hidden. A pick is
  // not cut down to one per group here.
  EXPECT_EQ(groups.hiddenIDs({}, {b, c}), (std::set<std::string>{a}));

  const std::set<std::string> hidden{b, c};
  // The shown copy takes the highest value in its group, not the sum: 5 and 3 give 5, not 8. The
  // hidden copy keeps its own entry.
  EXPECT_EQ(groups.folded({{b, 5}, {a, 3}}, hidden), (std::map<std::string, int>{{a, 5}, {b, 5}}));
  EXPECT_EQ(groups.folded({{b, 2}, {a, 3}}, hidden), (std::map<std::string, int>{{a, 3}, {b, 2}}));
  // The shown copy gets an entry even if it had none, here 4 from c. The next check shows that
  // without hidden ids the values pass through unchanged.
  EXPECT_EQ(groups.folded({{b, 2}, {c, 4}}, hidden), (std::map<std::string, int>{{a, 4}, {b, 2}, {c, 4}}));
  EXPECT_EQ(groups.folded({{b, 2}}, {}), (std::map<std::string, int>{{b, 2}}));

  struct Case {
    std::set<std::string> picks;
    std::map<std::string, std::int64_t> loads;
    std::set<std::string> placed, colored;
    std::set<std::string> want;
  };
  // Seeding chooses a copy for a group that has no pick yet. Loads are compared first, then
  // whether the copy is placed, then whether it is coloured, and member order settles a full tie.
  // A load count of 0 is not use, so {a: 0} seeds nothing. A pick outside the groups, such as
  // "other", is carried through.
  const Case cases[] = {
      {{c}, {{a, 9}}, {}, {}, {c}},           // an existing pick stays
      {{}, {{a, 2}, {b, 2}}, {b}, {}, {b}},   // equal loads: placed wins
      {{}, {}, {}, {a}, {a}},                 // only coloured
      {{}, {{b, 1}}, {a}, {a}, {b}},          // loads first
      {{}, {{a, 2}, {b, 2}}, {}, {}, {a}},    // full tie: the earlier member
      {{}, {{a, 0}}, {}, {}, {}},             // nothing in use
      {{"other"}, {}, {}, {}, {"other"}},
  };
  for (const auto& k : cases) EXPECT_EQ(groups.seeded(k.picks, k.loads, k.placed, k.colored), k.want);
}

TEST(LibraryGroups, SharingRolesAndHints) {
  const std::vector<LaunchItem> items{
      withRole(file(ItemKind::rack, "user_library/Kit.adg", 1), ItemRole::effect), file(ItemKind::rack, "packs/P/Kit.adg", 1, "Packs"),
      withRole(plugin("au/Synth", "Synth", "AU"), ItemRole::instrument), withRole(plugin("vst3/Synth", "Synth", "VST3"), ItemRole::effect),
      plugin("vst/Synth", "Synth", "VST"),
      file(ItemKind::rack, "user_library/Drum.adg", 2), file(ItemKind::rack, "packs/P/Drum.adg", 2, "Packs"),
  };
  const LibraryGroups groups(items, PluginFormat::VST3, PluginBundles());
  // This has to be an ASSERT: the checks below only make sense if Kit, Synth and Drum each form
  // one group. It also shows that a copy without a role does not split from one that has a role.
  ASSERT_EQ(groups.groups.size(), 3u);
  const auto shared = groups.sharingRoles(items);
  std::map<std::string, std::optional<ItemRole>> roles;
  for (const auto& i : shared) roles[i.id] = i.role;
  EXPECT_EQ(roles["packs/P/Kit.adg"], ItemRole::effect);
  // The Synth group holds both an instrument and an effect, and for plug-ins the instrument wins:
  // the VST copy without a role receives it, while the VST3 copy keeps its own.
  EXPECT_EQ(roles["vst/Synth"], ItemRole::instrument);     // a plug-in group with an instrument
  EXPECT_EQ(roles["vst3/Synth"], ItemRole::effect);        // own roles stay
  EXPECT_EQ(roles["packs/P/Drum.adg"], std::nullopt);

  // A hint reaches the other copies; a hint for an item with a role does nothing.
  const auto hinted = groups.applying({{"user_library/Drum.adg", ItemRole::midi}}, items);
  // The result keeps the input order, so 5 and 6 are the two Drum racks. The hint named only the
  // one at 5, and the one at 6 receives it through the group.
  EXPECT_EQ(hinted[6].role, ItemRole::midi);
  EXPECT_EQ(hinted[5].role, ItemRole::midi);
  // The hinted Kit rack is already an effect, so the midi hint is dropped and the whole list comes
  // back equal to the input.
  const auto kept = groups.applying({{"user_library/Kit.adg", ItemRole::midi}}, items);
  EXPECT_EQ(kept, items);  // and no sharing ran: the Kit copy stays without a role

  // Racks of one group whose roles disagree share nothing (built by hand:
  // the copy split already keeps racks of different roles apart).
  LibraryGroups manual;
  manual.groups = {LibraryGroup{"rack:pad", {"a", "b", "c"}}};
  // Groups and lookup describe the same membership, so building by hand means filling both. The
  // ids a, b and c map to {0, 0}, {0, 1} and {0, 2}: group index first, then place within the
  // group.
  for (std::int64_t r = 0; r < 3; ++r) manual.lookup[manual.groups[0].members[static_cast<std::size_t>(r)]] = {0, r};
  const std::vector<LaunchItem> pads{withRole(file(ItemKind::rack, "a", 1), ItemRole::instrument),
                                     withRole(file(ItemKind::rack, "b", 1), ItemRole::effect), file(ItemKind::rack, "c", 1)};
  // Unlike the Synth plug-ins above, racks have no winning role, so c must stay without one.
  EXPECT_EQ(manual.sharingRoles(pads), pads);
}

TEST(LibraryGroups, TitlesSummariesAndLocations) {
  auto au1 = plugin("au/1", "Synth", "AU", "Plug-Ins / Acme / Synths");
  auto au2 = plugin("au/2", "Synth", "AU", "Plug-Ins / Acme");
  // The name is left out because both copies share it, and the leading "Plug-Ins" segment is
  // dropped because the format already says as much.
  EXPECT_EQ(LibraryGroups::titles({au1, au2}), (std::vector<std::string>{"AU \u00B7 Acme / Synths", "AU \u00B7 Acme"}));
  auto mine = file(ItemKind::rack, "user_library/Racks/Bass.adg", 1);
  mine.folder = "Racks";
  auto pack = file(ItemKind::rack, "packs/Drum Pack/Racks/Bass.adg", 1, "Packs");
  pack.folder = "Racks";
  // The pack name is not in the folder field, which holds only "Racks". It is taken from the
  // second segment of the id, "packs/Drum Pack/...", and put in front of the folder.
  EXPECT_EQ(LibraryGroups::titles({mine, pack}), (std::vector<std::string>{"User Library \u00B7 Racks", "Packs \u00B7 Drum Pack / Racks"}));
  auto bare = plugin("vst/x", "Other", std::nullopt, "");
  // The names differ now, so each title ends with its name. A plug-in without a format is called
  // "Plugin", and its empty folder adds no location segment.
  EXPECT_EQ(LibraryGroups::titles({au2, bare}), (std::vector<std::string>{"AU \u00B7 Acme \u00B7 Synth", "Plugin \u00B7 Other"}));
  LaunchItem nothing;
  nothing.id = "x/y";
  // With no name, source or folder to draw on, the title falls back to the id, so it is never
  // blank.
  EXPECT_EQ(LibraryGroups::titles({nothing}), std::vector<std::string>{"x/y"});

  EXPECT_EQ(LibraryGroups::location(pack), "Drum Pack / Racks");
  auto emptyPlace = file(ItemKind::rack, "places//Bass.adg", 1, "Places");
  // The doubled slash leaves the place segment empty, and the folder is empty too. The result is
  // an empty string with no stray separator.
  EXPECT_EQ(LibraryGroups::location(emptyPlace), "");

  const auto vst3 = plugin("a", "Echo", "VST3"), au = plugin("b", "Echo", "AU"), vst = plugin("c", "Echo", "VST");
  // The summary counts along whatever tells the copies apart: formats here, then differing names
  // as versions. When neither differs it counts locations, which is also the wording for an empty
  // list.
  EXPECT_EQ(LibraryGroups::summary({vst3, au, vst}), "3 formats");
  EXPECT_EQ(LibraryGroups::summary({vst3, plugin("d", "Echo 2", "VST3")}), "2 versions");
  EXPECT_EQ(LibraryGroups::summary({vst3, plugin("d", "Echo", "VST3")}), "2 locations");
  EXPECT_EQ(LibraryGroups::summary({mine, pack}), "2 locations");
  EXPECT_EQ(LibraryGroups::summary({}), "0 locations");
}

TEST(LibraryGroups, PicksInTheConfiguration) {
  const std::vector<LaunchItem> items{file(ItemKind::rack, "user_library/Kit.adg", 1), file(ItemKind::rack, "packs/P/Kit.adg", 1, "Packs"),
                                      file(ItemKind::rack, "user_library/Pad.adg", 2), file(ItemKind::rack, "packs/P/Pad.adg", 2, "Packs")};
  const LibraryGroups groups(items, PluginFormat::VST3, PluginBundles());
  ZuvirConfig config;
  // One pick belongs to no group and one to the Pad group. Both must survive changes made to the
  // Kit group.
  config.pickedCopies = {"gone/item", "user_library/Pad.adg"};
  config.pick("packs/P/Kit.adg", groups);
  config.pick("user_library/Kit.adg", groups);  // replaces the earlier pick of its group
  // The Kit pick sits before Pad although it was made later, so the list is kept sorted rather
  // than in the order of picking.
  EXPECT_EQ(config.pickedCopies, (std::vector<std::string>{"gone/item", "user_library/Kit.adg", "user_library/Pad.adg"}));
  // An id outside the groups is not stored, so the count stays at 3. The older "gone/item" is
  // still kept, as picking does not purge entries that match no group.
  config.pick("not/grouped", groups);
  EXPECT_EQ(config.pickedCopies.size(), 3u);
  // Any member can name the group: passing the Packs copy of Pad removes the pick of its User
  // Library copy.
  config.followDefault("packs/P/Pad.adg", groups);
  EXPECT_EQ(config.pickedCopies, (std::vector<std::string>{"gone/item", "user_library/Kit.adg"}));
  const auto before = config;
  config.followDefault("packs/P/Pad.adg", groups);  // no pick in the group: untouched
  config.followDefault("not/grouped", groups);
  EXPECT_EQ(config, before);
  EXPECT_EQ(config.picks(), (std::set<std::string>{"gone/item", "user_library/Kit.adg"}));
}
