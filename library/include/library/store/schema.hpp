#pragma once
// Facts about the library schema shared by the store and its tests.

#include <SQLiteCpp/Database.h>

#include <array>
#include <cstdint>
#include <expected>
#include <string_view>
#include <vector>

#include "library/store/error.hpp"

namespace library {

// The schema version this build brings every library to.
inline constexpr std::int64_t kSchemaVersion = 31;
// The engine version written into engine_version columns and "created_by_engine".
inline constexpr std::string_view kEngineVersion = "0.1.0";

namespace schema {

// A full-text index that every open looks for and repairs: the table and its
// after-insert, after-delete and after-update triggers, and the batch that
// creates them (each statement with IF NOT EXISTS).
struct FinderIndex {
  std::array<std::string_view, 4> names;
  std::string_view create_sql;
};

// presets, then chains.
const std::array<FinderIndex, 2>& finder_indexes();

// Called with the step number each time a step body actually runs (not when a
// step is skipped because another connection applied it). For tests and
// diagnostics; pass nullptr to stop.
void set_step_observer(void (*observer)(int step));
void notify_step_ran(int step);

}  // namespace schema

// The finder indexes lacking at least one of their four objects, in the order
// presets, chains.
std::expected<std::vector<schema::FinderIndex>, LibraryError> missing_finder_indexes(SQLite::Database& conn);

}  // namespace library
