// The built-in test catalogue: its manifest and dates, the racks' devices and
// plug-in needs, its blobs served at their addresses, and its state file.
#include "catalogue/testing.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sys/stat.h>

#include "catalogue/needs.hpp"
#include "catalogue/verify.hpp"
#include "signed_catalogue.hpp"
#include "testing/temp_dir.hpp"

namespace catalogue::testing {
namespace {

using std::chrono::sys_days;
using namespace std::chrono_literals;

// Adds the time of day to midnight UTC and counts the seconds since 1970. sys_seconds leaves out
// leap seconds, so each day is exactly 86400 long and adding 86400 moves to the same time on the
// next day.
constexpr std::int64_t seconds_of(sys_days day, std::chrono::seconds time_of_day = 0s) {
  return (std::chrono::sys_seconds{day} + time_of_day).time_since_epoch().count();
}
// 15 December 2026 is day 20802 after 1 January 1970, so this is 20802 * 86400 + 43200 =
// 1797336000.
constexpr std::int64_t kDec15Noon = seconds_of(sys_days{std::chrono::year{2026} / 12 / 15}, 12h);

// Throws with the id when the manifest has no such item, so a missing rack fails the test by name
// instead of through a null pointer. The reference belongs to the catalogue passed in, which has
// to outlive it.
const manifest::Item& item(const TestingCatalogue& c, std::string_view id) {
  const auto* it = c.manifest.item(id);
  if (it == nullptr) throw std::out_of_range(std::string(id));
  return *it;
}

// Keeps the manifest's order and any repeats, so comparing the result with a list checks both as
// well as the keys themselves.
std::vector<std::string> keys_of(const manifest::Item& it) {
  std::vector<std::string> out;
  for (const auto& n : it.requires_.plugins) out.push_back(n.key);
  return out;
}

// The expected key of each plug-in as a literal, not taken from plugin_key, so a change in how
// keys are written shows up as a mismatch. The std::less<> comparator lets find take a string_view
// without building a string first.
const std::map<std::string, std::string, std::less<>>& keys_by_name() {
  static const std::map<std::string, std::string, std::less<>> keys = {
      {"Velvet Comp", "vst3:4b455301-5643-4d50-0000-000100000001"},
      {"Air Shelf", "vst3:4b455301-4153-4846-0000-000100000002"},
      {"De-Res", "vst3:4c4f574c-4445-5245-0000-000200000001"},
      {"Spread X", "vst3:4c4f574c-5350-5258-0000-000200000002"},
      {"Grain Cloud", "vst3:4d4f5353-4752-4e43-0000-000300000001"},
      {"Fuzzbox 3", "vst2:1131431475"},
      {"Plate 140", "au:1349267764/1332890722/1635083896"},
      {"Tape 79", "au:1416640313/1332890722/1635083896"},
      {"Brickwall 2", "au:1114794802/1215054197/1635083896"},
  };
  return keys;
}

// Returns the keys in the order the names are given, which must match the order of needs in the
// manifest. Each name has to be in keys_by_name, because the result of find is used directly.
std::vector<std::string> keys_named(std::initializer_list<std::string_view> names) {
  std::vector<std::string> out;
  for (const auto n : names) out.push_back(keys_by_name().find(n)->second);
  return out;
}

TEST(TestCatalogue, ManifestDatesAndBlobs) {
  const TestingCatalogue c = build_at(kDec15Noon);
  const auto& m = c.manifest;
  EXPECT_EQ(m.generated_at, "2026-12-15T12:00:00Z");
  const sys_days day{std::chrono::year{2026} / 12 / 15};
  struct Dates {
    std::string id, published, updated;
  };
  // The dates move with the build day: choir-air is two days old, granular-smear one day, and
  // radio-double was published 30 days back and updated two days back, all at the same noon as
  // generated_at.
  for (const auto& d : std::vector<Dates>{{"choir-air", "2026-12-13T12:00:00Z", "2026-12-13T12:00:00Z"},
                                          {"radio-double", "2026-11-15T12:00:00Z", "2026-12-13T12:00:00Z"},
                                          {"granular-smear", "2026-12-14T12:00:00Z", "2026-12-14T12:00:00Z"}}) {
    EXPECT_EQ(item(c, d.id).published_at, d.published) << d.id;
    EXPECT_EQ(item(c, d.id).updated_at, d.updated) << d.id;
  }
  // ASSERT stops the test here on a wrong count, since the lines below index into these lists.
  ASSERT_EQ(m.items.size(), 17u);
  ASSERT_EQ(m.categories.size(), 8u);
  EXPECT_EQ(m.categories[4].id, "distortion");
  // Order counts from 1 and the vector from 0, so index 4 holds order 5.
  EXPECT_EQ(m.categories[4].order, 5u);
  EXPECT_EQ(m.categories[4].description, "Tape, saturation, lo-fi crunch and small-speaker color.");
  ASSERT_EQ(m.licenses.size(), 1u);
  EXPECT_EQ(m.licenses.at("free-use-1").size(), 136u);
  EXPECT_EQ(m.featured->items.size(), 5u);
  EXPECT_EQ(m.banner->width, 1600u);

  // Every listed digest is a blob, of its listed size, and nothing else is.
  std::set<std::string> listed;
  // Collects digests in a set, so one listed twice counts once. A failed ASSERT leaves only this
  // lambda, which keeps at() from throwing while the loops go on to the remaining digests.
  const auto check = [&](const std::string& sha, std::uint64_t size) {
    listed.insert(sha);
    ASSERT_TRUE(c.blobs.contains(sha));
    EXPECT_EQ(c.blobs.at(sha).size(), size);
  };
  for (const auto& it : m.items) {
    check(it.files.at(0).sha256, it.files[0].size);
    check(it.cover->sha256, it.cover->size);
    for (const auto& p : it.previews) check(p.sha256, p.size);
    EXPECT_EQ(it.files[0].name, it.title + ".adg");
    EXPECT_EQ(it.license, "free-use-1");
  }
  for (const auto& cat : m.categories) check(cat.cover->sha256, cat.cover->size);
  check(m.banner->sha256, m.banner->size);
  // The 17 rack files, 17 covers, 8 category covers and the banner give at most 43 digests, so at
  // least 34 of the 77 come from previews. Each listed digest was found among the blobs, so equal
  // counts mean the two sets are the same.
  EXPECT_EQ(listed.size(), 77u);
  EXPECT_EQ(c.blobs.size(), 77u);

  // Another day: the same blobs, other dates.
  const TestingCatalogue next = build_at(kDec15Noon + 86400);
  // Blobs are stored by digest, so this holds only while no date or time gets into the generated
  // files. A date written into a rack file, for instance, would give it a new address each day.
  EXPECT_EQ(next.blobs, c.blobs);
  EXPECT_EQ(next.manifest.generated_at, "2026-12-16T12:00:00Z");
  EXPECT_NE(next.manifest.items, m.items);

  // Never signed: with no trusted key no signature can pass, and its WAV
  // previews are the one rule it breaks.
  EXPECT_EQ(m.validate_with(true), std::nullopt);
  EXPECT_NE(m.validate_with(false), std::nullopt);
  testing_catalogue::Keys k;
  const std::string text = testing_catalogue::manifest_text(1);
  // The comment names the endpoint's own channel, so the channel is not what turns this signature
  // down.
  EXPECT_FALSE(verify::verify(text, k.first.sign(text, testing_catalogue::comment(1, "staging")), endpoint()).has_value());
  EXPECT_EQ(endpoint().channel(), "staging");

  // Built at noon UTC of the clock's day.
  struct Case {
    std::chrono::sys_seconds now;
    std::int64_t want;
  };
  // The result can lie ahead of the clock, as one second past midnight already gives noon, or
  // behind it, as 23:59:59 does. Five seconds before 1970 gives 43200, noon of the first day, and
  // not the -43200 that rounding down to the previous day would give.
  for (const auto& c : std::vector<Case>{{std::chrono::sys_seconds{day} + 1s, kDec15Noon},
                                         {std::chrono::sys_seconds{day} + 23h + 59min + 59s, kDec15Noon},
                                         {std::chrono::sys_seconds{day} + 24h, kDec15Noon + 86400},
                                         {std::chrono::sys_seconds{-5s}, 43200}})
    EXPECT_EQ(generation_time(c.now), c.want) << c.now.time_since_epoch().count();
  // Passing a clock gives the same manifest as build_at with that day's noon, so two builds on one
  // day agree.
  const auto built = build([&] { return std::chrono::sys_seconds{day} + 23h + 59min + 59s; });
  EXPECT_EQ(built.manifest, m);
}

TEST(TestCatalogue, DevicesAndNeeds) {
  // Nothing below depends on a date, so the catalogue built from the running clock will do.
  const TestingCatalogue& c = catalogue();
  struct Case {
    std::string id;
    manifest::Devices devices;
    std::vector<std::string> needs;
  };
  // The 3 in night-master's devices agrees with the three chains asserted further down. Needs are
  // listed in the order the manifest gives them, and alien-formant has none although it holds
  // nested racks.
  const std::vector<Case> cases = {
      {"choir-air", {1, 6}, keys_named({"Velvet Comp", "Plate 140", "De-Res", "Brickwall 2"})},
      {"radio-double", {1, 12}, keys_named({"Velvet Comp", "Tape 79", "Air Shelf", "Brickwall 2", "Spread X"})},
      {"night-master", {3, 6}, keys_named({"Air Shelf"})},
      {"alien-formant", {1, 6}, {}},
      {"bitter-drive", {1, 3}, keys_named({"Fuzzbox 3"})},
      {"granular-smear", {1, 2}, keys_named({"Grain Cloud"})},
  };
  for (const auto& k : cases) {
    EXPECT_EQ(item(c, k.id).devices, k.devices) << k.id;
    EXPECT_EQ(keys_of(item(c, k.id)), k.needs) << k.id;
  }
  const auto& choir = item(c, "choir-air").requires_.plugins;
  // Compares a whole need, not just its key. The last part of its address is the slug of the
  // maker's name, "Kestrel DSP" becoming "kestrel-dsp".
  EXPECT_EQ(choir[0], (manifest::PluginNeed{keys_named({"Velvet Comp"})[0], "Velvet Comp", "Kestrel DSP",
                                            "https://example.com/kestrel-dsp"}));

  // Nine of the 17 racks use no plug-ins. Comparing the full set means that a rack gaining its
  // first plug-in, or losing its last, has to be changed here too.
  std::set<std::string> without;
  for (const auto& it : c.manifest.items)
    if (it.requires_.plugins.empty()) without.insert(it.id);
  EXPECT_EQ(without, (std::set<std::string>{"glass-vox", "whisper-stack", "fuzz-bus", "plate-70", "glue-bus", "stutter-gate",
                                            "reverse-swell", "alien-formant", "knock-bus"}));
  for (const auto& it : c.manifest.items) {
    // granular-smear is the one rack that needs Live 13. The major number and the full version
    // text are separate fields and have to change together.
    const bool newer = it.id == "granular-smear";
    EXPECT_EQ(it.requires_.live_major, newer ? 13 : 12) << it.id;
    EXPECT_EQ(it.requires_.live_minor_version, newer ? "13.0_13001" : "12.0_12300") << it.id;
    // The count shown for a rack and the diagram drawn from it are stored separately, so this
    // keeps them in step for every item.
    EXPECT_EQ(it.devices.count, diagram::device_count(it.chain->chains)) << it.id;
  }

  using D = manifest::DiagramDevice;
  const auto& glass = item(c, "glass-vox").chain->chains;
  ASSERT_EQ(glass.size(), 1u);
  // A chain without a name is nullopt in the diagram, not an empty string.
  EXPECT_EQ(glass[0].name, std::nullopt);
  EXPECT_EQ(glass[0].devices, (std::vector<D>{D{D::Live{"Eq8", "EQ Eight"}}, D{D::Live{"Compressor2", "Compressor"}},
                                              D{D::Live{"Reverb", "Reverb"}}}));
  const auto& night = item(c, "night-master").chain->chains;
  ASSERT_EQ(night.size(), 3u);
  EXPECT_EQ(night[2].name, "High");
  // std::get throws when the device is not a rack, which fails the test. Formant sits inside the
  // item's own rack and Inner inside Formant, so this walks down two levels of nesting.
  const auto& formant = std::get<D::Rack>(item(c, "alien-formant").chain->chains[0].devices[1].value);
  EXPECT_EQ(formant.name, "Formant");
  EXPECT_EQ(formant.chains[0].name, "Shift");
  EXPECT_EQ(std::get<D::Rack>(formant.chains[0].devices[0].value).name, "Inner");

  // A plug-in twice in one rack, once nested: one need.
  const Dev twice{Dev::Plugin{PluginId{PluginId::Vst2{7}}, "Twice", "Me"}};
  std::vector<manifest::PluginNeed> needs;
  // collect_plugins appends to the list it is given and goes into nested racks, so the second
  // "Twice" is met one level down and has to be matched against what is already there.
  collect_plugins({Chain{"", {twice, Dev{Dev::Rack{"In", {Chain{"", {twice}}}}}}}}, needs);
  EXPECT_EQ(needs.size(), 1u);
}

TEST(TestCatalogue, KeysSlugsAndDescriptions) {
  for (const auto& r : rack_table()) {
    std::vector<manifest::PluginNeed> needs;
    collect_plugins(r.chains, needs);
    // at() throws for a name that is not in the table, so a plug-in added to a rack needs its
    // expected key added above.
    for (const auto& n : needs) EXPECT_EQ(n.key, keys_by_name().at(n.name)) << n.name;
  }
  // Each of the four numbers keeps its low 32 bits as eight hex digits: -1 becomes ffffffff, and
  // 4294967296 + 2 becomes 00000002. The 32 digits are then split 8-4-4-4-12, which puts the third
  // and fourth numbers together at the end.
  EXPECT_EQ(plugin_key(PluginId{PluginId::Vst3{{-1, 0, 1, 4294967296 + 2}}}), "vst3:ffffffff-0000-0000-0000-000100000002");
  EXPECT_EQ(plugin_key(PluginId{PluginId::Vst2{-42}}), "vst2:-42");
  EXPECT_EQ(slug("Kestrel DSP"), "kestrel-dsp");
  // Each character outside the plain letters becomes one dash, even when it takes two bytes in
  // UTF-8, and runs are not merged: the two blanks give two dashes.
  EXPECT_EQ(slug("Ørn  Audio"), "-rn--audio");
  EXPECT_EQ(slug("Zoë"), "zo-");
  EXPECT_EQ(description_of("vocals"), "Channel strips, doubles and throws for lead and backing vocals.");
  // Ids are matched by exact case, and an unknown one gives an empty description, not an error.
  EXPECT_EQ(description_of("Vocals"), "");
}

TEST(TestCatalogue, LocalHttpServesTheBlobs) {
  LocalHttp http;
  const auto& c = catalogue();
  const auto& cover = *c.manifest.items[0].cover;
  const std::string url = endpoint().blob_url(cover.sha256);
  EXPECT_EQ(url, "quorvelle-testing://catalogue/v1/blobs/sha256/" + cover.sha256);
  // The limit is one byte short of the cover. The error carries that limit, not the size of the
  // blob.
  EXPECT_EQ(http.get(url, std::nullopt, cover.size - 1), std::unexpected(http::FetchError::too_large(cover.size - 1)));
  // A body exactly as large as the limit passes, and the etag sent along still gets the full body
  // back.
  const auto body = http.get(url, std::string("\"etag\""), cover.size);
  ASSERT_TRUE(body.has_value());
  EXPECT_EQ(*body, (http::Fetched{http::Fetched::Body{c.blobs.at(cover.sha256), std::nullopt}}));
  std::string upper = cover.sha256;
  // toupper is defined only for values that fit an unsigned char, hence the inner cast.
  for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  // Only blob addresses under the catalogue's own scheme and with lowercase digests are answered.
  // The limit of 1 << 30 leaves size out of it, so the 404 is about the address.
  for (const auto& other : {endpoint().blob_url(upper), endpoint().manifest_url(), endpoint().signature_url(),
                            std::string("https://catalogue.test/v1/blobs/sha256/") + cover.sha256})
    EXPECT_EQ(http.get(other, std::nullopt, 1 << 30), std::unexpected(http::FetchError::status_code(404))) << other;
  const auto checked = http::fetch_checked(http, url, cover.sha256, cover.size);
  EXPECT_TRUE(checked.has_value());
}

TEST(TestCatalogue, LoadedMark) {
  testing_support::TempDir dir;
  const auto folder = dir.path() / "not" / "yet";
  EXPECT_EQ(loaded(folder), std::nullopt);
  // Neither "not" nor "yet" exists at this point, so mark_loaded has to create the parents as
  // well.
  ASSERT_TRUE(mark_loaded(folder, 1765000000).has_value());
  EXPECT_EQ(loaded(folder), 1765000000);
  // The word struct is needed because the system header also declares a function named stat.
  struct stat st {};
  ASSERT_EQ(::stat((folder / "testing.json").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // One entry means the write leaves no temporary file beside testing.json.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), {}), 1);

  struct Case {
    std::string text;
    std::optional<std::int64_t> want;
  };
  // Only a whole number that fits 64 signed bits counts: the largest is read and one more is not.
  // Fractions and quoted numbers are not converted, and whatever cannot be read gives the same
  // answer as a mark that was never written.
  for (const auto& k : std::vector<Case>{{R"({"checkedAt":-5})", -5},
                                         {R"({"checkedAt":9223372036854775807})", INT64_MAX},
                                         {R"({"checkedAt":9223372036854775808})", std::nullopt},
                                         {R"({"checkedAt":1.5})", std::nullopt},
                                         {R"({"checkedAt":"1"})", std::nullopt},
                                         {R"([1])", std::nullopt},
                                         {R"({"other":1})", std::nullopt},
                                         {"not json", std::nullopt}}) {
    // The unnamed stream closes at the end of this statement, so the text is on disk before loaded
    // reads it.
    std::ofstream(folder / "testing.json", std::ios::trunc) << k.text;
    EXPECT_EQ(loaded(folder), k.want) << k.text;
  }
  // A file where the folder should be: the error names it.
  const auto blocked = dir.path() / "file";
  std::ofstream(blocked) << "x";
  // A regular file cannot hold a folder, so creating "sub" under it has to fail.
  const auto r = mark_loaded(blocked / "sub", 1);
  ASSERT_FALSE(r.has_value());
  EXPECT_NE(r.error().message().find("file"), std::string::npos);
}

}  // namespace
}  // namespace catalogue::testing
