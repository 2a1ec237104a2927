#pragma once
// Playlists: where their copied folders live.

#include <cstdint>
#include <filesystem>

#include "library/library.hpp"

namespace library::playlists {

// Where the earlier edition of the product kept its playlist copies, under a
// home folder: folder/Music/Pellowyn/Playlists. Path arithmetic only.
std::filesystem::path legacy_playlists_root_under(const std::filesystem::path& folder);

// Re-points every playlist item at the current row of the entity its key
// names, or at its own rowid negated when that entity is gone. Returns the
// number of items changed.
Result<std::int64_t> rebind_after_scan(Library& lib);

}  // namespace library::playlists
