#pragma once
// The user's notes on projects, samples, plug-ins, presets and chains, keyed by
// the item's stable key (a project's root path, a plug-in's device identifier).

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "library/store/library.hpp"

namespace library::notes {

enum class NoteKind { project, sample, plugin, preset, chain };
// The kind word, singular or with one trailing "s"; case-sensitive.
std::optional<NoteKind> parse_note_kind(std::string_view text);
std::string_view note_kind_name(NoteKind kind);

// Longest note body, in Unicode scalar values.
inline constexpr std::size_t kMaxNoteChars = 10000;

struct Note {
  std::string entity_key;  // as it was asked for
  std::string body;
  std::int64_t created_at = 0;
  std::int64_t updated_at = 0;
  NoteKind kind = NoteKind::project;

  bool operator==(const Note&) const = default;
};

// Entity key -> body for every note of the kind.
Result<std::unordered_map<std::string, std::string>> load_notes(Library& lib, NoteKind kind);
// The note stored under exactly this key; none when there is none.
Result<std::optional<Note>> get_note(Library& lib, NoteKind kind, std::string_view entity_key);
// Stores the body as given (a second save keeps the first `created_at`) and
// returns the stored note; a blank body deletes the note and returns none.
// Refuses a blank key and a body longer than kMaxNoteChars.
Result<std::optional<Note>> set_note(Library& lib, NoteKind kind, std::string_view entity_key, std::string_view body);

}  // namespace library::notes
