#pragma once
// Checkpoints of a connection's write-ahead log, taken on a thread of their
// own while a long run of writes goes on.
//
// A checkpoint copies the log's pages into the database file and, with
// synchronous=NORMAL, waits for both files to reach the disk. Taken inline,
// by the commit that crosses the log's size limit, that wait lands on the
// writing thread: after a scan had written every project it was the largest
// single cost of the upkeep that follows (tens of megabytes of log flushed
// by the first commit of the sample labels). Here the commits of the
// watched connection only wake a helper thread, which checkpoints through a
// second connection of its own. A passive checkpoint never blocks the
// writer nor its readers, and every connection sees the same rows whether
// a page is read from the log or from the database file.

#include <sqlite3.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

namespace library::detail {

// Folds the log into the database file and empties it, unless another
// connection is reading or writing (then nothing waits: SQLITE_BUSY). The
// connection must not be in a transaction. SQLite's result code.
int fold_log(sqlite3* db);

// Says a failed checkpoint in the program's log; a busy answer is no failure.
void note_checkpoint(int rc, const char* when);

class BackgroundCheckpoints {
 public:
  // The log's length, in pages, at which a commit checkpoints inline: while
  // the writes go on without a pause the helper never catches up with the
  // log's end, and only a checkpoint between two transactions of the writer
  // lets the next one start the log over instead of making it ever longer.
  static constexpr int kLogCap = 16384;  // 64 MB at the usual page size

  // Watches `db` from now on. The helper starts with the first checkpoint
  // that falls due, so a run that writes little costs no thread and no
  // second connection. A database without a log file is left alone.
  explicit BackgroundCheckpoints(sqlite3* db, int log_cap = kLogCap);
  // Lets a running checkpoint finish, ends the helper, folds the log in
  // (a long run of writes leaves it tens of megabytes long) and gives the
  // connection its automatic checkpoints back, with the limit it had.
  ~BackgroundCheckpoints();
  BackgroundCheckpoints(const BackgroundCheckpoints&) = delete;
  BackgroundCheckpoints& operator=(const BackgroundCheckpoints&) = delete;

  // Checkpoints the helper completed so far (for tests).
  std::uint64_t taken() const;

 private:
  static int on_commit(void* self, sqlite3* db, const char* schema, int frames);
  void wake();
  void run();

  sqlite3* db_;
  int log_cap_;
  std::string file_;
  int limit_ = 0;           // the connection's automatic-checkpoint limit, in pages
  int frames_at_wake_ = 0;  // the log's length when the helper was last woken
  bool watching_ = false;
  bool started_ = false;
  mutable std::mutex m_;
  std::condition_variable wake_;
  bool due_ = false;
  bool stop_ = false;
  std::uint64_t taken_ = 0;
  std::thread thread_;
};

}  // namespace library::detail
