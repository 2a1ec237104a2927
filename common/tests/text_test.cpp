#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "common/paths.hpp"
#include "common/text.hpp"
#include "common/time.hpp"

using namespace common;

TEST(LossyUtf8, OneReplacementPerMaximalSubpart) {
  // `chars` is what char_count reads: one per scalar value or replacement.
  struct Case {
    std::string in, out;
    std::size_t chars;
  };
  const std::string R = "\xEF\xBF\xBD";
  const Case cases[] = {
      {"plain", "plain", 5},
      {"caf\xC3\xA9", "caf\xC3\xA9", 4},
      {"a\xFF" "b", "a" + R + "b", 3},
      {"\xE2\x82", R, 1},                              // truncated 3-byte sequence: one subpart
      {"\xE2\x82\x41", R + "A", 2},                    // broken continuation
      {"\xF0\x9F\x98", R, 1},                          // truncated 4-byte
      {"\xED\xA0\x80", R + R + R, 3},                  // surrogate: E D is valid lead, A0 not allowed after ED
      {"\xC0\xAF", R + R, 2},                           // overlong lead is never valid
      {"\xF4\x90\x80\x80", R + R + R + R, 4},          // above U+10FFFF
      {"\x80\x80", R + R, 2},
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80", 1},  // emoji stays
      {"", "", 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(text::lossy_utf8(c.in), c.out) << c.in;
    EXPECT_EQ(text::is_valid_utf8(c.in), c.in == c.out) << c.in;
    EXPECT_EQ(text::char_count(c.in), c.chars) << c.in;
  }
  // The same inside long runs of ASCII, which are passed over a word at a
  // time: each case at every offset of a word, and all of them in one text.
  std::string all_in, all_out;
  for (const auto& c : cases) {
    for (std::size_t lead = 0; lead < 9; ++lead) {
      const std::string before(lead, 'x'), after = " and the rest of a long name.wav";
      EXPECT_EQ(text::lossy_utf8(before + c.in + after), before + c.out + after) << lead << c.in;
      EXPECT_EQ(text::is_valid_utf8(before + c.in + after), c.in == c.out) << lead << c.in;
    }
    all_in += "Samples/Imported/" + c.in + "|";
    all_out += "Samples/Imported/" + c.out + "|";
  }
  EXPECT_EQ(text::lossy_utf8(all_in), all_out);
}

TEST(UnicodeText, TrimUsesWhiteSpaceProperty) {
  EXPECT_EQ(text::trim("  a b\t\n"), "a b");
  EXPECT_EQ(text::trim("\xC2\xA0\xE3\x80\x80name\xE2\x80\xA8"), "name");  // NBSP, ideographic space, line sep
  EXPECT_EQ(text::trim("\xE2\x80\x8B" "x"), "\xE2\x80\x8B" "x");         // zero-width space is not White_Space
  EXPECT_EQ(text::trim(" \t "), "");
  EXPECT_EQ(text::trim(""), "");
  // Ending in spaces after a character beyond ASCII, or in a broken sequence.
  EXPECT_EQ(text::trim(" caf\xC3\xA9 \t"), "caf\xC3\xA9");
  EXPECT_EQ(text::trim_view("x \xC2\xA0 \n"), "x");
  EXPECT_EQ(text::trim_view(" x\xE2\x82 "), "x\xE2\x82");
  EXPECT_EQ(text::trim_view("\xE2\x80\xA8 "), "");
}

TEST(UnicodeText, FullLowerCasing) {
  EXPECT_EQ(text::to_lower("KICK 808"), "kick 808");
  EXPECT_EQ(text::to_lower("\xC3\x89T\xC3\x89"), "\xC3\xA9t\xC3\xA9");      // ÉTÉ
  EXPECT_EQ(text::to_lower("\xC4\xB0"), "i\xCC\x87");                        // İ lowers to two code points
  EXPECT_EQ(text::to_lower("\xCE\xA3\xCE\x91"), "\xCF\x83\xCE\xB1");          // ΣΑ (not final sigma at start)
  // A name folds as the sample keys fold it: bytes that are not UTF-8 are kept.
  EXPECT_EQ(text::fold_name("Kick [2021-06-12 162636].AIF"), "kick [2021-06-12 162636].aif");
  EXPECT_EQ(text::fold_name("CAF\xC3\x89.wav"), "caf\xC3\xA9.wav");
  EXPECT_EQ(text::fold_name("NI\xD1O.WAV"), "ni\xD1o.wav");
  EXPECT_TRUE(text::is_alphanumeric(U'\u00E9'));
  EXPECT_TRUE(text::is_alphanumeric(U'\u00B2'));  // superscript two: numeric
  EXPECT_FALSE(text::is_alphanumeric(U'_'));
}

TEST(PercentEncoding, UnreservedPassOthersUpperHex) {
  EXPECT_EQ(text::percent_encode("Serum x64"), "Serum%20x64");
  EXPECT_EQ(text::percent_encode("a-b_c.d~e/f?"), "a-b_c.d~e%2Ff%3F");
  EXPECT_EQ(text::percent_encode("\xC3\xA9"), "%C3%A9");
  EXPECT_EQ(text::percent_decode("b%2F12%zz%4"), "b/12%zz%4");
  EXPECT_EQ(text::percent_decode(text::percent_encode("x y/\xFF")), "x y/\xFF");
}

TEST(DoubleText, JsonAndPlainForms) {
  struct Case {
    double v;
    const char* json;
    const char* plain;
  };
  const Case cases[] = {
      {1.0, "1.0", "1"},
      {120.5, "120.5", "120.5"},
      {0.1, "0.1", "0.1"},
      {-0.0, "-0.0", "-0"},
      {0.0001, "0.0001", "0.0001"},
      {1e-7, "1e-7", "0.0000001"},
      {1e21, "1e21", "1000000000000000000000"},
      {1e16, "1e16", "10000000000000000"},
      {1234567890123456.0, "1234567890123456.0", "1234567890123456"},
      {1.5e300, "1.5e300", nullptr},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(text::json_double(c.v), c.json);
    if (c.plain) {
      EXPECT_EQ(text::plain_double(c.v), c.plain);
    }
  }
  EXPECT_EQ(text::json_double(std::numeric_limits<double>::quiet_NaN()), "null");
  EXPECT_EQ(text::json_double(-std::numeric_limits<double>::infinity()), "null");
  EXPECT_EQ(std::stod(text::json_double(0.1 + 0.2)), 0.1 + 0.2);
}

TEST(Paths, ComponentWiseComparison) {
  EXPECT_TRUE(paths::equal("/a/b/", "/a//b"));
  EXPECT_TRUE(paths::equal("/a/./b", "/a/b"));
  EXPECT_FALSE(paths::equal("/a/../b", "/b"));  // ".." is a real component
  EXPECT_FALSE(paths::equal("a/b", "/a/b"));
  EXPECT_TRUE(paths::starts_with("/Volumes/Drive/x", "/Volumes"));
  EXPECT_TRUE(paths::starts_with("/Volumes/", "/Volumes"));
  EXPECT_FALSE(paths::starts_with("/VolumesX/a", "/Volumes"));
  EXPECT_EQ(paths::strip_prefix("/Volumes/Drive/x", "/Volumes/")->native(), "Drive/x");
  EXPECT_EQ(paths::strip_prefix("/Volumes", "/Volumes")->native(), "");
  EXPECT_FALSE(paths::strip_prefix("/Volumes", "/Volumes/Drive"));
  EXPECT_TRUE(paths::compare("/a/b", "/a/b/c") < 0);
  EXPECT_TRUE(paths::compare("/a b", "/a/b") < 0 || paths::compare("/a b", "/a/b") > 0);
}

TEST(Paths, ComponentsOneAtATimeAndAsAList) {
  const std::pair<std::string, std::vector<std::string_view>> cases[] = {
      {"", {}},
      {"/", {"/"}},
      {"//a//b/", {"/", "a", "b"}},
      {"/a/./b/.", {"/", "a", "b"}},
      {"./a/./b", {".", "a", "b"}},  // only a relative path's leading "." stays
      {"././a", {".", "a"}},
      {"a/../b", {"a", "..", "b"}},
      {"/./a", {"/", "a"}},
      {"name", {"name"}},
  };
  for (const auto& [text, want] : cases) {
    EXPECT_EQ(paths::components(text), want) << text;
    paths::ComponentCursor cursor(text);
    std::vector<std::string_view> one_by_one;
    while (const auto part = cursor.next()) one_by_one.push_back(*part);
    EXPECT_EQ(one_by_one, want) << text;
    EXPECT_FALSE(cursor.next()) << text;  // stays at its end
  }
}

TEST(Paths, LexicalNormalisation) {
  EXPECT_EQ(paths::normalize("/Users/me/Music/../../../Volumes/Drive/x").native(), "/Volumes/Drive/x");
  EXPECT_EQ(paths::normalize("/../a/./b/").native(), "/a/b");
  EXPECT_EQ(paths::normalize("a/../../b").native(), "b");
  EXPECT_EQ(paths::to_text("/x/\xFFy"), "/x/\xEF\xBF\xBDy");
}

TEST(Time, WholeSecondsFloorBeforeEpoch) {
  using namespace std::chrono;
  EXPECT_EQ(time::unix_seconds(system_clock::time_point(milliseconds(1999))), 1);
  EXPECT_EQ(time::unix_seconds(system_clock::time_point(milliseconds(-1))), -1);
  EXPECT_GT(time::now_unix_seconds(), 1700000000);
}

TEST(QuotedForm, EscapesWhatAReaderCannotSee) {
  struct Case {
    std::string_view text;
    std::string_view quoted;
  };
  const Case cases[] = {
      {"plain", R"("plain")"},
      {"", R"("")"},
      {"a \"b\" \\c", R"("a \"b\" \\c")"},
      {std::string_view("\t\r\n\0", 4), R"("\t\r\n\0")"},
      {"\x01\x1F\x7F", R"("\u{1}\u{1f}\u{7f}")"},
      {"\xC2\x85", R"("\u{85}")"},                     // C1 control
      {"a\xE2\x80\xAE" "b", R"("a\u{202e}b")"},        // bidirectional override (Cf)
      {"\xEF\xBB\xBF", R"("\u{feff}")"},               // format character
      {"\xC2\xA0" "x\xE3\x80\x80", R"("\u{a0}x\u{3000}")"},  // Zs other than the space
      {"\xE2\x80\xA8", R"("\u{2028}")"},               // Zl
      {"e\xCC\x81", R"("e\u{301}")"},                  // combining acute (Grapheme_Extend)
      {"\xEE\x80\x80", R"("\u{e000}")"},               // private use
      {"\xCD\xB8", R"("\u{378}")"},                  // unassigned
      {"caf\xC3\xA9 \xE2\x9C\x93 \xF0\x9F\x8E\xB9", "\"caf\xC3\xA9 \xE2\x9C\x93 \xF0\x9F\x8E\xB9\""},
  };
  for (const auto& c : cases) EXPECT_EQ(common::text::quoted(c.text), c.quoted) << c.quoted;
}
