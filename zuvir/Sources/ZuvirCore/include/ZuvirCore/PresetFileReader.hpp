#pragma once
// The header of each preset file with the file's time and size, so a rescan
// can reuse the header of a file that has not changed.

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ZuvirCore/PresetHeader.hpp"

namespace ZuvirCore {

struct PresetFileReader {
  struct Stamp {
    // Seconds since 1970: whole seconds plus nanoseconds / 1e9. Compared
    // exactly, so it must survive the file index bit for bit.
    double mtime = 0;
    std::int64_t size = 0;
    std::optional<PresetHeader> header;
    bool operator==(const Stamp&) const = default;
  };

  using Stamps = std::map<std::string, Stamp>;

  // The stamp of every file (item id, path) that could be examined, reusing
  // the cached stamp of an id whose file kept its time and size exactly.
  // Cached ids not in the list are dropped. Never downloads a placeholder.
  // Reads on `threads` threads (0: as many as the batch is worth, see
  // threadsFor); the result is the same for any number.
  static Stamps readAll(const std::vector<std::pair<std::string, std::filesystem::path>>& files, const Stamps& cache,
                        unsigned threads = 0);
  // The same for ids and paths held elsewhere, which are not copied, with
  // what a status query already told of each file: its time and size (a
  // regular file whose content is on the disk), or nothing when it is not
  // such a file. Those files are checked against the cache and read without
  // asking again.
  struct Known {
    double mtime = 0;
    std::int64_t size = 0;
  };
  struct FileRef {
    const std::string* id;
    const std::filesystem::path* path;
    bool asked = false;          // whether the caller made the status query
    std::optional<Known> known;  // its answer
  };
  static Stamps readAll(const std::vector<FileRef>& files, const Stamps& cache, unsigned threads = 0);
  // How many threads a batch of this many files is read on: one per 256
  // files, at most the cores (and 8).
  static unsigned threadsFor(std::size_t files);
  // The stamp of one file (links resolved); nothing when it is not a
  // readable regular file whose content is on the disk.
  static std::optional<Stamp> read(const std::filesystem::path& path, const std::optional<Stamp>& cached);
  // The stamp of a file a status query already found regular with this time
  // and size: the cached one when they match, else its header read now.
  static std::optional<Stamp> read(const std::filesystem::path& path, const Known& known, const Stamp* cached);
  // A status's modification time as a stamp holds it.
  static double timeOf(const struct stat& st);
  // The header of an open file, by its lower-case extension, with bounded
  // positioned reads that leave the descriptor's position alone; a small
  // file is read whole at once.
  static std::optional<PresetHeader> header(int fd, std::int64_t size, std::string_view ext);
};

}  // namespace ZuvirCore
