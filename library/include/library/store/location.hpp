#pragma once
// Which library file this launch uses: the current one, a fresh one, or a
// one-time copy of the earlier edition's library (adoption). Start-up never
// fails and never writes the legacy file; a failed adoption opens the legacy
// file in place for this launch and the next launch tries again.

#include <SQLiteCpp/Database.h>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "library/store/library.hpp"

namespace library::location {

struct LibraryPaths {
  std::filesystem::path current_file;
  std::filesystem::path legacy_file;
  std::filesystem::path legacy_playlists_root;
};

enum class Platform { MacOs, Windows, Other };

LibraryPaths paths_for(Platform platform, const std::optional<std::filesystem::path>& home,
                       const std::optional<std::filesystem::path>& appdata);
// From HOME and APPDATA, laid out as on the platform this program is made for.
LibraryPaths paths_from_env();

struct Outcome {
  enum class Kind { Existing, Fresh, Adopted, AdoptedElsewhere, Failed };
  Kind kind = Kind::Existing;
  std::string cause;  // Failed only
};

struct Startup {
  std::filesystem::path path;  // the file every connection of this launch opens
  Outcome outcome;
  // The app-log sentence for the outcome; none for Existing and Fresh.
  std::optional<std::string> log_line(const LibraryPaths& paths) const;
};

Startup startup(const LibraryPaths& paths);

struct AdoptedFrom {
  std::string path;
  std::int64_t at = 0;
  bool operator==(const AdoptedFrom&) const = default;
};

// The adoption record the first time it is asked for after an adoption; none afterwards.
Result<std::optional<AdoptedFrom>> take_adoption_notice(Library& lib);
Result<std::optional<AdoptedFrom>> adopted_from(Library& lib);
// Writes adopted_from, carries over playlists_root when the old playlists lie
// under the legacy root, and sets the notice pending.
Result<void> record_adoption(Library& lib, const std::filesystem::path& legacy_file,
                             const std::filesystem::path& legacy_playlists_root);

// The names of the ordinary tables (full-text shadow tables included), or the
// database error's text.
std::expected<std::set<std::string>, std::string> table_names(SQLite::Database& conn);
std::filesystem::path sidecar(const std::filesystem::path& path, std::string_view suffix);
// Removes the file and its "-wal", "-shm" and "-journal" companions, ignoring errors.
void remove_with_sidecars(const std::filesystem::path& path);

// Removes adoption copies left behind in `folder` by crashed launches: after a
// day, or after an hour when the process that made them is gone.
void sweep_stale_copies(const std::filesystem::path& folder);

namespace testing_hooks {
// Called right before a finished copy is published; lets tests line up racers.
void set_before_publish(void (*hook)());
}  // namespace testing_hooks

}  // namespace library::location
