// The manifest's reading rules, checked on both readers with records made for
// the tests: one of every field kind and presence class, one of integers, and
// one that holds itself for the nesting limit.
#include "catalogue/manifest/reading.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "reading_paths.hpp"

namespace catalogue::manifest {
namespace {

struct Mixed {
  std::string id;
  std::uint32_t count = 0;
  std::optional<std::string> note;
  std::vector<std::string> tags;
  std::map<std::string, std::string> links;
};

// An unsigned 64-bit, an unsigned 32-bit and a signed 64-bit field, so that the ends of each range
// can be tried apart from the others.
struct Counts {
  std::uint64_t big = 0;
  std::uint32_t small = 0;
  std::optional<std::int64_t> stamp;
};

// A vector may hold the type that is still being defined, which lets the record nest in itself
// without pointers.
struct Nest {
  std::vector<Nest> next;
};

}  // namespace

namespace reading {
template <>
struct ShapeOf<Mixed> {
  static const Shape& get() {
    // The order of this list matters: an array is read by position in it, and of several missing
    // fields the first one here is reported. The required fields stand first, so that ["a",1] can
    // leave out the rest.
    return record<Mixed>("Mixed", {
                                                               required<&Mixed::id>("id"),
                                                               required<&Mixed::count>("count"),
                                                               optional<&Mixed::note>("note"),
                                                               empty_when_missing<&Mixed::tags>("tags"),
                                                               empty_when_missing<&Mixed::links>("links"),
                                                           });
  }
};
template <>
struct ShapeOf<Counts> {
  static const Shape& get() {
    return record<Counts>("Counts", {
                                                                required<&Counts::big>("big"),
                                                                required<&Counts::small>("small"),
                                                                optional<&Counts::stamp>("stamp"),
                                                            });
  }
};
template <>
struct ShapeOf<Nest> {
  static const Shape& get() {
    // With next empty when missing, {} is a whole Nest, so a chain can end at an object as well as
    // at an empty list.
    return record<Nest>("Nest", {empty_when_missing<&Nest::next>("next")});
  }
};
}  // namespace reading

namespace {

using namespace testing_reading;
using Kind = ReadError::Kind;

// Numbers are pasted in as text, because forms such as -0, 1e0 or 18446744073709551616 could be
// lost if a JSON library wrote the document.
std::string counts(std::string_view big, std::string_view small, std::string_view stamp = "null") {
  return "{\"big\":" + std::string(big) + ",\"small\":" + std::string(small) + ",\"stamp\":" + std::string(stamp) + "}";
}

TEST(ManifestReading, IntegerForms) {
  struct Case {
    std::string doc;
    std::optional<Kind> fails;  // none: reads
    std::string text;           // the error's text, when it fails
  };
  // Two kinds of failure are told apart. An integer outside the field's range is an invalid value:
  // 4294967296 is one more than a u32 holds, and 9223372036854775808 one more than an i64. A
  // number written with a point or an exponent is an invalid type, even when it is whole, as 1e0
  // is. 18446744073709551616, one past the u64 limit, is taken as floating point and so fails by
  // type. -0 counts as a negative integer and is refused for the unsigned fields.
  const std::vector<Case> cases = {
      {counts("0", "0"), {}, ""},
      {counts("18446744073709551615", "4294967295", "-9223372036854775808"), {}, ""},
      {counts("\"1\"", "0"), Kind::InvalidType, "invalid type: string \"1\", expected u64"},
      {counts("1.0", "0"), Kind::InvalidType, "invalid type: floating point `1.0`, expected u64"},
      {counts("1e0", "0"), Kind::InvalidType, "invalid type: floating point `1.0`, expected u64"},
      {counts("-0", "0"), Kind::InvalidValue, "invalid value: integer `-0`, expected u64"},
      {counts("-1", "0"), Kind::InvalidValue, "invalid value: integer `-1`, expected u64"},
      {counts("18446744073709551616", "0"), Kind::InvalidType, "invalid type: floating point `1.8446744073709552e19`, expected u64"},
      {counts("0", "4294967296"), Kind::InvalidValue, "invalid value: integer `4294967296`, expected u32"},
      {counts("0", "-0"), Kind::InvalidValue, "invalid value: integer `-0`, expected u32"},
      {counts("0", "1e0"), Kind::InvalidType, "invalid type: floating point `1.0`, expected u32"},
      {counts("0", "true"), Kind::InvalidType, "invalid type: boolean `true`, expected u32"},
      {counts("0", "0", "9223372036854775808"), Kind::InvalidValue, "invalid value: integer `9223372036854775808`, expected i64"},
      {counts("0", "0", "1.5"), Kind::InvalidType, "invalid type: floating point `1.5`, expected i64"},
  };
  // Both readers must agree on the kind and the text of each failure.
  for (const Path path : kBothPaths) {
    for (const auto& c : cases) {
      const auto r = read<Counts>(path, c.doc);
      SCOPED_TRACE(c.doc + " on the " + to_string(path) + " path");
      if (!c.fails) {
        ASSERT_TRUE(r.has_value()) << r.error().message();
        continue;
      }
      ASSERT_FALSE(r.has_value());
      EXPECT_EQ(r.error().kind, *c.fails);
      EXPECT_EQ(r.error().text, c.text);
    }
  }
  // The limits are compared as numbers too, since a detour through floating point would round
  // 18446744073709551615 and might still read.
  const auto top = read<Counts>(Path::direct, counts("18446744073709551615", "4294967295", "-9223372036854775808"));
  ASSERT_TRUE(top.has_value());
  EXPECT_EQ(top->big, 18446744073709551615u);
  EXPECT_EQ(top->small, 4294967295u);
  EXPECT_EQ(top->stamp, std::numeric_limits<std::int64_t>::min());
}

TEST(ManifestReading, PresenceClassesAndNulls) {
  for (const Path path : kBothPaths) {
    SCOPED_TRACE(to_string(path));
    const auto least = read<Mixed>(path, R"({"id":"a","count":1})");
    ASSERT_TRUE(least.has_value()) << least.error().message();
    EXPECT_EQ(least->note, std::nullopt);
    EXPECT_TRUE(least->tags.empty());
    EXPECT_TRUE(least->links.empty());

    // The keys come in the reverse of the declared order and still land in their own fields: the
    // object form goes by name.
    const auto all = read<Mixed>(path, R"({"links":{"k":"v"},"tags":["x","y"],"note":"n","count":2,"id":"b"})");
    ASSERT_TRUE(all.has_value()) << all.error().message();
    EXPECT_EQ(all->id, "b");
    EXPECT_EQ(all->note, "n");
    EXPECT_EQ(all->tags, (std::vector<std::string>{"x", "y"}));
    EXPECT_EQ(all->links.at("k"), "v");

    EXPECT_EQ(read<Mixed>(path, R"({"id":"a","count":1,"note":null})")->note, std::nullopt);

    struct Bad {
      const char* doc;
      Kind kind;
      const char* text;
    };
    // For {} the first required field is named, not both. Null stands for a missing value in note
    // alone: tags and links may be left out, but a null there is a wrong type.
    for (const Bad& b : {
             Bad{R"({})", Kind::MissingField, "missing field `id`"},
             Bad{R"({"count":1})", Kind::MissingField, "missing field `id`"},
             Bad{R"({"id":"a"})", Kind::MissingField, "missing field `count`"},
             Bad{R"({"id":null,"count":1})", Kind::InvalidType, "invalid type: null, expected a string"},
             Bad{R"({"id":"a","count":1,"tags":null})", Kind::InvalidType, "invalid type: null, expected a sequence"},
             Bad{R"({"id":"a","count":1,"links":null})", Kind::InvalidType, "invalid type: null, expected a map"},
             Bad{R"({"id":"a","count":1,"links":{"k":1}})", Kind::InvalidType, "invalid type: integer `1`, expected a string"},
             Bad{R"({"id":"a","count":1,"tags":"x"})", Kind::InvalidType, "invalid type: string \"x\", expected a sequence"},
             Bad{R"({"id":7,"count":1})", Kind::InvalidType, "invalid type: integer `7`, expected a string"},
             Bad{R"("a")", Kind::InvalidType, "invalid type: string \"a\", expected struct Mixed"},
             // The key is compared exactly, so a required key in other letters is missing.
             Bad{R"({"Id":"a","count":1})", Kind::MissingField, "missing field `id`"},
         }) {
      const auto r = read<Mixed>(path, b.doc);
      ASSERT_FALSE(r.has_value()) << b.doc;
      EXPECT_EQ(r.error().kind, b.kind) << b.doc;
      EXPECT_EQ(r.error().text, b.text) << b.doc;
    }
  }
}

TEST(ManifestReading, RepeatedAndUnknownKeys) {
  const std::string repeated = R"({"id":"a","count":1,"id":"b"})";
  const auto direct = read<Mixed>(Path::direct, repeated);
  ASSERT_FALSE(direct.has_value());
  EXPECT_EQ(direct.error().kind, Kind::DuplicateField);
  // Column 24 is the closing quote of the second "id": the error is placed at the repeated key and
  // not at its value.
  EXPECT_EQ(direct.error().message(), "duplicate field `id` at line 1 column 24");
  // On the value path the document has been parsed before records are read. The parsed object
  // holds each key once with the later value, so the repeat can't be seen and "b" is read.
  const auto value = read<Mixed>(Path::value, repeated);
  ASSERT_TRUE(value.has_value()) << value.error().message();
  EXPECT_EQ(value->id, "b");

  for (const Path path : kBothPaths) {
    SCOPED_TRACE(to_string(path));
    // Unknown keys, repeated and holding anything, are skipped; so is a key in
    // other letters; a map keeps the later of a repeated key.
    const auto r = read<Mixed>(path, R"({"x":1,"id":"a","x":{"y":[1,{"id":2}]},"ID":"z","count":3,"x":null,)"
                                     R"("links":{"k":"1","j":"2","k":"3"}})");
    ASSERT_TRUE(r.has_value()) << r.error().message();
    // Neither the id nested in the skipped x nor "ID" reaches the field.
    EXPECT_EQ(r->id, "a");
    EXPECT_EQ(r->count, 3u);
    EXPECT_EQ(r->links, (std::map<std::string, std::string>{{"j", "2"}, {"k", "3"}}));
  }
}

TEST(ManifestReading, ArrayForm) {
  struct Case {
    const char* doc;
    std::optional<std::string> fails;
  };
  // Fields are filled from the left, and the tail may be left out as long as nothing missing is
  // required: two elements are enough, one isn't. The error names the full length, 5, and not the
  // least that would do. A sixth element is refused, whereas an unknown key in an object is
  // skipped. Null works in third place, where note is optional, and fails in fourth, where tags
  // needs a list.
  const std::vector<Case> cases = {
      {R"(["a",1])", {}},
      {R"(["a",1,"n",["t"],{"k":"v"}])", {}},
      {R"(["a",1,null])", {}},
      {R"(["a"])", "invalid length 1, expected 5 elements"},
      {R"([])", "invalid length 0, expected 5 elements"},
      {R"(["a",1,null,[],{},9])", "invalid length 6, expected 5 elements"},
      {R"(["a",null])", "invalid type: null, expected u32"},
      {R"(["a",1,null,null])", "invalid type: null, expected a sequence"},
  };
  for (const Path path : kBothPaths) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.doc) + " on the " + to_string(path) + " path");
      const auto r = read<Mixed>(path, c.doc);
      if (!c.fails) {
        ASSERT_TRUE(r.has_value()) << r.error().message();
        EXPECT_EQ(r->id, "a");
        EXPECT_EQ(r->count, 1u);
        continue;
      }
      ASSERT_FALSE(r.has_value());
      EXPECT_EQ(r.error().text, *c.fails);
    }
    const auto full = read<Mixed>(path, R"(["a",1,"n",["t"],{"k":"v"}])");
    ASSERT_TRUE(full.has_value());
    EXPECT_EQ(full->note, "n");
    EXPECT_EQ(full->tags, std::vector<std::string>{"t"});
    EXPECT_EQ(full->links.at("k"), "v");
    // Records in a list may each take either form.
    const auto list = read<std::vector<Mixed>>(path, R"([["a",1],{"id":"b","count":2}])");
    ASSERT_TRUE(list.has_value()) << list.error().message();
    ASSERT_EQ(list->size(), 2u);
    EXPECT_EQ((*list)[1].id, "b");
  }
}

// Records nested `levels` deep, counting each array and object as a level:
// {"next":[{"next":[ ... ]}]}, the innermost value at the given level.
std::string nest(std::size_t levels) {
  std::string open, close;
  for (std::size_t level = 1; level <= levels; ++level) {
    // Odd levels are objects and even ones lists, so nest(2) is {"next":[]} and nest(3) is
    // {"next":[{}]}.
    const bool object = level % 2 == 1;
    if (object) {
      // The innermost object gets no key, as nothing would follow it. Each closing sign goes in
      // front of the earlier ones, so the ends mirror the beginnings.
      open += level == levels ? "{" : "{\"next\":";
      close = "}" + close;
    } else {
      open += "[";
      close = "]" + close;
    }
  }
  return open + close;
}

// An object `levels` deep under one key: {"k":{"k":...{}}}.
std::string deep_objects(std::size_t levels) {
  // levels - 1 wrappers go around one {}, so levels must be at least 1; at 0 the unsigned
  // subtraction would wrap.
  std::string s;
  for (std::size_t i = 1; i < levels; ++i) s += "{\"k\":";
  return s + "{}" + std::string(levels - 1, '}');
}

TEST(ManifestReading, NestingLimit) {
  // The helper is checked first, since a miscount there would shift the limit tests below by a
  // level.
  ASSERT_EQ(nest(3), R"({"next":[{}]})");
  for (const Path path : kBothPaths) {
    SCOPED_TRACE(to_string(path));
    // 127 levels end in an object and 126 in a list, so the count is tried with each kind
    // innermost.
    EXPECT_TRUE(read<Nest>(path, nest(127)).has_value());
    EXPECT_TRUE(read<Nest>(path, nest(126)).has_value());
    // One level more fails, so the limit of 127 is itself still allowed.
    const auto deep = read<Nest>(path, nest(128));
    ASSERT_FALSE(deep.has_value());
    EXPECT_EQ(deep.error().kind, Kind::TooDeep);
    EXPECT_EQ(deep.error().text, "nested deeper than 127 levels");
  }
  // A value no record reads is skipped on the direct path however deep it
  // goes; the value path has parsed it first, and refuses it.
  const std::string skipped = R"({"id":"a","count":1,"x":)" + deep_objects(200) + "}";
  // x is unknown to Mixed. Its 200 levels lie inside the outer object, which makes 201 for the
  // document, well past the limit for what a record reads.
  EXPECT_TRUE(read<Mixed>(Path::direct, skipped).has_value());
  const auto parsed = read<Mixed>(Path::value, skipped);
  ASSERT_FALSE(parsed.has_value());
  EXPECT_EQ(parsed.error().kind, Kind::TooDeep);
  // The value path's limit is the same 127 over the whole document.
  EXPECT_TRUE(parse_document(deep_objects(127)).has_value());
  // parse_document takes no record type, so here the limit can't depend on which fields would be
  // read.
  EXPECT_FALSE(parse_document(deep_objects(128)).has_value());
}

TEST(ManifestReading, DocumentText) {
  const std::string doc = R"({"id":"a","count":1})";
  struct Case {
    std::string text;
    bool reads;
  };
  // JSON allows four whitespace characters around a document: space, tab, carriage return and line
  // feed. Form feed and vertical tab aren't among them, and neither a comment nor a second
  // document may follow. In the case marked as not UTF-8, C3 opens a two-byte sequence and the
  // quote after it can't be its second byte.
  const std::vector<Case> cases = {
      {doc, true},
      {" \t\r\n" + doc + " \t\r\n", true},
      {"\xEF\xBB\xBF" + doc, false},
      {doc + "x", false},
      {doc + " " + doc, false},
      {doc + "\f", false},
      {doc + "\v", false},
      {doc + std::string(1, '\0'), false},
      {doc + "//", false},
      {R"({"id":"a","count":1,})", false},
      {R"({'id':"a","count":1})", false},
      {R"({"id":"a\u00e9","count":1})", true},
      {"{\"id\":\"a\xC3\",\"count\":1}", false},  // not UTF-8
      {"", false},
  };
  for (const Path path : kBothPaths) {
    for (const auto& c : cases) {
      SCOPED_TRACE(::testing::PrintToString(c.text) + " on the " + to_string(path) + " path");
      const auto r = read<Mixed>(path, c.text);
      EXPECT_EQ(r.has_value(), c.reads);
      // EXPECT goes on after a failure, so r is tested again before its error is read: a document
      // that read against expectation has no error to look at.
      if (!c.reads && !r) {
        EXPECT_EQ(r.error().kind, Kind::Syntax) << r.error().message();
      }
    }
  }
  // The mark gets an error text of its own at the very start of the document, not the parser's
  // general one for a stray character.
  const auto bom = read<Mixed>(Path::direct, "\xEF\xBB\xBF" + doc);
  ASSERT_FALSE(bom.has_value());
  EXPECT_EQ(bom.error().message(), "byte-order mark before the document at line 1 column 1");
  // The escape for U+00E9 comes out as the two UTF-8 bytes C3 A9.
  EXPECT_EQ(read<Mixed>(Path::value, R"({"id":"a\u00e9","count":1})")->id, "a\xC3\xA9");
}

TEST(ManifestReading, ErrorPositions) {
  struct Case {
    std::string doc;
    std::string text;  // the start of the error's text
    std::size_t line;
    std::size_t column;
  };
  // Lines and columns count from 1. In the first case two spaces, "count", the colon and a space
  // take columns 1 to 11, so -1 ends at column 13, and that last digit is the position given. A
  // repeated key is placed at its closing quote and a missing field at the closing brace. The
  // cut-off document is 22 characters long, so its error stands at 23.
  const std::vector<Case> cases = {
      // A number's end is found by looking one byte past it; the position is
      // still the number's own.
      {"{\n  \"id\": \"a\",\n  \"count\": -1\n}", "invalid value: integer `-1`, expected u32", 3, 13},
      {"{\n  \"id\": \"a\",\n  \"count\": 1.5}", "invalid type: floating point `1.5`, expected u32", 3, 14},
      {"{\"id\":\n\"a\",\n\"id\":\"b\"}", "duplicate field `id`", 3, 4},
      {"{\"id\":\"a\"\n}", "missing field `count`", 2, 1},
      {"[\"a\",1,null,[],{},\n9]", "invalid length 6, expected 5 elements", 2, 1},
      // The parser's own errors keep its position, one past the end when the
      // text stops early.
      {"{\"id\": \"a\", \"count\": 7", "syntax error while parsing object - unexpected end of input", 1, 23},
      {"{\"id\":\"a\",\"count\":1}\n x", "syntax error while parsing value - invalid literal", 2, 2},
      {"{\"id\":\"a\",\"count\":tru}", "syntax error while parsing value - invalid literal", 1, 22},
      {std::string("{\"id\":\"a\",\"count\":1}\n") + '\0' + "x", "NUL byte in the document", 2, 1},
      {std::string("{\"id\":\"a") + '\0' + "\",\"count\":1}", "NUL byte in the document", 1, 9},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.doc));
    const auto r = read<Mixed>(Path::direct, c.doc);
    ASSERT_FALSE(r.has_value());
    // The start alone is compared, because the parser's own messages may go on after it in the
    // library's wording.
    EXPECT_TRUE(r.error().text.starts_with(c.text)) << r.error().text;
    EXPECT_EQ(r.error().line, c.line);
    EXPECT_EQ(r.error().column, c.column);
    // message() adds the position at the end, while text leaves it out.
    EXPECT_TRUE(r.error().message().ends_with(" at line " + std::to_string(c.line) + " column " + std::to_string(c.column)));
  }
  // The value path knows no positions for what it finds in records.
  const auto r = read<Mixed>(Path::value, "{\n  \"id\": \"a\",\n  \"count\": -1\n}");
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message(), "invalid value: integer `-1`, expected u32");
  // The line is empty and not zero, so an unknown position can't be mistaken for a real one.
  EXPECT_EQ(r.error().line, std::nullopt);
}

TEST(ManifestReading, ValuePathReadsAnEditedValue) {
  // The value is edited between parsing and reading: dropping the first tag leaves "y", and the id
  // becomes "b". read_parsed must go by what the value holds now and not by the document's text.
  auto parsed = parse_document(R"({"id":"a","count":1,"tags":["x","y"]})");
  ASSERT_TRUE(parsed.has_value());
  (*parsed)["tags"].erase(0);
  (*parsed)["id"] = "b";
  const auto r = read_parsed<Mixed>(*parsed);
  ASSERT_TRUE(r.has_value()) << r.error().message();
  EXPECT_EQ(r->id, "b");
  EXPECT_EQ(r->tags, std::vector<std::string>{"y"});
  // A value made in memory is held to the same nesting limit as a parsed one.
  nlohmann::json deep = nlohmann::json::object();
  // Each round adds an object and a list, two levels, so 200 rounds around the first {} make 401.
  // No parser has seen this value, so the limit has to be applied while it is read.
  for (int i = 0; i < 200; ++i) deep = nlohmann::json{{"next", nlohmann::json::array({deep})}};
  const auto too_deep = read_parsed<Nest>(deep);
  ASSERT_FALSE(too_deep.has_value());
  EXPECT_EQ(too_deep.error().kind, Kind::TooDeep);
}

}  // namespace
}  // namespace catalogue::manifest
