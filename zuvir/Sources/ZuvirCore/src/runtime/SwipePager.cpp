/*
 * Turns scroll deltas into page flips of 1 or -1, and interprets debug arguments. A gesture with
 * phases adds up its movement and flips at most once; events without a phase are separated by
 * pauses instead. The debug half compares arguments with two lists: a flag in names() calls for
 * the demo folder unless realFolderFlags() holds it too.
 */
#include "ZuvirCore/SwipePager.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace ZuvirCore {

std::optional<int> SwipePager::feed(double dx, double dy, Phase phase, double at) {
  auto flipTest = [this]() -> std::optional<int> {
    // Travel is signed, so moving back cancels it, while drift adds up absolute values and only
    // grows. With a drift of 40, travel must exceed 60 as well as reach the threshold.
    if (std::abs(travel) >= threshold && std::abs(travel) > 1.5 * drift) {
      flipped = true;
      return travel < 0 ? 1 : -1;
    }
    return std::nullopt;
  };
  switch (phase) {
    case Phase::began:
      travel = dx;
      drift = std::abs(dy);
      flipped = false;
      return flipTest();
    case Phase::changed:
      // Further movement of a gesture that has flipped is ignored until the next began.
      if (flipped) return std::nullopt;
      travel += dx;
      drift += std::abs(dy);
      return flipTest();
    case Phase::ended:
      travel = 0;
      drift = 0;
      return std::nullopt;
    // Coasting after the fingers lift must not turn another page.
    case Phase::momentum:
      return std::nullopt;
    case Phase::none: {
      if (dx == 0 || std::abs(dx) < std::abs(dy)) return std::nullopt;
      const bool quiet = at - lastZuvir > zuvirPause;
      // Stored even when the event is then dropped, so the pause counts from the latest sideways
      // event and an unbroken run flips once, at its start.
      lastZuvir = at;
      if (!quiet) return std::nullopt;
      return dx < 0 ? 1 : -1;
    }
  }
  return std::nullopt;
}

const std::vector<std::string>& DebugFlags::names() {
  static const std::vector<std::string> list = {
      "--demo",          "--show-wheel",     "--library",       "--settings",   "--setup",
      "--about",         "--no-glass",       "--scan-report",   "--preset-report", "--search-report",
      "--with-library",  "--names",          "--hands-off",     "--page",       "--smart-fill",
      "--smart-report",  "--smart-menu",     "--reduce-motion", "--dock-preview",
  };
  return list;
}

const std::vector<std::string>& DebugFlags::realFolderFlags() {
  static const std::vector<std::string> list = {
      "--show-wheel", "--library",       "--settings",      "--setup", "--about",         "--no-glass",
      "--scan-report", "--preset-report", "--search-report", "--with-library", "--names", "--reduce-motion",
  };
  return list;
}

namespace {
bool contains(const std::vector<std::string>& list, const std::string& s) {
  return std::find(list.begin(), list.end(), s) != list.end();
}
}  // namespace

bool DebugFlags::present(const std::vector<std::string>& arguments) {
  // Starts at 1 because the first argument is by convention the program's name.
  for (std::size_t i = 1; i < arguments.size(); ++i)
    if (contains(names(), arguments[i]) || arguments[i].starts_with("--demo-")) return true;
  return false;
}

bool DebugFlags::usesDemoFolder(const std::vector<std::string>& arguments) {
  for (std::size_t i = 1; i < arguments.size(); ++i) {
    const auto& a = arguments[i];
    if (a.starts_with("--demo")) return true;
    // "--page" is known but not a real-folder flag, so it selects the demo folder; an unknown
    // argument decides nothing.
    if (contains(names(), a) && !contains(realFolderFlags(), a)) return true;
  }
  return false;
}

// "800X600" gives 800 and 600. "800x", "800x600x2" and "99x600" give nothing: there must be
// exactly one x and two sides from 100 to 10000.
std::optional<std::pair<int, int>> DebugFlags::dockPreviewSize(std::string_view text) {
  std::string lower(text);
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  const std::size_t x = lower.find('x');
  if (x == std::string::npos || lower.find('x', x + 1) != std::string::npos) return std::nullopt;
  auto side = [](std::string_view s) -> std::optional<int> {
    // from_chars does not accept a plus sign, so one is removed here; a second one makes the parse
    // fail.
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    if (s.empty()) return std::nullopt;
    int v = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    // The end check rejects trailing text that from_chars would leave unread, as in "800px".
    if (ec != std::errc() || end != s.data() + s.size() || v < 100 || v > 10000) return std::nullopt;
    return v;
  };
  const auto w = side(std::string_view(lower).substr(0, x));
  const auto h = side(std::string_view(lower).substr(x + 1));
  if (!w || !h) return std::nullopt;
  return std::pair{*w, *h};
}

}  // namespace ZuvirCore
