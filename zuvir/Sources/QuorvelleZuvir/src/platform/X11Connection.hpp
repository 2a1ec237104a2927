#pragma once
// One connection to the X server for one desktop seam, with its EWMH atoms
// and, when asked, a thread of its own that receives the connection's
// events. xcb is thread-safe: requests may come from the main thread while
// the event thread waits.

#include <xcb/xcb.h>
#include <xcb/xcb_ewmh.h>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

namespace QuorvelleZuvir {

class X11Connection {
 public:
  // The display named (else $DISPLAY); nothing when no X server answers,
  // as on a Wayland desktop without XWayland.
  static std::unique_ptr<X11Connection> open(const std::optional<std::string>& display);
  X11Connection(const X11Connection&) = delete;
  X11Connection& operator=(const X11Connection&) = delete;
  // Ends the event thread, then the connection.
  ~X11Connection();

  xcb_connection_t* get() const { return c_; }
  xcb_screen_t* screen() const { return screen_; }
  xcb_window_t root() const { return screen_->root; }
  int screenNumber() const { return screenNumber_; }
  xcb_ewmh_connection_t* ewmh() { return &ewmh_; }
  xcb_atom_t atom(const char* name) const;

  // Starts the thread that hands every event of this connection to
  // `onEvent` (on that thread) until the connection ends.
  void listen(std::string threadName, std::function<void(const xcb_generic_event_t&)> onEvent);

 private:
  X11Connection() = default;
  void stopListening();

  xcb_connection_t* c_ = nullptr;
  xcb_screen_t* screen_ = nullptr;
  int screenNumber_ = 0;
  xcb_ewmh_connection_t ewmh_{};
  bool ewmhReady_ = false;
  xcb_window_t wakeWindow_ = XCB_NONE;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

// A window's 32-bit property values, or nothing.
std::optional<std::vector<std::uint32_t>> cardinals(xcb_connection_t* c, xcb_window_t window, xcb_atom_t property,
                                                    xcb_atom_t type);

}  // namespace QuorvelleZuvir
