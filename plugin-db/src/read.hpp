#pragma once
// Reading another program's file whole, within a size cap, without ever
// downloading a cloud placeholder.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <system_error>

namespace plugin_db::detail {

// The whole content of a regular file of at most `cap` bytes. A larger file
// fails with EFBIG, a placeholder whose content is not on disk with ENODATA,
// anything but a regular file with EINVAL.
std::expected<std::string, std::error_code> read_whole_capped(const std::filesystem::path& path, std::uint64_t cap);

}  // namespace plugin_db::detail
