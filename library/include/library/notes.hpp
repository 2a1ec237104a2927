#pragma once
// The user's notes on projects, samples, plug-ins, presets and chains, keyed by
// the item's stable key (a project's root path, a plug-in's device identifier).

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "library/library.hpp"

namespace library::notes {

enum class NoteKind { project, sample, plugin, preset, chain };
// The kind word, singular or with one trailing "s"; case-sensitive.
std::optional<NoteKind> parse_note_kind(std::string_view text);
std::string_view note_kind_name(NoteKind kind);

// Entity key -> body for every note of the kind.
Result<std::unordered_map<std::string, std::string>> load_notes(Library& lib, NoteKind kind);

}  // namespace library::notes
