/*
 * Loads notes by kind from the library database and maps kinds to and from the singular words
 * stored in entity_kind.
 */
#include "library/notes.hpp"

#include "sql_util.hpp"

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
  // One trailing "s" is dropped, so "samples" and "sample" both match; "s" alone becomes empty and
  // gives nullopt.
  if (text.ends_with('s')) text.remove_suffix(1);
  for (auto k : {NoteKind::project, NoteKind::sample, NoteKind::plugin, NoteKind::preset, NoteKind::chain})
    if (note_kind_name(k) == text) return k;
  return std::nullopt;
}

Result<std::unordered_map<std::string, std::string>> load_notes(Library& lib, NoteKind kind) {
  return detail::guarded([&] {
    auto s = lib.cached("SELECT entity_key, body FROM notes WHERE entity_kind = ?1");
    s->bind(1, std::string(note_kind_name(kind)));
    // Keyed by entity_key: should a key come twice, the body read last stays.
    std::unordered_map<std::string, std::string> out;
    while (s->executeStep()) out[detail::col_text(s->getColumn(0))] = detail::col_text(s->getColumn(1));
    return out;
  });
}

}  // namespace library::notes
