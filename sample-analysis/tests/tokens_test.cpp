/*
 * Pins how text is cut into lower-case pieces and how a path is cut into folder names. split_all
 * and split_words are run on short literals, and their pieces are checked for text, original case,
 * capitals and whether a piece was glued to the one before it. folder_segments is checked on paths
 * that need not exist.
 */
#include "sample_analysis/tokens.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using sample_analysis::tokens::folder_segments;
using sample_analysis::tokens::split_all;
using sample_analysis::tokens::split_words;

// Flattens the pieces into one string so a case fits on a line: "HiHat" comes out as "hi +hat",
// "TR-808 Clap" as "tr 808 clap".
std::string joined(std::string_view text) {
  std::string out;
  for (const auto& p : split_all(text)) {
    if (!out.empty()) out += ' ';
    out += p.glued ? "+" : "";
    out += p.text;
  }
  return out;
}

TEST(Tokens, SplitAllCases) {
  struct Case {
    const char* in;
    const char* out;  // pieces in lower case, "+" marks a glued piece
  };
  // Digits usually part from letters, as in "24bit", but 808 stays with its neighbours, as in
  // "TR808Kick". The two bytes of the accented letter end a piece and are dropped.
  const Case cases[] = {
      {"HiHat", "hi +hat"},
      {"HTMLFile", "html +file"},
      {"snareTop", "snare +top"},
      {"BPM", "bpm"},
      {"TR808Kick", "tr808kick"},
      {"808Bass", "808bass"},
      {"Kick01", "kick +01"},
      {"909", "909"},
      {"TR-808 Clap", "tr 808 clap"},
      {"Kick 01.WAV", "kick 01 wav"},
      {"Caf\xC3\xA9 Loop", "caf loop"},
      {"24bit 44k", "24 +bit 44 +k"},
      {"Ebmaj7 Stab", "ebmaj +7 stab"},
      {"Loop_BPM95", "loop bpm +95"},
      {"", ""},
      {"__ --  ..", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(joined(c.in), c.out) << c.in;
}

TEST(Tokens, SplitAllKeepsRawCase) {
  const auto pieces = split_all("TR808Kick snareTop");
  ASSERT_EQ(pieces.size(), 3u);
  EXPECT_EQ(pieces[0].raw, "TR808Kick");
  EXPECT_EQ(pieces[1].raw, "snare");
  EXPECT_EQ(pieces[2].raw, "Top");
  EXPECT_TRUE(pieces[2].glued);
}

TEST(Tokens, WordsFlagCapitals) {
  const auto words = split_words("BS Reese FX2 01 Bs");
  ASSERT_EQ(words.size(), 6u);
  EXPECT_EQ(words[0].text, "bs");
  EXPECT_TRUE(words[0].all_caps);
  EXPECT_FALSE(words[1].all_caps);
  EXPECT_EQ(words[2].text, "fx");  // FX and 2 are separate pieces
  EXPECT_TRUE(words[2].all_caps);
  EXPECT_EQ(words[3].text, "2");
  EXPECT_FALSE(words[3].all_caps);  // no letter at all
  EXPECT_EQ(words[4].text, "01");
  EXPECT_FALSE(words[5].all_caps);
}

TEST(Tokens, FolderSegments) {
  using V = std::vector<std::string>;
  // The file name is dropped and only the last three folders are kept, so "a" falls away.
  EXPECT_EQ(folder_segments("/a/b/c/d/x.wav"), (V{"b", "c", "d"}));
  EXPECT_EQ(folder_segments("/Drums/Kits/x.adv"), (V{"Drums", "Kits"}));
  EXPECT_EQ(folder_segments("x.wav"), V{});
  EXPECT_EQ(folder_segments("/x.wav"), V{});
  // Dot segments are skipped, not resolved: ".." does not cancel "a".
  EXPECT_EQ(folder_segments("a/./../b/x.wav"), (V{"a", "b"}));
  // A byte that is not valid UTF-8 becomes U+FFFD, the bytes EF BF BD.
  EXPECT_EQ(folder_segments(std::string("/S\xFF/x.wav")), (V{"S\xEF\xBF\xBD"}));
}

}  // namespace
