// The folder of each sample playlist: a free name under the root, made on
// demand, and moved along when the playlist is renamed.
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>
#include <fmt/format.h>

#include <unordered_set>

#include "common/paths.hpp"
#include "common/text.hpp"
#include "library/playlists/playlists.hpp"
#include "platform/fs_write.hpp"
#include "store/sql_util.hpp"
#include "store/write_below.hpp"

namespace library::playlists {
namespace {

namespace fs = std::filesystem;

LibraryError no_playlist(std::int64_t id) { return LibraryError::message(fmt::format("no playlist with id {}", id)); }

// The path in the message is whichever one the failing call reports, which may be a parent of the
// folder asked for.
LibraryError io_error(const fs::path& p, std::error_code e) { return LibraryError::io(common::paths::to_text(p), e); }

// A playlist with an auto_key gets its folder one level down, inside kCurationsFolder, and any
// other sits directly in the root. Callers pass !auto_key to free_folder as base_is_root, so the
// two must keep following the same condition.
fs::path base_of(const Playlist& p, const fs::path& root) {
  return p.auto_key ? root / std::string(kCurationsFolder) : root;
}

// An UPDATE that matches no row still succeeds, so an unknown id would go unnoticed here. Both
// callers look the playlist up first.
Result<void> record_folder(Library& lib, std::int64_t id, const fs::path& folder) {
  return detail::guarded([&] {
    SQLite::Statement s(lib.conn(), "UPDATE playlists SET folder_path = ?2, updated_at = ?3 WHERE id = ?1");
    s.bind(1, static_cast<int64_t>(id));
    s.bind(2, common::paths::to_text(folder));
    s.bind(3, static_cast<int64_t>(now()));
    s.exec();
  });
}

// Whether two existing entries are one folder (a change of case only, on a
// volume that ignores case).
bool same_entry(const fs::path& a, const fs::path& b) {
  // canonical fails on a path that does not exist. Either failure counts as "not the same", which
  // makes rename_folder refuse the move instead of landing on an entry it cannot identify.
  std::error_code ea, eb;
  const auto ca = fs::canonical(a, ea);
  const auto cb = fs::canonical(b, eb);
  return !ea && !eb && ca == cb;
}

}  // namespace

// Looks only at the folders recorded in the database, not at the disk; rename_folder checks the
// disk for itself. With slug "drums" and root/Drums already recorded by another playlist, the
// result is root/drums (2), then (3) and so on up to (999), after which it fails.
Result<fs::path> free_folder(Library& lib, const fs::path& base, std::string_view slug, std::int64_t id,
                             bool base_is_root) {
  // The folders other playlists record, read once and compared without case:
  // names that differ only in case are one folder on the volumes we target.
  auto taken = detail::guarded([&] {
    std::unordered_set<std::string> out;
    // The playlist's own row is left out, otherwise renaming to a name with the same slug would
    // find its own folder taken and move it to "(2)".
    SQLite::Statement s(lib.conn(), "SELECT folder_path FROM playlists WHERE folder_path IS NOT NULL AND id <> ?1");
    s.bind(1, static_cast<int64_t>(id));
    while (s.executeStep()) out.insert(common::text::to_lower(s.getColumn(0).getString()));
    return out;
  });
  if (!taken) return detail::fail(taken);
  const auto is_free = [&](const fs::path& p) {
    return !taken->contains(common::text::to_lower(common::paths::to_text(p)));
  };
  // Directly in the root, a playlist whose slug equals kCurationsFolder would share the folder
  // that holds the auto_key playlists, so the plain name is skipped and numbering starts at "(2)".
  const bool reserved = base_is_root && common::text::to_lower(slug) == common::text::to_lower(kCurationsFolder);
  if (!reserved) {
    fs::path first = base / std::string(slug);
    if (is_free(first)) return first;
  }
  for (int n = 2; n <= 999; ++n) {
    fs::path candidate = base / fmt::format("{} ({})", slug, n);
    if (is_free(candidate)) return candidate;
  }
  return std::unexpected(LibraryError::message(fmt::format("cannot find a free folder name for \"{}\"", slug)));
}

// Splits the folder into a base and the part below it, then opens that part from the base. With
// root /m, the folder /m/a/b opens as a/b below /m. A folder outside the root, or any folder when
// the root is empty, opens as its last name below its own parent: /x/y becomes y below /x.
Result<platform::fs::FolderBelow> open_folder(const fs::path& root, const fs::path& folder, bool create) {
  auto below = root.empty() ? std::nullopt : common::paths::strip_prefix(folder, root);
  const fs::path base = below ? root : folder.parent_path();
  if (!below) below = folder.filename();
  auto opened = platform::fs::FolderBelow::open(base, *below, create);
  if (opened) return std::move(*opened);
  const auto& f = opened.error();
  if (f.is_link()) return std::unexpected(LibraryError::message(detail::through_link_text(common::paths::to_text(f.at))));
  return std::unexpected(io_error(f.at, f.error));
}

// Can be called repeatedly: a recorded folder is reused as it stands, even if the name would now
// give another slug, and is created again if it has gone from disk.
Result<fs::path> ensure_folder(Library& lib, std::int64_t id, const fs::path& root) {
  auto p = get_playlist(lib, id);
  if (!p) return detail::fail(p);
  if (!*p) return std::unexpected(no_playlist(id));
  if ((*p)->kind != PlaylistKind::sample)
    return std::unexpected(LibraryError::message("only sample playlists have a folder on disk"));
  fs::path folder;
  if ((*p)->folder_path) {
    folder = *(*p)->folder_path;
  } else {
    auto free = free_folder(lib, base_of(**p, root), slugify((*p)->name), id, !(*p)->auto_key);
    if (!free) return detail::fail(free);
    folder = std::move(*free);
  }
  // The folder is made before it is recorded, so a failure here leaves the playlist's row
  // unchanged.
  if (auto made = open_folder(root, folder, true); !made) return std::unexpected(made.error());
  if (auto r = record_folder(lib, id, folder); !r) return std::unexpected(r.error());
  return folder;
}

Result<std::optional<fs::path>> rename_folder(Library& lib, std::int64_t id, std::string_view new_name,
                                              const fs::path& root) {
  auto p = get_playlist(lib, id);
  if (!p) return detail::fail(p);
  if (!*p) return std::unexpected(no_playlist(id));
  // An empty optional tells the caller there was no folder to move. ensure_folder will pick one
  // from the name in force when it is first needed.
  if (!(*p)->folder_path) return std::optional<fs::path>{};
  const fs::path old_path(*(*p)->folder_path);
  auto target = free_folder(lib, base_of(**p, root), slugify(new_name), id, !(*p)->auto_key);
  if (!target) return detail::fail(target);
  const fs::path& new_path = *target;
  // Different names can share a slug, and then neither the disk nor the row needs a change.
  if (new_path == old_path) return std::optional<fs::path>{old_path};

  // lstat looks at the entry itself, so even a link that points nowhere counts as occupying the
  // name.
  const bool occupied = platform::fs::lstat(new_path).has_value();
  if (occupied && !same_entry(new_path, old_path))
    return std::unexpected(LibraryError::message(
        fmt::format("there is already a folder called \"{}\" \u2014 rename or move it first",
                    common::paths::file_name_text(new_path))));

  bool moved = false;
  // When the old folder is not on disk, only the record changes, and ensure_folder makes the new
  // one later.
  if (auto old_meta = platform::fs::stat(old_path); old_meta && old_meta->is_dir()) {
    const fs::path parent = new_path.parent_path();
    if (auto made = open_folder(root, parent, true); !made) return std::unexpected(made.error());
    // Only a change of case may land on an existing entry: it is this folder.
    auto r = occupied ? platform::fs::rename_over(old_path, new_path) : platform::fs::move_to_free(old_path, new_path);
    if (!r) return std::unexpected(io_error(new_path, r.error()));
    moved = true;
  }
  if (auto r = record_folder(lib, id, new_path); !r) {
    // The disk is put back with the same kind of move that changed it. The result is dropped
    // because the caller needs the database error that caused the undo.
    if (moved) (void)(occupied ? platform::fs::rename_over(new_path, old_path) : platform::fs::move_to_free(new_path, old_path));
    return std::unexpected(r.error());
  }
  return std::optional<fs::path>{new_path};
}

Result<Playlist> rename_playlist_with_folder(Library& lib, std::int64_t id, std::string_view new_name,
                                             const fs::path& root) {
  auto cleaned = clean_name(new_name);
  if (!cleaned) return detail::fail(cleaned);
  // Read before anything is written: it supplies the kind and the old folder path that a failed
  // commit has to return to.
  auto before = require_playlist(lib, id);
  if (!before) return before;

  std::optional<fs::path> moved_to;
  // IMMEDIATE takes the write lock at once, so a busy database is reported before any folder
  // moves. Each early return below destroys the transaction, which rolls the new name back.
  auto tx = detail::guarded([&] { return std::make_unique<SQLite::Transaction>(lib.conn(), SQLite::TransactionBehavior::IMMEDIATE); });
  if (!tx) return detail::fail(tx);
  if (auto r = write_name(lib, id, *cleaned); !r) return std::unexpected(r.error());
  if (before->kind == PlaylistKind::sample) {
    auto r = rename_folder(lib, id, *cleaned, root);
    if (!r) return detail::fail(r);
    moved_to = *r;
  }
  // SQLite cannot undo a move on disk, so the commit comes last and a failure is followed by
  // moving the folder back by hand.
  auto committed = detail::guarded([&] { (*tx)->commit(); });
  if (!committed) {
    if (before->folder_path && moved_to && *moved_to != fs::path(*before->folder_path)) {
      // rename_folder returns the new path even when it only changed the record, so the disk is
      // checked before moving anything back.
      if (auto m = platform::fs::stat(*moved_to); m && m->is_dir())
        (void)platform::fs::move_to_free(*moved_to, *before->folder_path);
    }
    return std::unexpected(committed.error());
  }
  return require_playlist(lib, id);
}

}  // namespace library::playlists
