#pragma once
// Folders that the program finds by convention. Code that uses them takes the
// folder as a parameter (tests pass temporary folders); these are the defaults.

#include <filesystem>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace platform::system_roots {

// HOME; only when HOME is not set at all, USERPROFILE.
std::optional<std::filesystem::path> home_dir();
// The folders under which removable drives are mounted, one folder per
// drive inside each. Tests give one folder of their own.
struct VolumeRoots {
  std::vector<std::filesystem::path> roots;
  VolumeRoots(std::filesystem::path one) : roots{std::move(one)} {}  // NOLINT: one folder is a list of one
  VolumeRoots(const char* one) : roots{std::filesystem::path(one)} {}  // NOLINT
  explicit VolumeRoots(std::vector<std::filesystem::path> many) : roots(std::move(many)) {}
};

// This computer's: "/Volumes" (where sets made on a Mac name their drives),
// then the Linux desktop's mount places "/media/USER", "/run/media/USER" and
// "/mnt" (USER the login name, from USER or the password database).
VolumeRoots volumes_root();
// Whether an absolute path, taken as written (nothing is looked up; ".." is
// applied to the text), lies in one of the system's own trees: "/proc",
// "/sys", "/dev", "/run" (but for the drives under "/run/media/USER"),
// "/boot", "/etc", "/usr", "/bin", "/sbin", "/lib*", "/var", and the Mac's
// "/System", "/private/etc" and "/private/var".
bool in_system_tree(std::string_view native);
// Whether it lies in a hidden folder directly in the home ("~/.ssh",
// "~/.gnupg", "~/.config" …), taken as written too.
bool in_hidden_home_folder(std::string_view native, const std::filesystem::path& home);
// Either of the two: a place whose files a shared set must never lead the
// program to read (keys, system files, devices).
bool private_place(std::string_view native, const std::optional<std::filesystem::path>& home);
// The home's own real path when the home is reached through a link, so it
// differs from the home as spelt; none otherwise or when it cannot be found.
std::optional<std::filesystem::path> real_home(const std::optional<std::filesystem::path>& home);
// Whether a real path (links and ".." already resolved through the file
// system) lies in a private place: a system tree, or a hidden folder of the
// home, the home taken both as spelt and by its real path.
bool private_real_place(std::string_view real, const std::optional<std::filesystem::path>& home,
                        const std::optional<std::filesystem::path>& real_home);
// The private place a path leads to: the path itself (".." applied) when its
// text names one, else its real path when that is one; none when neither is,
// or when the path cannot be resolved (nothing is there to read). Only names
// are looked up, so this decides before the file is ever opened.
std::optional<std::filesystem::path> private_place_reached(const std::filesystem::path& path,
                                                           const std::optional<std::filesystem::path>& home);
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
