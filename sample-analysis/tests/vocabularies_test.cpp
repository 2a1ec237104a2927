// The shared label tables: their integrity (counts, order, every slug they
// point to exists) and their look-ups.

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "sample_analysis/baseline.hpp"
#include "sample_analysis/livetags/map.hpp"
#include "sample_analysis/taxonomy.hpp"
#include "sample_analysis/tokens/vocabulary.hpp"

namespace {

namespace taxonomy = sample_analysis::taxonomy;
namespace tokens = sample_analysis::tokens;
namespace map = sample_analysis::livetags::map;
using taxonomy::Family;
using tokens::HintKind;

// The only two forms a keyword may map to; a target such as "stem_bounce" fails the table test.
bool is_form_slug(std::string_view s) { return s == "loop" || s == "one_shot"; }

TEST(Taxonomy, FamiliesFormsAndSources) {
  const char* slugs[] = {"drums", "bass", "melodic", "vocal", "fx", "texture", "other"};
  const char* words[] = {"Drums", "Bass", "Melodic", "Vocal", "FX", "Texture", "Other"};
  // The loop runs over kFamilies, so both arrays need one entry per family, in the same order.
  for (std::size_t i = 0; i < taxonomy::kFamilies.size(); ++i) {
    // The enum value must equal the table index, so that a class index can be cast straight to a
    // Family.
    EXPECT_EQ(static_cast<std::size_t>(taxonomy::kFamilies[i]), i);
    EXPECT_EQ(taxonomy::slug(taxonomy::kFamilies[i]), slugs[i]);
    EXPECT_EQ(taxonomy::display(taxonomy::kFamilies[i]), words[i]);
  }
  EXPECT_EQ(taxonomy::text(taxonomy::Form::one_shot), "one_shot");
  EXPECT_EQ(taxonomy::text(taxonomy::Form::stem_bounce), "stem_bounce");
  EXPECT_EQ(taxonomy::text(taxonomy::Form::unknown), "unknown");
  EXPECT_EQ(taxonomy::text(taxonomy::LabelSource::live_ckey), "live_ckey");
  EXPECT_EQ(taxonomy::text(taxonomy::LabelSource::tempo_fit), "tempo_fit");
  EXPECT_EQ(taxonomy::text(taxonomy::LabelSource::sorter), "sorter");
  // Pins the number itself: a source inserted ahead of sorter would shift it and fail here.
  EXPECT_EQ(static_cast<int>(taxonomy::LabelSource::sorter), 6);
}

TEST(Taxonomy, TypeTable) {
  const auto& t = taxonomy::kTypes;
  std::set<std::string_view> seen;
  // insert reports false in second for a slug already seen, so a duplicate is named in the
  // failure.
  for (const auto& row : t) EXPECT_TRUE(seen.insert(row.slug).second) << row.slug;
  // Families come in family order, in contiguous blocks.
  for (std::size_t i = 1; i < t.size(); ++i) EXPECT_LE(t[i - 1].family, t[i].family) << t[i].slug;
  // These rows are pinned by index, so a type added or moved ahead of one of them means updating
  // the numbers here. Row 14 also shows that a label need not resemble its slug.
  EXPECT_EQ(t[0].slug, "kick");
  EXPECT_EQ(t[13].slug, "drum_fill");
  EXPECT_EQ(t[14].slug, "eight_oh_eight");
  EXPECT_EQ(t[14].label, "808");
  EXPECT_EQ(t[14].family, Family::bass);
  EXPECT_EQ(t[34].label, "Choir/Vox Synth");
  EXPECT_EQ(t[57].slug, "sidechain_ducking");
  EXPECT_EQ(t[57].family, Family::other);
}

TEST(Taxonomy, Lookups) {
  // ASSERT stops the test on a miss, before the next line dereferences the result.
  ASSERT_TRUE(taxonomy::type_by_slug("sidechain_ducking"));
  EXPECT_EQ(taxonomy::type_by_slug("sidechain_ducking")->family, Family::other);
  EXPECT_EQ(taxonomy::type_by_slug("hi_hat_open")->label, "Hi-Hat Open");
  // The match is exact: a capital, a trailing space, a family slug and a display label ("808" for
  // eight_oh_eight) all miss.
  for (const char* miss : {"Kick", "kick ", "", "drums", "808"}) EXPECT_FALSE(taxonomy::type_by_slug(miss)) << miss;

  using sample_analysis::baseline::family_from_str;
  EXPECT_EQ(family_from_str("fx"), Family::fx);
  EXPECT_EQ(family_from_str("other"), Family::other);
  // Display words and type slugs are not family slugs, so "FX" misses although "fx" is found.
  for (const char* miss : {"Drums", " drums", "eight_oh_eight", "", "FX"}) EXPECT_FALSE(family_from_str(miss)) << miss;
}

TEST(Vocabulary, Table) {
  const auto& v = tokens::kVocabulary;
  EXPECT_EQ(v.front(), (tokens::VocabEntry{"drum", "drums", 0.9f, HintKind::family}));
  EXPECT_EQ(v.back(), (tokens::VocabEntry{"ducking", "sidechain_ducking", 0.8f, HintKind::type}));
  std::set<std::string_view> words_twice;
  std::set<std::pair<std::string_view, std::string_view>> word_targets;
  std::set<std::string_view> words;
  for (const auto& e : v) {
    // Both bounds are inclusive and in use: "basss" weighs 0.5 and the 808 tag 0.95.
    EXPECT_GE(e.weight, 0.5f) << e.word;
    EXPECT_LE(e.weight, 0.95f) << e.word;
    EXPECT_FALSE(e.word.empty());
    // Look-up is case-sensitive ("Kick" finds nothing below), so words keep to the lower-case
    // letters and digits that split pieces are made of.
    for (char c : e.word) EXPECT_TRUE((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) << e.word;
    // A word may appear twice with different targets, as "lead" does with melodic and lead, but
    // the same pair may repeat only for a tag entry.
    EXPECT_TRUE(word_targets.insert({e.word, e.target}).second || e.kind == HintKind::tag) << e.word;
    if (!words.insert(e.word).second) words_twice.insert(e.word);
    switch (e.kind) {
      case HintKind::family:
        ASSERT_TRUE(sample_analysis::baseline::family_from_str(e.target)) << e.target;
        // "other" passes the check above as a real family, so it has to be ruled out separately:
        // no word may hint at it.
        EXPECT_NE(e.target, "other");
        break;
      case HintKind::type: EXPECT_TRUE(taxonomy::type_by_slug(e.target)) << e.target; break;
      case HintKind::tag: EXPECT_EQ(e.target, "808"); break;
      // Forms do not belong in this table. ADD_FAILURE records the entry and lets the loop go on
      // to the rest.
      case HintKind::form: ADD_FAILURE() << "form entry " << e.word; break;
    }
  }
  // The complete set of words with more than one entry. "808" and "tr808" carry a type and a tag,
  // while "lead", "pad" and "arp" carry a family and a type. A new word with two entries must be
  // added here.
  EXPECT_EQ(words_twice, (std::set<std::string_view>{"808", "808s", "sub808", "tr808", "808bass", "bass808", "lead",
                                                      "pad", "arp"}));
}

TEST(Vocabulary, Lookup) {
  struct Case {
    const char* word;
    std::vector<tokens::VocabEntry> entries;
  };
  // Entries are compared in order, so "808" must give its type before its tag. "kic" and "kickk"
  // show that neither prefixes nor near spellings match, and an unknown or empty word gives an
  // empty list.
  const Case cases[] = {
      {"808", {{"808", "eight_oh_eight", 0.9f, HintKind::type}, {"808", "808", 0.95f, HintKind::tag}}},
      {"tr808", {{"tr808", "eight_oh_eight", 0.85f, HintKind::type}, {"tr808", "808", 0.95f, HintKind::tag}}},
      {"lead", {{"lead", "melodic", 0.6f, HintKind::family}, {"lead", "lead", 0.6f, HintKind::type}}},
      {"pad", {{"pad", "melodic", 0.65f, HintKind::family}, {"pad", "pad", 0.7f, HintKind::type}}},
      {"arp", {{"arp", "melodic", 0.7f, HintKind::family}, {"arp", "arp", 0.7f, HintKind::type}}},
      {"bass", {{"bass", "bass", 0.55f, HintKind::family}}},
      {"basss", {{"basss", "bass_guitar", 0.5f, HintKind::type}}},
      {"hihat", {{"hihat", "hi_hat_closed", 0.8f, HintKind::type}}},
      {"closedhat", {{"closedhat", "hi_hat_closed", 0.95f, HintKind::type}}},
      {"drum", {{"drum", "drums", 0.9f, HintKind::family}}},
      {"ducking", {{"ducking", "sidechain_ducking", 0.8f, HintKind::type}}},
      {"Kick", {}},
      {"kic", {}},
      {"kickk", {}},
      {"hi", {}},
      {"", {}},
  };
  for (const auto& c : cases) {
    std::vector<tokens::VocabEntry> got;
    // lookup hands out pointers; the entries are copied so that they compare by value with the
    // expected ones.
    for (const auto* e : tokens::lookup(c.word)) got.push_back(*e);
    EXPECT_EQ(got, c.entries) << c.word;
  }
  // Every entry is found by its own word, and only through it.
  std::size_t found = 0;
  // Compares addresses, so lookup must point into kVocabulary itself and not at copies. "808" has
  // two entries: each visit gets two hits, of which one is the entry being visited, so the word
  // adds two to the count.
  for (const auto& e : tokens::kVocabulary)
    for (const auto* hit : tokens::lookup(e.word)) found += hit == &e;
  EXPECT_EQ(found, tokens::kVocabulary.size());
}

TEST(LiveKeywordMap, Table) {
  const auto& m = map::kMappings;
  EXPECT_EQ(m.front().keyword, "Type|Loop");
  EXPECT_EQ(m.back().keyword, "Other|Sidechain");
  std::set<std::string_view> keywords;
  for (const auto& e : m) {
    EXPECT_TRUE(keywords.insert(e.keyword).second) << e.keyword;
    switch (e.kind) {
      case HintKind::form: EXPECT_TRUE(is_form_slug(e.target)) << e.target; break;
      case HintKind::family: EXPECT_TRUE(sample_analysis::baseline::family_from_str(e.target)) << e.target; break;
      case HintKind::type: EXPECT_TRUE(taxonomy::type_by_slug(e.target)) << e.target; break;
      // A keyword maps to a form, a family or a type, never to a tag.
      case HintKind::tag: ADD_FAILURE() << "tag entry " << e.keyword; break;
    }
  }
  // Every type of the taxonomy can be reached from some keyword.
  for (const auto& row : taxonomy::kTypes) {
    // A type added to the taxonomy fails here until some keyword maps to it with kind type; a
    // family mapping does not count.
    bool reached = false;
    for (const auto& e : m) reached = reached || (e.kind == HintKind::type && e.target == row.slug);
    EXPECT_TRUE(reached) << row.slug;
  }
}

TEST(LiveKeywordMap, Lookups) {
  struct Case {
    const char* keyword;
    const char* target;    // nullptr: no mapping
    HintKind kind;
    const char* spelling;  // the table form
  };
  // The results fit a search for the whole keyword, then its first two levels, then the first
  // alone. "Drums|Hi-Hat|Closed|Tight" therefore falls to "Drums", because "Drums|Hi-Hat" is no
  // entry and the three-level form is not tried. "Sounds|Piano & Keys|Rhodes" finds nothing at any
  // step. Case and spaces count.
  const Case cases[] = {
      {"Drums|Kick", "kick", HintKind::type, "Drums|Kick"},
      {"Drums|Kick Drum", "kick", HintKind::type, "Drums|Kick Drum"},
      {"Drums|Kick|Acoustic", "kick", HintKind::type, "Drums|Kick"},
      {"Sounds|Bass|Wobble", "bass", HintKind::family, "Sounds|Bass"},
      {"Sounds|Bass|808 Bass", "eight_oh_eight", HintKind::type, "Sounds|Bass|808 Bass"},
      {"Sounds|Piano & Keys|Electric Piano", "electric_piano", HintKind::type, "Sounds|Piano & Keys|Electric Piano"},
      {"Drums|Hi-Hat", "drums", HintKind::family, "Drums"},
      {"Drums|Hi-Hat|Closed", "hi_hat_closed", HintKind::type, "Drums|Hi-Hat|Closed"},
      {"Drums|Hi-Hat|Closed|Tight", "drums", HintKind::family, "Drums"},
      {"Drums|", "drums", HintKind::family, "Drums"},
      {"Type|Loop", "loop", HintKind::form, "Type|Loop"},
      {"Type|One Shot", "one_shot", HintKind::form, "Type|One Shot"},
      {"Vocals|One Shot", "vocal_one_shot", HintKind::type, "Vocals|One Shot"},
      {"Sounds|Synth", nullptr, HintKind::form, nullptr},
      {"Sounds", nullptr, HintKind::form, nullptr},
      {"Sounds|Piano & Keys|Rhodes", nullptr, HintKind::form, nullptr},
      {"Type|Oneshot", nullptr, HintKind::form, nullptr},
      {"drums|kick", nullptr, HintKind::form, nullptr},
      {"Drums |Kick", nullptr, HintKind::form, nullptr},
      {"", nullptr, HintKind::form, nullptr},
      {"|", nullptr, HintKind::form, nullptr},
  };
  for (const auto& c : cases) {
    const sample_analysis::livetags::Keyword k{c.keyword};
    const auto* got = map::map_keyword(k);
    // With no target the kind in the row is only a filler and is not checked. The continue also
    // keeps the dereferences below away from an empty result.
    if (!c.target) {
      EXPECT_EQ(got, nullptr) << c.keyword;
      EXPECT_FALSE(map::published_spelling(k)) << c.keyword;
      continue;
    }
    ASSERT_NE(got, nullptr) << c.keyword;
    EXPECT_EQ(got->target, c.target) << c.keyword;
    EXPECT_EQ(got->kind, c.kind) << c.keyword;
    // This is the spelling of the entry that matched, not of the input: "Sounds|Bass|Wobble" gives
    // "Sounds|Bass".
    EXPECT_EQ(map::published_spelling(k), c.spelling) << c.keyword;
    // The stored spelling is vocabulary and maps back to the same entry.
    EXPECT_TRUE(map::is_published_vocabulary(*map::published_spelling(k)));
    EXPECT_EQ(map::map_keyword({std::string(*map::published_spelling(k))}), got);
  }
  EXPECT_TRUE(map::is_published_vocabulary("Drums|Kick Drum"));
  // Membership is exact and has no fallback: this keyword maps to kick through "Drums|Kick" but is
  // not itself in the table.
  EXPECT_FALSE(map::is_published_vocabulary("Drums|Kick|Acoustic"));
  EXPECT_FALSE(map::is_published_vocabulary("Drums|Hi-Hat"));
  EXPECT_FALSE(map::is_published_vocabulary(""));
}

TEST(LiveKeyword, Tag) {
  using sample_analysis::livetags::Keyword;
  // The tag is the second level, whatever follows it.
  EXPECT_EQ(Keyword{"Drums|Kick"}.tag(), "Kick");
  EXPECT_EQ(Keyword{"Drums|Hi-Hat|Closed"}.tag(), "Hi-Hat");
  // A bar with nothing after it gives a tag that is present but empty; without a bar, as in
  // "Drums", there is no tag at all.
  EXPECT_EQ(Keyword{"Drums|"}.tag(), "");
  EXPECT_EQ(Keyword{"|"}.tag(), "");
  EXPECT_FALSE(Keyword{"Drums"}.tag());
  EXPECT_FALSE(Keyword{""}.tag());
}

}  // namespace
