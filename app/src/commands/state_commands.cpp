#include "quorvelle_app_lib/commands/state_commands.hpp"

#include "quorvelle_app_lib/app_log.hpp"
#include "quorvelle_app_lib/state.hpp"

namespace quorvelle_app_lib::commands::state_commands {

dto::ScanStatusDto scan_status(const state::AppState& s) {
  std::lock_guard l(s.scan_slot->m);
  const auto& h = s.scan_slot->handle;
  if (!h || h->preemptible) return {false, std::nullopt};
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - h->started);
  return {true, static_cast<std::uint64_t>(ms.count() < 0 ? 0 : ms.count())};
}

std::expected<void, AppError> cancel_scan(const state::AppState& s) {
  // The scan slot first, then the pending record: the one nesting of the two.
  std::lock_guard l(s.scan_slot->m);
  auto& h = s.scan_slot->handle;
  if (h && !h->preemptible) {
    h->cancel->store(true);
    return {};
  }
  if (state::PendingUserScans::request_cancel(s.pending_user_scans)) return {};
  if (!h) return std::unexpected(AppError::no_scan());
  h->cancel->store(true);
  return {};
}

void analysis_stop(const state::AppState& s) { (void)s.analysis_status->stop(); }

void analyse_now(const state::AppState& s) {
  s.analysis_status->resume();
  s.analysis_wake->send(analysis_bg::Wake{true});
}

void bounce_match_stop(const state::AppState& s) { (void)s.bounce_match->stop(); }

void sample_fetch_cancel(const state::AppState& s) { s.fetch_slot->cancel(); }

bool project_download_cancel(const state::AppState& s) { return s.downloads->cancel(); }

std::string fallback_line(dto::CrateDigFallbackDto reason) {
  switch (reason) {
    case dto::CrateDigFallbackDto::NoWebgl:
      return "Crate Dig cinematic unavailable, no WebGL 2 in this web view. Showing the basic reel";
    case dto::CrateDigFallbackDto::Software:
      return "Crate Dig cinematic unavailable, WebGL runs in software only. Showing the basic reel";
    case dto::CrateDigFallbackDto::LoadFailed: return "Crate Dig cinematic could not load its scene. Showing the basic reel";
    case dto::CrateDigFallbackDto::ContextLost: return "Crate Dig cinematic lost its WebGL context. Showing the basic reel";
    case dto::CrateDigFallbackDto::SceneError:
      return "Crate Dig cinematic stopped on an error in its scene. Showing the basic reel";
  }
  return {};
}

std::optional<dto::CrateDigFallbackDto> parse_fallback(std::string_view w) {
  using R = dto::CrateDigFallbackDto;
  if (w == "no_webgl") return R::NoWebgl;
  if (w == "software") return R::Software;
  if (w == "load_failed") return R::LoadFailed;
  if (w == "context_lost") return R::ContextLost;
  if (w == "scene_error") return R::SceneError;
  return std::nullopt;
}

void crate_dig_cinematic_fallback(dto::CrateDigFallbackDto reason) { app_log::log(fallback_line(reason)); }

}  // namespace quorvelle_app_lib::commands::state_commands
