#pragma once
// The program's side of the Live script installer: where the program keeps
// its own copy of the script, and the installation's state as the views
// show it.

#include <expected>
#include <filesystem>
#include <optional>
#include <string_view>

#include "ZuvirCore/LiveLibraryInfo.hpp"
#include "ZuvirCore/ScriptInstall.hpp"

namespace QuorvelleZuvir::ScriptInstaller {

// `checking` is the model's while a check runs.
enum class State { notInstalled, outdated, installed, checking };

inline constexpr std::string_view folderName = ZuvirCore::ScriptInstall::folderName;

// resources/RemoteScript/QuorvelleZuvir when that folder exists.
std::optional<std::filesystem::path> bundled();
// Refuses with noBundledScript without a bundled copy, else as
// ScriptInstall::forLibrary.
std::expected<ZuvirCore::ScriptInstall, ZuvirCore::ScriptInstall::InstallError> installer(
    const ZuvirCore::LiveLibraryInfo& info);
// notInstalled whenever no installer can be made.
State state(const ZuvirCore::LiveLibraryInfo& info);

}  // namespace QuorvelleZuvir::ScriptInstaller
