#pragma once
// Where installed racks go: the root folder and subfolder the producer chose,
// kept in two meta rows, and what this Mac would suggest.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "library/installs/chain_install.hpp"
#include "quorvelle_app_lib/dispatch.hpp"
#include "quorvelle_app_lib/dto/chains.hpp"
#include "quorvelle_app_lib/error.hpp"

namespace quorvelle_app_lib::commands::chains {

inline constexpr std::string_view kRootKey = "chain_install_root";
inline constexpr std::string_view kSubfolderKey = "chain_install_subfolder";

std::expected<dto::ChainInstallTargetDto, AppError> chain_install_target_core(
    const std::filesystem::path& db_path, const std::optional<::library::chain_install::InstallTarget>& suggested);
// Refuses a root that is not an absolute path to an existing folder (links
// followed); stores the root as given and the subfolder (empty text for none).
std::expected<dto::ChainInstallTargetDto, AppError> set_chain_install_target_core(
    const std::filesystem::path& db_path, const std::string& root, const std::optional<std::string>& subfolder);

// "“{}” isn't a folder Quorvelle can find. Choose another one." naming the folder.
AppError not_a_folder(const std::filesystem::path& folder);

std::vector<dispatch::Command> commands();

}  // namespace quorvelle_app_lib::commands::chains
