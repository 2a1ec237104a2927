// Hot key to the wheel's first painted frame, on a private X server.
//
// The real wheel program runs with a temporary home (three pages of twelve
// bubbles, a Live index of 5,000 items shaped like a producer's library) in
// front of a stand-in for Live: a process named "Ableton Live 12 Suite" with
// a window of its own, made the active window. Once the program reports its
// wheel panel prepared, the benchmark presses the program's hot key (Alt
// Space) through XTest, reads the monotonic time of the first frame swapped
// after the show from the program's test-only frame pipe
// (QUORVELLE_ZUVIR_FRAME_PIPE), lets the bloom run, and sends Escape; 20 times.
// The baseline is the same loop against a bare Qt Quick window behind the
// same key grab (this program run with --bare-window).
//
// One line: {"case":"hotkey_to_first_frame","first_open_ms":…,"open_ms":<median>,
// "p90_ms":…,"baseline_ms":<median>,"ratio":open/baseline}
//
// Usage: zuvir_hotkey [--display N] [--runs N] [--shots DIR]
//   --display N  the Xvfb display number to use (default: a free one)
//   --shots DIR  after the timed runs, pictures of the real program: the wheel
//                with a bubble hovered and at rest, the search panel with
//                seven results, and "No matches"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>
#include <xcb/xcb_ewmh.h>
#include <xcb/xcb_keysyms.h>
#include <xcb/xtest.h>

#include <QCursor>
#include <QGuiApplication>
#include <QImage>
#include <QKeyEvent>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <memory>
#include <numbers>
#include <optional>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "QuorvelleZuvir/FrameProbe.hpp"
#include "QuorvelleZuvir/HotKey.hpp"
#include "QuorvelleZuvir/LinuxDesktop.hpp"
#include "QuorvelleZuvir/QtMainLoop.hpp"
#include "ZuvirCore/IndexFile.hpp"
#include "ZuvirCore/Paths.hpp"
#include "ZuvirCore/ZuvirConfig.hpp"
#include "ZuvirPlatform/Folders.hpp"
#include "testing/temp_dir.hpp"

extern char** environ;

namespace fs = std::filesystem;
using ZuvirCore::ItemKind;
using ZuvirCore::ItemRole;
using ZuvirCore::LaunchItem;

namespace {

// The drawing and the pointer positions rely on this size, and startXvfb spells it out again in
// its "1280x800x24" argument, so the two must change together.
constexpr int screenWidth = 1280, screenHeight = 800;
constexpr const char* liveName = "Ableton Live 12 Suite";

// CLOCK_MONOTONIC is shared by all processes on the machine, so a time read here can be subtracted
// from a frame time that another process wrote to the pipe. Wall-clock time could jump between the
// two readings.
long long monotonicNs() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  // Widened before the multiplication so that the seconds cannot overflow a narrower type. 12 s
  // and 345 ns become 12,000,000,345.
  return static_cast<long long>(now.tv_sec) * 1'000'000'000LL + now.tv_nsec;
}

void sleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// Ends the run through main, so every child process is stopped on the way.
[[noreturn]] void fail(const std::string& why) { throw std::runtime_error(why); }

// --- a child process ----------------------------------------------------------------

class Child {
 public:
  // Starts `argv` (argv[0] is what the process calls itself; `file` is run)
  // with `env`; its standard output goes to `out` when given, its errors to
  // `errors`; `keep` stays open in the child.
  Child(const std::string& file, std::vector<std::string> argv, std::vector<std::string> env,
        const fs::path& errors, int out = -1, int keep = -1) {
    // Both vectors hold pointers into the strings of `argv` and `env`. Those are by-value
    // parameters, so the strings stay alive and unmoved until the spawn has returned. Each list
    // must end in a null pointer.
    std::vector<char*> a, e;
    for (auto& s : argv) a.push_back(s.data());
    a.push_back(nullptr);
    for (auto& s : env) e.push_back(s.data());
    e.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The duplicate on descriptor 1 does not inherit close-on-exec, so `out` may come from a pipe
    // opened with O_CLOEXEC. Without `out`, the child's output is discarded and cannot mix with
    // the one result line this program prints.
    if (out >= 0) posix_spawn_file_actions_adddup2(&actions, out, 1);
    else posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    // The log is created afresh for each child and is readable by its owner only.
    posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (keep >= 0) {
      // The descriptor crosses the exec: close-on-exec is off while the child starts.
      const int flags = ::fcntl(keep, F_GETFD);
      ::fcntl(keep, F_SETFD, flags & ~FD_CLOEXEC);
    }
    // A failed spawn does not throw. It leaves pid_ at -1, which started() reports and which turns
    // stop() into a no-op.
    if (posix_spawnp(&pid_, file.c_str(), &actions, nullptr, a.data(), e.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    // Close-on-exec is put back at once, so children started later do not inherit this descriptor.
    // An extra holder of a pipe's write end would keep the reader from seeing its end.
    if (keep >= 0) ::fcntl(keep, F_SETFD, ::fcntl(keep, F_GETFD) | FD_CLOEXEC);
  }
  ~Child() { stop(); }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  bool started() const { return pid_ > 0; }
  // SIGTERM, then SIGKILL after two seconds.
  void stop() {
    // Makes stop() repeatable: run() stops its children explicitly and the destructor calls it
    // again.
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    for (int i = 0; i < 100; ++i) {
      // With WNOHANG the call returns 0 while the child still runs and its pid once it has ended
      // and been reaped. From then on the system may give the number to another process, so pid_
      // is cleared to keep a later stop() from signalling a stranger.
      if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
        pid_ = -1;
        return;
      }
      sleepMs(20);
    }
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  // Positive only while there is a child that still has to be stopped and reaped.
  pid_t pid_ = -1;
};

// --- lines from a pipe ------------------------------------------------------------------

class LineReader {
 public:
  explicit LineReader(int fd) : fd_(fd) {}
  // The next line within `timeoutMs`; none when it did not come.
  std::optional<std::string> next(int timeoutMs) {
    // A fixed end time rather than a fresh timeout for each poll, so a line that arrives in pieces
    // cannot stretch the wait.
    const long long deadline = monotonicNs() + static_cast<long long>(timeoutMs) * 1'000'000;
    for (;;) {
      // The buffer is looked at before the pipe, because one read can bring several lines. If
      // "frame 5\nhidden 9\n" arrives at once, this call returns "frame 5" and the next returns
      // "hidden 9" without reading.
      if (const auto end = buffer_.find('\n'); end != std::string::npos) {
        std::string line = buffer_.substr(0, end);
        buffer_.erase(0, end + 1);
        return line;
      }
      const long long left = (deadline - monotonicNs()) / 1'000'000;
      if (left <= 0) return std::nullopt;
      pollfd p{fd_, POLLIN, 0};
      // Covers both a poll that ran out and one cut short by a signal. The loop goes round and the
      // deadline check above decides whether to go on.
      if (::poll(&p, 1, static_cast<int>(left)) <= 0) continue;
      char chunk[512];
      const auto n = ::read(fd_, chunk, sizeof chunk);
      // A read of 0 means every write end is closed, usually because the program has ended.
      // Returning here reports that straight away instead of sitting out the timeout, which is why
      // the parent must close its own copy of the write end after each spawn.
      if (n <= 0) return std::nullopt;
      buffer_.append(chunk, static_cast<std::size_t>(n));
    }
  }
  // The time of the next event named `name`, skipping others.
  std::optional<long long> event(const std::string& name, int timeoutMs) {
    // The deadline covers the whole search, so a stream of other events cannot prolong it.
    const long long deadline = monotonicNs() + static_cast<long long>(timeoutMs) * 1'000'000;
    for (;;) {
      const long long left = (deadline - monotonicNs()) / 1'000'000;
      if (left <= 0) return std::nullopt;
      const auto line = next(static_cast<int>(left));
      if (!line) return std::nullopt;
      // The added space makes the name match as a whole word: "frame 123" gives 123, while "frames
      // 123" would be passed over. Lines that do not match are consumed, so events have to be
      // awaited in the order in which they are written. A non-numeric remainder makes stoll throw,
      // which ends the run through main.
      if (line->starts_with(name + " ")) return std::stoll(line->substr(name.size() + 1));
    }
  }
  void drain() {
    while (next(0)) {
    }
  }

 private:
  int fd_;
  // Bytes read but not yet returned, which may include an unfinished last line. It belongs to this
  // reader, so a pipe should have one LineReader for its whole life.
  std::string buffer_;
};

// --- the benchmark's own hands on the X server ------------------------------------------

class Desk {
 public:
  explicit Desk(const std::string& display) : c_(xcb_connect(display.c_str(), nullptr)) {
    // xcb_connect returns an object even when it fails, so the error has to be asked for before
    // the setup data is used.
    if (xcb_connection_has_error(c_)) fail("no X server on " + display);
    screen_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
    symbols_ = xcb_key_symbols_alloc(c_);
  }
  ~Desk() {
    xcb_key_symbols_free(symbols_);
    xcb_disconnect(c_);
  }
  // A round trip. The server handles one client's requests in order, so once this reply is back
  // the requests sent before it have been processed. The reply's content is of no interest, but it
  // is heap memory and must be freed.
  void sync() { std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr)); }
  // XTest wants keycodes, which depend on the server's keyboard map, so the keysym is looked up
  // there. The first match is used, and a keysym without a key gives 0.
  xcb_keycode_t key(std::uint32_t sym) {
    xcb_keycode_t* codes = xcb_key_symbols_get_keycode(symbols_, sym);
    const xcb_keycode_t k = codes ? codes[0] : 0;
    std::free(codes);
    return k;
  }
  void fake(std::uint8_t type, std::uint8_t detail, std::int16_t x = 0, std::int16_t y = 0) {
    // For motion, a detail of 0 means absolute coordinates, and the root window names the screen
    // they belong to. Key events carry no window and leave x and y at 0.
    xcb_test_fake_input(c_, type, detail, XCB_CURRENT_TIME, type == XCB_MOTION_NOTIFY ? screen_->root : XCB_NONE, x, y,
                        0);
  }
  // Alt Space, the program's default hot key; the press reaches the server
  // when this returns.
  void hotKey() {
    // Alt has to be down before Space is pressed and stay down until Space is released, or the
    // grab on the combination would not match.
    fake(XCB_KEY_PRESS, key(altL));
    fake(XCB_KEY_PRESS, key(space));
    fake(XCB_KEY_RELEASE, key(space));
    fake(XCB_KEY_RELEASE, key(altL));
    // Only a flush, not sync(): waiting for a reply would add a round trip of the benchmark's own
    // before it starts listening for the frame.
    xcb_flush(c_);
  }
  void tap(std::uint32_t sym) {
    fake(XCB_KEY_PRESS, key(sym));
    fake(XCB_KEY_RELEASE, key(sym));
    sync();
  }
  // Printable Latin-1 characters have keysyms equal to their codes ('b' is 0x62), so each can be
  // passed to tap() directly. Shift is not pressed, so the text must consist of characters that
  // need no modifier, such as lowercase letters.
  void type(const std::string& text) {
    for (const char ch : text) {
      tap(static_cast<std::uint32_t>(static_cast<unsigned char>(ch)));
      sleepMs(30);
    }
  }
  void pointTo(int x, int y) {
    fake(XCB_MOTION_NOTIFY, 0, static_cast<std::int16_t>(x), static_cast<std::int16_t>(y));
    sync();
  }
  bool save(const fs::path& to) {
    // Reads the root window over the whole screen with all colour planes, so the picture shows
    // what is on the display and not just one window.
    auto* image = xcb_get_image_reply(
        c_, xcb_get_image(c_, XCB_IMAGE_FORMAT_Z_PIXMAP, screen_->root, 0, 0, screen_->width_in_pixels,
                          screen_->height_in_pixels, ~0u),
        nullptr);
    if (!image) return false;
    // This QImage only borrows the reply's memory, so `image` may not be freed until the save
    // below is done. Format_RGB32 expects four bytes a pixel, which is how the 24-bit screen
    // started by startXvfb delivers them.
    const QImage picture(xcb_get_image_data(image), screen_->width_in_pixels, screen_->height_in_pixels,
                         QImage::Format_RGB32);
    fs::create_directories(to.parent_path());
    const bool saved = picture.copy().save(QString::fromStdString(to.string()));
    std::free(image);
    return saved;
  }

  // X keysyms, not keycodes: key() translates them for the running server.
  static constexpr std::uint32_t altL = 0xffe9, space = 0x20, escape = 0xff1b, backspace = 0xff08;

 private:
  xcb_connection_t* c_;
  xcb_screen_t* screen_;
  xcb_key_symbols_t* symbols_;
};

// --- the stand-in for Live ------------------------------------------------------------------

// A window laid out like a Live Set in the session view: a control bar, a
// browser on the left, track columns with clip slots, the device view below.
void drawLive(xcb_connection_t* c, xcb_window_t w, xcb_gcontext_t gc) {
  // Changes the shared graphics context's foreground and then fills. Requests run in order, so
  // each rectangle gets its own colour, and later rectangles cover earlier ones. The calls below
  // therefore go from background to detail.
  const auto fill = [&](std::uint32_t colour, int x, int y, int width, int height) {
    xcb_change_gc(c, gc, XCB_GC_FOREGROUND, &colour);
    const xcb_rectangle_t r{static_cast<std::int16_t>(x), static_cast<std::int16_t>(y),
                            static_cast<std::uint16_t>(width), static_cast<std::uint16_t>(height)};
    xcb_poly_fill_rectangle(c, w, gc, 1, &r);
  };
  fill(0x2B2B2B, 0, 0, screenWidth, screenHeight);
  fill(0x3C3C3C, 0, 0, screenWidth, 34);  // control bar
  for (int i = 0; i < 6; ++i) fill(0x555555, 12 + i * 46, 8, 38, 18);
  fill(0xFFA82F, 560, 8, 18, 18);  // play
  fill(0x242424, 0, 36, 210, screenHeight - 36);  // browser
  // The remainder varies the row widths without randomness, so every redraw is the same: row 0 is
  // 190 wide, row 1 is 153 and row 2 is 186. Row 4 is lighter, like a selected entry.
  for (int i = 0; i < 22; ++i) fill(i == 4 ? 0x4A4A4A : 0x333333, 8, 50 + i * 24, 190 - (i * 37) % 70, 14);
  const std::uint32_t colours[] = {0xFF6D5E, 0xF7A82B, 0xE9E35E, 0x8BDA5E, 0x4ED5C9, 0x57A6FF, 0xA77BFF, 0xFF7EC3};
  for (int t = 0; t < 8; ++t) {
    // Eight columns fit the screen: the last starts at 220 + 7 * 132 = 1144 and ends at 1270 of
    // 1280.
    const int x = 220 + t * 132;
    fill(colours[t], x, 40, 126, 20);  // track title
    for (int s = 0; s < 10; ++s) {
      // A fixed pattern that fills four of the ten slots in each track. For track 0 the remainders
      // run 0, 3, 1, 4, 2 and repeat, so slots 0, 2, 5 and 7 hold clips.
      const bool clip = (t * 7 + s * 3) % 5 < 2;
      fill(clip ? colours[t] : 0x363636, x, 66 + s * 30, 126, 26);
      if (clip) fill(0x2B2B2B, x + 4, 72 + s * 30, 10, 14);
    }
    fill(0x3A3A3A, x, 372, 126, 130);  // mixer strip
    fill(0x59D86C, x + 100, 392 - (t * 13) % 40 + 40, 8, 90 - (t * 13) % 40);
  }
  fill(0x1F1F1F, 210, 520, screenWidth - 210, screenHeight - 520);  // device view
  for (int d = 0; d < 3; ++d) {
    const int x = 226 + d * 320;
    fill(0x3F3F3F, x, 536, 300, 240);
    fill(0x6C6C6C, x, 536, 300, 18);
    // Eight knobs in two rows of four: k = 5 is column 1 of row 1, drawn at x + 88 and y = 670.
    for (int k = 0; k < 8; ++k) fill(0xF7A82B, x + 18 + (k % 4) * 70, 580 + (k / 4) * 90, 40, 40);
  }
  xcb_flush(c);
}

// Runs as the stand-in (this program started with argv[0] "Ableton Live 12
// Suite"): maps its window, makes it the active one as a window manager
// would, says "ready" on standard output and redraws until it is stopped.
int standInLive() {
  // A null name means the display comes from the DISPLAY variable, which run() puts into the
  // child's environment.
  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  if (xcb_connection_has_error(c)) return 1;
  xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
  xcb_ewmh_connection_t ewmh{};
  // The property calls below take their atoms from `ewmh`, so these replies must be in first.
  xcb_ewmh_init_atoms_replies(&ewmh, xcb_ewmh_init_atoms(c, &ewmh), nullptr);
  const xcb_window_t w = xcb_generate_id(c);
  // The values must stand in the order of their mask bits, background pixel before event mask.
  // Without the exposure mask the event loop would never be told to redraw.
  const std::uint32_t values[] = {0x2B2B2B, XCB_EVENT_MASK_EXPOSURE};
  xcb_create_window(c, XCB_COPY_FROM_PARENT, w, screen->root, 0, 0, screenWidth, screenHeight, 0,
                    XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK, values);
  const std::string title = std::string(liveName) + " - Night Drive";
  xcb_ewmh_set_wm_name(&ewmh, w, static_cast<std::uint32_t>(title.size()), title.c_str());
  // The pid ties the window to this process, whose argv[0] is the name in liveName. Title and pid
  // are set before the window is mapped, so it does not appear without them.
  xcb_ewmh_set_wm_pid(&ewmh, w, static_cast<std::uint32_t>(::getpid()));
  xcb_map_window(c, w);
  const xcb_gcontext_t gc = xcb_generate_id(c);
  xcb_create_gc(c, gc, w, 0, nullptr);
  xcb_ewmh_set_active_window(&ewmh, 0, w);
  // Only a viewable window can take the focus, so this has to follow the mapping. Neither program
  // started beside this one in run() is a window manager, so the window makes itself active and
  // focused.
  xcb_set_input_focus(c, XCB_INPUT_FOCUS_POINTER_ROOT, w, XCB_CURRENT_TIME);
  // Waits until the server has handled the mapping, the active-window property and the focus, so
  // that "ready" is not announced too early.
  std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
  drawLive(c, w, gc);
  std::puts("ready");
  // Standard output is a pipe here and therefore fully buffered. Without the flush the line would
  // stay in this process and the parent would give up after ten seconds.
  std::fflush(stdout);
  while (xcb_generic_event_t* event = xcb_wait_for_event(c)) {
    // The top bit only marks events sent by another client, so it is masked off before the type is
    // compared.
    if ((event->response_type & 0x7F) == XCB_EXPOSE) drawLive(c, w, gc);
    std::free(event);
  }
  return 0;
}

// --- the baseline: a bare Qt Quick window behind the same key grab ----------------------------

class BareWindow final : public QQuickWindow {
 public:
  BareWindow() {
    // As the wheel's panel: above everything, past the window manager, clear.
    setFlags(Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::BypassWindowManagerHint);
    // The surface format takes effect when the native window is created, so the alpha channel must
    // be requested before the first show(). Without it the transparent colour below would have
    // nothing to work with.
    QSurfaceFormat f = format();
    f.setAlphaBufferSize(8);
    setFormat(f);
    setColor(Qt::transparent);
    probe_ = QuorvelleZuvir::FrameProbe::watching(*this);
  }
  void toggle() {
    if (isVisible()) return dismiss();
    const QPoint at = QCursor::pos();
    // Centres the 534 pixel square on the pointer, 267 being half its side. With the pointer at
    // (640, 400) it covers 373 to 907 across and 133 to 667 down, entirely on the screen.
    setGeometry(at.x() - 267, at.y() - 267, 534, 534);
    // Armed before show(), so that the first frame after it cannot slip by. The pointer is tested
    // because `watching` may have given no probe.
    if (probe_) probe_->arm();
    show();
    raise();
    setKeyboardGrabEnabled(true);
    setMouseGrabEnabled(true);
  }
  void dismiss() {
    setKeyboardGrabEnabled(false);
    setMouseGrabEnabled(false);
    hide();
    // close() waits for this word on the pipe after it has sent Escape. It is written after
    // hide(), so the next press finds the window invisible and toggle() opens it again.
    QuorvelleZuvir::FrameProbe::note("hidden");
  }

 protected:
  void keyPressEvent(QKeyEvent* event) override {
    if (event->key() == Qt::Key_Escape) dismiss();
  }

 private:
  std::unique_ptr<QuorvelleZuvir::FrameProbe> probe_;
};

int bareWindow(int argc, char** argv) {
  ::setenv("QT_QPA_PLATFORM", "xcb", 1);
  QGuiApplication app(argc, argv);
  QuorvelleZuvir::QtMainLoop loop;
  ZuvirCore::ScopedMainLoop installed(loop);
  BareWindow window;
  QQmlEngine engine;
  QQmlComponent component(&engine);
  component.setData(R"(import QtQuick
Rectangle { width: 534; height: 534; radius: 267; color: "#801B1B1B" })",
                    QUrl());
  auto* content = qobject_cast<QQuickItem*>(component.create());
  // create() returns null when the QML did not load. Leaving here closes the pipe, so the parent
  // fails at once instead of waiting for "prepared".
  if (!content) return 1;
  content->setParentItem(window.contentItem());
  QuorvelleZuvir::X11GlobalKeys keys;
  QuorvelleZuvir::HotKey hotKey(keys);
  hotKey.onPress = [&window] { window.toggle(); };
  // Has to be the combination that Desk::hotKey sends, or no press would reach toggle().
  hotKey.update(ZuvirCore::HotkeyChoice::optionSpace, true);
  if (!hotKey.registered()) return 1;
  // Sent only once the key is registered, because drive() begins pressing as soon as it reads
  // this.
  QuorvelleZuvir::FrameProbe::note("prepared");
  return QGuiApplication::exec();
}

// --- the temporary home ----------------------------------------------------------------------

// A library like a producer's: Live's devices, their presets and racks,
// drum kits, packs, Max devices and plug-ins of a dozen makers with their
// presets; 5,000 items in all.
// The items of a producer's library, each id once.
struct ItemList {
  std::vector<LaunchItem> out;
  std::set<std::string> ids;

  void add(std::string id, std::string name, ItemKind kind, std::string source, std::string folder,
           std::optional<ItemRole> role, std::optional<std::string> format = std::nullopt,
           std::optional<std::string> target = std::nullopt) {
    // A repeated id is dropped without a word and `out` does not grow. Generated names do collide,
    // and producerLibrary simply draws again until it has enough. The set takes a copy of the id,
    // so the original can still be moved below.
    if (!ids.insert(id).second) return;
    out.push_back({std::move(id), std::move(name), kind, std::move(source), std::move(folder), role, std::move(format),
                   std::move(target), std::nullopt});
  }
};

// Live's own devices.
void addLiveDevices(ItemList& items) {
  struct Device {
    const char* name;
    const char* root;
    ItemRole role;
  };
  const Device devices[] = {
      {"Operator", "instruments", ItemRole::instrument},     {"Wavetable", "instruments", ItemRole::instrument},
      {"Drift", "instruments", ItemRole::instrument},        {"Analog", "instruments", ItemRole::instrument},
      {"Simpler", "instruments", ItemRole::instrument},      {"Sampler", "instruments", ItemRole::instrument},
      {"Meld", "instruments", ItemRole::instrument},         {"Collision", "instruments", ItemRole::instrument},
      {"Electric", "instruments", ItemRole::instrument},     {"Tension", "instruments", ItemRole::instrument},
      {"Drum Rack", "instruments", ItemRole::instrument},    {"Instrument Rack", "instruments", ItemRole::instrument},
      {"Reverb", "audio_effects", ItemRole::effect},         {"Hybrid Reverb", "audio_effects", ItemRole::effect},
      {"Echo", "audio_effects", ItemRole::effect},           {"Delay", "audio_effects", ItemRole::effect},
      {"Compressor", "audio_effects", ItemRole::effect},     {"Glue Compressor", "audio_effects", ItemRole::effect},
      {"EQ Eight", "audio_effects", ItemRole::effect},       {"EQ Three", "audio_effects", ItemRole::effect},
      {"Saturator", "audio_effects", ItemRole::effect},      {"Roar", "audio_effects", ItemRole::effect},
      {"Auto Filter", "audio_effects", ItemRole::effect},    {"Chorus-Ensemble", "audio_effects", ItemRole::effect},
      {"Phaser-Flanger", "audio_effects", ItemRole::effect}, {"Utility", "audio_effects", ItemRole::effect},
      {"Limiter", "audio_effects", ItemRole::effect},        {"Multiband Dynamics", "audio_effects", ItemRole::effect},
      {"Drum Buss", "audio_effects", ItemRole::effect},      {"Spectral Resonator", "audio_effects", ItemRole::effect},
      {"Arpeggiator", "midi_effects", ItemRole::midi},       {"Chord", "midi_effects", ItemRole::midi},
      {"Scale", "midi_effects", ItemRole::midi},             {"Note Length", "midi_effects", ItemRole::midi},
      {"Random", "midi_effects", ItemRole::midi},            {"Velocity", "midi_effects", ItemRole::midi},
  };
  // The id is root and name, as in "instruments/Operator". Devices are added before anything else,
  // so that one is the library's first item.
  for (const auto& d : devices)
    items.add(std::string(d.root) + "/" + d.name, d.name, ItemKind::device, "Live", "", d.role);
}

const char* const adjectives[] = {"Deep",  "Warm",    "Dark",   "Bright", "Wide",   "Dusty", "Glassy", "Punchy",
                                  "Lush",  "Vintage", "Airy",   "Gritty", "Soft",   "Big",   "Tight",  "Hollow",
                                  "Moody", "Crushed", "Silky",  "Metallic"};
// The order matters: the eight drum sounds stand at index 16 to 23, and addGeneratedItem picks the
// names of drum kits from exactly that range.
const char* const sounds[] = {"Sub Bass", "Reese Bass", "Pluck",  "Pad",   "Lead",  "Keys",     "Bell",    "Strings",
                              "Choir",    "Stab",       "Arp",    "Drone", "Brass", "Organ",    "Texture", "Sweep",
                              "Kick",     "Snare",      "Hat",    "Clap",  "Perc",  "Tom",      "Riser",   "Impact"};
const char* const effects[] = {"Plate",    "Hall",       "Room",       "Tape Delay", "Ping Pong", "Bus Glue",
                               "Vocal Chain", "Drum Smash", "Sidechain", "Low Cut",    "Air Boost", "Saturation",
                               "Lo-Fi",    "Wide Stereo", "Master Chain", "Filter Sweep"};
struct Maker {
  const char* name;
  const char* products[3];
};
const Maker makers[] = {
    {"Nordlicht Audio", {"Aurora Synth", "Polar Verb", "Ice Delay"}},
    {"Kettle & Drum", {"Brass Kettle", "Drum Foundry", "Snare Forge"}},
    {"Saltmarsh", {"Tide Comp", "Marsh EQ", "Brine Saturator"}},
    {"Ohm Garden", {"Moss Pad", "Fern Keys", "Root Bass"}},
    {"Quartz Labs", {"Quartz FM", "Prism Chorus", "Facet Limiter"}},
    {"Tinfoil", {"Foil Crusher", "Tin Echo", "Wrapper"}},
    {"Velvet Circuit", {"Velvet Poly", "Circuit Mono", "Fuzz Bloom"}},
    {"Harbor Sound", {"Harbor Strings", "Lighthouse Reverb", "Dock Gate"}},
    {"Mono Mesa", {"Mesa Lead", "Canyon Delay", "Dust Tape"}},
    {"Kiln", {"Kiln Drive", "Ember Synth", "Ash Filter"}},
    {"Paper Planes", {"Glide Arp", "Fold Chords", "Crease Vocoder"}},
    {"Sunday Sessions", {"Sunday Keys", "Brunch Bass", "Lazy Comp"}},
};
const char* const packs[] = {"Drum Essentials", "Synth Essentials", "Lost and Found", "Mood Reel", "Chop and Swing",
                             "Inspired by Nature", "Skitter and Step", "Voice Box"};
const char* const liveInstruments[] = {"Operator", "Wavetable", "Drift", "Analog", "Simpler", "Meld"};

// Each maker's products, as VST3 and Audio Unit plug-ins.
void addPlugins(ItemList& items) {
  for (const auto& m : makers) {
    for (int p = 0; p < 3; ++p) {
      const std::string product = m.products[p];
      // The role is read from words in the product's name: "Aurora Synth" becomes an instrument,
      // "Polar Verb" matches none of them and becomes an effect. A new product needs one of these
      // words to count as an instrument.
      const bool instrument = product.find("Synth") != std::string::npos || product.find("Pad") != std::string::npos ||
                              product.find("Keys") != std::string::npos || product.find("Bass") != std::string::npos ||
                              product.find("Lead") != std::string::npos || product.find("Poly") != std::string::npos ||
                              product.find("Strings") != std::string::npos || product.find("FM") != std::string::npos ||
                              product.find("Kettle") != std::string::npos || product.find("Foundry") != std::string::npos;
      // Each product is listed twice under the same name. The format is part of the id, which
      // keeps both entries, and a search by name meets the VST3 one first.
      for (const char* format : {"VST3", "AU"}) {
        items.add(std::string("plugins/") + format + "/" + m.name + "/" + product, product, ItemKind::plugin, m.name, "",
                  instrument ? ItemRole::instrument : ItemRole::effect, std::string(format));
      }
    }
  }
}

// One generated preset, rack, pack sound, plug-in preset or Max device.
void addGeneratedItem(ItemList& items, std::mt19937& random) {
  const std::string adjective = adjectives[random() % std::size(adjectives)];
  // One draw out of ten sets the mix: 0 to 3 is an instrument preset, 4 and 5 a rack or kit, 6 and
  // 7 a pack sound, 8 a plug-in preset and 9 a Max device.
  const std::size_t pick = random() % 10;
  if (pick < 4) {
    // A preset of one of Live's instruments.
    const std::string device = liveInstruments[random() % std::size(liveInstruments)];
    const std::string sound = sounds[random() % std::size(sounds)];
    // About one preset in three gets a number from 1 to 9. "Warm Pad 4" for Drift, for example,
    // has the id "instruments/Drift/Pad/Warm Pad 4.adv" and the folder "Drift / Pad".
    const std::string name = adjective + " " + sound + (random() % 3 == 0 ? " " + std::to_string(random() % 9 + 1) : "");
    items.add("instruments/" + device + "/" + sound + "/" + name + ".adv", name, ItemKind::preset, "Live",
              device + " / " + sound, ItemRole::instrument, std::nullopt, device);
  } else if (pick < 6) {
    // A rack or a drum kit.
    const bool kit = random() % 2 == 0;
    // Gives names such as "Kit-Dusty Snare" or "Dusty Plate". The "Kit-" prefix is what
    // producerWheel searches for to fill a bubble on the Drums page.
    const std::string name = kit ? "Kit-" + adjective + " " + sounds[16 + random() % 8]
                                 : adjective + " " + effects[random() % std::size(effects)];
    items.add(std::string(kit ? "drums/" : "audio_effects/Audio Effect Rack/") + name + ".adg", name, ItemKind::rack, "Live",
              kit ? "Drums" : "Audio Effect Rack", kit ? ItemRole::instrument : ItemRole::effect);
  } else if (pick < 8) {
    // A pack's preset.
    const std::string pack = packs[random() % std::size(packs)];
    const std::string sound = sounds[random() % std::size(sounds)];
    const std::string name = adjective + " " + sound + " " + std::to_string(random() % 40 + 1);
    items.add("packs/" + pack + "/Sounds/" + sound + "/" + name + ".adg", name, ItemKind::rack, "Packs",
              pack + " / " + sound, ItemRole::instrument);
  } else if (pick < 9) {
    // A plug-in preset.
    const auto& m = makers[random() % std::size(makers)];
    const std::string product = m.products[random() % 3];
    const std::string name = adjective + " " + sounds[random() % std::size(sounds)];
    // The role stays empty here, unlike in the other branches, and the last argument names the
    // product the preset belongs to.
    items.add("user_library/Presets/" + product + "/" + name + ".vstpreset", name, ItemKind::preset, "User Library",
              "Presets / " + product, std::nullopt, std::nullopt, product);
  } else {
    // A Max device.
    const std::string name = adjective + " " + (random() % 2 ? "LFO" : "Envelope Follower") + " " +
                             std::to_string(random() % 20 + 1);
    items.add("max_for_live/" + name + ".amxd", name, ItemKind::max, "Max for Live", "", ItemRole::effect);
  }
}

// The devices and plug-ins make up 36 + 72 = 108 items, and generated ones fill the rest, 4,892
// for a count of 5,000. The loop ends only when the count is reached, so it needs enough distinct
// ids: instrument presets alone allow 6 * 20 * 24 * 10 = 28,800.
std::vector<LaunchItem> producerLibrary(std::size_t count) {
  ItemList items;
  addLiveDevices(items);
  addPlugins(items);
  // The fixed seed gives the same sequence of draws in each run, so runs of one build are measured
  // against the same library.
  std::mt19937 random(7);
  while (items.out.size() < count) addGeneratedItem(items, random);
  // The move is written out because `items.out` is a member, which a return statement would
  // otherwise copy.
  return std::move(items.out);
}

ZuvirCore::ZuvirConfig producerWheel(const std::vector<LaunchItem>& library) {
  ZuvirCore::ZuvirConfig config;
  config.setupDone = true;
  // Must agree with the twelve entries in each page below and with the assignment loop.
  config.settings.zuvirSize = 12;
  config.settings.zuvirScale = 1.0;
  const char* names[] = {"Synths", "Drums", "Mix"};
  for (int p = 0; p < 3; ++p) config.pages[static_cast<std::size_t>(p)].name = names[p];
  // Looks for an exact name first, then for the first item that contains the text, then falls back
  // on the first item, so the library must not be empty. "Echo" is thus the device and not "Tin
  // Echo", while "Pad" among the presets finds the first with a name like "Warm Pad". Both
  // searches are case-sensitive.
  const auto byName = [&](std::string_view name, std::optional<ItemKind> kind = std::nullopt) -> std::string {
    for (const auto& item : library)
      if (item.name == name && (!kind || item.kind == *kind)) return item.id;
    for (const auto& item : library)
      if (item.name.find(name) != std::string::npos && (!kind || item.kind == *kind)) return item.id;
    return library.front().id;
  };
  // Exactly three pages of twelve ids: the loops below index them without a check.
  const std::vector<std::vector<std::string>> pages = {
      {byName("Operator"), byName("Wavetable"), byName("Drift"), byName("Analog"), byName("Meld"),
       byName("Aurora Synth"), byName("Moss Pad"), byName("Velvet Poly"), byName("Sub Bass", ItemKind::preset),
       byName("Pluck", ItemKind::preset), byName("Pad", ItemKind::preset), byName("Arpeggiator")},
      {byName("Drum Rack"), byName("Simpler"), byName("Sampler"), byName("Drum Foundry"), byName("Kit-", ItemKind::rack),
       byName("Kick", ItemKind::preset), byName("Snare", ItemKind::preset), byName("Hat", ItemKind::preset),
       byName("Drum Buss"), byName("Snare Forge"), byName("Clap", ItemKind::preset), byName("Perc", ItemKind::preset)},
      {byName("EQ Eight"), byName("Compressor"), byName("Glue Compressor"), byName("Reverb"), byName("Echo"),
       byName("Saturator"), byName("Utility"), byName("Limiter"), byName("Polar Verb"), byName("Tide Comp"),
       byName("Marsh EQ"), byName("Hybrid Reverb")},
  };
  for (int p = 0; p < 3; ++p)
    for (int i = 0; i < 12; ++i)
      config.assign(ZuvirCore::Slot::item(pages[static_cast<std::size_t>(p)][static_cast<std::size_t>(i)]), i,
                    ZuvirCore::ZuvirRef::page(p));
  config.activePage = 0;
  return config;
}

void writeHome(const fs::path& home) {
  // The paths below are asked for while this guard is alive. The programs started later are given
  // the same directory through HOME.
  ZuvirPlatform::Folders::ScopedFolders folders(home);
  fs::create_directories(ZuvirCore::Paths::supportDir());
  // One library serves both files, so each id the wheel's pages refer to is also in the index.
  const auto library = producerLibrary(5000);
  const double now = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
  if (!ZuvirCore::ZuvirConfig::writePrivate(ZuvirCore::IndexFile(library, now, true).encoded(), ZuvirCore::Paths::index()))
    fail("could not write the index");
  if (!ZuvirCore::ZuvirConfig::writePrivate(producerWheel(library).encoded(), ZuvirCore::Paths::config()))
    fail("could not write the configuration");
}

// --- one measured program ---------------------------------------------------------------------

struct Opens {
  double firstMs = 0;
  std::vector<double> ms;  // every open, the first among them
};

// Sorts its own copy, so the caller keeps the order in which the opens happened. The list must not
// be empty. With 20 values the result is the mean of the tenth and eleventh.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

double percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  // Nearest rank, with no interpolation: 0.9 of 20 values is rank 18, index 17. The list must not
  // be empty and p must be above 0, or the subtraction would go below zero.
  const std::size_t at = static_cast<std::size_t>(std::ceil(p * static_cast<double>(v.size()))) - 1;
  return v[std::min(at, v.size() - 1)];
}

// Presses the hot key until a frame answers (the key is grabbed only once
// the program saw Live in front); the time of that first open.
std::optional<double> firstOpen(Desk& desk, LineReader& probe) {
  for (int attempt = 0; attempt < 20; ++attempt) {
    // Taken anew for each attempt, so the seconds spent on unanswered presses do not count towards
    // the first open.
    const long long pressed = monotonicNs();
    desk.hotKey();
    // The event carries the time of the frame itself, so delays in the pipe or in waking this
    // process do not enter the result. A difference of 23,400,000 ns gives 23.4 ms.
    if (const auto frame = probe.event("frame", 1000)) return static_cast<double>(*frame - pressed) / 1e6;
  }
  return std::nullopt;
}

bool close(Desk& desk, LineReader& probe) {
  desk.tap(Desk::escape);
  const bool hidden = probe.event("hidden", 3000).has_value();
  sleepMs(150);
  probe.drain();
  return hidden;
}

Opens measure(Desk& desk, LineReader& probe, int runs) {
  Opens opens;
  const auto first = firstOpen(desk, probe);
  if (!first) fail("the hot key never opened a window");
  opens.firstMs = *first;
  opens.ms.push_back(*first);
  sleepMs(400);
  if (!close(desk, probe)) fail("Escape did not close the window");
  // The first open already counts as one, so 20 runs mean 19 more here.
  while (static_cast<int>(opens.ms.size()) < runs) {
    // Read before the key is sent, so the cost of sending belongs to the measured time.
    const long long pressed = monotonicNs();
    desk.hotKey();
    // No second try as in firstOpen: the grab has been shown to work by now, so a missing frame is
    // an error and not a matter of waiting.
    const auto frame = probe.event("frame", 5000);
    if (!frame) fail("no frame after the hot key");
    opens.ms.push_back(static_cast<double>(*frame - pressed) / 1e6);
    // The bloom runs its course before Escape, as when a bubble is chosen.
    sleepMs(400);
    if (!close(desk, probe)) fail("Escape did not close the window");
  }
  return opens;
}

void shoot(Desk& desk, LineReader& probe, const fs::path& dir) {
  const int cx = screenWidth / 2, cy = screenHeight / 2;
  // The pictures count on the wheel opening around the screen's centre, from which the bubble's
  // position below is worked out.
  desk.pointTo(cx, cy);
  desk.hotKey();
  if (!probe.event("frame", 5000)) fail("no frame for the pictures");
  sleepMs(700);
  // The second bubble, 30° clockwise from the top.
  desk.pointTo(cx + static_cast<int>(172 * std::sin(std::numbers::pi / 6)), cy - static_cast<int>(172 * std::cos(std::numbers::pi / 6)));
  // The pointer now rests near (726, 252), about 86 to the right of the centre and 148 above it.
  // The pause lets the hover show before the picture is taken.
  sleepMs(500);
  if (!desk.save(dir / "wheel-hovered.png")) fail("could not save a picture");
  // Nothing hovered: the hub's search hint.
  desk.pointTo(cx, cy);
  sleepMs(400);
  if (!desk.save(dir / "wheel-at-rest.png")) fail("could not save a picture");
  desk.type("bass");
  sleepMs(900);
  if (!desk.save(dir / "search-seven-results.png")) fail("could not save a picture");
  // One backspace for each letter of "bass", so the next query starts from an empty field. The
  // count must follow the word.
  for (int i = 0; i < 4; ++i) desk.tap(Desk::backspace);
  desk.type("zqxv");
  sleepMs(900);
  if (!desk.save(dir / "search-no-matches.png")) fail("could not save a picture");
  // Two Escapes are needed here: this one for the typed query and the one inside close() for the
  // window.
  desk.tap(Desk::escape);  // the query
  sleepMs(200);
  close(desk, probe);
}

// Starts Xvfb; ":N" once it answers.
std::string startXvfb(std::optional<int> number, std::unique_ptr<Child>& server, const fs::path& logs) {
  int fds[2];
  if (::pipe(fds) != 0) fail("no pipe");
  std::vector<std::string> argv = {"Xvfb"};
  // With a number, the server is told which display to use. Without one it chooses a free display
  // itself, and in either case the name is taken from what it writes to the pipe.
  if (number) argv.push_back(":" + std::to_string(*number));
  // The compositor started in run() needs the Composite extension. The screen size repeats the
  // constants at the top.
  for (const char* a : {"-nolisten", "tcp", "-screen", "0", "1280x800x24", "+extension", "Composite", "-displayfd"})
    argv.emplace_back(a);
  // The descriptor is passed as a number in text. That works because Child keeps it open across
  // the exec under the same number.
  argv.push_back(std::to_string(fds[1]));
  // Stored in the caller's pointer before anything below can fail, so the server is stopped even
  // when this function throws.
  server = std::make_unique<Child>("Xvfb", argv, std::vector<std::string>{}, logs / "xvfb.txt", -1, fds[1]);
  ::close(fds[1]);
  LineReader reader(fds[0]);
  const auto line = reader.next(10000);
  ::close(fds[0]);
  if (!server->started() || !line || line->empty()) fail("Xvfb did not start");
  return ":" + *line;
}

}  // namespace

int run(int argc, char** argv) {
  const std::string self = fs::read_symlink("/proc/self/exe").string();
  // Both child modes are handled before the options and the temporary home, so a child sets up
  // nothing of the benchmark's own.
  if (argc >= 2 && std::strcmp(argv[1], "--stand-in-live") == 0) return standInLive();
  if (argc >= 2 && std::strcmp(argv[1], "--bare-window") == 0) return bareWindow(argc, argv);

  std::optional<int> displayNumber;
  int runs = 20;
  std::optional<fs::path> shots;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string flag = argv[i];
    if (flag == "--display") displayNumber = std::atoi(argv[i + 1]);
    else if (flag == "--runs") runs = std::max(2, std::atoi(argv[i + 1]));
    else if (flag == "--shots") shots = fs::absolute(argv[i + 1]);
    else fail("unknown flag " + flag);
  }

  testing_support::TempDir top;
  const fs::path home = top / "home", logs = top / "logs", runtime = top / "run";
  fs::create_directories(logs);
  fs::create_directories(runtime);
  // A runtime directory is expected to be accessible to its owner only.
  fs::permissions(runtime, fs::perms::owner_all);
  writeHome(home);

  // Declared after `top`, like the other children, and so destroyed before it: the processes have
  // ended by the time the temporary directory goes.
  std::unique_ptr<Child> server;
  const std::string display = startXvfb(displayNumber, server, logs);
  // The environment is built from nothing, so the user's own display, theme or Qt settings do not
  // reach the measured programs. Only PATH is passed on.
  std::vector<std::string> env = {"HOME=" + home.string(), "DISPLAY=" + display, "XDG_RUNTIME_DIR=" + runtime.string(),
                                  "QT_QPA_PLATFORM=xcb"};
  if (const char* path = std::getenv("PATH")) env.push_back(std::string("PATH=") + path);
  // Translucent windows drawn over what lies under them, as on a desktop.
  Child compositor("xcompmgr", {"xcompmgr"}, env, logs / "xcompmgr.txt");

  int ready[2];
  if (::pipe2(ready, O_CLOEXEC) != 0) fail("no pipe");
  Child live(self, {liveName, "--stand-in-live"}, env, logs / "live.txt", ready[1]);
  ::close(ready[1]);
  LineReader liveSays(ready[0]);
  // An empty optional also differs from "ready", so a timeout or an early exit fails here too. The
  // hot key needs Live in front, so nothing may be measured before this.
  if (!live.started() || liveSays.next(10000) != "ready") fail("the stand-in for Live did not start");
  Desk desk(display);
  // In the middle of the screen, a window centred on the pointer fits without being cut off.
  desk.pointTo(screenWidth / 2, screenHeight / 2);

  // Runs the wheel and the baseline through the same steps, so that the two medians can be
  // compared.
  const auto drive = [&](const std::string& file, std::vector<std::string> argv, const char* log, bool pictures) {
    int frames[2];
    if (::pipe2(frames, O_CLOEXEC) != 0) fail("no pipe");
    // A copy, because the descriptor's number belongs to this one program and must not stay in the
    // shared environment.
    auto childEnv = env;
    childEnv.push_back("QUORVELLE_ZUVIR_FRAME_PIPE=" + std::to_string(frames[1]));
    Child program(file, std::move(argv), childEnv, logs / log, -1, frames[1]);
    ::close(frames[1]);
    LineReader probe(frames[0]);
    if (!program.started() || !probe.event("prepared", 30000)) {
      fail(std::string("no prepared window from ") + file + " (see " + (logs / log).string() + ")");
    }
    const Opens opens = measure(desk, probe, runs);
    // Comes after the timed runs, so that typing and saving pictures cannot influence them.
    if (pictures && shots) shoot(desk, probe, *shots);
    // The program is stopped before the read end is closed, so it is not left writing to a pipe
    // without a reader.
    program.stop();
    ::close(frames[0]);
    return opens;
  };
  const Opens wheel = drive(QUORVELLE_ZUVIR_PROGRAM, {QUORVELLE_ZUVIR_PROGRAM}, "program.txt", true);
  // Must come after the first program has stopped, which drive() sees to before it returns: X lets
  // only one client at a time grab a key combination.
  const Opens bare = drive(self, {self, "--bare-window"}, "bare.txt", false);

  // The wheel's median includes its first open, as does the baseline's. Medians of 30 ms and 20 ms
  // print a ratio of 1.50, so values above 1 mean the wheel is slower than a bare window.
  const double open = median(wheel.ms), baseline = median(bare.ms);
  std::printf(
      "{\"case\":\"hotkey_to_first_frame\",\"first_open_ms\":%.2f,\"open_ms\":%.2f,\"p90_ms\":%.2f,"
      "\"baseline_ms\":%.2f,\"ratio\":%.2f}\n",
      wheel.firstMs, open, percentile(wheel.ms, 0.9), baseline, open / baseline);
  // The server's clients are stopped before the server, so they do not lose their connection while
  // running. The destructors that follow find nothing left to do.
  live.stop();
  compositor.stop();
  server->stop();
  return 0;
}

int main(int argc, char** argv) {
  // Catching here also ensures that the stack is unwound. An exception without a handler may end
  // the process without running destructors, which would leave Xvfb and the other children behind.
  try {
    return run(argc, argv);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "zuvir_hotkey: %s\n", e.what());
    return 1;
  }
}
