#include "quorvelle_app_lib/package_archive.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "common/text.hpp"

namespace quorvelle_app_lib::package_archive {
namespace {

using Parts = std::vector<std::string>;

// Why an entry could not be written: the package's fault, or this machine's
// (a full disk, a failed write), which `errno` then names.
struct Fault {
  std::string text;
  int error = 0;
};
template <typename T = void>
using Done = std::expected<T, Fault>;

std::unexpected<Fault> refused(std::string why) { return std::unexpected(Fault{std::move(why), 0}); }
std::unexpected<Fault> from_errno(std::string what) { return std::unexpected(Fault{std::move(what), errno}); }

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
Done<Parts> entry_parts(std::string_view path) {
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
// the folders the archive did not list. Two descriptors at most, however deep.
Done<Fd> open_parent(int root, const Parts& parts, bool make) {
  Fd cur(::fcntl(root, F_DUPFD_CLOEXEC, 0));
  if (cur.fd < 0) return from_errno("the folder could not be opened");
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    const char* name = parts[i].c_str();
    if (make && ::mkdirat(cur.fd, name, 0755) != 0 && errno != EEXIST) return from_errno("a folder could not be made");
    Fd next(::openat(cur.fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (next.fd < 0) {
      if (errno == ELOOP || errno == ENOTDIR) return refused("a path that passes through a link or a file");
      if (errno == ENOENT && !make) return refused("a path through a folder that is no earlier entry");
      return from_errno("a folder could not be opened");
    }
    std::swap(cur.fd, next.fd);
  }
  return cur;
}

Done<> write_all(int fd, const char* data, std::size_t size, off_t offset) {
  while (size > 0) {
    const ssize_t n = ::pwrite(fd, data, size, offset);
    if (n < 0 && errno == EINTR) continue;
    if (n == 0) errno = ENOSPC;
    if (n <= 0) return from_errno("the file could not be written");
    data += n, size -= static_cast<std::size_t>(n), offset += n;
  }
  return {};
}

// Writes the entry's data, which may not run past the `size` its header
// states: the unpacked bytes were counted from that before a byte was written.
Done<> write_file(archive* a, archive_entry* e, int dir, const std::string& name, std::uint64_t size) {
  Fd out(::openat(dir, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (out.fd < 0) return errno == EEXIST ? refused("a second entry of the same name") : from_errno("the file could not be made");
  for (;;) {
    const void* block = nullptr;
    std::size_t n = 0;
    la_int64_t offset = 0;
    const int r = archive_read_data_block(a, &block, &n, &offset);
    if (r == ARCHIVE_EOF) break;
    if (r != ARCHIVE_OK) return refused(fmt::format("the archive is damaged: {}", reason(a)));
    if (offset < 0 || static_cast<std::uint64_t>(offset) > size || n > size - static_cast<std::uint64_t>(offset))
      return refused("the archive is damaged: an entry's data runs past the size its header states");
    if (auto w = write_all(out.fd, static_cast<const char*>(block), n, static_cast<off_t>(offset)); !w) return w;
  }
  // A sparse file may end in a hole no block covers.
  if (::ftruncate(out.fd, static_cast<off_t>(size)) != 0) return from_errno("the file could not be written");
  if (::fchmod(out.fd, archive_entry_perm(e) & 0777) != 0) return from_errno("the file's mode could not be set");
  return {};
}

Done<> make_folder(int dir, const std::string& name, mode_t perm) {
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

Done<> make_link(int dir, const std::string& name, const char* target, std::size_t depth) {
  if (!target || !*target) return refused("a link without a target");
  if (!link_stays_inside(target, depth)) return refused(fmt::format("a link that points outside, to {}", target));
  if (::symlinkat(target, dir, name.c_str()) != 0)
    return errno == EEXIST ? refused("a second entry of the same name") : from_errno("the link could not be made");
  return {};
}

// A hard link to an earlier entry. When that entry is a symbolic link, the
// new name is that link again at its own depth, where a target that stayed
// inside from the first place may climb out; so it is judged again there.
Done<> make_hard_link(int root, int dir, const std::string& name, std::string_view target, std::size_t depth) {
  auto parts = entry_parts(target);
  if (!parts) return refused("a hard link with " + parts.error().text);
  if (parts->empty()) return refused("a hard link to the folder itself");
  auto from = open_parent(root, *parts, false);
  if (!from) return std::unexpected(Fault{"a hard link with " + from.error().text, from.error().error});
  const char* last = parts->back().c_str();
  struct ::stat st{};
  if (::fstatat(from->fd, last, &st, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT) return refused(fmt::format("a hard link to {}, which is no earlier entry", target));
    return from_errno(fmt::format("the hard link's target {} could not be read", target));
  }
  if (S_ISDIR(st.st_mode)) return refused(fmt::format("a hard link to the folder {}", target));
  if (S_ISLNK(st.st_mode)) {
    std::string link(static_cast<std::size_t>(PATH_MAX), '\0');
    const ssize_t n = ::readlinkat(from->fd, last, link.data(), link.size());
    if (n < 0) return from_errno(fmt::format("the hard link's target {} could not be read", target));
    link.resize(static_cast<std::size_t>(n));
    if (!link_stays_inside(link, depth))
      return refused(fmt::format("a hard link to the link {}, which points outside from here, to {}", target, link));
  }
  if (::linkat(from->fd, last, dir, name.c_str(), 0) != 0)
    return errno == EEXIST ? refused("a second entry of the same name") : from_errno("the hard link could not be made");
  return {};
}

Done<> write_entry(archive* a, archive_entry* e, int root, const Parts& parts, std::uint64_t size) {
  const auto type = archive_entry_filetype(e);
  const char* hard = archive_entry_hardlink(e);
  if (parts.empty()) {
    if (type == AE_IFDIR && !hard) return {};  // the root itself, "./"
    return refused("an entry for the folder itself that is no folder");
  }
  auto parent = open_parent(root, parts, true);
  if (!parent) return std::unexpected(parent.error());
  const std::string& name = parts.back();
  if (hard) return make_hard_link(root, parent->fd, name, hard, parts.size() - 1);
  switch (type) {
    case AE_IFREG: return write_file(a, e, parent->fd, name, size);
    case AE_IFDIR: return make_folder(parent->fd, name, archive_entry_perm(e) & 0777);
    case AE_IFLNK: return make_link(parent->fd, name, archive_entry_symlink(e), parts.size() - 1);
    default: return refused("a device file, pipe or socket");
  }
}

// The bytes a regular entry will take once written; nothing for the others
// (a hard link shares its target's bytes).
std::uint64_t stated_size(archive_entry* e) {
  if (archive_entry_hardlink(e) || archive_entry_filetype(e) != AE_IFREG || !archive_entry_size_is_set(e)) return 0;
  return static_cast<std::uint64_t>(std::max<la_int64_t>(0, archive_entry_size(e)));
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

std::expected<void, std::string> unpack(std::string_view data, int root_fd, const EntryHook& after_entry,
                                        const update_bounds::Bounds& bounds) {
  const auto no = [](std::string why) { return std::unexpected(std::move(why)); };
  std::unique_ptr<archive, decltype(&archive_read_free)> a(archive_read_new(), archive_read_free);
  if (!a) return no("the archive reader could not be made");
  archive_read_support_filter_gzip(a.get());
  archive_read_support_format_tar(a.get());
  if (archive_read_open_memory(a.get(), data.data(), data.size()) != ARCHIVE_OK)
    return no(fmt::format("the update package is not a gzip-compressed tar archive: {}", reason(a.get())));
  std::uint64_t entries = 0;
  std::uint64_t unpacked = 0;
  for (;;) {
    archive_entry* e = nullptr;
    const int r = archive_read_next_header(a.get(), &e);
    if (r == ARCHIVE_EOF) break;
    if (r != ARCHIVE_OK)
      return no(fmt::format("the update package is not a whole gzip-compressed tar archive: {}", reason(a.get())));
    if (++entries > bounds.entries)
      return no(fmt::format("the update package is refused: it holds more than {} entries, the most an update may hold",
                            bounds.entries));
    const char* raw = archive_entry_pathname(e);
    if (!raw) raw = archive_entry_pathname_utf8(e);
    const std::string_view path = raw ? raw : "";
    const std::string shown = common::text::lossy_utf8(path);
    const auto refusal = [&](const std::string& why) {
      return no(fmt::format("the update package's entry \"{}\" is refused: {}", shown, why));
    };
    auto parts = entry_parts(path);
    if (!parts) return refusal(parts.error().text);
    if (parts->size() > bounds.depth)
      return refusal(fmt::format("it lies more than {} folders deep, the deepest an update may go", bounds.depth));
    // Counted from the header, before a byte is written: a huge entry of
    // zeros is refused at once, not after it filled the disk.
    const std::uint64_t size = stated_size(e);
    if (size > bounds.unpacked_bytes - unpacked)
      return no(fmt::format("the update package is refused: it unpacks to more than {} bytes, the most an update may take",
                            bounds.unpacked_bytes));
    unpacked += size;
    if (auto w = write_entry(a.get(), e, root_fd, *parts, size); !w) {
      const Fault& f = w.error();
      if (f.error == 0) return refusal(f.text);
      if (f.error == ENOSPC || f.error == EDQUOT)
        return no(fmt::format("the disk is full: the update package's entry \"{}\" could not be unpacked ({}: {})", shown,
                              f.text, std::strerror(f.error)));
      return no(fmt::format("the update package's entry \"{}\" could not be unpacked: {}: {}", shown, f.text,
                            std::strerror(f.error)));
    }
    if (after_entry) after_entry();
  }
  return {};
}

}  // namespace quorvelle_app_lib::package_archive
