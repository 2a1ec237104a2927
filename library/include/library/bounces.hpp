#pragma once
// Bounce rows: the reads and settings that the program shell needs.

#include <cstdint>
#include <filesystem>
#include <optional>

#include "library/library.hpp"

namespace library::bounces {

// Stores the time (Unix seconds) up to which the bounce watcher has seen the
// watched folders, as the setting "bounce_watch_seen_until".
Result<void> set_seen_until(Library& lib, std::int64_t unix_seconds);

// The file path of a bounce that is not dismissed; none for an unknown or dismissed one.
Result<std::optional<std::filesystem::path>> path_of(Library& lib, std::int64_t bounce_id);

}  // namespace library::bounces
