/*
 * Writes, moves and removes files and folders so that half-done work does not show under a final
 * name. A TempFile is filled under a random name, synced and closed by finish(), then given its
 * real name by move_to_new() or replace(); dropped before that, it deletes itself. FolderBelow
 * walks down from a base without following links and keeps the last folder open, so that work in
 * it is tied to the folder and not to its path. remove_tree empties a tree the same way, one open
 * folder at a time. Operations ask the test hooks for an injected failure before they change
 * anything.
 */
#include "platform/fs_write.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "fs_hooks.hpp"

namespace platform::fs {
namespace {

std::unexpected<std::error_code> fail(int e) { return std::unexpected(errno_code(e)); }

// Six draws from 62 characters give about 57 billion names, so a clash is rare, and callers simply
// draw again. The "- 1" leaves out the zero byte that ends kChars.
std::string temp_name(std::string_view prefix, std::string_view suffix) {
  static constexpr char kChars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::string name(prefix);
  for (int i = 0; i < 6; ++i) name += kChars[::arc4random_uniform(sizeof kChars - 1)];
  name += suffix;
  return name;
}

// A file system that cannot rename without replacing says so with one of these.
bool no_replace_refused(int e) { return e == EINVAL || e == ENOSYS || e == EOPNOTSUPP; }

}  // namespace

// Opens base/below one part at a time, each relative to the folder above. Links are followed in
// `base` but refused in `below`. With `create`, missing folders are made with `mode`. On failure
// the result names the level where the walk stopped.
std::expected<FolderBelow, FolderBelow::Failure> FolderBelow::open(const std::filesystem::path& base,
                                                                   const std::filesystem::path& below, bool create,
                                                                   std::uint32_t mode) {
  std::filesystem::path at = base;
  const auto failed = [&](int e) { return std::unexpected(Failure{at, errno_code(e)}); };
  int fd = ::open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0 && errno == ENOENT && create) {
    // The base is the producer's choice: made with its parents as asked.
    if (auto made = make_dirs(base, mode); !made) return std::unexpected(Failure{base, made.error()});
    fd = ::open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  }
  if (fd < 0) return failed(errno);
  for (const auto& part : below) {
    if (part.empty() || part == ".") continue;  // a trailing separator, or this level again
    at /= part;
    // Either would leave the base: ".." climbs out, and openat ignores its folder for an absolute
    // path.
    if (part == ".." || part.is_absolute() || part == "/") {
      ::close(fd);
      return failed(EINVAL);
    }
    int next = ::openat(fd, part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (next < 0 && errno == ENOENT && create) {
      if (auto e = injected_failure(Op::MakeDir, at)) {
        ::close(fd);
        return failed(e->value());
      }
      // Someone else may make it first; either way it is opened as below.
      if (::mkdirat(fd, part.c_str(), static_cast<mode_t>(mode)) != 0 && errno != EEXIST) {
        // Kept before close can change it.
        const int e = errno;
        ::close(fd);
        return failed(e);
      }
      next = ::openat(fd, part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    }
    if (next < 0) {
      int e = errno;
      // O_NOFOLLOW meets a link as ELOOP, O_DIRECTORY as ENOTDIR: say which it is.
      struct stat st {};
      if ((e == ELOOP || e == ENOTDIR) && ::fstatat(fd, part.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0)
        e = S_ISLNK(st.st_mode) ? ELOOP : ENOTDIR;
      ::close(fd);
      return failed(e);
    }
    ::close(fd);
    // The folder above has served its purpose, so a deep path holds no more than two descriptors
    // at a time.
    fd = next;
  }
  return FolderBelow(std::move(at), fd);
}

// The source is left with -1, so its destructor does not close the descriptor that now belongs
// here.
FolderBelow::FolderBelow(FolderBelow&& other) noexcept
    : path_(std::exchange(other.path_, {})), fd_(std::exchange(other.fd_, -1)) {}

FolderBelow& FolderBelow::operator=(FolderBelow&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    path_ = std::exchange(other.path_, {});
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

FolderBelow::~FolderBelow() {
  if (fd_ >= 0) ::close(fd_);
}

std::expected<void, std::error_code> FolderBelow::remove_file(std::string_view name) const {
  const std::string n(name);
  // `name` must be a single entry of this folder; a slash would let it reach outside.
  if (n.empty() || n == "." || n == ".." || n.find('/') != std::string::npos) return fail(EINVAL);
  if (auto e = injected_failure(Op::Unlink, path_ / n)) return std::unexpected(*e);
  struct stat st {};
  if (::fstatat(fd_, n.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return fail(errno);
  // Links, folders and other special entries are refused, not just folders, which unlinkat would
  // turn down anyway.
  if (!S_ISREG(st.st_mode)) return fail(EPERM);
  if (::unlinkat(fd_, n.c_str(), 0) != 0) return fail(errno);
  return {};
}

std::expected<TempFile, std::error_code> TempFile::create_in(const FolderBelow& folder, std::uint32_t mode,
                                                             std::string_view prefix, std::string_view suffix) {
  for (int attempt = 0; attempt < 16; ++attempt) {
    const std::string name = temp_name(prefix, suffix);
    std::filesystem::path p = folder.path() / name;
    if (auto e = injected_failure(Op::OpenWrite, p)) return std::unexpected(*e);
    // O_EXCL makes a taken name fail with EEXIST, so an existing file is never opened or
    // truncated.
    const int fd = ::openat(folder.native_handle(), name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                            static_cast<mode_t>(mode));
    if (fd >= 0) {
      // The temporary gets its own descriptor for the folder, so it can still be renamed or
      // deleted after the FolderBelow is gone.
      const int dir = ::fcntl(folder.native_handle(), F_DUPFD_CLOEXEC, 0);
      if (dir < 0) {
        const int e = errno;
        ::unlinkat(folder.native_handle(), name.c_str(), 0);
        ::close(fd);
        return fail(e);
      }
      return TempFile(std::move(p), fd, dir);
    }
    if (errno != EEXIST) return fail(errno);
  }
  return fail(EEXIST);
}

// Gives the folder descriptor and name to pass to the *at calls. A file from create() has no
// folder descriptor and uses the path as it is. One from create_in() must stay in its folder: the
// parents are compared as text, so another spelling of the same folder is refused with EXDEV too.
std::expected<std::pair<int, std::string>, std::error_code> TempFile::name_for(const std::filesystem::path& to) const {
  if (dir_ < 0) return std::pair<int, std::string>{AT_FDCWD, to.native()};
  if (to.parent_path() != path_.parent_path() || !to.has_filename()) return fail(EXDEV);
  return std::pair<int, std::string>{dir_, to.filename().native()};
}

std::expected<TempFile, std::error_code> TempFile::create(const std::filesystem::path& folder, std::uint32_t mode,
                                                          std::string_view prefix, std::string_view suffix) {
  // A clash with another temporary is only ever a coincidence: draw again.
  for (int attempt = 0; attempt < 16; ++attempt) {
    std::filesystem::path p = folder / temp_name(prefix, suffix);
    if (auto e = injected_failure(Op::OpenWrite, p)) return std::unexpected(*e);
    const int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, static_cast<mode_t>(mode));
    if (fd >= 0) return TempFile(std::move(p), fd);
    if (errno != EEXIST) return fail(errno);
  }
  return fail(EEXIST);
}

// The path is emptied explicitly, since a moved-from path has no promised value: discard() takes a
// path that is not empty, on a file without its final name, as a file to delete.
TempFile::TempFile(TempFile&& other) noexcept
    : path_(std::exchange(other.path_, {})),
      fd_(std::exchange(other.fd_, -1)),
      dir_(std::exchange(other.dir_, -1)),
      named_(other.named_) {}

TempFile& TempFile::operator=(TempFile&& other) noexcept {
  if (this != &other) {
    // The file held so far is closed, and deleted if it was never given its final name, before the
    // new one is taken over.
    discard();
    path_ = std::exchange(other.path_, {});
    fd_ = std::exchange(other.fd_, -1);
    dir_ = std::exchange(other.dir_, -1);
    named_ = other.named_;
  }
  return *this;
}

TempFile::~TempFile() { discard(); }

// Leaves the object empty, so a second call does nothing. The folder descriptor is closed last
// because the deletion goes through it.
void TempFile::discard() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!named_ && !path_.empty()) {
    if (dir_ >= 0) ::unlinkat(dir_, path_.filename().c_str(), 0);
    else ::unlink(path_.c_str());
  }
  if (dir_ >= 0) ::close(dir_);
  dir_ = -1;
  path_.clear();
}

std::expected<void, std::error_code> TempFile::write(std::string_view bytes) {
  return write_bytes(bytes.data(), bytes.size());
}

std::expected<void, std::error_code> TempFile::write(std::span<const std::uint8_t> bytes) {
  return write_bytes(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

std::expected<void, std::error_code> TempFile::write_bytes(const char* data, std::size_t size) {
  if (fd_ < 0) return fail(EBADF);
  if (auto e = injected_failure(Op::Write, path_)) return std::unexpected(*e);
  std::size_t done = 0;
  // write may take fewer bytes than offered, so the rest is offered again from where it stopped.
  // On failure the bytes already written stay in the file.
  while (done < size) {
    const ssize_t n = ::write(fd_, data + done, size - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(errno);
    }
    // Without this, a write that takes nothing would loop for ever.
    if (n == 0) return fail(EIO);
    done += static_cast<std::size_t>(n);
  }
  return {};
}

// Appends the content of `source` at the current position and returns the bytes copied. The kernel
// copies first, which can share blocks or avoid passing data through this process; whatever it
// leaves is read and written here.
std::expected<std::uint64_t, std::error_code> TempFile::copy_from(const RegularFile& source) {
  if (fd_ < 0) return fail(EBADF);
  if (auto e = injected_failure(Op::Write, path_)) return std::unexpected(*e);
  const int in = source.native_handle();
  std::uint64_t done = 0;
  loff_t in_off = 0;
  for (;;) {
    // With an explicit input offset the source's own file position stays put, while the output
    // position moves on. The writes below therefore continue just after the kernel's last byte.
    const ssize_t n = ::copy_file_range(in, &in_off, fd_, nullptr, std::size_t{1} << 30, 0);
    if (n > 0) {
      done += static_cast<std::uint64_t>(n);
      continue;
    }
    // Some file systems answer 0 before the end: finish by hand then.
    if (n == 0) {
      // The recorded size tells the true end from an early 0. A source that has since grown past
      // that size ends here as well.
      if (done >= source.metadata().size) return done;
      break;
    }
    if (errno == EINTR) continue;
    // Not between these two files (another file system, an old kernel):
    // copy the rest by hand from where the kernel stopped.
    if (errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP && errno != EBADF)
      return fail(errno);
    break;
  }
  std::vector<char> buffer(std::size_t{1} << 20);
  for (;;) {
    auto n = source.read_some_at(done, buffer.data(), buffer.size());
    if (!n) return std::unexpected(n.error());
    // This loop goes by the end of the data, not by the recorded size.
    if (*n == 0) return done;
    if (auto w = write_bytes(buffer.data(), *n); !w) return std::unexpected(w.error());
    done += *n;
  }
}

// Call it after the last write, which would set the time anew, and before finish(), after which
// there is no descriptor and it fails with EBADF. The access time is left as it is.
std::expected<void, std::error_code> TempFile::set_mtime(std::int64_t seconds, std::int64_t nanoseconds) {
  if (fd_ < 0) return fail(EBADF);
  const struct timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(seconds), static_cast<long>(nanoseconds)}};
  if (::futimens(fd_, times) != 0) return fail(errno);
  return {};
}

// Makes the content durable before the file is given its name, so that a crash after the rename
// does not leave the name on missing data. On a file already closed it reports success, which lets
// move_to_new() be tried again under another name.
std::expected<void, std::error_code> TempFile::finish() {
  if (fd_ < 0) return path_.empty() ? fail(EBADF) : std::expected<void, std::error_code>{};
  if (auto e = injected_failure(Op::Write, path_)) return std::unexpected(*e);
  // Given up before the calls that can fail, so discard() cannot close the same number again when
  // another thread may have reused it.
  const int fd = std::exchange(fd_, -1);
  if (::fsync(fd) != 0) {
    const int e = errno;
    ::close(fd);
    return fail(e);
  }
  if (::close(fd) != 0) return fail(errno);
  return {};
}

// Gives the file the name `to` if nothing has it, and fails with EEXIST otherwise. After a failure
// the temporary is still there under its old name, and another one can be tried.
std::expected<void, std::error_code> TempFile::move_to_new(const std::filesystem::path& to) {
  if (named_ || path_.empty()) return fail(EBADF);
  if (auto r = finish(); !r) return r;
  const auto from = name_for(path_);
  const auto dest = name_for(to);
  if (!from || !dest) return fail(EXDEV);
  int err = 0;
  if (auto e = injected_failure(Op::Rename, to)) {
    // An injected error goes through the same test as a real one, so injecting EINVAL leads on to
    // the hard link.
    err = e->value();
  } else if (::renameat2(from->first, from->second.c_str(), dest->first, dest->second.c_str(), RENAME_NOREPLACE) == 0) {
    named_ = true;
    return {};
  } else {
    err = errno;
  }
  if (!no_replace_refused(err)) return fail(err);
  // A hard link fails on a taken name just as the no-replace rename does.
  if (::linkat(from->first, from->second.c_str(), dest->first, dest->second.c_str(), 0) != 0) return fail(errno);
  // Marked before the temporary name goes: from here on discard() must leave the file alone.
  named_ = true;
  ::unlinkat(from->first, from->second.c_str(), 0);
  return {};
}

// Like move_to_new(), but an existing file at `to` is replaced in one step: others see either the
// old content or the new.
std::expected<void, std::error_code> TempFile::replace(const std::filesystem::path& to) {
  if (named_ || path_.empty()) return fail(EBADF);
  if (auto r = finish(); !r) return r;
  const auto from = name_for(path_);
  const auto dest = name_for(to);
  if (!from || !dest) return fail(EXDEV);
  if (auto e = injected_failure(Op::Rename, to)) return std::unexpected(*e);
  if (::renameat(from->first, from->second.c_str(), dest->first, dest->second.c_str()) != 0) return fail(errno);
  named_ = true;
  return {};
}

// The first name has no number: for "photo" and ".jpg" the names run "photo.jpg", "photo 2.jpg",
// "photo 3.jpg".
std::string namesake(std::string_view stem, int n, std::string_view extension) {
  std::string name(stem);
  if (n > 1) {
    name += ' ';
    name += std::to_string(n);
  }
  name += extension;
  return name;
}

// The names are tried by moving, not by looking first, so a name taken by someone else in the
// meantime just leads to the next number. Returns the name that was won.
std::expected<std::filesystem::path, NamingFailure> move_to_free_name(TempFile& file,
                                                                      const std::filesystem::path& folder,
                                                                      std::string_view stem,
                                                                      std::string_view extension) {
  std::filesystem::path to;
  for (int n = 1; n <= kNamesakeLimit; ++n) {
    to = folder / namesake(stem, n, extension);
    auto moved = file.move_to_new(to);
    if (moved) return to;
    // A full disk or missing permission would be the same for the next name, so only a taken one
    // goes on.
    if (moved.error() != std::errc::file_exists) return std::unexpected(NamingFailure{to, moved.error()});
  }
  return std::unexpected(NamingFailure{to, errno_code(EEXIST)});
}

std::expected<void, std::error_code> make_dir(const std::filesystem::path& p, std::uint32_t mode) {
  if (auto e = injected_failure(Op::MakeDir, p)) return std::unexpected(*e);
  if (::mkdir(p.c_str(), static_cast<mode_t>(mode)) != 0) return fail(errno);
  return {};
}

std::expected<void, std::error_code> make_dirs(const std::filesystem::path& p, std::uint32_t mode) {
  if (p.empty()) return fail(ENOENT);
  // The missing folders, deepest first, up to the first one that exists.
  std::vector<std::filesystem::path> missing;
  // stat follows links, so a link to a folder counts as an existing folder. For "/a/b/c" with only
  // "/a" there, the list becomes "/a/b/c", "/a/b".
  for (std::filesystem::path cur = p;;) {
    auto m = stat(cur);
    if (m) {
      if (!m->is_dir()) return fail(ENOTDIR);
      break;
    }
    if (m.error() != std::errc::no_such_file_or_directory) return std::unexpected(m.error());
    missing.push_back(cur);
    auto parent = cur.parent_path();
    // The top of a relative path has an empty parent, and the root is its own parent; both end the
    // climb.
    if (parent.empty() || parent == cur) break;
    cur = std::move(parent);
  }
  // Backwards, so each folder is made after the one that holds it.
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    auto made = make_dir(*it, mode);
    if (made) continue;
    // Someone else made it in the meantime (or "a/b/" after "a/b").
    if (made.error() == std::errc::file_exists) {
      if (auto m = stat(*it); m && m->is_dir()) continue;
    }
    return made;
  }
  return {};
}

// Also takes folders, which cannot be hard-linked, so the way out here differs from the one in
// move_to_new().
std::expected<void, std::error_code> move_to_free(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (auto e = injected_failure(Op::Rename, to)) return std::unexpected(*e);
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return {};
  if (!no_replace_refused(errno)) return fail(errno);
  // Without the flag, a folder could land inside an empty folder of that
  // name: refuse any entry there, as the flag would.
  if (lstat(to)) return fail(EEXIST);
  // Reached only when lstat found nothing; lstat also counts a link whose target is missing, which
  // stat would have overlooked.
  if (::rename(from.c_str(), to.c_str()) != 0) return fail(errno);
  return {};
}

std::expected<void, std::error_code> rename_over(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (auto e = injected_failure(Op::Rename, to)) return std::unexpected(*e);
  if (::rename(from.c_str(), to.c_str()) != 0) return fail(errno);
  return {};
}

std::expected<void, std::error_code> remove_file(const std::filesystem::path& p) {
  if (auto e = injected_failure(Op::Unlink, p)) return std::unexpected(*e);
  if (::unlink(p.c_str()) != 0) return fail(errno);
  return {};
}

std::expected<void, std::error_code> remove_dir(const std::filesystem::path& p) {
  if (auto e = injected_failure(Op::RemoveDir, p)) return std::unexpected(*e);
  if (::rmdir(p.c_str()) != 0) return fail(errno);
  return {};
}

namespace {

// A descriptor closed on every way out.
struct OwnedFd {
  int fd = -1;
  explicit OwnedFd(int f = -1) : fd(f) {}
  OwnedFd(const OwnedFd&) = delete;
  OwnedFd& operator=(const OwnedFd&) = delete;
  ~OwnedFd() { reset(); }
  // Closes the present descriptor and takes over `f`; by default it ends up empty.
  void reset(int f = -1) {
    if (fd >= 0) ::close(fd);
    fd = f;
  }
};

// One folder on the way down: its name in the folder above, who it is, and
// the folders in it still to empty.
struct Level {
  std::string name;
  dev_t dev = 0;
  // Together with dev this identifies the folder, so that it can be recognised on the way back up.
  ino_t ino = 0;
  std::vector<std::string> folders;
};

// Removes a tree without recursion, keeping a stack of levels but just the current folder open, so
// depth does not use up descriptors. It goes on after a failure and removes what it can; the first
// failure is the one kept.
class TreeRemover {
 public:
  explicit TreeRemover(std::string top) : where_(std::move(top)) {}

  // Removes `name` in the folder open as `base`.
  void run(int base, const std::string& name) {
    struct stat st {};
    if (::fstatat(base, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      // Something already gone counts as removed.
      if (errno != ENOENT) note(where_, errno);
      return;
    }
    if (!S_ISDIR(st.st_mode)) {
      remove(base, name, where_, false);
      return;
    }
    OwnedFd cur(::openat(base, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (cur.fd < 0 || ::fstat(cur.fd, &st) != 0) return note(where_, errno);
    std::vector<Level> levels;
    levels.push_back({name, st.st_dev, st.st_ino, {}});
    empty_files(cur.fd, levels.back());
    while (!levels.empty()) {
      Level& level = levels.back();
      if (!level.folders.empty()) {
        // Taken out of the level before push_back below, which may move the levels in memory and
        // leave `level` dangling.
        const std::string next = std::move(level.folders.back());
        level.folders.pop_back();
        OwnedFd down(::openat(cur.fd, next.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (down.fd < 0) {
          // No longer a folder (a link put in its place): removed as it is.
          if (errno == ENOTDIR || errno == ELOOP) remove(cur.fd, next, child(next), false);
          else if (errno != ENOENT) note(child(next), errno);
          continue;
        }
        if (::fstat(down.fd, &st) != 0) {
          note(child(next), errno);
          continue;
        }
        where_ += "/" + next;
        levels.push_back({next, st.st_dev, st.st_ino, {}});
        // `down` now holds the folder above and closes it at the end of this round.
        std::swap(cur.fd, down.fd);
        empty_files(cur.fd, levels.back());
        continue;
      }
      // Emptied, as far as it could be: back up, then remove it.
      const std::string done = std::move(level.name);
      levels.pop_back();
      const std::string done_at = where_;
      // Cuts the last part and its slash: "/a/b/c" without "c" is 6 - 1 - 1 = 4 characters,
      // "/a/b".
      where_.resize(where_.size() > done.size() ? where_.size() - done.size() - 1 : 0);
      if (levels.empty()) {
        // The top folder is removed through `base`, which the caller opened, so there is no need
        // to climb above it.
        cur.reset();
        remove(base, done, done_at, true);
        return;
      }
      OwnedFd up(::openat(cur.fd, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
      if (up.fd < 0 || ::fstat(up.fd, &st) != 0 || st.st_dev != levels.back().dev || st.st_ino != levels.back().ino) {
        // The folder was moved out from under us: what is above it now is
        // not ours to remove.
        return note(done_at, up.fd < 0 ? errno : ESTALE);
      }
      std::swap(cur.fd, up.fd);
      remove(cur.fd, done, done_at, true);
    }
  }

  std::optional<RemoveFailure> failure;

 private:
  std::string child(const std::string& name) const { return where_ + "/" + name; }

  void note(const std::string& at, int e) {
    // Later errors are often mere results of the first, such as a folder that is not empty because
    // a file in it could not be removed.
    if (!failure) failure = RemoveFailure{at, errno_code(e)};
  }

  void remove(int dir, const std::string& name, const std::string& at, bool folder) {
    // Asked first because building a path for each entry would be wasted when no hook is set.
    if (failure_hook_set())
      if (auto e = injected_failure(folder ? Op::RemoveDir : Op::Unlink, at)) return note(at, e->value());
    if (::unlinkat(dir, name.c_str(), folder ? AT_REMOVEDIR : 0) != 0 && errno != ENOENT) note(at, errno);
  }

  // Removes what the folder holds other than folders, and lists those.
  void empty_files(int dir, Level& level) {
    // closedir closes the descriptor it was given, so it gets a duplicate and `dir` stays open for
    // the removals.
    const int listing = ::fcntl(dir, F_DUPFD_CLOEXEC, 0);
    DIR* d = listing < 0 ? nullptr : ::fdopendir(listing);
    if (!d) {
      if (listing >= 0) ::close(listing);
      return note(where_, errno);
    }
    std::vector<std::string> files;
    while (const dirent* e = ::readdir(d)) {
      const std::string name = e->d_name;
      if (name == "." || name == "..") continue;
      bool is_folder = e->d_type == DT_DIR;
      // Where the type is not recorded, a lookup decides; if that fails, the entry is treated as a
      // file and the removal reports any error.
      if (e->d_type == DT_UNKNOWN) {
        struct stat st {};
        is_folder = ::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
      }
      (is_folder ? level.folders : files).push_back(name);
    }
    ::closedir(d);
    // Removed only after the listing is complete, as deleting during readdir may disturb what it
    // still returns.
    for (const auto& f : files) remove(dir, f, child(f), false);
  }

  std::string where_;
};

}  // namespace

// Removes `p` and what is below it; a link is removed itself, not its target. A tree that does not
// exist is a success.
std::expected<void, RemoveFailure> remove_tree(const std::filesystem::path& p) {
  std::filesystem::path target = p.lexically_normal();
  // "a/b/" ends in an empty name, so it becomes "a/b", with the name "b" in the folder "a".
  if (!target.has_filename()) target = target.parent_path();
  const std::string name = target.filename().string();
  // The root and paths that come down to "." or ".." have no name to remove in a parent folder.
  if (name.empty() || name == "." || name == "..") return std::unexpected(RemoveFailure{p, errno_code(EINVAL)});
  const std::filesystem::path parent = target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
  OwnedFd base(::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (base.fd < 0) {
    if (errno == ENOENT) return {};
    return std::unexpected(RemoveFailure{parent, errno_code(errno)});
  }
  TreeRemover remover(target.native());
  remover.run(base.fd, name);
  if (remover.failure) return std::unexpected(*remover.failure);
  return {};
}

}  // namespace platform::fs
