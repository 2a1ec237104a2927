#pragma once
// One write transaction of the match engine: "BEGIN IMMEDIATE", so the write
// lock is taken at the start instead of upgrading a read later, and a
// rollback whenever the guard is left without a commit (an error returned
// early, an exception). The rollback is issued only while the connection is
// still inside a transaction, and its own failure is ignored.

#include <SQLiteCpp/Database.h>

#include "store/sql_util.hpp"
#include "library/store/library.hpp"

namespace library::bounce_match {

class WriteTxn {
 public:
  explicit WriteTxn(SQLite::Database& db) : db_(db) {}
  ~WriteTxn() {
    if (open_) detail::rollback_quietly(db_);
  }
  WriteTxn(const WriteTxn&) = delete;
  WriteTxn& operator=(const WriteTxn&) = delete;

  Result<void> begin() {
    auto r = detail::guarded([&] { db_.exec("BEGIN IMMEDIATE"); });
    open_ = r.has_value();
    return r;
  }
  Result<void> commit() {
    auto r = detail::guarded([&] { db_.exec("COMMIT"); });
    if (r) open_ = false;
    return r;
  }
  void rollback() {
    if (open_) detail::rollback_quietly(db_);
    open_ = false;
  }
  bool open() const { return open_; }

 private:
  SQLite::Database& db_;
  bool open_ = false;
};

}  // namespace library::bounce_match
