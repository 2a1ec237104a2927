#pragma once
// Toasts without Qt: the messages, where the panel goes, how long it stays,
// its outline, and the controller's steps on the main loop. Every deferred
// step (the next-turn "shown", the hide, the end of a fade) captures the
// generation of the show that made it and does nothing once a newer show
// came, so an older toast never hides or changes a newer one. The Qt window
// and the screens are behind two small interfaces, so tests drive all of it
// on the virtual clock.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "QuorvelleZuvir/Motion.hpp"
#include "ZuvirCore/MainLoop.hpp"
#include "ZuvirCore/Observable.hpp"
#include "ZuvirCore/Text.hpp"
#include "ZuvirPlatform/Desktop.hpp"

namespace QuorvelleZuvir {

// A point on the desktop, in points, origin at the top left of the primary
// screen, y growing downwards (Qt's and X11's global coordinates).
struct ScreenPoint {
  double x = 0, y = 0;
  bool operator==(const ScreenPoint&) const = default;
};

struct ToastMessage {
  enum class Kind { loading, done, failed, problem, notice };
  Kind kind = Kind::loading;
  std::string text;    // the item's name, the problem's title or the notice
  std::string detail;  // failed and problem only

  // An item's name is shown with the controls that would reorder it visible.
  static ToastMessage loading(std::string_view name) { return {Kind::loading, ZuvirCore::Text::shownName(name), {}}; }
  static ToastMessage done(std::string_view name) { return {Kind::done, ZuvirCore::Text::shownName(name), {}}; }
  static ToastMessage failed(std::string_view name, std::string detail) {
    return {Kind::failed, ZuvirCore::Text::shownName(name), std::move(detail)};
  }
  static ToastMessage problem(std::string title, std::string detail) {
    return {Kind::problem, std::move(title), std::move(detail)};
  }
  static ToastMessage notice(std::string text) { return {Kind::notice, std::move(text), {}}; }

  // The first line as shown: "Loading Warm Keys…", "Couldn't load Warm Keys", …
  std::string headline() const;
  bool operator==(const ToastMessage&) const = default;
};

enum class ToastPhase { entering, shown, leaving };

// Whoever reports outcomes to the user: the toast controller, or a test's
// recorder.
class ToastSink {
 public:
  virtual ~ToastSink() = default;
  virtual void show(const ToastMessage& message, std::optional<ScreenPoint> near) = 0;
};

// The outline: a capsule while half the height fits in `radius`, else a
// rectangle with corners of that radius.
struct ToastShape {
  double radius = 200;
  double cornerRadius(double width, double height) const;
};

namespace ToastRules {

inline constexpr double panelWidth = 420, panelHeight = 112;
// Notices of this many characters or more get rounded-rectangle corners.
inline constexpr std::size_t longNotice = 65;

// Seconds on screen before the toast fades: loading 20, done 0.9, failed and
// problem 3.5, a notice one second per 40 characters within 2.2 to 6.0.
double duration(const ToastMessage& message);
double radius(const ToastMessage& message);
// The panel's fades.
double fadeSeconds(bool reduceMotion);
inline constexpr CubicBezier fadeCurve = Tokens::Motion::standard;

struct Screen {
  ZuvirPlatform::Rect frame;
  ZuvirPlatform::Rect available;  // without panels and docks
};

// A panel of `width` × `height` centred on `point`, then kept inside the
// available area of the first screen whose frame holds the point (else the
// primary one); where that area is smaller than the panel, the right and top
// edges win. No screens at all: centred, unclamped. Toasts and the wheel
// place their panels this way.
ZuvirPlatform::Rect centredFrame(ScreenPoint point, double width, double height, const std::vector<Screen>& screens,
                                 std::size_t primary);
// The toast panel's frame for a toast at `point`.
ZuvirPlatform::Rect frame(ScreenPoint point, const std::vector<Screen>& screens, std::size_t primary);

}  // namespace ToastRules

// The toast window.
class ToastPanel {
 public:
  virtual ~ToastPanel() = default;
  virtual void setFrame(const ZuvirPlatform::Rect& frame) = 0;
  virtual void setAlpha(double alpha) = 0;
  // Animates the alpha along ToastRules::fadeCurve; a newer fade takes over.
  virtual void fadeAlpha(double target, double seconds) = 0;
  // Over every window, without taking focus.
  virtual void orderFront() = 0;
  virtual void orderOut() = 0;
};

// Where toasts and the wheel can go, the pointer, and whether to keep still.
class ToastDesk {
 public:
  virtual ~ToastDesk() = default;
  virtual std::vector<ToastRules::Screen> screens() const = 0;
  virtual std::size_t primary() const = 0;
  virtual ScreenPoint pointer() const = 0;
  virtual bool reduceMotion() const = 0;
};

class ToastLogic final : public ToastSink {
 public:
  // What the toast view draws. `animation` is the animation of the change
  // being stored (none: at once); observers read it when told.
  struct Model {
    ZuvirCore::Observable<ToastMessage> message{ToastMessage::loading({})};
    ZuvirCore::Observable<ToastPhase> phase{ToastPhase::entering};
    std::optional<Animation> animation;
  };
  using PanelMaker = std::function<std::unique_ptr<ToastPanel>(Model&)>;

  ToastLogic(PanelMaker makePanel, std::shared_ptr<ToastDesk> desk);
  ~ToastLogic() override;
  ToastLogic(const ToastLogic&) = delete;
  ToastLogic& operator=(const ToastLogic&) = delete;

  // Shows the toast near the point (the last loading toast's point, else the
  // pointer, when none is given), replacing the one on screen in place.
  // Main thread only; returns at once.
  void show(const ToastMessage& message, std::optional<ScreenPoint> near) override;

  Model& model();
  std::optional<ScreenPoint> anchor() const;
  std::uint64_t generation() const;
  bool onScreen() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace QuorvelleZuvir
