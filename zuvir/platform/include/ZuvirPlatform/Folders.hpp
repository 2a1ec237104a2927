#pragma once
// The folders the wheel program reads and writes under: the user's home, the
// XDG data folder (for the Trash), the XDG config folder (for autostart) and
// the program's resources. Tests point them at temporary folders with
// ScopedFolders, so no test touches the real home folder.

#include <filesystem>
#include <optional>

namespace ZuvirPlatform::Folders {

// $HOME, else the account's home from the password database.
std::filesystem::path home();
// $XDG_DATA_HOME when it is an absolute path, else home()/.local/share.
std::filesystem::path dataHome();
// $XDG_CONFIG_HOME when it is an absolute path, else home()/.config.
std::filesystem::path configHome();
// The program's read-only resources: $QUORVELLE_ZUVIR_RESOURCES when set,
// else "share/quorvelle-zuvir" beside the folder of the running program.
std::filesystem::path resources();

// Replaces home (and the data and config folders under it) and the resources folder for
// its lifetime; nests, restoring the previous values when it ends.
class ScopedFolders {
 public:
  explicit ScopedFolders(std::filesystem::path home, std::optional<std::filesystem::path> resources = std::nullopt);
  ScopedFolders(const ScopedFolders&) = delete;
  ScopedFolders& operator=(const ScopedFolders&) = delete;
  ~ScopedFolders();

 private:
  std::optional<std::filesystem::path> oldHome_, oldResources_;
};

}  // namespace ZuvirPlatform::Folders
