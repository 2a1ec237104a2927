// Serum's preset folders: locating them from preferences, defaults and the S1
// link; the index walk and its limits; name lookups and their verdicts; and
// the plug-in preset file refresh with an index.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "fixtures.hpp"
#include "library/presets.hpp"
#include "library/serum_folder.hpp"
#include "platform/fs.hpp"
#include "testing/temp_dir.hpp"

namespace {

namespace sf = library::serum_folder;
namespace fs = std::filesystem;
using library_test::text;
using testing_support::TempDir;

// A Serum 2 preset file: magic, a byte, the header length, the header, a body.
std::string serum2_file(const nlohmann::json& header) {
  const auto json = header.dump();
  std::string out = "XferJson";
  out.push_back('\0');
  std::uint64_t n = json.size();
  for (int i = 0; i < 8; ++i, n >>= 8) out.push_back(static_cast<char>(n & 0xff));
  return out + json + std::string(32, '\x01');
}

// Reports the listed files as evicted cloud placeholders.
struct Placeholders {
  explicit Placeholders(std::vector<fs::path> paths) {
    platform::fs::Hooks h;
    h.adjust = [paths](const fs::path& p, platform::fs::Metadata& m) {
      for (const auto& x : paths)
        if (p == x) m.flags |= platform::fs::kFlagDataless;
    };
    platform::fs::set_hooks_for_tests(h);
  }
  ~Placeholders() { platform::fs::set_hooks_for_tests({}); }
};

struct Folders : ::testing::Test {
  TempDir dir;
  fs::path home = dir.mkdir("home");
  fs::path system = dir.mkdir("system");
  void prefs(const char* file, const std::string& content) { dir.write(home / "Library/Preferences" / file, content); }
  sf::SerumFolders located() { return sf::locate(home, system); }
};

TEST_F(Folders, PreferencesNotesAndDefaults) {
  dir.mkdir(system / "Serum 2 Presets/Presets");
  struct Case {
    std::optional<std::string> content;  // none: a directory in its place
    std::vector<std::string> codes;
  };
  const std::string nowhere = (dir / "nowhere").string();
  const std::vector<Case> cases = {
      {std::nullopt, {"serum2_prefs_unreadable"}},
      {"not json", {"serum2_prefs_unreadable"}},
      {"[1]", {"serum2_prefs_unreadable"}},
      {R"({"Serum Presets Path": 5})", {"serum2_prefs_unreadable"}},
      {std::string(1'048'577, ' '), {"serum2_prefs_unreadable"}},
      {R"({"Serum Presets Path": "   "})", {}},
      {R"({"other": 1})", {}},
      {R"({"Serum Presets Path": "~/Music/Serum"})", {"serum2_prefs_point_nowhere"}},
      {nlohmann::json{{"Serum Presets Path", nowhere}}.dump(), {"serum2_prefs_point_nowhere"}},
  };
  for (const auto& c : cases) {
    fs::remove_all(home / "Library");
    if (c.content) prefs("Serum2Prefs.json", *c.content);
    else dir.mkdir(home / "Library/Preferences/Serum2Prefs.json");
    const auto f = located();
    std::vector<std::string> codes;
    for (const auto& n : f.notes) codes.push_back(n.code());
    EXPECT_EQ(codes, c.codes) << c.content.value_or("<dir>").substr(0, 40);
    ASSERT_TRUE(f.serum2);  // the default is still tried
    EXPECT_EQ(f.serum2->found_from, sf::FoundFrom::default_);
  }
  EXPECT_EQ(located().notes.back().path, nowhere);

  // A folder named by the preferences is used as written.
  const auto mine = dir.mkdir("My Serum/Presets").parent_path();
  prefs("Serum2Prefs.json", nlohmann::json{{"Serum Presets Path", " " + mine.string() + " "}}.dump());
  const auto f = located();
  EXPECT_TRUE(f.notes.empty());
  EXPECT_EQ(f.serum2, (sf::SerumFolder{mine, mine / "Presets", sf::SerumVersion::serum2, sf::FoundFrom::prefs}));
  EXPECT_FALSE(f.serum1);
}

TEST_F(Folders, SerumOneThroughTheLinkInSerumTwosFolder) {
  const auto s2 = dir.mkdir(system / "Serum 2 Presets/Presets");
  const auto s1 = dir.mkdir("elsewhere/Serum Presets/Presets");
  dir.write(s1 / "Pad.fxp", "fxp");
  fs::create_directory_symlink(s1, s2 / "S1 Presets");
  const auto f = located();
  ASSERT_TRUE(f.serum1);
  EXPECT_EQ(f.serum1->found_from, sf::FoundFrom::s1_link);
  EXPECT_EQ(f.serum1->path, fs::canonical(s1).parent_path());
  // The link met in the Serum 2 walk leads into a root: indexed once, as Serum 1.
  const auto ix = sf::index(f);
  EXPECT_EQ(ix.count_in(sf::SerumVersion::serum1), 1u);
  EXPECT_EQ(ix.count_in(sf::SerumVersion::serum2), 0u);
  EXPECT_TRUE(ix.namesakes.empty());

  fs::remove(s2 / "S1 Presets");
  dir.mkdir(s2 / "S1 Presets");
  EXPECT_FALSE(located().serum1);  // a real folder is just part of Serum 2's presets
}

TEST_F(Folders, WalkRulesAndLimits) {
  const auto p = dir.mkdir(system / "Serum 2 Presets/Presets");
  dir.write(p / "Bass.SERUMPRESET", "x");
  dir.write(p / "Pad.FXP", "x");
  dir.write(p / "Bass.SerumPreset.bak", "x");
  dir.write(p / ".Hidden.SerumPreset", "x");
  dir.write(p / ".hidden/In.SerumPreset", "x");
  dir.write(p / "Quorvelle/Copy.SerumPreset", "x");
  dir.write(p / "Lead/Quorvelle/Deep.SerumPreset", "x");
  dir.write(p / "quorvelle/Lower.SerumPreset", "x");
  fs::path deep = p;
  for (int i = 1; i <= 16; ++i) {
    deep /= "d" + std::to_string(i);
    dir.write(deep / ("L" + std::to_string(i) + ".fxp"), "x");
  }
  dir.write(p / "Header.SerumPreset",
            serum2_file({{"presetName", "Big  Bass"}, {"presetAuthor", "Ann"}, {"category", "Bass"}, {"tags", {"dark"}}}));
  const auto ix = sf::index(located());
  std::set<std::string> names;
  for (const auto& f : ix.files) names.insert(f.name);
  EXPECT_EQ(names, (std::set<std::string>{"Bass", "Pad", "Deep", "Lower", "Big  Bass", "L1", "L2", "L3", "L4", "L5",
                                          "L6", "L7", "L8", "L9", "L10", "L11", "L12", "L13", "L14", "L15"}));
  const auto* header = ix.file_at(p / "Header.SerumPreset");
  ASSERT_NE(header, nullptr);
  EXPECT_EQ(header->author, "Ann");
  EXPECT_EQ(header->category, "Bass");
  EXPECT_EQ(header->tags, (std::vector<std::string>{"dark"}));
  EXPECT_EQ(ix.by_name("serum2", " big BASS ").kind, sf::SerumMatch::Kind::found);
  EXPECT_EQ(ix.by_name("Serum2", "big bass").kind, sf::SerumMatch::Kind::not_found);
  EXPECT_EQ(ix.file_at(dir / "outside.SerumPreset"), nullptr);

  // Through a linked presets folder the same file is found by its canonical path.
  fs::create_directory_symlink(p, dir / "linked");
  EXPECT_EQ(ix.file_at(dir / "linked/Header.SerumPreset"), header);
  EXPECT_EQ(sf::index(sf::SerumFolders{}).by_name("serum2", "Bass").kind, sf::SerumMatch::Kind::not_found);
}

TEST_F(Folders, LookupVerdicts) {
  const auto s2 = dir.mkdir(system / "Serum 2 Presets/Presets");
  const auto s1 = dir.mkdir(system / "Serum Presets/Presets");
  const auto out = dir.mkdir("outside");
  dir.write(s2 / "Keys.SerumPreset", serum2_file({{"presetAuthor", "Bo"}}));
  dir.write(s2 / "Cloud/Keys.SerumPreset", "x");
  dir.write(s2 / "Only Cloud.SerumPreset", "x");
  dir.write(s2 / "Same.fxp", "same");
  dir.write(s1 / "Same.fxp", "same");
  dir.write(s2 / "Diff.fxp", "one");
  dir.write(s1 / "Diff.fxp", "two");
  dir.write(s1 / "Solo.fxp", "x");
  dir.write(s2 / "Twin.SerumPreset", "t");
  dir.write(out / "Twin.SerumPreset", "t");
  dir.write(out / "Linked Only.SerumPreset", "x");
  fs::create_directory_symlink(out, s2 / "Out");
  const std::string long_name(31, 'x');
  dir.write(s1 / (long_name + " and more.fxp"), "x");
  Placeholders ph({s2 / "Cloud/Keys.SerumPreset", s2 / "Only Cloud.SerumPreset"});
  const auto ix = sf::index(located());
  EXPECT_EQ(ix.placeholders, 2u);
  using K = sf::SerumMatch::Kind;
  struct Case {
    const char* family;
    std::string name;
    std::optional<std::optional<std::string>> author;  // set: by name and author
    K kind;
    std::size_t candidates;
    fs::path path;
  };
  const std::vector<Case> cases = {
      {"serum2", "Keys", std::nullopt, K::ambiguous, 2, {}},
      {"serum2", "Keys", std::optional<std::string>("bo"), K::found, 0, s2 / "Keys.SerumPreset"},
      {"serum2", "Only Cloud", std::nullopt, K::not_found, 0, {}},
      {"serum2", "Only Cloud", std::optional<std::string>(), K::ambiguous, 1, {}},
      {"serum1", "Same", std::nullopt, K::found, 0, s1 / "Same.fxp"},
      {"serum2", "Same", std::nullopt, K::found, 0, s2 / "Same.fxp"},
      {"serum1", "Diff", std::nullopt, K::ambiguous, 2, {}},
      {"serum1", "Keys", std::nullopt, K::not_found, 0, {}},  // never a Serum 2 file
      {"serum2", "Solo", std::optional<std::string>("x"), K::ambiguous, 1, {}},
      {"serum2", "Twin", std::nullopt, K::found, 0, s2 / "Twin.SerumPreset"},
      {"serum2", "Linked Only", std::nullopt, K::not_found, 0, {}},
      {"serum1", long_name, std::nullopt, K::found, 0, s1 / (long_name + " and more.fxp")},
      {"serum1", long_name.substr(1), std::nullopt, K::not_found, 0, {}},
  };
  for (const auto& c : cases) {
    const auto m = c.author ? ix.by_name_and_author(c.family, c.name, *c.author) : ix.by_name(c.family, c.name);
    EXPECT_EQ(m.kind, c.kind) << c.family << " " << c.name;
    EXPECT_EQ(m.candidates, c.candidates) << c.name;
    EXPECT_EQ(m.path, c.path) << c.name;
  }
  dir.write(out / "Twin.SerumPreset", "different");
  EXPECT_EQ(ix.by_name("serum2", "Twin"), (sf::SerumMatch{K::ambiguous, {}, 2}));
}

TEST_F(Folders, PluginPresetFilesWithTheIndex) {
  const auto s2 = dir.mkdir(system / "Serum 2 Presets/Presets");
  const auto file = dir.write(s2 / "Lead.SerumPreset",
                              serum2_file({{"presetAuthor", "Cy"}, {"category", "Lead"}, {"tags", {"bright", "wide"}}}));
  dir.write(s2 / "A/Pluck.SerumPreset", "1");
  dir.write(s2 / "B/Pluck.SerumPreset", "2");
  auto lib = std::move(*library::Library::in_memory());
  auto& db = lib.conn();
  db.exec(R"(
INSERT INTO projects(id, root_path, name, status, scanned_at, engine_version) VALUES (1, '/p/One', 'One', 'ok', 0, '0.1.0');
INSERT INTO presets(id, identity, name, kind, source, name_source, confidence, plugin_family, category, vendor_tags) VALUES
  (1, 'plugin:serum2:lead', 'Lead', 'plugin', 'unknown', 'state', 0.9, 'serum2', NULL, '[]'),
  (2, 'plugin:serum2:pluck', 'Pluck', 'plugin', 'unknown', 'state', 0.9, 'serum2', NULL, NULL),
  (3, 'plugin:serum2:gone', 'Gone', 'plugin', 'unknown', 'state', 0.9, 'serum2', 'Mine', NULL),
  (4, 'plugin:vital:lead', 'Lead', 'plugin', 'unknown', 'state', 0.9, 'vital', NULL, NULL);
INSERT INTO preset_uses(preset_id, project_id, device_idx, recorded_path) VALUES (3, 1, 0, '/elsewhere/Gone.SerumPreset');
)");
  const auto ix = sf::index(located());
  const auto stats = library::presets::stat_plugin_files(db).value();
  ASSERT_TRUE(library::presets::refresh_plugin_files_with(db, &ix, stats));
  auto row = [&](int id) {
    return text(db, "SELECT ifnull(file_path, '-') || '|' || ifnull(exists_on_disk, '-') || '|' || ifnull(file_found, "
                    "'-') || '|' || ifnull(file_candidates, '-') || '|' || ifnull(category, '-') || '|' || "
                    "ifnull(vendor_tags, '-') FROM presets WHERE id = " + std::to_string(id));
  };
  EXPECT_EQ(row(1), file.string() + "|1|name|-|Lead|[\"bright\",\"wide\"]");
  EXPECT_EQ(row(2), "-|0|ambiguous|2|-|-");
  EXPECT_EQ(row(3), "/elsewhere/Gone.SerumPreset|0|not_found|-|Mine|-");
  EXPECT_EQ(row(4), "-|-|-|-|-|-");  // not a Serum preset: no lookup
  EXPECT_EQ(library::presets::refresh_plugin_files_with(db, &ix, stats).value(), 0);
}

}  // namespace
