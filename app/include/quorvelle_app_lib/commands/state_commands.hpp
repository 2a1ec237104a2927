#pragma once
// The commands that only look at or flip shared state. They answer on the
// calling thread at once: each takes one record's mutex for a read or a change.

#include <expected>
#include <optional>
#include <string>

#include "quorvelle_app_lib/dto.hpp"
#include "quorvelle_app_lib/error.hpp"

namespace quorvelle_app_lib::state {
class AppState;
}

namespace quorvelle_app_lib::commands::state_commands {

dto::ScanStatusDto scan_status(const state::AppState& s);
std::expected<void, AppError> cancel_scan(const state::AppState& s);
void analysis_stop(const state::AppState& s);
void analyse_now(const state::AppState& s);
void bounce_match_stop(const state::AppState& s);
void sample_fetch_cancel(const state::AppState& s);
bool project_download_cancel(const state::AppState& s);
// The app-log line for a reason the cinematic could not run.
std::string fallback_line(dto::CrateDigFallbackDto reason);
std::optional<dto::CrateDigFallbackDto> parse_fallback(std::string_view word);
void crate_dig_cinematic_fallback(dto::CrateDigFallbackDto reason);

}  // namespace quorvelle_app_lib::commands::state_commands
