#include "library/interrupt.hpp"

#include <atomic>


namespace library::interrupt {

namespace {

std::atomic<bool> g_stopped{false};

// Looked at every this many virtual-machine steps: often enough that a
// stopped query ends within a millisecond or so, rarely enough to cost
// nothing a search could measure.
constexpr int kStepsBetweenLooks = 4000;

int stop_requested(void*) { return g_stopped.load(std::memory_order_relaxed) ? 1 : 0; }

}  // namespace

void stop_queries(bool stopped) {
  g_stopped.store(stopped);
}

bool queries_stopped() { return g_stopped.load(); }

Result<void> check_running() {
  if (!queries_stopped()) return {};
  return std::unexpected(LibraryError::Db{SQLITE_INTERRUPT, SQLITE_INTERRUPT, sqlite3_errstr(SQLITE_INTERRUPT)});
}

QueryScope::QueryScope(Library& lib) : QueryScope(lib.conn().getHandle()) {}

QueryScope::QueryScope(sqlite3* db) : db_(db) { sqlite3_progress_handler(db_, kStepsBetweenLooks, stop_requested, nullptr); }

QueryScope::~QueryScope() { sqlite3_progress_handler(db_, 0, nullptr, nullptr); }

}  // namespace library::interrupt
