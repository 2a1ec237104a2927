/*
 * Keeps the sample tables consistent when folder files go away. A sample row is held by project
 * uses or by folder files, and it is deleted once neither is left; its user marks are swept after
 * it. forget_folder first hands files over to other sample roots that contain them, then drops the
 * rest and passes their sample ids to delete_if_unheld.
 */
#include "library/scan/sample_folders.hpp"

#include <SQLiteCpp/Statement.h>

#include <string>
#include <vector>

#include "store/sql_util.hpp"

namespace library::sample_folders {

Result<std::int64_t> forget_folder(SQLite::Database& conn, std::string_view root) {
  std::vector<std::int64_t> ids;
  auto moved = detail::guarded([&] {
    std::vector<std::string> others;
    {
      SQLite::Statement s(conn, "SELECT path FROM scan_roots WHERE kind = 'samples' AND path <> ?1 ORDER BY length(path) DESC");
      s.bind(1, std::string(root));
      while (s.executeStep()) others.push_back(detail::col_text(s.getColumn(0)));
    }
    // Longest roots first, so a file under nested roots goes to the deepest one.
    // The prefix is compared exactly: LIKE would fold case and read "_" and "%".
    SQLite::Statement move(conn,
                           "UPDATE sample_folder_files SET root_path = ?2 WHERE root_path = ?1 AND "
                           "substr(path, 1, length(?3)) = ?3");
    // Each update touches only rows still under the forgotten root. Forgetting /a with /a/b/c and
    // /a/b left, the file /a/b/c/x.wav moves to /a/b/c first and the update for /a/b no longer
    // matches it.
    for (const auto& other : others) {
      std::string prefix = other;
      while (!prefix.empty() && prefix.back() == '/') prefix.pop_back();
      // The closing slash keeps /a/b from claiming /a/bc/x.wav. Stripping first means a root of
      // "/" gives the prefix "/" and not "//".
      prefix.push_back('/');
      move.reset();
      move.bind(1, std::string(root));
      move.bind(2, other);
      move.bind(3, prefix);
      move.exec();
    }
    {
      // The ids must be read before the delete below, which removes the only link from this root
      // to its samples.
      SQLite::Statement s(conn, "SELECT DISTINCT sample_id FROM sample_folder_files WHERE root_path = ?1");
      s.bind(1, std::string(root));
      while (s.executeStep()) ids.push_back(detail::col_i64(s.getColumn(0)));
    }
    SQLite::Statement drop(conn, "DELETE FROM sample_folder_files WHERE root_path = ?1");
    drop.bind(1, std::string(root));
    drop.exec();
  });
  if (!moved) return std::unexpected(moved.error());
  return delete_if_unheld(conn, ids);
}

// Opens no transaction of its own, because remove_gone calls it inside one and SQLite does not
// nest them. The count is of rows really deleted: a sample still held adds 0, and so does an id
// given twice the second time.
Result<std::int64_t> delete_if_unheld(SQLite::Database& conn, std::span<const std::int64_t> sample_ids) {
  auto deleted = detail::guarded([&] {
    std::int64_t n = 0;
    SQLite::Statement s(conn,
                        "DELETE FROM samples WHERE id = ?1 AND NOT EXISTS (SELECT 1 FROM sample_uses WHERE sample_id = "
                        "?1) AND NOT EXISTS (SELECT 1 FROM sample_folder_files WHERE sample_id = ?1)");
    for (auto id : sample_ids) {
      s.reset();
      s.bind(1, static_cast<int64_t>(id));
      n += s.exec();
    }
    return n;
  });
  if (!deleted) return deleted;
  if (auto swept = sweep_orphaned_sample_marks(conn); !swept) return std::unexpected(swept.error());
  return deleted;
}

Result<std::int64_t> sweep_orphaned_sample_marks(SQLite::Database& conn) {
  return detail::guarded([&] {
    return static_cast<std::int64_t>(
        conn.exec("DELETE FROM user_marks WHERE entity_type = 'sample' AND entity_id NOT IN (SELECT id FROM samples)"));
  });
}

// Counts a sample once however many files it has. A sample used only by projects in some other
// status still counts as folder-only.
Result<std::int64_t> folder_only_count(SQLite::Database& conn) {
  return detail::guarded([&] {
    SQLite::Statement s(conn,
                        "SELECT count(DISTINCT f.sample_id) FROM sample_folder_files f WHERE NOT EXISTS (SELECT 1 FROM "
                        "sample_uses u JOIN projects p ON p.id = u.project_id WHERE u.sample_id = f.sample_id AND "
                        "p.status IN ('ok', 'cloud_only'))");
    s.executeStep();
    return detail::col_i64(s.getColumn(0));
  });
}

}  // namespace library::sample_folders
