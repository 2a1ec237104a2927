#pragma once
// The desktop seams on Linux: running programs from /proc, the front
// program and the window list from the window manager's EWMH properties,
// the global hot key as a passive key grab, Escape through XTest, and
// pointer buttons from XInput 2 raw events. Each X11 seam has its own
// connection (not Qt's) and hands its callbacks to the main loop. Without
// an X server (no display, or Wayland without XWayland) there is no front
// program and no window, and the hot key and pointer events are refused;
// processes are still listed.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "ZuvirPlatform/Compositor.hpp"
#include "ZuvirPlatform/Desktop.hpp"

namespace QuorvelleZuvir {

class X11Connection;

// The wheel program's own identifier (RunningCopy::bundleID).
std::string_view wheelIdentifier();

struct ProcessIdentity {
  std::optional<std::string> bundleID;
  std::optional<std::filesystem::path> bundlePath;
  bool operator==(const ProcessIdentity&) const = default;
};

// An executable named "QuorvelleZuvir" is the wheel program; an executable or
// argv[0] whose file name (split at "/" and "\") begins with "Ableton Live"
// is Live (which runs here only under a compatibility layer). The bundle is
// the ".app" folder around "Contents/MacOS/" when there is one, else the
// executable's folder.
ProcessIdentity processIdentity(const std::filesystem::path& executable, std::string_view argv0);

// Whether a process whose environment (NUL-separated, as /proc/<pid>/environ
// gives it) is `theirs` belongs to the desktop session of `ours`: the same X
// display (the screen number aside) or Wayland display when both name one,
// else the same login session; with nothing to tell, yes.
bool sameDesktopSession(std::string_view theirs, std::string_view ours);

// A running copy of Live: its identifier is "com.ableton.live" or begins
// with it.
bool isLive(const ZuvirPlatform::RunningApp& app);
// Whether the program in front is Live.
bool liveIsFrontmost(const ZuvirPlatform::RunningApps& apps);

class LinuxRunningApps final : public ZuvirPlatform::RunningApps {
 public:
  // `display`: the X display for the front program ($DISPLAY when none).
  explicit LinuxRunningApps(std::optional<std::string> display = std::nullopt,
                            std::filesystem::path proc = "/proc");
  ~LinuxRunningApps() override;

  // Our user's processes, by pid; a zombie is terminated. Wheel copies of
  // another desktop session (readable environment) are not listed. A process
  // seen before, running the same executable, keeps what its command line
  // and environment said: a scan reads little more than each executable's
  // link.
  std::vector<ZuvirPlatform::RunningApp> list() const override;
  std::optional<std::int32_t> frontmostPID() const override;
  // Polled every second on the main loop while someone watches.
  ZuvirPlatform::Subscription watch(Changed onChange) override;
  // From the root window's _NET_ACTIVE_WINDOW changes.
  ZuvirPlatform::Subscription watchFrontmost(std::function<void(std::optional<std::int32_t>)> onChange) override;

 private:
  struct State;
  struct Seen;
  std::filesystem::path proc_;
  std::unique_ptr<X11Connection> x_;
  std::shared_ptr<State> state_;
  std::unique_ptr<Seen> seen_;
};

// The one list of the program's own desktop, shared so that its watchers
// share one poll of /proc.
LinuxRunningApps& desktopRunningApps();

class X11WindowList final : public ZuvirPlatform::WindowList {
 public:
  explicit X11WindowList(std::optional<std::string> display = std::nullopt);
  ~X11WindowList() override;
  std::vector<ZuvirPlatform::ListedWindow> read(std::int32_t pid, bool onScreenOnly) const override;

 private:
  std::unique_ptr<X11Connection> x_;
  mutable std::mutex mutex_;
};

class X11GlobalKeys final : public ZuvirPlatform::GlobalKeys {
 public:
  explicit X11GlobalKeys(std::optional<std::string> display = std::nullopt);
  ~X11GlobalKeys() override;
  bool registerHotKey(const ZuvirPlatform::KeyCombo& combo, std::function<void()> onPress) override;
  void unregisterHotKey() override;
  void sendEscape() override;

  // The keysym for a key name ("space", "grave", "F13", "a", "Escape").
  static std::optional<std::uint32_t> keysym(std::string_view name);

 private:
  struct State;
  std::unique_ptr<X11Connection> x_;
  std::shared_ptr<State> state_;
};

class X11PointerEvents final : public ZuvirPlatform::PointerEvents {
 public:
  explicit X11PointerEvents(std::optional<std::string> display = std::nullopt);
  ~X11PointerEvents() override;
  // Observes only: X11 lets no client swallow another's clicks, so the
  // handler's answer is ignored. clickCount is always 1.
  bool start(Handler handler) override;
  void stop() override;
  bool running() const override;

 private:
  struct State;
  std::unique_ptr<X11Connection> x_;
  std::shared_ptr<State> state_;
};

// A compositing manager holds the screen's _NET_WM_CM_S<n> selection while
// it runs; XFixes reports each change of its owner, so a compositor that
// starts or stops is followed without polling.
class X11Compositor final : public ZuvirPlatform::Compositor {
 public:
  explicit X11Compositor(std::optional<std::string> display = std::nullopt);
  ~X11Compositor() override;
  bool running() const override;
  ZuvirPlatform::Subscription watch(Changed onChange) override;

 private:
  struct State;
  std::unique_ptr<X11Connection> x_;
  std::shared_ptr<State> state_;
};

// The compositor of the program's own display: on Qt's X11 platform the
// X server's; on any other (the offscreen one of tests) one that always runs,
// so nothing is cut.
ZuvirPlatform::Compositor& desktopCompositor();

}  // namespace QuorvelleZuvir
