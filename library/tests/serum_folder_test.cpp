// Serum's preset folders: locating them from preferences, defaults and the S1
// link; the index walk and its limits; name lookups and their verdicts; and
// the plug-in preset file refresh with an index.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <latch>
#include <mutex>
#include <thread>

#include <nlohmann/json.hpp>

#include "fixtures.hpp"
#include "library/presets/presets.hpp"
#include "library/presets/serum_folder.hpp"
#include "platform/fs.hpp"
#include "testing/fs_hooks.hpp"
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
  // The zero byte is appended by itself because a string built from a C literal stops at the first
  // zero in it.
  out.push_back('\0');
  std::uint64_t n = json.size();
  // Writes the length as eight bytes, lowest first: a 300-byte header (0x12C) gives 2C 01 and six
  // zero bytes.
  for (int i = 0; i < 8; ++i, n >>= 8) out.push_back(static_cast<char>(n & 0xff));
  // The body is not JSON, so a reader has to stop where the length says and cannot parse to the
  // end of the file.
  return out + json + std::string(32, '\x01');
}

// A Serum 2 preset file whose header JSON is exactly `length` bytes, padded
// inside the object, with the preset name `name`.
std::string serum2_file_of_length(const std::string& name, std::size_t length) {
  // Measures the object with an empty pad. A space is not escaped in JSON, so each one adds
  // exactly one byte: for "At" the bare object is 28 bytes, and a length of 1,048,576 takes
  // 1,048,548 spaces. `length` must be at least the bare size, or the unsigned subtraction wraps.
  const auto bare = nlohmann::json{{"presetName", name}, {"pad", ""}}.dump();
  auto header = nlohmann::json{{"presetName", name}, {"pad", std::string(length - bare.size(), ' ')}}.dump();
  EXPECT_EQ(header.size(), length);
  std::string out = "XferJson";
  out.push_back('\0');
  std::uint64_t n = header.size();
  for (int i = 0; i < 8; ++i, n >>= 8) out.push_back(static_cast<char>(n & 0xff));
  // No body follows, so the file is 17 bytes longer than its header: 8 of magic, 1 zero byte and 8
  // of length.
  return out + header;
}

// Many empty files and folders: the limit tests need tens of thousands.
void touch(const fs::path& p) {
  // Without O_TRUNC a file that is already there keeps its content.
  const int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  // A failed assertion returns from this helper only; the calling test records the failure and
  // runs on.
  ASSERT_GE(fd, 0) << p;
  ::close(fd);
}
// Makes one level, so the parent must exist already, and a folder that is already there counts as
// a failure.
void make_dir(const fs::path& p) { ASSERT_EQ(::mkdir(p.c_str(), 0755), 0) << p; }
// Five digits with leading zeros make name order equal number order up to 99,999, which the limit
// tests need to know which entries come last.
std::string numbered(const char* prefix, int i) { return fmt::format("{}{:05}", prefix, i); }

// Reports the listed files as evicted cloud placeholders.
struct Placeholders {
  // The list is captured by value because the hook outlives this argument. Paths are compared as
  // written, so they must be spelled the way the index walk spells them.
  explicit Placeholders(std::vector<fs::path> paths) {
    platform::fs::Hooks h;
    h.adjust = [paths](const fs::path& p, platform::fs::Metadata& m) {
      for (const auto& x : paths)
        if (p == x) m.flags |= platform::fs::kFlagDataless;
    };
    platform::fs::set_hooks_for_tests(h);
  }
  // Installs empty hooks and does not put earlier ones back, so this must not be nested inside
  // another hook scope.
  ~Placeholders() { platform::fs::set_hooks_for_tests({}); }
};

// Gives a test its own home and system folders inside one temporary folder. `dir` must stay the
// first member: the initialisers of `home` and `system` call it, and members are initialised in
// order of declaration.
struct Folders : ::testing::Test {
  TempDir dir;
  fs::path home = dir.mkdir("home");
  fs::path system = dir.mkdir("system");
  // Parent folders need not exist; tests delete Library and write preferences again.
  void prefs(const char* file, const std::string& content) { dir.write(home / "Library/Preferences" / file, content); }
  // Reads the disk anew on each call, so a test can change preferences or folders and locate
  // again.
  sf::SerumFolders located() { return sf::locate(home, system); }
};

// A preferences file that cannot be used costs a note at most: the search goes on to the default
// folder. A file that does not yield a path string is "unreadable", a path without a usable folder
// "points nowhere", and a blank path or an absent key gives no note.
TEST_F(Folders, PreferencesNotesAndDefaults) {
  // The default folder exists throughout, so a missing result below can only mean that the
  // fallback was not tried.
  dir.mkdir(system / "Serum 2 Presets/Presets");
  struct Case {
    std::optional<std::string> content;  // none: a directory in its place
    std::vector<std::string> codes;
  };
  const std::string nowhere = (dir / "nowhere").string();
  // The 1,048,577 spaces are no JSON either; PreferencesAtTheSizeLimit separates the size from the
  // content.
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
    // The first case leaves a directory under the file's name, and a file could not be written
    // over it.
    fs::remove_all(home / "Library");
    // A directory exists at the path but cannot be read as a file, which tells "unreadable" apart
    // from "absent".
    if (c.content) prefs("Serum2Prefs.json", *c.content);
    else dir.mkdir(home / "Library/Preferences/Serum2Prefs.json");
    const auto f = located();
    std::vector<std::string> codes;
    for (const auto& n : f.notes) codes.push_back(n.code());
    // Compares the codes in order and number, so an extra note fails too. The cut to 40 characters
    // keeps the megabyte case out of the message.
    EXPECT_EQ(codes, c.codes) << c.content.value_or("<dir>").substr(0, 40);
    ASSERT_TRUE(f.serum2);  // the default is still tried
    EXPECT_EQ(f.serum2->found_from, sf::FoundFrom::default_);
  }
  // Relies on the last case's preferences still being on disk; a case added after it would break
  // this line.
  EXPECT_EQ(located().notes.back().path, nowhere);

  // A folder named by the preferences is used as written.
  const auto mine = dir.mkdir("My Serum/Presets").parent_path();
  // The blanks around the path are trimmed before use, while those inside "My Serum" stay.
  prefs("Serum2Prefs.json", nlohmann::json{{"Serum Presets Path", " " + mine.string() + " "}}.dump());
  const auto f = located();
  EXPECT_TRUE(f.notes.empty());
  // The named folder wins although the default exists as well. `path` is the folder the
  // preferences name, and the presets folder is the "Presets" inside it.
  EXPECT_EQ(f.serum2, (sf::SerumFolder{mine, mine / "Presets", sf::SerumVersion::serum2, sf::FoundFrom::prefs}));
  EXPECT_FALSE(f.serum1);
}

// With no Serum 1 folder in its default place and no preferences, the "S1 Presets" link is the one
// trace of it. The link leads to the inner Presets folder, so the Serum 1 folder is the parent of
// its target.
TEST_F(Folders, SerumOneThroughTheLinkInSerumTwosFolder) {
  const auto s2 = dir.mkdir(system / "Serum 2 Presets/Presets");
  const auto s1 = dir.mkdir("elsewhere/Serum Presets/Presets");
  dir.write(s1 / "Pad.fxp", "fxp");
  fs::create_directory_symlink(s1, s2 / "S1 Presets");
  const auto f = located();
  ASSERT_TRUE(f.serum1);
  EXPECT_EQ(f.serum1->found_from, sf::FoundFrom::s1_link);
  // The expected path is made canonical because the temporary folder may itself be reached through
  // a link.
  EXPECT_EQ(f.serum1->path, fs::canonical(s1).parent_path());
  // The link met in the Serum 2 walk leads into a root: indexed once, as Serum 1.
  const auto ix = sf::index(f);
  // Were the link followed as part of Serum 2, Pad.fxp would count twice or show up as its own
  // namesake.
  EXPECT_EQ(ix.count_in(sf::SerumVersion::serum1), 1u);
  EXPECT_EQ(ix.count_in(sf::SerumVersion::serum2), 0u);
  EXPECT_TRUE(ix.namesakes.empty());

  // Removes the link and not its target, which frees the name for the real folder made next.
  fs::remove(s2 / "S1 Presets");
  dir.mkdir(s2 / "S1 Presets");
  EXPECT_FALSE(located().serum1);  // a real folder is just part of Serum 2's presets
}

// One tree holds an example for each walk rule, and the set of names below tells which files got
// in. A file holding just "x" has no readable header, so it goes by its file name without the
// extension.
TEST_F(Folders, WalkRulesAndLimits) {
  const auto p = dir.mkdir(system / "Serum 2 Presets/Presets");
  // Extensions match in any case, but it is the last one that counts: the .bak file stays out.
  dir.write(p / "Bass.SERUMPRESET", "x");
  dir.write(p / "Pad.FXP", "x");
  dir.write(p / "Bass.SerumPreset.bak", "x");
  // A leading dot hides a file, and a hidden folder hides what is in it.
  dir.write(p / ".Hidden.SerumPreset", "x");
  dir.write(p / ".hidden/In.SerumPreset", "x");
  // This folder name is skipped directly under the presets folder and in this spelling; deeper
  // down, or in lower case, it is walked like others.
  dir.write(p / "Quorvelle/Copy.SerumPreset", "x");
  dir.write(p / "Lead/Quorvelle/Deep.SerumPreset", "x");
  dir.write(p / "quorvelle/Lower.SerumPreset", "x");
  // Builds a chain d1/d2/.../d16 with one file at each level. L15, fifteen folders down, is
  // indexed and L16 is not.
  fs::path deep = p;
  for (int i = 1; i <= 16; ++i) {
    deep /= "d" + std::to_string(i);
    dir.write(deep / ("L" + std::to_string(i) + ".fxp"), "x");
  }
  // The header's name replaces the file name "Header", and its double space is kept as stored.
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
  // Names are folded on both sides: case, outer blanks and runs of blanks do not count, so " big
  // BASS " meets "Big  Bass". The family is compared exactly, as the next line shows.
  EXPECT_EQ(ix.by_name("serum2", " big BASS ").kind, sf::SerumMatch::Kind::found);
  EXPECT_EQ(ix.by_name("Serum2", "big bass").kind, sf::SerumMatch::Kind::not_found);
  EXPECT_EQ(ix.file_at(dir / "outside.SerumPreset"), nullptr);

  // Through a linked presets folder the same file is found by its canonical path.
  fs::create_directory_symlink(p, dir / "linked");
  // Comparing pointers proves that this is the same entry and not an equal copy. They point into
  // `ix`, which must outlive them.
  EXPECT_EQ(ix.file_at(dir / "linked/Header.SerumPreset"), header);
  // An index built from no folders is empty and still answers lookups.
  EXPECT_EQ(sf::index(sf::SerumFolders{}).by_name("serum2", "Bass").kind, sf::SerumMatch::Kind::not_found);
}

// Sets up copies that are equal, different, evicted or reached through a link, then checks which
// lookups name one file and which only count candidates.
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
  // Files behind this link lie outside both roots. They are not found by their own name, but they
  // take part as namesakes: "Linked Only" is not found, while the outside Twin is compared with
  // the indexed one.
  fs::create_directory_symlink(out, s2 / "Out");
  const std::string long_name(31, 'x');
  dir.write(s1 / (long_name + " and more.fxp"), "x");
  // Must come after the writes and before the index, and stay alive during the lookups.
  Placeholders ph({s2 / "Cloud/Keys.SerumPreset", s2 / "Only Cloud.SerumPreset"});
  const auto ix = sf::index(located());
  EXPECT_EQ(ix.placeholders, 2u);
  using K = sf::SerumMatch::Kind;
  struct Case {
    const char* family;
    std::string name;
    // Two levels tell three cases apart: outer empty means lookup by name; outer set with an empty
    // inner value means by name and author with no author known; both set gives the author.
    std::optional<std::optional<std::string>> author;  // set: by name and author
    K kind;
    std::size_t candidates;
    fs::path path;
  };
  // "Keys" by name has two candidates, one evicted, and the author "bo" picks the file whose
  // header says "Bo". An evicted file without an indexed copy is not found by name, yet counts as
  // one candidate when the author is part of the question. "Same" has equal bytes in both folders,
  // so each family gets its own copy; "Diff" does not, so it stays at two. A Serum 1 name of 31
  // characters also matches a longer file name that begins with it; one of 30 must match in full.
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
  // The index is not rebuilt, so this shows that copies are compared by the bytes on disk at
  // lookup time: the same query was "found" a moment ago.
  dir.write(out / "Twin.SerumPreset", "different");
  EXPECT_EQ(ix.by_name("serum2", "Twin"), (sf::SerumMatch{K::ambiguous, {}, 2}));
}

// Runs the database refresh over four presets: one file found, two differing files, none found,
// and a plug-in that is not Serum.
TEST_F(Folders, PluginPresetFilesWithTheIndex) {
  const auto s2 = dir.mkdir(system / "Serum 2 Presets/Presets");
  const auto file = dir.write(s2 / "Lead.SerumPreset",
                              serum2_file({{"presetAuthor", "Cy"}, {"category", "Lead"}, {"tags", {"bright", "wide"}}}));
  // The contents must differ; equal copies would be settled as one file.
  dir.write(s2 / "A/Pluck.SerumPreset", "1");
  dir.write(s2 / "B/Pluck.SerumPreset", "2");
  auto lib = std::move(*library::Library::in_memory());
  auto& db = lib.conn();
  // Preset 1 stores an empty tag list and preset 2 stores NULL. Preset 3 has a recorded path that
  // does not exist and a category of its own, so its row shows what a failed lookup leaves alone.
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
  // The recorded files are checked on disk first, and the same result serves both refreshes, so
  // the second differs only in what the first one stored.
  const auto stats = library::presets::stat_plugin_files(db).value();
  ASSERT_TRUE(library::presets::refresh_plugin_files_with(db, &ix, stats));
  // Prints NULL as "-", which keeps it apart from 0 and from an empty list.
  auto row = [&](int id) {
    return text(db, "SELECT ifnull(file_path, '-') || '|' || ifnull(exists_on_disk, '-') || '|' || ifnull(file_found, "
                    "'-') || '|' || ifnull(file_candidates, '-') || '|' || ifnull(category, '-') || '|' || "
                    "ifnull(vendor_tags, '-') FROM presets WHERE id = " + std::to_string(id));
  };
  EXPECT_EQ(row(1), file.string() + "|1|name|-|Lead|[\"bright\",\"wide\"]");
  // An ambiguous name stores the number of candidates but no path, and takes nothing from either
  // header.
  EXPECT_EQ(row(2), "-|0|ambiguous|2|-|-");
  // The recorded path stays although the file is missing, and so does the category.
  EXPECT_EQ(row(3), "/elsewhere/Gone.SerumPreset|0|not_found|-|Mine|-");
  EXPECT_EQ(row(4), "-|-|-|-|-|-");  // not a Serum preset: no lookup
  // A refresh with the same inputs changes no row.
  EXPECT_EQ(library::presets::refresh_plugin_files_with(db, &ix, stats).value(), 0);
}

// Namesakes (one family, one folded name) are told apart by author; a preset
// without one is looked up by name alone, whatever author it records.
TEST_F(Folders, NamesakesAreLookedUpWithTheirAuthor) {
  const auto s2 = dir.mkdir(system / "Serum 2 Presets/Presets");
  const auto bo = dir.write(s2 / "A/Keys.SerumPreset", serum2_file({{"presetAuthor", "Bo"}}));
  const auto cy = dir.write(s2 / "B/Keys.SerumPreset", serum2_file({{"presetAuthor", "Cy"}}));
  const auto pad = dir.write(s2 / "Pad.SerumPreset", serum2_file({{"presetAuthor", "Bo"}}));
  auto lib = std::move(*library::Library::in_memory());
  auto& db = lib.conn();
  struct Case {
    int id;
    const char* name;
    const char* family;
    const char* author;
    std::string expect;  // file_path|file_found|file_candidates
  };
  // Rows 1 and 2 fold to the same name in one family, so their authors are used. Rows 3 and 4 also
  // share a folded name, but in different families, so each is looked up by name alone. Row 4
  // finds nothing because a .SerumPreset file never answers for Serum 1.
  const std::vector<Case> cases = {
      {1, "Keys", "serum2", "Bo", bo.string() + "|name|-"},
      {2, " KEYS ", "serum2", "cy", cy.string() + "|name|-"},
      // Alone in its family under that name: by name, though the file's author differs.
      {3, "Pad", "serum2", "Someone Else", pad.string() + "|name|-"},
      // A namesake in the other family does not make the one above a namesake.
      {4, "pad", "serum1", "Someone Else", "-|not_found|-"},
  };
  // All rows must be in before the refresh, since whether a preset has a namesake depends on the
  // other rows.
  for (const auto& c : cases) {
    SQLite::Statement ins(db, "INSERT INTO presets(id, identity, name, kind, source, name_source, confidence, "
                              "plugin_family, author) VALUES (?1, ?2, ?3, 'plugin', 'unknown', 'state', 0.9, ?4, ?5)");
    ins.bind(1, c.id);
    // The identity holds just the number, so a match can come only from the name, family and
    // author columns.
    ins.bind(2, "plugin:" + std::to_string(c.id));
    ins.bind(3, c.name);
    ins.bind(4, c.family);
    ins.bind(5, c.author);
    ins.exec();
  }
  // By name alone the two Keys files are ambiguous: the author is what finds each.
  const auto ix = sf::index(located());
  ASSERT_EQ(ix.by_name("serum2", "Keys").kind, sf::SerumMatch::Kind::ambiguous);
  const auto stats = library::presets::stat_plugin_files(db).value();
  ASSERT_TRUE(library::presets::refresh_plugin_files_with(db, &ix, stats));
  for (const auto& c : cases) {
    EXPECT_EQ(text(db, "SELECT ifnull(file_path, '-') || '|' || ifnull(file_found, '-') || '|' || "
                       "ifnull(file_candidates, '-') FROM presets WHERE id = " + std::to_string(c.id)),
              c.expect)
        << c.id;
  }
}

// The header fill only fills what is empty, and an empty tag list is no value.
TEST_F(Folders, HeaderFillKeepsWhatThePresetHas) {
  const auto s2 = dir.mkdir(system / "Serum 2 Presets/Presets");
  struct Case {
    const char* name;
    nlohmann::json header;
    std::optional<std::string> category, vendor_tags;  // stored before
    std::string expect;                                 // category|vendor_tags after
  };
  // Spelled out as an array because empty braces inside a JSON initialiser would give null.
  const nlohmann::json no_tags = nlohmann::json::array();
  // NULL, an empty string and "[]" all count as empty and are filled when the header has a value.
  // With no tags in the header the stored value stays as it was: NULL is not turned into "[]", nor
  // "[]" into NULL.
  const std::vector<Case> cases = {
      {"NoTags", {{"category", "Lead"}, {"tags", no_tags}}, std::nullopt, std::nullopt, "Lead|-"},
      {"Nothing", {{"tags", no_tags}}, std::nullopt, std::nullopt, "-|-"},
      {"EmptyListKept", {{"category", "Lead"}, {"tags", no_tags}}, std::string("Mine"), std::string("[]"), "Mine|[]"},
      {"Kept", {{"category", "Lead"}, {"tags", {"a"}}}, std::string("Mine"), std::string(R"(["x"])"), R"(Mine|["x"])"},
      {"Blanks", {{"category", "Lead"}, {"tags", {"a"}}}, std::string(""), std::string(""), R"(Lead|["a"])"},
      {"TagsOnly", {{"category", "Lead"}, {"tags", {"a", "b"}}}, std::string("Mine"), std::string("[]"),
       R"(Mine|["a","b"])"},
  };
  auto lib = std::move(*library::Library::in_memory());
  auto& db = lib.conn();
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const auto& c = cases[i];
    dir.write(s2 / (std::string(c.name) + ".SerumPreset"), serum2_file(c.header));
    SQLite::Statement ins(db, "INSERT INTO presets(id, identity, name, kind, source, name_source, confidence, "
                              "plugin_family, category, vendor_tags) VALUES (?1, ?2, ?3, 'plugin', 'unknown', 'state', "
                              "0.9, 'serum2', ?4, ?5)");
    // Ids start at 1, so case i is row i + 1 here and in the checks below.
    ins.bind(1, static_cast<int64_t>(i + 1));
    ins.bind(2, std::string("plugin:serum2:") + c.name);
    ins.bind(3, c.name);
    // A parameter that is not bound is NULL in SQLite, which is how an absent value is stored.
    if (c.category) ins.bind(4, *c.category);
    if (c.vendor_tags) ins.bind(5, *c.vendor_tags);
    ins.exec();
  }
  const auto ix = sf::index(located());
  const auto stats = library::presets::stat_plugin_files(db).value();
  ASSERT_TRUE(library::presets::refresh_plugin_files_with(db, &ix, stats));
  for (std::size_t i = 0; i < cases.size(); ++i) {
    // Without this check the cases that expect no change would also pass if their file had never
    // been found.
    EXPECT_EQ(text(db, "SELECT ifnull(file_found, '-') FROM presets WHERE id = " + std::to_string(i + 1)), "name")
        << cases[i].name;
    EXPECT_EQ(text(db, "SELECT ifnull(category, '-') || '|' || ifnull(vendor_tags, '-') FROM presets WHERE id = " +
                           std::to_string(i + 1)),
              cases[i].expect)
        << cases[i].name;
  }
  // Leaving "[]" in place must not count as a change on later runs.
  EXPECT_EQ(library::presets::refresh_plugin_files_with(db, &ix, stats).value(), 0);
}

// Blanks after a JSON value are still valid JSON, so the two files differ in size alone: 1,048,576
// bytes are read and one more is refused.
TEST_F(Folders, PreferencesAtTheSizeLimit) {
  dir.mkdir(system / "Serum 2 Presets/Presets");
  const auto mine = dir.mkdir("My Serum/Presets").parent_path();
  const auto json = nlohmann::json{{"Serum Presets Path", mine.string()}}.dump();
  prefs("Serum2Prefs.json", json + std::string(1'048'576 - json.size(), ' '));
  auto f = located();
  EXPECT_TRUE(f.notes.empty());
  ASSERT_TRUE(f.serum2);
  EXPECT_EQ(f.serum2->found_from, sf::FoundFrom::prefs);

  prefs("Serum2Prefs.json", json + std::string(1'048'577 - json.size(), ' '));
  f = located();
  ASSERT_EQ(f.notes.size(), 1u);
  EXPECT_EQ(f.notes[0].code(), "serum2_prefs_unreadable");
  EXPECT_EQ(f.serum2->found_from, sf::FoundFrom::default_);
}

// A folder named by the preferences that the system denies gets a note of its own, apart from one
// that is absent or unusable. The default is taken in both cases.
TEST_F(Folders, RefusalsOfTheNamedFolderComeFromTheSystem) {
  dir.mkdir(system / "Serum 2 Presets/Presets");
  const auto bare = dir.mkdir("Bare");                          // no Presets inside
  const auto full = dir.mkdir("Full/Presets").parent_path();  // usable, unless refused
  using platform::fs::Op;
  struct Case {
    std::string named;  // what the preferences name
    Op op;
    int err;
    fs::path where;
    std::string code;
  };
  // EACCES and EPERM count as refusals, whether listing or stat meets them and also on the inner
  // Presets folder. EIO does not, and a relative path points nowhere whatever the system would
  // say.
  const std::vector<Case> cases = {
      {bare.string(), Op::ListDir, EACCES, bare, "serum2_folder_refused"},
      {bare.string(), Op::ListDir, EPERM, bare, "serum2_folder_refused"},
      {bare.string(), Op::Stat, EACCES, bare, "serum2_folder_refused"},
      {full.string(), Op::Stat, EACCES, full / "Presets", "serum2_folder_refused"},
      {bare.string(), Op::ListDir, EIO, bare, "serum2_prefs_point_nowhere"},
      {"Bare", Op::ListDir, EACCES, "Bare", "serum2_prefs_point_nowhere"},  // not absolute
  };
  for (const auto& c : cases) {
    prefs("Serum2Prefs.json", nlohmann::json{{"Serum Presets Path", c.named}}.dump());
    // Lives for one turn of the loop, so the next case starts without this failure. It fails the
    // one operation on the one path, which leaves the default folder reachable.
    testing_support::FsHookScope hooks(
        testing_support::fail_where(c.op, c.err, [&](const fs::path& p) { return p == c.where; }));
    const auto f = located();
    ASSERT_EQ(f.notes.size(), 1u) << c.where;
    EXPECT_EQ(f.notes[0].code(), c.code) << c.where << " " << c.err;
    // The note carries the path as the preferences wrote it, even when the refusal was met at the
    // Presets folder inside.
    EXPECT_EQ(f.notes[0].path, c.named);
    ASSERT_TRUE(f.serum2);
    EXPECT_EQ(f.serum2->found_from, sf::FoundFrom::default_);
  }
}

// Checks where the search looks and not what it finds, because the result depends on the machine
// the test runs on.
TEST(SerumFoldersOnThisMachine, WithoutHomeLooksUnderAHomeThatIsNotThere) {
  testing_support::ScopedEnv no_home("HOME", nullptr);
  // Guards `looked` in case the hook is called from several threads. Both are declared before the
  // hook scope, so they outlive the hook that refers to them.
  std::mutex m;
  std::vector<std::string> looked;
  platform::fs::Hooks h;
  h.fail = [&](platform::fs::Op op, const fs::path& p) -> std::optional<std::error_code> {
    if (op == platform::fs::Op::Stat) {
      std::lock_guard l(m);
      looked.push_back(p.string());
    }
    // No error means the real call goes ahead; the hook just records.
    return std::nullopt;
  };
  testing_support::FsHookScope hooks(h);
  sf::SerumFolders::on_this_mac();
  for (const char* file : {"Serum2Prefs.json", "SerumPrefs.json"})
    EXPECT_NE(std::find(looked.begin(), looked.end(), std::string("/nonexistent-home/Library/Preferences/") + file),
              looked.end())
        << file;
  EXPECT_NE(std::find(looked.begin(), looked.end(), "/Library/Audio/Presets/Xfer Records/Serum 2 Presets/Presets"),
            looked.end());
}

// The limit is on the header and not on the file: "At" is 1,048,593 bytes long in all and is still
// read.
TEST_F(Folders, HeaderLengthLimit) {
  const auto at = dir.write("At.SerumPreset", serum2_file_of_length("At", 1'048'576));
  const auto past = dir.write("Past.SerumPreset", serum2_file_of_length("Past", 1'048'577));
  const auto h = sf::header_fields(at);
  ASSERT_TRUE(h);
  EXPECT_EQ(h->name, "At");
  EXPECT_FALSE(sf::header_fields(past));
}

// The limit is one total for the index and not per folder or per version. Serum 2 is walked first
// and "a" before "b", so the files past the limit are the last of "b" and all of Serum 1's.
TEST_F(Folders, IndexedFilesStopAtTheLimitAcrossFolders) {
  const auto s2 = dir.mkdir(system / "Serum 2 Presets/Presets");
  const auto s1 = dir.mkdir(system / "Serum Presets/Presets");
  // 99,999 files in "a", then the 100,000th and one more in "b", then Serum 1's.
  make_dir(s2 / "a");
  for (int i = 0; i < 99'999; ++i) touch(s2 / "a" / (numbered("f", i) + ".fxp"));
  make_dir(s2 / "b");
  touch(s2 / "b/Last.fxp");
  touch(s2 / "b/More.fxp");
  touch(s1 / "Later.fxp");
  const auto ix = sf::index(located());
  // Together with the next two checks this pins the limit at 100,000: 99,999 from "a" plus
  // "b/Last.fxp".
  EXPECT_EQ(ix.files.size(), sf::kMaxFiles);
  EXPECT_NE(ix.file_at(s2 / "b/Last.fxp"), nullptr);
  EXPECT_EQ(ix.file_at(s2 / "b/More.fxp"), nullptr);
  EXPECT_EQ(ix.count_in(sf::SerumVersion::serum1), 0u);
  EXPECT_EQ(ix.by_name("serum1", "Later").kind, sf::SerumMatch::Kind::not_found);
}

TEST_F(Folders, NamesakeLimit) {
  const auto s2 = dir.mkdir(system / "Serum 2 Presets/Presets");
  // Counts from 0 to 20,000 inclusive, which makes 20,001 files; c19999 is the 20,000th.
  for (int i = 0; i <= 20'000; ++i) touch(s2 / (numbered("c", i) + ".SerumPreset"));
  platform::fs::Hooks h;
  // Marks whatever is looked at as evicted, so no file can be indexed and all become namesakes.
  h.adjust = [](const fs::path&, platform::fs::Metadata& m) { m.flags |= platform::fs::kFlagDataless; };
  testing_support::FsHookScope hooks(h);
  const auto ix = sf::index(located());
  // The count of evicted files goes on past the limit on recorded namesakes.
  EXPECT_EQ(ix.placeholders, 20'001u);
  EXPECT_EQ(ix.namesakes.size(), sf::kMaxNamesakes);
  // The 20,000th takes part in matching; the one after it was never recorded.
  EXPECT_EQ(ix.by_name_and_author("serum2", numbered("c", 19'999), std::nullopt),
            (sf::SerumMatch{sf::SerumMatch::Kind::ambiguous, {}, 1}));
  EXPECT_EQ(ix.by_name_and_author("serum2", numbered("c", 20'000), std::nullopt).kind, sf::SerumMatch::Kind::not_found);
}

TEST_F(Folders, LinkedFolderLimit) {
  const auto s2 = dir.mkdir(system / "Serum 2 Presets/Presets");
  // The linked folder itself and 4,999 of its subfolders are taken up; the
  // last two are not.
  const auto out = dir.mkdir("outside");
  touch(out / "Top.fxp");
  for (int i = 1; i <= 5'001; ++i) {
    make_dir(out / numbered("d", i));
    touch(out / numbered("d", i) / (numbered("n", i) + ".fxp"));
  }
  fs::create_directory_symlink(out, s2 / "Out");
  const auto ix = sf::index(located());
  // Top.fxp from the linked folder itself, plus one file from each of the 4,999 subfolders taken
  // up.
  EXPECT_EQ(ix.namesakes.size(), 5'000u);
  using K = sf::SerumMatch::Kind;
  const std::vector<std::pair<int, K>> cases = {{1, K::ambiguous}, {4'999, K::ambiguous}, {5'000, K::not_found},
                                                {5'001, K::not_found}};
  for (const auto& [i, kind] : cases)
    EXPECT_EQ(ix.by_name_and_author("serum2", numbered("n", i), std::nullopt).kind, kind) << i;
}

// Equal copies are settled as one file up to 16 copies and 4,194,304 bytes. One past either limit
// they stay ambiguous although their bytes are the same.
TEST_F(Folders, ComparedCopiesLimits) {
  using K = sf::SerumMatch::Kind;
  struct Case {
    int copies;
    std::size_t size;
    sf::SerumMatch::Kind kind;
  };
  const std::vector<Case> cases = {
      {16, 4, K::found},  {17, 4, K::ambiguous}, {2, 4'194'304, K::found}, {2, 4'194'305, K::ambiguous}};
  for (const auto& c : cases) {
    // Clears the copies of the case before, which would otherwise be counted again.
    fs::remove_all(system);
    const auto s2 = dir.mkdir(system / "Serum 2 Presets/Presets");
    const std::string bytes(c.size, 'p');
    for (int i = 0; i < c.copies; ++i) dir.write(s2 / numbered("k", i) / "Same.fxp", bytes);
    const auto m = sf::index(located()).by_name("serum2", "Same");
    EXPECT_EQ(m.kind, c.kind) << c.copies << " of " << c.size;
    if (c.kind == K::found) {
      // Among equal copies the first path in order is given, so the answer does not vary.
      EXPECT_EQ(m.path, s2 / numbered("k", 0) / "Same.fxp");
    } else {
      // The count covers all copies, also when there are too many to compare.
      EXPECT_EQ(m.candidates, static_cast<std::size_t>(c.copies));
    }
  }
}

// What an index build gives, field by field.
std::vector<std::string> summary(const sf::SerumIndex& ix) {
  std::vector<std::string> out;
  // Keeps the order of the index, so comparing summaries checks the order of the files as well.
  for (const auto& f : ix.files)
    out.push_back(fmt::format("{}|{}|{}|{}|{}|{}|{}", f.path.string(), f.name, fmt::join(f.tags, ","),
                              f.author.value_or("-"), f.category.value_or("-"), sf::text(f.serum),
                              f.format == sf::Format::fxp ? "fxp" : "serum_preset"));
  return out;
}

TEST_F(Folders, IndexBuildsAtOnceShareTheHeaderCache) {
  const auto s2 = dir.mkdir(system / "Serum 2 Presets/Presets");
  std::vector<std::string> expected;
  // Six folders of 50 files. Padded numbers make the walk order the order in which `expected` is
  // filled.
  for (int i = 0; i < 300; ++i) {
    const auto name = numbered("Name ", i);
    const auto file = dir.write(s2 / numbered("g", i / 50) / (numbered("p", i) + ".SerumPreset"),
                                serum2_file({{"presetName", name}, {"presetAuthor", "Au"}, {"tags", {numbered("t", i)}}}));
    expected.push_back(fmt::format("{}|{}|{}|Au|-|serum2|serum_preset", file.string(), name, numbered("t", i)));
  }
  const auto folders = located();
  // Holds both threads until the other has arrived, so the builds overlap while these headers are
  // not yet cached.
  std::latch start(2);
  sf::SerumIndex a, b;
  std::thread ta([&] { start.arrive_and_wait(), a = sf::index(folders); });
  std::thread tb([&] { start.arrive_and_wait(), b = sf::index(folders); });
  // Both must be joined before `a` and `b` are read.
  ta.join();
  tb.join();
  EXPECT_EQ(summary(a), expected);
  EXPECT_EQ(summary(b), expected);
}

TEST_F(Folders, HeaderCacheReadsAFileAgainWhenItsSizeOrTimeChanges) {
  const auto s2 = dir.mkdir(system / "Serum 2 Presets/Presets");
  const auto file = s2 / "Lead.SerumPreset";
  dir.write(file, serum2_file({{"presetName", "Aaaa"}}));
  const auto folders = located();
  // Builds a new index on each call, so an old name can come only from the header cache, which
  // outlives the index.
  auto name = [&] { return sf::index(folders).files.at(0).name; };
  EXPECT_EQ(name(), "Aaaa");
  struct Case {
    std::string written;      // the new preset name; same length, same size
    std::chrono::nanoseconds shift;  // moves the modification time from the last one
    std::string read;
  };
  // Cases build on each other. The first writes "Bbbb" but still reads "Aaaa", as size and time
  // are unchanged; the second writes the same bytes one nanosecond later and they are read. "Dd"
  // is two bytes shorter, which is enough with the time unchanged.
  const std::vector<Case> cases = {
      {"Bbbb", std::chrono::nanoseconds(0), "Aaaa"},  // same size and time: the cached header
      {"Bbbb", std::chrono::nanoseconds(1), "Bbbb"},
      {"Cccc", std::chrono::seconds(5), "Cccc"},
      {"Dd", std::chrono::nanoseconds(0), "Dd"},  // a new size alone
  };
  for (const auto& c : cases) {
    // Taken before the write, which sets a new time; the shift is then applied to the old one.
    const auto before = fs::last_write_time(file);
    dir.write(file, serum2_file({{"presetName", c.written}}));
    fs::last_write_time(file, before + c.shift);
    EXPECT_EQ(name(), c.read) << c.written;
  }
}

TEST_F(Folders, HeaderCacheEmptiesAtItsLimit) {
  const auto s2 = dir.mkdir(system / "Serum 2 Presets/Presets");
  dir.write(s2 / "A.SerumPreset", serum2_file({{"presetName", "Ay"}}));
  const auto folders = located();
  // The cache is shared by the whole process, so earlier tests may have left headers in it. It
  // must not be fuller than the filling below assumes.
  ASSERT_LE(sf::detail::kept_header_count(), 199'999u);
  sf::detail::fill_kept_headers(199'999);
  EXPECT_EQ(sf::index(folders).files.at(0).name, "Ay");
  EXPECT_EQ(sf::detail::kept_header_count(), 200'000u);  // held 199,999 when it was added
  EXPECT_EQ(sf::index(folders).files.at(0).name, "Ay");  // a hit adds nothing
  EXPECT_EQ(sf::detail::kept_header_count(), 200'000u);
  // A is met first and served from the cache; B is new and finds 200,000 held, so the cache is
  // emptied and then takes B. The index still holds both names.
  dir.write(s2 / "B.SerumPreset", serum2_file({{"presetName", "Bee"}}));
  const auto ix = sf::index(folders);
  EXPECT_EQ(sf::detail::kept_header_count(), 1u);  // emptied before B was stored
  EXPECT_EQ(summary(ix).size(), 2u);
  EXPECT_EQ(ix.files.at(1).name, "Bee");
  sf::index(folders);
  EXPECT_EQ(sf::detail::kept_header_count(), 2u);  // A is read again
}

}  // namespace
