/*
 * Checks how version text is parsed, printed and ordered, and how root attributes are turned into
 * a LiveVersion. Parsing accepts several spellings of one version, while printing gives a single
 * normal form, so the cases pair each input with both its value and its printed text.
 * LiveVersion::from_attrs builds on the same text form: a MinorVersion that does not parse keeps
 * its text but yields no translator. The tests share no mutable state and can run in any order.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "als_core/version.hpp"

using als_core::version::kKnownVersions;
using als_core::version::LiveVersion;
using als_core::version::Translator;

// White space around the whole text, one plus sign per number and leading zeros are accepted, and
// none of them survives printing. The last case sits on the upper limits: 65535 for major and
// minor, 4294967295 for build.
TEST(Translator, ParsesAndPrintsValidForms) {
  const struct {
    std::string_view text;
    Translator expected;
    std::string_view printed;
  } cases[] = {
      {"12.0_12049", {12, 0, 12049}, "12.0_12049"},
      {"  12.0_12049 \t\n", {12, 0, 12049}, "12.0_12049"},
      {"\u00a012.0_12049\u3000", {12, 0, 12049}, "12.0_12049"},  // Unicode white space
      {"+12.+0_+7", {12, 0, 7}, "12.0_7"},
      {"011.00_0011202", {11, 0, 11202}, "11.0_11202"},  // no leading zeros when printed
      {"65535.65535_4294967295", {65535, 65535, 4294967295u}, "65535.65535_4294967295"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto t = Translator::parse(c.text);
    // Must be an ASSERT: the lines below dereference the optional, which is undefined when it is
    // empty.
    ASSERT_TRUE(t.has_value());
    EXPECT_EQ(*t, c.expected);
    EXPECT_EQ(t->to_string(), c.printed);
  }
}

// Each number needs at least one digit, even after a sign, and white space may not stand inside
// the text. Values one past the limit, such as 65536 for minor, must fail instead of wrapping to
// 0.
TEST(Translator, RejectsInvalidForms) {
  const std::string_view invalid[] = {
      "",           "   ",          "12_0.5",      "12.0",         ".0_5",        "12._5",
      "12.0_",      "12.0_12049b",  "12.0.1_5",    "70000.0_1",    "1.65536_1",   "1.0_4294967296",
      "+.0_1",      "1.+_1",        "1.0_+",       "-1.0_1",       "1.-0_1",      "1.0_-1",
      "9.5_327_1",  "1 .0_1",       "1.0 _1",      "1.0_ 1",       "++1.0_1",     "1.0x_1",
      "１.0_1",  // a full-width digit is not a decimal digit here
  };
  for (const auto text : invalid) {
    EXPECT_FALSE(Translator::parse(text).has_value()) << '"' << text << '"';
  }
}

TEST(Translator, OrdersByMajorThenMinorThenBuild) {
  // In full the order is a, b, e, d, c: 11.1_0 beats 11.0_11300 on minor despite its build of 0.
  const Translator a{11, 0, 11202}, b{11, 0, 11300}, c{12, 0, 12000}, d{12, 0, 1}, e{11, 1, 0};
  EXPECT_LT(a, b);
  EXPECT_LT(b, c);
  EXPECT_LT(b, d);  // build decides only between equal major and minor
  EXPECT_LT(d, c);
  EXPECT_LT(b, e);
  EXPECT_LT(e, d);
  EXPECT_EQ((Translator{12, 0, 12049}), *Translator::parse("12.0_12049"));
  EXPECT_NE((Translator{12, 0, 12049}), (Translator{12, 0, 12048}));
}

TEST(Translator, KnownVersionsAreTheNineteenSchemasInAscendingOrder) {
  // Builds compare as numbers, so 436 comes before 11202, although text order would put it after.
  const std::string_view expected[] = {
      "9.0_305",    "9.5_326",    "9.5_327",    "10.0_370",   "10.0_377",   "11.0_402",   "11.0_433",
      "11.0_436",   "11.0_11202", "11.0_11300", "12.0_12000", "12.0_12013", "12.0_12049", "12.0_12101",
      "12.0_12118", "12.0_12120", "12.0_12203", "12.0_12300", "12.0_12402",
  };
  // The loop indexes expected by the size of kKnownVersions, so a mismatch has to stop the test
  // first.
  ASSERT_EQ(kKnownVersions.size(), std::size(expected));
  for (std::size_t i = 0; i < kKnownVersions.size(); ++i) {
    EXPECT_EQ(kKnownVersions[i].to_string(), expected[i]);
    // An empty optional never equals a value, so a failed parse fails here without a dereference.
    EXPECT_EQ(Translator::parse(expected[i]), kKnownVersions[i]);
  }
  EXPECT_TRUE(std::is_sorted(kKnownVersions.begin(), kKnownVersions.end()));
  // is_sorted lets equal neighbours pass; finding no adjacent pair also rules out duplicates.
  EXPECT_EQ(std::adjacent_find(kKnownVersions.begin(), kKnownVersions.end()), kKnownVersions.end());
}

TEST(LiveVersion, ReadsTheRootAttributes) {
  const auto v = LiveVersion::from_attrs({
      {"MajorVersion", "5"},
      {"MinorVersion", "12.0_12049"},
      {"SchemaChangeCount", "+3"},
      {"Creator", "Ableton Live 12.0.5"},
      {"Revision", "abc123"},
      {"Unrelated", "x"},
  });
  EXPECT_EQ(v.creator, "Ableton Live 12.0.5");
  EXPECT_EQ(v.revision, "abc123");
  EXPECT_EQ(v.minor_version, "12.0_12049");
  EXPECT_EQ(v.major_version, 5u);
  EXPECT_EQ(v.schema_change_count, 3u);
  EXPECT_EQ(v.translator, (Translator{12, 0, 12049}));
}

TEST(LiveVersion, MissingOrUnreadableValuesStayAbsent) {
  const LiveVersion empty = LiveVersion::from_attrs({});
  EXPECT_EQ(empty, LiveVersion{});
  EXPECT_TRUE(empty.creator.empty() && empty.revision.empty() && empty.minor_version.empty());
  // These test presence, not value: a stored 0 would count as present and fail.
  EXPECT_FALSE(empty.major_version || empty.schema_change_count || empty.translator);

  // 4294967296 is one more than 32 unsigned bits can hold, so the count is absent rather than 0.
  const auto v = LiveVersion::from_attrs({
      {"MajorVersion", " 5"},          // no trimming for the numbers
      {"SchemaChangeCount", "4294967296"},
      {"MinorVersion", "twelve"},      // kept as text, gives no translator
  });
  EXPECT_FALSE(v.major_version.has_value());
  EXPECT_FALSE(v.schema_change_count.has_value());
  EXPECT_EQ(v.minor_version, "twelve");
  EXPECT_FALSE(v.translator.has_value());
}

TEST(LiveVersion, LaterAttributeOfTheSameNameWins) {
  // A later unreadable value also wipes an earlier good one: "5" followed by "-1" leaves no major
  // version, not 5.
  const auto v = LiveVersion::from_attrs({
      {"MinorVersion", "11.0_11300"},
      {"MajorVersion", "5"},
      {"Creator", "first"},
      {"MinorVersion", "bad"},
      {"MajorVersion", "-1"},
      {"Creator", "second"},
      {"creator", "ignored: names compare exactly"},
  });
  EXPECT_EQ(v.minor_version, "bad");
  EXPECT_FALSE(v.translator.has_value());
  EXPECT_FALSE(v.major_version.has_value());
  EXPECT_EQ(v.creator, "second");
}
