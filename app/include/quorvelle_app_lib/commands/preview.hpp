#pragma once
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>

#include "quorvelle_app_lib/error.hpp"

namespace quorvelle_app_lib::commands::preview {

// The resolved file of a sample: none when there is no such sample or no path.
std::expected<std::optional<std::filesystem::path>, AppError> sample_path_core(const std::filesystem::path& db,
                                                                              std::int64_t sample_id);

}  // namespace quorvelle_app_lib::commands::preview
