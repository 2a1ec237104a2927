#include "library/store/interrupt.hpp"

#include <utility>

namespace library::interrupt {

namespace {

std::atomic<bool> g_stopped{false};
thread_local std::shared_ptr<const std::atomic<bool>> t_caller_gone;

// Looked at every this many virtual-machine steps: often enough that a
// stopped query ends within a millisecond or so, rarely enough to cost
// nothing a search could measure.
constexpr int kStepsBetweenLooks = 4000;

bool stopped_for(const std::shared_ptr<const std::atomic<bool>>& gone) {
  return g_stopped.load(std::memory_order_relaxed) || (gone && gone->load(std::memory_order_relaxed));
}

}  // namespace

void stop_queries(bool stopped) { g_stopped.store(stopped); }

bool queries_stopped() { return g_stopped.load(); }

CallerScope::CallerScope(std::shared_ptr<const std::atomic<bool>> gone)
    : previous_(std::exchange(t_caller_gone, std::move(gone))) {}

CallerScope::~CallerScope() { t_caller_gone = std::move(previous_); }

Result<void> check_running() {
  if (!stopped_for(t_caller_gone)) return {};
  return std::unexpected(LibraryError::Db{SQLITE_INTERRUPT, SQLITE_INTERRUPT, sqlite3_errstr(SQLITE_INTERRUPT)});
}

QueryScope::QueryScope(Library& lib) : QueryScope(lib.conn().getHandle()) {}

QueryScope::QueryScope(sqlite3* db) : db_(db), gone_(t_caller_gone) {
  sqlite3_progress_handler(db_, kStepsBetweenLooks, &QueryScope::stop_requested, this);
}

QueryScope::~QueryScope() { sqlite3_progress_handler(db_, 0, nullptr, nullptr); }

int QueryScope::stop_requested(void* scope) { return stopped_for(static_cast<QueryScope*>(scope)->gone_) ? 1 : 0; }

}  // namespace library::interrupt
