/*
 * Holds lookups for plugin formats and placements, the paths of the support files, and the code
 * that writes private files. writePrivate makes the folder, writes and syncs a temporary file,
 * then renames it over the target. Errors are built from errno, so it is cleared before each group
 * of calls that may fail.
 */
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "text/PrivateFolder.hpp"
#include "ZuvirCore/Paths.hpp"
#include "ZuvirCore/PluginFormat.hpp"
#include "ZuvirCore/UUID.hpp"
#include "ZuvirCore/ZuvirConfig.hpp"
#include "ZuvirCore/ZuvirSettings.hpp"
#include "ZuvirPlatform/FileOps.hpp"
#include "ZuvirPlatform/Folders.hpp"

namespace ZuvirCore {

namespace {
// Indexed by the format's value, so the order must match the enum.
constexpr std::string_view formatRaw[] = {"VST3", "AU", "VST"};
}

std::string_view PluginFormat::rawValue() const { return formatRaw[value]; }

std::array<PluginFormat, 3> PluginFormat::order() const {
  // Slot 0 keeps this format, and the loop fills the other two in allCases order.
  std::array<PluginFormat, 3> out{*this, *this, *this};
  std::size_t next = 1;
  for (const auto v : allCases)
    if (v != value) out[next++] = v;
  return out;
}

std::optional<PluginFormat> PluginFormat::fromRaw(std::string_view raw) {
  for (const auto v : allCases)
    if (formatRaw[v] == raw) return PluginFormat(v);
  return std::nullopt;
}

const std::vector<int>& ZuvirSettings::zuvirSizes() {
  static const std::vector<int> sizes{6, 8, 10, 12};
  return sizes;
}

std::map<ItemRole::Value, Placement> ZuvirSettings::defaultPlacementByRole() {
  return {{ItemRole::instrument, Placement::newTrack}, {ItemRole::effect, Placement::end}, {ItemRole::midi, Placement::end}};
}

Placement ZuvirSettings::placementFor(std::optional<ItemRole> role) const {
  // No role, or a role without an entry, falls through to the general placement.
  if (role)
    if (const auto it = placementByRole.find(*role); it != placementByRole.end()) return it->second;
  return placement;
}

std::optional<Placement> PlacementKeys::placement() const {
  // The order of the tests decides between held keys: shift with command gives newTrack, and
  // option with command gives replace.
  if (contains(shift)) return Placement(Placement::newTrack);
  if (contains(option)) return Placement(Placement::replace);
  if (contains(command)) return Placement(Placement::before);
  return std::nullopt;
}

namespace Paths {
std::filesystem::path supportDir() {
  return ZuvirPlatform::Folders::home() / "Library/Application Support/Quorvelle Zuvir";
}
std::filesystem::path config() { return supportDir() / "config.json"; }
std::filesystem::path badConfig() { return supportDir() / "config.unreadable.json"; }
std::filesystem::path prePagesConfig() { return supportDir() / "config.pre-pages.json"; }
std::filesystem::path scriptSettings() { return supportDir() / "script-settings.json"; }
std::filesystem::path index() { return supportDir() / "index.json"; }
std::filesystem::path fileIndex() { return supportDir() / "files-index.json"; }
std::filesystem::path token() { return supportDir() / "live-token"; }
}  // namespace Paths

namespace {

std::error_code posixError(int fallback) { return {errno != 0 ? errno : fallback, std::generic_category()}; }

// mkdir -p with 0700 for every folder it creates.
bool makeFolders(ZuvirPlatform::FileOps& ops, const std::filesystem::path& dir) {
  struct stat st{};
  // An existing path counts only if it is a folder. Otherwise the comma expression sets ENOTDIR
  // for the caller and yields false.
  if (ops.stat(dir.c_str(), &st) == 0) return S_ISDIR(st.st_mode) || (errno = ENOTDIR, false);
  // Parents are made first. The comparison with dir ends the recursion at the root, which is its
  // own parent.
  if (dir.has_parent_path() && dir.parent_path() != dir && !makeFolders(ops, dir.parent_path())) return false;
  // EEXIST is success, since another process may have made the folder after the stat.
  return ops.mkdir(dir.c_str(), 0700) == 0 || errno == EEXIST;
}

}  // namespace

std::expected<void, std::error_code> detail::makePrivateFolder(const std::filesystem::path& folder) {
  auto& ops = ZuvirPlatform::FileOps::current();
  errno = 0;
  if (!makeFolders(ops, folder)) return std::unexpected(posixError(EIO));
  errno = 0;
  // mkdir leaves an existing folder's mode alone, so the mode is set here. Only the last folder is
  // changed, not parents that already existed.
  if (ops.chmod(folder.c_str(), 0700) != 0) return std::unexpected(posixError(EPERM));
  return {};
}

std::expected<void, std::error_code> ZuvirConfig::writePrivate(std::string_view bytes, const std::filesystem::path& target) {
  auto& ops = ZuvirPlatform::FileOps::current();
  const std::filesystem::path folder = target.parent_path().empty() ? std::filesystem::path(".") : target.parent_path();
  if (auto made = detail::makePrivateFolder(folder); !made) return made;

  std::string hidden = ".";
  // For config.json this gives .config.json.<uuid>.tmp. It sits in the target's folder so that the
  // rename stays within one file system.
  hidden.append(target.filename().string()).append(".").append(UUID::random().text()).append(".tmp");
  const std::filesystem::path temp = folder / hidden;
  errno = 0;
  // O_EXCL refuses a name that already exists, and the file is created with 0600 rather than
  // narrowed later.
  const int fd = ops.open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return std::unexpected(posixError(EIO));

  errno = 0;
  // The sync comes before the rename, so the target name does not point at data that has yet to
  // reach the disk.
  bool ok = ZuvirPlatform::writeAll(ops, fd, bytes.data(), bytes.size()) && ops.fsync(fd) == 0;
  std::error_code error = ok ? std::error_code() : posixError(EIO);
  errno = 0;
  // close runs in either case, but its error is kept only if nothing failed earlier, so the first
  // cause is reported.
  if (ops.close(fd) != 0 && ok) {
    ok = false;
    error = posixError(EIO);
  }
  if (!ok) {
    ops.unlink(temp.c_str());
    return std::unexpected(error);
  }
  errno = 0;
  // rename replaces the target in one step, so a reader sees the old file or the new one. If it
  // fails, the old target is still there.
  if (ops.rename(temp.c_str(), target.c_str()) != 0) {
    error = posixError(EIO);
    ops.unlink(temp.c_str());
    return std::unexpected(error);
  }
  return {};
}

}  // namespace ZuvirCore
