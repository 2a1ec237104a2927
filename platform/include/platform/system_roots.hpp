#pragma once
// Folders that the program finds by convention. Code that uses them takes the
// folder as a parameter (tests pass temporary folders); these are the defaults.

#include <filesystem>
#include <optional>

namespace platform::system_roots {

// HOME; only when HOME is not set at all, USERPROFILE.
std::optional<std::filesystem::path> home_dir();
// The folder under which removable volumes are mounted ("/Volumes").
std::filesystem::path volumes_root();
// The folder of installed applications ("/Applications").
std::filesystem::path applications_root();
// The user's Downloads folder: XDG_DOWNLOAD_DIR of "user-dirs.dirs" in
// $XDG_CONFIG_HOME (else ~/.config), else ~/Downloads; absent unless it names
// an existing folder.
std::optional<std::filesystem::path> downloads_dir();
// The same over a given home and configuration folder (none: ~/.config).
std::optional<std::filesystem::path> downloads_dir_in(const std::filesystem::path& home,
                                                      const std::optional<std::filesystem::path>& config_home);

}  // namespace platform::system_roots
