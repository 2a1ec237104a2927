/*
 * Keeps the app's text log, a current file and one older file in the same folder. Each message is
 * stripped of the home folder and of email addresses, put on a single line with a time stamp and
 * appended under a process-wide lock. When the current file has grown too large it is first
 * renamed over the older one. The reading side joins both files, oldest first, and returns the
 * last lines.
 */
#include "quorvelle_app_lib/app_log.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <mutex>

#include "common/text.hpp"
#include "quorvelle_app_lib/crash_log.hpp"
#include "platform/words.hpp"

namespace quorvelle_app_lib::app_log {
namespace fs = std::filesystem;
namespace {

// Rotation and append happen under one process-wide lock, so two threads that
// both find the file too large cannot rotate twice and lose the first's entry.
std::mutex& file_lock() {
  static std::mutex m;
  return m;
}

// Must be read straight after the failed call, before another call can change errno.
std::error_code last_errno() { return {errno, std::generic_category()}; }

bool is_local_char(char c) {
  const auto u = static_cast<unsigned char>(c);
  return (u < 0x80 && std::isalnum(u)) || c == '%' || c == '+' || c == '-' || c == '.' || c == '_';
}
bool is_domain_char(char c) {
  const auto u = static_cast<unsigned char>(c);
  return (u < 0x80 && std::isalnum(u)) || c == '-' || c == '.';
}

// Whether the text continuing at `pos` makes a home-folder match part of a
// longer name ("/Users/anna" for home "/Users/ann").
bool continues_name(std::string_view s, std::size_t pos) {
  if (pos >= s.size()) return false;
  const auto u = static_cast<unsigned char>(s[pos]);
  if (u < 0x80) return std::isalnum(u) || u == '-' || u == '.' || u == '_';
  std::size_t p = pos;
  // A broken byte sequence reads as U+FFFD and does not count as part of a name, so the home
  // folder before it is still replaced.
  const char32_t c = common::text::next_code_point(s, p);
  return c != 0xFFFD && common::text::is_alphanumeric(c);
}

// The home text must not be empty, or the search would find it at the same place for ever. scrub
// makes sure of that.
std::string scrub_home(std::string_view text, std::string_view home) {
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (true) {
    const std::size_t hit = text.find(home, pos);
    if (hit == std::string_view::npos) break;
    out.append(text.substr(pos, hit - pos));
    const std::size_t after = hit + home.size();
    if (continues_name(text, after)) out.append(home);
    else out += '~';
    pos = after;
  }
  out.append(text.substr(pos));
  return out;
}

std::string scrub_emails(std::string_view s) {
  std::string out;
  std::size_t last_end = 0;
  std::size_t pos = 0;
  while (true) {
    const std::size_t at = s.find('@', pos);
    if (at == std::string_view::npos) break;
    std::size_t start = at;
    while (start > last_end && is_local_char(s[start - 1])) --start;
    std::size_t end = at + 1;
    while (end < s.size() && is_domain_char(s[end])) ++end;
    while (end > at + 1 && s[end - 1] == '.') --end;
    const std::string_view domain = s.substr(at + 1, end - at - 1);
    // Needs a name before the sign and a domain with a dot inside it, so "bob@host" and "@x.org"
    // stay as they are.
    if (start < at && !domain.empty() && domain.find('.') != std::string_view::npos && domain.front() != '.') {
      out.append(s.substr(last_end, start - last_end));
      out += "[removed]";
      last_end = end;
      pos = end;
    } else {
      pos = at + 1;
    }
  }
  out.append(s.substr(last_end));
  return out;
}

std::optional<std::string> read_text(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) return std::nullopt;
  std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (in.bad()) return std::nullopt;
  return common::text::lossy_utf8(bytes);
}

}  // namespace

std::optional<std::string> home_from_env() {
  if (const char* h = std::getenv("HOME")) return std::string(h);
  return std::nullopt;
}

// A clock set before 1970 gives 0, since the cast would otherwise turn a negative time into a huge
// one.
std::uint64_t now_seconds() {
  const auto d = std::chrono::system_clock::now().time_since_epoch();
  const auto s = std::chrono::duration_cast<std::chrono::seconds>(d).count();
  return s < 0 ? 0 : static_cast<std::uint64_t>(s);
}

std::string scrub(std::string_view text, const std::optional<std::string>& home) {
  std::string step = std::string(text);
  // A home of "/" is skipped, because replacing it would turn every slash into a tilde.
  if (home && home->size() >= 2) {
    std::string_view h = *home;
    while (!h.empty() && h.back() == '/') h.remove_suffix(1);
    if (!h.empty()) step = scrub_home(step, h);
  }
  // Addresses go last. A home folder named like an address would otherwise be changed first and no
  // longer match.
  return scrub_emails(step);
}

std::expected<fs::path, std::error_code> write_line(const fs::path& folder, std::uint64_t seconds,
                                                    std::string_view text, const std::optional<std::string>& home) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return std::unexpected(ec);
  const fs::path file = folder / "quorvelle.log";

  std::string clean = scrub(text, home);
  std::string line;
  line.reserve(clean.size() + 32);
  line += crash_log::utc_timestamp(seconds);
  line += ' ';
  for (const char c : clean) {
    // One entry must stay one line, because tail counts lines. The visible mark shows where the
    // break was.
    if (c == '\n') line += " \u23CE ";
    else line += c;
  }
  line += '\n';

  std::lock_guard lock(file_lock());
  struct ::stat st{};
  // The size is tested before the append, so the file may pass the limit by one entry. The rename
  // replaces the older file, and if it fails the entry is not written.
  if (::stat(file.c_str(), &st) == 0 && static_cast<std::uint64_t>(st.st_size) > kRotateAbove) {
    fs::rename(file, folder / "quorvelle.log.1", ec);
    if (ec) return std::unexpected(ec);
  }
  // The mode applies only when the file is created; an existing file keeps its own.
  const int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return std::unexpected(last_errno());
  std::size_t done = 0;
  // A write may take only part of the line, so the rest is sent again from where it ended.
  while (done < line.size()) {
    const ssize_t n = ::write(fd, line.data() + done, line.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      // Saved before close, which may set errno itself.
      const auto err = last_errno();
      ::close(fd);
      return std::unexpected(err);
    }
    done += static_cast<std::size_t>(n);
  }
  if (::close(fd) != 0) return std::unexpected(last_errno());
  return file;
}

void log(std::string_view text) {
  std::fprintf(stderr, "quorvelle: %.*s\n", static_cast<int>(text.size()), text.data());
  // A failed write is dropped, so that logging can never fail its caller. Without a log folder the
  // text goes to stderr only.
  if (const auto folder = crash_log::current_dir()) (void)write_line(*folder, now_seconds(), text, home_from_env());
}

std::vector<std::string> startup_lines(const Startup& s, const fs::path& folder) {
  return {
      fmt::format("{} {} started ({} build, {}, {})", s.name, s.version, s.build, s.arch,
                  platform::words::system_with_version(s.macos)),
      fmt::format("library: {}", common::text::lossy_utf8(s.library.native())),
      fmt::format("log folder: {}", common::text::lossy_utf8(folder.native())),
  };
}

// Stops at the first line that cannot be written and returns that error, so the caller learns at
// the start that the log does not work.
std::expected<void, std::error_code> begin(const fs::path& folder, std::uint64_t seconds, const Startup& startup,
                                           const std::optional<std::string>& home) {
  for (const auto& line : startup_lines(startup, folder)) {
    std::fprintf(stderr, "quorvelle: %s\n", line.c_str());
    if (auto r = write_line(folder, seconds, line, home); !r) return std::unexpected(r.error());
  }
  return {};
}

std::optional<std::string> tail(const fs::path& folder, std::size_t max) {
  const auto older = read_text(folder / "quorvelle.log.1");
  const auto current = read_text(folder / "quorvelle.log");
  if (!older && !current) return std::nullopt;
  // These are views into the two texts above, which must stay alive until the result is built.
  std::vector<std::string_view> kept;
  for (const auto* text : {&older, &current}) {
    if (!*text) continue;
    std::string_view rest = **text;
    while (!rest.empty()) {
      const std::size_t nl = rest.find('\n');
      std::string_view line = rest.substr(0, nl);
      rest = nl == std::string_view::npos ? std::string_view{} : rest.substr(nl + 1);
      if (nl != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
      if (!common::text::trim_view(line).empty()) kept.push_back(line);
    }
  }
  if (kept.empty()) return std::nullopt;
  // With five lines kept and max 3, from is 2 and the last three are returned.
  const std::size_t from = kept.size() > max ? kept.size() - max : 0;
  std::string out;
  for (std::size_t i = from; i < kept.size(); ++i) {
    if (i > from) out += '\n';
    out.append(kept[i]);
  }
  return out;
}

// For example, 1234 ms is shown as "1.2 s".
std::string scan_line(std::string_view label, bool stopped, std::uint64_t seen, std::uint64_t read,
                      std::uint64_t failed, double elapsed_ms) {
  return fmt::format("{} {}. {} projects seen, {} read, {} failed, in {:.1f} s", label,
                     stopped ? "stopped" : "finished", seen, read, failed, elapsed_ms / 1000.0);
}

}  // namespace quorvelle_app_lib::app_log
