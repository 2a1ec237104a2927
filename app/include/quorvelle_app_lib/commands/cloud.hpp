#pragma once
// Cloud files of samples and projects: the placeholder count of one project,
// the sample preview and fetch, and the project download plan and start.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <vector>

#include "quorvelle_app_lib/dispatch.hpp"
#include "quorvelle_app_lib/dto/cloud.hpp"
#include "quorvelle_app_lib/error.hpp"

namespace quorvelle_app_lib::commands::cloud {

// Counts the placeholder files of one project's folder. Links are not followed
// below the root, "Backup" folders below it are left out, and whatever cannot
// be read is passed over.
std::expected<dto::CloudStatusDto, AppError> cloud_status_core(const std::filesystem::path& db, std::int64_t project_id);

// The entries of this group in the command table.
std::vector<dispatch::Command> commands();

}  // namespace quorvelle_app_lib::commands::cloud
