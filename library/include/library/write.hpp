#pragma once
// Writing plugins rows: one row per device kind, keyed by its device identifier.

#include <SQLiteCpp/Database.h>

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "library/error.hpp"

namespace library::write {

// Device identifier -> plugins row id, owned by the caller for one piece of
// work (one project write, one chain-index run, one schema step).
using IdentifierCache = std::unordered_map<std::string, std::int64_t>;

// Stores one of Live's built-in devices by its element name. None (and nothing
// written) when the class is not a built-in device. `installed` true stores 1,
// false stores NULL.
std::expected<std::optional<std::int64_t>, LibraryError> upsert_native_device_by_class(SQLite::Database& conn,
                                                                                       IdentifierCache& cache,
                                                                                       std::string_view cls,
                                                                                       bool installed);

}  // namespace library::write
