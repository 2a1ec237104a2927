#pragma once
#include <filesystem>
#include <optional>
#include <string>

namespace quorvelle_app_lib::commands::support {

// "major.minor" of the system's version file; none when it cannot be read
// (always so away from macOS).
std::optional<std::string> macos_version(const std::filesystem::path& file = "/System/Library/CoreServices/SystemVersion.plist");

}  // namespace quorvelle_app_lib::commands::support
