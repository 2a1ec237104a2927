#pragma once
// The playlist commands: listing, creating, renaming and deleting playlists,
// paging, adding and removing items, membership, statistics, copying a sample
// playlist into its folder and showing folders. Each body opens its own
// library on the given path; the claims are taken around the bodies.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "library/library.hpp"
#include "library/playlists.hpp"
#include "quorvelle_app_lib/dto/playlists.hpp"
#include "quorvelle_app_lib/dto/search.hpp"
#include "quorvelle_app_lib/error.hpp"
#include "quorvelle_app_lib/state.hpp"

namespace quorvelle_app_lib::commands::playlists {

template <class T>
using Result = std::expected<T, AppError>;
using Path = std::filesystem::path;
using Ids = std::vector<std::int64_t>;

// Passes with no id, with an id that names no playlist (the filter then
// matches nothing) and with a playlist of the expected kind; refuses a
// playlist of another kind.
std::expected<void, AppError> refuse_wrong_playlist(::library::Library& lib, std::optional<std::int64_t> id,
                                                    ::library::playlists::PlaylistKind expected);

// Runs `body` while holding an edit claim of the playlist; refused while the
// playlist is being copied. The claim goes when the body returns or throws.
template <class F>
auto while_editing(const std::shared_ptr<state::PlaylistSlots>& slots, std::int64_t id, F&& body)
    -> decltype(body()) {
  auto guard = slots->claim_edit(id);
  if (!guard) return std::unexpected(guard.error());
  return body();
}

// The playlist as the library holds it now.
Result<dto::PlaylistDto> reload(::library::Library& lib, std::int64_t id);

Result<std::vector<dto::PlaylistDto>> playlists_list_core(const Path& db, dto::PlaylistKindDto kind);
Result<dto::PlaylistDto> playlist_create_core(const Path& db, dto::PlaylistKindDto kind, const std::string& name);
Result<dto::PlaylistDto> playlist_rename_core(const Path& db, std::int64_t id, const std::string& name);
Result<dto::RemoveReportDto> playlist_delete_core(const Path& db, std::int64_t id, bool delete_folder);
// None when no playlist has the id; the recorded copies are checked first.
Result<std::optional<dto::PlaylistDetailDto>> playlist_items_core(const Path& db, std::int64_t id, std::uint64_t limit,
                                                                  std::uint64_t offset);
Result<dto::AddReportDto> playlist_add_core(const Path& db, std::int64_t id, const Ids& entity_ids);
Result<dto::RemoveReportDto> playlist_remove_core(const Path& db, std::int64_t id, const Ids& entity_ids);
// One record per given id, in the given order, repeats included.
Result<std::vector<dto::MembershipDto>> playlist_membership_core(const Path& db, dto::PlaylistKindDto kind,
                                                                 const Ids& entity_ids);
Result<dto::StatsDto> playlist_stats_core(const Path& db, std::int64_t id);
Result<dto::PlaylistSyncSummaryDto> playlist_sync_core(const Path& db, std::int64_t id);
Result<void> playlist_reveal_core(const Path& db, std::int64_t id);
Result<dto::PlaylistsRootDto> playlists_root_core(const Path& db);
Result<void> playlists_root_reveal_core(const Path& db);

}  // namespace quorvelle_app_lib::commands::playlists
