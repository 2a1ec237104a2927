/*
 * Opens paths for reading only if they name regular files, and reads them at explicit offsets.
 * Both ways of opening take type and metadata from a descriptor, so these describe the file
 * actually held even if the path is later replaced. The object owns that descriptor and closes it
 * once. On top of this sit a read that stops at a cap and says so, and one that treats a longer
 * file as an error.
 */
#include "platform/regular_file.hpp"

#include "platform/io_policy.hpp"

#include "fs_hooks.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <string>
#include <utility>

namespace platform::fs {

namespace {

// The state of an open descriptor; the descriptor is closed when it cannot be
// read.
std::expected<struct stat, std::error_code> stat_or_close(int fd) {
  struct stat st{};
  if (::fstat(fd, &st) == 0) return st;
  // Saved first, because close may overwrite errno.
  const int e = errno;
  ::close(fd);
  return std::unexpected(errno_code(e));
}

}  // namespace

std::expected<RegularFile, std::error_code> RegularFile::open(const std::filesystem::path& p) {
  if (auto e = injected_failure(Op::OpenRead, p)) return std::unexpected(*e);
  // O_NONBLOCK keeps a named pipe without a writer from stalling the open; it
  // has no effect on reading a regular file.
  const int fd = ::open(p.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return std::unexpected(errno_code(errno));
  const auto st = stat_or_close(fd);
  if (!st) return std::unexpected(st.error());
  if (!S_ISREG(st->st_mode)) {
    ::close(fd);
    return std::unexpected(errno_code(EINVAL));
  }
  return RegularFile(fd, metadata_of(*st));
}

// Lets the caller turn a file down by its metadata before it is opened for reading: an O_PATH
// descriptor can be examined but does not open the file's content. An empty function refuses
// nothing, and the function is not asked about anything but regular files.
std::expected<RegularFile, std::error_code> RegularFile::open_unless(const std::filesystem::path& p,
                                                                    const std::function<bool(const Metadata&)>& refused) {
  if (auto e = injected_failure(Op::OpenRead, p)) return std::unexpected(*e);
  const int look = ::open(p.c_str(), O_PATH | O_CLOEXEC);
  if (look < 0) return std::unexpected(errno_code(errno));
  const auto looked = stat_or_close(look);
  if (!looked) return std::unexpected(looked.error());
  const struct stat& st = *looked;
  if (!S_ISREG(st.st_mode) || (refused && refused(metadata_of(st)))) {
    ::close(look);
    // EPERM means the caller's test refused a regular file, EINVAL that it was not a regular file.
    return std::unexpected(errno_code(S_ISREG(st.st_mode) ? EPERM : EINVAL));
  }
  // Opened again through the descriptor that was looked at, not the path,
  // which may name another file by now.
  const std::string again = "/proc/self/fd/" + std::to_string(look);
  const int fd = ::open(again.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  const int e = errno;
  ::close(look);
  if (fd < 0) return std::unexpected(errno_code(e));
  struct stat opened{};
  // Device and inode together identify a file, so a match shows that the second open reached the
  // one that was examined.
  if (::fstat(fd, &opened) != 0 || opened.st_dev != st.st_dev || opened.st_ino != st.st_ino) {
    ::close(fd);
    return std::unexpected(errno_code(EINVAL));
  }
  // The metadata kept comes from the second look, and may thus be newer than what the caller's
  // test saw.
  return RegularFile(fd, metadata_of(opened));
}

// The source is left with -1, which its destructor skips, so the descriptor has one owner.
RegularFile::RegularFile(RegularFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), meta_(other.meta_) {}

RegularFile& RegularFile::operator=(RegularFile&& other) noexcept {
  // Without this check, assigning an object to itself would close the descriptor it goes on
  // holding.
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    meta_ = other.meta_;
  }
  return *this;
}

RegularFile::~RegularFile() {
  if (fd_ >= 0) ::close(fd_);
}

// Repeats short reads until the size is reached or the file ends, so a result shorter than asked
// means the end was met. An error discards what had been read. pread leaves the descriptor's file
// position alone.
std::expected<std::string, std::error_code> RegularFile::read_at(std::uint64_t offset, std::size_t size) const {
  std::string out(size, '\0');
  std::size_t got = 0;
  while (got < size) {
    const ssize_t n = ::pread(fd_, out.data() + got, size - got, static_cast<off_t>(offset + got));
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(errno_code(errno));
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  out.resize(got);
  return out;
}

// Makes one successful read and may return fewer bytes than asked before the end of the file; only
// interrupted calls are repeated. With a nonzero size, 0 means the end.
std::expected<std::size_t, std::error_code> RegularFile::read_some_at(std::uint64_t offset, void* out,
                                                                     std::size_t size) const {
  for (;;) {
    const ssize_t n = ::pread(fd_, out, size, static_cast<off_t>(offset));
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) return std::unexpected(errno_code(errno));
  }
}

std::expected<RegularFile, std::error_code> open_content(const std::filesystem::path& p) {
  if (io_policy::downloads_forbidden()) {
    // The evicted-file flag comes from the lookup (where tests can set it).
    if (auto meta = stat(p); meta && (meta->flags & kFlagDataless) != 0) return std::unexpected(errno_code(EDEADLK));
  }
  // A failed lookup also arrives here, so that the open reports the error.
  return RegularFile::open(p);
}

// With a cap of SIZE_MAX the extra byte is left out, as adding it would wrap to 0 and nothing
// would be read.
std::expected<CappedRead, std::error_code> read_regular_capped(const std::filesystem::path& p, std::size_t cap) {
  auto file = RegularFile::open(p);
  if (!file) return std::unexpected(file.error());
  // One byte past the cap tells a file that is longer than the cap, even when
  // it grew after it was opened.
  const std::size_t want = cap == SIZE_MAX ? cap : cap + 1;
  // The size only guides the reservation; the loop reads until the end or the limit, whatever the
  // metadata said.
  const std::size_t hint = static_cast<std::size_t>(std::min<std::uint64_t>(file->metadata().size, want));
  std::string bytes;
  bytes.reserve(hint);
  std::uint64_t offset = 0;
  while (bytes.size() < want) {
    // Pieces of at most 1 MiB keep read_at from allocating the whole limit at once for a small
    // file under a huge cap.
    const std::size_t chunk = std::min<std::size_t>(want - bytes.size(), 1 << 20);
    auto part = file->read_at(offset, chunk);
    if (!part) return std::unexpected(part.error());
    if (part->empty()) break;
    offset += part->size();
    bytes += *part;
  }
  CappedRead out;
  // With a cap of 10 and a 25-byte file, 11 bytes are read; 11 > 10 marks it truncated and the
  // extra byte is cut off. A file of exactly 10 bytes is not truncated.
  out.truncated = bytes.size() > cap;
  if (out.truncated) bytes.resize(cap);
  out.bytes = std::move(bytes);
  return out;
}

std::expected<std::string, std::error_code> read_regular_whole(const std::filesystem::path& p, std::size_t cap) {
  auto r = read_regular_capped(p, cap);
  if (!r) return std::unexpected(r.error());
  // Too long a file yields EFBIG and none of its bytes, so a caller cannot take a part for the
  // whole.
  if (r->truncated) return std::unexpected(errno_code(EFBIG));
  return std::move(r->bytes);
}

}  // namespace platform::fs
