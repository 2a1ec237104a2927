#include <SQLiteCpp/Statement.h>

#include "library/playlists/playlists.hpp"
#include "library/query/roots.hpp"
#include "library/scan/sample_folders.hpp"
#include "store/sql_util.hpp"

namespace library::query {

std::string_view root_kind_word(RootKind kind) {
  switch (kind) {
    case RootKind::projects: return "projects";
    case RootKind::samples: return "samples";
    case RootKind::presets: return "presets";
    case RootKind::plugins: return "plugins";
  }
  return "projects";
}

RootKind root_kind_of_word(std::string_view word) {
  if (word == "samples") return RootKind::samples;
  if (word == "presets") return RootKind::presets;
  if (word == "plugins") return RootKind::plugins;
  return RootKind::projects;
}

Result<std::vector<RootRow>> list_roots(Library& lib, std::optional<RootKind> kind) {
  return detail::guarded([&] {
    auto s = lib.cached("SELECT path, kind, enabled, last_scan_at FROM scan_roots WHERE ?1 IS NULL OR kind = ?1 ORDER BY path");
    if (kind) s->bind(1, std::string(root_kind_word(*kind)));
    else s->bind(1);
    std::vector<RootRow> out;
    while (s->executeStep())
      out.push_back({detail::col_text(s->getColumn(0)), root_kind_of_word(detail::col_text(s->getColumn(1))),
                     detail::col_flag(s->getColumn(2)), detail::col_opt_i64(s->getColumn(3))});
    return out;
  });
}

Result<void> add_root(Library& lib, std::string_view path, RootKind kind) {
  return detail::guarded([&] {
    auto s = lib.cached("INSERT INTO scan_roots(path, kind, enabled) VALUES (?1, ?2, 1) ON CONFLICT(path) DO NOTHING");
    s->bind(1, std::string(path));
    s->bind(2, std::string(root_kind_word(kind)));
    s->exec();
  });
}

Result<void> remove_root(Library& lib, std::string_view path) {
  auto& conn = lib.conn();
  auto removed = detail::guarded([&]() -> Result<void> {
    // Immediate, so that the read of the other roots and the writes see one state.
    conn.exec("BEGIN IMMEDIATE");
    if (auto forgot = sample_folders::forget_folder(conn, path); !forgot) {
      detail::rollback_quietly(conn);
      return std::unexpected(forgot.error());
    }
    SQLite::Statement s(conn, "DELETE FROM scan_roots WHERE path = ?1");
    s.bind(1, std::string(path));
    s.exec();
    conn.exec("COMMIT");
    return {};
  });
  if (!removed) {
    detail::rollback_quietly(conn);
    return removed;
  }
  auto rebound = playlists::rebind_after_scan(lib);
  if (!rebound) return std::unexpected(rebound.error());
  return {};
}

Result<std::optional<RootKind>> root_kind(Library& lib, std::string_view path) {
  return detail::guarded([&]() -> std::optional<RootKind> {
    auto s = lib.cached("SELECT kind FROM scan_roots WHERE path = ?1");
    s->bind(1, std::string(path));
    if (!s->executeStep()) return std::nullopt;
    return root_kind_of_word(detail::col_text(s->getColumn(0)));
  });
}

Result<bool> is_scanned_set(Library& lib, std::string_view path) {
  return detail::guarded([&] {
    auto s = lib.cached("SELECT EXISTS(SELECT 1 FROM set_files WHERE path = ?1)");
    s->bind(1, std::string(path));
    s->executeStep();
    return detail::col_flag(s->getColumn(0));
  });
}

}  // namespace library::query
