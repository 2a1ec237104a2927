/*
 * Passes file calls straight to the system, with errno left as the call set it, through an object
 * that a scope can replace for the whole process. Callers fetch that object with current().
 */
#include "ZuvirPlatform/FileOps.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>

namespace ZuvirPlatform {

namespace {

// Built on first use, so current() also works while other files' static objects are being
// constructed.
FileOps& systemOps() {
  static FileOps ops;
  return ops;
}
std::atomic<FileOps*> installed{nullptr};

}  // namespace

int FileOps::open(const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); }
int FileOps::close(int fd) { return ::close(fd); }
ssize_t FileOps::read(int fd, void* buffer, size_t size) { return ::read(fd, buffer, size); }
ssize_t FileOps::pread(int fd, void* buffer, size_t size, off_t offset) { return ::pread(fd, buffer, size, offset); }
ssize_t FileOps::write(int fd, const void* buffer, size_t size) { return ::write(fd, buffer, size); }
int FileOps::fsync(int fd) { return ::fsync(fd); }
int FileOps::stat(const char* path, struct stat* out) { return ::stat(path, out); }
int FileOps::lstat(const char* path, struct stat* out) { return ::lstat(path, out); }
int FileOps::fstat(int fd, struct stat* out) { return ::fstat(fd, out); }
int FileOps::fstatat(int dirfd, const char* name, struct stat* out, int flags) {
  return ::fstatat(dirfd, name, out, flags);
}
int FileOps::openat(int dirfd, const char* name, int flags) { return ::openat(dirfd, name, flags); }
int FileOps::rename(const char* from, const char* to) { return std::rename(from, to); }
int FileOps::chmod(const char* path, mode_t mode) { return ::chmod(path, mode); }
int FileOps::mkdir(const char* path, mode_t mode) { return ::mkdir(path, mode); }
int FileOps::unlink(const char* path) { return ::unlink(path); }

FileOps& FileOps::current() {
  FileOps* ops = installed.load(std::memory_order_acquire);
  return ops ? *ops : systemOps();
}

// The scope keeps just a pointer, so `ops` must outlive it. Nested scopes have to end in reverse
// order, or an older pointer is installed again.
ScopedFileOps::ScopedFileOps(FileOps& ops) : previous_(installed.exchange(&ops, std::memory_order_acq_rel)) {}
ScopedFileOps::~ScopedFileOps() { installed.store(previous_, std::memory_order_release); }

// A short write goes on where it stopped: if 4 of 10 bytes are taken, the next call offers the
// other 6. Size 0 succeeds without a call.
bool writeAll(FileOps& ops, int fd, const void* buffer, size_t size) {
  const auto* p = static_cast<const char*>(buffer);
  while (size > 0) {
    const ssize_t n = ops.write(fd, p, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // A zero count sets no errno and could repeat for ever, so it is reported as EIO.
    if (n == 0) {
      errno = EIO;
      return false;
    }
    p += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

}  // namespace ZuvirPlatform
