/*
 * Tells whether something crashed after the last clean exit. A clean exit or a dismissal writes
 * the current time in seconds to a marker, and the notice looks for crash evidence modified later
 * than that. The app's own crash log is asked first, the system's reports only if the log shows
 * nothing newer. Without a readable marker there is no notice, as there is nothing to compare
 * with.
 */
#include "quorvelle_app_lib/crash_notice.hpp"

#include <sys/stat.h>

#include <charconv>
#include <fstream>
#include <iterator>

#include "common/text.hpp"
#include "platform/fs.hpp"
#include "quorvelle_app_lib/app_log.hpp"
#include "quorvelle_app_lib/crash_log.hpp"

namespace quorvelle_app_lib::crash_notice {
namespace fs = std::filesystem;

std::expected<void, std::error_code> mark_clean_exit(const fs::path& folder, std::uint64_t seconds) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return std::unexpected(ec);
  std::ofstream out(folder / "clean-exit", std::ios::binary | std::ios::trunc);
  if (!out) return std::unexpected(std::error_code(errno ? errno : EIO, std::generic_category()));
  out << seconds << '\n';
  // Buffered bytes may be written only here, so the stream is closed by hand and tested
  // afterwards; its destructor would hide a failed write.
  out.close();
  if (!out) return std::unexpected(std::error_code(EIO, std::generic_category()));
  return {};
}

void record_clean_exit() {
  if (const auto folder = crash_log::current_dir()) (void)mark_clean_exit(*folder, app_log::now_seconds());
}

std::optional<std::int64_t> modified(const fs::path& path) {
  struct ::stat st{};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  if (st.st_mtim.tv_sec < 0) return std::nullopt;
  return static_cast<std::int64_t>(st.st_mtim.tv_sec);
}

namespace {

// A missing, empty or malformed marker reads as none. "+1700" gives 1700, while "12x", "-5" and a
// number past 64 bits give nothing.
std::optional<std::uint64_t> read_marker(const fs::path& folder) {
  std::ifstream in(folder / "clean-exit", std::ios::binary);
  if (!in) return std::nullopt;
  const std::string raw{std::istreambuf_iterator<char>(in), {}};
  if (in.bad()) return std::nullopt;
  const std::string decoded = common::text::lossy_utf8(raw);
  const std::string text(common::text::trim_view(decoded));
  std::string_view s = text;
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  std::uint64_t v = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  // from_chars accepts no sign and no exponent for integers, as wanted.
  for (const char c : s)
    if (c < '0' || c > '9') return std::nullopt;
  return v;
}

}  // namespace

std::optional<dto::CrashNoticeDto> notice_core(const fs::path& folder, const std::optional<fs::path>& reports) {
  const auto marker = read_marker(folder);
  if (!marker) return std::nullopt;
  const auto t = static_cast<std::int64_t>(*marker > static_cast<std::uint64_t>(INT64_MAX) ? INT64_MAX : *marker);
  // Strictly later: with a marker of 100, a log changed at 100 gives no notice and one changed at
  // 101 does. A newer log also wins over a report that is newer still.
  if (const auto m = modified(folder / "crash.log"); m && *m > t && static_cast<std::uint64_t>(*m) > *marker)
    return dto::CrashNoticeDto{*m, "crash_log"};
  if (!reports) return std::nullopt;
  auto listing = platform::fs::list_dir(*reports, true);
  if (!listing) return std::nullopt;
  std::optional<std::int64_t> latest;
  for (const auto& e : listing->entries) {
    const std::string name = common::text::lossy_utf8(e.name);
    if (name.size() < 10 || !name.starts_with("Quorvelle-") || !name.ends_with(".ips")) continue;
    const auto m = modified(*reports / e.name);
    // modified gives no time below zero, so the cast keeps the value.
    if (!m || static_cast<std::uint64_t>(*m) <= *marker) continue;
    if (!latest || *m > *latest) latest = m;
  }
  if (latest) return dto::CrashNoticeDto{*latest, "macos_report"};
  return std::nullopt;
}

std::optional<dto::CrashNoticeDto> crash_notice() {
  const auto folder = crash_log::current_dir();
  if (!folder) return std::nullopt;
  std::optional<fs::path> reports;
  if (const auto home = app_log::home_from_env()) reports = fs::path(*home) / "Library/Logs/DiagnosticReports";
  return notice_core(*folder, reports);
}

// Moves the marker up to now, so that evidence dated up to this second stops counting.
std::expected<void, std::error_code> crash_notice_dismiss() {
  const auto folder = crash_log::current_dir();
  if (!folder) return {};
  return mark_clean_exit(*folder, app_log::now_seconds());
}

}  // namespace quorvelle_app_lib::crash_notice
