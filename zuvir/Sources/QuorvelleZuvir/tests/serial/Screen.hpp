#pragma once
// The test's own look at a private X server: its top-level windows, clicks,
// screenshots, and the few properties a window manager would keep.

#include <sys/types.h>
#include <xcb/xcb.h>
#include <xcb/xcb_ewmh.h>
#include <xcb/xcb_keysyms.h>
#include <xcb/xtest.h>

#include <QImage>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace QuorvelleZuvirTests {

// The test's own look at the X server.
class Screen {
 public:
  explicit Screen(const std::string& display) : c_(xcb_connect(display.c_str(), nullptr)) {
    root_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
    symbols_ = xcb_key_symbols_alloc(c_);
  }
  ~Screen() {
    xcb_key_symbols_free(symbols_);
    xcb_disconnect(c_);
  }

  // The titles of the mapped top-level windows.
  std::vector<std::string> titles() const {
    std::vector<std::string> out;
    for (const xcb_window_t w : stacking())
      if (auto t = title(w); !t.empty()) out.push_back(std::move(t));
    return out;
  }
  // A window's title; empty when it has none.
  std::string title(xcb_window_t w) const {
    auto* name =
        xcb_get_property_reply(c_, xcb_get_property(c_, 0, w, atom("_NET_WM_NAME"), atom("UTF8_STRING"), 0, 256), nullptr);
    std::string out;
    if (name && xcb_get_property_value_length(name) > 0)
      out.assign(static_cast<const char*>(xcb_get_property_value(name)), xcb_get_property_value_length(name));
    free(name);
    return out;
  }

  bool shows(const std::string& title) const {
    for (const auto& t : titles())
      if (t == title) return true;
    return false;
  }

  // Whether a window manager lists a client window of that title (under a
  // window manager the root's children are its frames).
  bool lists(const std::string& title) const {
    auto* list = xcb_get_property_reply(
        c_, xcb_get_property(c_, 0, root_->root, atom("_NET_CLIENT_LIST"), XCB_ATOM_WINDOW, 0, 1024), nullptr);
    bool found = false;
    if (list) {
      const auto* windows = static_cast<const xcb_window_t*>(xcb_get_property_value(list));
      const int count = xcb_get_property_value_length(list) / 4;
      for (int i = 0; i < count && !found; ++i) {
        auto* name = xcb_get_property_reply(
            c_, xcb_get_property(c_, 0, windows[i], atom("_NET_WM_NAME"), atom("UTF8_STRING"), 0, 256), nullptr);
        found = name && std::string(static_cast<const char*>(xcb_get_property_value(name)),
                                    xcb_get_property_value_length(name)) == title;
        free(name);
      }
    }
    free(list);
    return found;
  }

  // How many top-level windows are mapped.
  int mapped() const { return static_cast<int>(stacking().size()); }

  std::pair<int, int> size() const { return {root_->width_in_pixels, root_->height_in_pixels}; }

  // The mapped top-level windows whose _NET_WM_PID is `pid`.
  std::vector<xcb_window_t> windowsOf(std::uint32_t pid) const {
    std::vector<xcb_window_t> out;
    for (const xcb_window_t w : stacking()) {
      auto* owner =
          xcb_get_property_reply(c_, xcb_get_property(c_, 0, w, atom("_NET_WM_PID"), XCB_ATOM_CARDINAL, 0, 1), nullptr);
      if (owner && xcb_get_property_value_length(owner) == 4 &&
          *static_cast<const std::uint32_t*>(xcb_get_property_value(owner)) == pid)
        out.push_back(w);
      free(owner);
    }
    return out;
  }

  struct Frame {
    int x = 0, y = 0, width = 0, height = 0;
    bool contains(const Frame& o) const {
      return o.x >= x && o.y >= y && o.x + o.width <= x + width && o.y + o.height <= y + height;
    }
  };
  // Where a window lies on the screen.
  std::optional<Frame> frame(xcb_window_t w) const {
    auto* geometry = xcb_get_geometry_reply(c_, xcb_get_geometry(c_, w), nullptr);
    auto* place = xcb_translate_coordinates_reply(c_, xcb_translate_coordinates(c_, w, root_->root, 0, 0), nullptr);
    std::optional<Frame> out;
    if (geometry && place) out = Frame{place->dst_x, place->dst_y, geometry->width, geometry->height};
    free(geometry);
    free(place);
    return out;
  }

  // What a window manager keeps on the root window: the stacking order,
  // bottom to top, and the active window.
  void manage(const std::vector<xcb_window_t>& stacking, xcb_window_t active) const {
    xcb_change_property(c_, XCB_PROP_MODE_REPLACE, root_->root, atom("_NET_CLIENT_LIST_STACKING"), XCB_ATOM_WINDOW, 32,
                        static_cast<std::uint32_t>(stacking.size()), stacking.data());
    xcb_change_property(c_, XCB_PROP_MODE_REPLACE, root_->root, atom("_NET_ACTIVE_WINDOW"), XCB_ATOM_WINDOW, 32, 1,
                        &active);
    xcb_flush(c_);
  }

  // A window's opacity as it asks the compositor for it (1 when it asks nothing).
  double opacity(xcb_window_t w) const {
    auto* reply = xcb_get_property_reply(
        c_, xcb_get_property(c_, 0, w, atom("_NET_WM_WINDOW_OPACITY"), XCB_ATOM_CARDINAL, 0, 1), nullptr);
    double out = 1.0;
    if (reply && xcb_get_property_value_length(reply) == 4)
      out = *static_cast<const std::uint32_t*>(xcb_get_property_value(reply)) / 4294967295.0;
    free(reply);
    return out;
  }

  // The mapped top-level windows, bottom to top.
  std::vector<xcb_window_t> stacking() const {
    std::vector<xcb_window_t> out;
    auto* tree = xcb_query_tree_reply(c_, xcb_query_tree(c_, root_->root), nullptr);
    if (!tree) return out;
    const xcb_window_t* children = xcb_query_tree_children(tree);
    for (int i = 0; i < xcb_query_tree_children_length(tree); ++i) {
      auto* attributes = xcb_get_window_attributes_reply(c_, xcb_get_window_attributes(c_, children[i]), nullptr);
      if (attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE) out.push_back(children[i]);
      free(attributes);
    }
    free(tree);
    return out;
  }

  void move(xcb_window_t w, int x, int y) const {
    const std::uint32_t values[] = {static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y)};
    xcb_configure_window(c_, w, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, values);
    xcb_flush(c_);
  }

  void pointTo(int x, int y) const {
    xcb_test_fake_input(c_, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root_->root, static_cast<int16_t>(x),
                        static_cast<int16_t>(y), 0);
    sync();
  }
  // Presses and releases the keys (X keysyms) in order, then lets go of
  // them in reverse: {altL, space} is Alt Space.
  void press(std::initializer_list<std::uint32_t> syms) const {
    for (const auto sym : syms) xcb_test_fake_input(c_, XCB_KEY_PRESS, key(sym), XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    for (auto sym = std::rbegin(syms); sym != std::rend(syms); ++sym)
      xcb_test_fake_input(c_, XCB_KEY_RELEASE, key(*sym), XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    sync();
  }
  // Types lower-case letters and digits, a key at a time, as a hand would.
  void type(const std::string& text) const {
    for (const char ch : text) {
      press({static_cast<std::uint32_t>(static_cast<unsigned char>(ch))});
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
  }
  static constexpr std::uint32_t altL = 0xffe9, controlL = 0xffe3, space = 0x20, comma = 0x2c, returnKey = 0xff0d,
                                 escape = 0xff1b;

  // A window in the top left corner that process `pid` owns, mapped and
  // made the active window as a window manager would.
  void activeWindowOf(pid_t pid) const {
    xcb_ewmh_connection_t ewmh{};
    if (!xcb_ewmh_init_atoms_replies(&ewmh, xcb_ewmh_init_atoms(c_, &ewmh), nullptr)) return;
    const xcb_window_t w = xcb_generate_id(c_);
    const std::uint32_t values[] = {0x2B2B2B};
    xcb_create_window(c_, XCB_COPY_FROM_PARENT, w, root_->root, 0, 0, 240, 160, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      root_->root_visual, XCB_CW_BACK_PIXEL, values);
    const std::string title = "Ableton Live 12 Suite - Night Drive";
    xcb_ewmh_set_wm_name(&ewmh, w, static_cast<std::uint32_t>(title.size()), title.c_str());
    xcb_ewmh_set_wm_pid(&ewmh, w, static_cast<std::uint32_t>(pid));
    xcb_map_window(c_, w);
    xcb_ewmh_set_active_window(&ewmh, 0, w);
    xcb_set_input_focus(c_, XCB_INPUT_FOCUS_POINTER_ROOT, w, XCB_CURRENT_TIME);
    sync();
    xcb_ewmh_connection_wipe(&ewmh);
  }

  // A window of one colour over the whole screen that no window manager
  // takes (override-redirect), mapped under whatever maps after it: the
  // stand-in for a program's window that the clear parts of the wheel show.
  void backdrop(std::uint32_t rgb) const {
    const xcb_window_t w = xcb_generate_id(c_);
    const std::uint32_t values[] = {rgb, 1};
    xcb_create_window(c_, XCB_COPY_FROM_PARENT, w, root_->root, 0, 0, root_->width_in_pixels, root_->height_in_pixels,
                      0, XCB_WINDOW_CLASS_INPUT_OUTPUT, root_->root_visual,
                      XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
    xcb_map_window(c_, w);
    sync();
  }
  // Whether a compositing manager holds the screen's selection.
  bool composited() const {
    auto* owner = xcb_get_selection_owner_reply(c_, xcb_get_selection_owner(c_, atom("_NET_WM_CM_S0")), nullptr);
    const bool held = owner && owner->owner != XCB_NONE;
    free(owner);
    return held;
  }

  void doubleClick(int x, int y) const {
    pointTo(x, y);
    for (int i = 0; i < 2; ++i) {
      xcb_test_fake_input(c_, XCB_BUTTON_PRESS, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
      xcb_test_fake_input(c_, XCB_BUTTON_RELEASE, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    }
    sync();
  }
  // Moves the pointer there and clicks the left button.
  void click(int x, int y) const {
    xcb_test_fake_input(c_, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root_->root, static_cast<int16_t>(x),
                        static_cast<int16_t>(y), 0);
    xcb_flush(c_);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    xcb_test_fake_input(c_, XCB_BUTTON_PRESS, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    xcb_test_fake_input(c_, XCB_BUTTON_RELEASE, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    xcb_flush(c_);
  }

  // One turn of the wheel over (x, y): up, or down towards the end.
  void scroll(int x, int y, bool up) const {
    pointTo(x, y);
    const std::uint8_t button = up ? 4 : 5;
    xcb_test_fake_input(c_, XCB_BUTTON_PRESS, button, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    xcb_test_fake_input(c_, XCB_BUTTON_RELEASE, button, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    sync();
  }

  // What the screen shows now.
  QImage picture() const {
    auto* image = xcb_get_image_reply(c_,
                                      xcb_get_image(c_, XCB_IMAGE_FORMAT_Z_PIXMAP, root_->root, 0, 0,
                                                    root_->width_in_pixels, root_->height_in_pixels, ~0u),
                                      nullptr);
    if (!image) return {};
    const QImage picture = QImage(xcb_get_image_data(image), root_->width_in_pixels, root_->height_in_pixels,
                                  QImage::Format_RGB32)
                               .copy();
    free(image);
    return picture;
  }
  // What the screen shows, as a PNG.
  bool save(const std::filesystem::path& to) const { return save(picture(), to); }
  static bool save(const QImage& picture, const std::filesystem::path& to) {
    if (picture.isNull()) return false;
    std::filesystem::create_directories(to.parent_path());
    return picture.save(QString::fromStdString(to.string()));
  }

  // The windows a window manager lists as its clients (inside its frames)
  // whose _NET_WM_PID is `pid`.
  std::vector<xcb_window_t> clientsOf(std::uint32_t pid) const {
    std::vector<xcb_window_t> out;
    auto* list = xcb_get_property_reply(
        c_, xcb_get_property(c_, 0, root_->root, atom("_NET_CLIENT_LIST"), XCB_ATOM_WINDOW, 0, 1024), nullptr);
    if (!list) return out;
    const auto* windows = static_cast<const xcb_window_t*>(xcb_get_property_value(list));
    for (int i = 0; i < xcb_get_property_value_length(list) / 4; ++i) {
      auto* owner = xcb_get_property_reply(
          c_, xcb_get_property(c_, 0, windows[i], atom("_NET_WM_PID"), XCB_ATOM_CARDINAL, 0, 1), nullptr);
      if (owner && xcb_get_property_value_length(owner) == 4 &&
          *static_cast<const std::uint32_t*>(xcb_get_property_value(owner)) == pid)
        out.push_back(windows[i]);
      free(owner);
    }
    free(list);
    return out;
  }

 private:
  xcb_atom_t atom(const char* name) const {
    auto* reply = xcb_intern_atom_reply(c_, xcb_intern_atom(c_, 0, std::strlen(name), name), nullptr);
    const xcb_atom_t a = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    free(reply);
    return a;
  }

  xcb_keycode_t key(std::uint32_t sym) const {
    xcb_keycode_t* codes = xcb_key_symbols_get_keycode(symbols_, sym);
    const xcb_keycode_t k = codes ? codes[0] : 0;
    free(codes);
    return k;
  }
  // Returns once the server has handled every request sent before.
  void sync() const { free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr)); }

  xcb_connection_t* c_;
  xcb_screen_t* root_;
  xcb_key_symbols_t* symbols_;
};

// Polls `done` for up to `limit`.
template <class F>
bool within(std::chrono::seconds limit, F done) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

}  // namespace QuorvelleZuvirTests
