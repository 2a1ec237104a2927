/*
 * Stores free-text notes under an entity kind and a text key, read either a whole kind at a time
 * or singly. set_note checks the key and the length before it touches the database, then deletes
 * or upserts, and reads the row back through get_note so the caller gets the stored timestamps.
 */
#include "library/marks/notes.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "common/text.hpp"
#include "common/time.hpp"
#include "store/sql_util.hpp"

namespace library::notes {

std::string_view note_kind_name(NoteKind kind) {
  switch (kind) {
    case NoteKind::project: return "project";
    case NoteKind::sample: return "sample";
    case NoteKind::plugin: return "plugin";
    case NoteKind::preset: return "preset";
    case NoteKind::chain: return "chain";
  }
  return "project";
}

std::optional<NoteKind> parse_note_kind(std::string_view text) {
  // Plurals are accepted by dropping one s, so "chains" parses as chain.
  if (text.ends_with('s')) text.remove_suffix(1);
  for (auto k : {NoteKind::project, NoteKind::sample, NoteKind::plugin, NoteKind::preset, NoteKind::chain})
    if (note_kind_name(k) == text) return k;
  return std::nullopt;
}

Result<std::unordered_map<std::string, std::string>> load_notes(Library& lib, NoteKind kind) {
  return detail::guarded([&] {
    auto s = lib.cached("SELECT entity_key, body FROM notes WHERE entity_kind = ?1");
    s->bind(1, std::string(note_kind_name(kind)));
    std::unordered_map<std::string, std::string> out;
    while (s->executeStep()) out[detail::col_text(s->getColumn(0))] = detail::col_text(s->getColumn(1));
    return out;
  });
}

Result<std::optional<Note>> get_note(Library& lib, NoteKind kind, std::string_view entity_key) {
  return detail::guarded([&]() -> std::optional<Note> {
    auto s = lib.cached("SELECT body, created_at, updated_at FROM notes WHERE entity_kind = ?1 AND entity_key = ?2");
    s->bind(1, std::string(note_kind_name(kind)));
    s->bind(2, std::string(entity_key));
    if (!s->executeStep()) return std::nullopt;
    return Note{std::string(entity_key), detail::col_text(s->getColumn(0)), detail::col_i64(s->getColumn(1)),
                detail::col_i64(s->getColumn(2)), kind};
  });
}

Result<std::optional<Note>> set_note(Library& lib, NoteKind kind, std::string_view entity_key, std::string_view body) {
  // Trimming serves this check alone; the key is stored and looked up exactly as passed.
  if (common::text::trim_view(entity_key).empty())
    return std::unexpected(
        LibraryError::message(fmt::format("a {} note needs the item's key", note_kind_name(kind))));
  // The limit counts characters as the producer typed them, leading and
  // trailing spaces included, since those are stored too.
  const std::size_t chars = common::text::char_count(body);
  if (chars > kMaxNoteChars)
    return std::unexpected(LibraryError::message(
        fmt::format("A note can be at most {} characters. This one is {}.", kMaxNoteChars, chars)));

  auto written = detail::guarded([&] {
    // A body of nothing but whitespace removes the note instead of storing a blank one. Removing a
    // note that does not exist succeeds too.
    if (common::text::trim_view(body).empty()) {
      auto s = lib.cached("DELETE FROM notes WHERE entity_kind = ?1 AND entity_key = ?2");
      s->bind(1, std::string(note_kind_name(kind)));
      s->bind(2, std::string(entity_key));
      s->exec();
      return false;
    }
    // ?4 fills both timestamps on insert. The conflict clause leaves out created_at, so an edited
    // note keeps its first creation time.
    auto s = lib.cached(
        "INSERT INTO notes(entity_kind, entity_key, body, created_at, updated_at) VALUES (?1, ?2, ?3, ?4, ?4) "
        "ON CONFLICT(entity_kind, entity_key) DO UPDATE SET body = excluded.body, updated_at = excluded.updated_at");
    s->bind(1, std::string(note_kind_name(kind)));
    s->bind(2, std::string(entity_key));
    s->bind(3, std::string(body));
    s->bind(4, static_cast<int64_t>(std::max<std::int64_t>(0, common::time::now_unix_seconds())));
    s->exec();
    return true;
  });
  if (!written) return detail::fail(written);
  // false means the note was removed: a success that holds no note, unlike the error returned
  // above.
  if (!*written) return std::optional<Note>{};
  return get_note(lib, kind, entity_key);
}

}  // namespace library::notes
