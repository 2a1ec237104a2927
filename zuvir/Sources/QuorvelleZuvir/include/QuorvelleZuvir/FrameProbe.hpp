#pragma once
// A test-only report of when a window first draws after each showing, read
// by the hot-key benchmark. It is off unless QUORVELLE_ZUVIR_FRAME_PIPE names
// an inherited descriptor that is a pipe (nothing in normal use sets it);
// then each event is one line on that pipe: the event's name, a space and
// the monotonic clock in nanoseconds ("prepared 123", "frame 456").

#include <atomic>
#include <memory>
#include <string_view>

class QQuickWindow;

namespace QuorvelleZuvir {

class FrameProbe {
 public:
  static bool active();
  // Writes one line now; nothing when the probe is off.
  static void note(std::string_view event);

  // Notes `event` ("frame" for the wheel's panel) at the first frame
  // `window` swaps after each arm(); none when the probe is off. The window
  // must outlive it.
  static std::unique_ptr<FrameProbe> watching(QQuickWindow& window, std::string_view event = "frame");
  void arm() { armed_.store(true); }

 private:
  FrameProbe() = default;
  std::atomic<bool> armed_{false};
};

}  // namespace QuorvelleZuvir
