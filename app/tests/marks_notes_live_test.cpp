// The mark, note and Live commands' bodies on a generated library, with a
// generated applications folder and a recording "open" for the Live ones.

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <future>

#include "library/store/library.hpp"
#include "library/query/meta.hpp"
#include "quorvelle_app_lib/commands/library.hpp"
#include "quorvelle_app_lib/commands/live.hpp"
#include "quorvelle_app_lib/commands/notes.hpp"
#include "quorvelle_app_lib/commands/table.hpp"
#include "quorvelle_app_lib/dispatch.hpp"
#include "quorvelle_app_lib/state.hpp"
#include "testing/fake_open.hpp"
#include "testing/fs_hooks.hpp"
#include "testing/temp_dir.hpp"

namespace {

using namespace quorvelle_app_lib;
using testing_support::FakeOpen;
using testing_support::TempDir;
namespace fs = std::filesystem;
namespace lc = commands::library;
namespace nc = commands::notes;

// Gives each test a fresh library with one project, plugin, sample and preset, all with id 1. The
// path is built from dir, so dir has to be declared first.
struct MarkAndNoteCommands : ::testing::Test {
  TempDir dir;
  fs::path db = dir / "library.db";
  void SetUp() override {
    auto lib = library::Library::open(db);
    ASSERT_TRUE(lib);
    // Rows go in directly, without a scan. The connection closes when SetUp ends, and the commands
    // under test then open the file by its path.
    lib->conn().exec(R"(
INSERT INTO projects(id, root_path, name, status, scanned_at, engine_version) VALUES (1, '/p1', 'Song', 'ok', 0, '0');
INSERT INTO plugins(id, dev_identifier, name, vendor, format) VALUES (1, 'device:native:Operator', 'Operator', NULL, 'native');
INSERT INTO samples(id, identity, file_name, resolved_path, exists_on_disk) VALUES (1, 'sample-one', 'a.wav', '/s/a.wav', 1);
INSERT INTO presets(id, identity, name, kind, device_class, source, file_path, exists_on_disk, name_source, confidence,
  preset_form) VALUES (1, 'k1', 'Keys', 'device', 'Operator', 'user', '/u/a.adv', 1, 'file', 1.0, 'file');
)");
  }
  // "starred,hidden" of a mark row, or "none".
  std::string marks(const std::string& type, std::int64_t id) {
    // Opening the library anew means the check sees what the command left in the file, not the
    // state of a shared connection.
    auto lib = library::Library::open(db);
    SQLite::Statement s(lib->conn(), "SELECT starred, hidden FROM user_marks WHERE entity_type = ?1 AND entity_id = ?2");
    s.bind(1, type);
    s.bind(2, static_cast<int64_t>(id));
    // A missing row and a row with both flags off are different results, "none" and "0,0", and the
    // cases below depend on telling them apart.
    if (!s.executeStep()) return "none";
    return fmt::format("{},{}", s.getColumn(0).getInt(), s.getColumn(1).getInt());
  }
};

TEST_F(MarkAndNoteCommands, StarsHiddenMarksAndFinished) {
  struct Case {
    std::string mark, kind;
    std::int64_t id;
    bool on;
    std::string error;  // empty: accepted
    // The type as it is stored, in the singular whichever accepted spelling was sent, and the
    // expected flags. Both stay empty for refused cases.
    std::string stored_type, row;
  };
  // The rows run in order on one library and build on each other. The plugin goes from "0,0" to
  // "0,1" when hidden and to "1,1" when starred; the sample keeps the star from the first row when
  // its hidden mark is cleared. Reordering them changes the expected flags.
  const std::vector<Case> cases = {
      {"star", "samples", 1, true, "", "sample", "1,0"},
      {"star", "Sample", 1, true, "unknown kind Sample", "", ""},
      {"star", "projectss", 1, true, "unknown kind projectss", "", ""},
      {"hidden", "presets", 9, true, "no presets with id 9", "", ""},
      {"hidden", "preset", 9, true, "no preset with id 9", "", ""},
      // Unmarking an entity without a row still makes one, both flags 0.
      {"star", "plugin", 1, false, "", "plugin", "0,0"},
      {"hidden", "plugin", 1, true, "", "plugin", "0,1"},
      {"star", "plugins", 1, true, "", "plugin", "1,1"},  // the hidden mark stays
      {"hidden", "sample", 1, false, "", "sample", "1,0"},  // and the star
  };
  for (const auto& c : cases) {
    const auto r = c.mark == "star" ? lc::set_star_core(db, c.kind, c.id, c.on) : lc::set_hidden_core(db, c.kind, c.id, c.on);
    if (!c.error.empty()) {
      ASSERT_FALSE(r) << c.kind;
      // The message repeats the kind as the caller wrote it, so "presets" and "preset" give
      // different texts for the same missing id.
      EXPECT_EQ(r.error().message(), c.error);
      EXPECT_EQ(r.error().kind(), "invalid");
      continue;
    }
    ASSERT_TRUE(r) << c.kind << ": " << r.error().message();
    EXPECT_EQ(marks(c.stored_type, c.id), c.row) << c.mark << " " << c.kind;
  }
  // The two refused preset cases must not have left a mark row behind for an entity that does not
  // exist.
  EXPECT_EQ(marks("preset", 9), "none");

  const auto missing = lc::set_finished_core(db, 5, true);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), "no project with id 5");
  EXPECT_TRUE(lc::set_finished_core(db, 1, true));
  EXPECT_TRUE(lc::set_finished_core(db, 1, true));  // the same value again is no error
  // Read back through a separate connection, to show that setting the flag twice left it at 1.
  auto lib = library::Library::open(db);
  EXPECT_EQ(lib->conn().execAndGet("SELECT finished FROM projects WHERE id = 1").getInt(), 1);
}

TEST_F(MarkAndNoteCommands, NotesByKindAndKeyAndBySample) {
  const std::string four_bytes = "\xF0\x9F\x8E\xB5";  // one character, four bytes
  std::string long_emoji;
  // 10,000 characters of four bytes make 40,000 bytes. The plugin case accepts this note, so the
  // limit counts characters, not bytes.
  for (int i = 0; i < 10000; ++i) long_emoji += four_bytes;
  struct Case {
    std::string kind, key, body;
    std::string error;        // empty: accepted
    // False when a call succeeds but leaves no note, as with a blank body.
    bool stored = true;       // a note came back
    std::string reply_kind;
  };
  // Singular and plural kinds are accepted, capitals are not. The two chain rows sit on either
  // side of the limit; the longer one is all spaces and is still refused for its length, so the
  // length is judged before the body counts as blank. No chain exists in the fixture, so a note
  // can be stored under a key that matches no library row.
  const std::vector<Case> cases = {
      {"projects", "/p1", "remember the bass", "", true, "project"},
      {"Project", "/p1", "x", "unknown note kind Project", false, ""},
      {"project", "   ", "x", "a project note needs the item's key", false, ""},
      {"chains", "rack key", std::string(10000, 'a'), "", true, "chain"},
      {"chain", "rack key", std::string(10001, ' '), "A note can be at most 10000 characters. This one is 10001.", false, ""},
      {"plugin", "device:native:Operator", long_emoji, "", true, "plugin"},
      {"preset", "k1", "  ", "", false, ""},  // blank: no note, nothing to delete
      {"sample", "sample-one", "  kick for the intro ", "", true, "sample"},
  };
  for (const auto& c : cases) {
    const auto r = nc::note_set_core(db, c.kind, c.key, c.body);
    if (!c.error.empty()) {
      ASSERT_FALSE(r) << c.kind;
      EXPECT_EQ(r.error().message(), c.error);
      continue;
    }
    ASSERT_TRUE(r) << c.kind << ": " << r.error().message();
    // The outer result says whether the call worked and the inner optional whether a note exists
    // now, so both are checked before the note is read.
    ASSERT_EQ(r->has_value(), c.stored) << c.kind;
    if (!c.stored) continue;
    EXPECT_EQ((*r)->kind, c.reply_kind);
    EXPECT_EQ((*r)->key, c.key);
    EXPECT_EQ((*r)->body, c.body);  // stored as sent
    // Read back with the kind as the case spelled it, so the plural has to lead the getter to the
    // same note.
    EXPECT_EQ(nc::note_get_core(db, c.kind, c.key)->value().body, c.body);
  }
  EXPECT_FALSE(nc::note_get_core(db, "preset", "k1")->has_value());
  // A note is stored under "/p1", yet the same key with spaces around it finds nothing, because
  // keys are not trimmed on lookup.
  EXPECT_FALSE(nc::note_get_core(db, "project", " /p1 ")->has_value());  // the key is exact

  // A kind is refused before the library is looked at.
  const auto folder = nc::note_set_core(dir.mkdir("not-a-library"), "folder", "k", "b");
  // The path is an empty directory, which could not be opened as a library. Getting the message
  // about the kind therefore shows which check came first.
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.error().message(), "unknown note kind folder");

  // The sample note is the note of kind "sample" under the sample's identity.
  const auto by_id = nc::sample_note_get_core(db, 1);
  ASSERT_TRUE(by_id && *by_id);
  EXPECT_EQ((*by_id)->key, "sample-one");
  EXPECT_EQ((*by_id)->body, "  kick for the intro ");
  // A blank body deletes the note that the last table row stored. The next check looks it up by
  // its key, to show that both routes reach the same note.
  EXPECT_FALSE(nc::sample_note_set_core(db, 1, " ")->has_value());
  EXPECT_FALSE(nc::note_get_core(db, "sample", "sample-one")->has_value());
  EXPECT_EQ(nc::sample_note_set_core(db, 1, std::string(10001, 'x')).error().message(),
            "A note can be at most 10000 characters. This one is 10001.");
  // Going by id needs the sample's row to find its identity, so an unknown id is an error here,
  // while an unknown key simply has no note.
  EXPECT_EQ(nc::sample_note_get_core(db, 99).error().message(), "no sample with id 99");
}

std::string plist(const std::string& version) {
  return "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>CFBundleShortVersionString</key><string>" + version +
         "</string></dict></plist>";
}

// Builds an applications folder with two Live bundles and a library with two projects. The
// initialisers write to disk in declaration order, so dir comes first and apps before the paths
// derived from it.
struct LiveCommands : ::testing::Test {
  TempDir dir;
  fs::path db = dir / "library.db";
  fs::path apps = dir.mkdir("Applications");
  fs::path suite = apps / "Ableton Live 12 Suite.app";
  fs::path beta = apps / "Ableton Live 12 Beta.app";
  // The upper-case extension is deliberate test data: the set must open under exactly this
  // spelling, while "song.ALS" is refused further down.
  fs::path set = dir.write("Song Project/Song.ALS", "x");
  // An empty file whose project is recorded as cloud_only. Together with the hook in the first
  // test it plays a set whose content is not on this computer.
  fs::path legacy = dir.write("Cloud Project/Cloud.als", "");

  void SetUp() override {
    dir.write("Applications/Ableton Live 12 Suite.app/Contents/Info.plist", plist("12.0.5"));
    // The beta has the higher version, 12.1b5 against 12.0.5, so a choice by version alone would
    // pick the wrong application.
    dir.write("Applications/Ableton Live 12 Beta.app/Contents/Info.plist", plist("12.1b5"));
    auto lib = library::Library::open(db);
    ASSERT_TRUE(lib);
    // The temporary paths are pasted into the SQL text unescaped, so they must not contain a
    // single quote. The set paths are stored as full strings and have to match what the tests
    // later ask to open.
    lib->conn().exec(fmt::format(R"(
INSERT INTO projects(id, root_path, name, status, scanned_at, engine_version) VALUES
  (1, '{0}/Song Project', 'Song', 'ok', 0, '0'), (2, '{0}/Cloud Project', 'Cloud', 'cloud_only', 0, '0');
INSERT INTO set_files(project_id, path, file_name, is_backup, is_main, size, status) VALUES
  (1, '{1}', 'Song.ALS', 0, 1, 1, 'ok'), (2, '{2}', 'Cloud.als', 0, 1, 0, 'ok');
)",
                                 dir.path().string(), set.string(), legacy.string()));
  }
  // The choice stays in the library until it is overwritten, so it also affects later calls within
  // the same test. The ASSERT leaves only this helper, not the test that called it.
  void store_choice(const fs::path& app) {
    auto lib = library::Library::open(db);
    ASSERT_TRUE(library::query::set_meta(*lib, "ableton_app", app.string()));
  }
};

TEST_F(LiveCommands, OpenInLiveRefusesInOrderThenChoosesTheApplication) {
  platform::fs::Hooks hooks;
  // Only the cloud set reports the placeholder attribute. Every other file answers with none, so
  // the ordinary set stays available.
  hooks.xattr = [&](const fs::path& p, std::string_view name) -> std::optional<std::string> {
    if (p == legacy && name == als_core::cloud::kDropboxPlaceholderAttr) return "1";
    return std::nullopt;
  };
  // The hooks apply while this object lives, so it has to be created before the first command runs
  // and last until the end of the test.
  testing_support::FsHookScope scope(hooks);
  const std::string not_scanned = "Quorvelle can only open a set it has scanned. Run a scan, then try again.";
  const std::string online = "This project is online only \u2014 download it before opening it in Ableton Live.";
  const std::string unknown_app = "That app isn't one of the Ableton Live apps Quorvelle found.";
  struct Refusal {
    std::string set;
    std::optional<std::string> app;
    std::string message;
  };
  // The cloud row also names an empty application, which would be refused by itself, so its
  // message shows that the online check comes first. An empty name is not the same as no name: it
  // is looked up and not found. The last row has a familiar bundle name in a folder other than the
  // one passed in.
  const std::vector<Refusal> refusals = {
      {(dir / "Song Project/Song.adg").string(), std::nullopt, not_scanned},
      {(dir / "Song Project/song.ALS").string(), std::nullopt, not_scanned},  // letter case counts
      {(dir / "Song Project/Song.ALS/").string(), std::nullopt, not_scanned},
      {legacy.string(), "", online},  // before any application is looked at
      {set.string(), "", unknown_app},
      {set.string(), "/Applications/Ableton Live 12 Suite.app", unknown_app},
  };
  // One recorder covers both the refusals and the accepted calls, so a launch during a refusal
  // would make the final comparison fail.
  FakeOpen open;
  for (const auto& r : refusals) {
    const auto result = commands::live::open_in_live_core(db, r.set, r.app, apps);
    ASSERT_FALSE(result) << r.set;
    EXPECT_EQ(result.error().message(), r.message) << r.set;
    EXPECT_EQ(result.error().kind(), "invalid");
  }

  // Chosen: the one named; else the stored choice while it is installed; else
  // the Suite over the higher-versioned Beta. An application bundle cannot
  // start on this computer, so the set itself goes to the desktop's default
  // handler and the reply names no program.
  struct Choice {
    std::optional<fs::path> stored;
    std::optional<std::string> named;
    fs::path used;
  };
  // Stored choices carry over between rows. The second row has nothing stored and uses the named
  // beta; the third stores the beta and names nothing; the fourth replaces that choice with a Live
  // 11 that is not installed, so the Suite is used again.
  const std::vector<Choice> choices = {{std::nullopt, std::nullopt, suite},
                                       {std::nullopt, beta.string(), beta},
                                       {beta, std::nullopt, beta},
                                       {apps / "Ableton Live 11 Suite.app", std::nullopt, suite}};
  std::string expected_calls;
  for (const auto& c : choices) {
    if (c.stored) store_choice(*c.stored);
    // The chosen application is checked separately, because the reply below names no program and
    // the recorded call looks the same whichever copy was picked.
    EXPECT_EQ(commands::live::resolve_app(db, c.named, apps).value(), c.used);
    const auto result = commands::live::open_in_live_core(db, set.string(), c.named, apps);
    ASSERT_TRUE(result) << result.error().message();
    EXPECT_EQ(result->launched_with, std::nullopt);
    expected_calls += set.string() + "\n---\n";
  }
  EXPECT_EQ(open.calls(), expected_calls);  // nothing ran for the refusals
}

TEST_F(LiveCommands, WithoutLiveTheSystemChoosesAndAMissingSetIsReported) {
  FakeOpen open;
  const auto empty = dir.mkdir("NoApps");
  // An applications folder without Live is no error when no application was named: the set still
  // goes to the default handler.
  const auto result = commands::live::open_in_live_core(db, set.string(), std::nullopt, empty);
  ASSERT_TRUE(result);
  EXPECT_EQ(result->launched_with, std::nullopt);
  EXPECT_EQ(open.calls(), set.string() + "\n---\n");
  EXPECT_TRUE(commands::live::list_live_apps_core(empty).empty());
  const auto listed = commands::live::list_live_apps_core(apps);
  // Sorted by name, so Beta comes before Suite.
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[0].name, "Ableton Live 12 Beta");
  EXPECT_TRUE(listed[0].is_beta);

  // Only the file goes; its library row stays. The request therefore passes the check for scanned
  // sets and fails later with its own kind, "set_missing".
  fs::remove(set);
  const auto gone = commands::live::open_in_live_core(db, set.string(), std::nullopt, apps);
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error().kind(), "set_missing");
  EXPECT_EQ(gone.error().message(), set.string() + " does not exist");
}

// The commands through the table: the Live list never refuses, and revealing
// a deleted file says it is not on disk.
TEST_F(LiveCommands, RevealAndListThroughTheCommandTable) {
  auto app = state::AppState::make({db, {}});
  auto pool = std::make_shared<BlockingPool>(4, std::chrono::milliseconds(200));
  dispatch::Dispatcher d{commands::table(), {app, nullptr}, pool};
  // Turns the callback interface into a plain call: the callback fulfils the promise and get()
  // waits for it. The callback holds the local promise by reference, so the lambda must not return
  // before the answer has arrived.
  const auto call = [&](std::string_view name, std::string_view args) {
    std::promise<dispatch::Answer> p;
    auto f = p.get_future();
    EXPECT_TRUE(d.invoke(name, args, {}, [&p](dispatch::Answer a) { p.set_value(std::move(a)); }));
    return f.get();
  };
  const auto listed = call("list_live_apps", "{}");
  // No applications folder is passed here, so the content depends on the computer running the
  // test. Only success and the array shape are checked.
  EXPECT_TRUE(listed.ok);
  EXPECT_TRUE(common::json::read_strict(listed.json)->is_array());

  const auto deleted = dir / "gone.wav";
  // The doubled braces are literal braces for fmt. The path goes into the JSON unescaped, so it
  // must not contain quotes or backslashes.
  const auto revealed = call("reveal_path", fmt::format(R"({{"path":"{}"}})", deleted.string()));
  ASSERT_FALSE(revealed.ok);
  // A refused command still answers with JSON: an object whose kind and message are those of the
  // error.
  const auto error = common::json::read_strict(revealed.json).value();
  EXPECT_EQ(error["kind"], "not_on_disk");
  EXPECT_EQ(error["message"], deleted.string() + " does not exist");

  // The fixture has projects 1 and 2 only. The message matches the one from the command's body, so
  // the table passes it on unchanged.
  const auto star = call("set_star", R"({"kind":"project","id":7,"on":true})");
  ASSERT_FALSE(star.ok);
  EXPECT_EQ(common::json::read_strict(star.json).value()["message"], "no project with id 7");
}

}  // namespace
