#include "ZuvirCore/SmallFile.hpp"

#include <fcntl.h>

#include <cerrno>

#include "ZuvirPlatform/Dataless.hpp"
#include "ZuvirPlatform/FileOps.hpp"

namespace ZuvirCore::SmallFile {

namespace {

constexpr std::size_t kChunk = 65536;

bool acceptable(const std::filesystem::path& path, const struct stat& st, std::size_t limit) {
  return S_ISREG(st.st_mode) && st.st_size >= 0 && static_cast<std::size_t>(st.st_size) <= limit &&
         !ZuvirPlatform::Dataless::isDataless(path.native(), st);
}

}  // namespace

std::optional<std::string> read(const std::filesystem::path& path, std::size_t limit) {
  auto& ops = ZuvirPlatform::FileOps::current();
  struct stat st{};
  if (ops.stat(path.c_str(), &st) != 0 || !acceptable(path, st, limit)) return std::nullopt;
  // Non-blocking, so a path swapped for a FIFO after the check cannot hang us.
  const int fd = ops.open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC, 0);
  if (fd < 0) return std::nullopt;
  if (ops.fstat(fd, &st) != 0 || !acceptable(path, st, limit)) {
    ops.close(fd);
    return std::nullopt;
  }
  std::string content;
  content.reserve(static_cast<std::size_t>(st.st_size) + kChunk);
  bool failed = false;
  while (content.size() <= limit) {
    const std::size_t have = content.size();
    content.resize(have + kChunk);
    const ssize_t n = ops.read(fd, content.data() + have, kChunk);
    const int error = errno;
    content.resize(have + static_cast<std::size_t>(n > 0 ? n : 0));
    if (n < 0 && error == EINTR) continue;
    // A failed read leaves the content incomplete: a part of a file is
    // never handed on as if it were the whole.
    failed = n < 0;
    if (n <= 0) break;
  }
  ops.close(fd);
  if (failed || content.size() > limit) return std::nullopt;
  return content;
}

}  // namespace ZuvirCore::SmallFile
