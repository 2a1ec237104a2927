/*
 * Checks text folding and repair, the table that gives plug-ins a role, and the grouping of
 * library copies under one key. Most tests are tables of input and expected answer, walked by one
 * loop that prints the input when a row fails. The `plugin` and `file` helpers build the launch
 * items that the role and grouping tests pass in. Roles are added to a table under a name and
 * looked up by text or by item, while grouping turns an item into a stem, a key and a variant and
 * then ranks the copies. The expected values are exact, so a change in folding shows up again in
 * the role and group keys built from names.
 */
#include <gtest/gtest.h>

#include <string>

#include <unicode/uchar.h>

#include "ZuvirCore/LibraryGroups.hpp"
#include "ZuvirCore/PluginRoleTable.hpp"
#include "ZuvirCore/Text.hpp"

using namespace ZuvirCore;
using Variant = LibraryGroups::Variant;

namespace {

// Builds a plug-in item whose id follows from its name, so two calls with the same name give the
// same id. Format stays absent unless given, which the rank and maker tests use as a case of its
// own.
LaunchItem plugin(std::string name, std::optional<std::string> format = std::nullopt, std::string folder = "") {
  LaunchItem i;
  // The id has to be built before the name is moved into the item on the next line, because a
  // moved-from string no longer has a known content.
  i.id = "plugin/" + name;
  i.name = std::move(name);
  i.kind = ItemKind::plugin;
  i.format = std::move(format);
  i.folder = std::move(folder);
  return i;
}

// Takes id and name separately, since the stem tests need a path that disagrees with the shown
// name, such as Kit.adg named "Renamed".
LaunchItem file(ItemKind kind, std::string id, std::string name, std::string source = "User Library") {
  LaunchItem i;
  i.id = std::move(id);
  i.name = std::move(name);
  i.kind = kind;
  i.source = std::move(source);
  return i;
}

}  // namespace

TEST(TextFolding, CaseDiacriticsAndWidth) {
  struct Case {
    const char* in;
    const char* folded;
    const char* keepingWidth;
  };
  // The last column differs from the middle one just where width matters. Full-width letters are
  // lower-cased in both, but become plain ASCII only in `folded`; half-width katakana with its
  // voicing mark becomes one composed character there and stays as two in the other.
  const Case cases[] = {
      {"Bass-Line 2", "bass-line 2", "bass-line 2"},
      {"Caf\u00C9 \u00DCber", "cafe uber", "cafe uber"},                    // composed accents
      {"Cafe\u0301", "cafe", "cafe"},                                        // decomposed accent
      {"Stra\u00DFe", "strasse", "strasse"},                                 // full case folding
      {"\uFF22\uFF41\uFF53\uFF53 \uFF12", "bass 2", "\uFF42\uFF41\uFF53\uFF53 \uFF12"},  // full width
      {"\uFF76\uFF9E", "\u30AC", "\uFF76\uFF9E"},                             // half-width katakana, voiced
      {"\u0130stanbul", "istanbul", "istanbul"},                             // dotted capital I
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Text::fold(c.in), c.folded) << c.in;
    EXPECT_EQ(Text::foldKeepingWidth(c.in), c.keepingWidth) << c.in;
  }
  // Punctuation and spaces go, but case and accents stay, so this is a filter and not a fold.
  // Number characters that are not decimal digits, such as the roman numeral and the fraction, are
  // kept as well.
  EXPECT_EQ(Text::lettersAndNumbers("Se\u00F1or-\u0665 \u2167 \u00BD!"), "Se\u00F1or\u0665\u2167\u00BD");  // Arabic digit, roman numeral, fraction
  // The no-break space and the line separator count as white space at the ends, while the space
  // between a and b is left alone.
  EXPECT_EQ(Text::trim("\u00A0\t\n a b \u2028\r"), "a b");
  EXPECT_EQ(Text::withoutWhiteSpace(" a\u3000b\tc\n"), "abc");
  // ASCII's white space is answered without the Unicode tables, the same.
  for (char32_t c = 0; c < 0x80; ++c)
    EXPECT_EQ(Text::isWhiteSpace(c), u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_WHITE_SPACE)) << int(c);
  // Broken sequences become U+FFFD wherever they stand; plain ASCII and
  // whole sequences come through unchanged.
  const std::pair<std::string_view, std::string_view> repairs[] = {
      {"a\xFF" "b\xE2\x82", "a\uFFFDb\uFFFD"},
      {"\xC3" "a", "\uFFFD" "a"},
      {"<Name Value=\"x\" />", "<Name Value=\"x\" />"},
      {"ok \u00E9\U0001F600 \xED\xA0\x80!", "ok \u00E9\U0001F600 \uFFFD\uFFFD\uFFFD!"},
      {"", ""},
  };
  // How many replacement characters appear depends on the kind of damage. The cut-off sequence E2
  // 82 gives one, while the encoded surrogate ED A0 80 gives three, one per byte. A lead byte
  // followed by plain text, as in C3 then "a", must not swallow the "a".
  for (const auto& [in, out] : repairs) EXPECT_EQ(Text::repairedUTF8(in), out) << in;
}

TEST(PluginRoleTable, WithoutVersion) {
  // What goes is a run of ASCII digits and dots at the end, an optional v before it and the
  // separator in front. "Bassline x64" therefore loses just "64", as x is no version letter, and
  // "Bassline 1." stays whole because it ends in a dot. A line ending after the number survives
  // the cut, and an Arabic digit is not taken for a version. A name that is nothing but a version
  // becomes empty.
  const std::pair<const char*, const char*> cases[] = {
      {"Acme-Q 3", "Acme-Q"},        {"Bassline 2.1.4", "Bassline"}, {"Bassline v2", "Bassline"},
      {"Bassline_V1.0", "Bassline"}, {"Bassline-2", "Bassline"},     {"Bassline", "Bassline"},
      {"Bassline x64", "Bassline x"}, {"Bassline.2", "Bassline."},   {"Bassline 1.", "Bassline 1."},
      {"2", ""},                     {"v2", ""},                     {"Bassline 2\n", "Bassline\n"},
      {"Bassline 2\r\n", "Bassline\r\n"}, {"Bassline 2\u2028", "Bassline\u2028"}, {"B\u00E4ss \u0663", "B\u00E4ss \u0663"},
      {"", ""},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(PluginRoleTable::withoutVersion(in), want) << in;
}

// Looks roles up in two ways that must stay apart. Plain text may fall back on the family, which
// is the name without its version, while an item may drop a known suffix but never uses the
// family.
TEST(PluginRoleTable, RolesByNameFamilyAndSuffix) {
  PluginRoleTable table;
  EXPECT_TRUE(table.isEmpty());
  table.add("Bassline 2", ItemRole::instrument);
  EXPECT_FALSE(table.isEmpty());
  EXPECT_EQ(PluginRoleTable::roleKey("Bass-Line 2"), "bassline2");

  // "Bassline 3" was never added. It is found because both it and "Bassline 2" shorten to the same
  // name once the version is gone; the other spellings share the full key "bassline2".
  for (const char* name : {"Bassline 2", "BASSLINE-2", "bassline 2", "Bassline 3"}) EXPECT_EQ(table.role(std::string_view(name)), ItemRole::instrument) << name;
  // "FX" is not a version, so nothing is cut from the text and its key matches neither the full
  // name nor the family.
  EXPECT_EQ(table.role(std::string_view("Bassline FX")), std::nullopt);

  // An item's suffix is taken off first and the rest must then be known in full. "Bassline 2 FX"
  // becomes "Bassline 2", which is recorded as an instrument, yet the answer is effect because
  // that ending names the build. "Bassline 3" gets no role here although the text lookup above
  // found one.
  const std::pair<const char*, std::optional<ItemRole>> items[] = {
      {"Bassline 2 FX", ItemRole::effect},           // " fx": the base is known, an effect build
      {"Bassline 2 (Stereo)", ItemRole::instrument}, // a layout suffix keeps the base's role
      {"Bassline 2 x64", ItemRole::instrument},
      {"Bassline 2 Effect", ItemRole::effect},
      {"Bassline 3", std::nullopt},                  // items never use the family
      {"Other FX", std::nullopt},                    // suffix matches, base unknown
  };
  for (const auto& [name, want] : items) EXPECT_EQ(table.role(plugin(name)), want) << name;

  // An instrument stays one; any other role is replaced by the last.
  table.add("Bassline 2", ItemRole::effect);
  EXPECT_EQ(table.role(std::string_view("Bassline 2")), ItemRole::instrument);
  // Version 9 was never added, so this answer comes from the family entry, which has to keep the
  // instrument role under the same rule as the full name.
  EXPECT_EQ(table.role(std::string_view("Bassline 9")), ItemRole::instrument);
  table.add("Gate 1", ItemRole::effect);
  table.add("Gate 1", ItemRole::midi);
  EXPECT_EQ(table.role(std::string_view("Gate 1")), ItemRole::midi);
  // The family entry follows the last role too: effect was recorded first for "Gate 1", then midi,
  // and "Gate 7" sees midi.
  EXPECT_EQ(table.role(std::string_view("Gate 7")), ItemRole::midi);

  // Only punctuation: no key, nothing recorded.
  PluginRoleTable punctuation;
  punctuation.add("-- !! --", ItemRole::effect);
  EXPECT_TRUE(punctuation.isEmpty());
  // The lookup has to cope with an empty key as well as `add` does, and must not match some other
  // name without letters.
  EXPECT_EQ(punctuation.role(std::string_view("-- !! --")), std::nullopt);
}

// The result has the same length and order as the input, so it is checked by position. A role that
// is already set wins over the table, and items that are not plug-ins come back equal even when
// their name is in the table.
TEST(PluginRoleTable, ApplyingFillsOnlyAbsentPluginRoles) {
  PluginRoleTable table;
  auto known = plugin("Bassline 2");
  auto alreadyEffect = plugin("Bassline 2");
  alreadyEffect.role = ItemRole::effect;
  auto rack = file(ItemKind::rack, "user_library/Bassline 2.adg", "Bassline 2");
  const std::vector<LaunchItem> items{known, alreadyEffect, rack, plugin("Unknown")};
  EXPECT_EQ(table.applying(items), items);  // an empty table changes nothing

  table.add("Bassline 2", ItemRole::instrument);
  const auto out = table.applying(items);
  ASSERT_EQ(out.size(), 4u);
  EXPECT_EQ(out[0].role, ItemRole::instrument);
  EXPECT_EQ(out[1], alreadyEffect);
  EXPECT_EQ(out[2], rack);
  // The rack shares its name with a recorded plug-in, so this fails if the lookup goes by name
  // without looking at the kind first.
  EXPECT_EQ(table.role(rack), std::nullopt);  // not a plug-in: its own role
  EXPECT_EQ(out[3].role, std::nullopt);
}

TEST(PluginRoleTable, ReadsModuleInfo) {
  // Longer than the 256 characters kept of a class name, so the expected list below holds the cut
  // form.
  const std::string longName(300, 'n');
  // The text is looser than JSON on purpose: lines holding just a comment, indented by spaces or a
  // tab, and commas before a closing bracket must both be accepted. The class entries then mix
  // good fields with absent ones and ones of the wrong type.
  const std::string moduleInfo =
      "{\n"
      "  // written by the SDK's tool\n"
      "  \"Name\": \"Acme\",\n"
      "\t// another comment, after a tab\r\n"
      "  \"Classes\": [\n"
      "    {\"CID\": \"ABC123\", \"Category\": \"Audio Module Class\", \"Name\": \"Bass\",\n"
      "     \"Sub Categories\": [\"Instrument\", \"Synth\"], },\n"
      "    {\"CID\": \"DEF\", \"Category\": \"Audio Module Class\", \"Name\": \"Echo\", \"Sub Categories\": [\"Fx\", \"Delay\"]},\n"
      "    {\"Category\": \"Audio Module Class\", \"Name\": \"Plain\"},\n"
      "    {\"Category\": \"Component Controller Class\", \"Name\": \"Bass Controller\"},\n"
      "    {\"Category\": \"Audio Module Class\", \"Name\": 7},\n"
      "    {\"Category\": \"Audio Module Class\", \"Name\": \"Mixed\", \"Sub Categories\": [\"Synth\", 3]},\n"
      "    {\"Category\": \"Audio Module Class\", \"Name\": \"" + longName + "\", \"CID\": 5, \"Sub Categories\": [\"SYNTH|Drum\"]},\n"
      "  ],\n"
      "}\n";
  const auto classes = PluginRoleTable::vst3Classes(moduleInfo);
  // Seven classes go in and five come out: the controller has another category and one name is a
  // number. A wrong type elsewhere does not drop the class. The CID 5 becomes empty, and the 3 in
  // the list of "Mixed" voids its "Synth", so it falls back to effect, as "Plain" does without a
  // list. "SYNTH|Drum" still means instrument, so case is ignored and one string may hold several
  // categories.
  const std::vector<PluginRoleTable::VST3Class> want{
      {"Bass", "ABC123", ItemRole::instrument}, {"Echo", "DEF", ItemRole::effect},  {"Plain", "", ItemRole::effect},
      {"Mixed", "", ItemRole::effect},          {std::string(256, 'n'), "", ItemRole::instrument},
  };
  EXPECT_EQ(classes, want);
  const auto roles = PluginRoleTable::vst3Roles(moduleInfo);
  ASSERT_EQ(roles.size(), 5u);
  EXPECT_EQ(roles[0], (std::pair<std::string, ItemRole>{"Bass", ItemRole::instrument}));

  // A comment after data stays, and the file is then not JSON.
  EXPECT_TRUE(PluginRoleTable::vst3Classes("{\"Classes\": [] // trailing\n}").empty());
  // The two slashes stand inside a string on a line that starts with data, so they must reach the
  // parser untouched. Cutting at every "//" would break this name.
  EXPECT_EQ(PluginRoleTable::vst3Classes("{\"Classes\": [{\"Category\": \"Audio Module Class\", \"Name\": \"A // B\"}]}").size(), 1u);
  // Broken text, a wrong top-level type and entries that are not objects all give an empty list,
  // with no exception and no partial result.
  for (const char* bad : {"", "[]", "{\"Classes\": {}}", "{\"Classes\": [1, \"x\"]}", "not json", "{\"Classes\": [}"})
    EXPECT_TRUE(PluginRoleTable::vst3Classes(bad).empty()) << bad;
  // Invalid UTF-8 is replaced, not fatal.
  const auto repaired = PluginRoleTable::vst3Classes("{\"Classes\": [{\"Category\": \"Audio Module Class\", \"Name\": \"B\xFFss\"}]}");
  ASSERT_EQ(repaired.size(), 1u);
  EXPECT_EQ(repaired[0].name, "B\uFFFDss");
}

TEST(LibraryGroups, PluginNameKeysAndVariants) {
  // The key is the folded name without its known endings, reduced to letters and numbers. Endings
  // are taken off repeatedly: "Synth (Mono) (x64)" loses the architecture, then the layout, and
  // keeps the variant of the layout. An unknown bracket stays part of the key, so "(Beta)" gives
  // "samplerbeta" and the incomplete "(2->)" gives "delay2". When an ending is the whole name, as
  // in "Mono", it is kept, because the key would otherwise be empty.
  const std::tuple<const char*, const char*, Variant> cases[] = {
      {"Synth", "synth", Variant::plain},
      {"Synth x64", "synth", Variant::plain},
      {"Synth_x64", "synth", Variant::plain},
      {"Synth (64-bit)", "synth", Variant::plain},
      {"SYNTH", "synth", Variant::plain},
      {"Synth One (x64)", "synthone", Variant::plain},
      {"Comp-2 3 (Mono)", "comp23", Variant::other},
      {"Echo (Stereo)", "echo", Variant::stereo},
      {"Sampler (Beta)", "samplerbeta", Variant::plain},
      {"Reverb x64 (5.1)", "reverb", Variant::other},
      {"Delay (Stereo)", "delay", Variant::stereo},
      {"Delay (Mono)", "delay", Variant::other},
      {"Delay (M/S)", "delay", Variant::other},
      {"Delay (LCRS)", "delay", Variant::other},
      {"Delay (7.1.4)", "delay", Variant::other},
      {"Delay (1->2)", "delay", Variant::other},
      {"Delay ( 2 Stereo )", "delay", Variant::stereo},
      {"Delay (2->)", "delay2", Variant::plain},
      {"Delay (a->b)", "delayab", Variant::plain},
      {"Chorus Mono/Stereo", "chorus", Variant::other},
      {"Synth x64 (Stereo)", "synth", Variant::stereo},
      {"Synth (Mono) (x64)", "synth", Variant::other},
      {"(Stereo)", "stereo", Variant::plain},
      {"Mono", "mono", Variant::plain},
      {"  R\u00C9VERB \uFF08Stereo\uFF09 \n", "reverb", Variant::stereo},  // folded, full-width brackets
  };
  for (const auto& [name, key, variant] : cases) {
    const auto got = LibraryGroups::pluginName(name);
    EXPECT_EQ(got.key, key) << name;
    EXPECT_EQ(got.variant, variant) << name;
  }
  // Works on text that is already folded and answers with the rest and its variant. No known
  // ending gives no value, which differs from an ending that leaves the variant plain.
  EXPECT_EQ(LibraryGroups::strippedEnding("chorus mono/stereo"), (LibraryGroups::Ending{"chorus", Variant::other}));
  EXPECT_EQ(LibraryGroups::strippedEnding("sampler (beta)"), std::nullopt);
  // Pins the size of the table of endings, so adding or removing one has to be matched here.
  EXPECT_EQ(LibraryGroups::bracketEndings().size(), 43u);
}

TEST(LibraryGroups, StemsAndKeys) {
  struct Case {
    LaunchItem item;
    std::string stem;
    std::optional<std::string> ext;
    std::optional<std::string> key;
  };
  // The double space in the file name is deliberate: the stem must keep it, while the key
  // "softpad" must not.
  auto presetFor = [](std::string target) {
    auto p = file(ItemKind::preset, "packs/Keys/Presets/Soft  Pad.adv", "Soft  Pad", "Packs");
    p.target = std::move(target);
    return p;
  };
  LaunchItem device = file(ItemKind::device, "devices/Audio Effects/Echo", "Echo", "Core Library");
  // The stem comes from the last part of the id and not from the name, so the item called
  // "Renamed" yields "Kit". A known extension is split off in lower case, while ".txt" is unknown
  // and stays in the stem. Keys start with the kind, so a rack and a Max device of the same name
  // never meet. A preset's key also needs its target, and without one it has no key and joins no
  // group.
  const Case cases[] = {
      {file(ItemKind::rack, "user_library/Presets/Bass Lead.adg", "Bass Lead"), "Bass Lead", "adg", "rack:basslead"},
      {file(ItemKind::rack, "packs/Drums/Racks/Bass.ADG", "Bass", "Packs"), "Bass", "adg", "rack:bass"},
      {file(ItemKind::other, "user_library/Notes.txt", "Notes"), "Notes.txt", std::nullopt, std::nullopt},
      {file(ItemKind::rack, "places/Mine/Kit.adg", "Renamed"), "Kit", "adg", "rack:kit"},
      {file(ItemKind::max, "user_library/M4L/Lfo Tool.amxd", ""), "Lfo Tool", "amxd", "max:lfotool"},
      {file(ItemKind::max, "max/Lfo", "LFO"), "Lfo", std::nullopt, "max:lfo"},
      {presetFor("Acme Synth"), "Soft  Pad", "adv", "preset:acmesynth:softpad"},
      {presetFor(" Crème\u00A0SYNTH\t"), "Soft  Pad", "adv", "preset:cremesynth:softpad"},
      {file(ItemKind::rack, "user_library/Ｂａｓｓ\tLead.adg", "Ｂａｓｓ\tLead"), "Ｂａｓｓ\tLead", "adg", "rack:basslead"},
      {file(ItemKind::preset, "user_library/Presets/Soft Pad.adv", "Soft Pad"), "Soft Pad", "adv", std::nullopt},
      {device, "Echo", std::nullopt, std::nullopt},
      {plugin("Echo (Stereo)"), "Echo (Stereo)", std::nullopt, "plugin:echo"},
  };
  for (const auto& c : cases) {
    const auto stem = LibraryGroups::fileStem(c.item);
    EXPECT_EQ(stem.stem, c.stem) << c.item.id;
    EXPECT_EQ(stem.ext, c.ext) << c.item.id;
    const auto described = LibraryGroups::describe(c.item);
    // Items that cannot be grouped give no description, so the key is taken out only when there is
    // one and compared as an optional.
    EXPECT_EQ(described ? std::optional(described->key) : std::nullopt, c.key) << c.item.id;
  }
  EXPECT_EQ(LibraryGroups::describe(plugin("Echo (Stereo)"))->variant, Variant::stereo);
  EXPECT_EQ(LibraryGroups::fileExtensions(), (std::set<std::string, std::less<>>{"adg", "adv", "amxd", "aupreset", "vstpreset", "fxp", "fxb"}));
}

// A rank is a pair: for a plug-in the place of its format in the preferred list, then its variant
// as plain 0, stereo 1, other 2.
TEST(LibraryGroups, Ranks) {
  const std::vector<std::string> formats{"VST3", "AU", "VST"};
  struct Case {
    LaunchItem item;
    Variant variant;
    LibraryGroups::Rank want;
  };
  // With three formats an absent or unknown one gets 3, the length of the list, and so comes after
  // the listed ones. For files the first number comes from the source, and the second stays 0 even
  // for the variant `other`. An id under "max/" gives 0 whatever its source says, and "user
  // library" in lower case is not recognised and falls to 4.
  const Case cases[] = {
      {plugin("Echo", "VST3"), Variant::plain, {0, 0}},
      {plugin("Echo", "AU"), Variant::stereo, {1, 1}},
      {plugin("Echo", "VST"), Variant::other, {2, 2}},
      {plugin("Echo"), Variant::stereo, {3, 1}},
      {plugin("Echo", "vst3"), Variant::plain, {3, 0}},  // formats compare exactly
      {file(ItemKind::max, "max/Lfo", "Lfo", "Packs"), Variant::plain, {0, 0}},
      {file(ItemKind::max, "user_library/Lfo.amxd", "Lfo", "User Library"), Variant::plain, {1, 0}},
      {file(ItemKind::max, "packs/P/Lfo.amxd", "Lfo", "Packs"), Variant::plain, {3, 0}},
      {file(ItemKind::max, "places/P/Lfo.amxd", "Lfo", "Elsewhere"), Variant::plain, {5, 0}},
      {file(ItemKind::rack, "user_library/Kit.adg", "Kit", "User Library"), Variant::other, {0, 0}},
      {file(ItemKind::rack, "core/Kit.adg", "Kit", "Core Library"), Variant::plain, {1, 0}},
      {file(ItemKind::preset, "places/P/Kit.adv", "Kit", "Places"), Variant::plain, {3, 0}},
      {file(ItemKind::device, "devices/Kit", "Kit", "user library"), Variant::plain, {4, 0}},
  };
  for (const auto& c : cases) EXPECT_EQ(LibraryGroups::rank(c.item, c.variant, formats), c.want) << c.item.id << " " << c.item.format.value_or("-");
}

TEST(LibraryGroups, Makers) {
  // The maker is the second part of the folder, split at " / " with its spaces, then folded and
  // trimmed. It is read for AU and VST3 alone, so the VST row has none despite the same folder. An
  // empty second part gives no maker and does not move on to the third.
  const std::pair<LaunchItem, std::optional<std::string>> makers[] = {
      {plugin("Echo", "AU", "Plug-Ins / Acme Audio"), "acme audio"},
      {plugin("Echo", "VST3", "Plug-Ins / \u00C4CME \u00A0 / Delays"), "acme"},
      {plugin("Echo", "VST", "Plug-Ins / Acme Audio"), std::nullopt},
      {plugin("Echo", std::nullopt, "Plug-Ins / Acme Audio"), std::nullopt},
      {plugin("Echo", "AU", "Plug-Ins"), std::nullopt},
      {plugin("Echo", "AU", "Plug-Ins /  / Acme"), std::nullopt},
      {plugin("Echo", "AU", "Plug-Ins/Acme"), std::nullopt},
  };
  for (const auto& [item, want] : makers) EXPECT_EQ(LibraryGroups::makerName(item), want) << item.folder;

  // Two names agree when their letters and numbers are equal, or when one begins the other and
  // ends at a word boundary there. So "Acme" matches "Acme, Inc." but not "Acmeaudio". A name
  // without letters or numbers matches nothing, or it would begin every other name.
  const std::tuple<const char*, const char*, bool> pairs[] = {
      {"Acme", "Acme", true},
      {"Ac-me", "Ac-me GmbH", true},
      {"Acme", "Acme, Inc.", true},
      {"Acme Audio GmbH", "Acme Audio", true},
      {"Acme", "A.c.m.e.", true},  // same letters and numbers
      {"Acme", "Acme!", true},
      {"Acme", "Acme-Q", true},
      {"Acme", "Ac", false},
      {"acme", "Acme", false},     // letter case counts
      {"Acme", "Acmeaudio", false},
      {"Acme", "ACME", false},
      {"Acme", "---", false},
      {"", "Acme", false},
  };
  // Each pair is tried both ways round, since the shorter name may come from either side.
  for (const auto& [a, b, want] : pairs) {
    EXPECT_EQ(LibraryGroups::sameMaker(a, b), want) << a << " | " << b;
    EXPECT_EQ(LibraryGroups::sameMaker(b, a), want) << b << " | " << a;
  }
}
