// Library location and the one-time adoption of the earlier edition's library.
#include <sys/wait.h>
#include <unistd.h>

#include <barrier>
#include <chrono>
#include <thread>

#include "common/time.hpp"
#include "fixtures.hpp"
#include "library/store/location.hpp"
#include "library/playlists/playlists.hpp"
#include "library/query/meta.hpp"
#include "testing/temp_dir.hpp"

namespace {

using library::Library;
namespace loc = library::location;
using Kind = loc::Outcome::Kind;
using library_test::build_at;
using library_test::raw;
using library_test::scalar;
using library_test::text;

// Arguments are the platform, the home folder and the application-data folder. Windows prefers the
// last one and falls back to a dot folder under home without it.
TEST(Paths, PerPlatform) {
  auto mac = loc::paths_for(loc::Platform::MacOs, std::filesystem::path("/Users/me"), std::nullopt);
  EXPECT_EQ(mac.current_file, "/Users/me/Library/Application Support/Quorvelle/library.db");
  EXPECT_EQ(mac.legacy_file, "/Users/me/Library/Application Support/Pellowyn/library.db");
  EXPECT_EQ(mac.legacy_playlists_root, "/Users/me/Music/Pellowyn/Playlists");
  // Without a home, the macOS layout does more than put "." in its place: the library moves to a
  // dot folder, while the playlists root keeps its usual shape. The third argument has no effect.
  auto homeless = loc::paths_for(loc::Platform::MacOs, std::nullopt, std::filesystem::path("/ignored"));
  EXPECT_EQ(homeless.current_file, "./.quorvelle/library.db");
  EXPECT_EQ(homeless.legacy_file, "./.pellowyn/library.db");
  EXPECT_EQ(homeless.legacy_playlists_root, "./Music/Pellowyn/Playlists");
  auto win = loc::paths_for(loc::Platform::Windows, std::filesystem::path("/h"), std::filesystem::path("/appdata"));
  EXPECT_EQ(win.current_file, "/appdata/Quorvelle/library.db");
  EXPECT_EQ(win.legacy_file, "/appdata/Pellowyn/library.db");
  auto win_bare = loc::paths_for(loc::Platform::Windows, std::filesystem::path("/h"), std::nullopt);
  EXPECT_EQ(win_bare.current_file, "/h/.quorvelle/library.db");
  auto other = loc::paths_for(loc::Platform::Other, std::filesystem::path("/h"), std::nullopt);
  EXPECT_EQ(other.legacy_file, "/h/.pellowyn/library.db");

  testing_support::ScopedEnv home("HOME", std::string("/home/someone"));
  EXPECT_EQ(loc::paths_from_env().current_file, "/home/someone/Library/Application Support/Quorvelle/library.db");
}

// A separate home folder for a test, laid out the macOS way whatever the host is. Members are
// initialised in declaration order and paths calls tmp.path(), so tmp has to stay above it.
struct Folders {
  testing_support::TempDir tmp;
  loc::LibraryPaths paths = loc::paths_for(loc::Platform::MacOs, tmp.path(), std::nullopt);
  std::filesystem::path folder() const { return paths.current_file.parent_path(); }
  // Names of the files in the current folder, sorted.
  std::vector<std::string> current_folder() const {
    std::vector<std::string> names;
    std::error_code ec;
    // With the error_code overload a missing folder gives an end iterator instead of an exception,
    // so an empty result means no folder or no files. Directory order is unspecified, hence the
    // sort.
    for (const auto& e : std::filesystem::directory_iterator(folder(), ec)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }
  // 31 is the newest schema this build reads. A version 0 file is left without the project row;
  // otherwise the name Song lets a test recognise copied data.
  void make_legacy(int version = 31) {
    build_at(paths.legacy_file, version);
    auto db = raw(paths.legacy_file);
    if (version >= 1) {
      db.exec("INSERT INTO projects(root_path, name, status, scanned_at, engine_version) "
              "VALUES ('/music/Song Project', 'Song', 'ok', 0, '0.1.0')");
    }
  }
};

// Fresh means that neither library file is there: startup names the path to open but creates
// nothing, not even the folder. With both files present the current one wins.
TEST(Startup, ExistingAndFreshTouchNothing) {
  Folders f;
  auto fresh = loc::startup(f.paths);
  EXPECT_EQ(fresh.outcome.kind, Kind::Fresh);
  EXPECT_EQ(fresh.path, f.paths.current_file);
  EXPECT_FALSE(fresh.log_line(f.paths));
  EXPECT_FALSE(std::filesystem::exists(f.folder()));

  f.make_legacy();
  const auto legacy_before = testing_support::read_file(f.paths.legacy_file);
  ASSERT_TRUE(Library::open(f.paths.current_file));
  auto existing = loc::startup(f.paths);
  EXPECT_EQ(existing.outcome.kind, Kind::Existing);
  EXPECT_EQ(existing.path, f.paths.current_file);
  EXPECT_FALSE(existing.log_line(f.paths));
  EXPECT_EQ(testing_support::read_file(f.paths.legacy_file), legacy_before);
}

// Follows one adoption to its end: startup copies the file, the copy records where it came from,
// the notice is handed out once, and a second startup finds the current file.
TEST(Startup, AdoptsAnOlderLegacyLibraryOnce) {
  Folders f;
  f.make_legacy(20);
  {
    // The inner scope closes the connection before the bytes are captured below. The playlist lies
    // under the earlier playlists root, which is what makes the adoption store that root.
    auto db = raw(f.paths.legacy_file);
    SQLite::Statement s(db, "INSERT INTO playlists(kind, name, folder_path, created_at, updated_at) VALUES ('sample', 'Kicks', ?1, 0, 0)");
    s.bind(1, (f.paths.legacy_playlists_root / "Kicks").string());
    s.exec();
  }
  const auto legacy_before = testing_support::read_file(f.paths.legacy_file);
  const auto before = common::time::now_unix_seconds();
  auto adopted = loc::startup(f.paths);
  ASSERT_EQ(adopted.outcome.kind, Kind::Adopted) << adopted.outcome.cause;
  EXPECT_EQ(adopted.path, f.paths.current_file);
  EXPECT_EQ(adopted.log_line(f.paths), "copied the library from " + f.paths.legacy_file.string() + " to " +
                                           f.paths.current_file.string() + ". The old file is untouched");
  EXPECT_EQ(testing_support::read_file(f.paths.legacy_file), legacy_before);
  EXPECT_EQ(f.current_folder(), std::vector<std::string>{"library.db"});

  auto lib = Library::open(f.paths.current_file);
  ASSERT_TRUE(lib);
  EXPECT_EQ(text(lib->conn(), "SELECT name FROM projects"), "Song");
  EXPECT_EQ(library::query::get_meta(*lib, "playlists_root").value(), f.paths.legacy_playlists_root.string());
  auto notice = loc::take_adoption_notice(*lib);
  // The outer value says whether the read worked, the inner one whether there was a notice.
  ASSERT_TRUE(notice && *notice);
  EXPECT_EQ((*notice)->path, f.paths.legacy_file.string());
  EXPECT_GE((*notice)->at, before);
  EXPECT_EQ(loc::take_adoption_notice(*lib).value(), std::nullopt);
  EXPECT_EQ(library::query::get_meta(*lib, "adoption_notice").value(), "shown");

  EXPECT_EQ(loc::startup(f.paths).outcome.kind, Kind::Existing);
}

// The check goes by user_version: a file at 0 is stamped 32, one above the limit. Failure returns
// the legacy path, so that library still opens, and leaves no current file, since that would turn
// the next launch's retry into Existing.
TEST(Startup, NewerLegacyLibraryFailsAndIsOpenedInPlace) {
  Folders f;
  f.make_legacy(0);
  {
    auto db = raw(f.paths.legacy_file);
    db.exec("PRAGMA user_version = 32");
  }
  auto result = loc::startup(f.paths);
  ASSERT_EQ(result.outcome.kind, Kind::Failed);
  EXPECT_EQ(result.outcome.cause, "it was written by a newer build (schema 32, this build reads up to 31)");
  EXPECT_EQ(result.path, f.paths.legacy_file);
  EXPECT_EQ(result.log_line(f.paths), "could not copy the library from " + f.paths.legacy_file.string() +
                                          " (it was written by a newer build (schema 32, this build reads up to 31)). "
                                          "Opening it in place for this launch, and the next launch tries again");
  EXPECT_TRUE(f.current_folder().empty());
}

// Dropping tables leaves user_version at 31, so the version check passes and the gap is found by
// looking at the tables. The cause lists the names sorted, not in the order they were dropped.
TEST(Startup, CopyMissingTablesFailsItsChecks) {
  Folders f;
  f.make_legacy(31);
  {
    auto db = raw(f.paths.legacy_file);
    db.exec("DROP TABLE notes; DROP TABLE bounce_folders;");
  }
  const auto bytes = testing_support::read_file(f.paths.legacy_file);
  auto result = loc::startup(f.paths);
  ASSERT_EQ(result.outcome.kind, Kind::Failed);
  EXPECT_EQ(result.outcome.cause, "the copy is missing tables: [\"bounce_folders\", \"notes\"]");
  EXPECT_EQ(result.path, f.paths.legacy_file);
  EXPECT_TRUE(f.current_folder().empty());
  EXPECT_EQ(testing_support::read_file(f.paths.legacy_file), bytes);
}

TEST(Startup, UnreadableLegacyFileFails) {
  Folders f;
  // The relative path has to spell the same place as paths.legacy_file, or startup would find no
  // library and report Fresh. The content lacks the SQLite header.
  f.tmp.write("Library/Application Support/Pellowyn/library.db", std::string(2048, 'z'));
  auto result = loc::startup(f.paths);
  ASSERT_EQ(result.outcome.kind, Kind::Failed);
  EXPECT_FALSE(result.outcome.cause.empty());
  EXPECT_TRUE(f.current_folder().empty());
}

// Forces the overlap of two simultaneous starts. The hook holds both threads just before
// publishing, when both have already found no current file; one publish then succeeds and the
// other has to give way and clean up its copy.
TEST(Startup, TwoAdoptersAtOnceOneWins) {
  Folders f;
  f.make_legacy(25);
  // Static, so that the hook can be a lambda without captures. The barrier needs two arrivals, so
  // both startups must reach the hook.
  static std::barrier<>* gate = nullptr;
  std::barrier<> both(2);
  gate = &both;
  loc::testing_hooks::set_before_publish([] { gate->arrive_and_wait(); });
  std::array<loc::Startup, 2> results;
  std::thread a([&] { results[0] = loc::startup(f.paths); });
  std::thread b([&] { results[1] = loc::startup(f.paths); });
  a.join();
  b.join();
  // The gate points at a barrier local to this test, so the hook must be cleared before the test
  // ends.
  loc::testing_hooks::set_before_publish(nullptr);
  std::vector<Kind> kinds{results[0].outcome.kind, results[1].outcome.kind};
  // Either thread may win, so the kinds are sorted. The expected list relies on Adopted coming
  // before AdoptedElsewhere in the enum.
  std::sort(kinds.begin(), kinds.end());
  ASSERT_EQ(kinds, (std::vector<Kind>{Kind::Adopted, Kind::AdoptedElsewhere})) << results[0].outcome.cause << results[1].outcome.cause;
  for (const auto& r : results) EXPECT_EQ(r.path, f.paths.current_file);
  const auto& elsewhere = results[0].outcome.kind == Kind::AdoptedElsewhere ? results[0] : results[1];
  EXPECT_EQ(elsewhere.log_line(f.paths),
            "another process copied the library to " + f.paths.current_file.string() + " first. Opening that one");
  EXPECT_EQ(f.current_folder(), std::vector<std::string>{"library.db"});
  auto lib = Library::open(f.paths.current_file);
  ASSERT_TRUE(lib);
  EXPECT_EQ(lib->schema_version().value(), 31);
}

TEST(RecordAdoption, PlaylistsRootRules) {
  const std::filesystem::path root = "/Users/me/Music/Pellowyn/Playlists";
  {
    auto lib = Library::in_memory();
    ASSERT_TRUE(lib);
    // PlaylistsOld begins with the same characters as the root but is a different folder, so a
    // plain string prefix test would match wrongly.
    lib->conn().exec("INSERT INTO playlists(kind, name, folder_path, created_at, updated_at) VALUES "
                     "('sample', 'A', '/Users/me/Music/Pellowyn/PlaylistsOld/A', 0, 0)");
    ASSERT_TRUE(loc::record_adoption(*lib, "/old/library.db", root));
    EXPECT_EQ(library::query::get_meta(*lib, "playlists_root").value(), std::nullopt);
    EXPECT_EQ(library::query::get_meta(*lib, "adoption_notice").value(), "pending");
  }
  {
    auto lib = Library::in_memory();
    ASSERT_TRUE(lib);
    lib->conn().exec("INSERT INTO playlists(kind, name, folder_path, created_at, updated_at) VALUES "
                     "('sample', 'A', '/Users/me/Music/Pellowyn/Playlists/A', 0, 0)");
    // A root already chosen survives the adoption. Two spaces count as no choice, so the later
    // call fills it in.
    ASSERT_TRUE(library::query::set_meta(*lib, "playlists_root", "/Custom/Root"));
    ASSERT_TRUE(loc::record_adoption(*lib, "/old/library.db", root));
    EXPECT_EQ(library::query::get_meta(*lib, "playlists_root").value(), "/Custom/Root");
    ASSERT_TRUE(library::query::set_meta(*lib, "playlists_root", "  "));
    ASSERT_TRUE(loc::record_adoption(*lib, "/old/library.db", root));
    EXPECT_EQ(library::query::get_meta(*lib, "playlists_root").value(), root.string());
    auto json = library::query::get_meta(*lib, "adopted_from").value().value();
    EXPECT_TRUE(json.starts_with("{\"at\":")) << json;
    EXPECT_TRUE(json.ends_with(",\"path\":\"/old/library.db\"}")) << json;
  }
}

// A damaged record is not an error: its fields fall back separately, the path to an empty text and
// the time to 0.
TEST(AdoptionNotice, ReadingTheRecord) {
  auto lib = Library::in_memory();
  ASSERT_TRUE(lib);
  EXPECT_EQ(loc::take_adoption_notice(*lib).value(), std::nullopt);
  EXPECT_EQ(loc::adopted_from(*lib).value(), std::nullopt);
  // 12.5 is not an integer and 3 is not a text, so both fall back. 99999999999999999999 exceeds
  // the largest signed 64-bit value, 9223372036854775807, so the time becomes 0 while the path is
  // kept.
  const std::pair<const char*, loc::AdoptedFrom> cases[] = {
      {"not json", {"", 0}},
      {"[1]", {"", 0}},
      {R"({"at": 12.5, "path": 3})", {"", 0}},
      {R"({"at": 99999999999999999999, "path": "/x"})", {"/x", 0}},
      {R"({"at": -7, "path": "/y"})", {"/y", -7}},
  };
  for (const auto& [stored, expected] : cases) {
    ASSERT_TRUE(library::query::set_meta(*lib, "adopted_from", stored));
    EXPECT_EQ(loc::adopted_from(*lib).value(), expected) << stored;
  }
  // The pending state alone brings up the notice: with the record deleted it still comes, filled
  // with default fields.
  ASSERT_TRUE(library::query::set_meta(*lib, "adoption_notice", "pending"));
  lib->conn().exec("DELETE FROM meta WHERE key = 'adopted_from'");
  EXPECT_EQ(loc::take_adoption_notice(*lib).value(), (loc::AdoptedFrom{"", 0}));
}

// ---------------------------------------------------------------- sweep

void age(const std::filesystem::path& p, std::chrono::seconds by) {
  std::filesystem::last_write_time(p, std::filesystem::file_time_type::clock::now() - by);
}

// Returns the id of a process that has ended. _exit keeps the child from running the parent's exit
// handlers. waitpid is needed because an ended child keeps its id until collected and would still
// look alive to a probe.
pid_t gone_pid() {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  int status = 0;
  ::waitpid(child, &status, 0);
  return child;
}

// A name holds a process id, a number and at most one SQLite suffix. With its owner gone, a copy
// stays at 30 minutes and goes at 2 hours; with a live owner, or one that cannot be probed, it
// stays at 2 hours and goes at 25.
TEST(Sweep, NamesAgesAndOwners) {
  testing_support::TempDir tmp;
  const auto gone = std::to_string(gone_pid());
  const auto alive = std::to_string(::getpid());
  using namespace std::chrono_literals;
  struct Case {
    std::string name;
    std::chrono::seconds age;
    bool removed;
  };
  // The malformed names are 48 hours old, past both limits, so the name must be what keeps them.
  const Case cases[] = {
      {"library.db.adopting-" + gone + "-0", 2h, true},
      {"library.db.adopting-" + gone + "-1", 30min, false},
      {"library.db.adopting-" + alive + "-2-wal", 2h, false},
      {"library.db.adopting-" + alive + "-3-wal", 25h, true},
      {"library.db.adopting-" + gone + "-4-journal", 2h, true},
      {"library.db.adopting-" + gone + "-5-shm", 2h, true},
      {"library.db.adopting-0-6", 2h, false},           // pid 0 cannot be probed
      {"library.db.adopting-0-7", 25h, true},
      {"library.db.adopting-4294967295-8", 2h, false},  // fits, but cannot be probed
      {"library.db.adopting-4294967296-9", 48h, false}, // too large: not ours
      {"library.db.adopting-12a-1", 48h, false},
      {"library.db.adopting-12-1b", 48h, false},
      {"library.db.adopting--1", 48h, false},
      {"library.db.adopting-12-", 48h, false},
      {"library.db.adopting-12-1-2", 48h, false},
      {"library.db.adopting-12-1-wal-wal", 48h, false},
      {"other.db.adopting-12-1", 48h, false},
  };
  for (const auto& c : cases) {
    tmp.write(c.name, "x");
    age(tmp / c.name, c.age);
  }
  tmp.mkdir("library.db.adopting-" + gone + "-20");
  age(tmp / ("library.db.adopting-" + gone + "-20"), 48h);
  tmp.write("target", "x");
  std::filesystem::create_symlink(tmp / "target", tmp / ("library.db.adopting-" + gone + "-21"));

  loc::sweep_stale_copies(tmp.path());
  for (const auto& c : cases) EXPECT_EQ(!std::filesystem::exists(tmp / c.name), c.removed) << c.name;
  EXPECT_TRUE(std::filesystem::is_directory(tmp / ("library.db.adopting-" + gone + "-20")));
  // is_symlink looks at the link itself, whereas exists would follow it to the target.
  EXPECT_TRUE(std::filesystem::is_symlink(tmp / ("library.db.adopting-" + gone + "-21")));
  EXPECT_TRUE(std::filesystem::exists(tmp / "target"));
}

// Neither library exists, so the result is Fresh, yet the stale copy goes: the sweep does not
// depend on an adoption.
TEST(Sweep, StartupSweepsBeforeAnythingElse) {
  Folders f;
  std::filesystem::create_directories(f.folder());
  const auto stale = f.folder() / ("library.db.adopting-" + std::to_string(gone_pid()) + "-0");
  f.tmp.write(std::filesystem::relative(stale, f.tmp.path()), "x");
  age(stale, std::chrono::hours(3));
  EXPECT_EQ(loc::startup(f.paths).outcome.kind, Kind::Fresh);
  EXPECT_FALSE(std::filesystem::exists(stale));
}

TEST(Location, Helpers) {
  EXPECT_EQ(loc::sidecar("/a/library.db", "-wal"), "/a/library.db-wal");
  EXPECT_EQ(library::playlists::legacy_playlists_root_under("."), "./Music/Pellowyn/Playlists");
  testing_support::TempDir tmp;
  for (const char* n : {"x.db", "x.db-wal", "x.db-shm", "x.db-journal", "x.db-other"}) tmp.write(n, "1");
  loc::remove_with_sidecars(tmp / "x.db");
  loc::remove_with_sidecars(tmp / "missing.db");
  EXPECT_FALSE(std::filesystem::exists(tmp / "x.db-wal"));
  EXPECT_TRUE(std::filesystem::exists(tmp / "x.db-other"));
  auto lib = Library::in_memory();
  ASSERT_TRUE(lib);
  auto names = loc::table_names(lib->conn());
  ASSERT_TRUE(names);
  // SQLite's full-text index keeps its data in ordinary tables, and those count here.
  // sqlite_sequence, which SQLite creates itself for AUTOINCREMENT, does not.
  EXPECT_TRUE(names->contains("presets_fts_data"));
  EXPECT_FALSE(names->contains("sqlite_sequence"));
}

}  // namespace
