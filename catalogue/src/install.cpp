/*
 * Installs, updates and removes Collections racks on disk and keeps the library's install records
 * in step with the files. A request finds its item in the manifest, takes the target folder from
 * the settings, stages a checked download in a temporary file, then writes it and records its
 * path, version and SHA-256. Later calls compare that hash with the file on disk to tell an
 * untouched copy, which may be replaced or deleted, from one that was edited or is gone. Failures
 * from the library, network, file system and chain writer are folded into one error type that
 * words itself for the user.
 */
#include "catalogue/install.hpp"

#include <fmt/format.h>

#include "als_core/preset_file.hpp"
#include "als_core/volumes.hpp"
#include "library/installs/chains.hpp"
#include "platform/fs.hpp"
#include "platform/words.hpp"

namespace catalogue::install {

namespace fs = std::filesystem;
namespace installs = library::catalogue_installs;
namespace chain = library::chain_install;

// The field that is read depends on kind: Unreachable takes the volume's name from text, Changed
// and AlreadyInstalled use path, and the wrapped kinds hand over to the error they carry. A new
// kind needs a case here and a builder that fills the field its case reads.
std::string InstallError::message() const {
  switch (kind) {
    case Kind::NotListed: return "That chain isn't in Collections.";
    case Kind::Withdrawn: return "That chain is no longer in Collections \u2014 your copy stays where it is.";
    case Kind::AlreadyInstalled: {
      // The message names the folder that holds the rack: for Bass/Dub.adg it is built from Bass.
      // A bare file name has no parent, so the path itself is used.
      const fs::path folder = path.has_parent_path() ? path.parent_path() : path;
      return fmt::format("That chain is already installed, in \u201c{}\u201d.", name_of(folder));
    }
    case Kind::NotInstalled: return "That chain isn't installed.";
    case Kind::Unreachable:
      return fmt::format("This chain is on \"{}\", which isn't connected. Plug the drive in to remove it.", text);
    case Kind::UpToDate: return "You already have the newest version.";
    case Kind::NoUserLibrary: return fmt::format("Live's User Library wasn't found on this {}.", platform::words::computer());
    case Kind::NoDownloads: return "Your Downloads folder wasn't found.";
    case Kind::Fetch: return "Couldn't download the chain: " + fetch.message();
    case Kind::Mismatch: return "The downloaded chain isn't the one Collections lists, so nothing was installed.";
    case Kind::NotARack: return "The downloaded file isn't the rack Collections describes, so nothing was installed.";
    case Kind::Changed:
      return fmt::format("\u201c{}\u201d has changed since Quorvelle installed it. Remove it in {} if you still want it gone.",
                         name_of(path), platform::words::file_manager());
    case Kind::FolderMissing:
      return "Can't find the folder chains go into. Make it again or choose another in Settings \u25b8 Collections.";
    case Kind::Chain: return chain.message();
    // library is optional, so an error of this kind built without one gives an empty message.
    case Kind::Library: return library ? library->message() : std::string();
    case Kind::Io: return text;
  }
  // Reached only with a kind outside the cases above, since every one of them returns.
  return text;
}

namespace {

// Leaves the payload empty and the version zero; the helpers below start from this and fill in one
// field. The initialisers are positional, so a change to the order of InstallError's fields has to
// be matched here.
InstallError error(InstallError::Kind kind) { return InstallError{kind, {}, {}, 0, {}, {}, {}}; }
InstallError with_text(InstallError::Kind kind, std::string text) {
  InstallError e = error(kind);
  e.text = std::move(text);
  return e;
}
InstallError with_path(InstallError::Kind kind, fs::path path) {
  InstallError e = error(kind);
  e.path = std::move(path);
  return e;
}
InstallError library_error(library::LibraryError e) {
  InstallError out = error(InstallError::Kind::Library);
  out.library = std::move(e);
  return out;
}
InstallError chain_error(chain::InstallError e) {
  InstallError out = error(InstallError::Kind::Chain);
  out.chain = std::move(e);
  return out;
}
InstallError fetch_error(http::FetchError e) {
  InstallError out = error(InstallError::Kind::Fetch);
  out.fetch = std::move(e);
  return out;
}
InstallError io(const std::error_code& e) { return with_text(InstallError::Kind::Io, e.message()); }

// The cast goes by number, so reordering either enum would still compile but make staged_rack
// check for the wrong rack kind and destination_for ask for the wrong User Library folder.
als_core::preset_file::RackKind rack_kind(manifest::ItemKind kind) {
  // Both list the four rack kinds in the same order.
  return static_cast<als_core::preset_file::RackKind>(static_cast<std::uint8_t>(kind));
}

// A failed stat counts as no folder, whether the path is missing or could not be read.
bool is_folder(const fs::path& p) {
  const auto meta = platform::fs::stat(p);
  return meta && meta->is_dir();
}

// Creates the collections folder and remembers that it was made, so that a
// later loss of it is reported instead of silently made again.
Result<void> make_and_mark(library::Library& lib, const fs::path& folder) {
  // The folder is made before the mark is set. With the order reversed, a failed creation would
  // leave the mark behind, and the next install would report FolderMissing instead of trying
  // again.
  if (auto made = platform::fs::make_dirs(folder, 0777); !made) return std::unexpected(io(made.error()));
  if (auto marked = installs::mark_folder_made(lib); !marked) return std::unexpected(library_error(marked.error()));
  return {};
}

// stat follows links, so a link whose target is gone counts as absent here, while file_state looks
// at the link itself.
bool exists_following_links(const fs::path& p) { return platform::fs::stat(p).has_value(); }

// The fourth value tells whether the rack was written under a name other than its title: for the
// title Dub, Dub.adg gives false and Dub 2.adg gives true.
Installed installed_from(const chain::InstalledChain& written, const manifest::Item& item, Destination destination) {
  return Installed{written.path, written.file_name, item.version, written.file_name != item.title + ".adg", destination};
}

// Writes the staged rack where `where` says and records it as a new install.
Result<fs::path> write_and_record(library::Library& lib, const Staged& staged, const Where& where,
                                  const manifest::Item& item, const manifest::FileEntry& rack, std::int64_t now,
                                  chain::InstalledChain* written_out = nullptr) {
  // Writing comes before recording because the record needs the path that was really used, which
  // is known only afterwards.
  auto written = chain::install_into_folder(staged.path(), where.root, where.target, item.title);
  if (!written) return std::unexpected(chain_error(written.error()));
  // Copied out before the record is made, so the caller's copy is filled even if recording then
  // fails.
  if (written_out) *written_out = *written;
  const installs::NewInstall record{item.id, rack.sha256, written->path, item.version, where.destination};
  if (auto r = installs::record(lib, record, now); !r) return std::unexpected(library_error(r.error()));
  return written->path;
}

}  // namespace

// The folder sits beside the database: data/lib.db gives data/catalogue, and a bare lib.db gives
// the relative path catalogue.
fs::path catalogue_folder(const fs::path& database) {
  const fs::path parent = database.parent_path();
  return parent.empty() ? fs::path("catalogue") : parent / "catalogue";
}

// Makes the folder without asking whether it was made before, unlike destination_for, which
// answers FolderMissing once the mark is set.
Result<fs::path> make_collections_folder(library::Library& lib, const fs::path& folder) {
  if (auto r = make_and_mark(lib, folder); !r) return std::unexpected(r.error());
  return folder;
}

// On success the pointer is not null and points into the manifest, so the manifest must outlive
// its use. Live items are searched first, so an id that is also among the removed ones still
// counts as listed.
Result<const manifest::Item*> listed(const manifest::Manifest& manifest, std::string_view item_id) {
  if (const manifest::Item* item = manifest.item(item_id)) return item;
  for (const manifest::Removed& r : manifest.removed)
    if (r.id == item_id) return std::unexpected(with_text(InstallError::Kind::Withdrawn, std::string(item_id)));
  return std::unexpected(with_text(InstallError::Kind::NotListed, std::string(item_id)));
}

std::string name_of(const fs::path& path) { return chain::shown_name(path); }

// Missing is reported only when the system says there is no such file. Other stat failures, links,
// folders and files that cannot be hashed count as Changed, so that doubt keeps update and
// remove_in from replacing or deleting what is there.
FileState file_state(const fs::path& path, std::string_view sha256) {
  const auto meta = platform::fs::lstat(path);
  if (!meta) return meta.error() == std::errc::no_such_file_or_directory ? FileState::Missing : FileState::Changed;
  if (!meta->is_file()) return FileState::Changed;
  const auto digest = library::chains::sha256_of_file(path);
  return digest && *digest == sha256 ? FileState::Unchanged : FileState::Changed;
}

// Returns the folder to write into together with the root it belongs to. It can create the
// collections folder on the way, so calling it is not a pure lookup.
Result<Where> destination_for(library::Library& lib, const Places& places, const std::vector<manifest::Category>& categories,
                              const manifest::Item& item, bool download) {
  auto settings = installs::settings(lib);
  if (!settings) return std::unexpected(library_error(settings.error()));
  // A plain download ignores the install_to and category settings. A Downloads folder chosen in
  // the settings wins over the one in places.
  if (download) {
    fs::path folder;
    if (settings->downloads_folder) folder = *settings->downloads_folder;
    else if (places.downloads_folder) folder = *places.downloads_folder;
    else return std::unexpected(error(InstallError::Kind::NoDownloads));
    return Where{folder, folder, Destination::Downloads};
  }

  Where where;
  switch (settings->install_to.kind) {
    case installs::InstallTo::Kind::Collections: {
      const fs::path& folder = places.collections_folder;
      if (!is_folder(folder)) {
        // An absent folder has two meanings. If it was not made before, this is the first use and
        // it is created now; if the mark is set, it was lost or moved, and the user has to decide.
        auto made = installs::folder_made(lib);
        if (!made) return std::unexpected(library_error(made.error()));
        if (*made) return std::unexpected(with_path(InstallError::Kind::FolderMissing, folder));
        if (auto r = make_and_mark(lib, folder); !r) return std::unexpected(r.error());
      }
      where = Where{folder, folder, Destination::Collections};
      break;
    }
    case installs::InstallTo::Kind::UserLibrary:
      if (!places.user_library) return std::unexpected(error(InstallError::Kind::NoUserLibrary));
      where = Where{places.user_library->root, chain::install_destination(*places.user_library, rack_kind(item.kind)),
                    Destination::UserLibrary};
      break;
    case installs::InstallTo::Kind::Folder: {
      const fs::path& folder = settings->install_to.folder;
      if (!is_folder(folder)) return std::unexpected(with_path(InstallError::Kind::FolderMissing, folder));
      where = Where{folder, folder, Destination::Folder};
      break;
    }
  }
  // Just the target gains the category's folder while root stays as it was. An item whose category
  // is not in the list goes straight into the target chosen above.
  if (settings->sort_by_category) {
    for (const manifest::Category& c : categories) {
      if (c.id != item.category) continue;
      where.target /= c.title;
      break;
    }
  }
  return where;
}

// Fetches the item's rack, checks it against the manifest's hash and size, and hands back a
// temporary file that has been read as a preset of the right kind. Nothing outside the staging
// folder is touched, so a failure here leaves an installed copy as it was.
Result<Staged> staged_rack(http::Http& http, const config::Endpoint& endpoint, const fs::path& staging,
                           const manifest::Item& item) {
  const manifest::FileEntry* rack = item.rack();
  if (!rack) return std::unexpected(error(InstallError::Kind::NotARack));
  // The size is the one the manifest lists, so an oversized rack is refused before a request is
  // made.
  if (rack->size > kMaxRackBytes) return std::unexpected(fetch_error(http::FetchError::too_large(kMaxRackBytes)));
  auto bytes = http::fetch_checked(http, endpoint.blob_url(rack->sha256), rack->sha256, rack->size);
  if (!bytes) {
    if (bytes.error().kind == http::CheckedError::Kind::Mismatch) return std::unexpected(error(InstallError::Kind::Mismatch));
    return std::unexpected(fetch_error(bytes.error().fetch));
  }
  if (auto made = platform::fs::make_dirs(staging, 0777); !made) return std::unexpected(io(made.error()));
  auto file = platform::fs::TempFile::create(staging, 0600, "download-", ".adg");
  if (!file) return std::unexpected(io(file.error()));
  if (auto w = file->write(*bytes); !w) return std::unexpected(io(w.error()));
  if (auto f = file->finish(); !f) return std::unexpected(io(f.error()));
  Staged staged(std::move(*file));
  const auto preset = als_core::preset_file::read(staged.path());
  // An unreadable preset and a preset that is not a rack both end up as null here, and so both
  // become NotARack.
  const auto* as_rack = preset ? std::get_if<als_core::preset_file::PresetKind::Rack>(&preset->kind.value) : nullptr;
  if (!as_rack || as_rack->kind != rack_kind(item.kind)) return std::unexpected(error(InstallError::Kind::NotARack));
  return staged;
}

Result<Installed> install(library::Library& lib, http::Http& http, const config::Endpoint& endpoint,
                          const manifest::Manifest& manifest, const Places& places, std::string_view item_id,
                          bool download, std::int64_t now) {
  auto found = listed(manifest, item_id);
  if (!found) return std::unexpected(found.error());
  const manifest::Item& item = **found;
  // Downloads skip this check, so the same chain can be downloaded again. A record whose file is
  // gone does not block a new install either.
  if (!download) {
    auto record = installs::install_of(lib, item.id);
    if (!record) return std::unexpected(library_error(record.error()));
    if (*record && exists_following_links((*record)->path))
      return std::unexpected(with_path(InstallError::Kind::AlreadyInstalled, (*record)->path));
  }
  // Settled before the download, so a missing folder or User Library is reported without fetching
  // the rack.
  auto where = destination_for(lib, places, manifest.categories, item, download);
  if (!where) return std::unexpected(where.error());
  auto staged = staged_rack(http, endpoint, places.staging_folder, item);
  if (!staged) return std::unexpected(staged.error());
  chain::InstalledChain written;
  // item.rack() can be dereferenced because staged_rack has already returned NotARack for an item
  // without one.
  if (auto r = write_and_record(lib, *staged, *where, item, *item.rack(), now, &written); !r) return std::unexpected(r.error());
  return installed_from(written, item, where->destination);
}

// Ends in one of three ways: an untouched file is replaced in place, an edited one stays and gets
// the new version beside it, and a missing one is installed afresh.
Result<Updated> update(library::Library& lib, http::Http& http, const config::Endpoint& endpoint,
                       const manifest::Manifest& manifest, const Places& places, std::string_view item_id,
                       std::int64_t now, const platform::system_roots::VolumeRoots& volumes_root) {
  auto found = listed(manifest, item_id);
  if (!found) return std::unexpected(found.error());
  const manifest::Item& item = **found;
  auto record = installs::install_of(lib, item.id);
  if (!record) return std::unexpected(library_error(record.error()));
  if (!*record) return std::unexpected(with_text(InstallError::Kind::NotInstalled, item.id));
  const installs::CatalogueInstall& installed = **record;
  // Equal versions count as up to date too: installed 3 against listed 3 stops here, listed 4 goes
  // on.
  if (installed.version >= item.version) {
    InstallError e = error(InstallError::Kind::UpToDate);
    e.version = installed.version;
    return std::unexpected(e);
  }
  // A missing file may just be on a drive that isn't connected. Without this check the update
  // would install a second copy elsewhere.
  if (file_state(installed.path, installed.sha256) == FileState::Missing) {
    if (auto volume = als_core::volumes::unreachable_volume_in(installed.path, volumes_root))
      return std::unexpected(with_text(InstallError::Kind::Unreachable, *volume));
  }
  auto staged = staged_rack(http, endpoint, places.staging_folder, item);
  if (!staged) return std::unexpected(staged.error());
  const manifest::FileEntry& rack = *item.rack();

  // The producer may have changed the file while the rack downloaded.
  FileState state = file_state(installed.path, installed.sha256);
  if (state == FileState::Unchanged) {
    auto swapped = chain::replace_unchanged(staged->path(), installed.path, installed.sha256);
    if (swapped) {
      if (auto r = installs::record_update(lib, installed.id, item.version, rack.sha256, installed.path, now); !r)
        return std::unexpected(library_error(r.error()));
      return Updated{Updated::Kind::Replaced, installed.path, {}};
    }
    // The file can still change between the check above and the swap. These two outcomes are
    // turned back into states, so the branches below handle them as if they had been seen earlier.
    if (swapped.error().kind == chain::InstallError::Kind::Changed) state = FileState::Changed;
    else if (swapped.error().kind == chain::InstallError::Kind::Gone) state = FileState::Missing;
    else return std::unexpected(chain_error(swapped.error()));
  }
  if (state == FileState::Changed) {
    const fs::path folder = installed.path.parent_path();
    if (is_folder(folder)) {
      // The edited file is not touched. The record moves to the new file's path and hash, so later
      // updates and removals act on the new copy.
      auto written = chain::install_into_folder(staged->path(), folder, folder, item.title);
      if (!written) return std::unexpected(chain_error(written.error()));
      if (auto r = installs::record_update(lib, installed.id, item.version, rack.sha256, written->path, now); !r)
        return std::unexpected(library_error(r.error()));
      return Updated{Updated::Kind::Beside, installed.path, written->path};
    }
  }
  // Reached when the file is missing, or when it counts as changed but its folder is gone. The
  // current settings pick the place, which may differ from where the rack was before.
  auto where = destination_for(lib, places, manifest.categories, item, false);
  if (!where) return std::unexpected(where.error());
  auto path = write_and_record(lib, *staged, *where, item, rack, now);
  if (!path) return std::unexpected(path.error());
  return Updated{Updated::Kind::Reinstalled, *path, {}};
}

// Deletes the file only if it still matches the recorded hash. The result holds the deleted path,
// or is empty when the file was already gone and just the record was dropped.
Result<std::optional<fs::path>> remove_in(library::Library& lib, std::string_view item_id, const platform::system_roots::VolumeRoots& volumes_root) {
  auto record = installs::install_of(lib, item_id);
  if (!record) return std::unexpected(library_error(record.error()));
  if (!*record) return std::unexpected(with_text(InstallError::Kind::NotInstalled, std::string(item_id)));
  const installs::CatalogueInstall& installed = **record;
  switch (file_state(installed.path, installed.sha256)) {
    case FileState::Changed: return std::unexpected(with_path(InstallError::Kind::Changed, installed.path));
    case FileState::Missing: {
      // Asked before forgetting, because dropping the record for a file on an unplugged drive
      // would leave that file behind with nothing tracking it.
      if (auto volume = als_core::volumes::unreachable_volume_in(installed.path, volumes_root))
        return std::unexpected(with_text(InstallError::Kind::Unreachable, *volume));
      if (auto r = installs::forget(lib, installed.id); !r) return std::unexpected(library_error(r.error()));
      return std::optional<fs::path>();
    }
    case FileState::Unchanged: break;
  }
  // The file goes before its record. If deletion fails, the record remains for another try; if
  // forgetting fails, the next call finds the file missing and drops the record then.
  if (auto removed = platform::fs::remove_file(installed.path); !removed) return std::unexpected(io(removed.error()));
  if (auto r = installs::forget(lib, installed.id); !r) return std::unexpected(library_error(r.error()));
  return std::optional<fs::path>(installed.path);
}

Result<std::optional<fs::path>> remove(library::Library& lib, std::string_view item_id) {
  return remove_in(lib, item_id, platform::system_roots::volumes_root());
}

// Hashes each installed file it reports, so the cost grows with the number and size of the racks.
// Without a manifest, no listed version is given and nothing is marked as withdrawn.
library::Result<std::vector<InstallState>> install_states(library::Library& lib, const manifest::Manifest* manifest) {
  auto records = installs::all(lib);
  if (!records) return std::unexpected(records.error());
  std::vector<InstallState> states;
  for (const installs::CatalogueInstall& r : *records) {
    // Downloads are left out here, which also keeps auto_update away from them.
    if (r.destination == Destination::Downloads) continue;
    const manifest::Item* item = manifest ? manifest->item(r.item_id) : nullptr;
    states.push_back(InstallState{r.item_id, r.path, item ? std::optional(item->version) : std::nullopt, r.version,
                                  manifest && !item, file_state(r.path, r.sha256), r.destination});
  }
  return states;
}

// Replaces untouched files in place and nothing more: edited racks go into kept, and no rack is
// written to a new path. Library errors end the run, while most trouble with a single rack just
// skips it.
Result<AutoUpdated> auto_update(library::Library& lib, http::Http& http, const config::Endpoint& endpoint,
                                const manifest::Manifest& manifest, const Places& places, std::int64_t now) {
  auto settings = installs::settings(lib);
  if (!settings) return std::unexpected(library_error(settings.error()));
  AutoUpdated result;
  if (!settings->auto_update) return result;
  auto states = install_states(lib, &manifest);
  if (!states) return std::unexpected(library_error(states.error()));
  for (const InstallState& s : *states) {
    if (!s.listed_version || *s.listed_version <= s.installed_version) continue;
    if (s.file_state == FileState::Changed) {
      result.kept.push_back(s.item_id);
      continue;
    }
    if (s.file_state == FileState::Missing) continue;  // a deleted rack is never brought back unasked
    auto found = listed(manifest, s.item_id);
    if (!found) continue;
    const manifest::Item& item = **found;
    // The state carries neither the record's id nor its hash, and both are needed for the swap, so
    // the record is read again.
    auto record = installs::install_of(lib, item.id);
    if (!record) return std::unexpected(library_error(record.error()));
    if (!*record) continue;
    auto staged = staged_rack(http, endpoint, places.staging_folder, item);
    if (!staged) {
      // Being offline would fail the remaining racks as well, so it ends the run; other staging
      // errors concern this rack alone.
      if (staged.error().kind == InstallError::Kind::Fetch && staged.error().fetch.kind == http::FetchError::Kind::Offline)
        return std::unexpected(staged.error());
      continue;
    }
    auto swapped = chain::replace_unchanged(staged->path(), (*record)->path, (*record)->sha256);
    if (!swapped) {
      // The rack was edited after install_states hashed it, so it is kept like the ones found
      // changed earlier.
      if (swapped.error().kind == chain::InstallError::Kind::Changed) result.kept.push_back(item.id);
      continue;
    }
    if (auto r = installs::record_update(lib, (*record)->id, item.version, item.rack()->sha256, (*record)->path, now); !r)
      return std::unexpected(library_error(r.error()));
    result.updated.push_back(item.id);
  }
  return result;
}

}  // namespace catalogue::install
