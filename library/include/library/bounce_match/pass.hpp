#pragma once
// The file-system operations that walks over the user's folders go through,
// so they can run over a substitute file system in tests (failures a root-run
// CI cannot produce, names that differ only in case).

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "sample_analysis/probe.hpp"

namespace library::bounce_match::pass {

// One entry of a folder listing; each flag is true only for an entry of
// exactly that type, read without following links.
struct Entry {
  std::filesystem::path path;
  bool is_dir = false;
  bool is_file = false;
  bool is_symlink = false;
  bool operator==(const Entry&) const = default;
};

struct FileMeta {
  std::uint64_t size = 0;
  std::int64_t mtime = 0;    // whole seconds since the epoch; 0 when unknown or earlier
  std::int64_t created = 0;  // the same; the modification time when unknown
  bool operator==(const FileMeta&) const = default;
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;
  // The folder's entries sorted by path, component by component; entries that
  // cannot be read, or whose type cannot be read, are left out.
  virtual std::expected<std::vector<Entry>, std::error_code> read_dir(const std::filesystem::path& dir) const = 0;
  // Whether the path is a folder, following links.
  virtual bool is_dir(const std::filesystem::path& path) const = 0;
  // Whether the path lies on a volume that is not mounted.
  virtual bool unreachable(const std::filesystem::path& path) const = 0;
  // The path's own metadata when it is a regular file.
  virtual std::optional<FileMeta> meta(const std::filesystem::path& path) const = 0;
  // A cloud placeholder that is not downloaded; false when it cannot be looked up.
  virtual bool is_placeholder(const std::filesystem::path& path) const = 0;
  virtual std::expected<sample_analysis::probe::AudioFacts, sample_analysis::probe::ProbeError> probe(
      const std::filesystem::path& path) const = 0;
  virtual std::expected<std::string, std::error_code> head_hash(const std::filesystem::path& path) const = 0;
  virtual std::optional<bool> live_signature(const std::filesystem::path& path) const = 0;
};

// The real disk. Holds no state.
class RealFs final : public FileSystem {
 public:
  std::expected<std::vector<Entry>, std::error_code> read_dir(const std::filesystem::path& dir) const override;
  bool is_dir(const std::filesystem::path& path) const override;
  bool unreachable(const std::filesystem::path& path) const override;
  std::optional<FileMeta> meta(const std::filesystem::path& path) const override;
  bool is_placeholder(const std::filesystem::path& path) const override;
  std::expected<sample_analysis::probe::AudioFacts, sample_analysis::probe::ProbeError> probe(
      const std::filesystem::path& path) const override;
  std::expected<std::string, std::error_code> head_hash(const std::filesystem::path& path) const override;
  std::optional<bool> live_signature(const std::filesystem::path& path) const override;
};

}  // namespace library::bounce_match::pass
