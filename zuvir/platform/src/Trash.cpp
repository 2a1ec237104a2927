/*
 * Moves an item by rename into a Trash on its own file system. trashFor picks that Trash, then
 * moveToTrash writes the record, which claims a name, and renames the item to the same name under
 * "files". The record comes first, so a failed rename is undone by removing it.
 */
#include "ZuvirPlatform/Trash.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <string>

#include "ZuvirPlatform/FileOps.hpp"
#include "ZuvirPlatform/Folders.hpp"

namespace fs = std::filesystem;

namespace ZuvirPlatform::Trash {

namespace {

std::error_code lastError() { return {errno, std::system_category()}; }

// Percent-encodes a path for the Path= line: every byte but the unreserved
// characters and "/" is escaped, so names with spaces, newlines or any
// encoding read back exactly.
std::string escape(const std::string& path) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : path) {
    const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                      c == '_' || c == '.' || c == '~' || c == '/';
    if (keep) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      // High half first: a space, 0x20, becomes "%20".
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

// A folder that already exists is fine, but lstat makes a link to a folder fail. Mode 0700 keeps
// new folders private to the user.
bool makeDir(FileOps& ops, const fs::path& dir) {
  if (ops.mkdir(dir.c_str(), 0700) == 0 || errno == EEXIST) {
    struct stat st{};
    return ops.lstat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
  }
  return false;
}

// The highest folder above `path` on the same device: its mount point.
fs::path topDirOf(FileOps& ops, const fs::path& path, dev_t device) {
  // For /mnt/usb/a/b on a volume mounted at /mnt/usb, the climb starts at /mnt/usb/a and stops at
  // /mnt/usb, because /mnt is on another device.
  fs::path top = path.parent_path();
  while (top.has_relative_path()) {
    const fs::path up = top.parent_path();
    struct stat st{};
    if (ops.stat(up.c_str(), &st) != 0 || st.st_dev != device) break;
    top = up;
  }
  return top;
}

struct Place {
  fs::path trash;
  fs::path top;  // empty for the home Trash, whose records hold absolute paths
};

std::expected<Place, std::error_code> trashFor(FileOps& ops, const fs::path& path, dev_t device) {
  const fs::path home = Folders::dataHome() / "Trash";
  struct stat st{};
  std::error_code ec;
  // Just the parent is made here; makeDir creates the Trash itself, so that it gets mode 0700.
  fs::create_directories(home.parent_path(), ec);
  if (!ec && makeDir(ops, home) && ops.stat(home.c_str(), &st) == 0 && st.st_dev == device) return Place{home, {}};
  // Another file system: its own Trash, so the move stays a rename.
  const fs::path top = topDirOf(ops, path, device);
  const fs::path shared = top / ".Trash";
  // The shared folder counts when it is a real folder with the sticky bit, which stops users from
  // removing each other's entries. Otherwise uid 1000 gets ".Trash-1000" instead of ".Trash/1000".
  if (ops.lstat(shared.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX)) {
    const fs::path mine = shared / std::to_string(::getuid());
    if (makeDir(ops, mine)) return Place{mine, top};
  }
  const fs::path own = top / (".Trash-" + std::to_string(::getuid()));
  if (makeDir(ops, own)) return Place{own, top};
  return std::unexpected(std::make_error_code(std::errc::cross_device_link));
}

std::string deletionDate() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
  return text;
}

}  // namespace

std::expected<fs::path, std::error_code> moveToTrash(const fs::path& given) {
  FileOps& ops = FileOps::current();
  std::error_code ec;
  fs::path path = fs::absolute(given, ec).lexically_normal();
  if (ec) return std::unexpected(ec);
  // A trailing slash leaves an empty last component: "/x/dir/" becomes "/x/dir" here. Otherwise
  // the stem below would be empty and lstat would follow a final link.
  if (!path.has_filename()) path = path.parent_path();
  struct stat st{};
  if (ops.lstat(path.c_str(), &st) != 0) return std::unexpected(lastError());

  const auto place = trashFor(ops, path, st.st_dev);
  if (!place) return std::unexpected(place.error());
  const fs::path files = place->trash / "files";
  const fs::path info = place->trash / "info";
  if (!makeDir(ops, files) || !makeDir(ops, info)) return std::unexpected(lastError());

  // With top /mnt/usb, the item /mnt/usb/a/b is recorded as "a/b", which holds wherever the volume
  // is mounted next.
  const std::string recorded = place->top.empty() ? path.string() : path.lexically_relative(place->top).string();
  const std::string record = "[Trash Info]\nPath=" + escape(recorded) + "\nDeletionDate=" + deletionDate() + "\n";

  // The record is created exclusively: whoever creates it owns the name.
  const std::string stem = path.filename().string();
  // Tries "a.txt", then "a.txt.2" and on to "a.txt.9999" before giving up with file_exists.
  for (int n = 1; n < 10000; ++n) {
    const std::string name = n == 1 ? stem : stem + "." + std::to_string(n);
    const fs::path infoPath = info / (name + ".trashinfo");
    const fs::path target = files / name;
    struct stat existing{};
    // rename would silently replace a file of this name, which can be there without a record.
    if (ops.lstat(target.c_str(), &existing) == 0) continue;
    const int fd = ops.open(infoPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return std::unexpected(lastError());
    }
    const bool written = writeAll(ops, fd, record.data(), record.size());
    // Saved because close may change errno; if both calls fail, the write's error is the one
    // returned.
    const int writeErrno = errno;
    // close stands first in the condition so that it runs even after a failed write.
    if (ops.close(fd) != 0 || !written) {
      const auto error = std::error_code(written ? errno : writeErrno, std::system_category());
      ops.unlink(infoPath.c_str());
      return std::unexpected(error);
    }
    if (ops.rename(path.c_str(), target.c_str()) != 0) {
      // Taken before unlink, which may overwrite errno.
      const auto error = lastError();
      ops.unlink(infoPath.c_str());
      return std::unexpected(error);
    }
    return target;
  }
  return std::unexpected(std::make_error_code(std::errc::file_exists));
}

}  // namespace ZuvirPlatform::Trash
