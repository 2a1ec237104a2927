#include "ZuvirCore/PresetFileReader.hpp"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <thread>

#include "IdPath.hpp"
#include "ZuvirCore/PresetParser.hpp"
#include "ZuvirPlatform/Dataless.hpp"
#include "ZuvirPlatform/FileOps.hpp"

namespace ZuvirCore {

namespace {

bool readableRegular(const std::filesystem::path& path, const struct stat& st) {
  return S_ISREG(st.st_mode) && !ZuvirPlatform::Dataless::isDataless(path, st);
}

}  // namespace

unsigned PresetFileReader::threadsFor(std::size_t files) {
  // Small batches are not worth a thread; large ones spread over the cores.
  constexpr std::size_t perThread = 256;
  const unsigned cores = std::max(1u, std::min(std::thread::hardware_concurrency(), 8u));
  return static_cast<unsigned>(std::clamp<std::size_t>(files / perThread, 1, cores));
}

PresetFileReader::Stamps PresetFileReader::readAll(
    const std::vector<std::pair<std::string, std::filesystem::path>>& files, const Stamps& cache, unsigned threads) {
  std::vector<FileRef> refs;
  refs.reserve(files.size());
  for (const auto& [id, path] : files) refs.emplace_back(&id, &path);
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
      const auto cached = cache.find(*files[i].first);
      read[i] = PresetFileReader::read(*files[i].second,
                                       cached == cache.end() ? std::nullopt : std::optional<Stamp>(cached->second));
    }
  };
  const std::size_t workers = std::max<std::size_t>(1, std::min<std::size_t>(threads ? threads : threadsFor(files.size()), files.size()));
  if (workers <= 1) {
    readRange(0, files.size());
  } else {
    std::vector<std::jthread> pool;
    const std::size_t step = (files.size() + workers - 1) / workers;
    for (std::size_t from = step; from < files.size(); from += step)
      pool.emplace_back(readRange, from, std::min(files.size(), from + step));
    readRange(0, std::min(files.size(), step));
  }
  Stamps out;
  for (std::size_t i = 0; i < files.size(); ++i)
    if (read[i]) out.insert_or_assign(*files[i].first, std::move(*read[i]));
  return out;
}

std::optional<PresetFileReader::Stamp> PresetFileReader::read(const std::filesystem::path& path,
                                                              const std::optional<Stamp>& cached) {
  // Links are followed by the calls themselves: resolving the path first
  // would cost a look-up of every folder on the way for each file.
  auto& ops = ZuvirPlatform::FileOps::current();
  const auto timeOf = [](const struct stat& st) {
    return static_cast<double>(st.st_mtim.tv_sec) + static_cast<double>(st.st_mtim.tv_nsec) / 1e9;
  };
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

std::optional<PresetHeader> PresetFileReader::header(int fd, std::int64_t size, std::string_view ext) {
  auto& ops = ZuvirPlatform::FileOps::current();
  const PresetParser::ReadFunction read = [&](std::int64_t offset, std::int64_t count) -> std::string {
    if (offset < 0 || offset >= size || count <= 0) return {};
    std::string bytes(static_cast<std::size_t>(std::min(size - offset, count)), '\0');
    std::size_t got = 0;
    while (got < bytes.size()) {
      const ssize_t n = ops.pread(fd, bytes.data() + got, bytes.size() - got, static_cast<off_t>(offset + got));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      got += static_cast<std::size_t>(n);
    }
    bytes.resize(got);
    return bytes;
  };
  if (ext == "fxp" || ext == "fxb") return PresetParser::fxp(read(0, PresetParser::fxpInput));
  if (ext == "vstpreset") return PresetParser::vstpreset(read);
  if (ext == "aupreset") return PresetParser::aupreset(read(0, PresetParser::maxAupresetInput));
  if (ext == "adv") return PresetParser::adv(read(0, PresetParser::maxAdvInput), PresetParser::maxAdvOutput);
  return std::nullopt;
}

}  // namespace ZuvirCore
