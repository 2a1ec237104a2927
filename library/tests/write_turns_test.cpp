// Turns at the write lock: a connection that waits for another's write lock
// keeps trying, and a run of write transactions lets it in between two of them.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "fixtures.hpp"
#include "library/store/library.hpp"
#include "testing/temp_dir.hpp"
#include "store/write_turns.hpp"

namespace {

using library::Library;
using library_test::scalar;
using testing_support::TempDir;

TEST(WriteTurns, AWaitingWriteGoesBeforeTheNextTransactionOfARun) {
  TempDir dir;
  auto run = Library::open(dir / "library.db").value();
  auto producer = Library::open(dir / "library.db").value();
  auto& db = run.conn();

  db.exec("BEGIN IMMEDIATE");
  db.exec("INSERT INTO meta(key, value) VALUES ('run', '1')");
  std::atomic<bool> done{false};
  bool written = false;
  std::thread click([&] {
    try {
      producer.conn().exec("INSERT INTO meta(key, value) VALUES ('click', '1')");
      written = true;
    } catch (const std::exception&) {
    }
    done = true;
  });
  // The producer's write waits for the lock the run holds.
  while (!library::detail::other_waiting() && !done) std::this_thread::yield();
  ASSERT_FALSE(done) << "the producer's write did not wait for the lock";

  db.exec("COMMIT");
  EXPECT_TRUE(library::detail::give_way(db.getHandle()));
  // The run's next transaction begins after the producer's write.
  db.exec("BEGIN IMMEDIATE");
  EXPECT_EQ(scalar(db, "SELECT count(*) FROM meta WHERE key = 'click'"), 1);
  db.exec("COMMIT");
  click.join();
  EXPECT_TRUE(written);

  // Nobody waiting: no pause, and never inside a transaction.
  EXPECT_FALSE(library::detail::give_way(db.getHandle()));
  db.exec("BEGIN IMMEDIATE");
  EXPECT_FALSE(library::detail::give_way(db.getHandle()));
  db.exec("ROLLBACK");
}

TEST(WriteTurns, AWaitEndsAtItsTimeout) {
  TempDir dir;
  auto holder = Library::open(dir / "library.db").value();
  auto other = Library::open(dir / "library.db").value();
  holder.conn().exec("BEGIN IMMEDIATE");
  // A short timeout of its own: the wait gives up with "database is locked".
  library::detail::wait_when_busy(other.conn().getHandle(), 30);
  EXPECT_THROW(other.conn().exec("INSERT INTO meta(key, value) VALUES ('late', '1')"), SQLite::Exception);
  {
    const library::detail::NoWaitHere no_wait;
    library::detail::wait_when_busy(other.conn().getHandle(), 60000);
    EXPECT_THROW(other.conn().exec("INSERT INTO meta(key, value) VALUES ('late', '1')"), SQLite::Exception);
  }
  holder.conn().exec("ROLLBACK");
  other.conn().exec("INSERT INTO meta(key, value) VALUES ('late', '1')");
  EXPECT_EQ(scalar(other.conn(), "SELECT count(*) FROM meta WHERE key = 'late'"), 1);
}

}  // namespace
