#pragma once
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>

#include "library/library.hpp"
#include "quorvelle_app_lib/bounce_watch.hpp"
#include "quorvelle_app_lib/dto/bounce.hpp"
#include "quorvelle_app_lib/error.hpp"

namespace quorvelle_app_lib::commands::bounces {

// The audio file of a bounce: none when there is no such bounce (or it was
// dismissed) or its extension names no known audio format.
std::expected<std::optional<std::filesystem::path>, AppError> bounce_path_core(const std::filesystem::path& db,
                                                                              std::int64_t bounce_id);

// Refuses a projects root that is a bounce folder, lies inside one, or holds one.
std::expected<void, AppError> check_projects_folder(library::Library& lib, const std::filesystem::path& path);

// The bounce facts of the health check. Without a watcher status the watcher's
// own facts read "not_yet" and null.
library::Result<dto::BounceDiagnosticsDto> bounce_diagnostics(library::Library& lib,
                                                             const bounce_watch::BounceWatchStatus* status);
dto::LiveLogStateDto live_log_dto(bounce_watch::LiveLogState state);

}  // namespace quorvelle_app_lib::commands::bounces
