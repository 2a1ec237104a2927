#pragma once
// The managed copies of the producer's most used Serum presets: where Serum's
// preset folders are, what a copy would do, and the copy itself.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "library/presets/serum_copy.hpp"
#include "library/presets/serum_folder.hpp"
#include "quorvelle_app_lib/dto/chains.hpp"
#include "quorvelle_app_lib/error.hpp"

namespace quorvelle_app_lib::commands::serum {

using error::AppError;
template <class T>
using Result = std::expected<T, AppError>;

Result<dto::SerumFoldersDto> serum_folders_status_core(const std::filesystem::path& db_path,
                                                       const ::library::serum_folder::SerumFolders& folders);
// `count`: "all" or a decimal from 1 to 4,294,967,295 with an optional "+";
// none takes the stored count.
Result<dto::SerumCopyPlanDto> serum_copy_plan_core(const std::filesystem::path& db_path,
                                                   const ::library::serum_folder::SerumFolders& folders,
                                                   const std::optional<std::string>& count);
Result<dto::SerumCopyReportDto> serum_copy_core(const std::filesystem::path& db_path,
                                                const ::library::serum_folder::SerumFolders& folders,
                                                const dto::SerumCopyOptionsDto& options);

// The plain name components of `path` (no root, "." or ".."), as valid text.
std::vector<std::string> folder_parts(const std::filesystem::path& path);

// A copy's error as the interface receives it.
AppError to_app_error(const ::library::serum_copy::CopyError& e);

}  // namespace quorvelle_app_lib::commands::serum
