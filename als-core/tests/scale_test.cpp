/*
 * Checks how a root and a scale name collected from a set become a finished scale, and that the
 * name tables hold the expected spellings. The first test fills an accumulator per table row,
 * calls finish() and compares the whole result, so one row covers root folding, name lookup and
 * the numeric index together. The second test separates having collected something from having
 * enough for a scale. The third compares chosen table positions directly, since finish() takes its
 * names by number.
 */
#include <gtest/gtest.h>

#include <limits>

#include "als_core/scale.hpp"

using als_core::model::ScaleInfo;
using als_core::scale::ScaleAcc;

namespace {

ScaleInfo info(std::string root_name, std::string scale_name, std::optional<std::uint8_t> index, bool from_root,
               std::uint8_t root) {
  return ScaleInfo{std::move(root_name), std::move(scale_name), index, from_root, root};
}

}  // namespace

TEST(Scale, FinishesScaleInputs) {
  using std::nullopt;
  // Roots fold into 0 to 11 with a remainder that is never negative, so -3 gives 9. 2^63 leaves 8
  // when divided by 12, so the lowest value folds to 4 (E) and the highest, one less than 2^63, to
  // 7 (G). Negating the lowest value would overflow.
  const auto i64min = std::numeric_limits<std::int64_t>::min();
  const auto i64max = std::numeric_limits<std::int64_t>::max();
  // In each accumulator the second value wins over the first, and only with the second present is
  // a numeric name read as an index. An index must fit in 8 bits: "40" keeps index 40 with its own
  // text as the name, while "300" keeps the text alone.
  const struct {
    const char* what;
    ScaleAcc acc;
    ScaleInfo expected;
  } cases[] = {
      {"numbered name", {nullopt, 9, "1"}, info("A", "Minor", 1, true, 9)},
      {"negative root counts from the top", {nullopt, -3, "1"}, info("A", "Minor", 1, true, 9)},
      {"-1 is B", {nullopt, -1, nullopt}, info("B", "", nullopt, true, 11)},
      {"name text", {nullopt, 0, "Dorian"}, info("C", "Dorian", nullopt, true, 0)},
      {"number beyond the table", {nullopt, 0, "40"}, info("C", "40", 40, true, 0)},
      {"last table entry", {nullopt, 0, "34"}, info("C", "Messiaen 7", 34, true, 0)},
      {"first number beyond", {nullopt, 0, "35"}, info("C", "35", 35, true, 0)},
      {"largest index", {nullopt, 0, "255"}, info("C", "255", 255, true, 0)},
      {"too large for an index", {nullopt, 0, "300"}, info("C", "300", nullopt, true, 0)},
      {"plus sign", {nullopt, 0, "+7"}, info("C", "Whole Tone", 7, true, 0)},
      {"plus sign beyond the table", {nullopt, 0, "+40"}, info("C", "+40", 40, true, 0)},
      {"lone plus", {nullopt, 0, "+"}, info("C", "+", nullopt, true, 0)},
      {"minus", {nullopt, 0, "-1"}, info("C", "-1", nullopt, true, 0)},
      {"blank around the number", {nullopt, 0, " 1"}, info("C", " 1", nullopt, true, 0)},
      {"empty name", {nullopt, 0, ""}, info("C", "", nullopt, true, 0)},
      {"root wins over root note", {4, 2, "0"}, info("D", "Major", 0, true, 2)},
      {"root note only", {14, nullopt, "Major"}, info("D", "Major", nullopt, false, 2)},
      {"root note never reads an index", {0, nullopt, "1"}, info("C", "1", nullopt, false, 0)},
      {"root note without name", {-13, nullopt, nullopt}, info("B", "", nullopt, false, 11)},
      {"extreme low root", {nullopt, i64min, nullopt}, info("E", "", nullopt, true, 4)},
      {"extreme high root", {nullopt, i64max, nullopt}, info("G", "", nullopt, true, 7)},
      {"twelve", {nullopt, 12, "Locrian"}, info("C", "Locrian", nullopt, true, 0)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto got = c.acc.finish();
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(*got, c.expected);
  }
}

TEST(Scale, NoRootGivesNoScale) {
  EXPECT_FALSE(ScaleAcc{}.finish().has_value());
  EXPECT_FALSE((ScaleAcc{std::nullopt, std::nullopt, "Minor"}).finish().has_value());
  EXPECT_FALSE(ScaleAcc{}.any());
  // An empty name still counts as collected, although it can't produce a scale without a root.
  EXPECT_TRUE((ScaleAcc{std::nullopt, std::nullopt, ""}).any());
}

TEST(Scale, TablesHoldEveryName) {
  using als_core::scale::kPitchClassNames;
  using als_core::scale::kScaleNames;
  EXPECT_EQ(kPitchClassNames[0], "C");
  EXPECT_EQ(kPitchClassNames[1], "C#");
  EXPECT_EQ(kPitchClassNames[11], "B");
  const std::pair<std::size_t, std::string_view> rows[] = {
      {0, "Major"},          {8, "Half-whole Dim."},   {9, "Whole-half Dim."}, {12, "Major Pentatonic"},
      {15, "Dorian #4"},     {16, "Phrygian Dominant"}, {23, "8-Tone Spanish"}, {25, "In-Sen"},
      {28, "Pelog Selisir"}, {29, "Pelog Tembung"},     {30, "Messiaen 3"},     {34, "Messiaen 7"},
  };
  for (const auto& [i, name] : rows) EXPECT_EQ(kScaleNames[i], name) << i;
}
