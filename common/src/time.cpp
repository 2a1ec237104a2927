/*
 * Converts clock times to whole Unix seconds through one shared rounding step.
 */
#include "common/time.hpp"

namespace common::time {

std::int64_t unix_seconds(std::chrono::system_clock::time_point t) {
  // Floor also rounds down before the epoch: -1 ms gives -1, not 0.
  return std::chrono::floor<std::chrono::seconds>(t.time_since_epoch()).count();
}

std::int64_t unix_seconds(std::filesystem::file_time_type t) {
  return unix_seconds(std::chrono::file_clock::to_sys(t));
}

std::int64_t now_unix_seconds() { return unix_seconds(std::chrono::system_clock::now()); }

}  // namespace common::time
