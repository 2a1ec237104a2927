// The rules a read manifest must satisfy: each shared text rule as a table,
// then the order of the item's and the document's checks on generated
// manifests, where only the first failure is reported.
#include "catalogue/manifest/validation.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "common/text.hpp"
#include "manifest_fixtures.hpp"

namespace catalogue::manifest {
namespace {

using Json = nlohmann::json;
using testing_manifest::kDigest;

struct RuleCase {
  std::string value;
  Failure message;  // none: passes
};

// The rules take text alone, so they are tested without a manifest. The std::function parameter
// accepts lambdas that fill in a label or limit as well as plain functions such as file_name.
// Messages are compared whole, so a change of wording has to be made in the tables too.
void check_rule(const std::vector<RuleCase>& cases, const std::function<Failure(std::string_view)>& rule) {
  for (const auto& c : cases) EXPECT_EQ(rule(c.value), c.message) << common::text::quoted(c.value);
}

// Repeats c n times. As c may be several bytes long, n counts characters: the first row below asks
// for 80 of a two-byte letter and gets 160 bytes.
std::string chars(std::size_t n, std::string_view c = "a") {
  std::string s;
  for (std::size_t i = 0; i < n; ++i) s += c;
  return s;
}

TEST(ManifestRules, PlainShortAndFolderNameTexts) {
  const std::string too_long = "title is longer than 80 characters";
  const std::string control = "title holds a control character";
  // Length is checked first: 80 letters and a tab make 81 characters, so the length is reported
  // and not the tab. A text of blanks alone counts as empty, not as a bad file name, and blanks
  // include U+00A0 and U+3000. Some literals are split before the letter b because a hex escape
  // takes in every hex digit that follows, and b is one.
  check_rule(
      {
          {chars(80, "\xC3\xA9"), {}},  // characters, not bytes
          {chars(81), too_long},
          {chars(80) + "\t", too_long},  // the length before the character
          {"a\tb", control},
          {"a\nb", control},
          {"a\xE2\x80\xAE" "b", control},  // U+202E
          {"a\xE2\x81\xA6" "b", control},  // U+2066
          {"a\xC2\x85" "b", control},      // U+0085
          {"", "title is empty"},
          {" \xE3\x80\x80 ", "title is empty"},  // White_Space only
          {" Warm", R"(title " Warm" cannot be a file name)"},
          {"Warm\xC2\xA0", "title \"Warm\\u{a0}\" cannot be a file name"},
          {"a/b", R"(title "a/b" cannot be a file name)"},
          {"a:b", R"(title "a:b" cannot be a file name)"},
          {"a\\b", R"(title "a\\b" cannot be a file name)"},
          {"..", R"(title ".." cannot be a file name)"},
          {"Warm Bass", {}},
      },
      [](std::string_view v) { return folder_name("title", v, 80); });
  // The same edge blanks are fine in a tag, and line feeds where allowed.
  EXPECT_EQ(short_text("tag", " Warm", 24), std::nullopt);
  EXPECT_EQ(short_text("tag", "   ", 24), "tag is empty");
  // The last argument lets line feeds through and nothing more: the carriage return of a Windows
  // line ending is still refused.
  EXPECT_EQ(plain_text("description", "a\nb", 600, true), std::nullopt);
  EXPECT_EQ(plain_text("description", "a\r\nb", 600, true), "description holds a control character");
  EXPECT_EQ(plain_text("description", "", 600, true), std::nullopt);
}

TEST(ManifestRules, ControlSetPerCodePoint) {
  // The values sit around the edges of the set: 0x1F is in and 0x20 out, 0x9F is in and 0xA0 out.
  // Of the text direction characters, 0x202A to 0x202E and 0x2066 to 0x2069 are bounded the same
  // way, with 0x202F, 0x2065 and 0x206A outside.
  const std::vector<std::pair<char32_t, bool>> cases = {
      {0x00, true},   {0x09, true},   {0x1F, true},   {0x20, false},  {0x7E, false},  {0x7F, true},
      {0x9F, true},   {0xA0, false},  {0x2029, false}, {0x2029, false}, {0x202A, true}, {0x202E, true},
      {0x202F, false}, {0x2065, false}, {0x2066, true}, {0x2069, true}, {0x206A, false},
  };
  // Each value must give the same answer with the flag on and off. The line feed, where the flag
  // does matter, is therefore kept out of the table and checked after the loop.
  for (const auto& [c, control] : cases) {
    EXPECT_EQ(is_control(c, false), control) << std::hex << static_cast<unsigned>(c);
    EXPECT_EQ(is_control(c, true), control) << std::hex << static_cast<unsigned>(c);
  }
  EXPECT_TRUE(is_control(U'\n', false));
  EXPECT_FALSE(is_control(U'\n', true));
}

TEST(ManifestRules, SlugsDigestsAndFileNames) {
  const auto not_slug = [](std::string_view v) { return "item id " + common::text::quoted(v) + " is not a lowercase slug"; };
  // The limit of 64 characters is inclusive. A hyphen may only stand singly between other
  // characters: at either end or doubled it is refused, as are capitals and underscores.
  check_rule({{"warm-bass-2", {}},
              {chars(64), {}},
              {chars(65), not_slug(chars(65))},
              {"", not_slug("")},
              {"-a", not_slug("-a")},
              {"a-", not_slug("a-")},
              {"a--b", not_slug("a--b")},
              {"Warm", not_slug("Warm")},
              {"a_b", not_slug("a_b")}},
             [](std::string_view v) { return slug("item id", v); });

  // Only the first character becomes a capital, so case alone makes this digest fail. The other
  // bad value drops that character and is left with 63, one too few.
  std::string upper = kDigest;
  upper[0] = 'B';
  check_rule({{kDigest, {}},
              {upper, "rack sha256 \"" + upper + "\" is not 64 lowercase hex characters"},
              {kDigest.substr(1), "rack sha256 \"" + kDigest.substr(1) + "\" is not 64 lowercase hex characters"}},
             [](std::string_view v) { return sha256("rack", v); });

  const auto not_adg = [](std::string_view v) {
    return "file name " + common::text::quoted(v) + " is not a .adg of at most 128 characters";
  };
  // Suffix and length are checked before fitness as a file name: a bare `.adg` gets the first
  // message, while `.x.adg` passes that check and gets the second. The length includes the suffix,
  // so 124 + 4 = 128 passes and 125 + 4 = 129 does not. The suffix itself may be in capitals.
  check_rule({{"Bass.adg", {}},
              {"X.ADG", {}},
              {".adg", not_adg(".adg")},
              {"Bass.adv", not_adg("Bass.adv")},
              {chars(124) + ".adg", {}},
              {chars(125) + ".adg", not_adg(chars(125) + ".adg")},
              {".x.adg", R"(file name ".x.adg" cannot be a file name)"},
              {"a:b.adg", R"(file name "a:b.adg" cannot be a file name)"},
              {" a.adg", R"(file name " a.adg" cannot be a file name)"}},
             file_name);
}

TEST(ManifestRules, MakerPages) {
  const auto bad = [](std::string_view v) {
    return "maker's page " + common::text::quoted(v) + " is not an https:// address of at most 300 characters";
  };
  // The start of the address is 18 characters long, so 282 more bring it to exactly 300, the
  // longest allowed.
  const std::string at300 = "https://x.example/" + chars(300 - 18);
  check_rule({{"https://maker.example/synth", {}},
              {at300, {}},
              {at300 + "a", bad(at300 + "a")},
              {"https://", bad("https://")},
              {"https:///x", bad("https:///x")},
              {"http://x", bad("http://x")},
              {"HTTPS://x", bad("HTTPS://x")},
              {"https://x/a b", bad("https://x/a b")},
              {"https://x/\"", bad("https://x/\"")},
              {"https://x/<", bad("https://x/<")},
              {"https://x/\\", bad("https://x/\\")},
              {"https://x/\xE2\x80\xAE", {}}},  // not refused here, unlike plain texts
             maker_page);
}

TEST(ManifestRules, Pictures) {
  const auto pic = [](std::string type, std::uint64_t size) { return Image{kDigest, size, std::move(type), 10, 10}; };
  // The size limit is the caller's argument and is inclusive, so 1048576 bytes pass and one more
  // fails. The document tests below show banners held to 2097152 instead.
  EXPECT_EQ(picture("cover", pic("image/png", 1048576), 1048576), std::nullopt);
  EXPECT_EQ(picture("cover", pic("image/jpeg", 1), 1048576), std::nullopt);
  EXPECT_EQ(picture("cover", pic("image/png", 1048577), 1048576), "a cover of 1048577 bytes (1 to 1048576)");
  EXPECT_EQ(picture("cover", pic("image/png", 0), 1048576), "a cover of 0 bytes (1 to 1048576)");
  EXPECT_EQ(picture("cover", pic("image/PNG", 1), 1048576), "a cover of type image/PNG");
  EXPECT_EQ(picture("cover", pic("image/gif", 1), 1048576), "a cover of type image/gif");
}

// ---- Items and documents, generated and changed in one place each

Manifest read_manifest(const Json& doc) {
  // Going through text and the reader means the rules see what a real read gives, for example an
  // unrecognised device as Unknown. A row must therefore stay readable: a value of the wrong type
  // would fail here and not in validation.
  auto m = read_document<Manifest>(doc.dump());
  EXPECT_TRUE(m.has_value()) << m.error().message();
  // After a failed read, already recorded above, an empty manifest lets the calling test go on
  // without dereferencing an error.
  return m.value_or(Manifest{});
}

Json devices_chain(std::size_t count, std::string_view tag = "live") {
  Json devices = Json::array();
  for (std::size_t i = 0; i < count; ++i) devices.push_back({{"device", tag}, {"class", "Eq8"}, {"name", "EQ"}});
  // Json::array is spelled out because a bare brace list can be taken for an object.
  return {{"chains", Json::array({{{"devices", devices}}})}};
}

// Racks nested so that the innermost list of chains stands at `depth`.
Json nested_to(std::size_t depth) {
  // This first list already counts as depth 1, so the loop adds depth - 1 racks: nested_to(8) has
  // 7 racks and passes, nested_to(9) has 8 and is refused.
  Json chains = Json::array({{{"devices", Json::array()}}});
  for (std::size_t d = depth; d > 1; --d)
    chains = Json::array({{{"devices", Json::array({{{"device", "rack"}, {"kind", "drum-rack"}, {"chains", chains}}})}}});
  return {{"chains", chains}};
}

TEST(ManifestValidation, ItemRulesInOrder) {
  struct Case {
    const char* what;
    std::function<void(Json&)> change;
    Failure message;  // without the item id prefix
  };
  // Rows with two faults show which check comes first: version before title, and the number of
  // tags before their text. Where a valid plug-in key replaces the fixture's, `chain` is set to
  // null, because the diagram would still name the old key, which requires no longer lists. Rows
  // with a refused key can leave the diagram in place, as the key's shape is reported first.
  // Unknown devices count toward the 512 as well.
  const std::vector<Case> cases = {
      {"valid", [](Json&) {}, {}},
      {"version 0 before a bad title", [](Json& i) { i["version"] = 0; i["title"] = ""; }, "version starts at 1"},
      {"title 80", [](Json& i) { i["title"] = chars(80); }, {}},
      {"title 81", [](Json& i) { i["title"] = chars(81); }, "title is longer than 80 characters"},
      {"title blanks quoted", [](Json& i) { i["title"] = "Warm "; }, R"(title "Warm " cannot be a file name)"},
      {"description tab", [](Json& i) { i["description"] = "a\tb"; }, "description holds a control character"},
      {"unknown category", [](Json& i) { i["category"] = "Bass"; }, "category Bass is not listed"},
      {"13 tags before a bad tag", [](Json& i) { i["tags"] = Json::array(); for (int n = 0; n < 13; ++n) i["tags"].push_back(""); },
       "more than 12 tags"},
      {"empty tag", [](Json& i) { i["tags"] = {"a", ""}; }, "tag is empty"},
      {"empty publishedAt", [](Json& i) { i["publishedAt"] = ""; }, "publishedAt is empty"},
      {"licence case", [](Json& i) { i["license"] = "Standard"; }, "licence Standard is not in the catalogue"},
      {"vst2 negative", [](Json& i) { i["requires"]["plugins"][0]["key"] = "vst2:-5"; i["chain"] = nullptr; }, {}},
      {"vst2 plus", [](Json& i) { i["requires"]["plugins"][0]["key"] = "vst2:+5"; }, "plug-in key vst2:+5 is of no known shape"},
      {"vst3 capitals",
       [](Json& i) { i["requires"]["plugins"][0]["key"] = "vst3:0123456A-89ab-cdef-0123-456789abcdef"; },
       "plug-in key vst3:0123456A-89ab-cdef-0123-456789abcdef is of no known shape"},
      {"au three", [](Json& i) { i["requires"]["plugins"][0]["key"] = "au:1/-2/3"; i["chain"] = nullptr; }, {}},
      {"au two", [](Json& i) { i["requires"]["plugins"][0]["key"] = "au:1/2"; }, "plug-in key au:1/2 is of no known shape"},
      {"au four", [](Json& i) { i["requires"]["plugins"][0]["key"] = "au:1/2/3/4"; }, "plug-in key au:1/2/3/4 is of no known shape"},
      {"prefix VST3", [](Json& i) { i["requires"]["plugins"][0]["key"] = "VST3:x"; }, "plug-in key VST3:x is of no known shape"},
      {"maker page", [](Json& i) { i["requires"]["plugins"][0]["url"] = "http://x"; },
       R"(maker's page "http://x" is not an https:// address of at most 300 characters)"},
      {"diagram no chain", [](Json& i) { i["chain"]["chains"] = Json::array(); }, "a diagram with no chain"},
      {"512 devices", [](Json& i) { i["chain"] = devices_chain(512); }, {}},
      {"513 with unknown", [](Json& i) { i["chain"] = devices_chain(512); i["chain"]["chains"][0]["devices"].push_back({{"device", "x"}}); },
       "a diagram of more than 512 devices"},
      {"depth 8", [](Json& i) { i["chain"] = nested_to(8); }, {}},
      {"depth 9", [](Json& i) { i["chain"] = nested_to(9); }, "racks nested more than 8 deep"},
      {"class underscore", [](Json& i) { i["chain"]["chains"][0]["devices"][0]["class"] = "Eq_8"; },
       R"(device class "Eq_8" is not a plain name)"},
      {"unlisted plug-in", [](Json& i) { i["chain"]["chains"][0]["devices"][1]["key"] = "vst2:2"; },
       "the diagram names plug-in vst2:2, which requires does not list"},
      {"no file", [](Json& i) { i["files"] = Json::array(); }, "0 files. Manifest schema 1 carries exactly one rack."},
      {"two files", [](Json& i) { i["files"].push_back(i["files"][0]); }, "2 files. Manifest schema 1 carries exactly one rack."},
      {"rack 0", [](Json& i) { i["files"][0]["size"] = 0; }, "a rack of 0 bytes (1 to 16777216)"},
      {"rack 16777216", [](Json& i) { i["files"][0]["size"] = 16777216; }, {}},
      {"rack 16777217", [](Json& i) { i["files"][0]["size"] = 16777217; }, "a rack of 16777217 bytes (1 to 16777216)"},
      {"capital digest", [](Json& i) { i["files"][0]["sha256"] = "A" + kDigest.substr(1); },
       "rack sha256 \"A" + kDigest.substr(1) + "\" is not 64 lowercase hex characters"},
      {"cover gif", [](Json& i) { i["cover"] = testing_manifest::image(); i["cover"]["type"] = "image/gif"; }, "a cover of type image/gif"},
      {"wav preview", [](Json& i) { i["previews"] = {{{"label", "Dry"}, {"sha256", kDigest}, {"size", 10}, {"type", "audio/wav"}, {"seconds", 5}}}; },
       "a preview of type audio/wav"},
      {"two labels", [](Json& i) {
         // Each copy is valid by itself, with 30 seconds as the longest preview allowed, so the
         // shared label is the only fault.
         Json p = {{"label", "Dry"}, {"sha256", kDigest}, {"size", 4194304}, {"type", "audio/mp4"}, {"seconds", 30}};
         i["previews"] = {p, p};
       }, "two previews are called Dry"},
      {"31 seconds", [](Json& i) { i["previews"] = {{{"label", "Dry"}, {"sha256", kDigest}, {"size", 1}, {"type", "audio/mp4"}, {"seconds", 31}}}; },
       "a preview of 31 s (1 to 30)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Json doc = testing_manifest::manifest();
    c.change(doc["items"][0]);
    const Manifest m = read_manifest(doc);
    // The item is indexed next, and a failed read would have given a manifest without items.
    ASSERT_EQ(m.items.size(), 1u);
    // The manifest goes along because the item's category and licence must be listed in it.
    EXPECT_EQ(m.items[0].validate(m, false), c.message);
    // Running the whole document as well checks that the item's message comes out behind its id,
    // as in `warm-bass: version starts at 1`, and that no document rule objects before it. A valid
    // row must give no message at all, not a bare prefix.
    EXPECT_EQ(m.validate_with(false), c.message ? std::optional("warm-bass: " + *c.message) : std::nullopt);
  }
  // The flag lets WAV previews through and nothing else.
  Json doc = testing_manifest::manifest();
  // The two previews share a digest, which is accepted: they clash by label, and these labels
  // differ.
  doc["items"][0]["previews"] = {{{"label", "Dry"}, {"sha256", kDigest}, {"size", 10}, {"type", "audio/wav"}, {"seconds", 5}},
                                 {{"label", "Wet"}, {"sha256", kDigest}, {"size", 10}, {"type", "audio/mp4"}, {"seconds", 5}}};
  EXPECT_EQ(read_manifest(doc).validate_with(true), std::nullopt);
}

TEST(ManifestValidation, DocumentRulesInOrder) {
  // Plants a second fault in the item, to show that the check against removed ids comes before the
  // item's own rules.
  const auto bad_item_title = [](Json& d) { d["items"][0]["title"] = ""; };
  // Replaces the items with n valid ones. Their ids i0, i1 and so on are distinct, so a large n
  // breaks the limit on the count and not the rule against repeated items.
  const auto n_items = [](Json& d, std::size_t n) {
    Json items = Json::array();
    for (std::size_t i = 0; i < n; ++i) items.push_back(testing_manifest::item("i" + std::to_string(i)));
    d["items"] = items;
  };
  struct Case {
    const char* what;
    std::function<void(Json&)> change;
    Failure message;
  };
  // Licences are checked in byte order, so `Zed` (Z is 0x5A) is reported before `b_x` (b is 0x62)
  // although it was added later. The featured entries are taken one by one: with warm-bass twice
  // and then nope, the repeat is met first, while nope twice already fails as unlisted.
  // `generatedAt` must not be blank but need not be a date. A banner of 1201 by 1200 is wide
  // enough, one of 1200 by 1200 is not.
  const std::vector<Case> cases = {
      {"valid", [](Json&) {}, {}},
      {"schema 2 first", [&](Json& d) { d["schema"] = 2; d["sequence"] = 0; }, "schema 2 is not 1"},
      {"sequence 0", [](Json& d) { d["sequence"] = 0; }, "sequence starts at 1"},
      {"generatedAt blank", [](Json& d) { d["generatedAt"] = "  "; }, "generatedAt is empty"},
      {"generatedAt not a date", [](Json& d) { d["generatedAt"] = "last tuesday"; }, {}},
      {"65 categories before their rules", [](Json& d) {
         // With the category already there, 64 more make 65. Their id `Bad` is no slug and is
         // repeated as well, yet the count is what gets reported.
         for (int i = 0; i < 64; ++i) d["categories"].push_back({{"id", "Bad"}, {"title", "x"}, {"order", 0}});
       }, "more than 64 categories"},
      {"category twice", [](Json& d) { d["categories"].push_back(d["categories"][0]); }, "category bass is listed twice"},
      {"category title slash", [](Json& d) { d["categories"][0]["title"] = "a/b"; }, R"(category title "a/b" cannot be a file name)"},
      {"category description", [](Json& d) { d["categories"][0]["description"] = "a\nb"; }, "bass: description holds a control character"},
      {"category cover", [](Json& d) { d["categories"][0]["cover"] = testing_manifest::image(2000000); },
       "bass: a cover of 2000000 bytes (1 to 1048576)"},
      {"banner square", [](Json& d) { d["banner"] = testing_manifest::image(10, 1200, 1200); }, "a banner of 1200 by 1200 (it must be wider than tall)"},
      {"banner 1201", [](Json& d) { d["banner"] = testing_manifest::image(10, 1201, 1200); }, {}},
      {"banner 2097152", [](Json& d) { d["banner"] = testing_manifest::image(2097152); }, {}},
      {"banner 2097153", [](Json& d) { d["banner"] = testing_manifest::image(2097153); }, "a banner of 2097153 bytes (1 to 2097152)"},
      {"2001 items before removed and licences", [&](Json& d) {
         // Three faults at once: one item too many, and an id that is no slug among both the
         // removed ids and the licences. The count has to win.
         n_items(d, 2001);
         d["removed"] = {{{"id", "Bad"}, {"removedAt", "x"}}};
         d["licenses"]["Bad"] = "";
       }, "more than 2000 items"},
      {"removed twice", [](Json& d) { d["removed"] = {{{"id", "old"}, {"removedAt", "x"}}, {{"id", "old"}, {"removedAt", "x"}}}; },
       "old is removed twice"},
      {"licence keys in byte order", [](Json& d) { d["licenses"]["b_x"] = ""; d["licenses"]["Zed"] = ""; },
       R"(licence id "Zed" is not a lowercase slug)"},
      {"licence tab", [](Json& d) { d["licenses"]["standard"] = "a\n\tb"; }, "licence holds a control character"},
      {"removed id before the item's rules", [&](Json& d) { d["removed"] = {{{"id", "warm-bass"}, {"removedAt", "x"}}}; bad_item_title(d); },
       "warm-bass was removed, and an id is never used again"},
      {"item id", [](Json& d) { d["items"][0]["id"] = "Warm"; }, R"(item id "Warm" is not a lowercase slug)"},
      {"item twice", [](Json& d) { d["items"].push_back(d["items"][0]); }, "item warm-bass is listed twice"},
      {"2000 items", [&](Json& d) { n_items(d, 2000); }, {}},
      {"banner block empty", [](Json& d) { d["featured"] = {{"title", "New"}, {"items", Json::array()}}; }, "a banner holds 1 to 64 chains"},
      {"banner block title", [](Json& d) { d["featured"] = {{"title", " "}, {"items", {"warm-bass"}}}; }, "banner title is empty"},
      {"banner unknown before twice", [](Json& d) { d["featured"] = {{"title", "New"}, {"items", {"warm-bass", "warm-bass", "nope"}}}; },
       "the banner names warm-bass twice"},
      {"banner unknown", [](Json& d) { d["featured"] = {{"title", "New"}, {"items", {"nope", "nope"}}}; },
       "the banner names nope, which is not listed"},
      {"featured alone", [](Json& d) { d["featured"] = {{"title", "New"}, {"items", {"warm-bass"}}}; }, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Json doc = testing_manifest::manifest();
    c.change(doc);
    // Each row gets a fresh document and only the first failure comes back, so a row with several
    // faults passes only while the checks keep their order.
    EXPECT_EQ(read_manifest(doc).validate_with(false), c.message);
  }
}

}  // namespace
}  // namespace catalogue::manifest
