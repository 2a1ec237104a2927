/*
 * Loads stored project rows and decides from them whether a set must be read again.
 * StoredAll::read takes the data version, the rows and their set files in one transaction, so that
 * all three describe the same state. Later, holds compares that version with the current one, and
 * unchanged judges one row against the set file.
 */
#include "scan/scan_stored.hpp"

#include <sqlite3.h>

#include "als_core/error.hpp"
#include "store/sql_util.hpp"

namespace library::scan::pipeline {

StoredProject StoredProject::read(SQLite::Statement& s, int first) {
  return {s.getColumn(first).getInt64(),         s.getColumn(first + 1).getString(),
          detail::opt_int(s.getColumn(first + 2)), detail::opt_int(s.getColumn(first + 3)),
          detail::opt_text(s.getColumn(first + 4)), s.getColumn(first + 5).getString(),
          detail::opt_text(s.getColumn(first + 6))};
}

bool StoredProject::unchanged(const als_core::project::SetFile& set) const {
  const bool settled = status == "ok" || (status == "error" && error && als_core::error::is_limit_refusal(*error));
  // A row with a null size or main_set_path counts as changed; both are tested before they are
  // dereferenced.
  return settled && mtime == set.mtime && size && static_cast<std::uint64_t>(*size) == set.size && main_set_path &&
         *main_set_path == set.path && engine_version == write::kEngineVersion;
}

std::optional<StoredAll> StoredAll::read(SQLite::Database& conn) {
  auto all = detail::guarded([&] {
    // Autocommit is off inside a caller's transaction, where a second BEGIN would fail; COMMIT and
    // rollback are then left to the caller.
    const bool own = sqlite3_get_autocommit(conn.getHandle()) != 0;
    if (own) conn.exec("BEGIN");
    StoredAll out;
    try {
      out.version = detail::data_version(conn);
      SQLite::Statement s(conn,
                          "SELECT id, status, mtime, size, main_set_path, engine_version, error, root_path FROM projects");
      // Only a text equals the folder's path, as in the lookup.
      while (s.executeStep())
        if (s.getColumn(7).isText()) out.projects.emplace(s.getColumn(7).getString(), StoredProject::read(s, 0));
      // Their set files too: a rescan finds most of them as they were.
      if (auto files = write::StoredSetFiles::read(conn)) out.set_files = std::move(*files);
    } catch (...) {
      if (own) detail::rollback_quietly(conn);
      throw;
    }
    if (own) conn.exec("COMMIT");
    return out;
  });
  // The error itself is dropped here: callers learn only that nothing was read.
  if (!all) return std::nullopt;
  return std::move(*all);
}

bool StoredAll::holds(SQLite::Database& conn) const {
  const auto now = detail::guarded([&] { return detail::data_version(conn); });
  // A version that cannot be read counts as changed.
  return now && *now == version;
}

}  // namespace library::scan::pipeline
