#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "als_core/path.hpp"
#include "als_core/reader/helpers.hpp"

using namespace als_core;
using namespace als_core::reader::helpers;

namespace {
xml::Element el(std::string_view attrs) { return xml::Element{"X", attrs}; }
}  // namespace

TEST(AttrStr, ValuesAsWrittenAndNormalised) {
  EXPECT_EQ(attr_str(el(R"( Value="Tom &amp; Jerry")"), "Value"), "Tom & Jerry");
  EXPECT_EQ(attr_str(el(R"( Value="")"), "Value"), "");
  EXPECT_EQ(attr_str(el(R"( Value="a	b")"), "Value"), "a b");
  EXPECT_EQ(attr_str(el(R"( Value="&bogus; raw")"), "Value"), "&bogus; raw");  // bad reference: raw value
  EXPECT_EQ(attr_str(el(R"( Other="1")"), "Value"), std::nullopt);
  EXPECT_EQ(attr_str(el(R"( value="1")"), "Value"), std::nullopt);  // names are exact
  EXPECT_EQ(attr_str(el(R"( A="1 Value="2")"), "Value"), std::nullopt);  // broken attribute text
  EXPECT_EQ(attr_str(el(" Value=\"a\xff\""), "Value"), "a\xEF\xBF\xBD");
}

TEST(AttrNumbers, TableOfCases) {
  struct I {
    const char* text;
    std::optional<std::int64_t> want;
  } ints[] = {
      {"42", 42}, {"  42 ", 42}, {"+7", 7}, {"-7", -7}, {"-0", 0}, {"4.0", std::nullopt}, {"", std::nullopt},
      {"+", std::nullopt}, {"-", std::nullopt}, {"1e3", std::nullopt}, {"0x10", std::nullopt}, {"--1", std::nullopt},
      {"9223372036854775807", std::numeric_limits<std::int64_t>::max()},
      {"-9223372036854775808", std::numeric_limits<std::int64_t>::min()},
      {"9223372036854775808", std::nullopt}, {"-9223372036854775809", std::nullopt},
      {"\xE2\x80\x83" "5", 5},  // Unicode white space (em space) is trimmed
  };
  for (const auto& c : ints) {
    const std::string attrs = std::string(" Value=\"") + c.text + "\"";
    EXPECT_EQ(attr_i64(el(attrs), "Value"), c.want) << c.text;
  }
  struct F {
    const char* text;
    std::optional<double> want;
  } floats[] = {
      {"120", 120.0}, {" 0.5 ", 0.5}, {"-1.25e2", -125.0}, {".5", 0.5}, {"5.", 5.0}, {"+3", 3.0}, {"1E-2", 0.01},
      {"inf", INFINITY}, {"-Infinity", -INFINITY}, {"1e400", INFINITY}, {"-1e400", -INFINITY}, {"1e-400", 0.0},
      {"", std::nullopt}, {".", std::nullopt}, {"e5", std::nullopt}, {"1e", std::nullopt}, {"0x1p3", std::nullopt},
      {"1,5", std::nullopt}, {"nan(1)", std::nullopt}, {"infinit", std::nullopt}, {"1.2.3", std::nullopt},
  };
  for (const auto& c : floats) {
    const std::string attrs = std::string(" Value=\"") + c.text + "\"";
    EXPECT_EQ(attr_f64(el(attrs), "Value"), c.want) << c.text;
  }
  const auto nan = attr_f64(el(R"( Value="NaN")"), "Value");
  ASSERT_TRUE(nan);
  EXPECT_TRUE(std::isnan(*nan));
}

TEST(AttrBool, OnlyTheSixSpellings) {
  struct B {
    const char* text;
    std::optional<bool> want;
  } cases[] = {{"1", true}, {"true", true}, {"True", true}, {" true ", true}, {"0", false}, {"false", false},
               {"False", false}, {"TRUE", std::nullopt}, {"", std::nullopt}, {"yes", std::nullopt}, {"2", std::nullopt}};
  for (const auto& c : cases) {
    const std::string attrs = std::string(" Value=\"") + c.text + "\"";
    EXPECT_EQ(attr_bool(el(attrs), "Value"), c.want) << c.text;
  }
}

TEST(HexToBytes, SkipsNonDigitsAndDropsALastHalf) {
  EXPECT_EQ(hex_to_bytes("0a 1B\nf"), (std::vector<std::uint8_t>{0x0A, 0x1B}));
  EXPECT_EQ(hex_to_bytes("\n\t\t0\n1ff"), (std::vector<std::uint8_t>{0x01, 0xFF}));
  EXPECT_EQ(hex_to_bytes("xyz"), std::vector<std::uint8_t>{});
  EXPECT_EQ(hex_to_bytes(""), std::vector<std::uint8_t>{});
}

// Whole pairs are decoded a pair at a time; a digit left alone by a line
// break or stray byte must still pair with the next digit, wherever it falls.
TEST(HexToBytes, PairsAcrossBreaksLikeADigitAtATime) {
  const std::string digits = "0123456789abcdefABCDEF";
  const std::string others = "\n\t \r\xffgG-\x80";
  for (unsigned seed = 1; seed <= 200; ++seed) {
    std::string text;
    std::vector<std::uint8_t> want;
    int high = -1;
    unsigned x = seed;
    // Odd seeds: short texts, one byte in five another; even ones: long
    // runs of digits, taken 32 (or 64) at a time, cut here and there; every
    // fourth: runs of hundreds, as file reference data is written.
    // Every eighth: lines of 80 digits (now and then one fewer), each
    // followed by a line break and a row of tabs, as Live writes states.
    const bool runs = seed % 2 == 0;
    const bool long_runs = seed % 4 == 0;
    const bool lines = seed % 8 == 0;
    const std::size_t length = seed % 97 * (long_runs ? 12 : runs ? 3 : 1);
    std::size_t column = 0;
    for (std::size_t i = 0; i < length; ++i) {
      x = x * 1103515245u + 12345u;
      const std::size_t width = (x >> 20) % 9 == 0 ? 79 : 80;
      const bool digit = lines ? column < width : (x >> 16) % (long_runs ? 400 : runs ? 60 : 5) != 0;
      column = lines && column >= width + 13 ? 0 : column + 1;
      const char c = digit ? digits[(x >> 8) % digits.size()] : lines ? (column == width + 1 ? '\n' : '\t')
                                                                      : others[(x >> 8) % others.size()];
      text.push_back(c);
      if (!digit) continue;
      const int v = c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
      if (high < 0) high = v;
      else want.push_back(static_cast<std::uint8_t>(high << 4 | v)), high = -1;
    }
    EXPECT_EQ(hex_to_bytes(text), want) << text;
    EXPECT_EQ(hex_digit_count(text), want.size() * 2 + (high >= 0 ? 1 : 0)) << text;
  }
}

TEST(PathStack, PushPopRelContains) {
  path::PathStack p;
  p.pop();  // nothing open: nothing happens
  for (const char* n : {"Ableton", "LiveSet", "Tracks", "AudioTrack"}) p.push(n);
  EXPECT_EQ(p.text(), "Ableton/LiveSet/Tracks/AudioTrack");
  EXPECT_EQ(p.starts, (std::vector<std::size_t>{0, 7, 15, 22}));
  EXPECT_EQ(p.depth(), 4u);
  EXPECT_EQ(p.rel(0), "LiveSet/Tracks/AudioTrack");
  EXPECT_EQ(p.rel(1), "Tracks/AudioTrack");
  EXPECT_EQ(p.rel(3), "");
  EXPECT_EQ(p.rel(9), "");
  EXPECT_EQ(p.name(0), "Ableton");
  EXPECT_EQ(p.name(2), "Tracks");
  EXPECT_EQ(p.last(), "AudioTrack");
  EXPECT_TRUE(p.contains("Tracks"));
  EXPECT_FALSE(p.contains("Track"));
  EXPECT_FALSE(p.contains("LiveSet/Tracks"));
  // Only whole names count, at either end of the path too.
  for (const char* whole : {"Ableton", "AudioTrack"}) EXPECT_TRUE(p.contains(whole)) << whole;
  for (const char* part : {"ton", "Able", "Audio", "Live", "Set", "", "/"}) EXPECT_FALSE(p.contains(part)) << part;
  p.pop();
  EXPECT_EQ(p.text(), "Ableton/LiveSet/Tracks");
  p.pop();
  p.pop();
  p.pop();
  EXPECT_EQ(p.text(), "");
  EXPECT_TRUE(p.empty());
  // Empty names (no tag has one) still get their separators, so every name
  // and every path below an element stays where it belongs.
  for (const char* n : {"", "", "Clip", ""}) p.push(n);
  EXPECT_EQ(p.text(), "//Clip/");
  EXPECT_EQ(p.name(0), "");
  EXPECT_EQ(p.name(1), "");
  EXPECT_EQ(p.name(2), "Clip");
  EXPECT_EQ(p.name(3), "");
  EXPECT_EQ(p.rel(0), "/Clip/");
  EXPECT_EQ(p.rel(1), "Clip/");
  EXPECT_EQ(p.rel(2), "");
  EXPECT_TRUE(p.contains("Clip"));
}

TEST(PlainDecimal, AgreesWithTheGeneralParserToTheBit) {
  auto bits = [](double v) {
    std::uint64_t b;
    std::memcpy(&b, &v, sizeof b);
    return b;
  };
  // Forms it takes and forms it leaves to the general parser.
  const std::pair<std::string, bool> forms[] = {
      {"0", true}, {"-0", true}, {"+12.5", true}, {".5", true}, {"5.", true}, {"0.1", true}, {"-63072000", true},
      {"9007199254740992", true}, {"9007199254740993", true}, {"0.33333333333333331", true}, {"12.604166666666671", true}, {"-0.75416666666666676", true}, {"1e3", false},
      {" 1", false}, {"1.2.3", false}, {".", false}, {"-", false}, {"", false}, {"1,5", false}, {"inf", false},
      {"0.000000000000000000001", true}, {"123456789012345678901234567890.5", true}, {"1" + std::string(70, '0'), false},
  };
  for (const auto& [text, taken] : forms) {
    const auto fast = parse_plain_decimal(text);
    EXPECT_EQ(fast.has_value(), taken) << text;
    if (fast) {
      EXPECT_EQ(bits(*fast), bits(*parse_f64_general(text))) << text;
    }
  }
  // Random plain decimals of every length and scale.
  std::uint64_t x = 88172645463325252ull;
  auto next = [&] {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    return x;
  };
  int taken = 0;
  for (int i = 0; i < 200000; ++i) {
    const int digits = 1 + static_cast<int>(next() % 24);
    std::string text = next() % 3 == 0 ? "-" : "";
    for (int d = 0; d < digits; ++d) text += static_cast<char>('0' + next() % 10);
    if (next() % 4 != 0) text.insert(text.size() - static_cast<std::size_t>(next() % (digits + 1)), ".");
    const auto fast = parse_plain_decimal(text);
    if (!fast) continue;
    ++taken;
    ASSERT_EQ(bits(*fast), bits(*parse_f64_general(text))) << text;
  }
  EXPECT_GT(taken, 150000);
}
