/*
 * Reports whether a mouse-down completes a double click; a completed pair clears the stored time,
 * and with no time stored a system count of 2 completes one.
 */
#include "ZuvirCore/ClickDetector.hpp"

#include <cmath>

namespace ZuvirCore {

bool ClickDetector::mouseDown(double time, double x, double y, int systemClickCount) {
  bool completes = false;
  if (!lastTime) {
    completes = systemClickCount == 2;
    if (!completes) lastTime = time;
  } else {
    completes = time - *lastTime <= interval && std::hypot(x - lastX, y - lastY) <= maxDistance;
    if (completes) {
      lastTime.reset();
    } else {
      lastTime = time;
    }
  }
  lastX = x;
  lastY = y;
  return completes;
}

}  // namespace ZuvirCore
