#pragma once
// Live applications and the file manager: the installed copies of Live,
// opening a scanned set in one of them, and showing files.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "quorvelle_app_lib/dispatch.hpp"
#include "quorvelle_app_lib/dto/search.hpp"
#include "quorvelle_app_lib/error.hpp"

namespace quorvelle_app_lib::commands::live {

// The Live applications directly in `applications`; none when it cannot be read.
std::vector<dto::LiveAppDto> list_live_apps_core(const std::filesystem::path& applications);

// The application to open a set with: the one named, which must be listed;
// else the stored choice while it is listed; else the default, maybe none.
std::expected<std::optional<std::filesystem::path>, AppError> resolve_app(const std::filesystem::path& db,
                                                                          const std::optional<std::string>& app_path,
                                                                          const std::filesystem::path& applications);

// Opens a set the library has scanned and that is on this machine.
std::expected<dto::OpenResultDto, AppError> open_in_live_core(const std::filesystem::path& db,
                                                              const std::string& set_path,
                                                              const std::optional<std::string>& app_path,
                                                              const std::filesystem::path& applications);

std::vector<dispatch::Command> commands();

}  // namespace quorvelle_app_lib::commands::live
