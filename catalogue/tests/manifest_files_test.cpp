// Item files, pictures and previews: their reading on both readers and the
// rule by which a fetched blob is taken.
#include "catalogue/manifest/files.hpp"

#include <gtest/gtest.h>

#include "reading_paths.hpp"

namespace catalogue::manifest {
namespace {

// A record that holds a picture the way items and categories hold a cover.
struct Covered {
  std::optional<Image> cover;
};

}  // namespace

namespace reading {
// A specialisation has to sit in the namespace of its template and come before the first read that
// uses it, so the unnamed namespace is closed above and opened again below.
template <>
struct ShapeOf<Covered> {
  static const Shape& get() {
    // optional takes a missing key and an explicit null alike, leaving the member empty.
    return record<Covered>("Covered", {optional<&Covered::cover>("cover")});
  }
};
}  // namespace reading

namespace {

using namespace testing_reading;
using Kind = ReadError::Kind;

// SHA-256 of "abc".
constexpr std::string_view kAbc = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";

// role goes in as raw JSON, so a plain name needs its own quotes; this lets the tests put maps,
// lists and null there. The size 3 is the length of "abc".
std::string file_entry(std::string_view role) {
  return R"({"role":)" + std::string(role) + R"(,"name":"Bass.adg","sha256":")" + std::string(kAbc) + R"(","size":3})";
}

TEST(ManifestFiles, FileRoles) {
  struct Case {
    std::string role;
    std::optional<Kind> fails;
    std::string text;
  };
  // A role is read from its name, or from a map with that name as its one key and null as the
  // value. A second key is refused even when the first is good, as in {"rack":null,"x":1}. Names
  // are matched by exact case, so Rack is unknown.
  const std::vector<Case> cases = {
      {R"("rack")", {}, ""},
      {R"({"rack":null})", {}, ""},
      {R"("Rack")", Kind::UnknownVariant, "unknown variant `Rack`, expected one of `rack`"},
      {R"("preset")", Kind::UnknownVariant, "unknown variant `preset`, expected one of `rack`"},
      {R"({"preset":null})", Kind::UnknownVariant, "unknown variant `preset`, expected one of `rack`"},
      {R"({"rack":null,"x":1})", Kind::InvalidValue, "invalid value: map with more than one key, expected a map with one key"},
      {R"({})", Kind::InvalidValue, "invalid value: empty map, expected a map with one key"},
      {R"({"rack":1})", Kind::InvalidType, "invalid type: integer `1`, expected null"},
      {R"({"rack":{}})", Kind::InvalidType, "invalid type: map, expected null"},
      {R"(["rack"])", Kind::InvalidType, "invalid type: sequence, expected a variant name"},
      {R"(null)", Kind::InvalidType, "invalid type: null, expected a variant name"},
  };
  for (const Path path : kBothPaths) {
    for (const auto& c : cases) {
      SCOPED_TRACE(c.role + " on the " + to_string(path) + " path");
      const auto r = read<FileEntry>(path, file_entry(c.role));
      if (!c.fails) {
        ASSERT_TRUE(r.has_value()) << r.error().message();
        EXPECT_EQ(*r, (FileEntry{FileRole::rack, "Bass.adg", std::string(kAbc), 3}));
        continue;
      }
      ASSERT_FALSE(r.has_value());
      EXPECT_EQ(r.error().kind, *c.fails);
      // The text is compared without a position, since the value path has none to give.
      EXPECT_EQ(r.error().text, c.text);
    }
  }
}

struct RecordCase {
  const char* doc;
  std::optional<std::string> fails;  // the error's text; none: reads as the expected record
};

// Documents that should read are compared with the one expected record, so each must spell the
// same values, whether in object or array form.
template <class T>
void check_cases(const std::vector<RecordCase>& cases, const T& expected) {
  for (const Path path : kBothPaths) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.doc) + " on the " + to_string(path) + " path");
      const auto r = read<T>(path, c.doc);
      if (!c.fails) {
        ASSERT_TRUE(r.has_value()) << r.error().message();
        EXPECT_EQ(*r, expected);
      } else {
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error().text, *c.fails);
      }
    }
  }
}

TEST(ManifestFiles, Pictures) {
  // 4294967295 is the largest u32 and reads; one more is refused as out of range and isn't wrapped
  // round to 0. The array form needs exactly five elements, as no field here may be left out, and
  // an unknown key such as alt is skipped.
  check_cases<Image>(
      {
          {R"({"sha256":"d","size":10,"type":"image/png","width":4294967295,"height":2})", {}},
          {R"({"alt":"x","sha256":"d","size":10,"type":"image/png","width":4294967295,"height":2})", {}},
          {R"(["d",10,"image/png",4294967295,2])", {}},
          {R"(["d",10,"image/png",4294967295])", "invalid length 4, expected 5 elements"},
          {R"(["d",10,"image/png",4294967295,2,0])", "invalid length 6, expected 5 elements"},
          {R"({"sha256":"d","size":10,"type":"image/png","width":4294967296,"height":2})",
           "invalid value: integer `4294967296`, expected u32"},
          {R"({"sha256":"d","size":10,"type":"image/png","width":1})", "missing field `height`"},
          {R"({"sha256":"d","size":-10,"type":"image/png","width":1,"height":2})", "invalid value: integer `-10`, expected u64"},
      },
      Image{"d", 10, "image/png", 4294967295u, 2});
}

TEST(ManifestFiles, Previews) {
  // Nothing is converted to fit: 12.5 seconds isn't rounded, and the size "10" in quotes isn't
  // read as a number.
  check_cases<Preview>(
      {
          {R"({"label":"Full","sha256":"d","size":10,"type":"audio/mpeg","seconds":12})", {}},
          {R"(["Full","d",10,"audio/mpeg",12])", {}},
          {R"({"label":"Full","sha256":"d","size":10,"type":"audio/mpeg","seconds":12.5})",
           "invalid type: floating point `12.5`, expected u32"},
          {R"({"label":"Full","sha256":"d","size":10,"type":"audio/mpeg"})", "missing field `seconds`"},
          {R"({"label":"Full","sha256":"d","size":"10","type":"audio/mpeg","seconds":12})",
           "invalid type: string \"10\", expected u64"},
      },
      Preview{"Full", "d", 10, "audio/mpeg", 12});
}

TEST(ManifestFiles, OptionalCover) {
  for (const Path path : kBothPaths) {
    SCOPED_TRACE(to_string(path));
    EXPECT_EQ(read<Covered>(path, R"({})")->cover, std::nullopt);
    EXPECT_EQ(read<Covered>(path, R"({"cover":null})")->cover, std::nullopt);
    const auto given = read<Covered>(path, R"({"cover":["d",1,"image/webp",3,4]})");
    ASSERT_TRUE(given.has_value());
    EXPECT_EQ(given->cover, (Image{"d", 1, "image/webp", 3, 4}));
    // A cover of the wrong type fails the whole record; it isn't treated as no cover.
    const auto bad = read<Covered>(path, R"({"cover":"d"})");
    ASSERT_FALSE(bad.has_value());
    EXPECT_EQ(bad.error().text, "invalid type: string \"d\", expected struct Image");
  }
}

TEST(ManifestFiles, ListsKeepOrderAndFailWhole) {
  // The first entry is an object and the second an array, so one list mixes both forms.
  const std::string two = "[" + file_entry(R"("rack")") + R"(,["rack","Lead.adg","e",9]])";
  for (const Path path : kBothPaths) {
    SCOPED_TRACE(to_string(path));
    const auto files = read<std::vector<FileEntry>>(path, two);
    ASSERT_TRUE(files.has_value()) << files.error().message();
    ASSERT_EQ(files->size(), 2u);
    EXPECT_EQ((*files)[0].name, "Bass.adg");
    EXPECT_EQ((*files)[1], (FileEntry{FileRole::rack, "Lead.adg", "e", 9}));
    // One bad role anywhere makes the whole list unreadable.
    const auto bad = read<std::vector<FileEntry>>(path, "[" + file_entry(R"("rack")") + "," + file_entry(R"("Rack")") + "]");
    ASSERT_FALSE(bad.has_value());
    EXPECT_EQ(bad.error().kind, Kind::UnknownVariant);
  }
  const auto direct = read<std::vector<Preview>>(Path::direct, "[\n" + std::string(R"({"label":"a","sha256":"d","size":1,"type":"t"})") + "\n]");
  ASSERT_FALSE(direct.has_value());
  EXPECT_EQ(direct.error().message(), "missing field `seconds` at line 2 column 46");
}

TEST(ManifestFiles, BlobAcceptance) {
  const std::string_view abc = "abc";
  // The span views the characters in place and copies nothing, so the text must outlive it.
  const auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(abc.data()), abc.size());
  EXPECT_TRUE(blob_accepted(kAbc, 3, bytes));
  EXPECT_TRUE(blob_accepted(FileEntry{FileRole::rack, "a.adg", std::string(kAbc), 3}, bytes));
  EXPECT_FALSE(blob_accepted(Preview{"a", std::string(kAbc), 2, "audio/mpeg", 1}, bytes));  // length differs
  EXPECT_FALSE(blob_accepted(kAbc, 4, bytes));
  std::string upper(kAbc);
  // std::toupper is undefined for negative values other than EOF, hence the cast to unsigned char
  // first.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_FALSE(blob_accepted(upper, 3, bytes));  // no case folding
  const std::string_view abd = "abd";
  // The length is the same and one byte differs, so the digest alone decides.
  EXPECT_FALSE(blob_accepted(kAbc, 3, std::span(reinterpret_cast<const std::uint8_t*>(abd.data()), abd.size())));
  // A digest one character short is refused, so a matching beginning isn't enough.
  EXPECT_FALSE(blob_accepted(kAbc.substr(0, 63), 3, bytes));
  // The empty blob has a digest too.
  EXPECT_TRUE(blob_accepted("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855", 0, std::span<const std::uint8_t>()));
}

}  // namespace
}  // namespace catalogue::manifest
