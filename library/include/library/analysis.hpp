#pragma once
// The analysis store: the statistics it feeds, and the re-offers that put a
// sample whose file could not be read back on the queue once it reads.

#include <SQLiteCpp/Database.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <utility>

#include "library/library.hpp"

namespace library::analysis {

// (samples analysed with status 0, label rows without a family; 0 when the
// labels table does not exist).
Result<std::pair<std::int64_t, std::int64_t>> analysis_counts(SQLite::Database& conn);

// Status codes of `sample_analysis.status`.
inline constexpr int kStatusNoAccess = 5;
inline constexpr int kAnalysisVersion = 3;

// The statement that re-offers one sample (?1) whose last analysis was refused access.
std::string reoffer_one_sql();
// Re-offers the sample when its current row was refused access; true when it did.
Result<bool> reoffer_sample(SQLite::Database& conn, std::int64_t sample_id);
// Re-offers every sample refused access whose file reads now, in one
// transaction (none when there is nothing to re-offer). Returns how many.
Result<std::int64_t> reoffer_readable(SQLite::Database& conn);
// The file would read now: a regular file that opens for reading, or a cloud
// placeholder (never opened, so never downloaded).
bool reads_now(const std::filesystem::path& path);

// The user's label corrections, by (entity key, axis) to value.
using Overrides = std::map<std::pair<std::string, std::string>, std::string, std::less<>>;
// Every stored correction. Never fails: without the table, or when the
// statement fails, there are none; a row that cannot be read is skipped and a
// failing step ends the reading with what was read so far.
Overrides load_overrides(SQLite::Database& conn);

}  // namespace library::analysis
