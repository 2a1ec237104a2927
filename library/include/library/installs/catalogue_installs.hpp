#pragma once
// Records of catalogue items placed on disk, and the catalogue ("Collections")
// settings kept in meta under "collections_" keys.

#include <SQLiteCpp/Statement.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "library/store/library.hpp"

namespace library::catalogue_installs {

enum class Destination { Collections, UserLibrary, Folder, Downloads };
std::string_view destination_word(Destination d);

struct CatalogueInstall {
  std::int64_t id = 0;
  std::string item_id;
  std::uint32_t version = 0;
  std::string sha256;
  std::filesystem::path path;
  Destination destination = Destination::Downloads;
  std::int64_t installed_at = 0;
  std::optional<std::int64_t> updated_at;
  bool operator==(const CatalogueInstall&) const = default;
};

struct NewInstall {
  std::string_view item_id;
  std::string_view sha256;
  const std::filesystem::path& path;
  std::uint32_t version;
  Destination destination;
};

struct InstallTo {
  enum class Kind { Collections, UserLibrary, Folder };
  Kind kind = Kind::Collections;
  std::filesystem::path folder;  // Folder only
};
enum class OnInstall { Add, Download, Ask };
enum class GuideState { NotSeen, Later, Done };

struct InstallSettings {
  InstallTo install_to;
  bool sort_by_category = true;
  std::optional<std::string> downloads_folder;
  bool connect = false;
  OnInstall on_install = OnInstall::Add;
  bool reveal_after_download = true;
  bool auto_update = true;
};

// Records an install (replacing the item's earlier installed record unless this
// is a download, and any record at the same path); returns the new id.
Result<std::int64_t> record(Library& lib, const NewInstall& install, std::int64_t installed_at);
Result<void> record_update(Library& lib, std::int64_t id, std::uint32_t version, std::string_view sha256,
                           const std::filesystem::path& path, std::int64_t updated_at);
// Newest first (by update or install time), then higher id first.
Result<std::vector<CatalogueInstall>> all(Library& lib);
// The item's installed record (not a download).
Result<std::optional<CatalogueInstall>> install_of(Library& lib, std::string_view item_id);
Result<void> forget(Library& lib, std::int64_t id);
// One row of "id, item_id, version, sha256, path, destination, installed_at, updated_at".
Result<CatalogueInstall> from_row(SQLite::Statement& row);

Result<InstallSettings> settings(Library& lib);
Result<void> set_install_to(Library& lib, const InstallTo& target);
Result<void> set_downloads_folder(Library& lib, const std::optional<std::filesystem::path>& folder);
Result<void> set_connect(Library& lib, bool on);
Result<void> set_auto_update(Library& lib, bool on);
Result<void> set_sort_by_category(Library& lib, bool on);
Result<void> set_reveal_after_download(Library& lib, bool on);
Result<void> set_on_install(Library& lib, OnInstall choice);
Result<GuideState> guide(Library& lib);
Result<void> set_guide(Library& lib, GuideState state);
Result<bool> folder_made(Library& lib);
Result<void> mark_folder_made(Library& lib);
// "Quorvelle Collections" beside the given file.
std::filesystem::path collections_folder(const std::filesystem::path& beside);
// The key's value, or none when absent or blank.
Result<std::optional<std::string>> stored(Library& lib, std::string_view key);

// ---- A channel's rollback floor: the highest list sequence taken from it,
// so an older list served again is never taken.

// The meta key of a channel's floor.
std::string high_water_key(bool staging);
// A stored floor: trimmed decimal text, one leading "+" allowed; none otherwise.
std::optional<std::uint64_t> parse_high_water(std::string_view text);
// The channel's floor; none when absent or not a floor.
Result<std::optional<std::uint64_t>> high_water(Library& lib, bool staging);
// Raises the channel's floor to `sequence` in one immediate transaction: the
// stored value is read again inside it, so two refreshes racing can never
// leave the lower of their sequences behind. A floor already at or above it stays.
Result<void> raise_high_water(Library& lib, bool staging, std::uint64_t sequence);

}  // namespace library::catalogue_installs
