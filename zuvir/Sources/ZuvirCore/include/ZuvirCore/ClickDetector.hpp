#pragma once
// Tells a double click from two clicks: a press completes one when it comes
// within `interval` seconds and `maxDistance` points of a pending first
// press. A completed pair leaves nothing pending, so a third quick press
// starts a new pair.

#include <optional>

namespace ZuvirCore {

struct ClickDetector {
  double interval;
  double maxDistance;
  std::optional<double> lastTime;  // the pending first press
  double lastX = 0, lastY = 0;     // where the last press was

  ClickDetector(double interval, double maxDistance) : interval(interval), maxDistance(maxDistance) {}

  // A press at `time` (seconds) and (x, y) (points); `systemClickCount` is
  // the desktop's own count for it, trusted only with nothing pending.
  // Whether this press completes a double click.
  bool mouseDown(double time, double x, double y, int systemClickCount);
  // Forgets the pending first press.
  void reset() { lastTime.reset(); }
};

}  // namespace ZuvirCore
