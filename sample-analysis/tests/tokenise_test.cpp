// The reading of a file name and its folder names: words, vocabulary hits,
// tempo and key tokens, loop and one-shot words.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "sample_analysis/tokens.hpp"

namespace {

namespace tokens = sample_analysis::tokens;
using tokens::KeyMode;

// Joins with single spaces and none at either end, so an empty list gives "", which is what a
// table row writes for no words. The separator depends on whether anything has been written yet,
// not on an index.
std::string join(const std::vector<std::string>& words) {
  std::string out;
  for (const auto& w : words) out += (out.empty() ? "" : " ") + w;
  return out;
}

// "type:kick@tr808=0.85": kind, target, the word it came from, weight.
std::string hits_text(const std::vector<tokens::Hit>& hits) {
  // Indexed by the numeric value of the hit's kind, so this order must follow the enum's. A
  // reordered enum would mislabel the hits in the text below.
  static const char* kKinds[] = {"form", "family", "type", "tag"};
  std::string out;
  for (const auto& h : hits) {
    char weight[16];
    // Three significant digits hide float noise and drop trailing zeros: a folder's "hats" at 0.75
    // times 0.8 prints as 0.6, and "kicks" at 0.95 times 0.8 as 0.76.
    std::snprintf(weight, sizeof weight, "%.3g", h.weight);
    out += (out.empty() ? "" : " ") + std::string(kKinds[static_cast<int>(h.entry.kind)]) + ":" +
           std::string(h.entry.target) + "@" + std::string(h.entry.word) + "=" + weight;
  }
  return out;
}

// The cast cuts off any fraction, so the table checks whole tempos only: 120.5 would read as 120.
std::string bpm_text(const tokens::Tokenised& t) {
  if (!t.bpm) return "-";
  return std::to_string(static_cast<int>(t.bpm->value)) + (t.bpm->confirmed ? "!" : "?");
}

std::string key_text(const tokens::Tokenised& t) {
  if (!t.key) return "-";
  // Also indexed by enum value. The last entry is empty, so a key without a stated mode prints its
  // root alone: "a_sound" gives 9, while "C#m" gives 1min.
  static const char* kModes[] = {"maj", "min", ""};
  return std::to_string(t.key->root) + kModes[static_cast<int>(t.key->mode)];
}

TEST(Tokenise, Names) {
  struct Case {
    const char* name;
    std::vector<std::string> folders;
    const char* words;
    const char* folder_words;
    // Order counts, as the hits are compared as one string: single words of the name, then its
    // joined neighbours, then the folders' hits at 0.8 of their weight. "808 Bass" lists 808 and
    // bass before 808bass.
    const char* hits;
    const char* bpm;  // value, "!" confirmed, "?" not
    const char* key;  // root and mode
    // Defaults let most rows end at the key. A row that expects only a one-shot word must still
    // spell out false here first.
    bool loop = false;
    bool one_shot = false;
  };
  // Several rows pin down a choice between candidates. In "125 Drums 128bpm" the number beside bpm
  // beats the earlier one, while "80 90 Bass" has no such number and takes the first. "Take.5"
  // keeps its 5 although ".WAV" and ".mp3" are dropped as extensions.
  const Case cases[] = {
      {"Kick 01.WAV", {}, "kick 01", "", "type:kick@kick=0.95", "-", "-"},
      {"808 Kick.wav", {}, "808 kick", "", "tag:808@808=0.95 type:kick@kick=0.95", "-", "-"},
      {"808 Bass 140.wav", {}, "808 bass 140", "",
       "type:eight_oh_eight@808=0.9 tag:808@808=0.95 family:bass@bass=0.55 type:eight_oh_eight@808bass=0.9 "
       "tag:808@808bass=0.95",
       "140?", "-"},
      {"Pad Loop 120 bpm C#m.wav", {}, "pad loop 120 bpm c m", "", "family:melodic@pad=0.65 type:pad@pad=0.7", "120!",
       "1min", true},
      {"24bit 44k Kick 128.wav", {}, "24 bit 44 k kick 128", "", "type:kick@kick=0.95", "128?", "-"},
      {"125 Drums 128bpm", {}, "125 drums 128 bpm", "", "family:drums@drums=0.9", "128!", "-"},
      {"Loop_BPM95", {}, "loop bpm 95", "", "", "95!", "-", true},
      {"bpm 250", {}, "bpm 250", "", "", "250!", "-"},
      {"Ebmaj7 Stab", {}, "ebmaj 7 stab", "", "type:stab_chord_hit@stab=0.8", "-", "3maj"},
      {"a_sound", {}, "a sound", "", "", "-", "9"},
      {"b_side", {}, "b side", "", "", "-", "-"},
      {"Bb Lead", {}, "bb lead", "", "family:melodic@lead=0.6 type:lead@lead=0.6", "-", "10"},
      {"Cb minor", {}, "cb minor", "", "", "-", "11"},  // the piece "minor" is no key: "m" + "inor"
      {"Cflatmajor Bsharp", {}, "cflatmajor bsharp", "", "", "-", "11maj"},
      {"Bsharp", {}, "bsharp", "", "", "-", "0"},
      {"G# F#", {}, "g f", "", "", "-", "8"},
      {"Dmajor7", {}, "dmajor 7", "", "", "-", "2maj"},
      {"Dmajors", {}, "dmajors", "", "", "-", "-"},
      {"Boom", {"808 Kicks"}, "boom", "808 kicks", "tag:808@808=0.76 type:kick@kicks=0.76", "-", "-"},
      {"808 Hit", {"Kicks"}, "808 hit", "kicks",
       "type:eight_oh_eight@808=0.9 tag:808@808=0.95 type:impact@hit=0.5 type:kick@kicks=0.76", "-", "-"},
      {"TR-808 Clap", {}, "tr 808 clap", "", "tag:808@808=0.95 type:clap@clap=0.92 tag:808@tr808=0.95", "-", "-"},
      {"Hi Hat Open", {"Drums", "Hi Hats"}, "hi hat open", "drums hi hats",
       "type:hi_hat_open@hat=0.75 type:hi_hat_open@hihat=0.8 type:hi_hat_open@hatopen=0.95 "
       "family:drums@drums=0.72 type:hi_hat_open@hats=0.6",
       "-", "-"},
      // A hat word with "open" written onto it reads as the vocabulary's
      // "openhat", and is a drum that keeps 808 the machine.
      {"pcp_openhihat03", {}, "pcp openhihat 03", "", "type:hi_hat_open@openhat=0.95", "-", "-"},
      {"808 hhopen", {"Open HiHats"}, "808 hhopen", "open hi hats",
       "tag:808@808=0.95 type:hi_hat_open@openhat=0.95 type:hi_hat_open@hats=0.6", "-", "-"},
      // A word in both the name and a folder keeps the name's weight.
      {"Kick", {"Kick"}, "kick", "kick", "type:kick@kick=0.95", "-", "-"},
      {"Vocal One Shot", {}, "vocal one shot", "", "family:vocal@vocal=0.65", "-", "-", false, true},
      {"OneShot", {}, "one shot", "", "", "-", "-", false, true},
      {"oneshots", {}, "oneshots", "", "", "-", "-", false, true},
      {"Bass", {"One", "Shots"}, "bass", "one shots", "family:bass@bass=0.55", "-", "-", false, true},
      {"Looping", {}, "looping", "", "", "-", "-"},
      {"Bass", {"Loops"}, "bass", "loops", "family:bass@bass=0.55", "-", "-", true},
      {"Caf\xC3\xA9 Loop", {}, "caf loop", "", "", "-", "-", true},
      {"Kick.Kick.kick.mp3", {}, "kick", "", "type:kick@kick=0.95", "-", "-"},
      {"Take.5", {}, "take 5", "", "", "-", "-"},
      {"Song.wav.backup", {}, "song wav backup", "", "", "-", "-"},
      {"80 90 Bass", {}, "80 90 bass", "", "family:bass@bass=0.55", "80?", "-"},
      {"", {}, "", "", "", "-", "-"},
      {"__ _ ", {}, "", "", "", "-", "-"},
  };
  for (const auto& c : cases) {
    // The checks below do not stop the test, so one run reports every field that differs. The
    // label is the name alone, and two rows are called "Bass"; their folders tell them apart.
    const auto t = tokens::tokenise(c.name, c.folders);
    EXPECT_EQ(join(t.words), c.words) << c.name;
    EXPECT_EQ(join(t.folder_words), c.folder_words) << c.name;
    EXPECT_EQ(hits_text(t.hits), c.hits) << c.name;
    EXPECT_EQ(bpm_text(t), c.bpm) << c.name;
    EXPECT_EQ(key_text(t), c.key) << c.name;
    EXPECT_EQ(t.loop_word, c.loop) << c.name;
    EXPECT_EQ(t.one_shot_word, c.one_shot) << c.name;
  }
}

TEST(Tokenise, Steps) {
  using V = std::vector<std::string>;
  // Case is folded before repeats are dropped, and the first occurrence keeps its place. The
  // parentheses around V{...} stop the macro from taking the commas as argument separators.
  EXPECT_EQ(tokens::dedup_preserve_order(tokens::split_all("b A a B c")), (V{"b", "a", "c"}));
  // Pairs are looked up after single words, each weighted by the factor.
  const auto hits = tokens::collect_hits({"open", "hat"}, 0.8f);
  // Stops here on a wrong count, as the lines below index both entries. "open" alone yields no
  // hit.
  ASSERT_EQ(hits.size(), 2u);
  EXPECT_EQ(hits[0].entry.word, "hat");
  EXPECT_EQ(hits[1].entry.word, "openhat");
  // Exact float equality, so the expected value is written as the same float product rather than
  // as 0.76.
  EXPECT_EQ(hits[1].weight, 0.95f * 0.8f);
  // Two neighbouring folder words can form the one-shot word, but only in this order.
  EXPECT_TRUE(tokens::scan_one_shot_word({}, {"one", "shot"}));
  EXPECT_FALSE(tokens::scan_one_shot_word({"shot", "one"}, {}));
  // A loop word must match whole: "loopy" does not count, nor do neighbours that would spell
  // "loop" when joined.
  EXPECT_FALSE(tokens::scan_loop_word({"loopy"}, {"lo", "op"}));
  EXPECT_EQ(tokens::tokenise("", {}), tokens::Tokenised{});
}

}  // namespace
