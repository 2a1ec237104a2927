#pragma once
// Playlists: named, ordered lists of projects, plug-ins, samples or presets,
// their items, and where the copied folders of sample playlists live.

#include <atomic>
#include <cstdint>
#include <expected>
#include <mutex>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "library/store/library.hpp"
#include "platform/fs.hpp"
#include "platform/fs_write.hpp"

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

// ---- Folders of sample playlists.

// The folder all playlist folders live under: the "playlists_root" setting
// when it is not blank (used as stored), else default_playlists_root().
// Nothing is created.
Result<std::filesystem::path> playlists_root(Library& lib);
// playlists_root_under the home folder (HOME; "." when it is unset).
std::filesystem::path default_playlists_root();
// folder/Music/Quorvelle/Playlists. Path arithmetic only.
std::filesystem::path playlists_root_under(const std::filesystem::path& folder);
// Where the earlier edition of the product kept its playlist copies, under a
// home folder: folder/Music/Pellowyn/Playlists. Path arithmetic only.
std::filesystem::path legacy_playlists_root_under(const std::filesystem::path& folder);

// The subfolder of the root that holds the Curations' folders.
inline constexpr std::string_view kCurationsFolder = "Curations";

// One path component made safe: control characters and the characters file
// systems and Live's browser stumble over dropped, runs of white space made
// one blank, no white space at the ends and no leading full stop. May be empty.
std::string clean_component(std::string_view text);
// The folder name of a playlist name: cleaned, at most 64 bytes, "Playlist"
// when nothing is left.
std::string slugify(std::string_view name);
// A file name of at most `limit` bytes (cut at character boundaries) keeping
// a short extension; "file" when the stem cleans to nothing.
std::string sanitize_file_name(std::string_view name, std::size_t limit);
// A path in `folder` where nothing exists yet: the name itself, else
// "name (2).ext" up to 9999, else the name with the current seconds. Nothing
// holds the name afterwards: write it with a move that never replaces.
std::filesystem::path collision_free(const std::filesystem::path& folder, std::string_view name);
// Whether the file (links followed) still has exactly this size and
// modification second: the copy the program made and recorded.
bool still_ours(const std::filesystem::path& path, std::int64_t size, std::int64_t mtime_secs);
// The same, for details already looked up.
bool still_ours(const platform::fs::Metadata& metadata, std::int64_t size, std::int64_t mtime_secs);
// Modification time in whole Unix seconds; none before 1970.
std::optional<std::int64_t> mtime_secs(const platform::fs::Metadata& metadata);

// A folder path under `base` for `slug` that no other playlist records,
// compared without regard to case as the volumes the program targets
// compare names: base/slug, then "slug (2)" up to "slug (999)". Under the
// root, "Curations" in any case is kept for the Curations' folder.
Result<std::filesystem::path> free_folder(Library& lib, const std::filesystem::path& base, std::string_view slug,
                                          std::int64_t id, bool base_is_root);
// A playlist folder opened for writing: from `root` down when the folder lies
// below it, else from the folder's own parent, made when `create`. A link on
// the way is refused ("… is a link — Quorvelle does not write through it"),
// so nothing is ever written through one.
Result<platform::fs::FolderBelow> open_folder(const std::filesystem::path& root, const std::filesystem::path& folder,
                                              bool create);
// The folder of a sample playlist, made (with its parents) and recorded when
// needed. Curations' folders live in root/"Curations".
Result<std::filesystem::path> ensure_folder(Library& lib, std::int64_t id, const std::filesystem::path& root);
// Renames a playlist and, for a sample playlist with a folder, moves the
// folder to the new name's folder, all or nothing.
Result<Playlist> rename_playlist_with_folder(Library& lib, std::int64_t id, std::string_view new_name,
                                             const std::filesystem::path& root);
// Moves a playlist's recorded folder to the folder of `new_name` and records
// it; none when no folder is recorded yet. Refuses to move onto any other
// entry; a failed record moves the folder back.
Result<std::optional<std::filesystem::path>> rename_folder(Library& lib, std::int64_t id, std::string_view new_name,
                                                           const std::filesystem::path& root);

// ---- The manifest in each playlist folder: the files the program put there.

inline constexpr std::string_view kManifestName = ".quorvelle-playlist.json";
inline constexpr std::string_view kLegacyManifestName = ".pellowyn-playlist.json";
// Every temporary file in a playlist folder starts with this.
inline constexpr std::string_view kTempPrefix = ".quorvelle-tmp-";
// Removes the temporary files a program that is gone left in the folder (a
// copy cut short by a hard kill): names of the temporary pattern that carry
// the number of a process that no longer runs. How many it removed.
std::size_t remove_stale_temporaries(const platform::fs::FolderBelow& folder);
// What a manifest this program starts says wrote it.
inline constexpr std::string_view kWrittenBy = "quorvelle 1.0.1";
// A larger manifest is not read.
inline constexpr std::size_t kManifestCap = std::size_t{64} << 20;

struct ManifestItem {
  std::string entity_key;
  std::string file;    // one path component inside the folder
  std::string source;  // the source's path when copied
  std::int64_t size = 0;
  std::optional<std::int64_t> source_mtime;
  std::optional<std::int64_t> copy_mtime;
  std::int64_t copied_at = 0;
  bool operator==(const ManifestItem&) const = default;
};

struct Manifest {
  std::uint32_t manifest_version = 1;
  std::int64_t playlist_id = 0;
  std::string playlist_name;
  std::string written_by{kWrittenBy};
  std::int64_t updated_at = 0;
  std::vector<ManifestItem> items;
  bool operator==(const Manifest&) const = default;
};

// The manifest's exact text: two-space indentation, no final line break.
// Fails only on text that is not UTF-8.
std::expected<std::string, std::string> encode_manifest(const Manifest& manifest);
// Writes the manifest under a temporary name of its own and renames it into
// place, then removes a legacy manifest.
Result<void> write_manifest(const std::filesystem::path& folder, const Manifest& manifest);
Result<void> write_manifest(const platform::fs::FolderBelow& folder, const Manifest& manifest);
// The folder's manifest (the legacy one only when the current name is
// certainly absent); none for anything unreadable or not exactly a manifest.
std::optional<Manifest> read_manifest(const std::filesystem::path& folder);
std::optional<Manifest> parse_manifest(std::string_view text);
// Held around every read, change and write of one folder's manifest, so two
// edits of one playlist never lose each other's entries. Re-entrant.
class ManifestLock {
 public:
  explicit ManifestLock(const std::filesystem::path& folder);
  ~ManifestLock();
  ManifestLock(const ManifestLock&) = delete;
  ManifestLock& operator=(const ManifestLock&) = delete;

 private:
  std::recursive_mutex* mutex_;
};

// ---- Copying sample playlists into their folders.

// What one copy of a playlist did.
// A source a copy left out on purpose, and why: "not_audio" (its header
// says so) or "private_place" (a system folder or a hidden folder of the
// home). Its item keeps the sentence as its copy error.
struct LeftOut {
  std::string file;  // the source's file name
  std::string reason;
  bool operator==(const LeftOut&) const = default;
};

struct SyncSummary {
  std::uint64_t copied = 0;
  std::uint64_t reused = 0;   // copies confirmed or adopted instead of made again
  std::uint64_t missing = 0;  // sources that could not be used, those left out among them
  std::uint64_t failed = 0;
  std::uint64_t bytes = 0;    // of the files copied in this run
  bool cancelled = false;
  std::vector<LeftOut> left_out;  // in playlist order
  bool operator==(const SyncSummary&) const = default;
};

// What a removal of copies did.
struct RemoveReport {
  std::uint64_t deleted = 0;
  std::uint64_t left_alone = 0;  // kept and marked orphaned
  std::uint64_t not_found = 0;
  bool operator==(const RemoveReport&) const = default;
};

// The longest name a copied file gets, in bytes.
inline constexpr std::size_t kCopyNameLimit = 200;

// Copies every sample of the playlist that is not copied yet into its folder,
// one file at a time, adopting intact copies the manifest knows; `stop` is
// read before each item. Only sample playlists copy.
Result<SyncSummary> sync_playlist(Library& lib, std::int64_t id, const std::filesystem::path& root,
                                  const std::atomic<bool>& stop);
// A copy recorded as made in the playlist's folder, as a look at its file
// reads it: the item, the file, and the copy's record.
struct CopyToCheck {
  std::string entity_key;
  std::filesystem::path file;
  std::string copy_path;
  std::int64_t size = 0;
  std::int64_t mtime = 0;
};
// The copies of a sample playlist with a folder that are recorded as made,
// read whole.
Result<std::vector<CopyToCheck>> copies_to_check(Library& lib, std::int64_t id);
// What a look at one copy's file found: the copy's place among those read,
// and its file's details (none when nothing is there).
struct CopySeen {
  std::size_t index = 0;
  std::optional<platform::fs::Metadata> details;
};
// Moves the copies looked at back to "pending" when gone and to "orphaned"
// when changed, in one transaction; a copy recorded anew while its file was
// looked at keeps the new record. The items changed.
Result<std::int64_t> record_copies_seen(Library& lib, std::int64_t id, std::span<const CopyToCheck> copies,
                                        std::span<const CopySeen> seen);
// Both, each file looked at here and now.
Result<std::int64_t> verify_playlist(Library& lib, std::int64_t id);
// Deletes the given items' copies that are still exactly as the program made
// them and the manifest names; marks every other copy orphaned. The item rows
// stay for the caller to remove.
Result<RemoveReport> remove_copies(Library& lib, std::int64_t id, std::span<const PlaylistItem> items);
// Removes the program's copies of the playlist, then its folder when nothing
// else is left in it.
Result<RemoveReport> delete_folder(Library& lib, std::int64_t id);
// The manifest's entries whose items have left the playlist, as items.
Result<std::vector<PlaylistItem>> stale_copies(Library& lib, std::int64_t id);
// Records a finished (or adopted) copy of one item; the number of rows changed.
Result<std::int64_t> record_copy(Library& lib, std::int64_t id, std::string_view entity_key, std::string_view file,
                                 std::int64_t size, std::optional<std::int64_t> mtime);

// Re-points every playlist item at the current row of the entity its key
// names, or at its own rowid negated when that entity is gone. Returns the
// number of items changed.
Result<std::int64_t> rebind_after_scan(Library& lib);

}  // namespace library::playlists
