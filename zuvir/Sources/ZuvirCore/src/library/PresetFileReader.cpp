#include "ZuvirCore/PresetFileReader.hpp"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <thread>

#include "text/IdPath.hpp"
#include "runtime/Parallel.hpp"
#include "ZuvirCore/PresetParser.hpp"
#include "ZuvirPlatform/Dataless.hpp"
#include "ZuvirPlatform/FileOps.hpp"

namespace ZuvirCore {

namespace {

bool readableRegular(const std::filesystem::path& path, const struct stat& st) {
  return S_ISREG(st.st_mode) && !ZuvirPlatform::Dataless::isDataless(path.native(), st);
}

// Reads up to `count` bytes at `offset`, retrying short and interrupted
// reads; returns how many it got.
std::size_t readFully(int fd, char* into, std::size_t count, std::int64_t offset) {
  auto& ops = ZuvirPlatform::FileOps::current();
  std::size_t got = 0;
  while (got < count) {
    const ssize_t n = ops.pread(fd, into + got, count - got, static_cast<off_t>(offset) + static_cast<off_t>(got));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  return got;
}

// The bytes of a file of `size` bytes from `offset`, at most `count`.
std::string readAt(int fd, std::int64_t size, std::int64_t offset, std::int64_t count) {
  if (offset < 0 || offset >= size || count <= 0) return {};
  std::string bytes(static_cast<std::size_t>(std::min(size - offset, count)), '\0');
  bytes.resize(readFully(fd, bytes.data(), bytes.size(), offset));
  return bytes;
}

}  // namespace

unsigned PresetFileReader::threadsFor(std::size_t files) {
  // Small batches are not worth a thread; large ones spread over the cores.
  return Parallel::threadsFor(files, 256);
}

PresetFileReader::Stamps PresetFileReader::readAll(
    const std::vector<std::pair<std::string, std::filesystem::path>>& files, const Stamps& cache, unsigned threads) {
  std::vector<FileRef> refs;
  refs.reserve(files.size());
  for (const auto& [id, path] : files) refs.push_back({&id, &path, false, std::nullopt});
  return readAll(refs, cache, threads);
}

PresetFileReader::Stamps PresetFileReader::readAll(const std::vector<FileRef>& files, const Stamps& cache,
                                                   unsigned threads) {
  // Each file's stamp lands in its own slot, so the result does not depend
  // on which thread read what; the map is filled in list order afterwards.
  std::vector<std::optional<Stamp>> read(files.size());
  const auto readRange = [&](std::size_t from, std::size_t to) {
    const ZuvirPlatform::Dataless::NoDownloadGuard guard;  // per thread
    for (std::size_t i = from; i < to; ++i) {
      const FileRef& file = files[i];
      if (file.asked && !file.known) continue;  // no readable regular file there
      const auto found = cache.empty() ? cache.end() : cache.find(*file.id);
      const Stamp* cached = found == cache.end() ? nullptr : &found->second;
      read[i] = file.asked ? PresetFileReader::read(*file.path, *file.known, cached)
                           : PresetFileReader::read(*file.path, cached ? std::optional<Stamp>(*cached) : std::nullopt);
    }
  };
  Parallel::forRanges(files.size(), threads ? threads : threadsFor(files.size()), readRange);
  Stamps out;
  for (std::size_t i = 0; i < files.size(); ++i)
    if (read[i]) out.insert_or_assign(*files[i].id, std::move(*read[i]));
  return out;
}

double PresetFileReader::timeOf(const struct stat& st) {
  return static_cast<double>(st.st_mtim.tv_sec) + static_cast<double>(st.st_mtim.tv_nsec) / 1e9;
}

std::optional<PresetFileReader::Stamp> PresetFileReader::read(const std::filesystem::path& path,
                                                              const std::optional<Stamp>& cached) {
  // Links are followed by the calls themselves: resolving the path first
  // would cost a look-up of every folder on the way for each file.
  auto& ops = ZuvirPlatform::FileOps::current();
  if (cached) {
    struct stat st{};
    if (ops.stat(path.c_str(), &st) != 0 || !readableRegular(path, st)) return std::nullopt;
    if (cached->mtime == timeOf(st) && cached->size == st.st_size) return cached;
  }
  // Not blocking on a pipe, should one stand where the file was.
  const int fd = ops.open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC, 0);
  if (fd < 0) return std::nullopt;
  struct stat opened{};
  if (ops.fstat(fd, &opened) != 0 || !readableRegular(path, opened)) {
    ops.close(fd);
    return std::nullopt;
  }
  // The parser follows the name the file was found under: a link "x.adv"
  // to a file without extension is read as a device preset.
  auto found = header(fd, opened.st_size, IdPath::lower(IdPath::extension(path.native())));
  ops.close(fd);
  return Stamp{timeOf(opened), opened.st_size, std::move(found)};
}

std::optional<PresetFileReader::Stamp> PresetFileReader::read(const std::filesystem::path& path, const Known& known,
                                                              const Stamp* cached) {
  if (cached && cached->mtime == known.mtime && cached->size == known.size) return *cached;
  // The stamp keeps the time and size the status query saw: should the file
  // change before it is opened, the next scan finds a newer time and reads
  // it again.
  auto& ops = ZuvirPlatform::FileOps::current();
  const int fd = ops.open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC, 0);
  if (fd < 0) return std::nullopt;
  auto found = header(fd, known.size, IdPath::lower(IdPath::extension(path.native())));
  ops.close(fd);
  return Stamp{known.mtime, known.size, std::move(found)};
}

std::optional<PresetHeader> PresetFileReader::header(int fd, std::int64_t size, std::string_view ext) {
  const bool known =
      ext == "fxp" || ext == "fxb" || ext == "vstpreset" || ext == "aupreset" || ext == "adv" || ext == "adg";
  if (!known) return std::nullopt;
  // Most presets are a few kilobytes: one read of the whole file costs less
  // than the several small ones a VST 3 preset's chunks would take, and the
  // parsers see the very same bytes. The bytes go into the thread's own
  // buffer, kept from file to file: a scan reads tens of thousands of
  // presets, and a fresh zero-filled string for each costs an allocation
  // and a clearing of memory the read overwrites anyway.
  // A rack needs only its first bytes, and racks holding whole chains run
  // large: only that prefix is read, whatever the file's size.
  constexpr std::int64_t wholeFile = 64 * 1024;
  thread_local std::string buffer;
  std::string_view whole;
  if (ext == "adg") {
    const auto count = static_cast<std::size_t>(std::min<std::int64_t>(size, PresetParser::maxAdgInput));
    if (buffer.size() < count) buffer.resize(count);
    return PresetParser::adg(std::string_view(buffer).substr(0, readFully(fd, buffer.data(), count, 0)));
  }
  if (size <= wholeFile) {
    if (buffer.size() < static_cast<std::size_t>(size)) buffer.resize(static_cast<std::size_t>(size));
    whole = std::string_view(buffer).substr(0, readFully(fd, buffer.data(), static_cast<std::size_t>(size), 0));
  }
  // The parsers that take the file's first bytes see them in place when the
  // file was read whole.
  std::string head;
  const auto first = [&](std::size_t count) -> std::string_view {
    if (size <= wholeFile) return whole.substr(0, count);
    head = readAt(fd, size, 0, static_cast<std::int64_t>(count));
    return head;
  };
  if (ext == "vstpreset") {
    // One captured pointer keeps the function's state in place rather than
    // on the heap.
    struct Source {
      int fd;
      std::int64_t size;
      std::string_view whole;
    } source{fd, size, whole};
    const PresetParser::ReadFunction read = [from = &source](std::int64_t offset, std::int64_t count) -> std::string {
      if (from->size > wholeFile) return readAt(from->fd, from->size, offset, count);
      if (offset < 0 || count <= 0 || offset >= static_cast<std::int64_t>(from->whole.size())) return {};
      return std::string(from->whole.substr(static_cast<std::size_t>(offset), static_cast<std::size_t>(count)));
    };
    return PresetParser::vstpreset(read);
  }
  if (ext == "fxp" || ext == "fxb") return PresetParser::fxp(first(PresetParser::fxpInput));
  if (ext == "aupreset") return PresetParser::aupreset(first(PresetParser::maxAupresetInput));
  return PresetParser::adv(first(PresetParser::maxAdvInput), PresetParser::maxAdvOutput);
}

}  // namespace ZuvirCore
