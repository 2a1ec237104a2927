#include "store/write_turns.hpp"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>

namespace library::detail {
namespace {

using Clock = std::chrono::steady_clock;

// Which thread waited last (the address of its `no_wait`), and when
// (steady-clock nanoseconds): every try of a waiting connection renews both.
thread_local bool no_wait = false;
thread_local Clock::time_point wait_started;
std::atomic<const void*> last_waiter{nullptr};
std::atomic<std::int64_t> last_wait_ns{0};

std::int64_t now_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

int on_busy(void* arg, int tries) {
  if (no_wait) return 0;
  // The handler of a connection lives as long as the connection: it is
  // packed into the argument itself (see wait_when_busy).
  const auto packed = reinterpret_cast<std::uintptr_t>(arg);
  const int timeout_ms = static_cast<int>(packed & 0xFFFFFFFFu);
  if (tries == 0) wait_started = Clock::now();
  if (Clock::now() - wait_started >= std::chrono::milliseconds(timeout_ms)) return 0;
  last_waiter.store(&no_wait, std::memory_order_relaxed);
  last_wait_ns.store(now_ns(), std::memory_order_relaxed);
  std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return 1;
}

}  // namespace

void wait_when_busy(sqlite3* db, int timeout_ms) {
  if (timeout_ms <= 0) {
    sqlite3_busy_handler(db, nullptr, nullptr);
    return;
  }
  sqlite3_busy_handler(db, &on_busy, reinterpret_cast<void*>(static_cast<std::uintptr_t>(timeout_ms)));
}

NoWaitHere::NoWaitHere() : was_(no_wait) { no_wait = true; }
NoWaitHere::~NoWaitHere() { no_wait = was_; }

// A waiter tries every millisecond; this long without a try means it has the
// lock or has given up (kept generous for a machine under load).
constexpr std::int64_t kQuietNs = 20'000'000;

bool other_waiting() {
  return last_waiter.load(std::memory_order_relaxed) != &no_wait &&
         now_ns() - last_wait_ns.load(std::memory_order_relaxed) < kQuietNs;
}

namespace {

// What PRAGMA data_version gives: it changes when another connection commits.
std::int64_t data_version(sqlite3* db) {
  sqlite3_stmt* s = nullptr;
  std::int64_t v = -1;
  if (sqlite3_prepare_v2(db, "PRAGMA data_version", -1, &s, nullptr) == SQLITE_OK && sqlite3_step(s) == SQLITE_ROW)
    v = sqlite3_column_int64(s, 0);
  sqlite3_finalize(s);
  return v;
}

// Whether another connection holds the write lock now (taking it, if free,
// for a moment only).
bool lock_taken(sqlite3* db) {
  const NoWaitHere no_wait;
  const int rc = sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
  if (rc == SQLITE_OK) {
    sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    return false;
  }
  return (rc & 0xff) == SQLITE_BUSY;
}

}  // namespace

bool give_way(sqlite3* db) {
  if (!sqlite3_get_autocommit(db) || !other_waiting()) return false;
  // Paused until the waiter has the lock (or has already written with it),
  // or has stopped trying.
  const std::int64_t before = data_version(db);
  const auto until = Clock::now() + std::chrono::milliseconds(200);
  while (other_waiting() && Clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (data_version(db) != before || lock_taken(db)) {
      // It got in: its last try no longer says that anyone waits (one still
      // waiting marks itself again within a millisecond).
      last_wait_ns.store(0, std::memory_order_relaxed);
      break;
    }
  }
  return true;
}

}  // namespace library::detail
