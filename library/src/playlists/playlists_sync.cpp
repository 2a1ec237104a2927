// Copies of sample playlists in their folders: making them, checking them,
// and removing only the files the program wrote and nobody changed since.
#include <unistd.h>

#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>
#include <fmt/format.h>

#include <algorithm>
#include <limits>
#include <unordered_set>

#include "als_core/cloud.hpp"
#include "common/paths.hpp"
#include "common/text.hpp"
#include "library/playlists/playlists.hpp"
#include "platform/fs_write.hpp"
#include "platform/regular_file.hpp"
#include "platform/system_roots.hpp"
#include "platform/words.hpp"
#include "sample_analysis/probe.hpp"
#include "store/sql_util.hpp"

namespace library::playlists {
namespace {

namespace fs = std::filesystem;

// Passed to list_items as the limit where the whole playlist is wanted.
constexpr std::uint64_t kAll = std::numeric_limits<std::uint64_t>::max();
// These texts end up in an item's copy_error through fail, so they are worded for the user.
constexpr std::string_view kNoPath = "Quorvelle has no path for this sound \u2014 rescan your sample folders.";
constexpr std::string_view kNotAFile = "That path is not a file any more.";
// A function and not a constant, because the file manager's name is asked of the platform at run
// time.
std::string online_only() {
  return "This sound is stored online only, or is empty. Download it in " + std::string(platform::words::file_manager()) +
         " first.";
}
constexpr std::string_view kNotAudio = "This file is not audio by its header, so Quorvelle left it out of the folder.";
constexpr std::string_view kPrivate =
    "This file lies in a system folder or a hidden folder of your home, so Quorvelle left it out of the folder.";
// How often a copy goes back for a new name when its chosen one was taken
// between choosing and moving.
constexpr int kNameAttempts = 16;

LibraryError no_playlist(std::int64_t id) { return LibraryError::message(fmt::format("no playlist with id {}", id)); }

// Turns an unknown id into an error, so callers handle a single failure case.
Result<Playlist> read_playlist(Library& lib, std::int64_t id) {
  auto p = get_playlist(lib, id);
  if (!p) return detail::fail(p);
  if (!*p) return std::unexpected(no_playlist(id));
  return std::move(**p);
}

// Every state change other than recording a copy; no text clears the error.
Result<void> set_state(Library& lib, std::int64_t id, std::string_view key, CopyStatus state,
                       std::optional<std::string_view> text) {
  // Unlike fail, this stores whatever state it is given. An item no longer in the playlist matches
  // no row, which is not an error.
  return detail::guarded([&] {
    auto s = lib.cached(
        "UPDATE playlist_items SET copy_status = ?3, copy_error = ?4 WHERE playlist_id = ?1 AND entity_key = ?2");
    s->bind(1, static_cast<int64_t>(id));
    s->bind(2, std::string(key));
    s->bind(3, std::string(state.word()));
    // Binding no value stores NULL, which clears an earlier error text.
    if (text) s->bind(4, std::string(*text));
    else s->bind(4);
    s->exec();
  });
}

// A name that stays inside its folder: one ordinary component.
bool single_component(std::string_view name) {
  // "kick.wav" passes, while "..", "a/b" and an empty name do not. A NUL byte is refused because
  // system calls would end the name there.
  if (name.empty() || name == "." || name == "..") return false;
  return name.find_first_of("/\\") == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

// Follows links and needs the path to exist, so none means missing or not reachable.
std::optional<fs::path> resolved(const fs::path& p) {
  std::error_code ec;
  auto c = fs::canonical(p, ec);
  if (ec) return std::nullopt;
  return c;
}

// Compares the paths as they are given. Links must be resolved beforehand, or a link in the folder
// that leads elsewhere would count as inside. The folder itself is not inside.
bool strictly_inside(const fs::path& path, const fs::path& folder) {
  return path != folder && common::paths::starts_with(path, folder);
}

// The metadata is what usable_source saw. Its modification time is given to the copy and written
// to the manifest as source_mtime.
struct Source {
  fs::path path;
  platform::fs::Metadata meta;
};

// The source of one item, or the text that says why it cannot be copied.
std::expected<Source, std::string> usable_source(const PlaylistItem& item) {
  if (!item.source_path) return std::unexpected(std::string(kNoPath));
  const fs::path path(*item.source_path);
  auto meta = platform::fs::stat(path);
  if (!meta) return std::unexpected(meta.error().message());
  if (!meta->is_file()) return std::unexpected(std::string(kNotAFile));
  // An empty file gets the same text as a cloud placeholder, so neither ends up as an empty copy.
  if (meta->size == 0 || als_core::cloud::is_cloud_placeholder(path, *meta))
    return std::unexpected(online_only());
  return Source{path, *meta};
}


// Writes the opened source into a temporary file of the folder (never
// through a link planted there), flushes it and gives it a free name without
// ever replacing a file. The copy is no more open than its source: a
// collaborator's set must not turn a private file into a shared one. The
// error text is the system's.
std::expected<fs::path, std::string> copy_in(const Source& src, const platform::fs::RegularFile& in,
                                             const platform::fs::FolderBelow& opened, std::string_view name,
                                             std::size_t number) {
  const fs::path& folder = opened.path();
  // The process number comes first so that temporary_owner can find it: process 4321 copying item
  // 2 has "4321-2-" and the time after the common prefix. Only digits and dashes follow, as that
  // reader demands.
  const std::string prefix = fmt::format("{}{}-{}-{}-", kTempPrefix, ::getpid(), number, now());
  // Keeps the source's read and write bits and drops the execute bits: 0755 becomes 0644, and 0600
  // stays 0600.
  auto temp = platform::fs::TempFile::create_in(opened, in.metadata().mode & 0666, prefix);
  if (!temp) return std::unexpected(temp.error().message());
  // Content and time are put in place before the flush, and the final name comes last. Failing to
  // set the time is tolerated, because the time recorded later is read back from the finished
  // copy.
  if (auto copied = temp->copy_from(in); !copied) return std::unexpected(copied.error().message());
  (void)temp->set_mtime(src.meta.mtime_s, src.meta.mtime_ns);
  if (auto flushed = temp->finish(); !flushed) return std::unexpected(flushed.error().message());
  std::error_code last;
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    // The name is chosen anew on each attempt. If another program takes "kick.wav" between the
    // choice and the move, the next round can offer "kick (2).wav".
    fs::path dest = collision_free(folder, name);
    auto moved = temp->move_to_new(dest);
    if (moved) return dest;
    last = moved.error();
    // Only a taken name is worth another attempt; other errors would not be cured by a new name.
    if (last != std::errc::file_exists) break;
  }
  return std::unexpected(last.message());
}

// An item's key as the manifest, a text file, holds it: a sample known by a
// path that is not UTF-8 is named there lossily (and its copy is then never
// adopted from the manifest, only from the library's own record).
std::string manifest_key(const PlaylistItem& item) { return common::text::lossy_utf8(item.entity_key); }

// Size and copy_mtime are the copy's own, since still_ours later compares them with the file in
// the folder. Only source_mtime describes the source.
ManifestItem entry_of(const PlaylistItem& item, std::string file, const Source& src,
                      const platform::fs::Metadata& copy) {
  return ManifestItem{manifest_key(item),
                      common::text::lossy_utf8(file),
                      common::paths::to_text(src.path),
                      static_cast<std::int64_t>(copy.size),
                      mtime_secs(src.meta),
                      mtime_secs(copy),
                      now()};
}

// Whether a manifest entry is a copy this item may take over as it is.
bool adoptable(const ManifestItem& e, const fs::path& folder, const std::unordered_set<std::string>& taken) {
  // Without a recorded time the file cannot be shown to be unchanged. A name in taken already
  // belongs to another item, and two items must not share one file.
  if (!e.copy_mtime || !single_component(e.file) || taken.contains(e.file)) return false;
  const auto dir = resolved(folder);
  const auto file = resolved(folder / e.file);
  // Both paths are resolved first, so a link in the folder that points outside it is refused.
  if (!dir || !file || !strictly_inside(*file, *dir)) return false;
  return still_ours(folder / e.file, e.size, *e.copy_mtime);
}

}  // namespace

// Gives the number of rows changed, 0 when the item has left the playlist meanwhile. An unknown
// time is stored as NULL, and checks that need the time then do not accept the copy as unchanged.
Result<std::int64_t> record_copy(Library& lib, std::int64_t id, std::string_view entity_key, std::string_view file,
                                 std::int64_t size, std::optional<std::int64_t> mtime) {
  return detail::guarded([&] {
    auto s = lib.cached(
        "UPDATE playlist_items SET copy_path = ?3, copy_status = 'copied', copy_size = ?4, copy_mtime = ?5, "
        "copy_error = NULL WHERE playlist_id = ?1 AND entity_key = ?2");
    s->bind(1, static_cast<int64_t>(id));
    s->bind(2, std::string(entity_key));
    s->bind(3, std::string(file));
    s->bind(4, static_cast<int64_t>(size));
    detail::bind_opt(*s, 5, mtime);
    return static_cast<std::int64_t>(s->exec());
  });
}

namespace {

// One sync into an opened folder: its manifest, the copy names taken so far
// and the summary, filled item by item.
struct PlaylistCopyRun {
  Library& lib;
  std::int64_t id;
  // Held by reference, so the opened folder must outlive the run.
  const platform::fs::FolderBelow& opened;
  const fs::path folder;
  Manifest manifest{};
  // File names that items already hold. reused and copy_opened add to it, and adoptable consults
  // it.
  std::unordered_set<std::string> taken{};
  SyncSummary summary{};
  // Looked up once per run and used for the private-place test of each item.
  const std::optional<fs::path> home = platform::system_roots::home_dir();

  // Whether the item keeps a copy already in the folder: its own, unchanged,
  // or the one the manifest names for it.
  Result<bool> reused(const PlaylistItem& item) {
    // An item with a recorded copy is judged by that record alone. The manifest is consulted only
    // for an item without one, so a copy that was changed is not taken back through its manifest
    // entry.
    if (item.copy_path) {
      if (item.copy_size && item.copy_mtime && still_ours(folder / *item.copy_path, *item.copy_size, *item.copy_mtime)) {
        // The file still has its recorded size and second, so only the state is put back to copied
        // and any old error cleared.
        if (auto r = set_state(lib, id, item.entity_key, CopyStatus::copied, std::nullopt); !r)
          return std::unexpected(r.error());
        ++summary.reused;
        return true;
      }
    } else {
      const std::string key = manifest_key(item);
      const auto entry = std::find_if(manifest.items.begin(), manifest.items.end(),
                                      [&](const ManifestItem& e) { return e.entity_key == key; });
      if (entry != manifest.items.end() && adoptable(*entry, folder, taken)) {
        // The manifest's size and time become the library's own record, so later checks of this
        // item no longer depend on the manifest.
        if (auto r = record_copy(lib, id, item.entity_key, entry->file, entry->size, entry->copy_mtime); !r)
          return detail::fail(r);
        // Later items in this run must not adopt the same file.
        taken.insert(entry->file);
        ++summary.reused;
        return true;
      }
    }
    return false;
  }

  // The item's source, or none when it was marked as left out.
  Result<std::optional<Source>> usable(const PlaylistItem& item) {
    // A library scanned before such places were refused may still list one,
    // by its text or through a link. Decided before the file is opened.
    if (item.source_path && platform::system_roots::private_place_reached(fs::path(*item.source_path), home)) {
      // Recorded on the item as a missing source. It is also named in left_out, unlike a source
      // that is merely absent or empty, which only adds to the missing count.
      if (auto r = fail(lib, id, item.entity_key, CopyStatus::missing_source, kPrivate); !r)
        return std::unexpected(r.error());
      ++summary.missing;
      summary.left_out.push_back(LeftOut{common::paths::file_name_text(*item.source_path), "private_place"});
      return std::nullopt;
    }
    auto src = usable_source(item);
    if (!src) {
      if (auto r = fail(lib, id, item.entity_key, CopyStatus::missing_source, src.error()); !r)
        return std::unexpected(r.error());
      ++summary.missing;
      return std::nullopt;
    }
    return std::move(*src);
  }

  // Trouble with one sound is stored on its item, counted, and returned as success, so the sync
  // goes on to the next. Failed database writes are errors and end the run, as is a finished copy
  // that cannot be looked at.
  Result<void> copy(const PlaylistItem& item, std::size_t number) {
    auto src = usable(item);
    if (!src) return std::unexpected(src.error());
    // None means that usable has already marked and counted the item.
    if (!*src) return {};
    // The header is read from the very file that is then copied.
    auto in = platform::fs::RegularFile::open((*src)->path);
    if (!in) {
      if (auto r = fail(lib, id, item.entity_key, CopyStatus::failed, in.error().message()); !r)
        return std::unexpected(r.error());
      ++summary.failed;
      return {};
    }
    // Decided before a temporary file is made, so a file that is not audio leaves nothing in the
    // folder.
    if (!sample_analysis::probe::is_audio(*in, (*src)->path)) {
      if (auto r = fail(lib, id, item.entity_key, CopyStatus::missing_source, kNotAudio); !r)
        return std::unexpected(r.error());
      ++summary.missing;
      summary.left_out.push_back(LeftOut{common::paths::file_name_text((*src)->path), "not_audio"});
      return {};
    }
    return copy_opened(item, **src, *in, number);
  }

  Result<void> copy_opened(const PlaylistItem& item, const Source& src, const platform::fs::RegularFile& in,
                           std::size_t number) {
    // The copy is named by its source's bytes, UTF-8 or not; only the
    // manifest, a text file, names it lossily.
    const std::string name = sanitize_file_name(src.path.filename().native(), kCopyNameLimit);
    auto dest = copy_in(src, in, opened, name, number);
    if (!dest) {
      if (auto r = fail(lib, id, item.entity_key, CopyStatus::failed, dest.error()); !r)
        return std::unexpected(r.error());
      ++summary.failed;
      return {};
    }
    // The finished file is looked at again, so the recorded size and time are those the file
    // system really holds. still_ours compares against exactly these.
    auto copy = platform::fs::stat(*dest);
    if (!copy) return std::unexpected(LibraryError::io(common::paths::to_text(*dest), copy.error()));
    std::string file = dest->filename().native();
    if (file.empty()) file = name;
    if (auto r = record_copy(lib, id, item.entity_key, file, static_cast<std::int64_t>(copy->size), mtime_secs(*copy));
        !r)
      return detail::fail(r);
    // Must come before the name is moved into the manifest entry below.
    taken.insert(file);
    // Drops the entry of an earlier copy, so that a repeated copy does not leave two entries under
    // one key.
    std::erase_if(manifest.items, [key = manifest_key(item)](const ManifestItem& e) { return e.entity_key == key; });
    manifest.items.push_back(entry_of(item, std::move(file), src, *copy));
    ++summary.copied;
    summary.bytes += copy->size;
    return {};
  }
};

}  // namespace

Result<SyncSummary> sync_playlist(Library& lib, std::int64_t id, const fs::path& root, const std::atomic<bool>& stop) {
  auto playlist = read_playlist(lib, id);
  if (!playlist) return detail::fail(playlist);
  // Refused before ensure_folder is called, so a sync of another kind does not reach the folder
  // steps.
  if (playlist->kind != PlaylistKind::sample)
    return std::unexpected(
        LibraryError::message("Only sample playlists copy files. Project and plugin playlists are lists only."));
  auto folder_r = ensure_folder(lib, id, root);
  if (!folder_r) return detail::fail(folder_r);
  // Every copy and the manifest go into this one opened folder, reached
  // without following a link, whatever becomes of its path meanwhile.
  auto opened = open_folder(root, *folder_r, false);
  if (!opened) return detail::fail(opened);
  PlaylistCopyRun run{lib, id, *opened, opened->path()};

  // Held from reading the manifest until it is written back. Otherwise another thread could write
  // in between, and its entries would be lost when this run saves its own version.
  const ManifestLock lock(run.folder);
  (void)remove_stale_temporaries(*opened);
  // A missing or unreadable manifest starts empty. The id and name are set afresh each time, so a
  // renamed playlist is corrected at its next sync.
  run.manifest = read_manifest(run.folder).value_or(Manifest{});
  run.manifest.playlist_id = playlist->id;
  run.manifest.playlist_name = playlist->name;

  auto items = list_items(lib, id, kAll, 0);
  if (!items) return detail::fail(items);
  // Filled for the whole list before the first item is handled, so an early item cannot adopt a
  // file that belongs to a later one.
  for (const auto& item : *items)
    if (item.copy_path) run.taken.insert(*item.copy_path);

  for (std::size_t number = 0; number < items->size(); ++number) {
    const PlaylistItem& item = (*items)[number];
    // Copied items are passed over without a look at the disk. A deleted copy is made again only
    // after verify_playlist has set its item back to pending.
    if (item.copy_status == CopyStatus::copied) continue;
    // Asked between items, so a copy under way is finished. The loop is left with break, not
    // return, because the manifest must still list the copies made so far.
    if (stop.load()) {
      run.summary.cancelled = true;
      break;
    }
    auto reused = run.reused(item);
    if (!reused) return std::unexpected(reused.error());
    if (*reused) continue;
    if (auto r = run.copy(item, number); !r) return std::unexpected(r.error());
  }

  run.manifest.updated_at = now();
  if (auto r = write_manifest(*opened, run.manifest); !r) return std::unexpected(r.error());
  if (auto r = touch(lib, id); !r) return std::unexpected(r.error());
  return std::move(run.summary);
}

// First half of a check: it lists the files to look at, and record_copies_seen takes the findings.
// Other kinds and playlists without a folder give an empty list.
Result<std::vector<CopyToCheck>> copies_to_check(Library& lib, std::int64_t id) {
  auto playlist = read_playlist(lib, id);
  if (!playlist) return detail::fail(playlist);
  std::vector<CopyToCheck> out;
  if (playlist->kind != PlaylistKind::sample || !playlist->folder_path) return out;
  auto items = list_items(lib, id, kAll, 0);
  if (!items) return detail::fail(items);
  const fs::path folder(*playlist->folder_path);
  for (auto& item : *items) {
    // A record without size or time offers nothing to compare, so it is not checked.
    if (item.copy_status != CopyStatus::copied || !item.copy_path || !item.copy_size || !item.copy_mtime) continue;
    // Values in braces are evaluated from left to right, so the full path is joined before
    // copy_path is moved away. Swapping those two would join an emptied name.
    out.push_back({std::move(item.entity_key), folder / *item.copy_path, std::move(*item.copy_path), *item.copy_size,
                   *item.copy_mtime});
  }
  return out;
}

Result<std::int64_t> record_copies_seen(Library& lib, std::int64_t id, std::span<const CopyToCheck> copies,
                                        std::span<const CopySeen> seen) {
  // Gives the new state, or none when nothing is to change. A copy recorded with 1000 bytes at
  // second 50 and found with 1000 bytes at second 51 becomes orphaned, and one not found becomes
  // pending. An index beyond the list is ignored.
  const auto next_of = [&](const CopySeen& s) -> std::optional<CopyStatus> {
    if (s.index >= copies.size()) return std::nullopt;
    if (!s.details) return CopyStatus::pending;
    if (!still_ours(*s.details, copies[s.index].size, copies[s.index].mtime)) return CopyStatus::orphaned;
    return std::nullopt;
  };
  // When all copies are as recorded, no write transaction is opened.
  if (std::none_of(seen.begin(), seen.end(), [&](const CopySeen& s) { return next_of(s).has_value(); })) return 0;
  return detail::guarded([&]() -> std::int64_t {
    // Takes the write lock at the start, so no other writer gets between the updates. If one
    // throws, the uncommitted changes are rolled back.
    SQLite::Transaction tx(lib.conn(), SQLite::TransactionBehavior::IMMEDIATE);
    // Only the record that was looked at: a copy run may have made the copy
    // anew while its file was looked at.
    auto s = lib.cached(
        "UPDATE playlist_items SET copy_status = ?3, copy_error = NULL WHERE playlist_id = ?1 AND entity_key = ?2 "
        "AND copy_status = 'copied' AND copy_path IS ?4 AND copy_size IS ?5 AND copy_mtime IS ?6");
    std::int64_t changed = 0;
    for (const auto& one : seen) {
      const auto next = next_of(one);
      if (!next) continue;
      const CopyToCheck& c = copies[one.index];
      // The statement must be reset after each run before it can be bound again.
      s->reset();
      s->bind(1, static_cast<int64_t>(id));
      s->bind(2, c.entity_key);
      s->bind(3, std::string(next->word()));
      s->bind(4, c.copy_path);
      s->bind(5, static_cast<int64_t>(c.size));
      s->bind(6, static_cast<int64_t>(c.mtime));
      // A record replaced in the meantime matches no row and adds 0.
      changed += s->exec();
    }
    tx.commit();
    return changed;
  });
}

Result<std::int64_t> verify_playlist(Library& lib, std::int64_t id) {
  auto copies = copies_to_check(lib, id);
  if (!copies) return std::unexpected(copies.error());
  std::vector<CopySeen> seen;
  for (std::size_t i = 0; i < copies->size(); ++i) {
    CopySeen one{i, std::nullopt};
    // A failed look leaves details empty, which record_copies_seen takes as a copy that is not
    // there.
    if (auto m = platform::fs::stat((*copies)[i].file)) one.details = *m;
    seen.push_back(std::move(one));
  }
  return record_copies_seen(lib, id, *copies, seen);
}

// Deletes a copy only when the manifest and the item's record both vouch for it. The items may
// come from the playlist or from stale_copies, whose items have no row any more.
Result<RemoveReport> remove_copies(Library& lib, std::int64_t id, std::span<const PlaylistItem> items) {
  auto playlist = read_playlist(lib, id);
  if (!playlist) return detail::fail(playlist);
  // Counts the items with a recorded copy, for the two early returns where no file is looked at.
  const auto considered = [&] {
    return std::count_if(items.begin(), items.end(), [](const PlaylistItem& i) { return i.copy_path.has_value(); });
  };
  RemoveReport report;
  if (!playlist->folder_path) {
    report.not_found = static_cast<std::uint64_t>(considered());
    return report;
  }
  const fs::path folder(*playlist->folder_path);
  const ManifestLock lock(folder);
  auto manifest = read_manifest(folder);
  // Without a readable manifest nothing shows which files were written here, so they all stay and
  // the items keep their states.
  if (!manifest) {
    report.left_alone = static_cast<std::uint64_t>(considered());
    return report;
  }
  const fs::path dir = resolved(folder).value_or(folder);
  // Keys whose copies are gone, deleted now or missing before. Their entries leave the manifest at
  // the end; files left alone keep theirs.
  std::unordered_set<std::string> noted;
  for (const auto& item : items) {
    if (!item.copy_path) continue;
    const std::string& name = *item.copy_path;
    bool deleted = false;
    if (single_component(name)) {
      const auto file = resolved(folder / name);
      if (!file) {
        ++report.not_found;
        noted.insert(manifest_key(item));
        continue;
      }
      const bool listed = std::any_of(manifest->items.begin(), manifest->items.end(),
                                      [&](const ManifestItem& e) { return e.file == name; });
      // The removal stands last in the chain, so it runs only when the file lies inside the
      // folder, is listed, and still has its recorded size and second. A failed removal counts as
      // not deleted.
      deleted = strictly_inside(*file, dir) && listed && item.copy_size && item.copy_mtime &&
                still_ours(*file, *item.copy_size, *item.copy_mtime) && platform::fs::remove_file(*file).has_value();
    }
    if (deleted) {
      ++report.deleted;
      noted.insert(manifest_key(item));
      continue;
    }
    // Reached by changed or unlisted files, names with a path in them and failed removals. For an
    // item from stale_copies the update matches no row and does nothing.
    if (auto r = set_state(lib, id, item.entity_key, CopyStatus::orphaned, std::nullopt); !r)
      return std::unexpected(r.error());
    ++report.left_alone;
  }
  std::erase_if(manifest->items, [&](const ManifestItem& e) { return noted.contains(e.entity_key); });
  manifest->updated_at = now();
  // The manifest is written only if the folder still exists; with the folder gone, the report is
  // returned without a write.
  if (auto m = platform::fs::stat(folder); m && m->is_dir()) {
    if (auto r = write_manifest(folder, *manifest); !r) return std::unexpected(r.error());
  }
  return report;
}

Result<RemoveReport> delete_folder(Library& lib, std::int64_t id) {
  auto playlist = read_playlist(lib, id);
  if (!playlist) return detail::fail(playlist);
  if (!playlist->folder_path) return RemoveReport{};
  const fs::path folder(*playlist->folder_path);
  // Taken before the items are read and held until the folder is removed, so no sync in this
  // process can add a copy in between. remove_copies takes the same lock again.
  const ManifestLock lock(folder);
  auto items = list_items(lib, id, kAll, 0);
  if (!items) return detail::fail(items);
  // Must run before the folder is listed, since the copies it deletes would otherwise count as
  // other content.
  auto report = remove_copies(lib, id, *items);
  if (!report) return report;
  if (auto m = platform::fs::stat(folder); !m || !m->is_dir()) return report;
  auto listing = platform::fs::list_dir(folder, true);
  if (!listing) return std::unexpected(LibraryError::io(common::paths::to_text(folder), listing.error()));
  // A single other entry, such as a user's own file or a changed copy, keeps the folder and its
  // manifest.
  const bool only_manifests = std::all_of(listing->entries.begin(), listing->entries.end(), [](const auto& e) {
    return e.name == kManifestName || e.name == kLegacyManifestName;
  });
  if (!only_manifests) return report;
  (void)platform::fs::remove_file(folder / std::string(kManifestName));
  (void)platform::fs::remove_file(folder / std::string(kLegacyManifestName));
  if (auto r = platform::fs::remove_dir(folder); !r)
    return std::unexpected(LibraryError::io(common::paths::to_text(folder), r.error()));
  return report;
}

// Finds copies whose items have left the playlist: entries in the manifest with a key that no row
// holds. Nothing is deleted or changed here.
Result<std::vector<PlaylistItem>> stale_copies(Library& lib, std::int64_t id) {
  auto playlist = read_playlist(lib, id);
  if (!playlist) return detail::fail(playlist);
  std::vector<PlaylistItem> out;
  if (!playlist->folder_path) return out;
  const fs::path folder(*playlist->folder_path);
  auto manifest = read_manifest(folder);
  if (!manifest) return out;
  auto keys = detail::guarded([&] {
    std::unordered_set<std::string> k;
    SQLite::Statement s(lib.conn(), "SELECT entity_key FROM playlist_items WHERE playlist_id = ?1");
    s.bind(1, static_cast<int64_t>(id));
    while (s.executeStep()) k.insert(s.getColumn(0).getString());
    return k;
  });
  if (!keys) return detail::fail(keys);
  for (const auto& e : manifest->items) {
    if (keys->contains(e.entity_key)) continue;
    // Built from the manifest entry with the fields remove_copies checks, so the result can be
    // handed to it directly. An entry without copy_mtime yields an item whose existing file would
    // be left alone.
    PlaylistItem item;
    item.entity_key = e.entity_key;
    item.label = e.file;
    item.copy_path = e.file;
    item.copy_size = e.size;
    item.copy_mtime = e.copy_mtime;
    item.copy_status = CopyStatus::copied;
    item.added_at = e.copied_at;
    out.push_back(std::move(item));
  }
  return out;
}

}  // namespace library::playlists
