/*
 * Copies the bundled script files into their folder under Remote Scripts, compares installed
 * copies with the source, and moves the folder to the trash. forLibrary checks the User Library
 * and builds the object; state, install and remove then work on target(). install reads all source
 * files before it changes anything, checks the parent, makes or checks the two folders, and puts
 * each file in place by renaming a temporary one. The helpers report through InstallError, whose
 * kind selects the message for the user.
 */
#include "ZuvirCore/ScriptInstall.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "text/WholeFile.hpp"
#include "ZuvirCore/PlatformWords.hpp"
#include "ZuvirPlatform/FileOps.hpp"
#include "ZuvirPlatform/FileSystemKind.hpp"
#include "ZuvirPlatform/Trash.hpp"

namespace ZuvirCore {

namespace fs = std::filesystem;
using Kind = ScriptInstall::InstallError::Kind;
using ZuvirPlatform::FileOps;

std::string ScriptInstall::InstallError::message() const {
  switch (kind_) {
    case Kind::symlink:
      return "A link is in the way in your Remote Scripts folder. Remove it, then try again.";
    case Kind::notAFolder:
      return "Something in the way isn't a folder. Check your User Library's Remote Scripts.";
    case Kind::notYours:
      return "Other accounts on " + PlatformWords::thisMachine() + " can change your " + name_ + " folder. Make it yours alone, then try again.";
    case Kind::noBundledScript:
      return "The Ableton script is missing from this copy of the app. Download the app again.";
    case Kind::noUserLibrary:
      return "Couldn't find your Live User Library. Open Live once, then try again.";
    case Kind::copyFailed:
      return "Couldn't copy the Ableton script into your User Library.";
  }
  return {};
}

namespace {

// A regular file (never a link) of at most the limit, read whole.
std::optional<std::string> readSource(const fs::path& path) {
  auto& ops = FileOps::current();
  struct stat st{};
  // The type is checked before opening because opening a FIFO for reading would wait for a writer.
  if (ops.lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) ||
      static_cast<std::uint64_t>(st.st_size) > ScriptInstall::maxFileBytes) {
    return std::nullopt;
  }
  const int fd = ops.open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC, 0);
  if (fd < 0) return std::nullopt;
  std::string bytes;
  char buffer[65536];
  // Checked again on the open descriptor, since the path may have come to name something else
  // after the lstat.
  bool ok = ops.fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  while (ok) {
    const ssize_t n = ops.read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // Zero is the end of the file, while a negative count is a read error and discards what was
      // read so far.
      ok = n == 0;
      break;
    }
    bytes.append(buffer, static_cast<std::size_t>(n));
    ok = bytes.size() <= ScriptInstall::maxFileBytes;  // grew while read
  }
  ops.close(fd);
  if (!ok) return std::nullopt;
  return bytes;
}

// Compares whole path components, so "/a/../b" is caught but "/a/..b" is not.
bool hasDotDot(const std::string& path) {
  for (const auto& part : fs::path(path))
    if (part == "..") return true;
  return false;
}

// Whether group or others may write: true for 0775, false for 0755.
bool writable(mode_t mode) { return (mode & (S_IWGRP | S_IWOTH)) != 0; }

// Writes one file through its hidden temporary sibling.
std::expected<void, ScriptInstall::InstallError> place(const fs::path& folder, std::string_view name,
                                                       const std::string& bytes) {
  auto& ops = FileOps::current();
  const fs::path final = folder / name;
  // rename would replace the link itself without complaint, so a link has to be looked for
  // beforehand.
  if (ScriptInstall::fileType(final) == S_IFLNK) return std::unexpected(ScriptInstall::InstallError(Kind::symlink, std::string(name)));
  // The sibling lies in the same folder, so rename stays within one file system and swaps the file
  // in one step. For "a.py" it is ".a.py.tmp".
  const fs::path temp = folder / ("." + std::string(name) + ".tmp");
  (void)ops.unlink(temp.c_str());
  // A leftover from an interrupted run was unlinked just above. If something still holds the name,
  // O_EXCL makes the open fail instead of writing into it.
  const int fd = ops.open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  bool ok = fd >= 0;
  if (ok) {
    ok = ZuvirPlatform::writeAll(ops, fd, bytes.data(), bytes.size());
    // close stands first in the expression so that it runs even after a failed write; its own
    // result counts because write errors can surface there.
    ok = ops.close(fd) == 0 && ok;
  }
  // chmod sets the mode regardless of the umask. The rename comes last, so the final name never
  // shows a half-written file.
  ok = ok && ops.chmod(temp.c_str(), 0644) == 0 && ops.rename(temp.c_str(), final.c_str()) == 0;
  if (!ok) {
    // Without a descriptor the temporary file isn't this call's own, so it is left alone.
    if (fd >= 0) (void)ops.unlink(temp.c_str());
    return std::unexpected(ScriptInstall::InstallError(Kind::copyFailed));
  }
  return {};
}

}  // namespace

ScriptInstall::ScriptInstall(fs::path source, fs::path remoteScripts)
    : source_(std::move(source)), remoteScripts_(std::move(remoteScripts)) {}

std::expected<ScriptInstall, ScriptInstall::InstallError> ScriptInstall::forLibrary(fs::path source,
                                                                                  const LiveLibraryInfo& info) {
  const InstallError none(Kind::noUserLibrary);
  // Needs an absolute path without "..", so that the library derived from it doesn't depend on the
  // working directory or climb out of the named folder.
  if (!info.projectPath || !info.projectPath->starts_with("/") || hasDotDot(*info.projectPath)) {
    return std::unexpected(none);
  }
  const auto userLibrary = info.userLibrary();
  struct stat st{};
  // stat follows links, so a User Library that is a link to a folder is accepted.
  if (!userLibrary || FileOps::current().stat(userLibrary->c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    return std::unexpected(none);
  }
  return ScriptInstall(std::move(source), *info.remoteScripts());
}

ScriptInstall::State ScriptInstall::state() const {
  bool present = false, complete = true;
  for (const auto name : files) {
    const auto installed = WholeFile::read(target() / name);
    if (!installed) {
      complete = false;
      continue;
    }
    present = true;
    const auto original = WholeFile::read(source_ / name);
    // A source file that can't be read counts as a difference, so the result is outdated rather
    // than current.
    if (!original || *original != *installed) complete = false;
  }
  // One installed file is enough to count as present: if some files are missing and the others
  // match, the state is outdated, not notInstalled.
  if (!present) return State::notInstalled;
  return complete ? State::current : State::outdated;
}

std::expected<void, ScriptInstall::InstallError> ScriptInstall::install() const {
  std::vector<std::string> contents;
  for (const auto name : files) {
    auto bytes = readSource(source_ / name);
    if (!bytes) return std::unexpected(InstallError(Kind::noBundledScript));
    contents.push_back(std::move(*bytes));
  }
  const fs::path userLibrary = remoteScripts_.parent_path();
  // The User Library gets the milder check, which allows root as owner and a sticky folder. The
  // two folders below it have to pass isOwnedAndPrivate when they already exist.
  if (!isSafeParent(userLibrary)) return std::unexpected(InstallError(Kind::notYours, userLibrary.filename().string()));
  // The outer folder comes first because mkdir creates one level only.
  if (auto made = makeFolder(remoteScripts_); !made) return made;
  if (auto made = makeFolder(target()); !made) return made;
  for (std::size_t i = 0; i < files.size(); ++i) {
    // A failure stops here and leaves the files placed so far; another install writes all of them
    // again.
    if (auto placed = place(target(), files[i], contents[i]); !placed) return placed;
  }
  const fs::path cache = target() / "__pycache__";
  // Python keeps compiled modules in this folder. fileType doesn't follow links, so only a real
  // folder is removed, and a failure to remove it doesn't undo a finished install.
  if (cache.parent_path().filename() == folderName && fileType(cache) == S_IFDIR) {
    std::error_code ignored;
    fs::remove_all(cache, ignored);
  }
  return {};
}

std::expected<void, std::error_code> ScriptInstall::remove(const TrashFunction& trash) const {
  const fs::path folder = target();
  // Guards against trashing some other folder: unless the path ends in Remote Scripts and
  // folderName, nothing is touched and the call succeeds.
  if (folder.filename() != folderName || folder.parent_path().filename() != "Remote Scripts") return {};
  // Nothing there counts as already removed.
  if (!fileType(folder)) return {};
  if (trash) return trash(folder);
  auto moved = ZuvirPlatform::Trash::moveToTrash(folder);
  if (!moved) return std::unexpected(moved.error());
  return {};
}

// Looks at the entry itself, so a link reports S_IFLNK even if it leads nowhere. No value means
// that lstat failed for whatever reason, not only that the path is missing.
std::optional<mode_t> ScriptInstall::fileType(const fs::path& path) {
  struct stat st{};
  if (FileOps::current().lstat(path.c_str(), &st) != 0) return std::nullopt;
  return st.st_mode & S_IFMT;
}

// FAT and exFAT store no Unix owner or permission bits, so the values stat reports there say
// nothing about who may write.
bool ScriptInstall::volumeIgnoresOwnership(const fs::path& path) {
  const auto kind = ZuvirPlatform::fileSystemKind(path);
  return kind == ZuvirPlatform::FileSystemKind::msdos || kind == ZuvirPlatform::FileSystemKind::exfat;
}

bool ScriptInstall::isSafeParent(const fs::path& path, std::optional<bool> ignoresOwnership) {
  struct stat st{};
  // A missing path or one that isn't a folder passes; in install, makeFolder then fails below it
  // and reports that.
  if (FileOps::current().stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return true;
  if (ignoresOwnership.value_or(volumeIgnoresOwnership(path))) return true;
  if (st.st_uid != ::geteuid() && st.st_uid != 0) return false;
  // In a sticky folder others can add entries but can't rename or delete those of another owner,
  // so 01777 passes where 0777 doesn't.
  return !writable(st.st_mode) || (st.st_mode & S_ISVTX) != 0;
}

// Stricter than isSafeParent: a link fails, the owner must be the current user, and a sticky bit
// doesn't make up for group or other write access.
bool ScriptInstall::isOwnedAndPrivate(const fs::path& path, std::optional<bool> ignoresOwnership) {
  struct stat st{};
  if (FileOps::current().lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  if (ignoresOwnership.value_or(volumeIgnoresOwnership(path))) return true;
  return st.st_uid == ::geteuid() && !writable(st.st_mode);
}

std::expected<void, ScriptInstall::InstallError> ScriptInstall::makeFolder(const fs::path& path) {
  auto& ops = FileOps::current();
  const std::string name = path.filename().string();
  struct stat st{};
  errno = 0;
  if (ops.lstat(path.c_str(), &st) == 0) {
    if (S_ISLNK(st.st_mode)) return std::unexpected(InstallError(Kind::symlink, name));
    if (!S_ISDIR(st.st_mode)) return std::unexpected(InstallError(Kind::notAFolder, name));
    if (!isOwnedAndPrivate(path)) return std::unexpected(InstallError(Kind::notYours, name));
    return {};
  }
  // Only ENOENT means that the name is free. Another error, such as a denied search, leaves
  // unknown what is there, so nothing is created.
  if (errno != ENOENT) return std::unexpected(InstallError(Kind::copyFailed));
  // mkdir's mode is reduced by the umask; with 077 the folder would be 0700 until chmod makes it
  // 0755.
  if (ops.mkdir(path.c_str(), 0755) != 0 || ops.chmod(path.c_str(), 0755) != 0) {
    return std::unexpected(InstallError(Kind::copyFailed));
  }
  return {};
}

}  // namespace ZuvirCore
