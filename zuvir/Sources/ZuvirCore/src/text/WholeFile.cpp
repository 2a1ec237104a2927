/*
 * Collects a file in pieces of up to 64 KiB until a read returns 0, so its size is never asked for
 * and an empty file gives an empty string.
 */
#include "text/WholeFile.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "ZuvirPlatform/FileOps.hpp"

namespace ZuvirCore::WholeFile {

std::expected<std::string, int> read(const std::filesystem::path& path) {
  auto& ops = ZuvirPlatform::FileOps::current();
  errno = 0;
  const int fd = ops.open(path.c_str(), O_RDONLY | O_CLOEXEC, 0);
  if (fd < 0) return std::unexpected(errno);
  std::string bytes;
  char buffer[65536];
  for (;;) {
    const ssize_t n = ops.read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      // Saved before close(), which may change errno.
      const int why = errno;
      ops.close(fd);
      return std::unexpected(why);
    }
    if (n == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  ops.close(fd);
  return bytes;
}

}  // namespace ZuvirCore::WholeFile
