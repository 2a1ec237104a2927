#pragma once
// The fixed table of playlist kinds: the stored word, and the library table
// each kind's items come from with the SQL pieces that read them. These are
// the only identifiers the playlist statements are built from.

#include <array>
#include <string_view>

#include "library/playlists/playlists.hpp"

namespace library::playlists::kinds {

struct KindRow {
  std::string_view word;           // playlists.kind
  std::string_view table;          // the entity table, aliased e where it is joined
  std::string_view key;            // its natural key, stored as playlist_items.entity_key
  std::string_view label;          // its display name, stored as playlist_items.label
  std::string_view source_path;    // the item's source file, over e
  std::string_view source_exists;  // whether that source is there, over e
};

// In the order of PlaylistKind. A gone preset has no source: its NULL presence
// reads as present only while the row itself is there.
inline constexpr std::array<KindRow, 4> kTable = {{
    {"project", "projects", "root_path", "name", "e.root_path", "e.id IS NOT NULL"},
    {"plugin", "plugins", "dev_identifier", "name", "NULL", "e.id IS NOT NULL"},
    {"sample", "samples", "identity", "file_name", "e.resolved_path", "coalesce(e.exists_on_disk, 0)"},
    {"preset", "presets", "identity", "name", "e.resolved_path",
     "CASE WHEN e.id IS NULL THEN 0 ELSE coalesce(e.exists_on_disk, 1) END"},
}};

inline const KindRow& row(PlaylistKind kind) { return kTable[static_cast<std::size_t>(kind)]; }

}  // namespace library::playlists::kinds
