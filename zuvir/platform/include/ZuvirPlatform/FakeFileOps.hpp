#pragma once
// File operations for tests: the system's, with failures, delays, growth and
// owners injected per operation and path.

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "ZuvirPlatform/FileOps.hpp"

namespace ZuvirPlatform {

class FakeFileOps : public FileOps {
 public:
  enum class Op { open, close, read, write, fsync, stat, fstat, rename, chmod, mkdir, unlink };

  // The next matching call (or every one, when `times` is 0) fails with
  // `error` without reaching the system. A rule matches when its path part
  // is empty or occurs in the call's path (for descriptor calls, the path
  // the descriptor was opened with).
  void fail(Op op, int error, std::string pathPart = {}, int times = 1);
  // Every write sleeps this long first (for ordering tests).
  void delayWrites(std::chrono::milliseconds delay) { writeDelay_ = delay; }
  // Status queries of matching paths report this owner.
  void ownerOf(std::string pathPart, uid_t owner);
  // After the first read from a matching file, `extra` bytes are appended to
  // it, as by another program writing meanwhile.
  void growOnRead(std::string pathPart, size_t extra);
  // Paths opened with O_CREAT, in call order.
  std::vector<std::string> created() const;

  int open(const char* path, int flags, mode_t mode) override;
  int close(int fd) override;
  ssize_t read(int fd, void* buffer, size_t size) override;
  ssize_t pread(int fd, void* buffer, size_t size, off_t offset) override;
  ssize_t write(int fd, const void* buffer, size_t size) override;
  int fsync(int fd) override;
  int stat(const char* path, struct stat* out) override;
  int lstat(const char* path, struct stat* out) override;
  int fstat(int fd, struct stat* out) override;
  // Matched by `name` alone, under Op::stat.
  int fstatat(int dirfd, const char* name, struct stat* out, int flags) override;
  // Matched by the folder's path and `name`, under Op::open.
  int openat(int dirfd, const char* name, int flags) override;
  int rename(const char* from, const char* to) override;
  int chmod(const char* path, mode_t mode) override;
  int mkdir(const char* path, mode_t mode) override;
  int unlink(const char* path) override;

 private:
  struct Rule {
    Op op;
    int error;
    std::string part;
    int times;
  };
  bool injected(Op op, const std::string& path);
  std::string pathOf(int fd) const;
  void applyOwner(const std::string& path, struct stat* out) const;
  void maybeGrow(int fd);

  mutable std::mutex mutex_;
  std::vector<Rule> rules_;
  std::map<int, std::string> open_;
  std::vector<std::pair<std::string, uid_t>> owners_;
  std::vector<std::pair<std::string, size_t>> growth_;
  std::vector<std::string> created_;
  std::atomic<std::chrono::milliseconds> writeDelay_{std::chrono::milliseconds(0)};
};

}  // namespace ZuvirPlatform
