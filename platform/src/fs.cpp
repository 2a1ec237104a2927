/*
 * Answers questions about the file system (metadata, folder listings, space, resolved paths,
 * links, extended attributes) as values or error codes made from errno. Apart from path
 * resolution, the queries first ask an optional set of test hooks, which can inject a failure or
 * an answer, and then make the system call. The stat and lstat variants all end in one lookup that
 * prefers statx. The hook set is the one piece of shared state: it sits behind a mutex, with an
 * atomic flag in front that spares ordinary calls the lock.
 */
#include "platform/fs.hpp"

#include "fs_hooks.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <limits>
#include <memory>
#include <mutex>
#include <vector>

namespace platform::fs {
namespace {

// True while any hook is installed, so that calls in normal running read one atomic and never
// touch g_mutex.
std::atomic<bool> g_hooked{false};
std::mutex g_mutex;
// Replaced as a whole, never changed in place: a reader that copied the pointer keeps its set
// alive for the length of its call, even if the hooks are swapped meanwhile.
std::shared_ptr<const Hooks> g_hooks;

// Null when no hook is installed. That can happen even after the flag has read true, if the hooks
// were cleared in between, so callers test the pointer before using it.
std::shared_ptr<const Hooks> hooks() {
  if (!g_hooked.load(std::memory_order_acquire)) return nullptr;
  std::lock_guard lock(g_mutex);
  return g_hooks;
}

std::filesystem::file_type type_of(mode_t m) {
  using std::filesystem::file_type;
  if (S_ISREG(m)) return file_type::regular;
  if (S_ISDIR(m)) return file_type::directory;
  if (S_ISLNK(m)) return file_type::symlink;
  if (S_ISFIFO(m)) return file_type::fifo;
  if (S_ISSOCK(m)) return file_type::socket;
  if (S_ISCHR(m)) return file_type::character;
  if (S_ISBLK(m)) return file_type::block;
  return file_type::unknown;
}


// Some file systems give DT_UNKNOWN for their entries; that comes out as none, and the caller has
// to look the entry up itself, as the folder watcher does with lstat.
std::filesystem::file_type type_of_dirent(unsigned char t) {
  using std::filesystem::file_type;
  switch (t) {
    case DT_REG: return file_type::regular;
    case DT_DIR: return file_type::directory;
    case DT_LNK: return file_type::symlink;
    case DT_FIFO: return file_type::fifo;
    case DT_SOCK: return file_type::socket;
    case DT_CHR: return file_type::character;
    case DT_BLK: return file_type::block;
    default: return file_type::none;
  }
}

// The lookup itself, without the test hooks.
std::expected<Metadata, std::error_code> lookup_at(const char* native, bool follow) {
  // statx gives the birth time too where the file system records one; a
  // kernel or file system without it falls back to the plain lookup.
  struct statx sx{};
  const int flags = follow ? 0 : AT_SYMLINK_NOFOLLOW;
  Metadata m;
  if (::statx(AT_FDCWD, native, flags, STATX_BASIC_STATS | STATX_BTIME, &sx) == 0) {
    m.type = type_of(sx.stx_mode);
    m.size = sx.stx_size;
    m.mode = sx.stx_mode;
    // Joined into one number so that it compares equal to the st_dev that metadata_of stores for
    // the same device.
    m.dev = makedev(sx.stx_dev_major, sx.stx_dev_minor);
    m.ino = sx.stx_ino;
    m.mtime_s = sx.stx_mtime.tv_sec;
    m.mtime_ns = sx.stx_mtime.tv_nsec;
    // The mask says what was really filled in: without this bit stx_btime means nothing, and
    // birth_s keeps its initial value.
    if (sx.stx_mask & STATX_BTIME) m.birth_s = sx.stx_btime.tv_sec;
  } else {
    // Any other error, such as ENOENT, is the answer for this path, so asking again through stat
    // would gain nothing.
    if (errno != ENOSYS && errno != EINVAL) return std::unexpected(errno_code(errno));
    struct stat st{};
    const int rc = follow ? ::stat(native, &st) : ::lstat(native, &st);
    if (rc != 0) return std::unexpected(errno_code(errno));
    m = metadata_of(st);
  }
  return m;
}

// A hook's failure comes before the system call and replaces it; its adjustment comes after and
// sees successful results only, so it cannot turn a missing file into a found one.
std::expected<Metadata, std::error_code> lookup(const std::filesystem::path& p, bool follow) {
  const auto h = hooks();
  if (h && h->fail) {
    if (auto e = h->fail(follow ? Op::Stat : Op::Lstat, p)) return std::unexpected(*e);
  }
  auto m = lookup_at(p.c_str(), follow);
  if (m && h && h->adjust) h->adjust(p, *m);
  return m;
}

// The same for a path given as its text: a path object is built only for
// the test hooks, which match on one.
std::expected<Metadata, std::error_code> lookup_native(const std::string& native, bool follow) {
  if (hooks()) return lookup(std::filesystem::path(native), follow);
  return lookup_at(native.c_str(), follow);
}

}  // namespace

// Leaves birth_s at its initial value, since struct stat carries no birth time.
Metadata metadata_of(const struct stat& st) {
  Metadata m;
  m.type = type_of(st.st_mode);
  m.size = static_cast<std::uint64_t>(st.st_size);
  m.mode = st.st_mode;
  m.dev = st.st_dev;
  m.ino = st.st_ino;
  m.mtime_s = st.st_mtim.tv_sec;
  m.mtime_ns = st.st_mtim.tv_nsec;
  return m;
}

// Installs `h` for the whole process; a set with no member filled in clears the hooks again.
void set_hooks_for_tests(Hooks h) {
  std::lock_guard lock(g_mutex);
  const bool any = static_cast<bool>(h.fail) || static_cast<bool>(h.adjust) || static_cast<bool>(h.xattr) ||
                   static_cast<bool>(h.free_bytes) || static_cast<bool>(h.disk_bytes);
  // The pointer is put in place before the flag is raised: a thread that sees the flag then takes
  // the mutex and finds the new set.
  g_hooks = any ? std::make_shared<const Hooks>(std::move(h)) : nullptr;
  g_hooked.store(any, std::memory_order_release);
}

std::optional<std::error_code> injected_failure(Op op, const std::filesystem::path& p) {
  const auto h = hooks();
  if (!h || !h->fail) return std::nullopt;
  return h->fail(op, p);
}

bool failure_hook_set() {
  const auto h = hooks();
  return h && h->fail;
}

namespace {

// Blocks of the file system holding `p` times their size: the available
// blocks, or all of them.
std::expected<std::uint64_t, std::error_code> statvfs_bytes(const std::filesystem::path& p, bool whole) {
  const std::string& text = p.native();
  // c_str() would end at an embedded zero byte, and the answer would be for a different, shorter
  // path.
  if (text.find('\0') != std::string::npos) return std::unexpected(std::make_error_code(std::errc::invalid_argument));
  struct ::statvfs st{};
  if (::statvfs(text.c_str(), &st) != 0) return std::unexpected(errno_code(errno));
  // f_bavail leaves out the blocks reserved for privileged users, so it can be less than what is
  // merely unused.
  const auto blocks = static_cast<std::uint64_t>(whole ? st.f_blocks : st.f_bavail);
  // Both block counts are in units of f_frsize, not of f_bsize, which is the preferred transfer
  // size.
  const auto size = static_cast<std::uint64_t>(st.f_frsize);
  // A product too large for 64 bits is capped instead of wrapping to a small number: with
  // 4096-byte blocks, any count from 2^52 up gives the maximum. Testing for zero first keeps the
  // division valid.
  if (size != 0 && blocks > std::numeric_limits<std::uint64_t>::max() / size)
    return std::numeric_limits<std::uint64_t>::max();
  return blocks * size;
}

}  // namespace

// A hook that returns no answer for this path lets the real figure through.
std::expected<std::uint64_t, std::error_code> free_bytes(const std::filesystem::path& p) {
  if (const auto h = hooks(); h && h->free_bytes)
    if (const auto answer = h->free_bytes(p)) return *answer;
  return statvfs_bytes(p, false);
}

std::expected<std::uint64_t, std::error_code> disk_bytes(const std::filesystem::path& p) {
  if (const auto h = hooks(); h && h->disk_bytes)
    if (const auto answer = h->disk_bytes(p)) return *answer;
  return statvfs_bytes(p, true);
}

std::expected<Metadata, std::error_code> stat(const std::filesystem::path& p) { return lookup(p, true); }
std::expected<Metadata, std::error_code> stat_native(const std::string& native) { return lookup_native(native, true); }
std::expected<Metadata, std::error_code> lstat(const std::filesystem::path& p) { return lookup(p, false); }
std::expected<Metadata, std::error_code> lstat_native(const std::string& native) {
  return lookup_native(native, false);
}

// Lists the entries in the order the kernel gives them, without "." and "..", along with the
// folder's own metadata. If follow_link is false, a link as the last part of `p` is an error.
std::expected<DirListing, std::error_code> list_dir(const std::filesystem::path& p, bool follow_link) {
  const auto h = hooks();
  if (h && h->fail) {
    if (auto e = h->fail(Op::ListDir, p)) return std::unexpected(*e);
  }
  const int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | (follow_link ? 0 : O_NOFOLLOW);
  const int fd = ::open(p.c_str(), flags);
  if (fd < 0) return std::unexpected(errno_code(errno));
  struct stat st{};
  // Asked of the open descriptor rather than the path, so the metadata and the entries belong to
  // the same folder even if the path is renamed meanwhile.
  if (::fstat(fd, &st) != 0) {
    // Saved first, because close may overwrite errno.
    const int e = errno;
    ::close(fd);
    return std::unexpected(errno_code(e));
  }
  // Read the entries straight from the descriptor: a directory stream would
  // look the folder up once more, and walks make this call for every folder.
  DirListing out;
  out.folder = metadata_of(st);
  alignas(struct dirent64) char buf[32768];
  for (;;) {
    const ssize_t n = ::getdents64(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int e = errno;
      ::close(fd);
      return std::unexpected(errno_code(e));
    }
    if (n == 0) break;
    for (ssize_t off = 0; off < n;) {
      const auto* d = reinterpret_cast<const struct dirent64*>(buf + off);
      // Records vary in length with their names, so the step comes from the record itself; a fixed
      // sizeof would land in the middle of the next one.
      off += d->d_reclen;
      const std::string_view name(d->d_name);
      if (name == "." || name == "..") continue;
      out.entries.push_back({std::string(name), type_of_dirent(d->d_type)});
    }
  }
  ::close(fd);
  if (h && h->adjust) h->adjust(p, out.folder);
  return out;
}

std::expected<std::string, std::error_code> real_path_native(const std::string& native) {
  // Given a null buffer, realpath allocates one of the right size with malloc, hence the deleter
  // is free.
  std::unique_ptr<char, decltype(&std::free)> real(::realpath(native.c_str(), nullptr), &std::free);
  if (!real) return std::unexpected(errno_code(errno));
  return std::string(real.get());
}

// Saves resolving the whole path again: with `real_folder` already resolved, only the last part
// can still be a link, and one lstat settles that. `name` must be a single plain name, as ".."
// would come back unresolved in the result.
std::expected<std::string, std::error_code> real_subfolder_native(const std::string& real_folder, std::string_view name) {
  std::string joined = real_folder;
  // For the root folder "/" and "usr" this gives "/usr", not "//usr".
  if (!joined.ends_with('/')) joined += '/';
  joined.append(name);
  struct ::stat st {};
  if (::lstat(joined.c_str(), &st) != 0) return std::unexpected(errno_code(errno));
  if (S_ISLNK(st.st_mode)) return real_path_native(joined);
  if (!S_ISDIR(st.st_mode)) return std::unexpected(errno_code(ENOTDIR));
  return joined;
}

std::expected<std::filesystem::path, std::error_code> real_path(const std::filesystem::path& p) {
  auto real = real_path_native(p.native());
  if (!real) return std::unexpected(real.error());
  return std::filesystem::path(std::move(*real));
}

std::expected<std::filesystem::path, std::error_code> read_link(const std::filesystem::path& p) {
  if (const auto h = hooks(); h && h->fail) {
    if (auto e = h->fail(Op::ReadLink, p)) return std::unexpected(*e);
  }
  std::vector<char> buf(256);
  for (;;) {
    const ssize_t n = ::readlink(p.c_str(), buf.data(), buf.size());
    if (n < 0) return std::unexpected(errno_code(errno));
    // readlink cuts a long target short without saying so, and adds no zero byte. A result that
    // fills the buffer may therefore be incomplete: a target of exactly 256 bytes is read again
    // with 512.
    if (static_cast<std::size_t>(n) < buf.size()) return std::filesystem::path(std::string(buf.data(), static_cast<std::size_t>(n)));
    buf.resize(buf.size() * 2);
  }
}

// Reads the attribute of `p` itself, even when it is a link. Hooks may inject a failure first,
// then a value.
std::expected<std::string, std::error_code> xattr_nofollow(const std::filesystem::path& p, std::string_view name) {
  if (const auto h = hooks()) {
    if (h->fail) {
      if (auto e = h->fail(Op::Xattr, p)) return std::unexpected(*e);
    }
    if (h->xattr) {
      if (auto v = h->xattr(p, name)) return *v;
    }
  }
  const std::string key = "user." + std::string(name);
  // The size is asked for first and the value read second, so it can grow in between; that gives
  // ERANGE and a new round, four at most, so a value that keeps growing cannot hold the caller for
  // ever.
  for (int attempt = 0; attempt < 4; ++attempt) {
    const ssize_t size = ::lgetxattr(p.c_str(), key.c_str(), nullptr, 0);
    if (size < 0) return std::unexpected(errno_code(errno));
    std::string value(static_cast<std::size_t>(size), '\0');
    const ssize_t got = ::lgetxattr(p.c_str(), key.c_str(), value.data(), value.size());
    if (got >= 0) {
      // The value may also have shrunk since its size was asked.
      value.resize(static_cast<std::size_t>(got));
      return value;
    }
    if (errno != ERANGE) return std::unexpected(errno_code(errno));  // value grew in between: ask again
  }
  return std::unexpected(errno_code(ERANGE));
}

}  // namespace platform::fs
