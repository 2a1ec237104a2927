#include "quorvelle_app_lib/commands/support.hpp"

#include <algorithm>
#include <cctype>
#include <system_error>

#include <fmt/format.h>

#include "common/paths.hpp"
#include "common/text.hpp"
#include "platform/fs.hpp"
#include "platform/system_roots.hpp"
#include "platform/words.hpp"
#include "quorvelle_app_lib/app_log.hpp"
#include "quorvelle_app_lib/commands/settings.hpp"
#include "quorvelle_app_lib/crash_log.hpp"
#include "quorvelle_app_lib/live_apps.hpp"
#include "sample_analysis/embed/platform.hpp"

namespace quorvelle_app_lib::commands::support {
namespace fs = std::filesystem;

namespace {

constexpr std::size_t kReportsListed = 10;
constexpr std::string_view kClipboardNote = "The full report is on your clipboard. Paste it below this line.";
constexpr std::string_view kCutNote = "\u2026 (the rest is in the report on your clipboard)";

// The first `count` characters (code points) of the text.
std::string first_chars(std::string_view text, std::size_t count) {
  std::size_t pos = 0;
  for (std::size_t n = 0; n < count && pos < text.size(); ++n) common::text::next_code_point(text, pos);
  return std::string(text.substr(0, pos));
}

// Trimmed at both ends, then cut to its first 4,000 characters.
std::string description_text(const std::string& description) {
  return first_chars(common::text::trim(description), kDescriptionChars);
}

std::vector<std::string> head_lines(const ReportFacts& f) {
  return {fmt::format("{} bug report", f.name), fmt::format("App: {} {} ({} build)", f.name, f.version, f.build),
          fmt::format("System: {}", platform::words::system_with_version(f.macos)), fmt::format("Architecture: {}", f.architecture)};
}

}  // namespace

std::optional<std::string> macos_version(const fs::path& file) {
#if !defined(__APPLE__)
  // The system's own release names what this machine runs; the file is a Mac's.
  if (file == kSystemVersionFile) return platform::words::os_release_name();
#endif
  const auto version = sample_analysis::embed::platform::read_product_version(file);
  if (!version) return std::nullopt;
  return std::to_string(version->first) + "." + std::to_string(version->second);
}

ReportFacts facts_now(const shell::PackageInfo& info) {
  ReportFacts f;
  f.name = info.name;
  f.version = info.version;
  f.architecture = std::string(platform::words::build_arch());
  f.macos = macos_version();
  return f;
}

std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start < text.size()) {
    const auto end = text.find('\n', start);
    if (end == std::string::npos) {
      out.push_back(text.substr(start));
      break;
    }
    out.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

fs::path crash_reports_folder(const std::string& home) { return fs::path(home) / "Library/Logs/DiagnosticReports"; }

std::vector<std::string> reports_in(const fs::path& folder, std::string_view prefix) {
  struct Report {
    std::string name;
    std::uint64_t seconds = 0;
  };
  std::vector<Report> found;
  std::error_code ec;
  fs::directory_iterator it(folder, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    const std::string name = common::text::lossy_utf8(it->path().filename().native());
    if (!name.starts_with(prefix) || !name.ends_with(".ips")) continue;
    const auto meta = platform::fs::lstat(it->path());
    if (meta && meta->is_dir()) continue;
    std::uint64_t seconds = 0;
    if (const auto m = platform::fs::stat(it->path()); m && m->mtime_s > 0) seconds = static_cast<std::uint64_t>(m->mtime_s);
    found.push_back({name, seconds});
  }
  std::sort(found.begin(), found.end(), [](const Report& a, const Report& b) {
    if (a.seconds != b.seconds) return a.seconds > b.seconds;
    return a.name < b.name;
  });
  std::vector<std::string> out;
  for (std::size_t i = 0; i < found.size() && i < kReportsListed; ++i)
    out.push_back(fmt::format("{} \u00b7 {}", found[i].name, crash_log::utc_timestamp(found[i].seconds)));
  return out;
}

Diagnostics diagnostics_now(const shell::PackageInfo& info, const fs::path& db,
                            const std::optional<std::string>& adoption_note, const std::optional<std::string>& home,
                            const std::optional<std::string>& last_analysis_failure) {
  const auto app = settings::app_info_core(info);
  const auto log_dir = crash_log::current_dir();
  settings::DoctorOutcome outcome = std::string();
  if (auto d = settings::doctor_core(db, platform::system_roots::applications_root(), adoption_note)) outcome = std::move(*d);
  else outcome = d.error().message();
  Diagnostics out;
  if (log_dir) out.log_tail = app_log::tail(*log_dir, kLogLines);
  if (home) {
    out.app_reports = reports_in(crash_reports_folder(*home), "Quorvelle-");
    out.wheel_reports = reports_in(crash_reports_folder(*home), "QuorvelleZuvir-");
  }
  out.report = settings::diagnostics_report_core(app, outcome, log_dir, home, last_analysis_failure);
  return out;
}

std::string scrub_report(std::string_view text, const std::optional<std::string>& home) {
  return app_log::scrub(text, home);
}

std::string bug_report_core(const ReportFacts& facts, const std::string& description,
                            const std::optional<Diagnostics>& diagnostics, const std::optional<std::string>& home) {
  std::string t;
  const auto line = [&t](std::string_view s) {
    t += s;
    t += '\n';
  };
  for (const auto& l : head_lines(facts)) line(l);
  line("");
  line("What happened:");
  line(description_text(description));
  line("");
  if (!diagnostics) {
    line("Diagnostics: not included.");
    return scrub_report(t, home);
  }
  const auto list = [&line](const std::vector<std::string>& reports) {
    if (reports.empty()) line("None.");
    for (const auto& r : reports) line(r);
  };
  line(fmt::format("App log (last {} lines):", kLogLines));
  line(diagnostics->log_tail ? *diagnostics->log_tail : "No log yet.");
  line("");
#if defined(__APPLE__)
  line("macOS crash reports for Quorvelle:");
#else
  line("Crash reports for Quorvelle:");
#endif
  list(diagnostics->app_reports);
  line("");
#if defined(__APPLE__)
  line("macOS crash reports for the Quorvelle Zuvir:");
#else
  line("Crash reports for the Quorvelle Zuvir:");
#endif
  list(diagnostics->wheel_reports);
  line("");
  std::string report = diagnostics->report;
  while (!report.empty() && std::isspace(static_cast<unsigned char>(report.back()))) report.pop_back();
  line(report);
  return scrub_report(t, home);
}

std::expected<std::string, AppError> support_address(const shop::Config& config) {
  const auto none = [] {
    return std::unexpected(
        AppError::invalid("This version of Quorvelle has no support email address. Use Copy report instead."));
  };
  if (!config) return none();
  const std::string& link = config->links.support;
  if (!link.starts_with("mailto:")) return none();
  std::string address = link.substr(7);
  if (const auto q = address.find('?'); q != std::string::npos) address.resize(q);
  if (address.find('@') == std::string::npos) return none();
  return address;
}

std::string mailto_encode(std::string_view text) {
  // Every line break travels as CR LF; a lone CR stays as it is.
  std::string crlf;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    if (text[i] == '\n') crlf += '\r';
    crlf += text[i];
  }
  return common::text::percent_encode(crlf);
}

std::string bug_report_mail_core(const std::string& address, const ReportFacts& facts, const std::string& description,
                                 const std::vector<std::string>& log_lines, const std::optional<std::string>& home,
                                 std::size_t limit) {
  const std::string subject = mailto_encode(fmt::format("{} bug report {}", facts.name, facts.version));
  std::string head;
  for (const auto& l : head_lines(facts)) head += scrub_report(l, home) + "\n";
  const std::string desc = scrub_report(description_text(description), home);
  std::vector<std::string> logs;
  for (const auto& l : log_lines) logs.push_back(scrub_report(l, home));

  // The k newest log lines, in their order in the log.
  const auto url = [&](const std::string& d, std::size_t k) {
    std::string body = head + "\nWhat happened:\n" + d + "\n\n" + std::string(kClipboardNote) + "\n";
    if (k > 0) {
      body += "\nApp log (newest last):\n";
      for (std::size_t i = logs.size() - k; i < logs.size(); ++i) body += logs[i] + "\n";
    }
    return fmt::format("mailto:{}?subject={}&body={}", address, subject, mailto_encode(body));
  };

  const std::string full = url(desc, 0);
  if (full.size() <= limit) {
    std::size_t total = full.size() + mailto_encode("\nApp log (newest last):\n").size();
    const std::size_t line_break = mailto_encode("\n").size();
    std::size_t k = 0;
    for (auto it = logs.rbegin(); it != logs.rend(); ++it) {
      total += mailto_encode(*it).size() + line_break;
      if (total > limit) break;
      ++k;
    }
    std::string u = url(desc, k);
    while (u.size() > limit && k > 0) u = url(desc, --k);
    return u.size() <= limit ? u : full;
  }

  // Too long without any log line: the longest start of the description that fits.
  const auto cut = [&](std::size_t m) { return url(first_chars(desc, m) + std::string(kCutNote), 0); };
  std::size_t lo = 0, hi = common::text::char_count(desc);
  while (lo < hi) {
    const std::size_t mid = (lo + hi + 1) / 2;
    if (cut(mid).size() <= limit) lo = mid;
    else hi = mid - 1;
  }
  if (std::string u = cut(lo); u.size() <= limit) return u;
  return fmt::format("mailto:{}?subject={}", address, subject);
}

std::expected<void, AppError> reveal_log_folder_core(const std::optional<fs::path>& folder) {
  if (!folder) return std::unexpected(AppError::invalid("Quorvelle couldn't find its log folder. Use Copy report instead."));
  std::error_code ec;
  fs::create_directories(*folder, ec);
  if (ec) return std::unexpected(AppError(ec));
  return live_apps::reveal(*folder);
}

}  // namespace quorvelle_app_lib::commands::support
