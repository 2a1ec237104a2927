#pragma once
// Copies the wheel program's Live script into "Remote Scripts" of the
// user's User Library, where Live lists it as a control surface, and tells
// whether the copy there is missing, outdated or current. Live runs what it
// finds there, so nothing is written where another account could change it:
// the User Library must be ours (or root's, or sticky), the folders we write
// into ours alone, and no link is followed. Every file operation goes
// through the file seam, so tests can present other owners.

#include <sys/types.h>

#include <array>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "ZuvirCore/LiveLibraryInfo.hpp"

namespace ZuvirCore {

class ScriptInstall {
 public:
  enum class State { notInstalled, outdated, current };

  class InstallError {
   public:
    enum class Kind { symlink, notAFolder, notYours, noBundledScript, noUserLibrary, copyFailed };
    InstallError(Kind kind, std::string name = {}) : kind_(kind), name_(std::move(name)) {}  // NOLINT
    Kind kind() const { return kind_; }
    // The item or folder named in the sentence, where there is one.
    const std::string& name() const { return name_; }
    std::string message() const;
    bool operator==(const InstallError&) const = default;

   private:
    Kind kind_;
    std::string name_;
  };

  static constexpr std::string_view folderName = "QuorvelleZuvir";
  // Only these are compared, copied and counted.
  static constexpr std::array<std::string_view, 3> files{"__init__.py", "surface.py", "engine.py"};
  static constexpr std::size_t maxFileBytes = 1'000'000;

  ScriptInstall(std::filesystem::path source, std::filesystem::path remoteScripts);
  // The Remote Scripts folder of the User Library the info names; refused
  // with noUserLibrary for a missing, relative or ".." project path, or one
  // without a "User Library" folder.
  static std::expected<ScriptInstall, InstallError> forLibrary(std::filesystem::path source,
                                                               const LiveLibraryInfo& info);

  const std::filesystem::path& source() const { return source_; }
  const std::filesystem::path& remoteScripts() const { return remoteScripts_; }
  std::filesystem::path target() const { return remoteScripts_ / folderName; }

  // notInstalled when none of the files is there, current when all three
  // match the source byte for byte, outdated otherwise.
  State state() const;
  // Each file goes through its hidden ".name.tmp" sibling and a rename;
  // files finished before a failure stay.
  std::expected<void, InstallError> install() const;

  using TrashFunction = std::function<std::expected<void, std::error_code>(const std::filesystem::path&)>;
  // Moves the installed folder to the Trash (by default the user's); does
  // nothing when it is missing or the target is not our folder in "Remote
  // Scripts".
  std::expected<void, std::error_code> remove(const TrashFunction& trash = {}) const;

  // The checks, exposed for their tests.
  // The item's type bits (S_IFMT) without following links.
  static std::optional<mode_t> fileType(const std::filesystem::path& path);
  // FAT and exFAT keep no owners; false when the volume can't be examined.
  static bool volumeIgnoresOwnership(const std::filesystem::path& path);
  // Links followed. True when it can't be examined or is no folder, or the
  // volume ignores owners; else owned by us or root, and writable by group
  // or others only with the sticky bit.
  static bool isSafeParent(const std::filesystem::path& path, std::optional<bool> ignoresOwnership = std::nullopt);
  // Links not followed. A folder owned by us that neither group nor others
  // may write (any folder on a volume without owners).
  static bool isOwnedAndPrivate(const std::filesystem::path& path,
                                std::optional<bool> ignoresOwnership = std::nullopt);
  // Accepts our own private folder, or creates one with 0755.
  static std::expected<void, InstallError> makeFolder(const std::filesystem::path& path);

 private:
  std::filesystem::path source_;
  std::filesystem::path remoteScripts_;
};

}  // namespace ZuvirCore
