/*
 * Reads playlists from the database, one by id or all of a kind, each with counts of its items by
 * copy state. Both ways share one select and one row reader, so the select's column order and the
 * reader's indexes must change together. The words for kinds are translated through the kinds
 * table, whose row order stands for the enum values. Database errors come back as error values,
 * and a missing playlist is told apart from a failed read.
 */
#include <SQLiteCpp/Statement.h>
#include <fmt/format.h>

#include "library/playlists/playlists.hpp"
#include "playlists/playlists_kinds.hpp"
#include "store/sql_util.hpp"

namespace library::playlists {
namespace {

// The common select of one playlist with its counts; callers add the condition.
constexpr const char* kSelect =
    "SELECT p.id, p.kind, p.name, p.folder_path, p.created_at, p.updated_at, count(i.entity_key), "
    "coalesce(sum(i.copy_status = 'copied'), 0), coalesce(sum(i.copy_status = 'pending'), 0), "
    "coalesce(sum(i.copy_status IN ('missing_source', 'failed', 'orphaned')), 0), p.auto_key, p.auto_rule, "
    "p.auto_refreshed_at, (SELECT count(*) FROM auto_playlist_exclusions x WHERE x.playlist_id = p.id) "
    "FROM playlists p LEFT JOIN playlist_items i ON i.playlist_id = p.id";

// One row of the common select. Throws on a damaged row, which guarded turns
// into a database error.
Playlist read_playlist(SQLite::Statement& s) {
  // The column numbers follow the select above by position; a column inserted there shifts those
  // after it.
  Playlist p;
  p.id = detail::col_i64(s.getColumn(0));
  const auto kind = detail::col_text(s.getColumn(1));
  const auto parsed = kind_of_word(kind);
  // The table's check allows only the four kinds; anything else is a damaged row.
  if (!parsed) throw std::runtime_error("playlist " + std::to_string(p.id) + " has the kind " + kind);
  p.kind = *parsed;
  p.name = detail::col_text(s.getColumn(2));
  p.folder_path = detail::col_opt_text(s.getColumn(3));
  p.created_at = detail::col_i64(s.getColumn(4));
  p.updated_at = detail::col_i64(s.getColumn(5));
  // An empty playlist still gives one joined row, with a null entity_key that count skips, so this
  // is 0.
  p.item_count = detail::col_i64(s.getColumn(6));
  p.copied = detail::col_i64(s.getColumn(7));
  p.pending = detail::col_i64(s.getColumn(8));
  p.needs_attention = detail::col_i64(s.getColumn(9));
  p.auto_key = detail::col_opt_text(s.getColumn(10));
  p.auto_rule = detail::col_opt_text(s.getColumn(11));
  p.auto_refreshed_at = detail::col_opt_i64(s.getColumn(12));
  p.excluded_count = detail::col_i64(s.getColumn(13));
  return p;
}

}  // namespace

std::string_view kind_word(PlaylistKind kind) { return kinds::row(kind).word; }

std::optional<PlaylistKind> kind_of_word(std::string_view word) {
  // The index of the matching row is the enum value, so reordering the table would silently change
  // what stored words mean.
  for (std::size_t i = 0; i < kinds::kTable.size(); ++i)
    if (kinds::kTable[i].word == word) return static_cast<PlaylistKind>(i);
  return std::nullopt;
}

Result<std::optional<Playlist>> get_playlist(Library& lib, std::int64_t id) {
  return detail::guarded([&]() -> std::optional<Playlist> {
    // Without GROUP BY an aggregate select gives one row even for an unknown id. With it there is
    // no row, and the id reads as missing.
    SQLite::Statement s(lib.conn(), std::string(kSelect) + " WHERE p.id = ?1 GROUP BY p.id");
    s.bind(1, static_cast<int64_t>(id));
    if (!s.executeStep()) return std::nullopt;
    return read_playlist(s);
  });
}

Result<Playlist> require_playlist(Library& lib, std::int64_t id) {
  auto found = get_playlist(lib, id);
  // Two layers are checked: the outer one is a failed read, the inner one an id without a
  // playlist.
  if (!found) return std::unexpected(found.error());
  if (!*found) return std::unexpected(LibraryError::message(fmt::format("no playlist with id {}", id)));
  return std::move(**found);
}

Result<std::vector<Playlist>> list_playlists(Library& lib, PlaylistKind kind, Which which) {
  // A playlist with an auto_key is a curation and one without is the user's own, so the two lists
  // never overlap.
  static const std::string kUser =
      std::string(kSelect) + " WHERE p.kind = ?1 AND p.auto_key IS NULL GROUP BY p.id ORDER BY p.name COLLATE NOCASE";
  static const std::string kCurations = std::string(kSelect) +
                                        " WHERE p.kind = ?1 AND p.auto_key IS NOT NULL GROUP BY p.id ORDER BY p.name "
                                        "COLLATE NOCASE";
  return detail::guarded([&] {
    SQLite::Statement s(lib.conn(), which == Which::user_playlists ? kUser : kCurations);
    s.bind(1, std::string(kind_word(kind)));
    std::vector<Playlist> out;
    while (s.executeStep()) out.push_back(read_playlist(s));
    return out;
  });
}

}  // namespace library::playlists
