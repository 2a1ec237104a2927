#pragma once
// Reads that a producer's typing can make long (the search, the text filters
// of the list pages) run under a QueryScope, so that the quit never waits on
// one: once queries are stopped, every statement under a scope ends at its
// next few thousand steps with SQLITE_INTERRUPT. Writes never run under a
// scope, so a note saved at the quit is never cut short.

#include <sqlite3.h>

#include <atomic>
#include <memory>

#include "library/store/library.hpp"

namespace library::interrupt {

// Stops (or, for tests, lets run again) every scoped query of the process,
// those under way and those yet to begin.
void stop_queries(bool stopped = true);
bool queries_stopped();
// The caller of the work on this thread, while it lives: once `gone` is set
// (the page that asked has closed its connection), the scoped queries begun
// on this thread stop as they do at the quit.
class CallerScope {
 public:
  explicit CallerScope(std::shared_ptr<const std::atomic<bool>> gone);
  ~CallerScope();
  CallerScope(const CallerScope&) = delete;
  CallerScope& operator=(const CallerScope&) = delete;

 private:
  std::shared_ptr<const std::atomic<bool>> previous_;
};

// SQLite's own "interrupted" error while queries are stopped (or this
// thread's caller has gone): a scoped read
// looks before it begins, as a statement too short to meet the look inside
// it would otherwise still run.
Result<void> check_running();

class QueryScope {
 public:
  explicit QueryScope(Library& lib);
  explicit QueryScope(sqlite3* db);
  ~QueryScope();
  QueryScope(const QueryScope&) = delete;
  QueryScope& operator=(const QueryScope&) = delete;

 private:
  static int stop_requested(void* scope);
  sqlite3* db_;
  std::shared_ptr<const std::atomic<bool>> gone_;  // the caller's, taken where the scope began
};

}  // namespace library::interrupt
