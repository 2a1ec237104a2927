/*
 * Checks how a wheel set file is read, from the sealed container through the inflated JSON to the
 * finished set. Small helpers build documents by editing one minimal JSON text and sealing it, so
 * that each case differs from a good file in one respect. Much rests on the order of the checks,
 * because that order decides which error a file with several problems reports. Further tests cover
 * reading from disk, with links, pipes and failing calls, the limits of bounded(), the round trip
 * through encoded(), and the rewriting of ids that contain a user's name.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "ZuvirCore/LocalNames.hpp"
#include "ZuvirCore/ZuvirSet.hpp"
#include "ZuvirPlatform/FakeFileOps.hpp"
#include "ZuvirPlatform/Folders.hpp"
#include "testing/raw_deflate.hpp"
#include "testing/temp_dir.hpp"

namespace ZuvirCore {
// Found by GoogleTest through the argument's namespace, so it must be in ZuvirCore itself.
// Failures then show the kind and version as numbers, not raw bytes.
void PrintTo(const ZuvirSet::ImportError& e, std::ostream* out) { *out << static_cast<int>(e.kind) << "/" << e.version; }
}  // namespace ZuvirCore

using namespace ZuvirCore;
using Error = ZuvirSet::ImportError;

namespace {

// Binary mode keeps the bytes as they are. A file that cannot be opened gives an empty text, which
// the size check of the caller then reports.
std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

using testing_support::raw_deflate;

// Compresses and then seals, so the digest fits whatever version is given. That allows a file of
// an unknown version which is otherwise undamaged.
std::string sealJSON(std::string_view json, std::uint16_t version = 1) { return ZuvirFile::seal(raw_deflate(json), version); }

const std::string minimal = R"({"format":"quorvelle-wheel-set","version":3,"name":"Mine","pages":[],"folders":[],"itemColors":{},"names":{}})";

// A minimal document with one field replaced or added (a JSON fragment).
std::string withField(const std::string& key, const std::string& value) {
  std::string doc = minimal;
  // The closing quote and the colon belong to the search text, so "name" does not hit "names".
  const std::string quoted = "\"" + key + "\":";
  if (const auto at = doc.find(quoted); at != std::string::npos) {
    std::size_t end = at + quoted.size();
    int depth = 0;
    // Finds the end of the old value: a comma or a closing bracket at depth 0. For "pages":[] the
    // depth goes to 1 and back to 0, and the next comma ends it. Strings are not treated
    // specially, so the values in the minimal document must stay free of commas and brackets.
    for (; end < doc.size(); ++end) {
      const char c = doc[end];
      if (c == '{' || c == '[') ++depth;
      if (c == '}' || c == ']') {
        if (depth == 0) break;
        --depth;
      }
      if (c == ',' && depth == 0) break;
    }
    return doc.replace(at, end - at, quoted + value);
  }
  // The field is not there yet, so the last brace is taken off and put back after the new field.
  doc.pop_back();
  return doc + "," + quoted + value + "}";
}

std::string withoutField(const std::string& key) {
  // Setting the value to 0 first gives a known text to erase, however long the old value was.
  std::string doc = withField(key, "0");
  const std::string field = "\"" + key + "\":0";
  const auto at = doc.find(field);
  doc.erase(at, field.size());
  // One comma has to go with the field: the one after it, or the one before it when the field was
  // last, as "names" is.
  if (doc[at] == ',') doc.erase(at, 1);
  else if (doc[at - 1] == ',') doc.erase(at - 1, 1);
  return doc;
}

// Each call makes a new random id, so a test that refers to a folder must take the id from the
// folder it built.
ZuvirFolder folder(std::string name, std::vector<std::string> items = {}) {
  return ZuvirFolder{UUID::random(), std::move(name), std::move(items), std::nullopt, std::nullopt};
}

ItemIdentity identity(std::string name) {
  ItemIdentity i;
  i.name = std::move(name);
  return i;
}

}  // namespace

TEST(ZuvirFile, CheckedInContainerKeepsItsLayout) {
  // Written by tests/data/make_small_set.py with python's zlib and hashlib.
  const std::string container = readFile(std::filesystem::path(QUORVELLE_TEST_DATA) / "small-set.qvwheel");
  const std::string json = readFile(std::filesystem::path(QUORVELLE_TEST_DATA) / "small-set.json");
  // Checked before the substr below, whose length would wrap round if the file were missing or
  // shorter than 46 bytes.
  ASSERT_EQ(container.size(), 446u);
  const auto unwrapped = ZuvirFile::unwrap(container);
  ASSERT_TRUE(unwrapped) << unwrapped.error().description();
  EXPECT_EQ(*unwrapped, json);
  // Our writer gives the same bytes around the same payload.
  const std::string payload = container.substr(14, container.size() - 46);
  EXPECT_EQ(ZuvirFile::seal(payload, ZuvirFile::envelopeVersion), container);

  const auto set = ZuvirSet::decode(container, "1.0.0");
  ASSERT_TRUE(set) << set.error().description();
  EXPECT_EQ(set->name, "Small set");
  EXPECT_EQ(set->pages.size(), 3u);
  EXPECT_EQ(set->pages[0].name, "Bass");
  ASSERT_EQ(set->folders.size(), 1u);
  EXPECT_EQ(set->folders[0].name, "Keys");
  EXPECT_EQ(set->itemIDs(), (std::set<std::string>{"places/ana/Racks/Sub.adg", "plugin/Acme Piano"}));
  ASSERT_TRUE(set->identities);
  EXPECT_EQ(set->identities->at("places/ana/Racks/Sub.adg").size, 2048);
  EXPECT_EQ(set->identities->at("places/ana/Racks/Sub.adg").kind, ItemKind::rack);
  ASSERT_TRUE(set->meta);
  EXPECT_EQ(set->meta->created, "2026-01-02");
  // The hex text is accepted without its "#" here, and both sides are compared in their written
  // form.
  EXPECT_EQ(set->itemColors.at("plugin/Acme Piano").hex(), ZuvirCore::SlotColor::fromHex("4B3FD9")->hex());
}

TEST(ZuvirFile, UnwrapChecksInOrder) {
  const std::string good = sealJSON(minimal);
  auto flipped = [](std::string s, std::size_t at) {
    // Changing one bit is sure to make a different byte, whatever stood there.
    s[at] = static_cast<char>(s[at] ^ 0x01);
    return s;
  };
  auto withVersion = [](std::uint16_t version) { return sealJSON(minimal, version); };
  std::string cut = raw_deflate(minimal);
  // The cut is made before sealing, so length and digest are right and the failure has to come
  // from inflating.
  cut.resize(cut.size() / 2);
  std::string badLength = good;
  // Byte 10 belongs to the length in the header, which then no longer agrees with the size of the
  // file.
  badLength[10] = static_cast<char>(badLength[10] + 1);

  // Byte 20 lies in the payload, after the 14 bytes of the header. A damaged file of version 2 is
  // reported as corrupt, not as newer: its version is not believed until the digest has been
  // checked. Version 0 counts as corrupt, since it cannot come from a newer program.
  const std::pair<std::string, Error> cases[] = {
      {ZuvirFile::seal("", 1), Error{Error::corrupt}},                  // 46 bytes: N = 0
      {good + "x", Error{Error::corrupt}},                              // a byte after the digest
      {good.substr(0, 45), Error{Error::corrupt}},
      {flipped(good, 0), Error{Error::corrupt}},                        // magic
      {badLength, Error{Error::corrupt}},
      {flipped(good, 20), Error{Error::corrupt}},                       // payload
      {flipped(good, good.size() - 1), Error{Error::corrupt}},          // digest
      {withVersion(2), Error::newer(2)},
      {flipped(withVersion(2), 20), Error{Error::corrupt}},             // damage before version
      {withVersion(0), Error{Error::corrupt}},
      {withVersion(65535), Error::newer(65535)},
      {ZuvirFile::seal(cut, 1), Error{Error::corrupt}},                 // stream cut short
      {ZuvirFile::seal("not deflate at all", 1), Error{Error::corrupt}},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const auto got = ZuvirFile::unwrap(cases[i].first);
    // Ends the test on a surprise success, because error() may not be called on a value.
    ASSERT_FALSE(got) << i;
    EXPECT_EQ(got.error(), cases[i].second) << i;
  }
  EXPECT_EQ(Error::newer(2).description(), "That Zuvir Set was made by a newer version of Quorvelle Zuvir.");
  // Equality covers the version too, so the tables here really check which version was reported.
  EXPECT_NE(Error::newer(2), Error::newer(3));
  EXPECT_EQ(ZuvirFile::unwrap(good), minimal);
  // Bytes after the end of the stream inside the payload are ignored.
  EXPECT_EQ(ZuvirFile::unwrap(ZuvirFile::seal(raw_deflate(minimal) + "trailing", 1)), minimal);
}

TEST(ZuvirFile, InflateLimit) {
  std::string json = "{\"pad\":\"";
  // Fills up to the limit, less the two closing characters added next, so that the JSON is exactly
  // 4'000'000 bytes.
  json.append(ZuvirFile::maxPayloadSize - json.size() - 2, 'a');
  json += "\"}";
  ASSERT_EQ(json.size(), 4'000'000u);
  const auto exact = ZuvirFile::unwrap(sealJSON(json));
  ASSERT_TRUE(exact);
  EXPECT_EQ(exact->size(), json.size());
  // One space more is still valid JSON, so only the size can be the reason for the refusal.
  const auto over = ZuvirFile::unwrap(sealJSON(json + " "));
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error(), Error{Error::tooBig});
  EXPECT_EQ(over.error().description(), "That file is too big to be a Zuvir Set.");
  // The limit is inclusive: three bytes pass at 3 and fail at 2.
  EXPECT_EQ(ZuvirFile::inflate(raw_deflate("abc"), 2).error(), Error{Error::tooBig});
  EXPECT_EQ(ZuvirFile::inflate(raw_deflate("abc"), 3), "abc");
  EXPECT_EQ(ZuvirFile::inflate("", 10).error(), Error{Error::corrupt});
  EXPECT_EQ(ZuvirFile::description(ZuvirFile::SaveError::tooBig), "This wheel is too big to save as one file.");
}

TEST(ZuvirFile, LooksLikeJSON) {
  // Spaces, tabs and line ends may come first, and then there must be a "{". An array, a byte
  // order mark, a vertical tab or nothing but blanks do not count.
  const std::pair<std::string, bool> cases[] = {
      {"\r\n  {", true}, {"{}", true}, {"\t{", true}, {"[{}]", false}, {"", false},
      {" \n\t", false}, {"\xEF\xBB\xBF{", false}, {"\v{", false}, {"x{", false},
  };
  for (const auto& [bytes, want] : cases) EXPECT_EQ(ZuvirFile::looksLikeJSON(bytes), want) << bytes;
}

TEST(ZuvirSet, VersionGate) {
  // MIN stands for the minimum app version and is replaced in each case.
  const std::string meta = R"({"name":"M","created":"2026-01-01","appVersion":"1.0.0","minAppVersion":"MIN"})";
  auto withMeta = [&](std::string version, std::string minApp) {
    std::string m = meta;
    m.replace(m.find("MIN"), 3, minApp);
    // The field is built twice, once to edit and once to find the position in. Both texts are the
    // same, so the position fits. The 11 characters replaced are "version":3 with its quotes.
    return withField("meta", m).replace(withField("meta", m).find("\"version\":3"), 11, "\"version\":" + version);
  };
  struct Case {
    std::string doc;
    std::optional<Error> want;
  };
  std::string noCreated = meta;
  // Without its creation day the metadata cannot be read. Its minimum of 9.0 would refuse the file
  // if it were used, so the success expected below proves that it is ignored.
  noCreated.replace(noCreated.find(R"("created":"2026-01-01",)"), 23, "");
  noCreated.replace(noCreated.find("MIN"), 3, "9.0");
  // With readable metadata the app's 1.0.0 is compared with the minimum, and the document version
  // is just reported: 9 passes with minimum 1.0.0, while 2 fails with 1.0.1. A minimum that is not
  // a number refuses the file. Without metadata, version 3 passes and 4 does not.
  const Case cases[] = {
      {minimal, std::nullopt},
      {withField("version", "4"), Error::newer(4)},
      {withMeta("9", "1.0.0"), std::nullopt},                 // the minimum app version decides
      {withMeta("9", "1.0"), std::nullopt},
      {withMeta("9", "1.0.1"), Error::newer(9)},
      {withMeta("2", "1.0.1"), Error::newer(2)},
      {withMeta("3", "soon"), Error::newer(3)},
      {withField("meta", noCreated), std::nullopt},           // unreadable meta: judged by version 3
      {withField("version", "4").replace(0, 0, ""), Error::newer(4)},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const auto got = ZuvirSet::decodePayload(cases[i].doc, "1.0.0");
    if (cases[i].want) {
      ASSERT_FALSE(got) << i;
      EXPECT_EQ(got.error(), *cases[i].want) << i;
    } else {
      EXPECT_TRUE(got) << i << " " << cases[i].doc;
    }
  }
  EXPECT_FALSE(ZuvirSet::decodePayload(withField("meta", noCreated), "1.0.0")->meta);

  // Parts are compared as numbers, so 1.2 comes before 1.10, and missing parts count as zero.
  // Blanks around the text and a single sign are accepted. If either side cannot be read, through
  // an empty part, letters or a number too large, the answer is false.
  const std::tuple<const char*, const char*, bool> versions[] = {
      {"1.0", "1.0.0", true},  {"1.0.0", "1.0", true},   {"1.2", "1.10", true},   {"1.10", "1.9", false},
      {"", "1.0", false},      {"1..0", "2.0", false},   {"1.0", "", false},      {" 1.0\t", "1.0", true},
      {"+1.0", "1.0", true},   {"-1", "0", true},        {"1.a", "2", false},     {"1.0 ", "1.0.1", true},
      {"2", "10", true},       {"1.0.1", "1.0.0", false}, {"+-1", "2", false},    {"99999999999999999999", "1", false},
  };
  for (const auto& [a, b, want] : versions) EXPECT_EQ(ZuvirSet::versionIsAtMost(a, b), want) << a << " <= " << b;
}

TEST(ZuvirSet, UnreadableDocuments) {
  // Each document has one required field missing or one part of the wrong type, and the whole file
  // is refused. The faces may be absent, as they are in the minimal document, but if present they
  // must be an object.
  const std::string cases[] = {
      withField("format", "\"quorvelle-wheel-sat\""),
      withoutField("format"),
      withField("version", "\"3\""),
      withoutField("name"),
      withoutField("folders"),
      withField("folders", "[1]"),
      withoutField("itemColors"),
      withField("itemColors", R"({"a":"not a colour"})"),
      withoutField("names"),
      withField("names", R"({"a":1})"),
      withField("itemFaces", "[]"),
      withField("pages", "{}"),
      "[]",
      "{not json",
  };
  for (const auto& doc : cases) {
    const auto got = ZuvirSet::decodePayload(doc, "1.0.0");
    ASSERT_FALSE(got) << doc;
    EXPECT_EQ(got.error(), Error{Error::notAZuvirSet}) << doc;
  }
  EXPECT_EQ(Error{Error::notAZuvirSet}.description(), "That file isn't a Quorvelle Zuvir Set.");

  // Lenient parts: identities all or nothing, placements entry by entry.
  const auto lenient = ZuvirSet::decodePayload(
      withField("identities", R"({"a":{"name":"A","kind":"clip","size":1.5},"b":{"kind":"rack"}})"), "1.0.0");
  ASSERT_TRUE(lenient);
  // Entry "b" has no name, so the identities are dropped together, while the set itself is still
  // read.
  EXPECT_FALSE(lenient->identities);
  const auto kinds = ZuvirSet::decodePayload(
      withField("pages", R"([{"slots":[{"content":{"item":"a"}}]}])").insert(1, R"("identities":{"a":{"name":"A","kind":"clip","role":"bass"}},)"),
      "1.0.0");
  ASSERT_TRUE(kinds);
  ASSERT_TRUE(kinds->identities);
  // An unknown kind becomes "other" and an unknown role becomes none, so words this program does
  // not know do not cost the identities.
  EXPECT_EQ(kinds->identities->at("a").kind, ItemKind::other);
  EXPECT_EQ(kinds->identities->at("a").role, std::nullopt);
  const auto placements = ZuvirSet::decodePayload(withField("itemPlacements", R"({"a":"before","b":"sideways"})"), "1.0.0");
  ASSERT_TRUE(placements);
  // Only the unknown word "sideways" is dropped; the entry beside it stays.
  EXPECT_EQ(placements->itemPlacements, (std::map<std::string, Placement>{{"a", Placement::before}}));
  // Placements of the wrong type count as absent, whereas faces of the wrong type refuse the file.
  EXPECT_EQ(ZuvirSet::decodePayload(withField("itemPlacements", "7"), "1.0.0")->itemPlacements, std::nullopt);
}

TEST(ZuvirSet, DecodeChoosesContainerOrPlainJSON) {
  // Line ends before the "{" do not stop the text from being taken as plain JSON.
  const auto plain = ZuvirSet::decode("\n\n" + minimal, "1.0.0");
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain, ZuvirSet::decode(sealJSON(minimal), "1.0.0"));
  // The magic alone is enough to treat the data as a container, so it is a damaged one. Data that
  // is neither a container nor JSON is simply not a set.
  EXPECT_EQ(ZuvirSet::decode(std::string(ZuvirFile::magic), "1.0.0").error(), Error{Error::corrupt});
  EXPECT_EQ(ZuvirSet::decode("", "1.0.0").error(), Error{Error::notAZuvirSet});
  EXPECT_EQ(ZuvirSet::decode("PK\x03\x04", "1.0.0").error(), Error{Error::notAZuvirSet});
  // Size is judged before content: blanks alone would otherwise be reported as no set.
  EXPECT_EQ(ZuvirSet::decode(std::string(1'000'001, ' '), "1.0.0").error(), Error{Error::tooBig});
  EXPECT_EQ(Error{Error::corrupt}.description(), "That Zuvir Set file is damaged. Ask for a fresh copy.");

  // The layout before pages becomes pages.
  const std::string beforePages = withoutField("pages");
  // The last brace is cut off and the older field is added in front of a new one. The single list
  // of slots then comes out as three pages.
  const auto legacy = ZuvirSet::decodePayload(
      beforePages.substr(0, beforePages.size() - 1) + R"(,"zuvir":[{"id":"0B7E3F21-9A4C-4D2E-8F6A-1C3B5D7E9F02","content":{"item":"devices/Echo"}}]})",
      "1.0.0");
  ASSERT_TRUE(legacy);
  EXPECT_EQ(legacy->pages.size(), 3u);
  EXPECT_TRUE(legacy->itemIDs().contains("devices/Echo"));
  // The older field replaces pages only when it is a list; a number there, or neither field,
  // leaves the document unreadable.
  EXPECT_FALSE(ZuvirSet::decodePayload(beforePages.substr(0, beforePages.size() - 1) + R"(,"zuvir":5})", "1.0.0"));
  EXPECT_FALSE(ZuvirSet::decodePayload(beforePages, "1.0.0"));
}

TEST(ZuvirSet, ReadsOnlySmallRegularFiles) {
  const testing_support::TempDir dir;
  const auto good = dir.write("good.qvwheel", sealJSON(minimal));
  std::filesystem::create_directory(dir / "folder.qvwheel");
  std::filesystem::create_directory_symlink(dir / "folder.qvwheel", dir / "to-folder.qvwheel");
  std::filesystem::create_symlink(good, dir / "to-good.qvwheel");
  // Opening a pipe that nobody writes to normally waits for a writer. This case would hang the
  // test if the file type were not dealt with before reading.
  ASSERT_EQ(::mkfifo((dir / "pipe.qvwheel").c_str(), 0600), 0);
  // Holds names only, so the remaining files can be written below before the loop runs.
  // "missing.qvwheel" is never created.
  const std::pair<std::string, std::optional<Error>> cases[] = {
      {"good.qvwheel", std::nullopt},
      {"to-good.qvwheel", std::nullopt},  // links are resolved first
      {"folder.qvwheel", Error{Error::notAZuvirSet}},
      {"to-folder.qvwheel", Error{Error::notAZuvirSet}},
      {"pipe.qvwheel", Error{Error::notAZuvirSet}},
      {"missing.qvwheel", Error{Error::notAZuvirSet}},
      {"empty.qvwheel", Error{Error::notAZuvirSet}},
      {"big.qvwheel", Error{Error::tooBig}},
      {"magic.qvwheel", Error{Error::corrupt}},
  };
  dir.write("empty.qvwheel", "");
  // One byte over the limit for a whole file, so the refusal comes from the size and not from the
  // blank content.
  dir.write("big.qvwheel", std::string(1'000'001, ' '));
  dir.write("magic.qvwheel", ZuvirFile::magic);
  for (const auto& [name, want] : cases) {
    const auto got = ZuvirSet::read(dir / name, "1.0.0");
    if (want) {
      ASSERT_FALSE(got) << name;
      EXPECT_EQ(got.error(), *want) << name;
    } else {
      EXPECT_TRUE(got) << name;
    }
  }

  // A failing read counts as empty data; a failing open or fstat is no set.
  using Op = ZuvirPlatform::FakeFileOps::Op;
  // Each call gets its own fake, so a failure set for one operation cannot affect the next. The
  // scope object is declared after the fake and therefore ends before it.
  for (const Op op : {Op::read, Op::open, Op::fstat}) {
    ZuvirPlatform::FakeFileOps fake;
    const ZuvirPlatform::ScopedFileOps scoped(fake);
    fake.fail(op, EIO, "good.qvwheel");
    EXPECT_EQ(ZuvirSet::read(good, "1.0.0").error(), Error{Error::notAZuvirSet}) << static_cast<int>(op);
  }
}

TEST(ZuvirSet, BoundedCutsToTheLimits) {
  ZuvirSet set;
  set.name = std::string(100, 'n');
  set.meta = ZuvirSet::Meta{"  ", "2026-01-01", "1.0.0", "1.0.0"};
  // One item per folder, numbered alike, so that the identities below show which folders were
  // dropped.
  for (int i = 0; i < 300; ++i) set.folders.push_back(folder("F" + std::to_string(i), {"item/" + std::to_string(i)}));
  // Ten folders near the end are on the pages.
  set.pages = ZuvirPage::normalized({});
  // The folders 290 to 299 go into the first five slots of the first two pages.
  for (int i = 0; i < 10; ++i)
    set.pages[static_cast<std::size_t>(i / 5)].slots[static_cast<std::size_t>(i % 5)].content = Slot::folder(set.folders[static_cast<std::size_t>(290 + i)].id);
  set.identities = std::map<std::string, ItemIdentity>{{"item/0", identity("kept")}, {"item/280", identity("dropped")}};
  set.foldersLeftOut = 1;

  const ZuvirSet out = set.bounded();
  EXPECT_EQ(out.name, std::string(80, 'n'));
  EXPECT_EQ(out.meta->name, "");
  // Of the 256 places, ten go to the folders on the pages, which leaves 246 for the others from
  // the front: F0 to F245 and then F290 to F299. The order of the list stays as it was.
  ASSERT_EQ(out.folders.size(), 256u);
  for (std::size_t i = 0; i < 246; ++i) EXPECT_EQ(out.folders[i].name, "F" + std::to_string(i));
  for (std::size_t i = 0; i < 10; ++i) EXPECT_EQ(out.folders[246 + i].name, "F" + std::to_string(290 + i));
  // 300 - 256 = 44 folders are dropped now, and the one already counted is added.
  EXPECT_EQ(out.foldersLeftOut, 45);
  // "item/280" was only in folder F280, which was dropped, so its identity goes as well.
  EXPECT_EQ(out.identities, (std::map<std::string, ItemIdentity>{{"item/0", identity("kept")}}));

  ZuvirSet small;
  small.name = " \t ";
  std::vector<std::string> twenty;
  for (int i = 0; i < 20; ++i) twenty.push_back("i" + std::to_string(i));
  small.folders = {folder("\n\n  ", twenty), folder("Top\r\nBottom"), folder(std::string(70, 'f'))};
  const ZuvirSet cut = small.bounded();
  // A blank set name stays empty, while a blank folder name falls back to "Folder". Missing
  // metadata is not invented.
  EXPECT_EQ(cut.name, "");
  EXPECT_FALSE(cut.meta);
  EXPECT_EQ(cut.folders[0].name, "Folder");
  // A folder keeps its first twelve items, in order.
  EXPECT_EQ(cut.folders[0].items, std::vector<std::string>(twenty.begin(), twenty.begin() + 12));
  // The carriage return and the line feed become one space together, not two.
  EXPECT_EQ(cut.folders[1].name, "Top Bottom");
  EXPECT_EQ(cut.folders[2].name, std::string(60, 'f'));
  EXPECT_EQ(cut.foldersLeftOut, 0);
  // The "e" and its combining accent count as one character, so a limit of 2 still leaves room for
  // the "a".
  EXPECT_EQ(ZuvirSet::cleanName("e\xCC\x81" "abc", 2), "e\xCC\x81" "a");  // characters, not scalars
  // Line and paragraph separators are white space too, and a name of nothing else gives no value,
  // so each caller picks its own fallback.
  EXPECT_EQ(ZuvirSet::cleanName("\u2028 \u2029", 5), std::nullopt);
}

TEST(ZuvirSet, EncodedReadsBack) {
  // Every optional part is filled in, because a part left empty would pass the comparison even if
  // it were never written.
  ZuvirSet set;
  set.name = "Round trip";
  set.pages = ZuvirPage::normalized({});
  set.pages[0].slots[0].content = Slot::item("user_library/Kit.adg");
  set.pages[1].smartKey = "drums";
  set.folders = {folder("Keys", {"plugin/Piano"})};
  set.itemColors = {{"plugin/Piano", *SlotColor::fromHex("#112233")}};
  set.itemFaces = std::map<std::string, BubbleFace>{{"plugin/Piano", BubbleFace::makeInitials()}};
  set.itemPlacements = std::map<std::string, Placement>{{"plugin/Piano", Placement::after}};
  set.names = {{"user_library/Kit.adg", "Kit"}};
  // The values are matched to the fields by position, so a new field in the middle of ItemIdentity
  // would shift them.
  set.identities = std::map<std::string, ItemIdentity>{{"plugin/Piano", {"Piano", ItemKind::plugin, ItemRole::instrument, "AU", "acme", {}, {}, 12}}};
  set.meta = ZuvirSet::Meta{"Round trip", ZuvirSet::Meta::day(std::chrono::sys_days{std::chrono::year{2026} / 3 / 4} + std::chrono::hours{23}), "1.0.0", "1.0.0"};
  EXPECT_EQ(set.meta->created, "2026-03-04");
  const std::string json = set.encoded();
  // This form has line breaks, unlike the one-line JSON that ZuvirFile::encode puts into a
  // container.
  EXPECT_NE(json.find("\n"), std::string::npos);
  const auto back = ZuvirSet::decodePayload(json, "1.0.0");
  ASSERT_TRUE(back) << json;
  // Compares whole sets, ids included, so slot and folder ids must come back unchanged.
  EXPECT_EQ(*back, set);
  // Ids from slots, folders and the settings maps are joined, each listed once. The smart key of a
  // page is not an item id and stays out.
  EXPECT_EQ(set.allIDs(), (std::set<std::string>{"plugin/Piano", "user_library/Kit.adg"}));
}

TEST(LocalNames, PortableMap) {
  const LocalNames names({"ana", "", "Ana Lima", "Caf\u00E9"});
  // Empty names are removed and the order is kept. An empty name could otherwise match the id with
  // nothing between its slashes.
  EXPECT_EQ(names.names, (std::vector<std::string>{"ana", "Ana Lima", "Caf\u00E9"}));
  const std::set<std::string> ids{
      "places/ana/Racks/Deep/Sub.adg",      // the user's name: rewritten, deeper "/" kept
      "places/me@cloud/Kit.adg",            // an "@": rewritten
      "places/Ana/Lead.adg",                // other letter case: kept
      "places/Cafe\u0301/Pad.adv",          // canonically equal to a name
      "places/ana/Shared.adg",              // same tail under two rewritten places: both kept
      "places/Ana Lima/Shared.adg",
      "places/ana/Already.adg",             // the portable id is already in the set
      "places/{place}/Already.adg",
      "places//Empty.adg",
      "places/ana",
      "Places/ana/Upper.adg",
      "user_library/ana/Mine.adg",
  };
  // Only ids that change are listed. Both "Shared.adg" ids would become the same portable id, so
  // neither is rewritten; merging them would lose one item's settings.
  const std::map<std::string, std::string> want{
      {"places/ana/Racks/Deep/Sub.adg", "places/{place}/Racks/Deep/Sub.adg"},
      {"places/me@cloud/Kit.adg", "places/{place}/Kit.adg"},
      {"places/Cafe\u0301/Pad.adv", "places/{place}/Pad.adv"},
  };
  EXPECT_EQ(names.portableMap(ids), want);

  // The place ends at the first slash after "places/", and the rest may contain more of them. Both
  // parts must be non-empty, and the prefix must match in letter case. The portable "{place}" is
  // split like any other name.
  const std::pair<const char*, std::optional<LocalNames::Place>> places[] = {
      {"places/ana/Racks/Sub.adg", LocalNames::Place{"ana", "Racks/Sub.adg"}},
      {"places/{place}/Sub.adg", LocalNames::Place{"{place}", "Sub.adg"}},
      {"places//Sub.adg", std::nullopt},
      {"places/ana", std::nullopt},
      {"places/ana/", std::nullopt},
      {"Places/ana/Sub.adg", std::nullopt},
      {"user_library/Sub.adg", std::nullopt},
  };
  for (const auto& [id, want] : places) EXPECT_EQ(LocalNames::place(id), want) << id;
}

TEST(LocalNames, CurrentTakesTheHomeFolderName) {
  const testing_support::TempDir dir;
  // The folder is never created, so the name has to come from the path alone. Its dot must stay,
  // since it is not a file extension.
  const ZuvirPlatform::Folders::ScopedFolders folders(dir / "sofia.nunes");
  const auto current = LocalNames::current();
  // Looks for one entry instead of comparing the list, because other names may come from the
  // account running the test.
  EXPECT_NE(std::find(current.names.begin(), current.names.end(), "sofia.nunes"), current.names.end());
  for (const auto& n : current.names) EXPECT_FALSE(n.empty());
}
