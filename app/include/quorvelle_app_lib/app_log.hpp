#pragma once
// The app log: "quorvelle.log" in the log folder, one scrubbed line per entry,
// each entry also echoed to standard error. Entries are written synchronously
// by whichever thread logs; rotation keeps one older file.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace quorvelle_app_lib::app_log {

inline constexpr std::uint64_t kRotateAbove = 1'048'576;

// The facts written as the first lines of each run.
struct Startup {
  std::string name;
  std::string version;
  std::string build = "release";
  std::string arch = "x86_64";
  std::optional<std::string> macos;
  std::filesystem::path library;
};

// Echoes "quorvelle: {text}" to standard error, then appends the entry to the
// log folder's file when a folder is known. Never fails; callable from any thread.
void log(std::string_view text);

// One entry with the given time and home folder; answers the file written.
std::expected<std::filesystem::path, std::error_code> write_line(const std::filesystem::path& folder,
                                                                 std::uint64_t seconds, std::string_view text,
                                                                 const std::optional<std::string>& home);

std::vector<std::string> startup_lines(const Startup& startup, const std::filesystem::path& folder);

// Writes the start lines, each echoed to standard error; stops at the first failure.
std::expected<void, std::error_code> begin(const std::filesystem::path& folder, std::uint64_t seconds,
                                           const Startup& startup, const std::optional<std::string>& home);

// The last `max` non-blank lines of the older and the current file; none when
// there is nothing to show.
std::optional<std::string> tail(const std::filesystem::path& folder, std::size_t max);

// The privacy filter for everything bound for a log or a report: the home
// folder becomes "~" and e-mail addresses become "[removed]".
std::string scrub(std::string_view text, const std::optional<std::string>& home);

// The one-line summary of a scan.
std::string scan_line(std::string_view label, bool stopped, std::uint64_t seen, std::uint64_t read,
                      std::uint64_t failed, double elapsed_ms);

// HOME, read anew on each call.
std::optional<std::string> home_from_env();
// Wall-clock whole seconds, 0 before 1970.
std::uint64_t now_seconds();

}  // namespace quorvelle_app_lib::app_log
