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

// Folds a library file's log in on a thread of its own, for the writer that
// ends a long run of writes: the fold waits for the database file to reach the
// disk, which on a busy disk costs a scan tens of milliseconds after its last
// write. A fold that finds another connection reading or writing copies what
// it can and is tried again a few times a moment later; whatever is left is
// folded by the next checkpoint. The thread starts with the first fold asked
// for; ending the folder lets a fold asked for finish first.
class LogFolder {
 public:
  explicit LogFolder(std::string file) : file_(std::move(file)) {}
  ~LogFolder();
  LogFolder(const LogFolder&) = delete;
  LogFolder& operator=(const LogFolder&) = delete;

  // Asks for a fold; one asked for and not yet begun answers both.
  void request();
  // Waits until no fold is asked for or under way.
  void wait_idle();
  // From now on the commits of `db` that leave its log `limit` pages long or
  // longer ask for a fold here instead of checkpointing on the committing
  // thread; ending the folder gives `db` its automatic checkpoints back.
  void watch(sqlite3* db, int limit);
  // The limit `db` is watched with; 0 when it is not.
  int limit_for(sqlite3* db) const { return db == watched_ ? limit_ : 0; }

 private:
  static int on_commit(void* self, sqlite3* db, const char* schema, int frames);
  void run();
  // One fold through the folder's own connection, tried again while busy.
  void fold(sqlite3*& db);

  std::string file_;
  std::mutex m_;
  std::condition_variable changed_;
  bool due_ = false;
  bool folding_ = false;
  bool stop_ = false;
  bool started_ = false;
  std::thread thread_;
  sqlite3* watched_ = nullptr;
  int limit_ = 0;
};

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
  // With `folder`, the log is folded in there at the end instead of on the
  // writer's thread.
  explicit BackgroundCheckpoints(sqlite3* db, int log_cap = kLogCap, LogFolder* folder = nullptr);
  // Lets a running checkpoint finish, ends the helper, folds the log in
  // (a long run of writes leaves it tens of megabytes long), or asks the
  // folder to, and gives the connection its automatic checkpoints back,
  // with the limit it had.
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
  LogFolder* folder_;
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
