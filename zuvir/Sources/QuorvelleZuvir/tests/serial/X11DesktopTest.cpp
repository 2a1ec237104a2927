// The X11 seams against a private Xvfb per test, with the root's EWMH
// properties set here as a window manager would set them.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>
#include <xcb/xcb_ewmh.h>
#include <xcb/xcb_keysyms.h>
#include <xcb/xtest.h>

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include "QuorvelleZuvir/HotKey.hpp"
#include "QuorvelleZuvir/LinuxDesktop.hpp"
#include "QuorvelleZuvir/MouseWatcher.hpp"
#include "ZuvirCore/FakeMainLoop.hpp"
#include "Xvfb.hpp"

using namespace QuorvelleZuvir;
using ZuvirPlatform::ListedWindow;
using ZuvirPlatform::PointerEvent;
using ZuvirPlatform::Rect;
using QuorvelleZuvirTests::Xvfb;

namespace {

// The test's own connection, acting as window manager and as the user.
class Desk {
 public:
  // The EWMH atoms must be interned before any other xcb_ewmh call on this connection, so that
  // reply is awaited here. The key symbols come from the same connection and serve key().
  explicit Desk(const std::string& display) {
    c = xcb_connect(display.c_str(), nullptr);
    screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    xcb_ewmh_init_atoms_replies(&ewmh, xcb_ewmh_init_atoms(c, &ewmh), nullptr);
    symbols = xcb_key_symbols_alloc(c);
  }
  // The symbol table and the EWMH data both belong to the connection, so they go before it is
  // closed. Disconnecting also makes the server destroy the windows this client created.
  ~Desk() {
    xcb_key_symbols_free(symbols);
    xcb_ewmh_connection_wipe(&ewmh);
    xcb_disconnect(c);
  }
  // The pid is only a property on the window, so a test can pass a number such as 1111 with no
  // process behind it. The requests are merely queued here; call sync() before another client is
  // to see the window.
  xcb_window_t window(std::uint32_t pid, std::int16_t x, std::int16_t y, std::uint16_t w, std::uint16_t h, bool mapped) {
    const xcb_window_t id = xcb_generate_id(c);
    xcb_create_window(c, XCB_COPY_FROM_PARENT, id, screen->root, x, y, w, h, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      screen->root_visual, 0, nullptr);
    xcb_ewmh_set_wm_pid(&ewmh, id, pid);
    if (mapped) xcb_map_window(c, id);
    return id;
  }
  // For properties that have no xcb_ewmh setter. The 0 in the intern request creates the atom if
  // the server does not know the name yet, and the value replaces whatever the property held.
  void cardinal(xcb_window_t w, const char* name, std::uint32_t value) {
    auto* reply = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, std::strlen(name), name), nullptr);
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, reply->atom, XCB_ATOM_CARDINAL, 32, 1, &value);
    std::free(reply);
  }
  // The server handles a connection's requests in order, so once this reply is back, all that was
  // sent earlier on this connection has taken effect. It says nothing about whether another client
  // has handled the resulting events; pump() is there for that.
  void sync() { std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr)); }
  // Turns a keysym into the first keycode that carries it, or 0 when the keyboard map has none.
  // The list belongs to the caller and is freed here.
  xcb_keycode_t key(std::uint32_t sym) {
    xcb_keycode_t* codes = xcb_key_symbols_get_keycode(symbols, sym);
    const xcb_keycode_t k = codes ? codes[0] : 0;
    std::free(codes);
    return k;
  }
  void fake(std::uint8_t type, std::uint8_t detail, std::int16_t x = 0, std::int16_t y = 0) {
    // A release and the next press of a key in the same millisecond are
    // what the server's auto-repeat looks like; nobody types that fast, and
    // on a busy machine the fakes would otherwise arrive that close.
    if (type == XCB_KEY_PRESS) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    // The detail is a keycode or a button number; for motion, 0 means that x and y are absolute on
    // the root window. The position is ignored for keys and buttons, which act wherever the
    // pointer already is.
    xcb_test_fake_input(c, type, detail, XCB_CURRENT_TIME, type == XCB_MOTION_NOTIFY ? screen->root : XCB_NONE, x, y, 0);
    sync();
  }
  void tap(std::uint32_t sym) {
    fake(XCB_KEY_PRESS, key(sym));
    fake(XCB_KEY_RELEASE, key(sym));
  }
  // The modifier goes down first and comes up last, so the server reports it as held for both the
  // press and the release of the key.
  void chord(std::uint32_t modifier, std::uint32_t sym) {
    fake(XCB_KEY_PRESS, key(modifier));
    tap(sym);
    fake(XCB_KEY_RELEASE, key(modifier));
  }

  xcb_connection_t* c;
  xcb_screen_t* screen;
  xcb_ewmh_connection_t ewmh{};
  xcb_key_symbols_t* symbols;
};

// These are X keysyms, not keycodes, so they pass through key() before they can be faked.
constexpr std::uint32_t controlL = 0xffe3, space = 0x20, letterA = 0x61, numLock = 0xff7f, escape = 0xff1b;

// Runs the fake main loop until `done` or ten seconds pass.
template <typename Done>
bool pump(ZuvirCore::FakeMainLoop& loop, Done done) {
  // The condition is tested before the first pass, around every sleep and once more at the end, so
  // it must be cheap and free of side effects.
  for (int i = 0; i < 1000 && !done(); ++i) {
    loop.runPending();
    if (!done()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return done();
}

}  // namespace

TEST(X11Desktop, WindowsFrontToBack) {
  Xvfb x;
  ASSERT_FALSE(x.display().empty());
  Desk desk(x.display());
  const auto back = desk.window(1111, 100, 50, 300, 200, true);
  // The extents are left, right, top, bottom. The bounds expected below include them: x 100 - 2 =
  // 98, y 50 - 20 = 30, width 300 + 2 + 2 = 304, height 200 + 20 + 2 = 222.
  xcb_ewmh_set_frame_extents(&desk.ewmh, back, 2, 2, 20, 2);
  const auto hidden = desk.window(1111, 10, 10, 50, 50, true);
  xcb_atom_t hiddenState = desk.ewmh._NET_WM_STATE_HIDDEN;
  xcb_ewmh_set_wm_state(&desk.ewmh, hidden, 1, &hiddenState);
  const auto other = desk.window(2222, 0, 0, 10, 10, true);
  const auto unmapped = desk.window(1111, 5, 6, 70, 80, false);
  xcb_atom_t dock = desk.ewmh._NET_WM_WINDOW_TYPE_DOCK;
  xcb_ewmh_set_wm_window_type(&desk.ewmh, unmapped, 1, &dock);
  const auto front = desk.window(1111, 400, 300, 200, 100, true);
  // Opacity is a fraction of 0xFFFFFFFF, so this is a hair under one half, hence the tolerance in
  // the alpha check.
  desk.cardinal(front, "_NET_WM_WINDOW_OPACITY", 0x7FFFFFFF);
  // EWMH keeps this list bottom to top, the reverse of the order read() is expected to return. Of
  // the five windows, the one with pid 2222 must be left out, which gives four.
  xcb_window_t stacking[] = {back, hidden, other, unmapped, front};
  xcb_ewmh_set_client_list_stacking(&desk.ewmh, 0, 5, stacking);
  desk.sync();

  X11WindowList list(x.display());
  const auto all = list.read(1111, false);
  ASSERT_EQ(all.size(), 4u);
  EXPECT_EQ(all[0].bounds, (Rect{400, 300, 200, 100}));
  EXPECT_TRUE(all[0].onScreen);
  EXPECT_NEAR(all[0].alpha, 0.5, 1e-6);
  EXPECT_EQ(all[0].layer, 0);
  EXPECT_EQ(all[1].bounds, (Rect{5, 6, 70, 80}));
  EXPECT_FALSE(all[1].onScreen);
  EXPECT_GT(all[1].layer, 0);
  EXPECT_EQ(all[2].bounds, (Rect{10, 10, 50, 50}));
  EXPECT_FALSE(all[2].onScreen) << "hidden";
  EXPECT_EQ(all[3], (ListedWindow{1111, 0, Rect{98, 30, 304, 222}, true, 1.0}));

  // With the flag set, the unmapped and the hidden window drop out, and the two left keep their
  // order.
  const auto shown = list.read(1111, true);
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0].bounds, all[0].bounds);
  EXPECT_EQ(shown[1].bounds, all[3].bounds);
  EXPECT_TRUE(list.read(9999, false).empty());
}

TEST(X11Desktop, FrontProgramChangesReportedOnce) {
  Xvfb x;
  ASSERT_FALSE(x.display().empty());
  Desk desk(x.display());
  const auto first = desk.window(3333, 0, 0, 10, 10, true);
  const auto second = desk.window(4444, 0, 0, 10, 10, true);
  desk.sync();
  ZuvirCore::FakeMainLoop loop;
  ZuvirCore::ScopedMainLoop scoped(loop);
  LinuxRunningApps apps(x.display());
  EXPECT_EQ(apps.frontmostPID(), std::nullopt);
  std::vector<std::optional<std::int32_t>> reports;
  auto subscription = apps.watchFrontmost([&](std::optional<std::int32_t> pid) { reports.push_back(pid); });
  xcb_ewmh_set_active_window(&desk.ewmh, 0, first);
  desk.sync();
  ASSERT_TRUE(pump(loop, [&] { return reports.size() == 1; }));
  EXPECT_EQ(apps.frontmostPID(), 3333);
  // The server announces a property change even when the value stays the same, so this write tests
  // that the repeat is filtered out.
  xcb_ewmh_set_active_window(&desk.ewmh, 0, first);  // the same again
  xcb_ewmh_set_active_window(&desk.ewmh, 0, second);
  desk.sync();
  // Waiting for at least two and then draining the loop lets a surplus report show up in the exact
  // comparison below.
  ASSERT_TRUE(pump(loop, [&] { return reports.size() >= 2; }));
  loop.runPending();
  EXPECT_EQ(reports, (std::vector<std::optional<std::int32_t>>{3333, 4444}));
}

TEST(X11Desktop, HotKeyGrabs) {
  Xvfb x;
  ASSERT_FALSE(x.display().empty());
  Desk desk(x.display());
  ZuvirCore::FakeMainLoop loop;
  ZuvirCore::ScopedMainLoop scoped(loop);
  X11GlobalKeys keys(x.display());
  int presses = 0;
  ASSERT_TRUE(keys.registerHotKey({"space", false, true}, [&] { ++presses; }));

  desk.chord(controlL, space);
  ASSERT_TRUE(pump(loop, [&] { return presses == 1; }));

  // Held down, the key repeats without a second press.
  desk.fake(XCB_KEY_PRESS, desk.key(controlL));
  // The second press comes with no release between, as when a key is held, and must not count
  // again.
  desk.fake(XCB_KEY_PRESS, desk.key(space));
  desk.fake(XCB_KEY_PRESS, desk.key(space));
  desk.fake(XCB_KEY_RELEASE, desk.key(space));
  desk.fake(XCB_KEY_RELEASE, desk.key(controlL));
  // Num Lock adds a modifier bit to each key event, and a plain X key grab matches only its exact
  // modifiers, so the hot key has to be caught with that bit set as well.
  desk.tap(numLock);  // Num Lock on
  desk.chord(controlL, space);
  desk.tap(numLock);  // and off
  desk.chord(controlL, letterA);
  // This last valid press comes after Ctrl+A, so by the time it is counted a wrongly counted
  // Ctrl+A would have shown too.
  desk.chord(controlL, space);
  ASSERT_TRUE(pump(loop, [&] { return presses >= 4; })) << presses << " presses";
  loop.runPending();
  EXPECT_EQ(presses, 4) << "once held, once under Num Lock, once more; Ctrl+A never";

  // The server gives a key and modifier combination to one client at a time. The rival has its own
  // connection, so it is refused until the first one lets go.
  X11GlobalKeys rival(x.display());
  EXPECT_FALSE(rival.registerHotKey({"space", false, true}, [] {})) << "another client holds the grab";
  keys.unregisterHotKey();
  EXPECT_TRUE(rival.registerHotKey({"space", false, true}, [] {}));
  EXPECT_FALSE(keys.registerHotKey({"no such key", false, false}, [] {}));

  // Escape through XTest reaches whoever grabbed it.
  int escapes = 0;
  ASSERT_TRUE(keys.registerHotKey({"Escape", false, false}, [&] { ++escapes; }));
  rival.sendEscape();
  EXPECT_TRUE(pump(loop, [&] { return escapes == 1; }));
}

TEST(X11Desktop, RawButtonsWithThePointerPosition) {
  Xvfb x;
  ASSERT_FALSE(x.display().empty());
  Desk desk(x.display());
  X11PointerEvents pointer(x.display());
  std::mutex m;
  std::condition_variable cv;
  std::vector<PointerEvent> seen;
  // The events are awaited on a condition variable and no main loop is pumped, so the mutex guards
  // the list between the callback and the test.
  ASSERT_TRUE(pointer.start([&](const PointerEvent& e) {
    std::lock_guard lock(m);
    seen.push_back(e);
    cv.notify_all();
    return true;
  }));
  EXPECT_TRUE(pointer.running());
  // The button fakes below carry no position, so the expected 100, 120 can only come from this
  // move.
  desk.fake(XCB_MOTION_NOTIFY, 0, 100, 120);
  desk.fake(XCB_BUTTON_PRESS, 3);
  desk.fake(XCB_BUTTON_RELEASE, 3);
  std::unique_lock lock(m);
  ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(10), [&] { return seen.size() >= 2; }));
  EXPECT_EQ(seen[0].kind, PointerEvent::Kind::rightDown);
  EXPECT_EQ(seen[1].kind, PointerEvent::Kind::rightUp);
  for (const auto& e : seen) {
    EXPECT_EQ(e.x, 100);
    EXPECT_EQ(e.y, 120);
    EXPECT_EQ(e.clickCount, 1);
  }
  // Press and release may fall on the same time stamp, so equal times are accepted.
  EXPECT_LE(seen[0].time, seen[1].time);
  // Released before stop(), so that a callback waiting for the mutex can finish instead of holding
  // up the shutdown.
  lock.unlock();
  pointer.stop();
  EXPECT_FALSE(pointer.running());
}

TEST(X11Desktop, TheHotKeyOverLive) {
  Xvfb x;
  ASSERT_FALSE(x.display().empty());
  Desk desk(x.display());
  // A stand-in for Live: any process whose name begins with "Ableton Live".
  char* argv[] = {const_cast<char*>("Ableton Live 12 Suite"), const_cast<char*>("30"), nullptr};
  pid_t live = -1;
  // The executable is sleep, but its argv[0] carries the name to be recognised. The 30 seconds
  // bound its life if the test returns before the kill at the end.
  ASSERT_EQ(posix_spawn(&live, "/bin/sleep", nullptr, nullptr, argv, environ), 0);
  // The window carries the real pid of that process, which links the active window to the
  // program's name.
  const auto window = desk.window(static_cast<std::uint32_t>(live), 0, 0, 400, 300, true);
  xcb_ewmh_set_active_window(&desk.ewmh, 0, window);
  desk.sync();

  ZuvirCore::FakeMainLoop loop;
  ZuvirCore::ScopedMainLoop scoped(loop);
  LinuxRunningApps apps(x.display());
  X11GlobalKeys keys(x.display());
  HotKey hotKey(keys);
  int presses = 0;
  hotKey.onPress = [&] { ++presses; };
  ASSERT_TRUE(liveIsFrontmost(apps));
  hotKey.update(ZuvirCore::HotkeyChoice::controlSpace, liveIsFrontmost(apps));
  EXPECT_EQ(hotKey.registered(), ZuvirCore::HotkeyChoice::controlSpace);
  desk.chord(controlL, space);
  EXPECT_TRUE(pump(loop, [&] { return presses == 1; }));

  // Escape goes to Live in front, and to nobody else.
  X11GlobalKeys escapes(x.display());
  int seen = 0;
  ASSERT_TRUE(escapes.registerHotKey({"Escape", false, false}, [&] { ++seen; }));
  MouseWatcher::sendEscape(keys, apps);
  EXPECT_TRUE(pump(loop, [&] { return seen == 1; }));
  // With no active window there is no program in front, so the second sendEscape must leave the
  // count at 1.
  xcb_ewmh_set_active_window(&desk.ewmh, 0, XCB_NONE);
  desk.sync();
  MouseWatcher::sendEscape(keys, apps);
  desk.sync();
  loop.runPending();
  EXPECT_EQ(seen, 1);

  ::kill(live, SIGKILL);
  ::waitpid(live, nullptr, 0);
}
