// Log writes gathered into one write per transaction: every committed
// transaction is in the log file, whole and in order, the moment its commit
// returns, and a failed write fails the commit.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "fixtures.hpp"
#include "library/store/library.hpp"
#include "testing/temp_dir.hpp"
#include "store/sql_util.hpp"
#include "store/wal_write_buffer.hpp"

namespace {

using library::Library;
using library_test::scalar;
using testing_support::TempDir;

// The default file system's write calls, watched: writes to a log file are
// counted, and fail while `fail_log_writes` is set.
std::atomic<int> log_writes{0};
std::atomic<bool> fail_log_writes{false};

using pwrite_fn = ssize_t (*)(int, const void*, size_t, off_t);
using write_fn = ssize_t (*)(int, const void*, size_t);
pwrite_fn real_pwrite = nullptr;
pwrite_fn real_pwrite64 = nullptr;
write_fn real_write = nullptr;

bool is_log(int fd) {
  char target[4096];
  const auto n = readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), target, sizeof target - 1);
  return n > 4 && std::string_view(target, static_cast<std::size_t>(n)).ends_with("-wal");
}

// True when the call must fail.
bool watch(int fd) {
  if (!is_log(fd)) return false;
  ++log_writes;
  if (!fail_log_writes) return false;
  errno = EIO;
  return true;
}

ssize_t watched_pwrite(int fd, const void* b, size_t n, off_t o) { return watch(fd) ? -1 : real_pwrite(fd, b, n, o); }
ssize_t watched_pwrite64(int fd, const void* b, size_t n, off_t o) {
  return watch(fd) ? -1 : real_pwrite64(fd, b, n, o);
}
ssize_t watched_write(int fd, const void* b, size_t n) { return watch(fd) ? -1 : real_write(fd, b, n); }

class WalWriteBuffer : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(library::detail::wal_write_buffer_vfs(), nullptr);
    unix_ = sqlite3_vfs_find(nullptr);
    replace("pwrite", reinterpret_cast<sqlite3_syscall_ptr>(&watched_pwrite), real_pwrite);
    replace("pwrite64", reinterpret_cast<sqlite3_syscall_ptr>(&watched_pwrite64), real_pwrite64);
    replace("write", reinterpret_cast<sqlite3_syscall_ptr>(&watched_write), real_write);
    log_writes = 0;
    fail_log_writes = false;
  }
  void TearDown() override {
    for (const char* name : {"pwrite", "pwrite64", "write"}) unix_->xSetSystemCall(unix_, name, nullptr);
  }

  Library open_library() {
    auto opened = Library::open(path);
    if (!opened) ADD_FAILURE() << opened.error().to_string();
    return std::move(opened).value();
  }

  template <class F>
  void replace(const char* name, sqlite3_syscall_ptr with, F& real) {
    const auto current = unix_->xGetSystemCall(unix_, name);
    if (!current) return;  // not a call this build makes
    real = reinterpret_cast<F>(current);
    ASSERT_EQ(unix_->xSetSystemCall(unix_, name, with), SQLITE_OK) << name;
  }

  TempDir dir;
  const std::filesystem::path path = dir / "library.db";
  sqlite3_vfs* unix_ = nullptr;
};

constexpr const char* kTwoHundredRows =
    "WITH RECURSIVE n(i) AS (SELECT 2 UNION ALL SELECT i + 1 FROM n WHERE i < 201) "
    "INSERT INTO t SELECT i, printf('%.*c', 500, 'n') FROM n";

// The rows and their checksum, as another connection (plain file system)
// reads them.
std::string seen(SQLite::Database& db) {
  SQLite::Statement s(db, "SELECT count(*) || ':' || coalesce(sum(length(v)), 0) || ':' || "
                          "coalesce(sum(unicode(substr(v, 1 + k % 50, 1)) * k), 0) FROM t");
  s.executeStep();
  return s.getColumn(0).getString();
}

TEST_F(WalWriteBuffer, EveryCommitIsInTheLogFileWholeWhenItReturns) {
  auto lib = open_library();
  auto& db = lib.conn();
  // Everything stays in the log, so opening a copy of the files later
  // rebuilds the database from the log's frames alone, checksums checked.
  db.exec("PRAGMA wal_autocheckpoint=0; CREATE TABLE t(k INTEGER PRIMARY KEY, v TEXT)");
  auto reader = library_test::raw(path);

  const auto fill = [&](int from, int to, int size, char c) {
    SQLite::Statement s(db, "INSERT OR REPLACE INTO t(k, v) VALUES (?1, ?2)");
    for (int k = from; k < to; ++k) {
      s.bind(1, k);
      s.bind(2, std::string(static_cast<std::size_t>(size + k % 97), static_cast<char>(c + k % 7)));
      s.exec();
      s.reset();
    }
  };
  const auto expect_reader_agrees = [&](const char* what) {
    EXPECT_EQ(seen(reader), seen(db)) << what;
    EXPECT_EQ(scalar(reader, "SELECT count(*) FROM pragma_integrity_check WHERE integrity_check <> 'ok'"), 0) << what;
  };

  // The log file alone holds every commit the moment it returns: a copy of
  // it, opened beside a copy of the database file, is read again from its
  // beginning, each frame's checksum checked, and gives the same rows.
  int copies = 0;
  const auto expect_log_holds_it = [&](const char* what) {
    const auto copy = dir / ("copy" + std::to_string(++copies) + ".db");
    std::filesystem::copy_file(path, copy);
    std::filesystem::copy_file(path.string() + "-wal", copy.string() + "-wal");
    {
      auto from_copy = library_test::raw(copy);
      EXPECT_EQ(seen(from_copy), seen(db)) << what;
      EXPECT_EQ(scalar(from_copy, "SELECT count(*) FROM pragma_integrity_check WHERE integrity_check <> 'ok'"), 0)
          << what;
    }
    std::filesystem::remove(copy);
    std::filesystem::remove(copy.string() + "-wal");
  };

  struct Case {
    const char* what;
    const char* pragmas;
    int rows;
    int size;
  };
  for (const Case& c : {
           Case{"small transactions", "", 1, 100},
           Case{"a transaction of many pages", "", 400, 300},
           // A cache smaller than the transaction writes frames before the
           // commit and rewrites some of them in place.
           Case{"spilled and rewritten frames", "PRAGMA cache_size=8;", 600, 900},
           // Syncs at commit, with padding frames after the last one.
           Case{"full sync", "PRAGMA synchronous=FULL;", 200, 500},
           // More than the layer holds at once.
           Case{"a transaction above the gathered limit", "", 40, 260'000},
       }) {
    db.exec(std::string(c.pragmas));
    for (int round = 0; round < 3; ++round) {
      const int writes_before = log_writes;
      db.exec("BEGIN");
      fill(round * c.rows, (round + 1) * c.rows, c.size, static_cast<char>('a' + round));
      // Rewriting rows of this transaction.
      fill(round * c.rows, round * c.rows + c.rows / 2, c.size / 2, 'R');
      db.exec("COMMIT");
      if (round == 2) expect_log_holds_it(c.what);
      expect_reader_agrees(c.what);
      if (std::string_view(c.pragmas).empty() && c.size < 1000) {
        // The frames and the commit's header together (in pieces of up to
        // 124 KiB), then the commit's page.
        EXPECT_LE(log_writes - writes_before, 3) << c.what;
      }
    }
    db.exec("PRAGMA cache_size=-32768; PRAGMA synchronous=NORMAL");
  }

  // A transaction that wrote frames and then rolled back leaves nothing.
  const auto before = seen(db);
  db.exec("PRAGMA cache_size=8; BEGIN");
  fill(0, 500, 2000, 'X');
  db.exec("ROLLBACK; PRAGMA cache_size=-32768");
  EXPECT_EQ(seen(db), before);
  expect_reader_agrees("after a rollback");
  fill(100'000, 100'003, 10, 'z');
  expect_reader_agrees("a commit after a rollback");

  EXPECT_GT(log_writes, 0) << "the log's writes were not watched";

  expect_log_holds_it("the end");
}

TEST_F(WalWriteBuffer, AFailedWriteFailsTheCommitAndLosesNothingCommitted) {
  auto lib = open_library();
  auto& db = lib.conn();
  db.exec("CREATE TABLE t(k INTEGER PRIMARY KEY, v TEXT); INSERT INTO t VALUES (1, 'kept')");
  auto reader = library_test::raw(path);
  const auto committed = seen(reader);

  db.exec("BEGIN");
  db.exec(kTwoHundredRows);
  fail_log_writes = true;
  const int rc = db.tryExec("COMMIT");
  fail_log_writes = false;
  EXPECT_EQ(rc & 0xff, SQLITE_IOERR) << sqlite3_errmsg(db.getHandle());
  library::detail::rollback_quietly(db);
  EXPECT_EQ(seen(reader), committed);
  EXPECT_EQ(seen(db), committed);

  // The same transaction goes through once writes succeed again.
  db.exec(kTwoHundredRows);
  EXPECT_EQ(scalar(reader, "SELECT count(*) FROM t"), 201);
  EXPECT_EQ(scalar(reader, "SELECT count(*) FROM pragma_integrity_check WHERE integrity_check <> 'ok'"), 0);
}

}  // namespace

namespace {

// Rows keyed 0..n-1 whose text is a letter repeated, picked by the key and
// the round that wrote it, so a row holding another writer's bytes shows.
constexpr const char* kFillRows =
    "WITH RECURSIVE n(i) AS (SELECT ?1 UNION ALL SELECT i + 1 FROM n WHERE i < ?2) "
    "INSERT OR REPLACE INTO t(k, v) SELECT i, printf('%.*c', ?3, char(97 + (i + ?4) % 26)) FROM n";

void fill_rows(SQLite::Database& db, int from, int to, int size, int round) {
  SQLite::Statement s(db, kFillRows);
  s.bind(1, from);
  s.bind(2, to - 1);
  s.bind(3, size);
  s.bind(4, round);
  s.exec();
}

// Rows of keys [from, to) that do not hold what fill_rows wrote in `round`.
std::int64_t wrong_rows(SQLite::Database& db, int from, int to, int size, int round) {
  SQLite::Statement s(db,
                      "SELECT (?2 - ?1) - (SELECT count(*) FROM t WHERE k >= ?1 AND k < ?2 AND "
                      "v = printf('%.*c', ?3, char(97 + (k + ?4) % 26)))");
  s.bind(1, from);
  s.bind(2, to);
  s.bind(3, size);
  s.bind(4, round);
  s.executeStep();
  return s.getColumn(0).getInt64();
}

TEST_F(WalWriteBuffer, ARolledBackSpillNeverReachesAnotherConnectionsCommit) {
  // A transaction larger than its page cache writes frames before its
  // commit. When it rolls back right after the log was folded in, no read of
  // the log hands them down during the rollback; another connection then
  // commits frames at the same place in the log.
  struct Case {
    const char* what;
    const char* cache;
    int spilled_rows;
    bool read_first;  // the rolled-back connection reads before it closes
  };
  for (const Case& c : {
           Case{"a small cache, then a read and a close", "PRAGMA cache_size=20", 400, true},
           Case{"a small cache, then a close", "PRAGMA cache_size=20", 400, false},
           Case{"the library's own cache", "", 12'000, true},
       }) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(path);
    std::filesystem::remove(path.string() + "-wal");
    std::optional<Library> committer = open_library();
    committer->conn().exec("CREATE TABLE t(k INTEGER PRIMARY KEY, v TEXT)");
    {
      auto rolled = open_library();
      rolled.conn().exec(std::string(c.cache));
      committer->conn().exec("PRAGMA wal_checkpoint(TRUNCATE)");
      rolled.conn().exec("BEGIN");
      fill_rows(rolled.conn(), 1'000'000, 1'000'000 + c.spilled_rows, 3000, 7);
      rolled.conn().exec("ROLLBACK");

      fill_rows(committer->conn(), 0, 400, 3000, 0);
      if (c.read_first) {
        EXPECT_EQ(scalar(rolled.conn(), "SELECT count(*) FROM t"), 400);
        auto reader = library_test::raw(path);
        EXPECT_EQ(wrong_rows(reader, 0, 400, 3000, 0), 0) << "after the read";
      }
    }
    EXPECT_EQ(wrong_rows(committer->conn(), 0, 400, 3000, 0), 0) << "after the close";
    committer.reset();  // the last close folds the log into the database file
    auto reader = library_test::raw(path);
    EXPECT_EQ(scalar(reader, "SELECT count(*) FROM t"), 400);
    EXPECT_EQ(wrong_rows(reader, 0, 400, 3000, 0), 0) << "in the database file";
    EXPECT_EQ(scalar(reader, "SELECT count(*) FROM pragma_integrity_check WHERE integrity_check <> 'ok'"), 0);
  }
}

TEST_F(WalWriteBuffer, InterleavedCommitsAndRollbacksMatchThePlainFileSystem) {
  // The same operations on two connections through the layer and on two
  // through the plain file system, in another file: the rows agree after
  // every step and after both close.
  const auto plain_path = dir / "plain.db";
  const auto open = [](const std::filesystem::path& p, const char* vfs) {
    auto db = std::make_unique<SQLite::Database>(p.native(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE, 5000,
                                                 vfs);
    db->exec("PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; PRAGMA wal_autocheckpoint=0");
    return db;
  };
  const char* layer = library::detail::wal_write_buffer_vfs();
  std::unique_ptr<SQLite::Database> ours[2] = {open(path, layer), open(path, layer)};
  std::unique_ptr<SQLite::Database> plain[2] = {open(plain_path, ""), open(plain_path, "")};
  for (auto* db : {ours[0].get(), plain[0].get()}) db->exec("CREATE TABLE t(k INTEGER PRIMARY KEY, v TEXT)");
  const auto digest = [](SQLite::Database& db) {
    return library_test::text(db, "SELECT count(*) || ':' || coalesce(sum(length(v) * (k % 1009)), 0) || ':' || "
                                  "coalesce(sum(unicode(v) * k), 0) FROM t");
  };

  std::uint32_t seed = 20261216;
  const auto next = [&](std::uint32_t n) {
    seed = seed * 1664525u + 1013904223u;
    return (seed >> 8) % n;
  };
  for (int step = 0; step < 100; ++step) {
    SCOPED_TRACE(step);
    const int who = static_cast<int>(next(2));
    // 0-3: a transaction larger than its cache (its pages spill into the
    // log), mostly rolled back; 4-7: a small one; 8-9: a checkpoint, mostly
    // one that folds the log in, after which a rollback reads nothing of it.
    const int what = static_cast<int>(next(10));
    const bool large = what < 4;
    const int from = static_cast<int>(next(2000));
    const int count = 1 + static_cast<int>(next(large ? 600 : 60));
    const int size = 100 + static_cast<int>(next(3000));
    const std::string cache = "PRAGMA cache_size=" + std::to_string(large ? 10 + next(40) : 2000);
    const char* checkpoint = next(4) ? "PRAGMA wal_checkpoint(TRUNCATE)" : "PRAGMA wal_checkpoint(PASSIVE)";
    const bool rollback = what < 3 || what == 7;
    const bool remove = next(2) == 0;
    for (auto* side : {ours, plain}) {
      auto& db = *side[who];
      if (what >= 8) {
        db.exec(checkpoint);
        continue;
      }
      db.exec(cache);
      db.exec("BEGIN IMMEDIATE");
      fill_rows(db, from, from + count, size, step);
      if (remove) db.exec("DELETE FROM t WHERE k % 17 = " + std::to_string(step % 17));
      db.exec(rollback ? "ROLLBACK" : "COMMIT");
    }
    ASSERT_EQ(digest(*ours[1 - who]), digest(*plain[1 - who]));
    ASSERT_EQ(digest(*ours[who]), digest(*plain[who]));
  }
  for (auto& db : ours) db.reset();
  for (auto& db : plain) db.reset();
  auto a = library_test::raw(path);
  auto b = library_test::raw(plain_path);
  EXPECT_EQ(digest(a), digest(b));
  EXPECT_EQ(scalar(a, "SELECT count(*) FROM pragma_integrity_check WHERE integrity_check <> 'ok'"), 0);
}

}  // namespace
