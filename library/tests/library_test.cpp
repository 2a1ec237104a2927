// Opening a library: folders, connection settings, versions, errors, repairs.
#include <SQLiteCpp/Exception.h>
#include <sys/stat.h>

#include <chrono>
#include <thread>

#include "fixtures.hpp"
#include "library/query/meta.hpp"
#include "testing/temp_dir.hpp"

namespace {

using library::Library;
using library::LibraryError;
using library_test::build_at;
using library_test::raw;
using library_test::scalar;
using library_test::text;

TEST(Library, OpenMakesTheFolderChainAndANewLibrary) {
  testing_support::TempDir tmp;
  const auto path = tmp / "Application Support/Quorvelle/deeper/library.db";
  library_test::StepCounter steps;
  auto lib = Library::open(path);
  ASSERT_TRUE(lib) << lib.error().to_string();
  EXPECT_TRUE(std::filesystem::exists(path));
  EXPECT_EQ(lib->path(), path);
  EXPECT_EQ(lib->schema_version().value(), 31);
  for (int n = 1; n <= 31; ++n) EXPECT_EQ(steps[n], 1) << n;
  auto& db = lib->conn();
  EXPECT_EQ(text(db, "SELECT value FROM meta WHERE key = 'created_by_engine'"), "0.1.0");
  EXPECT_EQ(text(db, "SELECT value FROM meta WHERE key = 'preset_tagger_version'"), "1");
  EXPECT_EQ(text(db, "PRAGMA journal_mode"), "wal");
  EXPECT_EQ(scalar(db, "PRAGMA synchronous"), 1);
  EXPECT_EQ(scalar(db, "PRAGMA foreign_keys"), 1);
  EXPECT_EQ(scalar(db, "PRAGMA temp_store"), 2);
  // Busy statements wait through the library's own handler (write_turns_test),
  // which takes the place of SQLite's timeout.
  EXPECT_EQ(scalar(db, "PRAGMA busy_timeout"), 0);
  EXPECT_EQ(scalar(db, "PRAGMA cache_size"), -32768);
  EXPECT_EQ(scalar(db, "PRAGMA mmap_size"), 268435456);
}

TEST(Library, InMemoryGoesThroughTheSameSteps) {
  library_test::StepCounter steps;
  auto lib = Library::in_memory();
  ASSERT_TRUE(lib) << lib.error().to_string();
  EXPECT_EQ(steps.total(), 31);
  EXPECT_EQ(text(lib->conn(), "PRAGMA journal_mode"), "memory");
  EXPECT_EQ(scalar(lib->conn(), "PRAGMA foreign_keys"), 1);
}

TEST(Library, ParentThatIsAFileIsAnIoError) {
  testing_support::TempDir tmp;
  tmp.write("blocker", "not a folder");
  auto lib = Library::open(tmp / "blocker/sub/library.db");
  ASSERT_FALSE(lib);
  ASSERT_TRUE(lib.error().is<LibraryError::Io>());
  EXPECT_EQ(lib.error().as<LibraryError::Io>().path, (tmp / "blocker/sub").string());
  EXPECT_TRUE(lib.error().to_string().starts_with("io error at " + (tmp / "blocker/sub").string() + ": "));
}

TEST(Library, NotADatabaseIsADatabaseError) {
  testing_support::TempDir tmp;
  const auto path = tmp.write("library.db", std::string(4096, 'x'));
  auto lib = Library::open(path);
  ASSERT_FALSE(lib);
  EXPECT_TRUE(lib.error().is<LibraryError::Db>());
  EXPECT_TRUE(lib.error().to_string().starts_with("database error: ")) << lib.error().to_string();
}

TEST(Library, NewerSchemaIsRefusedUntouched) {
  testing_support::TempDir tmp;
  const auto path = tmp / "library.db";
  {
    auto db = raw(path);
    db.exec("PRAGMA user_version = 32");
  }
  auto lib = Library::open(path);
  ASSERT_FALSE(lib);
  ASSERT_TRUE(lib.error().is<LibraryError::TooNew>());
  EXPECT_EQ(lib.error().as<LibraryError::TooNew>().found, 32);
  EXPECT_EQ(lib.error().as<LibraryError::TooNew>().supported, 31);
  EXPECT_EQ(lib.error().to_string(), "library was written by a newer Quorvelle (schema 32, this build supports 31)");
  auto db = raw(path);
  EXPECT_EQ(scalar(db, "SELECT count(*) FROM sqlite_master"), 0);
  EXPECT_EQ(scalar(db, "PRAGMA user_version"), 32);
}

TEST(Library, NegativeVersionStartsAtStepOne) {
  testing_support::TempDir tmp;
  const auto path = tmp / "library.db";
  {
    auto db = raw(path);
    db.exec("PRAGMA user_version = -4");
  }
  library_test::StepCounter steps;
  auto lib = Library::open(path);
  ASSERT_TRUE(lib) << lib.error().to_string();
  EXPECT_EQ(steps[1], 1);
  EXPECT_EQ(lib->schema_version().value(), 31);
}

TEST(Library, CurrentLibraryOpensWithoutAnyStepOrWriteLock) {
  testing_support::TempDir tmp;
  const auto path = tmp / "library.db";
  ASSERT_TRUE(Library::open(path));
  // Another connection holds the write lock: an open that began any
  // transaction of its own would wait for it and fail as busy.
  auto other = raw(path);
  other.exec("BEGIN IMMEDIATE");
  library_test::StepCounter steps;
  const auto start = std::chrono::steady_clock::now();
  auto lib = Library::open(path);
  const auto took = std::chrono::steady_clock::now() - start;
  other.exec("ROLLBACK");
  ASSERT_TRUE(lib) << lib.error().to_string();
  EXPECT_EQ(steps.total(), 0);
  EXPECT_LT(took, std::chrono::seconds(2));
}

TEST(Library, OpenWaitsForAnotherWriterThenMigrates) {
  testing_support::TempDir tmp;
  const auto path = tmp / "library.db";
  build_at(path, 12);
  auto other = raw(path);
  other.exec("BEGIN IMMEDIATE");
  std::thread release([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    other.exec("COMMIT");
  });
  auto lib = Library::open(path);
  release.join();
  ASSERT_TRUE(lib) << lib.error().to_string();
  EXPECT_EQ(lib->schema_version().value(), 31);
}

TEST(Library, FailedStepRollsBackAndIsRetriedNextTime) {
  testing_support::TempDir tmp;
  const auto path = tmp / "library.db";
  build_at(path, 13);
  {
    // Step 14 creates this index without IF NOT EXISTS.
    auto db = raw(path);
    db.exec("CREATE INDEX playlists_auto_key ON playlists(name)");
  }
  auto failed = Library::open(path);
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().is<LibraryError::Db>());
  EXPECT_NE(failed.error().to_string().find("playlists_auto_key"), std::string::npos) << failed.error().to_string();
  {
    auto db = raw(path);
    EXPECT_EQ(scalar(db, "PRAGMA user_version"), 13);
    EXPECT_EQ(scalar(db, "SELECT count(*) FROM pragma_table_info('playlists') WHERE name = 'auto_key'"), 0);
    db.exec("DROP INDEX playlists_auto_key");
  }
  library_test::StepCounter steps;
  auto lib = Library::open(path);
  ASSERT_TRUE(lib) << lib.error().to_string();
  EXPECT_EQ(steps[14], 1);
  EXPECT_EQ(steps[13], 0);
  EXPECT_EQ(lib->schema_version().value(), 31);
}

TEST(Library, StepIsSkippedWhenAlreadyApplied) {
  auto lib = Library::in_memory();
  ASSERT_TRUE(lib);
  bool ran = false;
  auto r = lib->step(20, [&](SQLite::Database&) -> library::Result<void> {
    ran = true;
    return {};
  });
  EXPECT_TRUE(r);
  EXPECT_FALSE(ran);
  EXPECT_EQ(lib->schema_version().value(), 31);
}

TEST(Library, StepBodyErrorIsReturnedAsGivenAndRolledBack) {
  auto lib = Library::in_memory();
  ASSERT_TRUE(lib);
  auto r = lib->step(32, [](SQLite::Database& db) -> library::Result<void> {
    db.exec("INSERT INTO meta(key, value) VALUES ('half', 'way')");
    return std::unexpected(LibraryError::message("stopped on purpose"));
  });
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().to_string(), "stopped on purpose");
  EXPECT_EQ(lib->schema_version().value(), 31);
  EXPECT_EQ(scalar(lib->conn(), "SELECT count(*) FROM meta WHERE key = 'half'"), 0);
}

TEST(LibraryError, DisplayTexts) {
  EXPECT_EQ(LibraryError(LibraryError::Db{1, 1, "no such table: x"}).to_string(), "database error: no such table: x");
  EXPECT_EQ(LibraryError::io("/a/b", std::make_error_code(std::errc::permission_denied)).to_string(),
            "io error at /a/b: Permission denied");
  EXPECT_EQ(LibraryError(als_core::error::AlsError(als_core::error::NotAbletonSet{})).to_string(),
            "parse error: " + als_core::error::AlsError(als_core::error::NotAbletonSet{}).message());
  EXPECT_EQ(LibraryError(LibraryError::TooNew{40, 31}).to_string(),
            "library was written by a newer Quorvelle (schema 40, this build supports 31)");
  EXPECT_EQ(LibraryError::message("plain words").to_string(), "plain words");
  EXPECT_EQ(LibraryError(LibraryError::PlaylistExists{"Kicks"}).to_string(), "a playlist called \"Kicks\" already exists");
  EXPECT_TRUE(LibraryError(LibraryError::Db{5, 517, "database is locked"}).is_busy());
  EXPECT_FALSE(LibraryError(LibraryError::Db{19, 2067, "UNIQUE constraint failed"}).is_busy());
}

// The failures SQLite words for its own readers reach the producer as what
// happened and what to do, still as database errors of their own kinds: a
// library file that cannot be written (met for real on a read-only
// connection) and a full disk.
// A read-only library and a full disk are database errors like any other:
// SQLite's own words after "database error: ", so a producer's "Copy details"
// tells them apart and the interface shows the library's sentence for both.
TEST(LibraryError, AReadOnlyLibraryAndAFullDiskInSQLitesWords) {
  testing_support::TempDir tmp;
  const auto path = tmp / "library.db";
  ASSERT_TRUE(Library::open(path));
  SQLite::Database ro(path.string(), SQLite::OPEN_READONLY);
  std::optional<LibraryError> refused;
  try {
    ro.exec("INSERT INTO meta(key, value) VALUES ('a', 'b')");
  } catch (const SQLite::Exception& e) {
    refused = LibraryError::from_sqlite(e);
  }
  ASSERT_TRUE(refused);
  EXPECT_TRUE(refused->is<LibraryError::Db>());
  EXPECT_EQ(refused->to_string(), "database error: attempt to write a readonly database");

  const LibraryError full = LibraryError::Db{13, 13, "database or disk is full"};
  EXPECT_TRUE(full.is_disk_full());
  EXPECT_EQ(full.to_string(), "database error: database or disk is full");
  EXPECT_EQ(LibraryError(LibraryError::Db{11, 11, "database disk image is malformed"}).to_string(),
            "database error: database disk image is malformed");
}

// ---------------------------------------------------------------- finder index repair

std::int64_t matches(SQLite::Database& db, const std::string& table, const std::string& query) {
  SQLite::Statement s(db, "SELECT count(*) FROM " + table + " WHERE " + table + " MATCH ?1");
  s.bind(1, query);
  s.executeStep();
  return s.getColumn(0).getInt64();
}

TEST(FinderIndexes, MissingPresetsTriggerIsRecreatedAndRebuilt) {
  testing_support::TempDir tmp;
  const auto path = tmp / "library.db";
  ASSERT_TRUE(Library::open(path));
  std::string chains_sql;
  {
    auto db = raw(path);
    db.exec("DROP TRIGGER presets_ai");
    db.exec("INSERT INTO presets(identity, name, kind, source, name_source, confidence) "
            "VALUES ('adv:/x/warm pad.adv', 'Warm Pad', 'device', 'user', 'preset_file', 1.0)");
    EXPECT_EQ(matches(db, "presets_fts", "warm"), 0);
    chains_sql = text(db, "SELECT group_concat(sql, ';') FROM sqlite_master WHERE name LIKE 'chains_%' ORDER BY name");
    auto missing = library::missing_finder_indexes(db);
    ASSERT_TRUE(missing);
    ASSERT_EQ(missing->size(), 1u);
    EXPECT_EQ(missing->front().names[0], "presets_fts");
  }
  auto lib = Library::open(path);
  ASSERT_TRUE(lib) << lib.error().to_string();
  auto& db = lib->conn();
  EXPECT_TRUE(library::missing_finder_indexes(db)->empty());
  EXPECT_EQ(matches(db, "presets_fts", "warm"), 1);
  EXPECT_EQ(text(db, "SELECT group_concat(sql, ';') FROM sqlite_master WHERE name LIKE 'chains_%' ORDER BY name"),
            chains_sql);
  db.exec("INSERT INTO presets_fts(presets_fts) VALUES ('integrity-check')");
}

TEST(FinderIndexes, ChainsChangedWhileATriggerWasMissingAreFound) {
  testing_support::TempDir tmp;
  const auto path = tmp / "library.db";
  {
    auto lib = Library::open(path);
    ASSERT_TRUE(lib);
    lib->conn().exec(
        "INSERT INTO chains(identity, name, rack_type, origin, file_path, file_size, sha256, chain_count, device_count, "
        "nested_rack_count, native_devices_json, chains_json, source, scanned_at, engine_version) VALUES "
        "('c1', 'Dusty Keys', 'instrument', 'user', '/r/a.adg', 1, 'h', 1, 1, 0, '[]', '[]', 'scan', 0, '0.1.0')");
  }
  {
    auto db = raw(path);
    db.exec("DROP TRIGGER chains_au");
    db.exec("UPDATE chains SET name = 'Glassy Bells' WHERE identity = 'c1'");
  }
  auto lib = Library::open(path);
  ASSERT_TRUE(lib) << lib.error().to_string();
  auto& db = lib->conn();
  for (const char* name : {"chains_fts", "chains_ai", "chains_ad", "chains_au"})
    EXPECT_EQ(scalar(db, std::string("SELECT count(*) FROM sqlite_master WHERE name = '") + name + "'"), 1) << name;
  EXPECT_EQ(matches(db, "chains_fts", "glassy"), 1);
  EXPECT_EQ(matches(db, "chains_fts", "dusty"), 0);
}

TEST(FinderIndexes, BothMissingAreListedInOrder) {
  auto lib = Library::in_memory();
  ASSERT_TRUE(lib);
  lib->conn().exec("DROP TRIGGER chains_ad; DROP TABLE presets_fts;");
  auto missing = library::missing_finder_indexes(lib->conn());
  ASSERT_TRUE(missing);
  ASSERT_EQ(missing->size(), 2u);
  EXPECT_EQ((*missing)[0].names[0], "presets_fts");
  EXPECT_EQ((*missing)[1].names[0], "chains_fts");
  ASSERT_TRUE(lib->ensure_finder_indexes());
  EXPECT_TRUE(library::missing_finder_indexes(lib->conn())->empty());
}

// ---------------------------------------------------------------- full-text tables

TEST(FullText, TriggersFollowTheContentTables) {
  auto lib = Library::in_memory();
  ASSERT_TRUE(lib);
  auto& db = lib->conn();
  db.exec("INSERT INTO projects(id, root_path, name, status, scanned_at, engine_version) "
          "VALUES (1, '/music/Night Drive Project', 'Night Drive', 'ok', 0, '0.1.0')");
  EXPECT_EQ(matches(db, "projects_fts", "night"), 1);
  db.exec("UPDATE projects SET status = 'missing' WHERE id = 1");
  EXPECT_EQ(matches(db, "projects_fts", "night"), 1);
  db.exec("UPDATE projects SET name = 'Morning Walk' WHERE id = 1");
  EXPECT_EQ(matches(db, "projects_fts", "name:night"), 0);
  EXPECT_EQ(matches(db, "projects_fts", "morning"), 1);
  db.exec("DELETE FROM projects WHERE id = 1");
  EXPECT_EQ(matches(db, "projects_fts", "morning OR night"), 0);

  db.exec("INSERT INTO presets(id, identity, name, kind, source, name_source, confidence) "
          "VALUES (7, 'p', 'Wide Strings', 'device', 'user', 'preset_file', 1.0)");
  EXPECT_EQ(matches(db, "presets_fts", "wide"), 1);
  db.exec("DELETE FROM presets WHERE id = 7");
  EXPECT_EQ(matches(db, "presets_fts", "wide"), 0);
  for (const char* t : {"projects_fts", "samples_fts", "plugins_fts", "presets_fts", "chains_fts"})
    db.exec(std::string("INSERT INTO ") + t + "(" + t + ") VALUES ('integrity-check')");
}

}  // namespace

namespace {

TEST(StatementCache, LeasesAreResetAndNeverShared) {
  auto lib = library::Library::in_memory();
  ASSERT_TRUE(lib);
  {
    auto a = lib->cached("SELECT ?1");
    a->bind(1, 7);
    ASSERT_TRUE(a->executeStep());
    // The same text while the first is held gets a statement of its own.
    auto b = lib->cached("SELECT ?1");
    EXPECT_NE(&*a, &*b);
    ASSERT_TRUE(b->executeStep());
    EXPECT_TRUE(b->getColumn(0).isNull());
    EXPECT_EQ(a->getColumn(0).getInt(), 7);
  }
  // Many distinct statements: older ones are evicted, held ones survive.
  auto held = lib->cached("SELECT 1");
  for (int i = 0; i < 40; ++i) {
    const std::string sql = "SELECT " + std::to_string(i + 100);
    auto s = lib->cached(sql.c_str());
    ASSERT_TRUE(s->executeStep());
    EXPECT_EQ(s->getColumn(0).getInt(), i + 100);
  }
  ASSERT_TRUE(held->executeStep());
  EXPECT_EQ(held->getColumn(0).getInt(), 1);
}

}  // namespace

namespace {

TEST(Library, AssigningOverAHandleWithCachedStatementsClosesItCleanly) {
  testing_support::TempDir dir;
  auto lib = Library::open(dir / "a.db").value();
  ASSERT_TRUE(lib.schema_version());  // a statement now cached on the first connection
  lib = Library::open(dir / "b.db").value();
  EXPECT_EQ(lib.path(), dir / "b.db");
  ASSERT_TRUE(lib.schema_version());
}

}  // namespace
