#pragma once
// The project download commands' bodies: the plan, and the start that queues
// projects and starts a new run on its own "quorvelle-download" thread.

#include <expected>
#include <filesystem>
#include <optional>
#include <vector>

#include "quorvelle_app_lib/dispatch.hpp"
#include "quorvelle_app_lib/project_download.hpp"

namespace quorvelle_app_lib::commands::project_download {

namespace pd = quorvelle_app_lib::project_download;

// Queues the scope's projects; a run made now starts on a thread through
// `start_thread` with `input` (its materialiser also surveys the projects).
// A thread that cannot start clears the run and fails the command.
std::expected<dto::DownloadStartDto, AppError> start(const dto::DownloadScopeDto& scope,
                                                     std::optional<pd::Fetches> fetches, pd::EventSink sink,
                                                     pd::RunInput input, const fetch::ThreadStart& start_thread);

std::vector<dispatch::Command> commands();

}  // namespace quorvelle_app_lib::commands::project_download
