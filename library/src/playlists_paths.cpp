/*
 * Appends a fixed playlists subpath to a folder without touching the disk.
 */
#include "library/playlists.hpp"

namespace library::playlists {

std::filesystem::path legacy_playlists_root_under(const std::filesystem::path& folder) {
  return folder / "Music" / "Pellowyn" / "Playlists";
}

}  // namespace library::playlists
