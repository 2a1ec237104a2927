// Playlist rows: names, creation, renaming, deletion and the change mark.
#include <SQLiteCpp/Statement.h>
#include <fmt/format.h>
#include <sqlite3.h>

#include <algorithm>

#include "common/text.hpp"
#include "common/time.hpp"
#include "library/playlists/playlists.hpp"
#include "store/sql_util.hpp"

namespace library::playlists {
namespace {

// The unique index on (kind, name COLLATE NOCASE) of user playlists is the
// only unique rule a name write can break.
bool name_taken(const LibraryError& e) {
  // The extended code is compared because the plain constraint code also covers other broken
  // rules, such as checks and foreign keys.
  return e.is<LibraryError::Db>() && e.as<LibraryError::Db>().extended_code == SQLITE_CONSTRAINT_UNIQUE;
}

}  // namespace

// A clock set before 1970 gives 0 instead of a negative time.
std::int64_t now() { return std::max<std::int64_t>(0, common::time::now_unix_seconds()); }

Result<std::string> clean_name(std::string_view name) {
  auto trimmed = common::text::trim(name);
  if (trimmed.empty()) return std::unexpected(LibraryError::message("give the playlist a name"));
  std::size_t chars = 0;
  bool hidden = false;
  // Counts characters, not bytes: a two-byte letter such as é adds one to chars. The loop also
  // runs on after a hidden character, so both checks below see the whole name.
  for (std::size_t pos = 0; pos < trimmed.size(); ++chars) {
    const char32_t c = common::text::next_code_point(trimmed, pos);
    hidden = hidden || common::text::is_control(c) || common::text::is_bidi_control(c);
  }
  // The name becomes a folder's name: a line break or a mark that reorders
  // the text would make it show something else than it is.
  if (hidden)
    return std::unexpected(LibraryError::message(
        "a playlist name cannot hold line breaks, control characters or marks that reverse the text"));
  if (chars > kMaxNameChars)
    return std::unexpected(
        LibraryError::message(fmt::format("a playlist name can be at most {} characters", kMaxNameChars)));
  return trimmed;
}

Result<Playlist> create_playlist(Library& lib, PlaylistKind kind, std::string_view name) {
  auto cleaned = clean_name(name);
  if (!cleaned) return detail::fail(cleaned);
  // Both times come from the one bound value, so a new playlist has equal creation and change
  // times.
  const auto id = detail::guarded([&] {
    SQLite::Statement s(lib.conn(),
                        "INSERT INTO playlists(kind, name, created_at, updated_at) VALUES (?1, ?2, ?3, ?3)");
    s.bind(1, std::string(kind_word(kind)));
    s.bind(2, *cleaned);
    s.bind(3, static_cast<int64_t>(now()));
    s.exec();
    return static_cast<std::int64_t>(lib.conn().getLastInsertRowid());
  });
  if (!id) {
    // Only a broken unique rule becomes PlaylistExists; other database errors pass through
    // unchanged.
    if (name_taken(id.error())) return std::unexpected(LibraryError(LibraryError::PlaylistExists{*cleaned}));
    return detail::fail(id);
  }
  // Reads the row back, so the caller gets the same shape as from get_playlist, counts included.
  return require_playlist(lib, *id);
}

Result<bool> delete_playlist(Library& lib, std::int64_t id) {
  return detail::guarded([&] {
    SQLite::Statement s(lib.conn(), "DELETE FROM playlists WHERE id = ?1");
    s.bind(1, static_cast<int64_t>(id));
    // An unknown id gives false, not an error. Only the database is changed here; removing copied
    // files is the work of remove_copies and delete_folder.
    return s.exec() == 1;
  });
}

// Expects a name that clean_name has already passed, as nothing is checked here. An unknown id
// updates no row and still counts as success.
Result<void> write_name(Library& lib, std::int64_t id, std::string_view cleaned) {
  auto written = detail::guarded([&] {
    SQLite::Statement s(lib.conn(), "UPDATE playlists SET name = ?2, updated_at = ?3 WHERE id = ?1");
    s.bind(1, static_cast<int64_t>(id));
    s.bind(2, std::string(cleaned));
    s.bind(3, static_cast<int64_t>(now()));
    s.exec();
  });
  if (!written && name_taken(written.error()))
    return std::unexpected(LibraryError(LibraryError::PlaylistExists{std::string(cleaned)}));
  return written;
}

// Moves only the change time. It succeeds without effect when the playlist is gone.
Result<void> touch(Library& lib, std::int64_t id) {
  return detail::guarded([&] {
    auto s = lib.cached("UPDATE playlists SET updated_at = ?2 WHERE id = ?1");
    s->bind(1, static_cast<int64_t>(id));
    s->bind(2, static_cast<int64_t>(now()));
    s->exec();
  });
}

Result<void> fail(Library& lib, std::int64_t id, std::string_view entity_key, CopyStatus state,
                  std::string_view text) {
  // The copy calls this once per troubled item, so the statement stays prepared.
  const CopyStatus mark = state == CopyStatus::failed ? CopyStatus::failed : CopyStatus::missing_source;
  return detail::guarded([&] {
    // Only the state and its text change. The recorded copy path, size and time stay as they were.
    auto s = lib.cached(
        "UPDATE playlist_items SET copy_status = ?3, copy_error = ?4 WHERE playlist_id = ?1 AND entity_key = ?2");
    s->bind(1, static_cast<int64_t>(id));
    s->bind(2, std::string(entity_key));
    s->bind(3, std::string(mark.word()));
    s->bind(4, std::string(text));
    s->exec();
  });
}

}  // namespace library::playlists
