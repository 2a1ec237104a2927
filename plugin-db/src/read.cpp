#include "read.hpp"

#include <cerrno>

#include "als_core/cloud.hpp"
#include "platform/regular_file.hpp"

namespace plugin_db::detail {

std::expected<std::string, std::error_code> read_whole_capped(const std::filesystem::path& path, std::uint64_t cap) {
  auto file = platform::fs::RegularFile::open(path);
  if (!file) return std::unexpected(file.error());
  if (als_core::cloud::is_cloud_placeholder(path, file->metadata()))
    return std::unexpected(platform::fs::errno_code(ENODATA));
  // The size the file system reports is checked first, then what was read:
  // the file may grow between the two.
  if (file->metadata().size > cap) return std::unexpected(platform::fs::errno_code(EFBIG));
  // One byte more than reported tells a file that grew past the cap.
  auto bytes = file->read_at(0, static_cast<std::size_t>(file->metadata().size) + 1);
  if (!bytes) return std::unexpected(bytes.error());
  if (bytes->size() > cap) return std::unexpected(platform::fs::errno_code(EFBIG));
  return std::move(*bytes);
}

}  // namespace plugin_db::detail
