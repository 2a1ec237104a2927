#pragma once
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <utility>

#include "library/store/library.hpp"
#include "quorvelle_app_lib/analysis_bg.hpp"
#include "quorvelle_app_lib/audio.hpp"
#include "quorvelle_app_lib/channel.hpp"
#include "quorvelle_app_lib/dto/cloud.hpp"
#include "quorvelle_app_lib/error.hpp"

namespace quorvelle_app_lib::commands::preview {

// The resolved file of a sample: none when there is no such sample or no path.
std::expected<std::optional<std::filesystem::path>, AppError> sample_path_core(const std::filesystem::path& db,
                                                                              std::int64_t sample_id);
std::expected<std::optional<std::filesystem::path>, AppError> sample_path_core(library::Library& lib, std::int64_t sample_id);

// A file's class as a preview state; a not-there error is "missing", any
// other error "unreadable".
dto::SamplePreviewStatusDto classified(const std::expected<audio::PathClass, std::error_code>& path_class);

// The file name's extension in ASCII lower case; none when there is none or
// it is not valid text.
std::optional<std::string> extension_of(const std::filesystem::path& file);

// A sample's preview facts, and whether a ready file was put back on the
// analysis queue.
std::expected<std::pair<dto::SamplePreviewDto, bool>, AppError> sample_preview_reoffering(
    const std::filesystem::path& db, std::int64_t sample_id);

// The command's body: the preview, with one wake of the analysis worker when
// the sample went back on its queue.
std::expected<dto::SamplePreviewDto, AppError> sample_preview(const std::filesystem::path& db, std::int64_t sample_id,
                                                              const channel::OnceSender<analysis_bg::Wake>& wake);

}  // namespace quorvelle_app_lib::commands::preview
