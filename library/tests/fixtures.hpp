#pragma once
// Helpers for library tests: old-version files built by running only the first
// N schema steps, plain connections to put rows into them, a schema dump, and
// a record of which step bodies ran.

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <filesystem>
#include <string>

#include "library/store/library.hpp"
#include "library/store/schema.hpp"

namespace library_test {

// Builds a library file that stopped after step `last`.
inline void build_at(const std::filesystem::path& path, int last) {
  const auto steps = library::Library::steps().first(static_cast<std::size_t>(last));
  auto r = library::Library::create_with_steps(path, steps);
  ASSERT_TRUE(r) << r.error().to_string();
}

// A fresh in-memory library on the current schema.
inline library::Library fresh() {
  auto lib = library::Library::in_memory();
  EXPECT_TRUE(lib) << lib.error().to_string();
  return std::move(*lib);
}

// A plain connection, as an older build (or another program) would have.
inline SQLite::Database raw(const std::filesystem::path& path) {
  SQLite::Database db(path.native(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE, 5000);
  db.exec("PRAGMA foreign_keys = ON");
  return db;
}

inline std::int64_t scalar(SQLite::Database& db, const std::string& sql) {
  SQLite::Statement s(db, sql);
  if (!s.executeStep()) return -1;
  return s.getColumn(0).getInt64();
}

inline std::string text(SQLite::Database& db, const std::string& sql) {
  SQLite::Statement s(db, sql);
  if (!s.executeStep() || s.getColumn(0).isNull()) return "<null>";
  return s.getColumn(0).getString();
}

// Counts of step bodies run in this process, by step number.
struct StepCounter {
  static std::array<std::atomic<int>, 40>& counts() {
    static std::array<std::atomic<int>, 40> c{};
    return c;
  }
  StepCounter() {
    for (auto& c : counts()) c = 0;
    library::schema::set_step_observer([](int step) { counts()[static_cast<std::size_t>(step)]++; });
  }
  ~StepCounter() { library::schema::set_step_observer(nullptr); }
  int operator[](int step) const { return counts()[static_cast<std::size_t>(step)].load(); }
  int total() const {
    int t = 0;
    for (auto& c : counts()) t += c.load();
    return t;
  }
};

// A normalised dump of the schema: every sqlite_master row (type, name, table,
// statement with white space collapsed) and every table's columns.
std::string schema_dump(SQLite::Database& db);

}  // namespace library_test
