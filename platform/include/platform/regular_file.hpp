#pragma once
// Bounded reading of files that other programs own (Live's preferences, logs
// and pack descriptions). Such a path may name a named pipe, a device or a
// file of any size; opening never blocks and only regular files are read.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <system_error>

#include "platform/fs.hpp"

namespace platform::fs {

// An open regular file, closed when the value goes away.
class RegularFile {
 public:
  // Opens for reading without waiting on a pipe or a terminal, then checks the
  // open file: anything but a regular file fails with EINVAL. Hook: Op::OpenRead.
  static std::expected<RegularFile, std::error_code> open(const std::filesystem::path& p);
  // The same, once the file `p` names (through its links) has been looked at
  // through a descriptor that reads nothing (O_PATH: closing it drops none of
  // the process's POSIX locks on that file) and `refused` has turned down its
  // device and inode: such a file is never opened for reading at all (EPERM).
  // The file then read is the very one looked at. Hook: Op::OpenRead.
  static std::expected<RegularFile, std::error_code> open_unless(const std::filesystem::path& p,
                                                                 const std::function<bool(const Metadata&)>& refused);

  RegularFile(RegularFile&& other) noexcept;
  RegularFile& operator=(RegularFile&& other) noexcept;
  RegularFile(const RegularFile&) = delete;
  RegularFile& operator=(const RegularFile&) = delete;
  ~RegularFile();

  // Device, inode and size of the open file as they were when it was opened.
  const Metadata& metadata() const { return meta_; }
  // The open descriptor, for system calls that move bytes between files.
  int native_handle() const { return fd_; }

  // Reads up to `size` bytes at `offset`, fewer only at the end of the file.
  std::expected<std::string, std::error_code> read_at(std::uint64_t offset, std::size_t size) const;
  // Reads up to `size` bytes at `offset` into `out` with one system call;
  // 0 only at the end of the file. For readers that fill their own buffers.
  std::expected<std::size_t, std::error_code> read_some_at(std::uint64_t offset, void* out, std::size_t size) const;

 private:
  RegularFile(int fd, Metadata meta) : fd_(fd), meta_(meta) {}
  int fd_ = -1;
  Metadata meta_;
};

// Opens a file whose content is about to be read, as RegularFile::open does,
// but refuses (EDEADLK) a cloud placeholder while the calling thread may not
// download placeholders: reading it would fetch the whole file.
std::expected<RegularFile, std::error_code> open_content(const std::filesystem::path& p);

struct CappedRead {
  std::string bytes;  // the file's first bytes, at most the cap
  bool truncated = false;  // the file holds more than the cap
};

// Reads a regular file from its start, never more than `cap` bytes.
std::expected<CappedRead, std::error_code> read_regular_capped(const std::filesystem::path& p, std::size_t cap);

// Reads a whole regular file of at most `cap` bytes; a larger file fails with EFBIG.
std::expected<std::string, std::error_code> read_regular_whole(const std::filesystem::path& p, std::size_t cap);

}  // namespace platform::fs
