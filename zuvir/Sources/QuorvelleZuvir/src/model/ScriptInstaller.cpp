/*
 * Finds the script folder shipped in the app's resources, pairs it with a Live library to make an
 * installer, and reduces that installer's state to the three values used here.
 */
#include "QuorvelleZuvir/ScriptInstaller.hpp"

#include "ZuvirPlatform/Folders.hpp"

namespace QuorvelleZuvir::ScriptInstaller {

using ZuvirCore::ScriptInstall;

std::optional<std::filesystem::path> bundled() {
  auto folder = ZuvirPlatform::Folders::resources() / "RemoteScript" / folderName;
  std::error_code ec;
  // The error_code overload returns false for a folder that is absent or can't be read, where the
  // other overload could throw.
  if (!std::filesystem::is_directory(folder, ec)) return std::nullopt;
  return folder;
}

std::expected<ScriptInstall, ScriptInstall::InstallError> installer(const ZuvirCore::LiveLibraryInfo& info) {
  auto source = bundled();
  if (!source) return std::unexpected(ScriptInstall::InstallError(ScriptInstall::InstallError::Kind::noBundledScript));
  return ScriptInstall::forLibrary(std::move(*source), info);
}

State state(const ZuvirCore::LiveLibraryInfo& info) {
  const auto made = installer(info);
  // Failure to make an installer, such as having no bundled script, is reported as not installed,
  // so the error kind is lost here.
  if (!made) return State::notInstalled;
  switch (made->state()) {
    case ScriptInstall::State::notInstalled:
      return State::notInstalled;
    case ScriptInstall::State::outdated:
      return State::outdated;
    case ScriptInstall::State::current:
      return State::installed;
  }
  return State::notInstalled;
}

}  // namespace QuorvelleZuvir::ScriptInstaller
