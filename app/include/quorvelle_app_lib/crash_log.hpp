#pragma once
// The program's record of its own fatal errors: the process-wide log folder
// slot, and the crash hook that appends a record to "crash.log" before handing
// over to whatever was installed before it.
//
// A fatal error is an uncaught exception (std::terminate), a fatal signal, or
// an exception that a worker or command thread caught at its boundary and
// reports through report_panic(). The signal path uses async-signal-safe
// calls only.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace quorvelle_app_lib::crash_log {

inline constexpr std::uint64_t kRotateAbove = 524'288;
inline constexpr const char* kNoMessage = "(a panic without a message)";

struct Crash {
  std::string thread;
  std::string message;
  std::string backtrace;
  std::optional<std::string> location;
};

void set_dir(const std::filesystem::path& folder);
std::optional<std::filesystem::path> current_dir();

// HOME/Library/Logs/<identifier>; none without HOME.
std::optional<std::filesystem::path> log_dir_for(std::string_view identifier, const std::optional<std::string>& home);
std::optional<std::filesystem::path> log_dir_from_env(std::string_view identifier);

// Stores the folder when there is one, captures HOME, the product name and the
// version, and installs the terminate handler and the fatal-signal handlers in
// place of the ones installed before. Installing again replaces the captures.
void install(const std::optional<std::filesystem::path>& folder, std::string_view product, std::string_view version);

// The hook for an error caught at a thread's boundary: writes the record (when
// a folder is known and the slot is free) and prints the message to standard
// error, as the default handling would, without ending the process.
void report_panic(std::string_view message, const std::optional<std::string>& location = std::nullopt);

// A record of another process of this program's that ended badly (the
// window's page runs in one of its own, which no hook here sees): its name in
// place of the thread's, and no stack trace.
void record_process_end(std::string_view process, std::string_view message);

// "YYYY-MM-DDTHH:MM:SSZ" in UTC.
std::string utc_timestamp(std::uint64_t seconds);

std::string format_note(std::string_view product, std::string_view version, std::uint64_t seconds, const Crash& crash);

// Appends the text to "crash.log", rotating it first when too large.
std::expected<std::filesystem::path, std::error_code> record(const std::filesystem::path& folder, std::string_view text);

// The last `max` lines of "crash.log", blank ones included; none when the file
// cannot be read or holds only white space.
std::optional<std::string> tail(const std::filesystem::path& folder, std::size_t max);

// The calling thread's name as this program knows it: the full name given to
// set_thread_name(), else the system's (15-byte) name, else "unnamed".
std::string thread_name();
// Names the calling thread: the full name is kept for records, the system gets
// its first 15 bytes.
void set_thread_name(std::string_view name);

// A stack trace of the calling thread, one frame per line.
std::string capture_backtrace();

}  // namespace quorvelle_app_lib::crash_log
