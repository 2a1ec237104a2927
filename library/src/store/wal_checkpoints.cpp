#include "store/wal_checkpoints.hpp"
#include "store/write_turns.hpp"

#include <fmt/format.h>

#include <chrono>
#include <system_error>

#include "library/store/diagnostics.hpp"
#include "platform/host.hpp"

namespace library::detail {

namespace {

// The first column of a one-row statement as text, or empty.
std::string single_text(sqlite3* db, const char* sql) {
  sqlite3_stmt* s = nullptr;
  std::string out;
  if (sqlite3_prepare_v2(db, sql, -1, &s, nullptr) == SQLITE_OK && sqlite3_step(s) == SQLITE_ROW)
    if (const auto* text = sqlite3_column_text(s, 0)) out = reinterpret_cast<const char*>(text);
  sqlite3_finalize(s);
  return out;
}

// A connection of a helper's own on `file`: it syncs as the library's
// connections do, never folds the log in when it closes, and has read once, so
// it has opened the log (one that has read nothing has no log to copy).
// Nothing when it cannot be opened, with the reason in `why`.
sqlite3* open_helper(const std::string& file, std::string& why) {
  sqlite3* db = nullptr;
  const int opened = sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
  bool ready = opened == SQLITE_OK;
  if (ready) {
    sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    ready = sqlite3_exec(db, "PRAGMA synchronous=NORMAL; PRAGMA schema_version;", nullptr, nullptr, nullptr) ==
            SQLITE_OK;
  }
  if (ready) return db;
  why = db ? sqlite3_errmsg(db) : sqlite3_errstr(opened);
  sqlite3_close_v2(db);
  return nullptr;
}

}  // namespace

int fold_log(sqlite3* db) {
  // Waiting for another connection would hold up whoever folds; a log left
  // behind is folded by the next checkpoint that finds it alone.
  // A connection that has read nothing yet has not opened the log and
  // would find nothing to fold.
  (void)single_text(db, "PRAGMA schema_version");
  // A library connection's own waiting handler gives up at once here; SQLite's
  // plain timeout, on any other connection, is set aside for the fold.
  const NoWaitHere no_wait;
  const std::string timeout = single_text(db, "PRAGMA busy_timeout");
  const int ms = timeout.empty() ? 0 : std::stoi(timeout);
  if (ms > 0) sqlite3_busy_timeout(db, 0);
  const int rc = sqlite3_wal_checkpoint_v2(db, nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
  if (ms > 0) sqlite3_busy_timeout(db, ms);
  return rc;
}

void note_checkpoint(int rc, const char* when) {
  if (rc == SQLITE_OK || (rc & 0xff) == SQLITE_BUSY || (rc & 0xff) == SQLITE_LOCKED) return;
  diagnostics::note(fmt::format("The library's log could not be folded in {}: {}", when, sqlite3_errstr(rc)));
}

LogFolder::~LogFolder() {
  bool started = false;
  {
    std::lock_guard lock(m_);
    started = started_;
    stop_ = true;
  }
  if (started) {
    changed_.notify_all();
    thread_.join();
  }
  if (watched_) sqlite3_wal_autocheckpoint(watched_, limit_);
}

void LogFolder::watch(sqlite3* db, int limit) {
  watched_ = db;
  limit_ = limit;
  sqlite3_wal_hook(db, &LogFolder::on_commit, this);
}

int LogFolder::on_commit(void* self, sqlite3*, const char*, int frames) {
  auto& me = *static_cast<LogFolder*>(self);
  if (frames >= me.limit_) me.request();
  return SQLITE_OK;
}

void LogFolder::request() {
  {
    std::lock_guard lock(m_);
    due_ = true;
    if (!started_) {
      try {
        thread_ = std::thread([this] { run(); });
        started_ = true;
      } catch (const std::system_error&) {
        due_ = false;
      }
    }
    if (started_) {
      changed_.notify_all();
      return;
    }
  }
  // Without a thread the asker folds it in itself.
  sqlite3* db = nullptr;
  fold(db);
  sqlite3_close_v2(db);
}

void LogFolder::wait_idle() {
  std::unique_lock lock(m_);
  changed_.wait(lock, [&] { return !due_ && !folding_; });
}

void LogFolder::fold(sqlite3*& db) {
  if (!db) {
    std::string why;
    db = open_helper(file_, why);
    if (!db) {
      diagnostics::note("The library's log could not be folded in after a run of writes: " + why);
      return;
    }
  }
  // The writer that asked usually commits once more at once (the end of its
  // run); a few tries a moment apart find the log alone.
  constexpr int kTries = 8;
  constexpr auto kPause = std::chrono::milliseconds(10);
  // First a passive checkpoint: it copies the log and waits for the disk
  // without holding the write lock, so the writer's next commits go on; the
  // fold then only empties a log already copied.
  note_checkpoint(sqlite3_wal_checkpoint_v2(db, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr),
                  "after a run of writes");
  int rc = SQLITE_OK;
  for (int i = 0; i < kTries; ++i) {
    rc = fold_log(db);
    if ((rc & 0xff) != SQLITE_BUSY && (rc & 0xff) != SQLITE_LOCKED) break;
    std::unique_lock lock(m_);
    if (changed_.wait_for(lock, kPause, [&] { return stop_; })) break;
  }
  note_checkpoint(rc, "after a run of writes");
}

void LogFolder::run() {
  platform::host::set_thread_name("quorvelle-fold");
  sqlite3* db = nullptr;
  std::unique_lock lock(m_);
  for (;;) {
    changed_.wait(lock, [&] { return due_ || stop_; });
    if (!due_) break;
    due_ = false;
    folding_ = true;
    lock.unlock();
    fold(db);
    lock.lock();
    folding_ = false;
    changed_.notify_all();
  }
  lock.unlock();
  sqlite3_close_v2(db);
}

BackgroundCheckpoints::BackgroundCheckpoints(sqlite3* db, int log_cap, LogFolder* folder)
    : db_(db), log_cap_(log_cap), folder_(folder) {
  const std::string limit = single_text(db_, "PRAGMA wal_autocheckpoint");
  limit_ = limit.empty() ? 0 : std::stoi(limit);
  // A connection the folder watches answers 0 here: its own hook stands in
  // for the automatic checkpoints.
  if (folder_ && folder_->limit_for(db_) > 0) limit_ = folder_->limit_for(db_);
  // An owner that switched automatic checkpoints off keeps them off.
  if (limit_ <= 0) return;
  const char* file = sqlite3_db_filename(db_, "main");
  if (!file || !*file || single_text(db_, "PRAGMA journal_mode") != "wal") return;
  file_ = file;
  watching_ = true;
  sqlite3_wal_hook(db_, &BackgroundCheckpoints::on_commit, this);
}

BackgroundCheckpoints::~BackgroundCheckpoints() {
  if (!watching_) return;
  if (started_) {
    {
      std::lock_guard lock(m_);
      stop_ = true;
    }
    wake_.notify_one();
    thread_.join();
  }
  if (folder_) {
    // The commits that follow at once (the end of the run) must not
    // checkpoint on this thread either.
    folder_->watch(db_, limit_);
    if (sqlite3_get_autocommit(db_)) folder_->request();
    return;
  }
  if (sqlite3_get_autocommit(db_)) note_checkpoint(fold_log(db_), "after a run of writes");
  sqlite3_wal_autocheckpoint(db_, limit_);
}

std::uint64_t BackgroundCheckpoints::taken() const {
  std::lock_guard lock(m_);
  return taken_;
}

int BackgroundCheckpoints::on_commit(void* self, sqlite3* db, const char* schema, int frames) {
  auto& me = *static_cast<BackgroundCheckpoints*>(self);
  // A log that started over from its beginning is shorter than before.
  if (frames < me.frames_at_wake_) me.frames_at_wake_ = 0;
  if (frames >= me.log_cap_) {
    // Most of the log is in the database already: this copies the rest. A
    // busy answer (the helper is at work) leaves it for a later commit.
    note_checkpoint(sqlite3_wal_checkpoint_v2(db, schema, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr),
                    "while writing");
  } else if (frames - me.frames_at_wake_ >= me.limit_) {
    me.frames_at_wake_ = frames;
    me.wake();
  }
  return SQLITE_OK;
}

void BackgroundCheckpoints::wake() {
  if (!started_) {
    try {
      thread_ = std::thread([this] { run(); });
    } catch (const std::system_error&) {
      // Without a helper the log grows to the cap between checkpoints.
      return;
    }
    started_ = true;
  }
  {
    std::lock_guard lock(m_);
    due_ = true;
  }
  wake_.notify_one();
}

void BackgroundCheckpoints::run() {
  platform::host::set_thread_name("quorvelle-checkpoint");
  std::string why;
  sqlite3* helper = open_helper(file_, why);
  const bool ready = helper != nullptr;
  if (!ready) diagnostics::note("The library's log has no checkpoint helper: " + why);
  std::unique_lock lock(m_);
  for (;;) {
    wake_.wait(lock, [&] { return due_ || stop_; });
    if (stop_) break;
    due_ = false;
    // Without a connection the log grows to the cap between checkpoints.
    if (!ready) continue;
    lock.unlock();
    // Passive: copies what no reader still needs and never waits for the
    // writer; a busy answer (another checkpoint running) is left for later.
    const int rc = sqlite3_wal_checkpoint_v2(helper, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
    note_checkpoint(rc, "in the background");
    lock.lock();
    if (rc == SQLITE_OK) ++taken_;
  }
  lock.unlock();
  sqlite3_close_v2(helper);
}

}  // namespace library::detail
