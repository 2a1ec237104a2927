#pragma once
// Page flips from scroll events, the development-only command-line flags,
// and the program's version text.

#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ZuvirCore {

// One flip per swipe gesture, or per burst of horizontal mouse-wheel clicks.
// Event times come from the caller.
struct SwipePager {
  enum class Phase { began, changed, ended, momentum, none };

  static constexpr double threshold = 24;     // points of travel before a swipe flips
  static constexpr double zuvirPause = 0.35;  // seconds of quiet between wheel flips

  double travel = 0;
  double drift = 0;
  bool flipped = false;
  // No wheel event yet: the first one always flips, whatever its time stamp.
  double lastZuvir = -std::numeric_limits<double>::infinity();

  // A page step (+1 for leftward movement, −1 for rightward) or nothing.
  std::optional<int> feed(double dx, double dy, Phase phase, double at);
};

struct DebugFlags {
  static const std::vector<std::string>& names();
  static const std::vector<std::string>& realFolderFlags();
  // The arguments after the program's path hold a development flag.
  static bool present(const std::vector<std::string>& arguments);
  static bool usesDemoFolder(const std::vector<std::string>& arguments);
  // "1200x800" (either case of x), each side 100...10000.
  static std::optional<std::pair<int, int>> dockPreviewSize(std::string_view text);
};

struct ZuvirVersion {
  static constexpr std::string_view current = "1.0.0";
};

}  // namespace ZuvirCore
