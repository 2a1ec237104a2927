#pragma once
// Times are stored as whole seconds since the Unix epoch.

#include <chrono>
#include <cstdint>
#include <filesystem>

namespace common::time {

// Whole seconds, rounded toward minus infinity, so a time just before the epoch is -1.
std::int64_t unix_seconds(std::chrono::system_clock::time_point t);
std::int64_t unix_seconds(std::filesystem::file_time_type t);
std::int64_t now_unix_seconds();

}  // namespace common::time
