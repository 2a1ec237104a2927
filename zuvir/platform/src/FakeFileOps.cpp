/*
 * Wraps the real file calls so that chosen ones fail, report another owner or find a file that has
 * grown. Descriptor calls learn their path from open_, which open and openat fill and close
 * empties, so one path rule covers both kinds of call. The lock guards these tables and is not
 * held across a system call.
 */
#include "ZuvirPlatform/FakeFileOps.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <string>
#include <thread>

namespace ZuvirPlatform {

void FakeFileOps::fail(Op op, int error, std::string pathPart, int times) {
  std::lock_guard lock(mutex_);
  rules_.push_back({op, error, std::move(pathPart), times});
}

void FakeFileOps::ownerOf(std::string pathPart, uid_t owner) {
  std::lock_guard lock(mutex_);
  owners_.emplace_back(std::move(pathPart), owner);
}

void FakeFileOps::growOnRead(std::string pathPart, size_t extra) {
  std::lock_guard lock(mutex_);
  growth_.emplace_back(std::move(pathPart), extra);
}

std::vector<std::string> FakeFileOps::created() const {
  std::lock_guard lock(mutex_);
  return created_;
}

// Rules are tried in the order they were added and the first match wins; an empty part matches any
// path. A rule with times 2 fails two matching calls and is then erased, while one with times 0
// stays for good.
bool FakeFileOps::injected(Op op, const std::string& path) {
  std::lock_guard lock(mutex_);
  for (auto it = rules_.begin(); it != rules_.end(); ++it) {
    if (it->op != op || (!it->part.empty() && path.find(it->part) == std::string::npos)) continue;
    // Copied out first, because erasing the rule below ends the element the iterator points to.
    const int error = it->error;
    if (it->times > 0 && --it->times == 0) rules_.erase(it);
    errno = error;
    return true;
  }
  return false;
}

// Gives an empty path for a descriptor that was not opened through this object; of the rules, just
// those with an empty part then match.
std::string FakeFileOps::pathOf(int fd) const {
  std::lock_guard lock(mutex_);
  const auto it = open_.find(fd);
  return it == open_.end() ? std::string() : it->second;
}

// The loop does not stop at a match, so when several parts match, the owner added last is the one
// reported.
void FakeFileOps::applyOwner(const std::string& path, struct stat* out) const {
  std::lock_guard lock(mutex_);
  for (const auto& [part, owner] : owners_)
    if (path.find(part) != std::string::npos) out->st_uid = owner;
}

// Each entry works once: the first match is taken out of the list, then that many bytes are
// appended to the file.
void FakeFileOps::maybeGrow(int fd) {
  const std::string path = pathOf(fd);
  size_t extra = 0;
  {
    std::lock_guard lock(mutex_);
    for (auto it = growth_.begin(); it != growth_.end(); ++it) {
      if (path.find(it->first) == std::string::npos) continue;
      extra = it->second;
      growth_.erase(it);
      break;
    }
  }
  if (extra == 0) return;
  // A descriptor of its own in append mode leaves the reader's offset alone, and the global call
  // keeps this open clear of the rules and of created_.
  const int out = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  if (out < 0) return;
  const std::string bytes(extra, 'x');
  (void)!::write(out, bytes.data(), bytes.size());
  ::close(out);
}

int FakeFileOps::open(const char* path, int flags, mode_t mode) {
  if (injected(Op::open, path)) return -1;
  const int fd = FileOps::open(path, flags, mode);
  if (fd >= 0) {
    std::lock_guard lock(mutex_);
    open_[fd] = path;
    if (flags & O_CREAT) created_.emplace_back(path);
  }
  return fd;
}

int FakeFileOps::close(int fd) {
  // The path must be looked up here, before the entry is erased below.
  const bool fails = injected(Op::close, pathOf(fd));
  {
    std::lock_guard lock(mutex_);
    // Erased before the real close: once that returns, another thread's open may get the same
    // number, and a later erase would drop its new entry.
    open_.erase(fd);
  }
  const int rc = FileOps::close(fd);  // the descriptor is gone either way, as with the kernel
  if (fails) {
    errno = EIO;
    return -1;
  }
  return rc;
}

ssize_t FakeFileOps::read(int fd, void* buffer, size_t size) {
  if (injected(Op::read, pathOf(fd))) return -1;
  const ssize_t n = FileOps::read(fd, buffer, size);
  // Growth comes after the data is in the buffer. A 10-byte file with 5 extra, read with a
  // 100-byte buffer, returns 10 now and 5 on the next read.
  if (n > 0) maybeGrow(fd);
  return n;
}

ssize_t FakeFileOps::pread(int fd, void* buffer, size_t size, off_t offset) {
  if (injected(Op::read, pathOf(fd))) return -1;
  const ssize_t n = FileOps::pread(fd, buffer, size, offset);
  if (n > 0) maybeGrow(fd);
  return n;
}

ssize_t FakeFileOps::write(int fd, const void* buffer, size_t size) {
  // The delay comes before the rule check, so a write that is made to fail is slowed as well.
  if (const auto delay = writeDelay_.load(); delay.count() > 0) std::this_thread::sleep_for(delay);
  if (injected(Op::write, pathOf(fd))) return -1;
  return FileOps::write(fd, buffer, size);
}

int FakeFileOps::fsync(int fd) {
  if (injected(Op::fsync, pathOf(fd))) return -1;
  return FileOps::fsync(fd);
}

int FakeFileOps::stat(const char* path, struct stat* out) {
  if (injected(Op::stat, path)) return -1;
  const int rc = FileOps::stat(path, out);
  if (rc == 0) applyOwner(path, out);
  return rc;
}

int FakeFileOps::lstat(const char* path, struct stat* out) {
  if (injected(Op::stat, path)) return -1;
  const int rc = FileOps::lstat(path, out);
  if (rc == 0) applyOwner(path, out);
  return rc;
}

int FakeFileOps::fstat(int fd, struct stat* out) {
  const std::string path = pathOf(fd);
  if (injected(Op::fstat, path)) return -1;
  const int rc = FileOps::fstat(fd, out);
  if (rc == 0) applyOwner(path, out);
  return rc;
}

int FakeFileOps::fstatat(int dirfd, const char* name, struct stat* out, int flags) {
  if (injected(Op::stat, name)) return -1;
  const int rc = FileOps::fstatat(dirfd, name, out, flags);
  if (rc == 0) applyOwner(name, out);
  return rc;
}

int FakeFileOps::openat(int dirfd, const char* name, int flags) {
  // The full path, so that rules, descriptor calls and growth see what an
  // open by path would.
  std::string path(PATH_MAX, '\0');
  // readlink writes no terminating zero, so the buffer is cut to the count it returned.
  const ssize_t n = ::readlink(("/proc/self/fd/" + std::to_string(dirfd)).c_str(), path.data(), path.size());
  path.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  path.append("/").append(name);
  if (injected(Op::open, path)) return -1;
  const int fd = FileOps::openat(dirfd, name, flags);
  if (fd >= 0) {
    std::lock_guard lock(mutex_);
    open_[fd] = path;
  }
  return fd;
}

int FakeFileOps::rename(const char* from, const char* to) {
  // Both paths go into one string, so a rule's part can match the source or the target.
  if (injected(Op::rename, std::string(from) + "\n" + to)) return -1;
  return FileOps::rename(from, to);
}

int FakeFileOps::chmod(const char* path, mode_t mode) {
  if (injected(Op::chmod, path)) return -1;
  return FileOps::chmod(path, mode);
}

int FakeFileOps::mkdir(const char* path, mode_t mode) {
  if (injected(Op::mkdir, path)) return -1;
  return FileOps::mkdir(path, mode);
}

int FakeFileOps::unlink(const char* path) {
  if (injected(Op::unlink, path)) return -1;
  return FileOps::unlink(path);
}

}  // namespace ZuvirPlatform
