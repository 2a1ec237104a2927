/*
 * Pins the JSON writer's output byte for byte and the input the strict reader must refuse. Values
 * come from a struct, literals or parsed text and are compared with exact strings once written.
 * Some refusals are also checked by their error text, so rewording those messages breaks tests.
 */
#include "common/json.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>

namespace {

using common::json::Value;

struct Point {
  std::string name;
  std::optional<double> x;
  std::int64_t y = 0;
};
// The order of the fields here is the key order the first test expects.
QUORVELLE_JSON_TO(Point, name, x, y)

TEST(JsonWrite, CompactInDeclaredOrderWithNullsAndShortestDoubles) {
  Value v = Point{"p", 2.0, -3};
  EXPECT_EQ(common::json::write(v).value(), R"({"name":"p","x":2.0,"y":-3})");
  v = Point{"q", std::nullopt, 0};
  EXPECT_EQ(common::json::write(v).value(), R"({"name":"q","x":null,"y":0})");

  // NaN and infinity have no JSON number form, so null is expected. The largest unsigned 64-bit
  // value would not fit a signed integer, and -0.0 must keep its sign.
  Value nums = Value::array({0.1, 1e21, std::numeric_limits<double>::quiet_NaN(), INFINITY, 18446744073709551615ull, -0.0});
  EXPECT_EQ(common::json::write(nums).value(), "[0.1,1e21,null,null,18446744073709551615,-0.0]");
}

TEST(JsonWrite, EscapesControlsAndRefusesInvalidText) {
  Value v = "a\"b\\c\n\x01é";
  EXPECT_EQ(common::json::write(v).value(), "\"a\\\"b\\\\c\\n\\u0001é\"");
  // The byte 0xFF never occurs in UTF-8: write fails on it, while write_lossy puts U+FFFD in its
  // place.
  Value bad = Value::object({{"k", std::string("x\xff")}});
  EXPECT_FALSE(common::json::write(bad).has_value());
  EXPECT_EQ(common::json::write_lossy(bad), "{\"k\":\"x\xEF\xBF\xBD\"}");
}

TEST(JsonRead, RefusesRepeatedKeysAtAnyDepth) {
  EXPECT_TRUE(common::json::read_strict(R"({"a":1,"b":{"a":2}})").has_value());
  const auto top = common::json::read_strict(R"({"a":1,"a":2})");
  ASSERT_FALSE(top.has_value());
  EXPECT_NE(top.error().find("duplicate field `a`"), std::string::npos);
  EXPECT_FALSE(common::json::read_strict(R"([{"x":1},{"y":{"z":1,"z":1}}])").has_value());
  // The same name in sibling objects is fine.
  EXPECT_TRUE(common::json::read_strict(R"([{"x":1},{"x":2}])").has_value());
  EXPECT_FALSE(common::json::read_strict("{} x").has_value());
}

// A document of `levels` nested containers (arrays, or objects under "k"),
// inside a top-level object's member "text" when `in_member`.
std::string nested(std::size_t levels, bool objects, bool in_member) {
  std::string out = in_member ? R"({"text":)" : "";
  for (std::size_t i = 0; i < levels; ++i) out += objects ? R"({"k":)" : "[";
  out += "1";
  for (std::size_t i = 0; i < levels; ++i) out += objects ? '}' : ']';
  if (in_member) out += '}';
  return out;
}

TEST(JsonRead, StopsAtTheNestingLimitWhileParsing) {
  struct Case {
    std::size_t levels;
    bool objects;
    bool in_member;
    bool ok;
  };
  const std::size_t limit = common::json::kMaxDepth;
  // The enclosing object counts as a level: with the limit at 127, 126 arrays in a member pass and
  // 127 fail.
  for (const auto& c : {Case{limit, false, false, true}, Case{limit + 1, false, false, false},
                        Case{limit, true, false, true}, Case{limit + 1, true, false, false},
                        Case{limit - 1, false, true, true}, Case{limit, false, true, false},
                        // Far past any stack: refused, not a crash.
                        Case{200'000, false, true, false}, Case{200'000, true, false, false}}) {
    SCOPED_TRACE(::testing::Message() << c.levels << (c.objects ? " objects" : " arrays") << (c.in_member ? " in a member" : ""));
    const auto r = common::json::read_strict_detailed(nested(c.levels, c.objects, c.in_member));
    EXPECT_EQ(r.has_value(), c.ok);
    // error() may only be read on a refusal; a wrong acceptance has already been reported by the
    // check above.
    if (r || c.ok) continue;
    // The number is spelled out, so changing kMaxDepth means changing this text too.
    EXPECT_EQ(r.error().message, "nested deeper than 127 levels");
    if (c.in_member) EXPECT_EQ(r.error().top_member, "text");
  }
}

TEST(JsonRead, KeepsMemberOrderForRoundTrip) {
  const auto v = common::json::read_strict(R"({"z":1,"a":[true,null,2.50]})");
  ASSERT_TRUE(v.has_value());
  EXPECT_EQ(common::json::write(*v).value(), R"({"z":1,"a":[true,null,2.5]})");
}

}  // namespace
