#include <system_error>

#include "common/paths.hpp"
#include "library/bounce_match.hpp"
#include "library/bounce_match/score.hpp"
#include "library/bounce_match/store.hpp"
#include "library/bounces.hpp"
#include "quorvelle_app_lib/commands/bounces.hpp"

namespace quorvelle_app_lib::commands::bounces {

namespace {
std::filesystem::path canonical_or(const std::filesystem::path& p) {
  std::error_code ec;
  auto c = std::filesystem::canonical(p, ec);
  return ec ? p : c;
}
}  // namespace

std::expected<void, AppError> check_projects_folder(library::Library& lib, const std::filesystem::path& path) {
  using common::paths::starts_with;
  auto folders = library::bounces::folders(lib);
  if (!folders) return std::unexpected(AppError(folders.error()));
  const auto resolved = canonical_or(path);
  for (const auto& f : *folders) {
    const std::filesystem::path stored(f.path);
    const auto canonical = canonical_or(stored);
    if (starts_with(path, stored) || starts_with(resolved, canonical))
      return std::unexpected(AppError::invalid(
          "That folder is one of your bounce folders, or inside one. Remove that bounce folder first, then add this one."));
    if (starts_with(canonical, resolved) || starts_with(stored, path))
      return std::unexpected(AppError::invalid(
          "That folder holds one of your bounce folders. Project folders are watched for bounces anyway, so remove "
          "that bounce folder first."));
  }
  return {};
}

dto::LiveLogStateDto live_log_dto(bounce_watch::LiveLogState state) {
  switch (state) {
    case bounce_watch::LiveLogState::NotYet: return dto::LiveLogStateDto::NotYet;
    case bounce_watch::LiveLogState::Recognised: return dto::LiveLogStateDto::Recognised;
    case bounce_watch::LiveLogState::Unrecognised: return dto::LiveLogStateDto::Unrecognised;
    case bounce_watch::LiveLogState::Drifting: return dto::LiveLogStateDto::Drifting;
    case bounce_watch::LiveLogState::Absent: return dto::LiveLogStateDto::Absent;
  }
  return dto::LiveLogStateDto::NotYet;
}

library::Result<dto::BounceDiagnosticsDto> bounce_diagnostics(library::Library& lib,
                                                             const bounce_watch::BounceWatchStatus* status) {
  namespace bm = library::bounce_match;
  dto::BounceDiagnosticsDto d;
  const auto counts = library::bounces::counts(lib);
  if (!counts) return std::unexpected(counts.error());
  d.bounces = counts->total;
  d.unlinked = counts->unlinked;
  d.missing = counts->missing;
  d.pending = counts->pending;
  if (status) {
    const auto snap = status->snapshot();
    d.live_log = live_log_dto(snap.live_log);
    d.live_folder = snap.live_folder;
    d.last_caught_at = snap.last_caught_at;
  }
  const auto matched = bm::store::counts(lib);
  if (!matched) return std::unexpected(matched.error());
  d.suggested = matched->suggested;
  d.rejected = matched->rejections;
  d.learned_from = matched->examples;
  const auto run = bm::pass::last_run(lib);
  if (!run) return std::unexpected(run.error());
  if (*run) {
    d.match_last_run_at = (*run)->at;
    d.match_linked = (*run)->linked;
    d.match_suggested_last_run = (*run)->suggested;
    d.match_no_match = (*run)->no_match;
    d.match_online_only = (*run)->online_only;
  }
  const auto on = library::bounces::watch_enabled(lib);
  if (!on) return std::unexpected(on.error());
  d.on = *on;
  const auto folders = library::bounces::folders(lib);
  if (!folders) return std::unexpected(folders.error());
  d.folders = static_cast<std::int64_t>(folders->size());
  const auto model = bm::store::model_peek(lib);
  if (!model) return std::unexpected(model.error());
  d.model_version = model->version_hash();
  return d;
}

}  // namespace quorvelle_app_lib::commands::bounces
