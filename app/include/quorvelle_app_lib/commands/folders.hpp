#pragma once
// The default folders of this machine as the page lists and switches them,
// and adding a root that turns out to be one of them.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "library/scan/default_folders.hpp"
#include "library/query/roots.hpp"
#include "quorvelle_app_lib/dto/scan.hpp"
#include "quorvelle_app_lib/error.hpp"

namespace quorvelle_app_lib::commands::folders {

dto::DefaultFolderDto dto(const ::library::default_folders::DefaultFolder& folder,
                          const std::vector<std::string>& switched_off);

// Switches on the default folder of that kind that is the same folder as the
// path; otherwise adds the path as a root. Answers the roots of every kind.
std::expected<std::vector<dto::RootDto>, AppError> add_root_or_default_core(
    const std::filesystem::path& db, const std::string& path, std::optional<::library::query::RootKind> kind,
    const std::vector<::library::default_folders::DefaultFolder>& defaults,
    const std::optional<std::filesystem::path>& home = std::nullopt);

std::expected<std::vector<dto::DefaultFolderDto>, AppError> default_folders_core(
    const std::filesystem::path& db, const std::vector<::library::default_folders::DefaultFolder>& defaults);

std::expected<std::vector<dto::DefaultFolderDto>, AppError> set_default_folder_enabled_core(
    const std::filesystem::path& db, const std::vector<::library::default_folders::DefaultFolder>& defaults,
    const std::string& id, bool enabled);

}  // namespace quorvelle_app_lib::commands::folders
