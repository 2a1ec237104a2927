#pragma once
// What the wheel program asks of the desktop: running programs and the one in
// front, the window list, a global hot key, pointer gestures and the login
// item. Each is an interface with a fake here; the X11 and XDG versions come
// with the program.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ZuvirPlatform/Subscription.hpp"

namespace ZuvirPlatform {

// --- running programs ----------------------------------------------------

struct RunningApp {
  std::int32_t pid = 0;
  std::optional<std::string> bundleID;             // the program's identifier
  std::optional<std::filesystem::path> bundlePath;  // where it is installed
  bool terminated = false;
  bool operator==(const RunningApp&) const = default;
};

class RunningApps {
 public:
  using Changed = std::function<void(const std::vector<RunningApp>& before, const std::vector<RunningApp>& after)>;
  virtual ~RunningApps() = default;
  virtual std::vector<RunningApp> list() const = 0;
  // The program whose window has the keyboard focus, when known.
  virtual std::optional<std::int32_t> frontmostPID() const = 0;
  // Called (on the main thread) whenever the list changes.
  [[nodiscard]] virtual Subscription watch(Changed onChange) = 0;
  // Called whenever the frontmost program changes.
  [[nodiscard]] virtual Subscription watchFrontmost(std::function<void(std::optional<std::int32_t>)> onChange) = 0;
};

class FakeRunningApps final : public RunningApps {
 public:
  std::vector<RunningApp> list() const override { return apps_; }
  std::optional<std::int32_t> frontmostPID() const override { return front_; }
  Subscription watch(Changed onChange) override;
  Subscription watchFrontmost(std::function<void(std::optional<std::int32_t>)> onChange) override;
  // Replaces the list and tells the watchers.
  void setApps(std::vector<RunningApp> apps);
  void setFrontmost(std::optional<std::int32_t> pid);

 private:
  std::vector<RunningApp> apps_;
  std::optional<std::int32_t> front_;
  std::vector<std::pair<int, Changed>> watchers_;
  std::vector<std::pair<int, std::function<void(std::optional<std::int32_t>)>>> frontWatchers_;
  int next_ = 0;
};

// --- windows ----------------------------------------------------------------

// A rectangle in points, origin at the top left of the primary screen, y
// growing downwards.
struct Rect {
  double x = 0, y = 0, width = 0, height = 0;
  bool operator==(const Rect&) const = default;
};

struct ListedWindow {
  std::int32_t pid = 0;
  int layer = 0;  // 0 for ordinary windows
  Rect bounds;
  bool onScreen = false;
  double alpha = 1.0;
  bool operator==(const ListedWindow&) const = default;
};

class WindowList {
 public:
  virtual ~WindowList() = default;
  // The windows of one process, front to back; only those on screen when
  // `onScreenOnly` is set.
  virtual std::vector<ListedWindow> read(std::int32_t pid, bool onScreenOnly) const = 0;
};

class FakeWindowList final : public WindowList {
 public:
  std::vector<ListedWindow> windows;
  std::vector<ListedWindow> read(std::int32_t pid, bool onScreenOnly) const override {
    std::vector<ListedWindow> out;
    for (const auto& w : windows)
      if (w.pid == pid && (!onScreenOnly || w.onScreen)) out.push_back(w);
    return out;
  }
};

// --- keys -------------------------------------------------------------------

// A key with modifiers, by the key's X keysym name ("space", "grave", "F13").
struct KeyCombo {
  std::string key;
  bool alt = false;
  bool control = false;
  bool operator==(const KeyCombo&) const = default;
};

class GlobalKeys {
 public:
  virtual ~GlobalKeys() = default;
  // Registers the one global hot key, replacing any other; `onPress` runs on
  // the main thread at each press. False when the desktop refused it.
  virtual bool registerHotKey(const KeyCombo& combo, std::function<void()> onPress) = 0;
  virtual void unregisterHotKey() = 0;
  // Sends one Escape key press to the program in front.
  virtual void sendEscape() = 0;
};

class FakeGlobalKeys final : public GlobalKeys {
 public:
  std::optional<KeyCombo> registered;
  bool refuse = false;
  int escapes = 0;
  bool registerHotKey(const KeyCombo& combo, std::function<void()> onPress) override {
    if (refuse) return false;
    registered = combo;
    onPress_ = std::move(onPress);
    return true;
  }
  void unregisterHotKey() override {
    registered.reset();
    onPress_ = nullptr;
  }
  void sendEscape() override { ++escapes; }
  // Simulates a press of the registered key.
  void press() {
    if (registered && onPress_) onPress_();
  }

 private:
  std::function<void()> onPress_;
};

// --- pointer ------------------------------------------------------------------

struct PointerEvent {
  enum class Kind { leftDown, leftUp, rightDown, rightUp, otherDown, otherUp };
  Kind kind = Kind::leftDown;
  double time = 0;      // seconds on a monotonic clock
  double x = 0, y = 0;  // points, global
  int clickCount = 1;   // the desktop's click count of a press
  int button = 0;       // X button number of "other" buttons
};

class PointerEvents {
 public:
  // Returns true to swallow the event (keep it from the program under the
  // pointer) where the desktop allows.
  using Handler = std::function<bool(const PointerEvent&)>;
  virtual ~PointerEvents() = default;
  // Starts delivering button events to `handler` on a thread of its own;
  // false when the desktop refused. Starting again replaces the handler.
  virtual bool start(Handler handler) = 0;
  virtual void stop() = 0;
  virtual bool running() const = 0;
};

class FakePointerEvents final : public PointerEvents {
 public:
  bool refuse = false;
  bool start(Handler handler) override {
    if (refuse) return false;
    handler_ = std::move(handler);
    return true;
  }
  void stop() override { handler_ = nullptr; }
  bool running() const override { return static_cast<bool>(handler_); }
  // Delivers one event; returns whether it was swallowed.
  bool deliver(const PointerEvent& e) { return handler_ && handler_(e); }

 private:
  Handler handler_;
};

// --- login item -----------------------------------------------------------------

class LoginItem {
 public:
  virtual ~LoginItem() = default;
  virtual bool enabled() const = 0;
  // Registers (true) or removes (false) the program as started at login.
  virtual std::expected<void, std::string> setEnabled(bool on) = 0;
};

class FakeLoginItem final : public LoginItem {
 public:
  bool on = false;
  bool refuse = false;
  bool enabled() const override { return on; }
  std::expected<void, std::string> setEnabled(bool value) override {
    if (refuse) return std::unexpected(std::string("refused"));
    on = value;
    return {};
  }
};

}  // namespace ZuvirPlatform
