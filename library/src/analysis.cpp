/*
 * Counts analysis results, lets samples that were refused access be analysed again, and loads the
 * label overrides. The state behind it is each row's status and analysis_version in
 * sample_analysis: no_access_on spells the condition for a refused row, and the search and the
 * UPDATE of a reoffer both use it. The UPDATE sets the version to 0 and leaves the status alone.
 * Errors of the counts and reoffers come back in the Result, while load_overrides swallows them
 * and returns what it has.
 */
#include "library/analysis.hpp"

#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>
#include <fcntl.h>
#include <unistd.h>

#include <fmt/format.h>

#include <vector>

#include "als_core/cloud.hpp"
#include "platform/fs.hpp"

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
    // The table is looked up first because preparing a statement on a missing table throws;
    // without sample_labels the second figure is 0.
    const auto not_sure = has.executeStep() ? count("SELECT count(*) FROM sample_labels WHERE family IS NULL", false) : 0;
    return std::pair<std::int64_t, std::int64_t>{analysed, not_sure};
  });
}

namespace {

// A row refused access by an analysis of the current version.
std::string no_access_on(std::string_view alias) {
  return fmt::format("{0}.status = {1} AND {0}.analysis_version >= {2}", alias, kStatusNoAccess, kAnalysisVersion);
}

}  // namespace

std::string reoffer_one_sql() {
  return fmt::format("UPDATE sample_analysis SET analysis_version = {} WHERE sample_id = ?1 AND {}", 0,
                     no_access_on("sample_analysis"));
}

Result<bool> reoffer_sample(SQLite::Database& conn, std::int64_t sample_id) {
  return detail::guarded([&] {
    SQLite::Statement ask(
        conn, fmt::format("SELECT EXISTS(SELECT 1 FROM sample_analysis a WHERE a.sample_id = ?1 AND {})", no_access_on("a")));
    ask.bind(1, static_cast<int64_t>(sample_id));
    // Asked before the UPDATE because SQLite takes the write lock for an UPDATE even when no row
    // matches; a sample that was not refused costs only a read.
    if (!ask.executeStep() || ask.getColumn(0).getInt64() == 0) return false;
    SQLite::Statement update(conn, reoffer_one_sql());
    update.bind(1, static_cast<int64_t>(sample_id));
    return update.exec() > 0;
  });
}

bool reads_now(const std::filesystem::path& path) {
  const auto meta = platform::fs::stat(path);
  if (!meta || !meta->is_file()) return false;
  if (als_core::cloud::is_cloud_placeholder(path, *meta)) return true;
  // O_NONBLOCK keeps the open from waiting should the path have become a pipe since the stat, and
  // O_CLOEXEC keeps the descriptor out of child processes.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

Result<std::int64_t> reoffer_readable(SQLite::Database& conn) {
  std::vector<std::int64_t> ids;
  auto listed = detail::guarded([&] {
    SQLite::Statement s(conn, fmt::format("SELECT s.id, s.resolved_path FROM {} s JOIN sample_analysis a ON a.sample_id = "
                                          "s.id WHERE s.exists_on_disk = 1 AND s.resolved_path IS NOT NULL AND {}",
                                          "samples", no_access_on("a")));
    std::vector<std::pair<std::int64_t, std::string>> rows;
    while (s.executeStep()) rows.emplace_back(s.getColumn(0).getInt64(), s.getColumn(1).getString());
    return rows;
  });
  if (!listed) return std::unexpected(listed.error());
  // The files are tried before the transaction opens: a slow volume must not
  // hold the write lock.
  for (const auto& [id, path] : *listed)
    if (reads_now(path)) ids.push_back(id);
  if (ids.empty()) return 0;
  auto done = detail::guarded([&] {
    SQLite::Transaction tx(conn);
    SQLite::Statement update(conn, reoffer_one_sql());
    std::int64_t changed = 0;
    for (const auto id : ids) {
      update.bind(1, static_cast<int64_t>(id));
      changed += update.exec();
      // SQLite refuses new bindings on a statement that has been stepped and not reset, so the
      // next id could not be bound without this.
      update.reset();
    }
    // An exception before this point rolls every row back when tx is destroyed, so the ids are
    // reoffered all together or not at all.
    tx.commit();
    return changed;
  });
  return done;
}

}  // namespace library::analysis

namespace library::analysis {

Overrides load_overrides(SQLite::Database& conn) {
  Overrides out;
  try {
    SQLite::Statement has(conn,
                          "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'sample_label_overrides'");
    if (!has.executeStep()) return out;
    SQLite::Statement s(conn, "SELECT entity_key, axis, value FROM sample_label_overrides");
    try {
      while (s.executeStep()) {
        const auto key = s.getColumn(0), axis = s.getColumn(1), value = s.getColumn(2);
        // A row with a NULL or a number in any of the three columns is skipped, and the rows after
        // it are still read.
        if (!key.isText() || !axis.isText() || !value.isText()) continue;
        out.insert_or_assign({key.getString(), axis.getString()}, value.getString());
      }
    } catch (const std::exception&) {
      // A failing step keeps what was read before it.
    }
  } catch (const std::exception&) {
    out.clear();
  }
  return out;
}

}  // namespace library::analysis
