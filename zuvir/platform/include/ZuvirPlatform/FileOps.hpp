#pragma once
// The file operations the wheel program's writers and readers go through,
// in the shape of the system calls (a result of -1 with errno set on
// failure). The system version calls the kernel; tests install a replacement
// with ScopedFileOps to inject failures, slow writes, files that grow while
// read, and foreign owners (CI runs as root, where permissions never refuse).

#include <sys/stat.h>
#include <sys/types.h>

namespace ZuvirPlatform {

class FileOps {
 public:
  virtual ~FileOps() = default;
  virtual int open(const char* path, int flags, mode_t mode);
  virtual int close(int fd);
  virtual ssize_t read(int fd, void* buffer, size_t size);
  virtual ssize_t pread(int fd, void* buffer, size_t size, off_t offset);
  virtual ssize_t write(int fd, const void* buffer, size_t size);
  virtual int fsync(int fd);
  virtual int stat(const char* path, struct stat* out);
  virtual int lstat(const char* path, struct stat* out);
  virtual int fstat(int fd, struct stat* out);
  // `name` inside the open folder `dirfd`; `flags` as fstatat's.
  virtual int fstatat(int dirfd, const char* name, struct stat* out, int flags);
  // `name` inside the open folder `dirfd`, opened for reading; `flags` as
  // openat's, without O_CREAT.
  virtual int openat(int dirfd, const char* name, int flags);
  virtual int rename(const char* from, const char* to);
  virtual int chmod(const char* path, mode_t mode);
  virtual int mkdir(const char* path, mode_t mode);
  virtual int unlink(const char* path);

  // The operations in force: the system's unless a ScopedFileOps replaced
  // them. Safe to call from any thread.
  static FileOps& current();
};

// Installs `ops` for its lifetime (process-wide), restoring the previous
// operations afterwards.
class ScopedFileOps {
 public:
  explicit ScopedFileOps(FileOps& ops);
  ScopedFileOps(const ScopedFileOps&) = delete;
  ScopedFileOps& operator=(const ScopedFileOps&) = delete;
  ~ScopedFileOps();

 private:
  FileOps* previous_;
};

// Writes all of `size` bytes, retrying short writes and EINTR; false with
// errno set when the file refused.
bool writeAll(FileOps& ops, int fd, const void* buffer, size_t size);

}  // namespace ZuvirPlatform
