#pragma once
// The support folder and its kin: created with every missing parent as
// 0700, and set to 0700 again when it already stood, through the file seam.

#include <expected>
#include <filesystem>
#include <system_error>

namespace ZuvirCore::detail {

std::expected<void, std::error_code> makePrivateFolder(const std::filesystem::path& folder);

}  // namespace ZuvirCore::detail
