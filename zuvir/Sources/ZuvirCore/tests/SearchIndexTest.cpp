/*
 * Checks how a search scores names, filters and orders items, folds copies of one plug-in
 * together, stops on request and cuts its list. The small helpers build items and an index and
 * reduce results to ids, so order can be compared as a list of strings. Early tests pin exact
 * scores and orders. The last two compare the index with itself on random data: a short list
 * against the start of a full one, and the byte path against the character path. Tests that depend
 * on alphabetical order set the collation locale first and set it again at the end.
 */
#include <gtest/gtest.h>

#include <random>

#include "ZuvirCore/PluginBundles.hpp"
#include "ZuvirCore/SearchIndex.hpp"
#include "ZuvirCore/Text.hpp"

using namespace ZuvirCore;

namespace {

// Leaves the source empty by default, which matters because the source adds to an item's bonus and
// is part of the text searched.
LaunchItem item(std::string id, std::string name, ItemKind kind = ItemKind::other, std::string source = "",
                std::optional<std::string> target = std::nullopt, std::string folder = "") {
  LaunchItem i;
  i.id = std::move(id);
  i.name = std::move(name);
  i.kind = kind;
  i.source = std::move(source);
  i.target = std::move(target);
  i.folder = std::move(folder);
  return i;
}

// `groups` maps an id to its group number and its rank within the group; an id not in the map
// belongs to no group. `bytes` chooses between the two matching paths, which must give the same
// answers.
SearchIndex index(std::vector<LaunchItem> items, std::map<std::string, std::pair<std::int64_t, std::int64_t>> groups = {},
                  bool bytes = true) {
  return SearchIndex(
      std::move(items),
      [groups = std::move(groups)](const std::string& id) -> std::optional<std::pair<std::int64_t, std::int64_t>> {
        const auto it = groups.find(id);
        if (it == groups.end()) return std::nullopt;
        return it->second;
      },
      bytes);
}

std::vector<std::string> ids(const std::vector<LaunchItem>& items) {
  std::vector<std::string> out;
  for (const auto& i : items) out.push_back(i.id);
  return out;
}

const std::map<std::string, int> noBoosts;
// Passing this also switches off the folding of copies, so tests that use it see every match on
// its own.
const std::set<std::string> noHiding;

}  // namespace

TEST(SearchIndex, MatchScores) {
  struct Case {
    const char* name;
    const char* query;
    std::optional<std::int64_t> score;
    std::optional<std::string> target = std::nullopt;
    std::string folder = "";
  };
  // A query equal to the whole name scores 1000, one at the start of the name 400, at a later word
  // start 220 and inside a word 140. Words split by a space are scored one by one and added, so
  // "bass drum" gives 620 and not 1000. Letters that are merely in order score 60 plus 25 for each
  // that hits a word start: "ss" in "Super Saw" gives 110 and "ct" in "Crate" gives 85. With no
  // such hit 20 is left. Letters out of order do not match.
  const Case cases[] = {
      {"Bass Drum", "bass", 400},
      {"Bass Drum", "BASS", 400},
      {"Éclair", "eclair", 1000},
      {"Bass Drum", "bass drum", 400 + 220},
      {"SuperSaw", "saw", 220},
      {"Sawtooth", "saw", 400},
      {"Sawtooth", "tooth saw", 140 + 250},
      {"Saw2", "2", 220},          // letter to digit starts a word
      {"2Saw", "saw", 140},        // digit to letter does not
      {"Super Saw", "ss", 60 + 25 * 2},
      {"Bass", "ss", 140},
      {"Arp Bass Pad", "abp", 60 + 25 * 3},
      {"Brass", "bs", 60 + 25},    // b at a word start, s inside
      {"Taste", "as", 140},
      {"Crate", "ct", 60 + 25},    // c at a word start, t inside
      {"Crate", "tc", std::nullopt},
      {"Crate", "re", 20},         // in order, but no word start hit
      {"Xylo", "yl", 140},
      {"Rope", "po", std::nullopt},
      // The target: at a word start 100, inside a word 60, but not for two characters.
      {"Pad", "se", 100, "Serum"},
      {"Pad", "ru", std::nullopt, "Serum"},
      {"Pad", "rum", 60, "Serum"},
      {"Pad", "ru", 100, "Big ru"},
      {"Pad", "ad", 140, "Adder"},  // the name comes first
      // The folder text only from three characters.
      {"Pad", "dr", std::nullopt, std::nullopt, "Drums"},
      {"Pad", "dru", 40, std::nullopt, "Drums"},
      {"Pad", "lib", 40, std::nullopt, ""},  // the source is part of the folder text
      // A tab is part of a word; a blank query matches everything.
      {"a\tb", "a\tb", 1000},
      {"a b", "a\tb", std::nullopt},
      {"Anything", "   ", 0},
      {"Anything", "", 0},
  };
  for (const auto& c : cases) {
    // Every item gets the source "Lib", which is what the query "lib" finds in the row with an
    // empty folder.
    const auto idx = index({item("x", c.name, ItemKind::other, "Lib", c.target, c.folder)});
    EXPECT_EQ(idx.matchScore(c.query, 0), c.score) << c.name << " / " << c.query;
  }
}

TEST(SearchIndex, FilterAndFirstIndex) {
  auto preset = item("p", "P", ItemKind::preset);
  auto targeted = item("t", "T", ItemKind::preset, "", "Serum");
  targeted.role = ItemRole::instrument;
  auto plugin = item("g", "G", ItemKind::plugin);
  plugin.role = ItemRole::effect;
  struct Case {
    SearchFilter filter;
    std::vector<bool> allows;  // preset, targeted, plugin
  };
  // An empty set of kinds allows any kind, and parts that are set must each agree. The role filter
  // drops items without a role. Target names compare with their case, so "serum" finds nothing.
  // The unknown filter takes the preset without a target but not the plug-in, which has no target
  // either.
  const Case cases[] = {
      {SearchFilter::all(), {true, true, true}},
      {{{ItemKind::preset}, std::nullopt, std::nullopt}, {true, true, false}},
      {{{}, ItemRole::instrument, std::nullopt}, {false, true, false}},
      {{{}, std::nullopt, PluginFilter::named("Serum")}, {false, true, false}},
      {{{}, std::nullopt, PluginFilter::named("serum")}, {false, false, false}},
      {{{}, std::nullopt, PluginFilter::unknown()}, {true, false, false}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.filter.allows(preset), c.allows[0]);
    EXPECT_EQ(c.filter.allows(targeted), c.allows[1]);
    EXPECT_EQ(c.filter.allows(plugin), c.allows[2]);
  }
  EXPECT_NE(std::hash<SearchFilter>{}(cases[1].filter), std::hash<SearchFilter>{}(cases[2].filter));

  // The text to find comes first and the text searched second. Empty text is found at 0, even in
  // empty text, and text longer than the one searched is never found.
  EXPECT_EQ(SearchIndex::firstIndex("", ""), 0u);
  EXPECT_EQ(SearchIndex::firstIndex("abc", "ab"), std::nullopt);
  EXPECT_EQ(SearchIndex::firstIndex("b", "abab"), 1u);
  EXPECT_EQ(SearchIndex::firstIndex("x", "abab"), std::nullopt);
}

TEST(SearchIndex, OrderBonusesAndBoosts) {
  // Name order depends on this setting, which outlasts the test, so the last line sets it again to
  // keep this choice out of the tests that follow.
  Text::setCollationLocale("en_US");
  const auto idx = index({
      item("plugin", "Zed", ItemKind::plugin),
      item("rack", "Zulu", ItemKind::rack, "User Library"),
      item("pack", "alpha", ItemKind::preset, "Packs"),
      item("max", "Beta", ItemKind::max),
      item("other2", "beta", ItemKind::other),
      item("other1", "Alpha", ItemKind::other),
  });
  // Without a query: the bonus first (30, 25, 15, 5, 0), then the name
  // whatever its case, then the index.
  const auto all = idx.searchCounted("", SearchFilter::all(), 10, noBoosts, noHiding);
  // "Zulu" and "Zed" lead on their bonus alone, against the alphabet. The two items with bonus 0
  // are ordered by name, which puts `other1` first although it was added last.
  EXPECT_EQ(ids(all.items), (std::vector<std::string>{"rack", "plugin", "max", "pack", "other1", "other2"}));
  EXPECT_EQ(all.total, 6);
  // A boost moves an item up; the limit cuts the list but not the total.
  const auto boosted = idx.searchCounted("", SearchFilter::all(), 2, {{"other2", 40}}, noHiding);
  EXPECT_EQ(ids(boosted.items), (std::vector<std::string>{"other2", "rack"}));
  EXPECT_EQ(boosted.total, 6);
  const auto none = idx.searchCounted("a", SearchFilter::all(), 0, noBoosts, noHiding);
  EXPECT_TRUE(none.items.empty());
  EXPECT_EQ(none.total, 4);  // alpha, Alpha, Beta, beta

  // With a query: score, then the shorter name, then the index.
  const auto scored = index({item("long", "Bassline"), item("short", "Bass"), item("again", "Bass")});
  EXPECT_EQ(ids(scored.search("bas", SearchFilter::all(), 10, noBoosts, noHiding)),
            (std::vector<std::string>{"short", "again", "long"}));
  Text::setCollationLocale("");
}

// A group gives one result and counts once in the total. A hidden copy takes the place of the
// shown one only when it matches better.
TEST(SearchIndex, CopiesFoldTogether) {
  // One group: the shown VST3 copy, an AU copy and a VST copy hidden behind it.
  const std::vector<LaunchItem> items{
      item("vst3", "Super Zeta", ItemKind::plugin),
      item("au", "Zeta", ItemKind::plugin),
      item("vst", "Zeta", ItemKind::plugin),
      item("lone", "Zeta Lone", ItemKind::plugin),
  };
  // The numbers are group and rank. `vst` is listed before `au` here and after it in the items,
  // but the ranks 2 and 1 decide; `lone` has no group and stands for itself.
  const auto idx = index(items, {{"vst3", {0, 0}}, {"vst", {0, 2}}, {"au", {0, 1}}});
  const std::set<std::string> hidden{"au", "vst"};
  // The hidden copies match better: the lower rank of the two is offered.
  const auto better = idx.searchCounted("zeta", SearchFilter::all(), 10, noBoosts, hidden);
  // For "zeta" both hidden copies equal the query and score 1000, "Zeta Lone" scores 400 and
  // "Super Zeta" 220, and the plug-in bonus is the same for each. `au` wins over `vst` by rank,
  // and the shown copy is still listed, so three results remain of four matches.
  EXPECT_EQ(ids(better.items), (std::vector<std::string>{"au", "lone", "vst3"}));
  EXPECT_EQ(better.total, 3);
  // Matching no better than the shown copy: only the shown one.
  EXPECT_EQ(ids(idx.search("super", SearchFilter::all(), 10, noBoosts, hidden)), (std::vector<std::string>{"vst3"}));
  const auto equal = index({item("vst3", "Zeta", ItemKind::plugin), item("au", "Zeta", ItemKind::plugin)},
                           {{"vst3", {0, 0}}, {"au", {0, 1}}});
  EXPECT_EQ(ids(equal.search("zeta", SearchFilter::all(), 10, noBoosts, {"au"})), (std::vector<std::string>{"vst3"}));
  // The same through the library's own groups: two copies of one plug-in.
  std::vector<LaunchItem> copies{item("plugins/VST3/Acme/Zeta", "Zeta", ItemKind::plugin),
                                 item("plugins/AU/Acme/Zeta", "Zeta", ItemKind::plugin)};
  // The formats are set before the groups are built, since the grouping ranks copies by format;
  // the item helper has no parameter for it.
  copies[0].format = "VST3";
  copies[1].format = "AU";
  const LibraryGroups groups(copies, PluginFormat::VST3, PluginBundles());
  ASSERT_EQ(groups.groups.size(), 1u);
  const SearchIndex grouped(copies, groups);
  const auto hiddenCopies = groups.hiddenIDs({}, {});
  EXPECT_EQ(grouped.searchCounted("zeta", SearchFilter::all(), 10, noBoosts, hiddenCopies).total, 1);
  // The second copy is in group 0 as well, which shows that the index took its groups from the
  // library and did not make its own.
  EXPECT_EQ(grouped.entries()[1].group, 0);
  // No hiding: copy folding is off.
  EXPECT_EQ(idx.searchCounted("zeta", SearchFilter::all(), 10, noBoosts, noHiding).total, 4);
}

TEST(SearchIndex, StopsWhenCancelled) {
  std::vector<LaunchItem> items;
  for (int i = 0; i < 3000; ++i) items.push_back(item("i" + std::to_string(i), "Item " + std::to_string(i)));
  const auto idx = index(items);
  std::stop_source stop;
  // The same search with a token that has not been stopped comes first, to show that the empty
  // answer below is due to the stop.
  EXPECT_EQ(idx.searchCounted("item", SearchFilter::all(), 10, noBoosts, noHiding, stop.get_token()).total, 3000);
  stop.request_stop();
  const auto cancelled = idx.searchCounted("item", SearchFilter::all(), 10, noBoosts, noHiding, stop.get_token());
  // A cancelled search gives an empty answer and not a partial one. It looks the same as a search
  // without matches, so a caller has to ask its token to tell them apart.
  EXPECT_TRUE(cancelled.items.empty());
  EXPECT_EQ(cancelled.total, 0);
}

// A short list must equal the start of the full one, whatever shortcut is used to avoid sorting
// everything.
TEST(SearchIndex, ThresholdCutMatchesAFullSort) {
  Text::setCollationLocale("en_US");
  // The fixed seed makes a failure repeat on the next run.
  std::mt19937 random(7);
  std::vector<LaunchItem> items;
  std::map<std::string, int> boosts;
  const char* sources[] = {"User Library", "Packs", "Places", ""};
  for (int i = 0; i < 400; ++i) {
    const std::string id = "i" + std::to_string(i);
    // One of 26 letters and one of 3 give 78 names apart from case, so 400 items are bound to
    // share names and many comparisons fall through to the later tie-breaks.
    std::string name = std::string(1, static_cast<char>('A' + random() % 26)) + static_cast<char>('a' + random() % 3);
    items.push_back(item(id, random() % 2 ? name : Text::lower(name), ItemKind::preset, sources[random() % 4]));
    // Boosts are 0, 5 or 10, small enough to make items from different sources end up with equal
    // scores.
    if (random() % 5 == 0) boosts[id] = static_cast<int>(random() % 3) * 5;
  }
  const auto idx = index(items);
  // The limit is above the 400 items, so nothing is cut and this list can serve as the reference.
  const auto full = idx.search("", SearchFilter::all(), 1000, boosts, noHiding);
  for (const int limit : {1, 7, 60, 399}) {
    const auto cut = idx.search("", SearchFilter::all(), limit, boosts, noHiding);
    EXPECT_EQ(ids(cut), ids(std::vector<LaunchItem>(full.begin(), full.begin() + limit))) << limit;
  }
  Text::setCollationLocale("");
}

TEST(SearchIndex, BytePathAnswersAsTheCharacterPath) {
  std::mt19937 random(11);
  // The pieces are chosen for places where bytes, code points and visible characters part ways: an
  // accent as its own code point, a carriage return with line feed, emoji joined from several code
  // points, a ligature that folds to two letters and a full-width letter.
  const std::vector<std::string> pieces{"Super", "Saw", "saw", "bass", "Bass", "2", "10", "x64", "É", "é", "e\u0301",
                                        "Ü", "ß", "\r\n", "\r", "\n", "👍🏽", "👨‍👩‍👧", "🎹", " ", " ", "-", "_", "(",
                                        "ﬁ", "Ａ", "a", "b", "ss", "Pad", "Drum", "\t"};
  // Joins one to `maxPieces` pieces without a separator, so new characters can arise at the seams,
  // for example when "\r" is followed by "\n". It holds the generator by reference, so each call
  // moves it on.
  const auto phrase = [&](int maxPieces) {
    std::string s;
    const int n = 1 + static_cast<int>(random() % static_cast<unsigned>(maxPieces));
    for (int k = 0; k < n; ++k) s += pieces[random() % pieces.size()];
    return s;
  };
  std::vector<LaunchItem> items;
  for (int i = 0; i < 300; ++i) {
    auto it = item("i" + std::to_string(i), phrase(5), ItemKind::preset, random() % 2 ? "Packs" : "", std::nullopt,
                   phrase(3));
    if (random() % 2) it.target = phrase(3);
    items.push_back(std::move(it));
  }
  // Each index gets its own copy of the items, so the original list stays usable for the messages
  // below.
  const auto bytes = index(items, {}, true);
  const auto chars = index(items, {}, false);
  std::vector<std::string> queries{"saw", "ss", "e", "É", "\r", "\r\n", "👍", "🎹", "2", "a b", "ﬁ", "fi", "a"};
  // Queries use the same pieces as the names, so many of them match and the comparison is not just
  // between empty answers.
  for (int q = 0; q < 200; ++q) queries.push_back(phrase(2));
  for (const auto& query : queries) {
    for (std::size_t i = 0; i < items.size(); ++i)
      ASSERT_EQ(bytes.matchScore(query, i), chars.matchScore(query, i)) << "query [" << query << "] name ["
                                                                        << items[i].name << "]";
    // The scores were compared item by item above; this adds the order, the cut at 50 of up to 300
    // matches and the total.
    const auto a = bytes.searchCounted(query, SearchFilter::all(), 50, noBoosts, noHiding);
    const auto b = chars.searchCounted(query, SearchFilter::all(), 50, noBoosts, noHiding);
    EXPECT_EQ(ids(a.items), ids(b.items)) << query;
    EXPECT_EQ(a.total, b.total) << query;
  }
}
