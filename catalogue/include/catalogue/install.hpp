#pragma once
// Catalogue racks on the producer's disk: installed into the Collections
// folder, Live's User Library or a folder of their own (or saved as a plain
// copy), kept up to date, removed, and reported. Every rack is downloaded by
// its digest, checked to be the rack of the item's kind, written by the rack
// installer, and recorded with the catalogue's digest; that digest is what
// later tells the file we wrote from one the producer changed, and a changed
// file is never overwritten or deleted.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue/config.hpp"
#include "catalogue/http.hpp"
#include "catalogue/manifest/manifest.hpp"
#include "library/installs/catalogue_installs.hpp"
#include "library/installs/chain_install.hpp"
#include "library/store/library.hpp"
#include "platform/fs_write.hpp"
#include "platform/system_roots.hpp"

namespace catalogue::install {

using Destination = library::catalogue_installs::Destination;

inline constexpr std::uint64_t kMaxRackBytes = 16777216;

// The machine's places for one operation, filled in by the caller.
struct Places {
  std::filesystem::path collections_folder;  // "Quorvelle Collections" beside the library database
  std::filesystem::path staging_folder;      // "staging" in the catalogue folder
  std::optional<library::chain_install::InstallTarget> user_library;
  std::optional<std::filesystem::path> downloads_folder;
};

// A downloaded rack that passed every check, held as "download-XXXXXX.adg"
// in the staging folder; the file goes when the value does, installed or not.
class Staged {
 public:
  explicit Staged(platform::fs::TempFile file) : file_(std::move(file)) {}
  const std::filesystem::path& path() const { return file_.path(); }

 private:
  platform::fs::TempFile file_;
};

enum class FileState { Unchanged, Changed, Missing };

struct Installed {
  std::filesystem::path path;
  std::string file_name;
  std::uint32_t version = 0;
  bool name_differs = false;  // the file is not named "<title>.adg"
  Destination destination = Destination::Collections;
  bool operator==(const Installed&) const = default;
};

struct Updated {
  enum class Kind { Replaced, Beside, Reinstalled };
  Kind kind = Kind::Replaced;
  std::filesystem::path path;      // Beside: the producer's changed file, left alone
  std::filesystem::path new_path;  // Beside: the new file next to it
  bool operator==(const Updated&) const = default;
};

struct AutoUpdated {
  std::vector<std::string> updated;
  std::vector<std::string> kept;  // left alone: the producer changed the file
  bool operator==(const AutoUpdated&) const = default;
};

struct InstallState {
  std::string item_id;
  std::filesystem::path path;
  std::optional<std::uint32_t> listed_version;
  std::uint32_t installed_version = 0;
  bool not_listed = false;
  FileState file_state = FileState::Missing;
  Destination destination = Destination::Collections;
  bool operator==(const InstallState&) const = default;
};

struct InstallError {
  enum class Kind {
    NotListed,
    Withdrawn,
    AlreadyInstalled,
    NotInstalled,
    Unreachable,
    UpToDate,
    NoUserLibrary,
    NoDownloads,
    Fetch,
    Mismatch,
    NotARack,
    Changed,
    FolderMissing,
    Chain,
    Library,
    Io,
  };
  Kind kind = Kind::Io;
  std::string text;             // NotListed, Withdrawn, NotInstalled: the item id; Unreachable: the volume; Io: the system's text
  std::filesystem::path path;   // AlreadyInstalled, Changed, FolderMissing
  std::uint32_t version = 0;    // UpToDate
  http::FetchError fetch;       // Fetch
  library::chain_install::InstallError chain;  // Chain
  std::optional<library::LibraryError> library;  // Library

  std::string message() const;
};

template <class T>
using Result = std::expected<T, InstallError>;

// The folder "catalogue" beside the library database file; creates nothing.
std::filesystem::path catalogue_folder(const std::filesystem::path& database);
// Makes the collections folder (with its parents) and marks it as made.
Result<std::filesystem::path> make_collections_folder(library::Library& lib, const std::filesystem::path& folder);
// The first item with this id; Withdrawn when the catalogue removed it.
Result<const manifest::Item*> listed(const manifest::Manifest& manifest, std::string_view item_id);
// The last component as text, as the rack installer shows names.
std::string name_of(const std::filesystem::path& path);
// Looks without following a final link: a link, like any other non-regular
// entry or an unreadable file, counts as Changed.
FileState file_state(const std::filesystem::path& path, std::string_view sha256);

struct Where {
  std::filesystem::path root;
  std::filesystem::path target;
  Destination destination = Destination::Collections;
  bool operator==(const Where&) const = default;
};
Result<Where> destination_for(library::Library& lib, const Places& places, const std::vector<manifest::Category>& categories,
                              const manifest::Item& item, bool download);

// Fetches the item's rack (16 MiB at most), checks its length and digest,
// stages it and checks that it reads as a rack of the item's kind.
Result<Staged> staged_rack(http::Http& http, const config::Endpoint& endpoint, const std::filesystem::path& staging,
                           const manifest::Item& item);

Result<Installed> install(library::Library& lib, http::Http& http, const config::Endpoint& endpoint,
                          const manifest::Manifest& manifest, const Places& places, std::string_view item_id,
                          bool download, std::int64_t now);
// `volumes_root` is where removable drives are mounted (this computer's places by default).
Result<Updated> update(library::Library& lib, http::Http& http, const config::Endpoint& endpoint,
                       const manifest::Manifest& manifest, const Places& places, std::string_view item_id,
                       std::int64_t now, const platform::system_roots::VolumeRoots& volumes_root = platform::system_roots::volumes_root());
// The deleted file's path, or none when it was already gone.
Result<std::optional<std::filesystem::path>> remove_in(library::Library& lib, std::string_view item_id,
                                                       const platform::system_roots::VolumeRoots& volumes_root);
Result<std::optional<std::filesystem::path>> remove(library::Library& lib, std::string_view item_id);
// Every recorded install but saved copies, newest first.
library::Result<std::vector<InstallState>> install_states(library::Library& lib, const manifest::Manifest* manifest);
Result<AutoUpdated> auto_update(library::Library& lib, http::Http& http, const config::Endpoint& endpoint,
                                const manifest::Manifest& manifest, const Places& places, std::int64_t now);

}  // namespace catalogue::install
