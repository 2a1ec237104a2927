#include "quorvelle_app_lib/package_archive.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "common/text.hpp"

namespace quorvelle_app_lib::package_archive {
namespace {

using Parts = std::vector<std::string>;

std::unexpected<std::string> refused(std::string why) { return std::unexpected(std::move(why)); }
std::unexpected<std::string> from_errno(std::string_view what) {
  return refused(fmt::format("{}: {}", what, std::strerror(errno)));
}

std::string reason(archive* a) {
  const char* text = archive_error_string(a);
  return text ? text : "unknown error";
}

// A descriptor closed on every way out.
struct Fd {
  int fd = -1;
  explicit Fd(int f) : fd(f) {}
  Fd(Fd&& o) noexcept : fd(std::exchange(o.fd, -1)) {}
  Fd& operator=(Fd&&) = delete;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

// The parts of a slash-separated path, empty parts and "." left out.
std::vector<std::string_view> split(std::string_view path) {
  std::vector<std::string_view> out;
  while (!path.empty()) {
    const auto slash = path.find('/');
    const auto part = path.substr(0, slash);
    if (!part.empty() && part != ".") out.push_back(part);
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
  return out;
}

// An entry's path as its parts below the root.
std::expected<Parts, std::string> entry_parts(std::string_view path) {
  if (path.starts_with('/')) return refused("an absolute path");
  Parts out;
  for (const auto part : split(path)) {
    if (part == "..") return refused("a path that climbs out with \"..\"");
    out.emplace_back(part);
  }
  return out;
}

// The folder that holds the entry, reached through real folders only (a link
// on the way is refused, so nothing is written through one); `make` creates
// the folders the archive did not list.
std::expected<Fd, std::string> open_parent(int root, const Parts& parts, bool make) {
  Fd cur(::fcntl(root, F_DUPFD_CLOEXEC, 0));
  if (cur.fd < 0) return from_errno("the folder could not be opened");
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    const char* name = parts[i].c_str();
    if (make && ::mkdirat(cur.fd, name, 0755) != 0 && errno != EEXIST) return from_errno("a folder could not be made");
    Fd next(::openat(cur.fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (next.fd < 0) {
      if (errno == ELOOP || errno == ENOTDIR) return refused("a path that passes through a link or a file");
      return from_errno("a folder could not be opened");
    }
    std::swap(cur.fd, next.fd);
  }
  return cur;
}

std::expected<void, std::string> write_all(int fd, const char* data, std::size_t size, off_t offset) {
  while (size > 0) {
    const ssize_t n = ::pwrite(fd, data, size, offset);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return from_errno("the file could not be written");
    data += n, size -= static_cast<std::size_t>(n), offset += n;
  }
  return {};
}

std::expected<void, std::string> write_file(archive* a, archive_entry* e, int dir, const std::string& name) {
  Fd out(::openat(dir, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (out.fd < 0) return errno == EEXIST ? refused("a second entry of the same name") : from_errno("the file could not be made");
  for (;;) {
    const void* block = nullptr;
    std::size_t size = 0;
    la_int64_t offset = 0;
    const int r = archive_read_data_block(a, &block, &size, &offset);
    if (r == ARCHIVE_EOF) break;
    if (r != ARCHIVE_OK) return refused(fmt::format("the archive is damaged: {}", reason(a)));
    if (auto w = write_all(out.fd, static_cast<const char*>(block), size, static_cast<off_t>(offset)); !w) return w;
  }
  // A sparse file may end in a hole no block covers.
  if (archive_entry_size_is_set(e) && ::ftruncate(out.fd, static_cast<off_t>(archive_entry_size(e))) != 0)
    return from_errno("the file could not be written");
  if (::fchmod(out.fd, archive_entry_perm(e) & 0777) != 0) return from_errno("the file's mode could not be set");
  return {};
}

std::expected<void, std::string> make_folder(int dir, const std::string& name, mode_t perm) {
  if (::mkdirat(dir, name.c_str(), 0700) != 0) {
    if (errno != EEXIST) return from_errno("a folder could not be made");
    struct ::stat st{};
    if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode))
      return refused("a second entry of the same name");
  }
  // The folder stays writable to us: later entries go into it.
  if (::fchmodat(dir, name.c_str(), perm | 0700, 0) != 0) return from_errno("the folder's mode could not be set");
  return {};
}

std::expected<void, std::string> make_link(int dir, const std::string& name, const char* target, std::size_t depth) {
  if (!target || !*target) return refused("a link without a target");
  if (!link_stays_inside(target, depth)) return refused(fmt::format("a link that points outside, to {}", target));
  if (::symlinkat(target, dir, name.c_str()) != 0)
    return errno == EEXIST ? refused("a second entry of the same name") : from_errno("the link could not be made");
  return {};
}

std::expected<void, std::string> make_hard_link(int root, int dir, const std::string& name, std::string_view target) {
  auto parts = entry_parts(target);
  if (!parts) return std::unexpected("a hard link with " + parts.error());
  if (parts->empty()) return refused("a hard link to the folder itself");
  auto from = open_parent(root, *parts, false);
  if (!from) return std::unexpected("a hard link with " + from.error());
  if (::linkat(from->fd, parts->back().c_str(), dir, name.c_str(), 0) != 0)
    return errno == EEXIST ? refused("a second entry of the same name")
                           : from_errno(fmt::format("a hard link to {}, which is no earlier entry", target));
  return {};
}

std::expected<void, std::string> write_entry(archive* a, archive_entry* e, int root, std::string_view path) {
  auto parts = entry_parts(path);
  if (!parts) return std::unexpected(parts.error());
  const auto type = archive_entry_filetype(e);
  const char* hard = archive_entry_hardlink(e);
  if (parts->empty()) {
    if (type == AE_IFDIR && !hard) return {};  // the root itself, "./"
    return refused("an entry for the folder itself that is no folder");
  }
  auto parent = open_parent(root, *parts, true);
  if (!parent) return std::unexpected(parent.error());
  const std::string& name = parts->back();
  if (hard) return make_hard_link(root, parent->fd, name, hard);
  switch (type) {
    case AE_IFREG: return write_file(a, e, parent->fd, name);
    case AE_IFDIR: return make_folder(parent->fd, name, archive_entry_perm(e) & 0777);
    case AE_IFLNK: return make_link(parent->fd, name, archive_entry_symlink(e), parts->size() - 1);
    default: return refused("a device file, pipe or socket");
  }
}

}  // namespace

bool link_stays_inside(std::string_view target, std::size_t depth) {
  if (target.empty() || target.starts_with('/')) return false;
  std::size_t up = 0;
  bool named = false;
  for (const auto part : split(target)) {
    if (part != "..") {
      named = true;
    } else if (named || ++up > depth) {
      return false;
    }
  }
  return true;
}

std::expected<void, std::string> unpack(std::string_view data, int root_fd, const EntryHook& after_entry) {
  std::unique_ptr<archive, decltype(&archive_read_free)> a(archive_read_new(), archive_read_free);
  if (!a) return refused("the archive reader could not be made");
  archive_read_support_filter_gzip(a.get());
  archive_read_support_format_tar(a.get());
  if (archive_read_open_memory(a.get(), data.data(), data.size()) != ARCHIVE_OK)
    return refused(fmt::format("the update package is not a gzip-compressed tar archive: {}", reason(a.get())));
  for (;;) {
    archive_entry* e = nullptr;
    const int r = archive_read_next_header(a.get(), &e);
    if (r == ARCHIVE_EOF) break;
    if (r != ARCHIVE_OK)
      return refused(fmt::format("the update package is not a whole gzip-compressed tar archive: {}",
                                 reason(a.get())));
    const char* raw = archive_entry_pathname(e);
    if (!raw) raw = archive_entry_pathname_utf8(e);
    const std::string_view path = raw ? raw : "";
    if (auto w = write_entry(a.get(), e, root_fd, path); !w)
      return refused(fmt::format("the update package's entry \"{}\" is refused: {}", common::text::lossy_utf8(path), w.error()));
    if (after_entry) after_entry();
  }
  return {};
}

}  // namespace quorvelle_app_lib::package_archive
