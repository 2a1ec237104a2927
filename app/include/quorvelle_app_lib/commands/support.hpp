#pragma once
// Bug reports: the copied report, the e-mail address holding its head, and
// the log folder.

#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "quorvelle_app_lib/commands/shop.hpp"
#include "quorvelle_app_lib/error.hpp"
#include "quorvelle_app_lib/shell.hpp"

namespace quorvelle_app_lib::commands::support {

inline constexpr const char* kSystemVersionFile = "/System/Library/CoreServices/SystemVersion.plist";

// The version of the system this runs on: "major.minor" of a Mac's version
// file, or on Linux the release's name from os-release; none when it cannot be read.
std::optional<std::string> macos_version(const std::filesystem::path& file = kSystemVersionFile);

// The facts at the head of every report.
struct ReportFacts {
  std::string name;
  std::string version;
  std::string build = "release";
  std::string architecture = "x86_64";
  std::optional<std::string> macos;
};
ReportFacts facts_now(const shell::PackageInfo& info);

// What a report attaches when diagnostics are asked for.
struct Diagnostics {
  std::vector<std::string> app_reports;
  std::vector<std::string> wheel_reports;
  std::string report;
  std::optional<std::string> log_tail;
};

inline constexpr std::size_t kDescriptionChars = 4000;
inline constexpr std::size_t kMailLimit = 2000;
inline constexpr std::size_t kLogLines = 200;

// The newest ten system crash reports whose names start with the prefix and
// end in ".ips", as "name · time"; only names and times, never contents.
std::vector<std::string> reports_in(const std::filesystem::path& folder, std::string_view prefix);

// The folder the system keeps crash reports in, below the home folder.
std::filesystem::path crash_reports_folder(const std::string& home);

Diagnostics diagnostics_now(const shell::PackageInfo& info, const std::filesystem::path& db,
                            const std::optional<std::string>& adoption_note, const std::optional<std::string>& home,
                            const std::optional<std::string>& last_analysis_failure);

std::string bug_report_core(const ReportFacts& facts, const std::string& description,
                            const std::optional<Diagnostics>& diagnostics, const std::optional<std::string>& home);

// The e-mail address of the configured support link.
std::expected<std::string, AppError> support_address(const shop::Config& config);

// Line breaks as CR LF, then every byte but letters, digits and "-._~" as %XX.
std::string mailto_encode(std::string_view text);

// The mailto: address within `limit` bytes: the newest log lines that fit,
// or, when the description alone is too long, its longest fitting start.
std::string bug_report_mail_core(const std::string& address, const ReportFacts& facts, const std::string& description,
                                 const std::vector<std::string>& log_lines, const std::optional<std::string>& home,
                                 std::size_t limit = kMailLimit);

// The lines of a text, without their line breaks.
std::vector<std::string> split_lines(const std::string& text);

std::string scrub_report(std::string_view text, const std::optional<std::string>& home);

// Creates the log folder when missing and shows it.
std::expected<void, AppError> reveal_log_folder_core(const std::optional<std::filesystem::path>& folder);

}  // namespace quorvelle_app_lib::commands::support
