#include "library/analysis.hpp"

#include <SQLiteCpp/Statement.h>

#include "sql_util.hpp"

namespace library::analysis {

Result<std::pair<std::int64_t, std::int64_t>> analysis_counts(SQLite::Database& conn) {
  return detail::guarded([&] {
    auto count = [&](const char* sql, bool bind_zero) -> std::int64_t {
      SQLite::Statement s(conn, sql);
      if (bind_zero) s.bind(1, 0);
      if (!s.executeStep()) return 0;
      return detail::col_i64(s.getColumn(0));
    };
    const auto analysed = count("SELECT count(*) FROM sample_analysis WHERE status = ?1", true);
    SQLite::Statement has(conn, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'sample_labels'");
    const auto not_sure = has.executeStep() ? count("SELECT count(*) FROM sample_labels WHERE family IS NULL", false) : 0;
    return std::pair<std::int64_t, std::int64_t>{analysed, not_sure};
  });
}

}  // namespace library::analysis
