/*
 * Keeps the table of folders to scan and looks up scanned sets by their path. A folder comes in
 * through add_root, which stores the resolved text that root_folder returns. To take one out,
 * remove_root asks stored_root for the spelling held in the table, deletes that row in a
 * transaction and then has the playlists rebound. Failures travel back as the error of a Result,
 * while an empty optional or list means that nothing matched.
 */
#include <SQLiteCpp/Statement.h>

#include "common/paths.hpp"
#include "common/text.hpp"
#include "library/playlists/playlists.hpp"
#include "library/query/roots.hpp"
#include "library/scan/sample_folders.hpp"
#include "library/store/paths.hpp"
#include "platform/system_roots.hpp"
#include "store/sql_util.hpp"

namespace library::query {

// These words are what scan_roots.kind holds, so root_kind_of_word must change together with them:
// a stored word it does not know reads back as projects.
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
    // With NULL bound, the first test is true and all rows pass; with "samples" bound it is false
    // and the kind comparison decides.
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

Result<std::string> root_folder(std::string_view path, RootKind kind) {
  return root_folder(path, kind, platform::system_roots::home_dir());
}

// Gives the text to store for a root. A relative path such as "Samples/Kicks" is an error for
// every kind, plug-ins included, because that test comes first.
Result<std::string> root_folder(std::string_view path, RootKind kind, const std::optional<std::filesystem::path>& home) {
  const std::filesystem::path given{std::string(path)};
  // A relative path would be read against wherever the program started.
  if (!given.is_absolute()) return std::unexpected(LibraryError::message("Quorvelle needs the folder's full location."));
  // Plug-ins are installed into the system's trees; every other kind holds
  // the producer's own files.
  if (kind == RootKind::plugins) return paths::real_or_lexical(given).native();
  auto folder = paths::refuse_system_folder(given, home);
  if (!folder) return std::unexpected(folder.error());
  return folder->native();
}

Result<void> add_root(Library& lib, std::string_view path, RootKind kind) {
  auto folder = root_folder(path, kind);
  if (!folder) return std::unexpected(folder.error());
  return detail::guarded([&] {
    // A path already in the table keeps its kind and enabled flag, and the call still succeeds:
    // adding a samples folder again as presets leaves it as samples.
    auto s = lib.cached("INSERT INTO scan_roots(path, kind, enabled) VALUES (?1, ?2, 1) ON CONFLICT(path) DO NOTHING");
    s->bind(1, *folder);
    s->bind(2, std::string(root_kind_word(kind)));
    s->exec();
  });
}

// Finds how a folder is spelt in the table. The result is the stored text and not the resolved
// one, since the DELETE in remove_root compares text exactly.
Result<std::optional<std::string>> stored_root(Library& lib, std::string_view path) {
  auto exact = root_kind(lib, path);
  if (!exact) return std::unexpected(exact.error());
  // An exact match wins before any path is resolved.
  if (*exact) return std::optional<std::string>(path);
  auto rows = list_roots(lib, std::nullopt);
  if (!rows) return std::unexpected(rows.error());
  // Roots kept by an earlier version may be spelt otherwise too: both sides
  // are resolved.
  const auto folder = paths::real_or_lexical(std::filesystem::path(std::string(path)));
  // Rows come in path order, so if several resolve to the same folder the first spelling is
  // returned.
  for (const auto& row : *rows)
    if (common::paths::equal(paths::real_or_lexical(row.path), folder)) return std::optional<std::string>(row.path);
  return std::optional<std::string>{};
}

Result<void> remove_root(Library& lib, std::string_view given) {
  auto stored = stored_root(lib, given);
  if (!stored) return std::unexpected(stored.error());
  // When no root matches, the given text is used as it stands: the DELETE then touches no row,
  // which is not an error.
  const std::string path = stored->value_or(std::string(given));
  auto& conn = lib.conn();
  auto removed = detail::guarded([&]() -> Result<void> {
    // Immediate, so that the read of the other roots and the writes see one state.
    conn.exec("BEGIN IMMEDIATE");
    // Runs on the connection that holds the open transaction, so a failure here leaves the root's
    // row in place.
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
  // The deletion is already committed here, so an error from rebinding does not mean that the root
  // is still stored.
  auto rebound = playlists::rebind_after_scan(lib);
  if (!rebound) return std::unexpected(rebound.error());
  return {};
}

// Compares the path as text, without resolving it. An empty optional means no such row, as
// distinct from a failed query.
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

// Finds the stored paths behind a displayed one. Different bytes can be displayed alike, hence a
// list and not a single path.
Result<std::vector<std::string>> scanned_sets_shown_as(Library& lib, std::string_view shown) {
  auto exact = is_scanned_set(lib, shown);
  if (!exact) return std::unexpected(exact.error());
  if (*exact) return std::vector<std::string>{std::string(shown)};
  // Only a replaced letter can stand for bytes that are not UTF-8; the text
  // before the first one is the stored path's own.
  constexpr std::string_view kReplaced = "\xEF\xBF\xBD";
  const auto cut = shown.find(kReplaced);
  if (cut == std::string_view::npos) return std::vector<std::string>{};
  return detail::guarded([&] {
    // As blobs, both sides are measured in bytes, as cut is. For a prefix "/é/" cut is 4, while
    // substr on text would take four characters, one too many.
    auto s = lib.cached(
        "SELECT DISTINCT path FROM set_files WHERE substr(CAST(path AS BLOB), 1, ?2) = CAST(?1 AS BLOB) ORDER BY path");
    s->bind(1, std::string(shown.substr(0, cut)));
    s->bind(2, static_cast<std::int64_t>(cut));
    std::vector<std::string> out;
    while (s->executeStep()) {
      auto path = detail::col_text(s->getColumn(0));
      // The prefix narrows the candidates; this comparison of the whole displayed text decides.
      if (common::text::lossy_utf8(path) == shown) out.push_back(std::move(path));
    }
    return out;
  });
}

}  // namespace library::query
