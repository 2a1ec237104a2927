#pragma once
// Reading one of the wheel program's own files whole through the file seam,
// so tests can inject failures.

#include <expected>
#include <filesystem>
#include <string>

namespace ZuvirCore::WholeFile {

// The file's bytes, or the errno of the open or read that failed.
std::expected<std::string, int> read(const std::filesystem::path& path);

}  // namespace ZuvirCore::WholeFile
