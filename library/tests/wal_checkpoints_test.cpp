// Checkpoints taken on a helper thread while one connection writes.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "fixtures.hpp"
#include "library/store/diagnostics.hpp"
#include "library/store/library.hpp"
#include "testing/temp_dir.hpp"
#include "store/wal_checkpoints.hpp"

namespace {

using library::Library;
using library::detail::BackgroundCheckpoints;
using library_test::scalar;
using testing_support::TempDir;

// One transaction of about ten pages: a meta row whose value spills onto
// overflow pages.
void write_row(SQLite::Database& db, int i) {
  SQLite::Statement s(db, "INSERT OR REPLACE INTO meta(key, value) VALUES (?1, ?2)");
  s.bind(1, "row " + std::to_string(i % 500));
  s.bind(2, std::string(36000, static_cast<char>('a' + i % 26)));
  s.exec();
}

std::uintmax_t size_of(const std::filesystem::path& p) {
  std::error_code ec;
  const auto n = std::filesystem::file_size(p, ec);
  return ec ? 0 : n;
}

TEST(BackgroundCheckpoints, TheHelperCopiesTheLogWhileTheWriterGoesOn) {
  TempDir dir;
  const auto path = dir / "library.db";
  auto lib = Library::open(path).value();
  auto& db = lib.conn();
  const auto limit = scalar(db, "PRAGMA wal_autocheckpoint");
  ASSERT_GT(limit, 0);
  {
    BackgroundCheckpoints checkpoints(db.getHandle());
    for (int i = 0; i < 400; ++i) write_row(db, i);
    // The writes never waited for a checkpoint, yet the helper took some.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (checkpoints.taken() == 0 && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_GT(checkpoints.taken(), 0u);
  }
  // ... and the database file holds the pages they copied, the log folded
  // in once the run ended.
  EXPECT_GT(size_of(path), 50u * 36000u);
  EXPECT_EQ(size_of(dir / "library.db-wal"), 0u);
  // The connection checkpoints by itself again, as often as before.
  EXPECT_EQ(scalar(db, "PRAGMA wal_autocheckpoint"), limit);
  // Every connection reads the rows as written.
  auto other = library_test::raw(path);
  EXPECT_EQ(scalar(other, "SELECT count(*) FROM meta WHERE key LIKE 'row %'"), 400);
  EXPECT_EQ(scalar(other, "SELECT count(*) FROM meta WHERE key = 'row 7' AND value = printf('%.*c', 36000, 'h')"), 1);
}

TEST(BackgroundCheckpoints, ALongRunOfWritesStartsTheLogOverAtItsCap) {
  TempDir dir;
  const auto path = dir / "library.db";
  auto lib = Library::open(path).value();
  auto& db = lib.conn();
  constexpr int kCap = 1500;
  const auto page = static_cast<std::uintmax_t>(scalar(db, "PRAGMA page_size"));
  std::uintmax_t largest = 0;
  {
    BackgroundCheckpoints checkpoints(db.getHandle(), kCap);
    for (int i = 0; i < 1800; ++i) {
      write_row(db, i);
      largest = std::max(largest, size_of(dir / "library.db-wal"));
    }
  }
  // About ten pages a write: 18,000 pages went through a log that never
  // grew far past its cap. While the helper copies the log, a commit at the
  // cap leaves the copy to it, so on a busy machine, where the helper runs
  // slowly, the log grows meanwhile; four caps leave room for that and are
  // still a fraction of the run.
  EXPECT_LT(largest, 4 * kCap * (page + 24));
  auto other = library_test::raw(path);
  EXPECT_EQ(scalar(other, "SELECT count(*) FROM meta WHERE key LIKE 'row %'"), 500);
}

TEST(BackgroundCheckpoints, LeavesAConnectionWithoutAutomaticCheckpointsOrLogAlone) {
  {
    TempDir dir;
    auto lib = Library::open(dir / "library.db").value();
    auto& db = lib.conn();
    db.exec("PRAGMA wal_autocheckpoint = 0");
    {
      BackgroundCheckpoints checkpoints(db.getHandle());
      for (int i = 0; i < 200; ++i) write_row(db, i);
      EXPECT_EQ(checkpoints.taken(), 0u);
    }
    EXPECT_EQ(scalar(db, "PRAGMA wal_autocheckpoint"), 0);
    EXPECT_GT(size_of(dir / "library.db-wal"), 200u * 36000u);
  }
  auto lib = Library::in_memory().value();
  {
    BackgroundCheckpoints checkpoints(lib.conn().getHandle());
    for (int i = 0; i < 50; ++i) write_row(lib.conn(), i);
    EXPECT_EQ(checkpoints.taken(), 0u);
  }
  EXPECT_EQ(scalar(lib.conn(), "SELECT count(*) FROM meta WHERE key LIKE 'row %'"), 50);
}

// Handed to the handle's folder, the log is folded in on the folder's thread;
// the connection's later commits ask the folder too, a second run is watched
// like the first, and closing the handle waits for a fold under way.
TEST(LogFolder, FoldsTheLogOffTheWritersThread) {
  TempDir dir;
  const auto path = dir / "library.db";
  const auto log = dir / "library.db-wal";
  {
    auto lib = Library::open(path).value();
    auto& db = lib.conn();
    auto* folder = lib.log_folder();
    ASSERT_NE(folder, nullptr);
    EXPECT_EQ(lib.log_folder(), folder);
    for (int run = 0; run < 2; ++run) {
      BackgroundCheckpoints checkpoints(db.getHandle(), BackgroundCheckpoints::kLogCap, folder);
      for (int i = 0; i < 400; ++i) write_row(db, i);
      // The fold the run before asked for may still hold the log while the
      // helper tries it (a busy answer leaves it for its next turn): the
      // writes go on, over the same rows, until the helper has had one.
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
      for (int i = 0; checkpoints.taken() == 0 && std::chrono::steady_clock::now() < deadline; ++i) {
        write_row(db, i % 400);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
      EXPECT_GT(checkpoints.taken(), 0u) << "run " << run;
    }
    folder->wait_idle();
    EXPECT_EQ(size_of(log), 0u);
    // Plain commits, about 2,000 pages: the log is folded whenever it passes
    // the limit, so it never holds much more.
    const auto limit = static_cast<std::uintmax_t>(folder->limit_for(db.getHandle()));
    ASSERT_GT(limit, 0u);
    const auto page = static_cast<std::uintmax_t>(scalar(db, "PRAGMA page_size"));
    for (int i = 0; i < 200; ++i) write_row(db, i);
    folder->wait_idle();
    EXPECT_LT(size_of(log), (limit + 20) * (page + 24));
    for (int i = 0; i < 200; ++i) write_row(db, i + 7);
    db.exec("INSERT INTO meta(key, value) VALUES ('last', 'written')");
    // Closed with a fold asked for or under way.
  }
  auto other = library_test::raw(path);
  EXPECT_EQ(scalar(other, "SELECT count(*) FROM meta WHERE key LIKE 'row %'"), 400);
  EXPECT_EQ(scalar(other, "SELECT count(*) FROM meta WHERE key = 'last' AND value = 'written'"), 1);
  EXPECT_EQ(Library::in_memory().value().log_folder(), nullptr);
}

// A handle given another in its place ends its folder while its own
// connection is still open, and the handle it takes keeps the other's.
TEST(LogFolder, AHandleMovedOverKeepsItsFolder) {
  TempDir dir;
  auto lib = Library::open(dir / "a.db").value();
  {
    BackgroundCheckpoints checkpoints(lib.conn().getHandle(), BackgroundCheckpoints::kLogCap, lib.log_folder());
    for (int i = 0; i < 150; ++i) write_row(lib.conn(), i);
  }
  auto other = Library::open(dir / "b.db").value();
  auto* folder = other.log_folder();
  {
    BackgroundCheckpoints checkpoints(other.conn().getHandle(), BackgroundCheckpoints::kLogCap, folder);
    for (int i = 0; i < 150; ++i) write_row(other.conn(), i);
  }
  lib = std::move(other);
  EXPECT_EQ(lib.log_folder(), folder);
  folder->wait_idle();
  EXPECT_EQ(size_of(dir / "b.db-wal"), 0u);
  EXPECT_EQ(scalar(lib.conn(), "SELECT count(*) FROM meta WHERE key LIKE 'row %'"), 150);
}

// Folding the log in: done when no other connection reads it, left at once
// (no wait) when one does; a failure reaches the program's log.
TEST(FoldLog, FoldsWhenAloneAndNeverWaits) {
  TempDir dir;
  const auto path = dir / "library.db";
  auto lib = Library::open(path).value();
  lib.conn().exec("PRAGMA wal_autocheckpoint = 0");
  for (int i = 0; i < 50; ++i) write_row(lib.conn(), i);
  ASSERT_GT(size_of(dir / "library.db-wal"), 50u * 36000u);

  auto reader = library_test::raw(path);
  reader.exec("BEGIN");
  EXPECT_EQ(scalar(reader, "SELECT count(*) FROM meta WHERE key LIKE 'row %'"), 50);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(Library::fold_log(path).value(), false);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4)) << "it waited for the reader";
  EXPECT_GT(size_of(dir / "library.db-wal"), 0u);
  reader.exec("COMMIT");

  EXPECT_EQ(Library::fold_log(path).value(), true);
  EXPECT_EQ(size_of(dir / "library.db-wal"), 0u);
  EXPECT_EQ(scalar(reader, "SELECT count(*) FROM meta WHERE key LIKE 'row %'"), 50);
  // No library there: nothing is made.
  EXPECT_EQ(Library::fold_log(dir / "none.db").value(), false);
  EXPECT_FALSE(std::filesystem::exists(dir / "none.db"));
}

std::vector<std::string> noted;
TEST(FoldLog, AFailedCheckpointIsNotedAndABusyOneIsNot) {
  library::diagnostics::set_sink([](std::string_view line) { noted.emplace_back(line); });
  library::detail::note_checkpoint(SQLITE_BUSY, "at quit");
  library::detail::note_checkpoint(SQLITE_OK, "at quit");
  EXPECT_TRUE(noted.empty());
  library::detail::note_checkpoint(SQLITE_IOERR_WRITE, "at quit");
  library::diagnostics::set_sink(nullptr);
  ASSERT_EQ(noted.size(), 1u);
  EXPECT_EQ(noted[0], "The library's log could not be folded in at quit: disk I/O error");
}

}  // namespace
