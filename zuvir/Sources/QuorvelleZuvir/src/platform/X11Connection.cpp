/*
 * Opens an X connection, resolves its atoms and can run one thread that waits for events. Closing
 * has a fixed order: wake and join the thread, wipe the EWMH data, then disconnect, because the
 * thread and the wipe both need what comes after them. `cardinals` stands apart and reads a
 * property over a connection it is given.
 */
#include "platform/X11Connection.hpp"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "ZuvirCore/Task.hpp"

namespace QuorvelleZuvir {

std::unique_ptr<X11Connection> X11Connection::open(const std::optional<std::string>& display) {
  const char* name = display ? display->c_str() : std::getenv("DISPLAY");
  if (!name || !*name) return nullptr;
  int screenNumber = 0;
  xcb_connection_t* c = xcb_connect(name, &screenNumber);
  if (!c || xcb_connection_has_error(c)) {
    if (c) xcb_disconnect(c);
    return nullptr;
  }
  // From here on `x` owns the connection, so an early return also disconnects.
  std::unique_ptr<X11Connection> x(new X11Connection);
  x->c_ = c;
  x->screenNumber_ = screenNumber;
  auto it = xcb_setup_roots_iterator(xcb_get_setup(c));
  // For ":0.1" the screen number is 1, so the iterator moves one step.
  for (int i = 0; i < screenNumber && it.rem; ++i) xcb_screen_next(&it);
  x->screen_ = it.data;
  xcb_intern_atom_cookie_t* cookies = xcb_ewmh_init_atoms(c, &x->ewmh_);
  x->ewmhReady_ = xcb_ewmh_init_atoms_replies(&x->ewmh_, cookies, nullptr) != 0;
  if (!x->ewmhReady_ || !x->screen_) return nullptr;
  return x;
}

X11Connection::~X11Connection() {
  stopListening();
  if (ewmhReady_) xcb_ewmh_connection_wipe(&ewmh_);
  if (c_) xcb_disconnect(c_);
}

xcb_atom_t X11Connection::atom(const char* name) const {
  // The 0 creates the atom if it does not exist yet, so a selection can be watched before anyone
  // owns it.
  auto* reply = xcb_intern_atom_reply(c_, xcb_intern_atom(c_, 0, static_cast<std::uint16_t>(std::strlen(name)), name),
                                      nullptr);
  if (!reply) return XCB_NONE;
  const xcb_atom_t a = reply->atom;
  std::free(reply);
  return a;
}

void X11Connection::listen(std::string threadName, std::function<void(const xcb_generic_event_t&)> onEvent) {
  // One listener per connection: a second call is ignored and its handler dropped.
  if (thread_.joinable()) return;
  // A window of our own to send ourselves the event that ends the wait.
  wakeWindow_ = xcb_generate_id(c_);
  xcb_create_window(c_, XCB_COPY_FROM_PARENT, wakeWindow_, root(), 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                    XCB_COPY_FROM_PARENT, 0, nullptr);
  xcb_flush(c_);
  thread_ = std::thread([this, name = std::move(threadName), onEvent = std::move(onEvent)] {
    ZuvirCore::detail::nameThread(name);
    // The wait returns null once the connection breaks, which also ends the thread.
    while (xcb_generic_event_t* event = xcb_wait_for_event(c_)) {
      if (!stopping_.load()) onEvent(*event);
      // The event is freed right after the handler, which must copy whatever it wants to keep.
      std::free(event);
      if (stopping_.load()) break;
    }
  });
}

void X11Connection::stopListening() {
  if (!thread_.joinable()) return;
  // Set before the wake event is sent, so the thread sees it on waking.
  stopping_.store(true);
  xcb_client_message_event_t wake{};
  wake.response_type = XCB_CLIENT_MESSAGE;
  wake.format = 32;
  wake.window = wakeWindow_;
  wake.type = XCB_ATOM_NONE;
  // With an empty event mask the server delivers to the client that created the window, which is
  // this one.
  xcb_send_event(c_, 0, wakeWindow_, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&wake));
  xcb_flush(c_);
  thread_.join();
}

std::optional<std::vector<std::uint32_t>> cardinals(xcb_connection_t* c, xcb_window_t window, xcb_atom_t property,
                                                    xcb_atom_t type) {
  if (property == XCB_NONE) return std::nullopt;
  // The limit is counted in 32-bit units: at most 1024 values are read.
  auto* reply = xcb_get_property_reply(c, xcb_get_property(c, 0, window, property, type, 0, 1024), nullptr);
  if (!reply) return std::nullopt;
  std::optional<std::vector<std::uint32_t>> out;
  if (reply->format == 32 && reply->type == type) {
    const auto* v = static_cast<const std::uint32_t*>(xcb_get_property_value(reply));
    // The length is in bytes: 16 bytes give 4 values. A property that is present but empty gives
    // an empty vector, not nullopt.
    out.emplace(v, v + xcb_get_property_value_length(reply) / 4);
  }
  std::free(reply);
  return out;
}

}  // namespace QuorvelleZuvir
