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

#include "library/store/library.hpp"
#include "library/playlists/playlists.hpp"
#include "quorvelle_app_lib/dto/analysis.hpp"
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
// None when no playlist has the id. A listing is a read: a sample
// playlist's listing asks `presence` (when given) to settle its rows and
// check its recorded copies after the answer.
Result<std::optional<dto::PlaylistDetailDto>> playlist_items_core(const Path& db, std::int64_t id, std::uint64_t limit,
                                                                  std::uint64_t offset,
                                                                  background::PresenceChecks* presence = nullptr);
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

// ---- Curations ----

// The playlist's Curation key; "no playlist with id {}" or "playlist {} is not
// an automatic playlist" otherwise.
Result<std::string> require_auto_key(::library::Library& lib, std::int64_t id);

// The Curations by name, without regard to case.
Result<std::vector<dto::PlaylistDto>> auto_playlists_list_core(const Path& db);
Result<dto::PlaylistDto> auto_playlist_refresh_core(const Path& db, std::int64_t id);
Result<dto::PlaylistDto> auto_playlist_set_rule_core(const Path& db, std::int64_t id, std::optional<std::int64_t> limit,
                                                     std::optional<std::int64_t> days);
// Ids that name no sample are skipped; the Curation is refreshed either way.
Result<dto::PlaylistDto> auto_playlist_exclude_core(const Path& db, std::int64_t id, const Ids& entity_ids);
Result<std::vector<dto::AutoExclusionDto>> auto_playlist_exclusions_core(const Path& db, std::int64_t id);
// The exclusions go first, committed, before the playlist is checked.
Result<dto::PlaylistDto> auto_playlist_unexclude_core(const Path& db, std::int64_t id,
                                                      const std::vector<std::string>& entity_keys);
Result<std::vector<std::string>> auto_playlist_stale_copies_core(const Path& db, std::int64_t id);
// Any playlist's copies of samples that left it; run under an edit claim.
Result<dto::RemoveReportDto> auto_playlist_remove_stale_core(const Path& db, std::int64_t id);

// ---- Sample labels ----

// None when the sample has no stored labels (or no such sample exists).
Result<std::optional<dto::SampleLabelDto>> sample_label_core(const Path& db, std::int64_t sample_id);
// Whether a label correction refreshes the Curations before it answers, or
// leaves that to its caller (the command, which refreshes them once the
// producer's click is answered: ranking every sample takes far longer than
// storing the correction).
enum class CurationsRefresh { before_answer, by_caller };
// Stores the user's family and type (a blank or absent one removes that
// correction), refreshes the Curations and answers the labels after.
Result<std::optional<dto::SampleLabelDto>> sample_label_set_core(
    const Path& db, std::int64_t sample_id, const std::optional<std::string>& family,
    const std::optional<std::string>& type_slug, CurationsRefresh curations = CurationsRefresh::before_answer);
// Removes the user's corrections, recomputes the labels, refreshes the Curations.
Result<std::optional<dto::SampleLabelDto>> sample_label_clear_core(
    const Path& db, std::int64_t sample_id, CurationsRefresh curations = CurationsRefresh::before_answer);
// Every Curation refreshed from the library as it is now.
Result<void> curations_refresh_core(const Path& db);
// The families with their types, for the pickers; no library needed.
std::vector<dto::SampleFamilyDto> sample_families();

}  // namespace quorvelle_app_lib::commands::playlists
