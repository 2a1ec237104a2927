#pragma once
// Playlists: reading one back, and where their copied folders live.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "library/library.hpp"

namespace library::playlists {

enum class PlaylistKind { project, plugin, sample, preset };
// "project", "plugin", "sample", "preset": the stored text and the word shown.
std::string_view kind_word(PlaylistKind kind);
std::optional<PlaylistKind> kind_of_word(std::string_view word);

// One playlist with its item counts.
struct Playlist {
  std::int64_t id = 0;
  PlaylistKind kind = PlaylistKind::project;
  std::string name;
  std::optional<std::string> folder_path;
  std::int64_t created_at = 0;
  std::int64_t updated_at = 0;
  std::int64_t item_count = 0;
  std::int64_t copied = 0;
  std::int64_t pending = 0;
  std::int64_t needs_attention = 0;  // missing source, failed or orphaned copies
  std::optional<std::string> auto_key;
  std::optional<std::string> auto_rule;
  std::optional<std::int64_t> auto_refreshed_at;
  std::int64_t excluded_count = 0;
};

// None when no playlist has the id.
Result<std::optional<Playlist>> get_playlist(Library& lib, std::int64_t id);

// Where the earlier edition of the product kept its playlist copies, under a
// home folder: folder/Music/Pellowyn/Playlists. Path arithmetic only.
std::filesystem::path legacy_playlists_root_under(const std::filesystem::path& folder);

// Re-points every playlist item at the current row of the entity its key
// names, or at its own rowid negated when that entity is gone. Returns the
// number of items changed.
Result<std::int64_t> rebind_after_scan(Library& lib);

}  // namespace library::playlists
