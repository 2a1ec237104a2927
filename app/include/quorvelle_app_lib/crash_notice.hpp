#pragma once
// Whether the program ended badly since its last clean exit: the clean-exit
// marker and the decision behind the "crash_notice" command.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <system_error>

#include "quorvelle_app_lib/dto.hpp"

namespace quorvelle_app_lib::crash_notice {

std::expected<void, std::error_code> mark_clean_exit(const std::filesystem::path& folder, std::uint64_t seconds);
// Writes the marker with the current time when a log folder is known; errors are ignored.
void record_clean_exit();
// Modification time in whole seconds, links followed; none before 1970 or unreadable.
std::optional<std::int64_t> modified(const std::filesystem::path& path);

std::optional<dto::CrashNoticeDto> notice_core(const std::filesystem::path& folder,
                                              const std::optional<std::filesystem::path>& reports);

// The bodies of the two commands.
std::optional<dto::CrashNoticeDto> crash_notice();
std::expected<void, std::error_code> crash_notice_dismiss();

}  // namespace quorvelle_app_lib::crash_notice
