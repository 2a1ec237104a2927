#pragma once
// The floating wheel's owner: the panel that comes up under the pointer over
// Live, the keys, swipes and mouse-wheel turns while it shows, paging between
// the three pages with wrap-around, folder and smart wheels, the Escape
// ladder, and firing a bubble (a load into Live, a sub-wheel, or the library
// window for an empty slot). One controller for the life of the program; it
// holds the one wheel state every view of the panel reads. Main thread only.
//
// On X11 the panel is an override-redirect Qt Quick window that grabs the
// keyboard and the pointer while it shows, so Live keeps the input focus and
// stays the frontmost program. A press outside the panel counts as the panel
// losing key status. The number row is read by X key code, so the keys fire
// by their place on the keyboard whatever they type.

#include <QQuickWindow>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "QuorvelleZuvir/FrameProbe.hpp"
#include "QuorvelleZuvir/ToastLogic.hpp"
#include "QuorvelleZuvir/ZuvirGeometry.hpp"
#include "QuorvelleZuvir/ZuvirState.hpp"
#include "ZuvirCore/LibraryList.hpp"
#include "ZuvirCore/MainLoop.hpp"
#include "ZuvirCore/SwipePager.hpp"

class QQmlEngine;
class QQuickItem;

namespace QuorvelleZuvir {

class AppModel;
class WindowShape;
class PlacementChipModel;

// One key press as the wheel reads it.
struct WheelKey {
  enum class Name : std::uint8_t { other, left, right, tab, backtab };
  int code = 0;  // the X key code: the key's place on the keyboard
  Name name = Name::other;
  Modifiers modifiers;
  bool isRepeat = false;
};

// What a key press does while the wheel shows.
struct KeyAction {
  enum class Kind : std::uint8_t {
    pass,         // not taken: on to the panel's own views
    swallow,      // taken, nothing happens
    fire,         // the bubble at `value`
    flip,         // turn the page by `value`
    cycleFilter,  // step the result filter by `value`
  };
  Kind kind = Kind::pass;
  int value = 0;
  bool operator==(const KeyAction&) const = default;
};

// The number row first, then the page keys. `searching`: a query is typed.
KeyAction keyAction(const WheelKey& key, bool searching, bool numberKeys, int entryCount);

// The panel window. It takes key status while it shows; `onResign` runs when
// it loses it: a press outside it (with the pointer grabbed, presses anywhere
// reach it) or the input focus moving to another window.
class ZuvirPanel : public QQuickWindow {
 public:
  ZuvirPanel();
  ~ZuvirPanel() override;

  std::function<void()> onResign;

  // The panel's frame in points, kept unrounded for the record.
  void setFrame(const ZuvirPlatform::Rect& frame);
  const ZuvirPlatform::Rect& frame() const { return frame_; }
  // Over every window, grabbing the keyboard and the pointer (tried again on
  // the next turns while the server refuses, as it does until the window is
  // viewable or while another program holds a grab).
  virtual void orderFront();
  virtual void orderOut();
  bool grabbed() const { return grabbed_; }
  // Runs the usual loss of key status, then `onResign`.
  void resign();
  // Draws the panel once where nobody sees it, so that the graphics context
  // and every shader of its content exist before the first real showing;
  // `done` runs once that frame is drawn (at once off X11). A showing in
  // between takes the panel over.
  void warmUp(std::function<void()> done);

  // The view the panel shows, once loaded (none in a bare panel).
  QQuickItem* content() const { return content_; }
  void setContent(std::unique_ptr<QQmlEngine> engine, QQuickItem* content);

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  void grab(int triesLeft);

  ZuvirPlatform::Rect frame_;
  bool grabbed_ = false;
  bool warming_ = false;
  ZuvirCore::Timer grabRetry_;
  std::unique_ptr<QQmlEngine> engine_;
  QQuickItem* content_ = nullptr;
  std::unique_ptr<QObject> bridge_;
  std::unique_ptr<FrameProbe> probe_;  // only while a benchmark asks
  std::unique_ptr<WindowShape> shape_;  // cut to the ring while no compositor runs
  friend class ZuvirController;
};

// The view operation that lets system glass of the same identity morph
// between views. Linux has no system glass, so the view comes back unchanged
// and the fallback glass draws as it always does.
template <typename View, typename Namespace>
View& zuvirGlassID(View& view, std::string_view /*identity*/, const Namespace& /*in*/) {
  return view;
}

class ZuvirController {
 public:
  // What the controller works with; none: the program's own.
  struct Environment {
    AppModel* model = nullptr;
    std::shared_ptr<ToastDesk> desk;  // screens, pointer and reduce motion
    std::function<Modifiers()> heldKeys;
    ZuvirState::Searcher searcher;
    // Builds the panel (tests give a bare one); none: the wheel's own view.
    std::function<std::unique_ptr<ZuvirPanel>(ZuvirController&)> makePanel;
    // Opens the library window to fill a slot; none: the window manager.
    std::function<void(ZuvirCore::SidebarSelection, int slot, ZuvirCore::ZuvirRef ref)> openLibrary;
  };

  // One scroll event as the swipe logic needs it.
  struct Scroll {
    ZuvirCore::SwipePager::Phase phase = ZuvirCore::SwipePager::Phase::none;
    double dx = 0, dy = 0;  // points, signed as the pager reads them
    double time = 0;        // seconds
  };

  static constexpr double baseSize = 534;  // the panel's side before the wheel's scale
  // The X key codes of the number row, 1 to 9, 0, minus and equals: slots 1 to 12.
  static constexpr std::array<int, 12> numberKeyCodes{10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21};
  // What the first twelve bubbles show when number keys are on.
  static constexpr std::array<std::string_view, 12> numberKeyLabels{"1", "2", "3", "4", "5", "6",
                                                                    "7", "8", "9", "0", "-", "="};

  // The one controller, on the shared model, made on first use.
  static ZuvirController& shared();

  ZuvirController();
  explicit ZuvirController(Environment environment);
  ZuvirController(const ZuvirController&) = delete;
  ZuvirController& operator=(const ZuvirController&) = delete;
  ~ZuvirController();

  ZuvirState state;
  std::unique_ptr<ZuvirPanel> panel;
  ZuvirCore::SwipePager swipe;
  ScreenPoint center;  // the wheel's centre at the last showing; loads show their toasts near it
  ZuvirCore::Timer pendingShow;

  // Builds the panel once, at the wheel's size.
  void prepare();
  // Shows the wheel at the point (none: the pointer), reset and on the page
  // last shown, with the query typed in when given; then refreshes what Live
  // has selected.
  void show(std::optional<ScreenPoint> at = std::nullopt, std::optional<std::string> query = std::nullopt);
  // Shows it after the delay, unless it is visible by then or Live left the
  // front meanwhile. A newer request replaces this one.
  void show(ScreenPoint at, double after);
  void hide();
  // The item Return and the placement chip act on: the picked result while
  // searching, else the hovered item.
  std::optional<std::string> targetItemID(const std::vector<ZuvirEntry>& in) const;
  // Fires a bubble. Without flags, the keys held now choose the placement.
  void activate(const std::optional<ZuvirCore::Slot>& slot, int index, std::optional<Modifiers> flags = std::nullopt);
  // Turns the page with wrap-around; a sub-wheel closes with it.
  void flip(int by);
  // Goes to a page; the current one only closes an open sub-wheel.
  void go(int toPage);
  // One step back: the query, else the sub-wheel, else the wheel.
  void escape();

  // The key monitor's steps, while the wheel shows. Each returns whether
  // the event is taken (swallowed).
  void modifiersChanged(const Modifiers& held);
  bool handleKey(const WheelKey& key);
  bool handleScroll(const Scroll& scroll);
  bool monitoring() const { return monitoring_; }

  AppModel& model() const { return model_; }
  // The modifier keys held now (a test sets what they are).
  Modifiers heldKeys() const { return env_.heldKeys(); }
  // The panel's side for the wheel's scale.
  static double side(double zuvirScale) { return zuvirScale * baseSize; }

 private:
  std::unique_ptr<ZuvirPanel> makePanel();
  void present(ScreenPoint at, std::optional<std::string> query);
  void installKeyMonitor();
  void removeKeyMonitor();
  void open(std::optional<SubZuvir> sub);
  void go(int to, int direction);

  AppModel& model_;
  Environment env_;
  std::unique_ptr<QObject> keyMonitor_;
  bool monitoring_ = false;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace QuorvelleZuvir
