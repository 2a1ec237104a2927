#pragma once
// The analysis store as the statistics read it.

#include <SQLiteCpp/Database.h>

#include <cstdint>
#include <utility>

#include "library/library.hpp"

namespace library::analysis {

// (samples analysed with status 0, label rows without a family; 0 when the
// labels table does not exist).
Result<std::pair<std::int64_t, std::int64_t>> analysis_counts(SQLite::Database& conn);

}  // namespace library::analysis
