// The Collections page's catalogue reply, pictures, covers and maker pages,
// over a kept catalogue signed with generated keys and a fake server.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "../../catalogue/tests/fake_http.hpp"
#include "../../catalogue/tests/signed_catalogue.hpp"
#include "../../catalogue/tests/test_files.hpp"
#include "library/installs/catalogue_installs.hpp"
#include "library/store/library.hpp"
#include "plugin_db/vendors.hpp"
#include "quorvelle_app_lib/catalogue_scheme.hpp"
#include "quorvelle_app_lib/commands/catalogue.hpp"
#include "testing/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
namespace cc = quorvelle_app_lib::commands::catalogue;
namespace dto = quorvelle_app_lib::dto;
namespace installs = library::catalogue_installs;
using catalogue::http::FetchError;
using Json = nlohmann::json;

const testing_catalogue::Keys& keys() {
  static const testing_catalogue::Keys k;
  return k;
}

// Picks the first vendor in the built-in table with a download page. An empty result tells the
// caller that there is none, and it then skips its check.
std::string known_vendor() {
  for (const auto& v : plugin_db::vendors::all_vendors())
    if (!v.download_page.empty()) return std::string(v.name);
  return {};
}

TEST(CatalogueDates, SecondsOf) {
  const std::int64_t base = 1767225600;  // 2026-01-01T00:00:00Z
  struct Case {
    std::string text;
    std::optional<std::int64_t> want;
  };
  // The fraction and the zone offset are not applied, so the second row equals the first. A sign
  // within a number is read as part of it: month +1 is January, and hour -1 gives one hour before
  // the base. The March 2000 row checks the leap day: 11017 days times 86400 is 951868800. Times
  // before 1970 come out negative.
  const std::vector<Case> cases = {
      {"2026-01-01T00:00:00Z", base},
      {"2026-01-01T00:00:00.5+02:00", base},
      {"1970-01-01T00:00:00Z", 0},
      {"2000-03-01T00:00:00Z", 951868800},
      {"1969-12-31T23:59:59Z", -1},
      {"2026-01-01T00:00:00", std::nullopt},  // 19 bytes: never read
      {"2026/01/01T00:00:00Z", std::nullopt},
      {"2026-01-01 00:00:00Z", std::nullopt},
      {"2026-+1-01T00:00:00Z", base},
      {"2026-01-01T-1:00:00Z", base - 3600},
      {"2026-0x-01T00:00:00Z", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(cc::seconds_of(c.text), c.want) << c.text;

  using N = catalogue::manifest::PluginNeed;
  // An https address given by the need itself is returned as it stands.
  EXPECT_EQ(cc::maker_page_of(N{"k", "n", std::nullopt, "https://maker.example/x"}), "https://maker.example/x");
  // A maker the vendor table gives a page (the table may not have one yet).
  if (const auto vendor = known_vendor(); !vendor.empty()) {
    // The plain http address is not acceptable, so a result here has to come from the vendor
    // table. Without a vendor, the next check gets nothing.
    EXPECT_TRUE(cc::maker_page_of(N{"k", "n", vendor, "http://maker.example/x"}));
  }
  EXPECT_EQ(cc::maker_page_of(N{"k", "n", std::nullopt, "http://maker.example/x"}), std::nullopt);
}

// Each test starts with a kept, signed catalogue of two items and with the connection switched
// off. Tests call connect themselves, which lets them check the refusal first.
struct CatalogueItems : ::testing::Test {
  testing_support::TempDir dir;
  fs::path db = dir / "library.db";
  fs::path cache = dir / "cache";
  catalogue::config::Endpoint endpoint = keys().endpoint();
  cc::Source remote{cc::Source::Remote{endpoint}};
  testing_catalogue::FakeHttp http;
  plugin_db::catalog::PluginCatalog plugins;
  std::string cover_bytes = "a cover picture";
  std::string preview_bytes = "a preview";
  // Thirteen days after warm-bass was published, one day inside the period in which an item counts
  // as new.
  const std::int64_t now = 1767225600 + 13 * 86400;

  library::Library lib() { return std::move(library::Library::open(db)).value(); }
  void connect(bool on) {
    auto l = lib();
    ASSERT_TRUE(installs::set_connect(l, on));
  }

  // Does two jobs at once: it makes the server offer the bytes at their digest's address and
  // returns the manifest entry describing them. Digest and size therefore always fit what is
  // served. The bytes need not be a real picture.
  Json picture(const std::string& bytes) {
    http.answers[endpoint.blob_url(testing_catalogue::digest_of(bytes))] = {bytes, {}, {}};
    return {{"sha256", testing_catalogue::digest_of(bytes)}, {"size", bytes.size()}, {"type", "image/png"},
            {"width", 1200}, {"height", 600}};
  }

  void SetUp() override {
    plugin_db::scan_db::ScanDb scanned;
    plugin_db::scan_db::ScanDbPlugin p;
    // The scanned Synth is a VST2 plugin, while warm-bass asks for a VST3 of the same name. This
    // is what later produces the OtherFormat answer.
    p.dev_identifier = "device:vst:audiofx:1400000002?n=Wide";
    p.name = "Synth";
    p.is_enabled = true;
    scanned.plugins.push_back(p);
    plugins = plugin_db::catalog::PluginCatalog::from_parts(&scanned, {}, {}, false);

    auto m = testing_manifest::manifest();
    // Listed out of order on purpose, with bass and keys sharing order 1, so the reply has to sort
    // them and settle the tie.
    m["categories"] = Json::array({{{"id", "pads"}, {"title", "Pads"}, {"order", 2}},
                                   {{"id", "bass"}, {"title", "Bass"}, {"order", 1}, {"cover", picture("genre")}},
                                   {{"id", "keys"}, {"title", "Keys"}, {"order", 1}}});
    auto bass = testing_manifest::item("warm-bass");
    bass["publishedAt"] = "2026-01-01T00:00:00Z";
    bass["cover"] = picture(cover_bytes);
    http.answers[endpoint.blob_url(testing_catalogue::digest_of(preview_bytes))] = {preview_bytes, {}, {}};
    bass["previews"] = Json::array({{{"label", "Dry"}, {"sha256", testing_catalogue::digest_of(preview_bytes)},
                                     {"size", preview_bytes.size()}, {"type", "audio/mp4"}, {"seconds", 8}}});
    bass["requires"] = {{"liveMajor", 12},
                        {"plugins", Json::array({{{"key", "vst3:00000000-0000-0000-0000-0000000000ff"},
                                                  {"name", "Synth"}}})}};
    // The diagram holds a rack with a chain nested inside it and a device type the code doesn't
    // know, so one reply exercises both the recursion and the fallback.
    bass["chain"] = {{"chains",
                      Json::array({{{"name", "Main"},
                                    {"devices",
                                     Json::array({{{"device", "rack"}, {"kind", "audio-effect-rack"},
                                                   {"chains", Json::array({{{"devices", Json::array({{{"device", "live"},
                                                                                                       {"class", "Eq8"},
                                                                                                       {"name", "EQ Eight"}}})}}})}},
                                                  {{"device", "someday"}}})}}})}};
    auto pad = testing_manifest::item("soft-pad");
    pad["category"] = "pads";
    pad["license"] = "standard";
    // Just the soft-pad's plugin gets a page address; the one warm-bass needs has neither an
    // address nor a vendor.
    pad["requires"]["plugins"][0]["url"] = "https://maker.example/synth";
    m["items"] = Json::array({bass, pad});
    m["removed"] = Json::array({{{"id", "old-rack"}, {"removedAt", "2026-01-01"}}});
    // Signed and stored from this one string, since dumping again after a change would give text
    // that the signature no longer covers.
    const auto text = m.dump();
    const auto st = cc::store_for(db);
    fs::create_directories(st.file(endpoint).parent_path());
    std::ofstream(st.file(endpoint), std::ios::binary)
        << catalogue::store::write({text, keys().first.sign(text, testing_catalogue::comment(7)), {}, 1});
    ASSERT_TRUE(st.load(endpoint)) << "the kept copy must verify";
  }

  // Passes no Live installation, so the fit of an item can't be judged and comes back as unknown.
  dto::CatalogueItemsDto items() {
    return cc::catalogue_items_core(db, remote, plugins, {}, als_core::live_places::NoLive{}, now).value();
  }
  std::string refusal(const std::string& id, const std::string& what) {
    const auto r = cc::catalogue_media_core(db, http, remote, cache, id, what);
    // EXPECT rather than ASSERT, because ASSERT can't be used in a function that returns a value.
    EXPECT_FALSE(r) << what;
    return r ? std::string() : r.error().message();
  }
};

TEST_F(CatalogueItems, TheReplyOfTheKeptCatalogue) {
  // A catalogue is already kept at this point; being disconnected alone empties the reply.
  EXPECT_EQ(dto::Json(items()).dump(),
            R"({"categories":[],"items":[],"featured":null,"has_banner":false,"no_longer_listed":[]})");
  connect(true);
  {
    auto l = lib();
    const fs::path a = dir / "a.adg", b = dir / "b.adg", c = dir / "c.adg";
    // The later Downloads record of warm-bass must not take the place of the folder install, so
    // the installed path stays a.adg. The old-rack record has no matching item in the list and
    // moves to no_longer_listed.
    ASSERT_TRUE(installs::record(l, {"warm-bass", "00", a, 1, installs::Destination::Folder}, 1));
    ASSERT_TRUE(installs::record(l, {"old-rack", "00", b, 1, installs::Destination::Collections}, 2));
    ASSERT_TRUE(installs::record(l, {"warm-bass", "00", c, 1, installs::Destination::Downloads}, 3));
  }
  const auto r = items();
  ASSERT_EQ(r.categories.size(), 3u);
  EXPECT_EQ(r.categories[0].id, "bass");
  EXPECT_EQ(r.categories[1].id, "keys");
  EXPECT_EQ(r.categories[2].id, "pads");
  EXPECT_TRUE(r.categories[0].has_cover);
  ASSERT_EQ(r.items.size(), 2u);
  const auto& bass = r.items[0];
  EXPECT_TRUE(bass.is_new);
  EXPECT_EQ(bass.category_title, "Bass");
  EXPECT_EQ(bass.license_text, "Use it in your music.");
  ASSERT_EQ(bass.plugins.size(), 1u);
  EXPECT_EQ(bass.plugins[0].format, "VST3");
  EXPECT_EQ(bass.plugins[0].have, dto::CatalogueHaveDto::OtherFormat);
  EXPECT_EQ(bass.plugins[0].other_formats, std::vector<std::string>{"VST2"});
  // A plugin owned in another format is counted here and not among the missing ones.
  EXPECT_EQ(bass.plugins_other_format, 1u);
  EXPECT_EQ(bass.plugins_missing, 0u);
  // A major version of 12 with no minor is shown as 12.0.
  EXPECT_EQ(dto::Json(bass.live).dump(), R"({"needs":"12.0","newest_here":null,"fit":"unknown"})");
  // Absent names become null, and the unknown device keeps its place in the chain as a bare
  // marker.
  EXPECT_EQ(dto::Json(bass.diagram).dump(),
            R"({"chains":[{"name":"Main","devices":[{"device":"rack","kind":"audio-effect-rack","name":null,)"
            R"("chains":[{"name":null,"devices":[{"device":"live","class":"Eq8","name":"EQ Eight"}]}]},)"
            R"({"device":"unknown"}]}]})");
  ASSERT_TRUE(bass.installed);
  EXPECT_EQ(bass.installed->path, (dir / "a.adg").string());
  EXPECT_FALSE(r.items[1].installed);
  ASSERT_EQ(r.no_longer_listed.size(), 1u);
  EXPECT_EQ(r.no_longer_listed[0].item_id, "old-rack");

  // Fourteen days to the second is no longer new.
  EXPECT_FALSE(cc::catalogue_items_core(db, remote, plugins, {}, als_core::live_places::NoLive{}, 1767225600 + 1209600)
                   ->items[0]
                   .is_new);
  // Published an hour ahead of the clock: an item from the future isn't new either.
  EXPECT_FALSE(cc::catalogue_items_core(db, remote, plugins, {}, als_core::live_places::NoLive{}, 1767225600 - 3600)
                   ->items[0]
                   .is_new);
}

TEST_F(CatalogueItems, PicturesAndPreviews) {
  EXPECT_EQ(refusal("warm-bass", "cover"), "Connect to Collections first.");
  connect(true);
  struct Case {
    std::string id;
    std::string what;
    std::string message;
  };
  // The id means a chain for covers and previews, a category for category-cover, and must be empty
  // for the banner. So \"bass\", a category, is no chain. Preview labels are case-sensitive:
  // \"dry\" is refused while \"Dry\" works below.
  for (const auto& c : std::vector<Case>{
           {"bass", "cover", "That chain isn't in Collections."},
           {"warm-bass", "banner", "Ask for the banner without a chain."},
           {"", "banner", "Collections has no banner right now."},
           {"warm-bass", "dry", "the catalogue lists no such picture or preview"},
           {"soft-pad", "cover", "That chain has no cover."},
           {"nope", "category-cover", "That genre isn't in Collections."},
           {"pads", "category-cover", "That genre has no cover."},
       })
    EXPECT_EQ(refusal(c.id, c.what), c.message) << c.id << " " << c.what;

  const auto cover = cc::catalogue_media_core(db, http, remote, cache, "warm-bass", "cover").value();
  // The name is the content's digest with an ending chosen by the listed type: image/png gives
  // .png and audio/mp4 gives .m4a.
  EXPECT_EQ(cover.file, testing_catalogue::digest_of(cover_bytes) + ".png");
  // The web view reads the answered name through the catalogue scheme.
  const auto served = quorvelle_app_lib::catalogue_scheme::serve_from(cache, cover.file, std::nullopt, "GET", "");
  EXPECT_EQ(served.status, 200);
  EXPECT_EQ(served.body, cover_bytes);
  EXPECT_EQ(cc::catalogue_media_core(db, http, remote, cache, "warm-bass", "Dry")->file,
            testing_catalogue::digest_of(preview_bytes) + ".m4a");

  // An altered cached copy is fetched again.
  std::ofstream(cache / "media" / cover.file, std::ios::trunc) << "altered";
  // Clearing the log lets the count below show one fresh download, caused by the digest no longer
  // matching.
  http.requests.clear();
  ASSERT_TRUE(cc::catalogue_media_core(db, http, remote, cache, "warm-bass", "cover"));
  EXPECT_EQ(http.requests.size(), 1u);

  // Covers: cached ones keep their names offline, uncached come back null.
  http.offline = FetchError::offline("no route");
  // Repeated ids are answered once, at their first position, and an unknown id gives null instead
  // of failing the whole batch.
  const auto covers = cc::catalogue_covers_core(db, http, remote, cache, {"warm-bass", "soft-pad", "warm-bass", "nope", "warm-bass"}).value();
  EXPECT_EQ(dto::Json(covers).dump(), R"([{"item_id":"warm-bass","file":")" + cover.file +
                                           R"("},{"item_id":"soft-pad","file":null},{"item_id":"nope","file":null}])");
  fs::remove_all(cache);
  EXPECT_EQ(cc::catalogue_covers_core(db, http, remote, cache, {"warm-bass"})->at(0).file, std::nullopt);

  // The limit applies to the ids as sent, before repeats are dropped: 64 copies of one id pass,
  // while 65 entries with just two different ids are refused.
  const std::vector<std::string> many(64, "soft-pad");
  EXPECT_TRUE(cc::catalogue_covers_core(db, http, remote, cache, many));
  auto too_many = many;
  too_many.push_back("x");
  // Disconnecting first shows that the size check comes before the connection check, as the
  // message is about the limit.
  connect(false);
  const auto refused = cc::catalogue_covers_core(db, http, remote, cache, too_many);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "Ask for at most 64 covers at once.");
}

TEST_F(CatalogueItems, MakerPages) {
  connect(true);
  // The second argument is the key of a plugin the item needs, and the page is looked up within
  // that item alone.
  EXPECT_EQ(cc::catalogue_maker_page_core(db, remote, "soft-pad", "vst2:1").value(), "https://maker.example/synth");
  EXPECT_EQ(cc::catalogue_maker_page_core(db, remote, "warm-bass", "nope").error().message(),
            "Collections has no page for that maker.");
  // The key does exist here, but with neither address nor vendor it gets the same answer as an
  // unknown key.
  EXPECT_EQ(cc::catalogue_maker_page_core(db, remote, "warm-bass", "vst3:00000000-0000-0000-0000-0000000000ff")
                .error()
                .message(),
            "Collections has no page for that maker.");
}

}  // namespace
