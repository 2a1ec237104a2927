#pragma once
// The test hooks of platform/fs.hpp as the write side asks them.

#include <filesystem>
#include <optional>
#include <system_error>

#include "platform/fs.hpp"

namespace platform::fs {

// The failure a test hook injects into `op` on `p`, if any.
std::optional<std::error_code> injected_failure(Op op, const std::filesystem::path& p);
// Whether a test hook may fail operations at all, so a caller need not build
// a path for each of thousands of entries only to ask.
bool failure_hook_set();

}  // namespace platform::fs
