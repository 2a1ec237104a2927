/*
 * Lists, creates, changes and deletes playlists, and reports their items, statistics and
 * memberships. The core functions open a library handle of their own, call the library's playlist
 * functions and turn the rows into DTOs, with failures passed up as AppError. Sample playlists
 * also have a folder with copies of their files, so some calls work on the disk as well as on the
 * database. Where both are touched for a removal, the files go first and the rows last. Calls that
 * create, rename or fill a folder first need the root from root_of.
 */
#include "quorvelle_app_lib/commands/playlists.hpp"

#include <fmt/format.h>

#include <atomic>
#include <limits>

#include "common/paths.hpp"
#include "library/query/stats.hpp"
#include "platform/fs_write.hpp"
#include "quorvelle_app_lib/live_apps.hpp"
#include "table_util.hpp"

namespace quorvelle_app_lib::commands::playlists {
namespace {

namespace pl = ::library::playlists;
// Serves as a limit no list can reach, so that playlist_remove_core gets all items in one call.
constexpr std::uint64_t kAll = std::numeric_limits<std::uint64_t>::max();

// Every body works on a handle of its own, never the browse commands' reader.
Result<::library::Library> open(const Path& db) { return entry::open_library(db); }

AppError no_playlist(std::int64_t id) { return AppError::invalid(fmt::format("no playlist with id {}", id)); }

// For callers that cannot go on without the playlist: a missing row becomes an error here.
// playlist_items_core asks the library directly instead, because there a missing playlist is a
// normal, empty answer.
Result<pl::Playlist> existing(::library::Library& lib, std::int64_t id) {
  auto p = pl::get_playlist(lib, id);
  if (!p) return std::unexpected(AppError(p.error()));
  if (!*p) return std::unexpected(no_playlist(id));
  // The first star opens the expected and the second the optional; both were checked above.
  return std::move(**p);
}

using entry::lifted;

Result<Path> root_of(::library::Library& lib) { return lifted(pl::playlists_root(lib)); }

}  // namespace

// Success does not prove that the playlist exists. No id, an id without a playlist and a playlist
// of the expected kind all pass; only an existing playlist of another kind is refused. A caller
// that needs the playlist must still handle a missing one.
std::expected<void, AppError> refuse_wrong_playlist(::library::Library& lib, std::optional<std::int64_t> id,
                                                    pl::PlaylistKind expected) {
  if (!id) return {};
  auto playlist = pl::get_playlist(lib, *id);
  if (!playlist) return std::unexpected(AppError(playlist.error()));
  if (!*playlist || (*playlist)->kind == expected) return {};
  return std::unexpected(AppError::invalid(fmt::format("playlist {} is a {} playlist, not a {} one", *id,
                                                       pl::kind_word((*playlist)->kind), pl::kind_word(expected))));
}

// Reads the row afresh through the caller's handle, so the DTO shows what the library holds now.
Result<dto::PlaylistDto> reload(::library::Library& lib, std::int64_t id) {
  auto p = existing(lib, id);
  if (!p) return std::unexpected(p.error());
  return dto::PlaylistDto::from(std::move(*p));
}

Result<std::vector<dto::PlaylistDto>> playlists_list_core(const Path& db, dto::PlaylistKindDto kind) {
  auto lib = open(db);
  if (!lib) return std::unexpected(lib.error());
  // The list is narrowed twice, to the requested kind and to user playlists, so anything else the
  // library keeps as a playlist is left out.
  auto rows = lifted(pl::list_playlists(*lib, dto::to_library(kind), pl::Which::user_playlists));
  if (!rows) return std::unexpected(rows.error());
  std::vector<dto::PlaylistDto> out;
  for (auto& p : *rows) out.push_back(dto::PlaylistDto::from(std::move(p)));
  return out;
}

Result<dto::PlaylistDto> playlist_create_core(const Path& db, dto::PlaylistKindDto kind, const std::string& name) {
  auto lib = open(db);
  if (!lib) return std::unexpected(lib.error());
  auto p = lifted(pl::create_playlist(*lib, dto::to_library(kind), name));
  if (!p) return std::unexpected(p.error());
  return dto::PlaylistDto::from(std::move(*p));
}

Result<dto::PlaylistDto> playlist_rename_core(const Path& db, std::int64_t id, const std::string& name) {
  auto lib = open(db);
  if (!lib) return std::unexpected(lib.error());
  // The rename covers the playlist's folder as well as its row, so the root has to be known first.
  // If it cannot be found, nothing is renamed.
  auto root = root_of(*lib);
  if (!root) return std::unexpected(root.error());
  auto p = lifted(pl::rename_playlist_with_folder(*lib, id, name, *root));
  if (!p) return std::unexpected(p.error());
  return dto::PlaylistDto::from(std::move(*p));
}

// The flag counts only for sample playlists and is ignored for other kinds. When no folder is
// cleared, the report goes back with its default values.
Result<dto::RemoveReportDto> playlist_delete_core(const Path& db, std::int64_t id, bool delete_folder) {
  auto lib = open(db);
  if (!lib) return std::unexpected(lib.error());
  auto p = existing(*lib, id);
  if (!p) return std::unexpected(p.error());
  dto::RemoveReportDto report;
  if (delete_folder && p->kind == pl::PlaylistKind::sample) {
    // The row goes only once its folder was cleared.
    auto r = lifted(pl::delete_folder(*lib, id));
    if (!r) return std::unexpected(r.error());
    report = dto::RemoveReportDto::from(*r);
  }
  if (auto r = lifted(pl::delete_playlist(*lib, id)); !r) return std::unexpected(r.error());
  return report;
}

// An unknown id is a success with an empty optional and not an error. presence may be null, and
// then no background check is requested.
Result<std::optional<dto::PlaylistDetailDto>> playlist_items_core(const Path& db, std::int64_t id, std::uint64_t limit,
                                                                  std::uint64_t offset,
                                                                  background::PresenceChecks* presence) {
  auto lib = open(db);
  if (!lib) return std::unexpected(lib.error());
  auto first = lifted(pl::get_playlist(*lib, id));
  if (!first) return std::unexpected(first.error());
  if (!*first) return std::optional<dto::PlaylistDetailDto>{};
  // Noted now because the playlist is moved away below, while its kind is still needed at the end.
  const bool of_samples = (*first)->kind == pl::PlaylistKind::sample;
  auto items = lifted(pl::list_items(*lib, id, limit, offset));
  if (!items) return std::unexpected(items.error());
  pl::Playlist p = std::move(**first);
  dto::PlaylistDetailDto detail;
  // This is the count from the playlist's row and not the size of the page: with 120 items, a
  // limit of 50 and an offset of 100, the page holds 20 items and total is 120. It must be read
  // before the next line moves the playlist.
  detail.total = p.item_count;
  detail.playlist = dto::PlaylistDto::from(std::move(p));
  for (auto& i : *items) detail.items.push_back(dto::PlaylistItemDto::from(std::move(i)));
  // A sample that no set names any more is seen here, and no project write
  // looks at its file; nor does anything else look at the playlist's own
  // copies in its folder. Both are looked at after this answer, off it (a
  // drive may be slow or hung, the library's disk full), and the page lists
  // again once the background status says a presence or a copy changed. The
  // page shows them as last recorded meanwhile.
  if (presence && of_samples) presence->request(db, id);
  return std::optional<dto::PlaylistDetailDto>{std::move(detail)};
}

Result<dto::AddReportDto> playlist_add_core(const Path& db, std::int64_t id, const Ids& entity_ids) {
  auto lib = open(db);
  if (!lib) return std::unexpected(lib.error());
  auto r = lifted(pl::add_items(*lib, id, entity_ids));
  if (!r) return std::unexpected(r.error());
  // Unknown ids do not make the call fail; they are only counted. Adding 4, 5 and 9, where 4 is
  // already in the playlist and 9 is unknown, reports 1 added, 1 already present and 1 unknown.
  return dto::AddReportDto{r->added, r->already_present, static_cast<std::int64_t>(r->unknown.size())};
}

Result<dto::RemoveReportDto> playlist_remove_core(const Path& db, std::int64_t id, const Ids& entity_ids) {
  auto lib = open(db);
  if (!lib) return std::unexpected(lib.error());
  auto p = existing(*lib, id);
  if (!p) return std::unexpected(p.error());
  dto::RemoveReportDto report;
  if (p->kind == pl::PlaylistKind::sample) {
    // The whole list is fetched, because the entities to remove may sit anywhere in it.
    auto items = lifted(pl::list_items(*lib, id, kAll, 0));
    if (!items) return std::unexpected(items.error());
    // Leaves just the items whose entity was named. With items for 3, 7 and 8 and the ids 7 and 9,
    // only the item for 7 remains, and 9 matches nothing. Each item searches the id list from its
    // start, so the cost grows with items times ids.
    std::erase_if(*items, [&](const pl::PlaylistItem& i) {
      return std::find(entity_ids.begin(), entity_ids.end(), i.entity_id) == entity_ids.end();
    });
    // Copies first: when that fails every item stays.
    auto r = lifted(pl::remove_copies(*lib, id, *items));
    if (!r) return std::unexpected(r.error());
    report = dto::RemoveReportDto::from(*r);
  }
  // The rows are removed by the caller's full id list and not by the filtered items. Playlists of
  // other kinds come straight here, and their report keeps its default values.
  if (auto r = lifted(pl::remove_items(*lib, id, entity_ids)); !r) return std::unexpected(r.error());
  return report;
}

// Gives one entry per requested id, in the order of the request and with repeats kept: the ids 5,
// 2, 5 give three entries, the first and last alike.
Result<std::vector<dto::MembershipDto>> playlist_membership_core(const Path& db, dto::PlaylistKindDto kind,
                                                                 const Ids& entity_ids) {
  std::vector<dto::MembershipDto> out;
  // An empty request succeeds without opening the library, so it works even when the library could
  // not be opened.
  if (entity_ids.empty()) return out;
  auto lib = open(db);
  if (!lib) return std::unexpected(lib.error());
  auto held = lifted(pl::playlists_for(*lib, dto::to_library(kind), entity_ids));
  if (!held) return std::unexpected(held.error());
  for (const auto id : entity_ids) {
    dto::MembershipDto m{id, {}};
    // An id that is not in the map is in no playlist of this kind; it still gets an entry, with an
    // empty list.
    if (const auto it = held->find(id); it != held->end())
      for (const auto& [pid, name] : it->second) m.playlists.push_back({pid, name});
    out.push_back(std::move(m));
  }
  return out;
}

// The id is not checked here, so the answer for an unknown one is whatever playlist_stats makes of
// it.
Result<dto::StatsDto> playlist_stats_core(const Path& db, std::int64_t id) {
  auto lib = open(db);
  if (!lib) return std::unexpected(lib.error());
  auto s = lifted(::library::query::playlist_stats(*lib, id));
  if (!s) return std::unexpected(s.error());
  return dto::StatsDto::from(std::move(*s));
}

Result<dto::PlaylistSyncSummaryDto> playlist_sync_core(const Path& db, std::int64_t id) {
  auto lib = open(db);
  if (!lib) return std::unexpected(lib.error());
  // Used only as a check, so that an unknown id is reported as such before any copying starts; the
  // row itself is not kept.
  if (auto p = existing(*lib, id); !p) return std::unexpected(p.error());
  auto root = root_of(*lib);
  if (!root) return std::unexpected(root.error());
  // Nothing stops a copy the interface started: it always runs to its end.
  const std::atomic<bool> never{false};
  auto s = lifted(pl::sync_playlist(*lib, id, *root, never));
  if (!s) return std::unexpected(s.error());
  return dto::PlaylistSyncSummaryDto::from(*s);
}

Result<void> playlist_reveal_core(const Path& db, std::int64_t id) {
  auto lib = open(db);
  if (!lib) return std::unexpected(lib.error());
  auto p = existing(*lib, id);
  if (!p) return std::unexpected(p.error());
  // Checked before ensure_folder is called, so that no folder is asked for on behalf of a playlist
  // of another kind.
  if (p->kind != pl::PlaylistKind::sample)
    return std::unexpected(AppError::invalid("only sample playlists have a folder to reveal"));
  auto root = root_of(*lib);
  if (!root) return std::unexpected(root.error());
  auto folder = lifted(pl::ensure_folder(*lib, id, *root));
  if (!folder) return std::unexpected(folder.error());
  return live_apps::reveal(*folder);
}

Result<dto::PlaylistsRootDto> playlists_root_core(const Path& db) {
  auto lib = open(db);
  if (!lib) return std::unexpected(lib.error());
  auto root = root_of(*lib);
  if (!root) return std::unexpected(root.error());
  const auto m = platform::fs::stat(*root);
  // The flag is false when nothing is there, when stat fails and when the path is not a folder,
  // and none of these is an error. Asking does not create the folder, unlike
  // playlists_root_reveal_core.
  return dto::PlaylistsRootDto{common::paths::to_text(*root), m && m->is_dir()};
}

Result<void> playlists_root_reveal_core(const Path& db) {
  auto lib = open(db);
  if (!lib) return std::unexpected(lib.error());
  auto root = root_of(*lib);
  if (!root) return std::unexpected(root.error());
  // The folder may not exist yet, so it is made before it is revealed. 0777 is the widest mode,
  // which the process umask normally narrows on POSIX systems: a umask of 022 leaves 0755.
  if (auto made = platform::fs::make_dirs(*root, 0777); !made) return std::unexpected(AppError(made.error()));
  return live_apps::reveal(*root);
}

}  // namespace quorvelle_app_lib::commands::playlists
