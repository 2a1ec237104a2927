#pragma once
// The test hooks of platform/fs.hpp as the write side asks them.

#include <filesystem>
#include <optional>
#include <system_error>

#include "platform/fs.hpp"

namespace platform::fs {

// The failure a test hook injects into `op` on `p`, if any.
std::optional<std::error_code> injected_failure(Op op, const std::filesystem::path& p);

}  // namespace platform::fs
