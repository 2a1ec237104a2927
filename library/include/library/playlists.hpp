#pragma once
// Playlists: named, ordered lists of projects, plug-ins, samples or presets,
// their items, and where the copied folders of sample playlists live.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "library/library.hpp"

namespace library::playlists {

enum class PlaylistKind { project, plugin, sample, preset };
// "project", "plugin", "sample", "preset": the stored text and the word shown.
std::string_view kind_word(PlaylistKind kind);
std::optional<PlaylistKind> kind_of_word(std::string_view word);

// Where a sample item's copy stands. Items of the other kinds have none.
class CopyStatus {
 public:
  enum Value { pending, copied, missing_source, failed, orphaned };
  constexpr CopyStatus(Value v) : v_(v) {}  // NOLINT: implicit, like an enum
  constexpr operator Value() const { return v_; }
  // Exactly the five stored words, case included; none for any other text.
  static std::optional<CopyStatus> parse(std::string_view word);
  // "pending", "copied", "missing_source", "failed", "orphaned".
  std::string_view word() const;

 private:
  Value v_;
};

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

// One item as the item listing reads it, with what the library knows of its
// entity now.
struct PlaylistItem {
  std::int64_t entity_id = 0;  // negative while the entity is not in the library
  std::string entity_key;      // the entity's natural key; names it across rescans
  std::string label;           // the entity's name when it was added
  std::int64_t position = 0;
  std::int64_t added_at = 0;
  std::optional<std::string> copy_path;  // relative to the playlist's folder
  std::optional<CopyStatus> copy_status;
  std::optional<std::int64_t> copy_size;
  std::optional<std::int64_t> copy_mtime;
  std::optional<std::string> copy_error;
  bool in_library = false;
  std::optional<std::string> source_path;
  bool source_exists = false;
  bool pinned = false;
  std::optional<std::string> origin;
};

// What one call of add_items did.
struct AddReport {
  std::int64_t added = 0;
  std::int64_t already_present = 0;
  std::vector<std::int64_t> unknown;  // given ids with no row of the kind, in the order given
};

// Which playlists of a kind a listing shows.
enum class Which { user_playlists, curations };

// Membership: entity id to the (playlist id, playlist name) pairs that hold it.
using Membership = std::map<std::int64_t, std::vector<std::pair<std::int64_t, std::string>>>;

// The name trimmed of Unicode white space; refused when nothing is left or
// when it is longer than kMaxNameChars characters (it becomes a folder name).
inline constexpr std::size_t kMaxNameChars = 120;
Result<std::string> clean_name(std::string_view name);

// A new, empty playlist; the name is cleaned first. A name another user
// playlist of the kind already has, in any ASCII case, is PlaylistExists.
Result<Playlist> create_playlist(Library& lib, PlaylistKind kind, std::string_view name);
// None when no playlist has the id.
Result<std::optional<Playlist>> get_playlist(Library& lib, std::int64_t id);
// As get_playlist, with "no playlist with id N" for an unknown id.
Result<Playlist> require_playlist(Library& lib, std::int64_t id);
// The user playlists or the Curations of one kind, by name without regard to case.
Result<std::vector<Playlist>> list_playlists(Library& lib, PlaylistKind kind, Which which);
// True when a row was deleted; its items and exclusions go with it. The disk
// is not touched.
Result<bool> delete_playlist(Library& lib, std::int64_t id);
// Renames the row to an already cleaned name and marks it changed.
Result<void> write_name(Library& lib, std::int64_t id, std::string_view cleaned);

// Items in position order, a page at a time; the largest limit means all.
Result<std::vector<PlaylistItem>> list_items(Library& lib, std::int64_t id, std::uint64_t limit,
                                             std::uint64_t offset);
// Appends the entities of the given ids, in order, in one transaction: all of
// them or, on a database error, none.
Result<AddReport> add_items(Library& lib, std::int64_t id, std::span<const std::int64_t> entity_ids);
// Removes the items whose entity ids are given and closes the gaps, in one
// transaction. Returns the removed items as they were; ids that name no item
// are ignored, and when none does nothing changes.
Result<std::vector<PlaylistItem>> remove_items(Library& lib, std::int64_t id,
                                               std::span<const std::int64_t> entity_ids);
// Positions 0 to n-1 in the current order; runs inside the caller's transaction.
Result<void> renumber(Library& lib, std::int64_t id);
// The playlists of the kind, Curations included, holding each given entity,
// by name without regard to case. Entities in none have no entry. Any number
// of ids.
Result<Membership> playlists_for(Library& lib, PlaylistKind kind, std::span<const std::int64_t> entity_ids);

// Marks the playlist changed now.
Result<void> touch(Library& lib, std::int64_t id);
// Unix time in whole seconds; 0 when the clock reads before 1970.
std::int64_t now();
// Marks one item's copy as failed (state `failed`) or its source as unusable
// (any other state), with the text to show.
Result<void> fail(Library& lib, std::int64_t id, std::string_view entity_key, CopyStatus state, std::string_view text);

// Where the earlier edition of the product kept its playlist copies, under a
// home folder: folder/Music/Pellowyn/Playlists. Path arithmetic only.
std::filesystem::path legacy_playlists_root_under(const std::filesystem::path& folder);

// Re-points every playlist item at the current row of the entity its key
// names, or at its own rowid negated when that entity is gone. Returns the
// number of items changed.
Result<std::int64_t> rebind_after_scan(Library& lib);

}  // namespace library::playlists
