/*
 * Finds the mount point that holds a path by parsing the process's mount table and picking the
 * deepest mount point whose components begin the path. Parsing and matching work on their
 * arguments alone; the last two functions feed them the live table, read anew for each call.
 * Matching goes by spelling: symbolic links are not resolved.
 */
#include "platform/mounts.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace platform::mounts {
namespace {

// "\040" → ' ': the kernel escapes space, tab, newline and backslash so.
std::string unescape(std::string_view s) {
  const auto octal = [](char c) { return c >= '0' && c <= '7'; };
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    // Needs a backslash and three octal digits; anything else is copied as it stands. For "\040"
    // the sum is 0 * 64 + 4 * 8 + 0 = 32, a space.
    if (s[i] == '\\' && i + 3 < s.size() && octal(s[i + 1]) && octal(s[i + 2]) && octal(s[i + 3])) {
      out += static_cast<char>((s[i + 1] - '0') * 64 + (s[i + 2] - '0') * 8 + (s[i + 3] - '0'));
      i += 3;
      continue;
    }
    out += s[i];
  }
  return out;
}

std::string read_table() {
  // Read whole with plain reads: the kernel writes it anew for each reader.
  std::string text;
  const int fd = ::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
  // An unreadable table looks like an empty one: no mount points, so the drive comes out as "/".
  if (fd < 0) return text;
  char buf[16384];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return text;
}

}  // namespace

std::vector<std::string> mount_points_of(std::string_view mountinfo) {
  std::vector<std::string> points;
  while (!mountinfo.empty()) {
    const auto nl = mountinfo.find('\n');
    std::string_view line = mountinfo.substr(0, nl);
    mountinfo = nl == std::string_view::npos ? std::string_view{} : mountinfo.substr(nl + 1);
    // id, parent, major:minor, root, then the mount point.
    for (int field = 0; field < 4 && !line.empty(); ++field) {
      const auto sp = line.find(' ');
      // From "25 1 8:2 / /home rw" the four cuts leave "/home rw". A line that runs out of fields
      // becomes empty and is skipped below.
      line = sp == std::string_view::npos ? std::string_view{} : line.substr(sp + 1);
    }
    const std::string_view point = line.substr(0, line.find(' '));
    // Unescaped only after the split, since a decoded space would otherwise end the field early.
    if (!point.empty() && point.front() == '/') points.push_back(unescape(point));
  }
  return points;
}

std::string drive_among(const std::vector<std::string>& points, const std::filesystem::path& path) {
  std::error_code ec;
  std::filesystem::path p = path.is_absolute() ? path : std::filesystem::absolute(path, ec);
  p = p.lexically_normal();
  std::string best = "/";
  std::size_t best_depth = 0;
  for (const auto& point : points) {
    const std::filesystem::path mp = std::filesystem::path(point).lexically_normal();
    std::size_t depth = 0;
    auto it = p.begin();
    bool holds = true;
    // Whole components are compared, not characters. For /home/ann/x, "/" holds with depth 1 and
    // "/home" with depth 2, while "/home/an" fails because "an" differs from "ann".
    for (const auto& part : mp) {
      if (part.empty()) continue;  // a trailing separator
      if (it == p.end() || *it != part) {
        holds = false;
        break;
      }
      ++it;
      ++depth;
    }
    // The last of equal mount points is the one on top; all name one drive.
    if (holds && depth >= best_depth) {
      best = mp.string();
      best_depth = depth;
    }
  }
  // Drops a trailing separator but leaves the root as "/".
  if (best.size() > 1 && best.back() == '/') best.pop_back();
  return best;
}

std::vector<std::string> mount_points() { return mount_points_of(read_table()); }

std::string drive_of(const std::filesystem::path& path) { return drive_among(mount_points(), path); }

}  // namespace platform::mounts
