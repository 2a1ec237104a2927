#include <xcb/xcb_keysyms.h>
#include <xcb/xinput.h>
#include <xcb/xtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>

#include "QuorvelleZuvir/LinuxDesktop.hpp"
#include "platform/X11Connection.hpp"
#include "ZuvirCore/MainLoop.hpp"

namespace QuorvelleZuvir {

using ZuvirPlatform::ListedWindow;

// --- windows ----------------------------------------------------------------

X11WindowList::X11WindowList(std::optional<std::string> display) : x_(X11Connection::open(display)) {}
X11WindowList::~X11WindowList() = default;

std::vector<ListedWindow> X11WindowList::read(std::int32_t pid, bool onScreenOnly) const {
  std::vector<ListedWindow> out;
  if (!x_) return out;
  std::lock_guard lock(mutex_);
  xcb_connection_t* c = x_->get();
  auto* e = x_->ewmh();
  xcb_ewmh_get_windows_reply_t stacking{};
  if (!xcb_ewmh_get_client_list_stacking_reply(e, xcb_ewmh_get_client_list_stacking(e, 0), &stacking, nullptr)) {
    return out;
  }
  const std::vector<xcb_window_t> windows(stacking.windows, stacking.windows + stacking.windows_len);
  xcb_ewmh_get_windows_reply_wipe(&stacking);
  const xcb_atom_t opacity = x_->atom("_NET_WM_WINDOW_OPACITY");
  // The stacking list runs bottom to top; we answer front to back.
  for (auto it = windows.rbegin(); it != windows.rend(); ++it) {
    const xcb_window_t w = *it;
    std::uint32_t owner = 0;
    if (!xcb_ewmh_get_wm_pid_reply(e, xcb_ewmh_get_wm_pid(e, w), &owner, nullptr) ||
        static_cast<std::int32_t>(owner) != pid) {
      continue;
    }
    auto* attributes = xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, w), nullptr);
    auto* geometry = xcb_get_geometry_reply(c, xcb_get_geometry(c, w), nullptr);
    auto* place = xcb_translate_coordinates_reply(c, xcb_translate_coordinates(c, w, x_->root(), 0, 0), nullptr);
    if (!attributes || !geometry || !place) {
      std::free(attributes);
      std::free(geometry);
      std::free(place);
      continue;
    }
    ListedWindow lw;
    lw.pid = pid;
    bool hidden = false, above = false;
    xcb_ewmh_get_atoms_reply_t states{};
    if (xcb_ewmh_get_wm_state_reply(e, xcb_ewmh_get_wm_state(e, w), &states, nullptr)) {
      for (std::uint32_t i = 0; i < states.atoms_len; ++i) {
        hidden |= states.atoms[i] == e->_NET_WM_STATE_HIDDEN;
        above |= states.atoms[i] == e->_NET_WM_STATE_ABOVE;
      }
      xcb_ewmh_get_atoms_reply_wipe(&states);
    }
    lw.onScreen = attributes->map_state == XCB_MAP_STATE_VIEWABLE && !hidden;
    // Normal and dialog windows (or untyped ones) sit on the ordinary
    // layer; panels, menus, tooltips and the like above it.
    bool ordinary = true;
    xcb_ewmh_get_atoms_reply_t types{};
    if (xcb_ewmh_get_wm_window_type_reply(e, xcb_ewmh_get_wm_window_type(e, w), &types, nullptr)) {
      if (types.atoms_len > 0) {
        ordinary = types.atoms[0] == e->_NET_WM_WINDOW_TYPE_NORMAL || types.atoms[0] == e->_NET_WM_WINDOW_TYPE_DIALOG;
      }
      xcb_ewmh_get_atoms_reply_wipe(&types);
    }
    lw.layer = ordinary && !above ? 0 : 3;
    xcb_ewmh_get_extents_reply_t frame{};
    if (!xcb_ewmh_get_frame_extents_reply(e, xcb_ewmh_get_frame_extents(e, w), &frame, nullptr)) frame = {};
    lw.bounds = ZuvirPlatform::Rect{static_cast<double>(place->dst_x) - frame.left,
                                    static_cast<double>(place->dst_y) - frame.top,
                                    static_cast<double>(geometry->width) + frame.left + frame.right,
                                    static_cast<double>(geometry->height) + frame.top + frame.bottom};
    if (const auto value = cardinals(c, w, opacity, XCB_ATOM_CARDINAL); value && !value->empty()) {
      lw.alpha = static_cast<double>((*value)[0]) / 4294967295.0;
    }
    std::free(attributes);
    std::free(geometry);
    std::free(place);
    if (onScreenOnly && !lw.onScreen) continue;
    out.push_back(lw);
  }
  return out;
}

// --- keys -------------------------------------------------------------------

namespace {

constexpr std::uint32_t escapeKeysym = 0xff1b;
constexpr std::uint32_t numLockKeysym = 0xff7f;

struct Grab {
  xcb_keycode_t key;
  std::uint16_t modifiers;
};

}  // namespace

std::optional<std::uint32_t> X11GlobalKeys::keysym(std::string_view name) {
  static const std::pair<std::string_view, std::uint32_t> named[] = {
      {"space", 0x20},      {"grave", 0x60},     {"Escape", escapeKeysym}, {"Return", 0xff0d}, {"Tab", 0xff09},
      {"minus", 0x2d},      {"equal", 0x3d},     {"comma", 0x2c},          {"period", 0x2e},   {"slash", 0x2f},
      {"semicolon", 0x3b},  {"apostrophe", 0x27}, {"backslash", 0x5c},     {"bracketleft", 0x5b},
      {"bracketright", 0x5d}};
  for (const auto& [n, sym] : named)
    if (n == name) return sym;
  if (name.size() == 1 && ((name[0] >= 'a' && name[0] <= 'z') || (name[0] >= '0' && name[0] <= '9'))) {
    return static_cast<std::uint32_t>(name[0]);
  }
  if (name.size() >= 2 && name.size() <= 3 && name[0] == 'F') {
    int n = 0;
    for (const char ch : name.substr(1)) {
      if (ch < '0' || ch > '9') return std::nullopt;
      n = n * 10 + (ch - '0');
    }
    if (n >= 1 && n <= 35) return 0xffbe + static_cast<std::uint32_t>(n - 1);
  }
  return std::nullopt;
}

struct X11GlobalKeys::State {
  std::mutex mutex;  // the fields below; the event thread reads them
  std::vector<Grab> grabs;
  std::function<void()> onPress;
  ZuvirCore::MainLoop* loop = nullptr;
  bool held = false;  // pressed and not yet really released
};

namespace {

bool isKey(const xcb_generic_event_t* event, std::uint8_t type) {
  return event && (event->response_type & 0x7F) == type;
}

}  // namespace

X11GlobalKeys::X11GlobalKeys(std::optional<std::string> display)
    : x_(X11Connection::open(display)), state_(std::make_shared<State>()) {
  if (!x_) return;
  std::weak_ptr<State> weak = state_;
  xcb_connection_t* c = x_->get();
  x_->listen("Quorvelle Zuvir keys", [weak, c](const xcb_generic_event_t& first) {
    const auto state = weak.lock();
    if (!state) return;
    // Auto-repeat comes as a release and a press of the same key at the
    // same moment, queued together; a release with its press still to come
    // is a real one.
    xcb_generic_event_t* queued = nullptr;
    for (const xcb_generic_event_t* event = &first; event;) {
      const bool press = isKey(event, XCB_KEY_PRESS);
      if (!press && !isKey(event, XCB_KEY_RELEASE)) break;
      const auto& key = reinterpret_cast<const xcb_key_press_event_t&>(*event);
      std::lock_guard lock(state->mutex);
      if (std::none_of(state->grabs.begin(), state->grabs.end(), [&](const Grab& g) { return g.key == key.detail; })) {
        break;
      }
      xcb_generic_event_t* next = nullptr;
      if (press) {
        const bool repeat = state->held;
        state->held = true;
        if (!repeat && state->onPress && state->loop) {
          state->loop->post([weak] {
            const auto s = weak.lock();
            if (!s) return;
            std::function<void()> onPress;
            {
              std::lock_guard inner(s->mutex);
              onPress = s->onPress;
            }
            if (onPress) onPress();
          });
        }
      } else {
        next = xcb_poll_for_queued_event(c);
        const auto* again = reinterpret_cast<const xcb_key_press_event_t*>(next);
        if (!(isKey(next, XCB_KEY_PRESS) && again->detail == key.detail && again->time == key.time)) {
          state->held = false;  // a real release; the queued event is handled next
        } else {
          std::free(next);  // the repeat's press
          next = nullptr;
        }
      }
      std::free(queued);
      queued = next;
      event = next;
    }
    std::free(queued);
  });
}

X11GlobalKeys::~X11GlobalKeys() {
  unregisterHotKey();
  x_.reset();
}

namespace {

// The modifier bit that Num Lock sets, from the server's modifier map.
std::uint16_t numLockMask(xcb_connection_t* c, xcb_key_symbols_t* symbols) {
  std::uint16_t mask = XCB_MOD_MASK_2;
  xcb_keycode_t* numLock = xcb_key_symbols_get_keycode(symbols, numLockKeysym);
  auto* map = xcb_get_modifier_mapping_reply(c, xcb_get_modifier_mapping(c), nullptr);
  if (numLock && map) {
    const xcb_keycode_t* codes = xcb_get_modifier_mapping_keycodes(map);
    for (int mod = 0; mod < 8; ++mod)
      for (int k = 0; k < map->keycodes_per_modifier; ++k)
        if (codes[mod * map->keycodes_per_modifier + k] == numLock[0] && numLock[0] != 0) {
          mask = static_cast<std::uint16_t>(1 << mod);
        }
  }
  std::free(numLock);
  std::free(map);
  return mask;
}

}  // namespace

bool X11GlobalKeys::registerHotKey(const ZuvirPlatform::KeyCombo& combo, std::function<void()> onPress) {
  unregisterHotKey();
  if (!x_) return false;
  const auto sym = keysym(combo.key);
  if (!sym) return false;
  xcb_connection_t* c = x_->get();
  xcb_key_symbols_t* symbols = xcb_key_symbols_alloc(c);
  if (!symbols) return false;
  xcb_keycode_t* codes = xcb_key_symbols_get_keycode(symbols, *sym);
  const std::uint16_t numLock = numLockMask(c, symbols);
  xcb_key_symbols_free(symbols);
  std::uint16_t base = 0;
  if (combo.control) base |= XCB_MOD_MASK_CONTROL;
  if (combo.alt) base |= XCB_MOD_MASK_1;
  // Also under Caps Lock and Num Lock, which the server counts as modifiers.
  const std::uint16_t extras[] = {0, XCB_MOD_MASK_LOCK, numLock, static_cast<std::uint16_t>(XCB_MOD_MASK_LOCK | numLock)};
  std::vector<Grab> grabs;
  bool refused = !codes || codes[0] == 0;
  for (std::size_t i = 0; !refused && codes[i] != 0; ++i) {
    for (const std::uint16_t extra : extras) {
      const Grab g{codes[i], static_cast<std::uint16_t>(base | extra)};
      auto cookie = xcb_grab_key_checked(c, 1, x_->root(), g.modifiers, g.key, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
      if (xcb_generic_error_t* error = xcb_request_check(c, cookie)) {
        std::free(error);  // another client holds it
        refused = true;
        break;
      }
      grabs.push_back(g);
    }
  }
  std::free(codes);
  if (refused) {
    for (const Grab& g : grabs) xcb_ungrab_key(c, g.key, x_->root(), g.modifiers);
    xcb_flush(c);
    return false;
  }
  std::lock_guard lock(state_->mutex);
  state_->grabs = std::move(grabs);
  state_->onPress = std::move(onPress);
  state_->loop = &ZuvirCore::MainLoop::current();
  state_->held = false;
  return true;
}

void X11GlobalKeys::unregisterHotKey() {
  std::vector<Grab> grabs;
  {
    std::lock_guard lock(state_->mutex);
    grabs = std::exchange(state_->grabs, {});
    state_->onPress = nullptr;
  }
  if (!x_ || grabs.empty()) return;
  xcb_connection_t* c = x_->get();
  for (const Grab& g : grabs) xcb_ungrab_key(c, g.key, x_->root(), g.modifiers);
  // A round trip: once this returns the key is free, also for another
  // client's grab made right after (requests of two connections are not
  // ordered otherwise).
  std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
}

void X11GlobalKeys::sendEscape() {
  if (!x_) return;
  xcb_connection_t* c = x_->get();
  xcb_key_symbols_t* symbols = xcb_key_symbols_alloc(c);
  if (!symbols) return;
  xcb_keycode_t* codes = xcb_key_symbols_get_keycode(symbols, escapeKeysym);
  xcb_key_symbols_free(symbols);
  if (codes && codes[0] != 0) {
    xcb_test_fake_input(c, XCB_KEY_PRESS, codes[0], XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    xcb_test_fake_input(c, XCB_KEY_RELEASE, codes[0], XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    xcb_flush(c);
  }
  std::free(codes);
}

// --- pointer ------------------------------------------------------------------

struct X11PointerEvents::State {
  std::mutex mutex;
  Handler handler;
  bool running = false;
  bool listening = false;
  std::uint8_t opcode = 0;
};

X11PointerEvents::X11PointerEvents(std::optional<std::string> display)
    : x_(X11Connection::open(display)), state_(std::make_shared<State>()) {}

X11PointerEvents::~X11PointerEvents() {
  stop();
  x_.reset();
}

namespace {

void selectRawButtons(xcb_connection_t* c, xcb_window_t root, bool on) {
  struct {
    xcb_input_event_mask_t head;
    std::uint32_t mask;
  } m{};
  m.head.deviceid = XCB_INPUT_DEVICE_ALL_MASTER;
  m.head.mask_len = 1;
  m.mask = on ? XCB_INPUT_XI_EVENT_MASK_RAW_BUTTON_PRESS | XCB_INPUT_XI_EVENT_MASK_RAW_BUTTON_RELEASE : 0;
  xcb_input_xi_select_events(c, root, 1, &m.head);
  // A round trip: once this returns, the server reports (or no longer
  // reports) every press, also one another client makes at once.
  std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
}

}  // namespace

bool X11PointerEvents::start(Handler handler) {
  if (!x_) return false;
  xcb_connection_t* c = x_->get();
  const xcb_query_extension_reply_t* ext = xcb_get_extension_data(c, &xcb_input_id);
  if (!ext || !ext->present) return false;
  auto* version = xcb_input_xi_query_version_reply(c, xcb_input_xi_query_version(c, 2, 2), nullptr);
  const bool xi2 = version && version->major_version >= 2;
  std::free(version);
  if (!xi2) return false;
  {
    std::lock_guard lock(state_->mutex);
    state_->handler = std::move(handler);
    state_->running = true;
    state_->opcode = ext->major_opcode;
  }
  selectRawButtons(c, x_->root(), true);
  if (!state_->listening) {
    state_->listening = true;
    std::weak_ptr<State> weak = state_;
    X11Connection* x = x_.get();
    x_->listen("Quorvelle Zuvir mouse tap", [weak, x](const xcb_generic_event_t& event) {
      const auto state = weak.lock();
      if (!state || (event.response_type & 0x7F) != XCB_GE_GENERIC) return;
      const auto& ge = reinterpret_cast<const xcb_ge_generic_event_t&>(event);
      const bool press = ge.event_type == XCB_INPUT_RAW_BUTTON_PRESS;
      if (!press && ge.event_type != XCB_INPUT_RAW_BUTTON_RELEASE) return;
      Handler handler;
      {
        std::lock_guard lock(state->mutex);
        if (!state->running || ge.extension != state->opcode) return;
        handler = state->handler;
      }
      const std::uint32_t button = reinterpret_cast<const xcb_input_raw_button_press_event_t&>(event).detail;
      if (button >= 4 && button <= 7) return;  // wheel steps, not buttons
      using Kind = ZuvirPlatform::PointerEvent::Kind;
      ZuvirPlatform::PointerEvent pe;
      pe.kind = button == 1 ? (press ? Kind::leftDown : Kind::leftUp)
                : button == 3 ? (press ? Kind::rightDown : Kind::rightUp)
                              : (press ? Kind::otherDown : Kind::otherUp);
      pe.button = static_cast<int>(button);
      pe.time = std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
      xcb_connection_t* conn = x->get();
      if (auto* where = xcb_query_pointer_reply(conn, xcb_query_pointer(conn, x->root()), nullptr)) {
        pe.x = where->root_x;
        pe.y = where->root_y;
        std::free(where);
      }
      if (handler) (void)handler(pe);
    });
  }
  return true;
}

void X11PointerEvents::stop() {
  {
    std::lock_guard lock(state_->mutex);
    if (!state_->running) return;
    state_->running = false;
    state_->handler = nullptr;
  }
  if (x_) selectRawButtons(x_->get(), x_->root(), false);
}

bool X11PointerEvents::running() const {
  std::lock_guard lock(state_->mutex);
  return state_->running;
}

}  // namespace QuorvelleZuvir
