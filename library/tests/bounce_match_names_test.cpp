#include "library/bounce_match/names.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

using namespace library::bounce_match::names;
using Strings = std::vector<std::string>;

TEST(BounceMatchNames, CleaningDropsCopyNumbersAndVersionMarks) {
  struct Case {
    const char* name;
    const char* cleaned;
  };
  const Case cases[] = {
      {"Song (2)", "Song  "},
      {"Song(12)x", "Song x"},
      {"Song (a)", "Song (a)"},
      {"Song ()", "Song ()"},
      {"Song (2", "Song (2"},
      {"Song v2", "Song  "},
      {"Song V 2", "Song  "},
      {"Song VER3-final", "Song  -final"},
      {"Song Version  12", "Song  "},
      {"v3 Song", "  Song"},
      {"Songv2", "Songv2"},          // inside a word
      {"Song v2b", "Song v2b"},      // a letter right after the digits
      {"Song v.2", "Song v.2"},      // digits after a dot
      {"Song v", "Song v"},          // no digits
      {"Song_v2_mix", "Song_ _mix"}, // "_" is not alphanumeric
      {"Über v2", "Über  "},
      {"Song v2é", "Song  é"},       // only ASCII letters and digits hold the mark
      {"Cafév2", "Cafév2"},          // "é" is alphabetic: inside a word
      {"Song·v2", "Song· "},         // U+00B7 is punctuation: a word starts after it
  };
  for (const auto& c : cases) EXPECT_EQ(cleaned(c.name), c.cleaned) << c.name;
}

TEST(BounceMatchNames, WordsOfCutsExtensionsAndFilters) {
  struct Case {
    const char* name;
    Strings words;
  };
  const Case cases[] = {
      {"Deep Sea.wav", {"deep", "sea"}},
      {".hidden", {"hidden"}},                       // a leading dot is no extension
      {"Deep.abcdef", {"abcdef", "deep"}},           // six bytes after the dot stay
      {"Deep.abcde", {"deep"}},                      // five go with the dot
      {"Final Mix Master v2 (3) 24bit.wav", {}},     // stop words, marks and numbers only
      {"A B 12 Sea Sea.aif", {"sea"}},               // single letters and numbers drop, duplicates fold
      {"Night Drive_master.flac", {"drive", "night"}},
  };
  for (const auto& c : cases) EXPECT_EQ(words_of(c.name).words, c.words) << c.name;
}

TEST(BounceMatchNames, TempoIsKeptOnlyWhenConfirmed) {
  const auto confirmed = words_of("Groove 128 bpm.wav");
  EXPECT_EQ(confirmed.tempo_state, TempoState::confirmed);
  EXPECT_EQ(normalise("Groove 128 bpm.wav").bpm, std::optional<float>(128.0f));

  const auto bare = words_of("Groove 128.wav");
  EXPECT_EQ(bare.tempo_state, TempoState::bare);
  EXPECT_EQ(normalise("Groove 128.wav").bpm, std::nullopt);

  EXPECT_EQ(words_of("Groove.wav").tempo_state, TempoState::none);
  // Folder and project names never carry a tempo.
  EXPECT_EQ(folder("Groove 128 bpm").bpm, std::nullopt);
  EXPECT_EQ(set_side("Groove 128 bpm", "Groove").bpm, std::nullopt);
}

TEST(BounceMatchNames, KeyWordsDropBesideAKeyToken) {
  EXPECT_EQ(normalise("Deep bb Am.wav").words, (Strings{"deep"}));
  EXPECT_EQ(normalise("Deep Bass F#m.wav").words, (Strings{"bass", "deep"}));
  EXPECT_EQ(normalise("Deep Bass.wav").words, (Strings{"bass", "deep"}));
}

TEST(BounceMatchNames, FolderAndProjectNames) {
  EXPECT_EQ(folder("Club.Edit.2024").words, Strings{"club"});
  // Dots inside a folder's name keep all its parts.
  EXPECT_EQ(folder("deep.sea.night").words, (Strings{"deep", "night", "sea"}));
  EXPECT_EQ(folder("Mixes").words, Strings{});

  EXPECT_EQ(set_side(std::nullopt, "Night Drive Project"), set_side(std::nullopt, "Night Drive"));
  EXPECT_EQ(set_side(std::nullopt, "Night Drive project").words, (Strings{"drive", "night"}));
  EXPECT_EQ(set_side("Night Drive v3", "Sketch Project").words, (Strings{"drive", "night", "sketch"}));
  // The stem's own dots stay: ".als" is what the cut takes.
  EXPECT_EQ(set_side("Drive.2", "Night").words, (Strings{"drive", "night"}));
}

TEST(BounceMatchNames, KeyWordSpelling) {
  struct Case {
    const char* word;
    bool key;
  };
  const Case cases[] = {
      {"a", true},      {"am", true},     {"cm", true},       {"bb", true},     {"fsharp", true},
      {"fsharpm", true}, {"eflat", true}, {"eflatminor", true}, {"csmaj", true}, {"gbminor", true},
      {"dmajor", true}, {"h", false},     {"hm", false},      {"Am", false},    {"bass", false},
      {"cmx", false},   {"asharpx", false}, {"", false},      {"ab", true},     {"flat", false},
      // "sharp" needs six bytes, so "csharp"'s accidental is read; "cs" alone takes "s".
      {"csharp", true}, {"cs", true},
  };
  for (const auto& c : cases) EXPECT_EQ(is_key_word(c.word), c.key) << c.word;
}

TEST(BounceMatchNames, OneEditAndFound) {
  struct Case {
    const char* a;
    const char* b;
    bool one;
  };
  const Case cases[] = {
      {"drive", "drive", false}, {"drive", "drove", true}, {"drive", "drives", true}, {"drive", "rive", true},
      {"drive", "dirve", false}, {"drive", "drivers", false} /* two apart */, {"drive", "dri", false},
      {"café", "cafe", true},    // one scalar value, two bytes
      {"", "a", true},           {"", "", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(one_edit(c.a, c.b), c.one) << c.a << " / " << c.b;
    EXPECT_EQ(one_edit(c.b, c.a), c.one) << c.b << " / " << c.a;
  }

  const Strings list{"night", "drive", "sea"};
  EXPECT_EQ(found("drive", list), 1.0f);
  EXPECT_EQ(found("drove", list), 0.5f);     // five letters, one off
  EXPECT_EQ(found("nights", list), 0.5f);
  EXPECT_EQ(found("see", list), 0.0f);       // short words must match exactly
  EXPECT_EQ(found("dive", Strings{"drive"}), 0.0f);  // four letters
  EXPECT_EQ(found("drivé", Strings{"drive"}), 0.5f); // five characters though six bytes
  EXPECT_EQ(found("drive", Strings{"driv"}), 0.0f);  // the list word is too short

  EXPECT_EQ(shared_words(Strings{"sea", "drove", "moon"}, list), (Strings{"sea", "drove"}));
}

TEST(BounceMatchNames, IdfWeightsAndMedian) {
  const Idf empty = Idf::from_projects(std::span<const Strings>{});
  EXPECT_EQ(empty.projects(), 0.0f);
  EXPECT_EQ(empty.size(), 0u);
  EXPECT_EQ(empty.median(), 0.0f);
  EXPECT_EQ(empty.weight("anything"), std::log(2.0f));

  const std::vector<Strings> projects{{"deep", "sea"}, {"deep", "night"}, {}, {"deep", "deep"}};
  const Idf idf = Idf::from_projects(projects);
  EXPECT_EQ(idf.projects(), 4.0f);
  EXPECT_EQ(idf.count("deep"), 3u);  // a word repeated in one list counts once
  EXPECT_EQ(idf.count("sea"), 1u);
  EXPECT_EQ(idf.weight("deep"), std::log(4.0f / 3.0f + 1.0f));
  EXPECT_EQ(idf.weight("sea"), std::log(5.0f));
  EXPECT_EQ(idf.weight("unknown"), std::log(5.0f));
  // Weights ascending: deep, night, sea; the element at index 3 / 2.
  EXPECT_EQ(idf.median(), std::log(5.0f));

  const std::vector<Strings> even{{"a1", "b1"}, {"a1"}};
  const Idf two = Idf::from_projects(even);
  // Two words: the upper of the middle two.
  EXPECT_EQ(two.median(), std::log(3.0f));
  const std::vector<Strings> one{{"solo"}};
  EXPECT_EQ(Idf::from_projects(one).median(), std::log(2.0f));

  const std::vector<NameTokens> tokens{{{"deep", "sea"}, std::nullopt}, {{"deep"}, std::nullopt}};
  EXPECT_EQ(Idf::from_projects(tokens).count("deep"), 2u);
}

TEST(BounceMatchNames, Coverage) {
  const std::vector<Strings> projects{{"deep", "sea"}, {"deep", "night"}, {"drive"}, {"moon"}};
  const Idf idf = Idf::from_projects(projects);
  const NameTokens project{{"deep", "sea"}, std::nullopt};

  EXPECT_EQ(coverage(project, project, idf), 1.0f);
  EXPECT_EQ(coverage(project, NameTokens{}, idf), 0.0f);
  EXPECT_EQ(coverage(NameTokens{}, project, idf), 0.0f);
  EXPECT_EQ(coverage(project, normalise("Final Mix 2.wav"), idf), 0.0f);
  EXPECT_EQ(coverage(project, NameTokens{{"moon"}, std::nullopt}, idf), 0.0f);

  // Every project word in a longer bounce name: the square root of the share
  // of the bounce's words found in the project's name.
  const NameTokens bounce{{"deep", "moon", "sea"}, std::nullopt};
  const float w_deep = idf.weight("deep"), w_sea = idf.weight("sea"), w_moon = idf.weight("moon");
  EXPECT_FLOAT_EQ(coverage(project, bounce, idf), std::sqrt((w_deep + w_sea) / (w_deep + w_sea + w_moon)));

  // A one-letter slip in a long word counts half.
  const NameTokens drive{{"drive"}, std::nullopt};
  EXPECT_FLOAT_EQ(coverage(drive, NameTokens{{"drove"}, std::nullopt}, idf), 0.5f * std::sqrt(0.5f));

  // Equal lists are 1.0 whatever the weights, even unknown words.
  EXPECT_EQ(coverage(NameTokens{{"zz", "yy"}, std::nullopt}, NameTokens{{"zz", "yy"}, std::nullopt}, idf), 1.0f);
}

}  // namespace
