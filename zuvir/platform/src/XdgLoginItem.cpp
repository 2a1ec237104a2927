/*
 * Turns start at login on or off by writing or removing a desktop entry in the user's autostart
 * folder. No state is cached: enabled() reads the file afresh, so edits made by the desktop count.
 * Turning on writes a complete temporary file beside the target and renames it into place, so a
 * reader finds the old entry or the new one, not half of one. File calls go through the current
 * FileOps, which tests can replace.
 */
#include "ZuvirPlatform/XdgLoginItem.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>
#include <string_view>

#include "ZuvirPlatform/FileOps.hpp"
#include "ZuvirPlatform/Folders.hpp"

namespace fs = std::filesystem;

namespace ZuvirPlatform {

namespace {

// Reads errno, so call it before any cleanup that could overwrite the value.
std::string errorText(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

bool makeDirs(FileOps& ops, const fs::path& dir) {
  struct stat st{};
  // The comma expression sets errno for the caller's message and yields false when a non-directory
  // is in the way.
  if (ops.stat(dir.c_str(), &st) == 0) return S_ISDIR(st.st_mode) || (errno = ENOTDIR, false);
  if (dir.has_parent_path() && dir.parent_path() != dir && !makeDirs(ops, dir.parent_path())) return false;
  // EEXIST counts as success because another process may create the folder between the stat and
  // this call.
  return ops.mkdir(dir.c_str(), 0700) == 0 || errno == EEXIST;
}

std::string readSmall(FileOps& ops, const fs::path& path, bool& exists) {
  exists = false;
  const int fd = ops.open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW, 0);
  if (fd < 0) {
    // Only ENOENT means absent. With any other failure, such as a symlink refused by O_NOFOLLOW,
    // enabled() sees an existing entry with empty text and reports true.
    exists = errno != ENOENT;
    return {};
  }
  exists = true;
  std::string text;
  char buffer[4096];
  ssize_t n;
  while (text.size() < 65536 && (n = ops.read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<size_t>(n));
  ops.close(fd);
  return text;
}

// Whether the [Desktop Entry] group says Hidden=true.
bool saysHidden(std::string_view text) {
  bool inEntry = false;
  while (!text.empty()) {
    const auto eol = text.find('\n');
    std::string_view line = text.substr(0, eol);
    text.remove_prefix(eol == std::string_view::npos ? text.size() : eol + 1);
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
    if (line.starts_with('[')) {
      inEntry = line == "[Desktop Entry]";
      continue;
    }
    if (!inEntry || !line.starts_with("Hidden")) continue;
    std::string_view rest = line.substr(6);
    while (rest.starts_with(' ')) rest.remove_prefix(1);
    // A longer key such as HiddenX leaves "X=..." here and is passed over.
    if (!rest.starts_with('=')) continue;
    rest.remove_prefix(1);
    while (rest.starts_with(' ')) rest.remove_prefix(1);
    // The first Hidden key in the group decides; later ones are not read.
    return rest == "true";
  }
  return false;
}

std::string randomSuffix() {
  std::random_device device;
  static const char* hex = "0123456789abcdef";
  std::string out;
  for (int i = 0; i < 16; ++i) out += hex[device() & 15];
  return out;
}

}  // namespace

XdgLoginItem::XdgLoginItem(std::string identifier, std::string displayName, fs::path executable)
    : identifier_(std::move(identifier)), displayName_(std::move(displayName)), executable_(std::move(executable)) {}

fs::path XdgLoginItem::entryPath() const { return Folders::configHome() / "autostart" / (identifier_ + ".desktop"); }

// Escapes in two passes: /a$b first becomes /a\$b, then the backslash is doubled and quotes are
// added, giving "/a\\$b". An empty argument becomes a pair of quotes so that it still counts as an
// argument.
std::string XdgLoginItem::quoteExecArgument(const std::string& argument) {
  std::string body;
  bool needsQuotes = argument.empty();
  for (char c : argument) {
    switch (c) {
      case '"': case '`': case '$': case '\\':
        body += '\\';
        body += c;
        needsQuotes = true;
        break;
      case '%':
        // A single percent sign would start a field code in Exec; doubling it needs no quotes.
        body += "%%";
        break;
      case ' ': case '\t': case '\n': case '\'': case '>': case '<': case '~': case '|': case '&': case ';':
      case '*': case '?': case '#': case '(': case ')':
        body += c;
        needsQuotes = true;
        break;
      default:
        body += c;
    }
  }
  if (!needsQuotes) return body;
  // Inside quotes the desktop reads backslash escapes; the value itself is a
  // string whose own escapes double each backslash once more.
  std::string out = "\"";
  for (char c : body) {
    if (c == '\\') out += "\\\\";
    else out += c;
  }
  return out + "\"";
}

std::string XdgLoginItem::entry() const {
  std::string name;
  // A line break in the name would end the Name line and let the rest be read as another key.
  for (char c : displayName_) name += (c == '\n' || c == '\r') ? ' ' : c;
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Name=" + name + "\n"
         "Exec=" + quoteExecArgument(executable_.string()) + "\n"
         "Terminal=false\n"
         "X-GNOME-Autostart-enabled=true\n";
}

bool XdgLoginItem::enabled() const {
  bool exists = false;
  const std::string text = readSmall(FileOps::current(), entryPath(), exists);
  return exists && !saysHidden(text);
}

std::expected<void, std::string> XdgLoginItem::setEnabled(bool on) {
  FileOps& ops = FileOps::current();
  const fs::path target = entryPath();
  if (!on) {
    // An entry that is already gone counts as turned off.
    if (ops.unlink(target.c_str()) != 0 && errno != ENOENT) return std::unexpected(errorText("remove"));
    return {};
  }
  if (!makeDirs(ops, target.parent_path())) return std::unexpected(errorText("folder"));
  // Staying in the target's folder keeps the rename within one directory; the leading dot and .tmp
  // ending set it apart from real entries.
  const fs::path temp = target.parent_path() / ("." + target.filename().string() + "." + randomSuffix() + ".tmp");
  const int fd = ops.open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) return std::unexpected(errorText("create"));
  const std::string text = entry();
  const bool written = writeAll(ops, fd, text.data(), text.size()) && ops.fsync(fd) == 0;
  // Taken before close, which may change errno.
  const std::string writeError = written ? std::string() : errorText("write");
  // After a failed write the close result is ignored, so the first error is the one reported.
  if (ops.close(fd) != 0 && written) {
    const std::string closeError = errorText("write");
    ops.unlink(temp.c_str());
    return std::unexpected(closeError);
  }
  if (!written) {
    ops.unlink(temp.c_str());
    return std::unexpected(writeError);
  }
  // Replaces any earlier entry whole, including a Hidden line the desktop added.
  if (ops.rename(temp.c_str(), target.c_str()) != 0) {
    const std::string renameError = errorText("rename");
    ops.unlink(temp.c_str());
    return std::unexpected(renameError);
  }
  return {};
}

}  // namespace ZuvirPlatform
