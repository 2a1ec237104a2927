/*
 * Checks how presets are tied to the plug-in or device they belong to, from text comparison up to
 * full resolution. The Text tests cover collation, sentence lists and the escaping of direction
 * controls. The PresetTargets tests cover counting, majority votes and the device read from a
 * folder layout, and the PathMatcher tests cover finding a plug-in name in folder names. The last
 * two tests run resolve over whole item lists, where headers, codes, folder names and neighbouring
 * presets each supply a target. Most tests walk a table of cases and print the failing input, and
 * those that depend on sort order or on English wording pin the locale first.
 */
#include <gtest/gtest.h>

#include <thread>

#include "ZuvirCore/PathMatcher.hpp"
#include "ZuvirCore/PresetTargets.hpp"
#include "ZuvirCore/Text.hpp"

using namespace ZuvirCore;

namespace {

// The id doubles as the preset's path: its folders and extension are what the matcher and the
// layout rules read, so a test picks its scenario through the id alone.
LaunchItem preset(std::string id, std::optional<std::string> target = std::nullopt) {
  LaunchItem i = LaunchItem::placeholder(std::move(id));
  i.kind = ItemKind::preset;
  i.target = std::move(target);
  return i;
}

// Pins the collation locale for one test.
struct PinnedLocale {
  // The locale is shared state that other threads see too, so the reset sits in a destructor,
  // which also runs when a test returns early. Without it one test's sort order would leak into
  // the next.
  explicit PinnedLocale(const char* id) { Text::setCollationLocale(id); }
  ~PinnedLocale() { Text::setCollationLocale(""); }
};

}  // namespace

TEST(Text, CompareLocalized) {
  PinnedLocale pinned("en_US");
  struct Case {
    const char* a;
    const char* b;
    std::weak_ordering want;
  };
  // Letter case is ignored and digit runs compare as numbers: "alpha 2" comes before "Alpha 10"
  // because 2 is less than 10, although the character '2' sorts after '1'.
  const Case cases[] = {
      {"alpha 2", "Alpha 10", std::weak_ordering::less},
      {"Track 9", "track 10", std::weak_ordering::less},
      {"ALPHA", "alpha", std::weak_ordering::equivalent},
      {"Beta", "alpha", std::weak_ordering::greater},
      {"resume", "résumé", std::weak_ordering::less},  // accents count
      {"", "a", std::weak_ordering::less},
  };
  for (const auto& c : cases) EXPECT_EQ(Text::compareLocalized(c.a, c.b), c.want) << c.a << " / " << c.b;

  // Another thread picks up the pinned locale and the same rules.
  std::weak_ordering onOther = std::weak_ordering::equivalent;
  // The join makes the write to onOther visible before it is read. The variable starts as
  // equivalent, so the check below passes only if the thread really stored less.
  std::thread([&] { onOther = Text::compareLocalized("x 2", "X 10"); }).join();
  EXPECT_EQ(onOther, std::weak_ordering::less);

  // Swedish sorts "ö" after "z"; English does not.
  EXPECT_EQ(Text::compareLocalized("öl", "zebra"), std::weak_ordering::less);
  // The same pair must flip within one test, so a locale change has to reach comparisons made
  // after earlier ones have already run. The guard still resets the locale at the end.
  Text::setCollationLocale("sv_SE");
  EXPECT_EQ(Text::compareLocalized("öl", "zebra"), std::weak_ordering::greater);
}

TEST(Text, ListedAsASentence) {
  PinnedLocale pinned("en_US");
  EXPECT_EQ(Text::listed({}), "");
  EXPECT_EQ(Text::listed({"\u201CPage 1\u201D"}), "\u201CPage 1\u201D");
  // Two entries are joined by the word alone; from three on, commas appear, including one before
  // "and".
  EXPECT_EQ(Text::listed({"A", "B"}), "A and B");
  EXPECT_EQ(Text::listed({"A", "B", "C"}), "A, B, and C");
}

TEST(Text, ANameShowsEveryControlThatReordersItAsItsCodePoint) {
  const struct {
    std::string name, shown;
  } cases[] = {
      // The override would make this read as "evilXF.adg".
      {"evil\u202Egda.FX.adg", "evil\u27E8U+202E\u27E9gda.FX.adg"},
      {"\u061Ca\u200Eb\u200Fc", "\u27E8U+061C\u27E9a\u27E8U+200E\u27E9b\u27E8U+200F\u27E9c"},
      {"\u202A\u202B\u202C\u202D", "\u27E8U+202A\u27E9\u27E8U+202B\u27E9\u27E8U+202C\u27E9\u27E8U+202D\u27E9"},
      {"x\u2066\u2067\u2068\u2069y", "x\u27E8U+2066\u27E9\u27E8U+2067\u27E9\u27E8U+2068\u27E9\u27E8U+2069\u27E9y"},
      // The neighbours of those ranges act as before.
      {"a\u2029b\u202Fc\u2065d\u206Ae\u200Df", "a\u2029b\u202Fc\u2065d\u206Ae\u200Df"},
      // Hebrew, emoji with joiners and long names stay as they are.
      {"\u05E4\u05D3 \u05D7\u05DD.adg", "\u05E4\u05D3 \u05D7\u05DD.adg"},
      {"\U0001F469\u200D\U0001F3A4 Vox \U0001F525.adv", "\U0001F469\u200D\U0001F3A4 Vox \U0001F525.adv"},
      {std::string(300, 'a') + ".adg", std::string(300, 'a') + ".adg"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(Text::shownName(c.name), c.shown) << c.name;
}

TEST(PresetTargets, CountsInBrowserOrder) {
  PinnedLocale pinned("en_US");
  LaunchItem plugin = LaunchItem::placeholder("plugins/VST3/Beta");
  // The target is set on an item that is not made a preset. "Zed" is absent from the expected
  // counts, so a target alone does not make an item count.
  plugin.target = "Zed";
  const std::vector<LaunchItem> items{preset("a.fxp", "Alpha 10"), preset("b.fxp", "Beta"),  preset("c.fxp", "alpha 2"),
                                      preset("d.fxp", "Alpha 10"), preset("e.fxp"),          plugin};
  // Names are grouped by target and ordered by the pinned collation, so "alpha 2" precedes "Alpha
  // 10". The preset without a target adds no entry.
  EXPECT_EQ(PresetTargets::counts(items),
            (std::vector<PresetTargetCount>{{"alpha 2", 1}, {"Alpha 10", 2}, {"Beta", 1}}));
  EXPECT_TRUE(PresetTargets::counts({}).empty());
}

TEST(PresetTargets, Majority) {
  using Votes = std::map<std::string, std::int64_t>;
  struct Case {
    Votes votes;
    // A floor that applies besides the share: two votes out of two are unanimous, yet with a floor
    // of 3 they give no winner.
    std::int64_t minVotes;
    // The winner must exceed this share, not just reach it. With 0.75, 4 of 5 is 0.8 and wins,
    // while 3 of 4 is 0.75 and does not. The tie rows use 0.4 so that 1 of 2 passes and the
    // tie-break becomes visible.
    double share;
    std::optional<std::string> want;
  };
  const Case cases[] = {
      {{}, 1, 0.5, std::nullopt},
      {{{"a", 1}}, 1, 0.5, "a"},
      {{{"a", 2}, {"b", 1}}, 1, 0.5, "a"},
      {{{"a", 1}, {"b", 1}}, 1, 0.5, std::nullopt},  // 1 of 2 is no majority
      {{{"a", 3}}, 3, 0.75, "a"},
      {{{"a", 4}, {"b", 1}}, 3, 0.75, "a"},
      {{{"a", 3}, {"b", 1}}, 3, 0.75, std::nullopt},  // exactly three quarters
      {{{"a", 2}}, 3, 0.75, std::nullopt},
      // Equal counts: the smaller text is the candidate.
      {{{"instrument", 1}, {"effect", 1}}, 1, 0.4, "effect"},
      {{{"midi", 1}, {"instrument", 1}}, 1, 0.4, "instrument"},
  };
  for (const auto& c : cases) EXPECT_EQ(PresetTargets::majority(c.votes, c.minVotes, c.share), c.want);
}

TEST(PresetTargets, LiveLayoutDevice) {
  struct Case {
    const char* id;
    std::optional<std::string> want;
  };
  // The device is the folder directly below the category folder, so "Arp" wins over the deeper
  // "Deep". Below a category folder nested in a library or pack, only .adv counts, in either
  // letter case, and generic names such as "Audio Effect Rack" are refused. The last path part is
  // the file, so "audio_effects/Glow" has no device folder.
  const Case cases[] = {
      {"audio_effects/Glow/Warm.adv", "Glow"},
      {"instruments/Max Instrument/x.adg", "Max Instrument"},  // no folder test in this form
      {"user_library/Presets/Audio Effects/Glow/Warm.adv", "Glow"},
      {"user_library/Presets/Audio Effects/Audio Effect Rack/Warm.adv", std::nullopt},
      {"user_library/Presets/Audio Effects/Max Audio Effect/Warm.adv", std::nullopt},
      {"user_library/Presets/Audio Effects/Glow/Warm.adg", std::nullopt},
      {"packs/P/MIDI Effects/Arp/Deep/Up.ADV", "Arp"},
      {"user_library/Instruments/Instruments/Keys/a.adv", "Instruments"},  // the first category folder decides
      {"user_library/Presets/Audio Effects/Warm.adv", std::nullopt},      // no folder between
      {"audio_effects/Glow", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(PresetTargets::liveLayoutDevice(preset(c.id)), c.want) << c.id;
}

namespace {

using Names = PathMatcher::NamesByFormat;
using F = PluginCatalog::Format;

// The matcher comes in by reference so that the memo filled by one call is still there for the
// next.
std::optional<std::string> matchIn(PathMatcher& m, const std::string& id) { return m.match(preset(id)); }

}  // namespace

TEST(PathMatcher, Candidates) {
  // "EQ", "B-3" and "1-2-3" give no candidate, while the three letters of "ABC" are enough. Longer
  // names come first, so a scan in this order meets "Zeta 2" before "Zeta", as a folder like "Zeta
  // 2 Bank" needs.
  const auto c = PathMatcher::candidates({"EQ", "B-3", "1-2-3", "Zeta", "Zeta 2", "Über Bass", "ABC", "Abd"});
  std::vector<std::string> names;
  for (const auto& k : c) names.push_back(k.name);
  EXPECT_EQ(names, (std::vector<std::string>{"Über Bass", "Zeta 2", "Zeta", "ABC", "Abd"}));
  // The folded form drops case and accents; the original spelling is kept beside it as the name to
  // report.
  EXPECT_EQ(c.front().folded, "uber bass");
}

TEST(PathMatcher, WholeWordsDeepestFirst) {
  PathMatcher m(Names{{F::vst2, {"Zeta", "Zeta 2", "Omega"}}});
  struct Case {
    const char* id;
    std::optional<std::string> want;
  };
  // A name must stand alone between non-word characters. Digits belong to words, so
  // "Zetazeta2zeta" holds no separate "zeta", while an underscore or a space does separate. The
  // first path part is not searched, which is why "Zeta/file.fxp" finds nothing.
  const Case cases[] = {
      {"user_library/Zeta Presets/a.fxp", "Zeta"},
      {"user_library/My-Zeta/a.fxp", "Zeta"},
      {"user_library/ZÉTA/a.fxp", "Zeta"},
      {"user_library/Zetas/a.fxp", std::nullopt},
      {"user_library/Omegazeta/a.fxp", std::nullopt},
      {"user_library/Zetazeta2zeta/a.fxp", std::nullopt},
      {"user_library/Zetazeta_zeta/a.fxp", "Zeta"},  // punctuation separates words
      {"user_library/Zetazeta zeta!/a.fxp", "Zeta"},  // a later occurrence stands alone
      {"user_library/Zeta 2 Bank/a.fxp", "Zeta 2"},
      {"user_library/Zeta Two/a.fxp", "Zeta"},
      {"root/Presets/Zeta/Omega/file.fxp", "Omega"},
      {"root/Presets/Zeta/Other/file.fxp", "Zeta"},
      {"packs/Zeta Pack/file.fxp", "Zeta"},  // the pack's name is the outermost folder
      {"Zeta/file.fxp", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(matchIn(m, c.id), c.want) << c.id;
}

TEST(PathMatcher, FormatsByExtensionAndMemo) {
  PathMatcher m(Names{{F::au, {"Alpine"}}, {F::vst3, {"Birch"}}});
  EXPECT_EQ(m.all().size(), 2u);
  struct Case {
    const char* id;
    std::optional<std::string> want;
  };
  // The extension picks which format lists are searched and in what order, regardless of letter
  // case. An .adv preset can reach Audio Unit names, an .fxp preset cannot.
  const Case cases[] = {
      {"u/Alpine/x.fxp", std::nullopt},  // an Audio Unit name never for a VST file
      {"u/Birch/x.fxp", "Birch"},        // VST2 first, then VST3
      {"u/Birch/x.aupreset", std::nullopt},
      {"u/Alpine/x.aupreset", "Alpine"},
      {"u/Alpine/x.adv", "Alpine"},
      {"u/Birch/x.VSTPRESET", "Birch"},
  };
  for (const auto& c : cases) EXPECT_EQ(matchIn(m, c.id), c.want) << c.id;

  PathMatcher fresh(Names{{F::vst2, {"Zeta"}}});
  // The only folder here is the first path part, so there is nothing to search and nothing to
  // remember.
  EXPECT_EQ(matchIn(fresh, "a/b.fxp"), std::nullopt);
  EXPECT_TRUE(fresh.memo().empty());
  EXPECT_EQ(matchIn(fresh, "u/Plain/Deep/x.fxp"), std::nullopt);
  // The vst2 list searched both folders; the vst3 list is empty and skipped.
  const std::map<std::string, std::optional<std::string>> want{{"vst2|Deep", std::nullopt},
                                                               {"vst2|Plain", std::nullopt}};
  EXPECT_EQ(fresh.memo(), want);
  // "Zeta" is the deepest folder and adds the third key. In the next lookup both folder names are
  // already known, so the size stays at 3.
  EXPECT_EQ(matchIn(fresh, "u/Plain/Zeta/y.fxp"), "Zeta");
  EXPECT_EQ(fresh.memo().size(), 3u);
  EXPECT_EQ(matchIn(fresh, "u/Zeta/Plain/z.fxp"), "Zeta");  // "Plain" from the memo, "Zeta" too
  EXPECT_EQ(fresh.memo().size(), 3u);
}

namespace {

PresetHeader header(std::optional<std::string> code, std::optional<std::string> name = std::nullopt,
                    std::optional<ItemRole> role = std::nullopt, bool device = false) {
  PresetHeader h;
  h.code = std::move(code);
  h.name = std::move(name);
  h.role = role;
  // The flag is written only when asked for; otherwise the header keeps its default, as for a file
  // that said nothing about a device.
  if (device) h.device = true;
  return h;
}

struct Resolved {
  std::optional<std::string> target;
  std::optional<ItemRole> role;
  // Needed so that whole result maps can be compared in one expectation.
  bool operator==(const Resolved&) const = default;
};

// Checks on every call that resolve returns the items in input order with id and format unchanged,
// then reduces them to target and role. Results are keyed by id, so ids within one list must be
// unique.
std::map<std::string, Resolved> resolveAll(const std::vector<LaunchItem>& items,
                                           const std::map<std::string, PresetHeader>& headers,
                                           const PluginCatalog& catalog) {
  const auto out = PresetTargets::resolve(items, headers, catalog);
  EXPECT_EQ(out.size(), items.size());
  std::map<std::string, Resolved> byID;
  for (std::size_t i = 0; i < out.size(); ++i) {
    EXPECT_EQ(out[i].id, items[i].id);
    EXPECT_EQ(out[i].format, items[i].format);
    byID[out[i].id] = {out[i].target, out[i].role};
  }
  return byID;
}

}  // namespace

TEST(PresetTargets, ResolveFromHeadersVotesAndLayout) {
  PluginCatalog catalog;
  catalog.addPlugin("Über Synth", PluginCatalog::Format::vst2, ItemRole::instrument);
  catalog.addPlugin("Reverb", PluginCatalog::Format::vst3, ItemRole::effect);

  // This plug-in is in the item list but not in the catalog, so the "Gamma Keys Bank" preset can
  // get its name and role only from the items themselves.
  LaunchItem plugin = LaunchItem::placeholder("plugins/VST3/Gamma Keys");
  plugin.kind = ItemKind::plugin;
  plugin.format = "VST3";
  plugin.role = ItemRole::instrument;
  LaunchItem rolled = preset("u/Misc/Kept.fxp");
  // A role already on the item outranks the header's: the header says effect, the result stays
  // midi, yet the target is still filled in.
  rolled.role = ItemRole::midi;

  // The voting presets sit in separate folders, so a target they gain must come from the shared
  // code and not from a neighbour.
  const std::vector<LaunchItem> items{
      plugin,
      preset("u/Misc/Written.fxp"),     // another written form of a known plug-in
      preset("u/Misc/Device.adv"),      // a Live device named like a plug-in
      preset("u/A/One.fxp"), preset("u/B/Two.fxp"), preset("u/C/Three.fxp"),  // code votes 2 of 2
      preset("u/D/Split1.fxp"), preset("u/E/Split2.fxp"), preset("u/F/Split3.fxp"),  // 1 of 2: no name
      preset("audio_effects/Glow/Warm.adv"),
      preset("u/Gamma Keys Bank/x.vstpreset"),  // the library's own plug-in in a folder name
      rolled,
      preset("u/Misc/HeaderRole.fxp"),
  };
  // "UBER SYNTH (x64)" is matched to the catalog entry and reported in the catalog's spelling. The
  // device header keeps its own "reverb", although the catalog writes "Reverb" and still supplies
  // the role. For the code "SpLt" the two named presets keep their own names; only the unnamed one
  // needs the vote and gets nothing.
  const std::map<std::string, PresetHeader> headers{
      {"u/Misc/Written.fxp", header(std::nullopt, "UBER SYNTH (x64)")},
      {"u/Misc/Device.adv", header(std::nullopt, "reverb", std::nullopt, true)},
      {"u/A/One.fxp", header("ZtSy", "Zeta", ItemRole::instrument)},
      {"u/B/Two.fxp", header("ZtSy", "Zeta")},
      {"u/C/Three.fxp", header("ZtSy")},
      {"u/D/Split1.fxp", header("SpLt", "Left")},
      {"u/E/Split2.fxp", header("SpLt", "Right")},
      {"u/F/Split3.fxp", header("SpLt")},
      {"u/Misc/Kept.fxp", header(std::nullopt, "Zeta", ItemRole::effect)},
      {"u/Misc/HeaderRole.fxp", header(std::nullopt, "Zeta", ItemRole::effect)},
  };
  const auto got = resolveAll(items, headers, catalog);
  const std::map<std::string, Resolved> want{
      {"plugins/VST3/Gamma Keys", {std::nullopt, ItemRole::instrument}},
      {"u/Misc/Written.fxp", {"Über Synth", ItemRole::instrument}},  // role from the role table
      {"u/Misc/Device.adv", {"reverb", ItemRole::effect}},  // the role table knows the name
      {"u/A/One.fxp", {"Zeta", ItemRole::instrument}},
      {"u/B/Two.fxp", {"Zeta", ItemRole::instrument}},    // the code's role
      {"u/C/Three.fxp", {"Zeta", ItemRole::instrument}},
      {"u/D/Split1.fxp", {"Left", std::nullopt}},
      {"u/E/Split2.fxp", {"Right", std::nullopt}},
      {"u/F/Split3.fxp", {std::nullopt, std::nullopt}},
      {"audio_effects/Glow/Warm.adv", {"Glow", std::nullopt}},
      {"u/Gamma Keys Bank/x.vstpreset", {"Gamma Keys", ItemRole::instrument}},
      {"u/Misc/Kept.fxp", {"Zeta", ItemRole::midi}},
      {"u/Misc/HeaderRole.fxp", {"Zeta", ItemRole::effect}},  // its own header's role before any vote
  };
  EXPECT_EQ(got, want);
}

TEST(PresetTargets, ResolvePathVotesAndNeighbours) {
  PluginCatalog catalog;
  catalog.addPlugin("Alpha Synth", PluginCatalog::Format::vst2, std::nullopt);
  catalog.addPlugin("Beta Synth", PluginCatalog::Format::vst2, std::nullopt);
  catalog.addPlugin("Known", PluginCatalog::Format::vst2, std::nullopt);

  // Folder names vote for a code that no header names: 3 of 4 is not
  // enough, 4 of 5 is.
  for (const int alphas : {3, 4}) {
    std::vector<LaunchItem> items;
    std::map<std::string, PresetHeader> headers;
    // The inclusive bound adds one dissenting "Beta Synth" folder after the alphas, giving 3 of 4
    // votes in the first round and 4 of 5 in the second.
    for (int i = 0; i <= alphas; ++i) {
      // The number makes every folder unique, so no preset has a neighbour to copy from, and the
      // plug-in name still stands as whole words.
      const std::string id = "u/" + std::string(i < alphas ? "Alpha Synth" : "Beta Synth") + " " + std::to_string(i) + "/p.fxp";
      items.push_back(preset(id));
      headers[id] = header("PthX");
    }
    // No plug-in name occurs in this path and its header has only the code, so a target here
    // proves that the folder votes carried over.
    items.push_back(preset("u/Elsewhere/q.fxp"));
    headers["u/Elsewhere/q.fxp"] = header("PthX");
    const auto got = resolveAll(items, headers, catalog);
    // A preset's own folder name settles its target in both rounds, whether or not the code
    // reaches a majority.
    EXPECT_EQ(got.at("u/Alpha Synth 0/p.fxp").target, "Alpha Synth");
    EXPECT_EQ(got.at("u/Elsewhere/q.fxp").target, alphas == 4 ? std::optional<std::string>("Alpha Synth") : std::nullopt)
        << alphas;
  }

  // One folder of four fxp presets: two from headers agree, one has no
  // header (filled), one has a header that named nothing (left alone); an
  // adv beside them is another group. With only one header-backed member
  // nobody is filled.
  const std::vector<LaunchItem> items{preset("u/Bank/a.fxp"), preset("u/Bank/b.fxp"), preset("u/Bank/c.fxp"),
                                      preset("u/Bank/d.fxp"), preset("u/Bank/e.adv"),
                                      preset("u/Solo/a.fxp"),  preset("u/Solo/b.fxp"), preset("u/Solo/c.fxp")};
  // c.fxp has no entry at all, while d.fxp has one with a code but no name. That difference
  // decides which of them may be filled from the folder.
  const std::map<std::string, PresetHeader> headers{
      {"u/Bank/a.fxp", header(std::nullopt, "Known")}, {"u/Bank/b.fxp", header(std::nullopt, "Known")},
      {"u/Bank/d.fxp", header("None")},                {"u/Solo/a.fxp", header(std::nullopt, "Known")}};
  const auto got = resolveAll(items, headers, catalog);
  EXPECT_EQ(got.at("u/Bank/c.fxp").target, "Known");
  EXPECT_EQ(got.at("u/Bank/d.fxp").target, std::nullopt);
  EXPECT_EQ(got.at("u/Bank/e.adv").target, std::nullopt);
  // One header-backed preset would be unanimous, so the refusal comes from the minimum number of
  // votes and not from the share.
  EXPECT_EQ(got.at("u/Solo/b.fxp").target, std::nullopt);
}
