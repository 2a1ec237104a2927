/*
 * Tells whether a compositing manager runs on the X screen, by asking whether its selection has an
 * owner. XFixes events arrive on the connection's thread and only prompt a post; the main loop
 * then asks the server again, updates `running` and calls the watchers. `State` is shared so that
 * posts and subscriptions can outlive the object and find it gone.
 */
#include <xcb/xfixes.h>

#include <QGuiApplication>
#include <cstdlib>
#include <map>
#include <string>

#include "QuorvelleZuvir/LinuxDesktop.hpp"
#include "ZuvirCore/MainLoop.hpp"
#include "platform/X11Connection.hpp"

namespace QuorvelleZuvir {

struct X11Compositor::State {
  ZuvirCore::MainLoop* loop = nullptr;
  xcb_atom_t selection = XCB_NONE;
  bool running = false;
  int next = 0;
  std::map<int, Changed> watchers;
};

namespace {

bool ownerPresent(xcb_connection_t* c, xcb_atom_t selection) {
  if (selection == XCB_NONE) return false;
  auto* reply = xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, selection), nullptr);
  // No reply counts as no owner.
  const bool owned = reply && reply->owner != XCB_NONE;
  std::free(reply);
  return owned;
}

}  // namespace

X11Compositor::X11Compositor(std::optional<std::string> display)
    : x_(X11Connection::open(display)), state_(std::make_shared<State>()) {
  state_->loop = &ZuvirCore::MainLoop::current();
  // With no X server, `running` stays false and no watcher is ever called.
  if (!x_) return;
  xcb_connection_t* c = x_->get();
  // Each screen has its own selection: screen 0 gives `_NET_WM_CM_S0`.
  state_->selection = x_->atom(("_NET_WM_CM_S" + std::to_string(x_->screenNumber())).c_str());
  const xcb_query_extension_reply_t* fixes = xcb_get_extension_data(c, &xcb_xfixes_id);
  if (fixes && fixes->present) {
    // XFixes answers only a client that has told it its version.
    std::free(xcb_xfixes_query_version_reply(c, xcb_xfixes_query_version(c, 5, 0), nullptr));
    // The destroy and close masks cover a manager that ends without giving up the selection.
    xcb_xfixes_select_selection_input(c, x_->root(), state_->selection,
                                      XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER |
                                          XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_WINDOW_DESTROY |
                                          XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_CLIENT_CLOSE);
    xcb_flush(c);
    // The server assigns extension event codes at run time, so the number is an offset from
    // `first_event`.
    const std::uint8_t notify = fixes->first_event + XCB_XFIXES_SELECTION_NOTIFY;
    std::weak_ptr<State> weak = state_;
    x_->listen("Quorvelle Zuvir compositor", [this, weak, notify](const xcb_generic_event_t& event) {
      // The mask strips the top bit, which marks events sent by another client.
      if ((event.response_type & 0x7F) != notify) return;
      const auto state = weak.lock();
      if (!state) return;
      state->loop->post([this, weak] {
        const auto state = weak.lock();
        if (!state) return;
        // Asking afresh makes a burst of events settle on the present state; the next line drops
        // repeats.
        const bool now = ownerPresent(x_->get(), state->selection);
        if (now == state->running) return;
        state->running = now;
        // A copy, since a watcher may add or end a subscription while the loop runs.
        const auto watchers = state->watchers;
        for (const auto& [id, w] : watchers) w(now);
      });
    });
  }
  // Read after the selection is watched, so no change falls between.
  state_->running = ownerPresent(c, state_->selection);
}

// Closing the connection joins the event thread while `state_` still exists.
X11Compositor::~X11Compositor() { x_.reset(); }

bool X11Compositor::running() const { return state_->running; }

ZuvirPlatform::Subscription X11Compositor::watch(Changed onChange) {
  const int id = state_->next++;
  state_->watchers[id] = std::move(onChange);
  std::weak_ptr<State> weak = state_;
  return ZuvirPlatform::Subscription([weak, id] {
    if (const auto state = weak.lock()) state->watchers.erase(id);
  });
}

ZuvirPlatform::Compositor& desktopCompositor() {
  if (QGuiApplication::platformName() != QLatin1String("xcb")) {
    static ZuvirPlatform::FakeCompositor always(true);
    return always;
  }
  // Lives as long as the process: its event thread posts to the main loop.
  static auto* compositor = new X11Compositor;
  return *compositor;
}

}  // namespace QuorvelleZuvir
