#pragma once
// Playlists: where their copied folders live.

#include <filesystem>

namespace library::playlists {

// Where the earlier edition of the product kept its playlist copies, under a
// home folder: folder/Music/Pellowyn/Playlists. Path arithmetic only.
std::filesystem::path legacy_playlists_root_under(const std::filesystem::path& folder);

}  // namespace library::playlists
