#pragma once
// The rules of docking the library panel into the main program's window,
// free of windows, timers and system calls: which window it follows, when a
// move has settled, when the window is gone, where the panel goes, whether
// it may be seen, and the widths of the docked library's columns.
//
// Two coordinate spaces meet here. Window bounds from the window list have
// their origin at the top left of the primary screen, y growing downwards;
// panel frames and the docked area have theirs at the bottom left of the
// primary screen, y growing upwards. `DockGeometry::panelFrame` turns one
// into the other; the program turns a panel frame back into screen
// coordinates only where it places a window.

#include <cstdint>
#include <optional>
#include <vector>

#include "ZuvirCore/DockProtocol.hpp"
#include "ZuvirPlatform/Desktop.hpp"

namespace ZuvirCore {

// The window list's record, as the desktop seam gives it.
using ListedWindow = ZuvirPlatform::ListedWindow;
// A rectangle in points; which space it is in depends on where it comes from.
using Rect = ZuvirPlatform::Rect;

struct Size {
  double width = 0, height = 0;
  bool operator==(const Size&) const = default;
};

// The main program's window that the panel follows.
class DockTarget {
 public:
  enum class Case : std::uint8_t { onScreen, missing, offScreen };

  static DockTarget onScreen(Rect bounds) { return DockTarget(Case::onScreen, bounds); }
  static DockTarget missing() { return DockTarget(Case::missing, {}); }
  // Usable windows exist, but none is visible (minimised, hidden, transparent).
  static DockTarget offScreen() { return DockTarget(Case::offScreen, {}); }

  Case which() const { return case_; }
  // The chosen window's bounds, for `onScreen` only.
  std::optional<Rect> bounds() const;

  // Of the process's windows (front to back): the largest visible ordinary
  // window at least 200 × 200 points; the front one on equal areas.
  static DockTarget find(std::int32_t pid, const std::vector<ListedWindow>& windows);

  bool operator==(const DockTarget&) const = default;

 private:
  DockTarget(Case c, Rect bounds) : case_(c), bounds_(bounds) {}
  Case case_;
  Rect bounds_;  // meaningful for `onScreen` only
};

// Tells a moving window from a steady one: the panel hides when the window
// starts to change and comes back at the new bounds once they have stayed
// put for `settle` seconds.
class DockFollow {
 public:
  static constexpr double settle = 0.15;

  class Action {
   public:
    enum class Case : std::uint8_t { show, none, hide };
    static Action show(Rect bounds) { return Action(Case::show, bounds); }
    static Action none() { return Action(Case::none, {}); }
    static Action hide() { return Action(Case::hide, {}); }
    Case which() const { return case_; }
    // Where to place the panel, for `show` only.
    std::optional<Rect> bounds() const;
    bool operator==(const Action&) const = default;

   private:
    Action(Case c, Rect bounds) : case_(c), bounds_(bounds) {}
    Case case_;
    Rect bounds_;
  };

  std::optional<Rect> last;         // the bounds seen last
  std::optional<double> changedAt;  // seconds of uptime; set while settling

  // One sighting of the window's bounds at `now` (seconds).
  Action observe(Rect bounds, double now);
  void reset();
  bool isSettling() const { return changedAt.has_value(); }
  // Within half a point in position and size.
  static bool same(const Rect& a, const Rect& b);
};

// Counts how long the followed window has been missing.
class DockGoneWatch {
 public:
  static constexpr double after = 0.5;

  std::optional<double> missingSince;

  // Whether the window has now been missing for `after` seconds or more.
  bool observe(bool present, double now);
};

struct DockGeometry {
  // The panel's frame (desktop space) inside a window's bounds (screen
  // space): inset from the left, right and bottom, `topOffset` below the
  // top; no negative sizes. `primaryMaxY` is the primary screen's top edge.
  static Rect panelFrame(const Rect& window, const DockInset& inset, double topOffset, double primaryMaxY);
  // A window of `size` centred in `area`; one larger than the area keeps
  // the area's left edge and lines its top up with the area's top.
  static Rect centered(Size size, const Rect& area);
};

struct DockVisibility {
  // The panel shows only while docked, with the main window on screen and
  // steady, none of the wheel program's own fronted windows open, and the
  // main program or the wheel program frontmost.
  static bool shouldShow(bool docked, std::optional<std::int32_t> frontmostPID, std::int32_t quorvellePID,
                         std::int32_t ownPID, bool quorvelleWindowOnScreen, bool settling, bool zuvirWindowOpen);
};

// The docked library's column widths, in points.
struct DockLayout {
  static constexpr double collapseBelow = 1040;
  static constexpr double inspectorWidth = 310;
  static constexpr double hairline = 1;
  static constexpr double sidebarMaxWidth = 300;
  // The wheel column's minimum width lies between these two: the preferred
  // one while there is room, the floor when there is none.
  static constexpr double zuvirColumnCeiling = 480;
  static constexpr double zuvirColumnFloor = 280;
  static constexpr double pageBarMaxWidth = 420;

  static bool sidebarCollapsed(double panelWidth) { return panelWidth < collapseBelow; }
  // The wheel column's minimum width: what is left beside the inspector
  // (and the sidebar when it shows), held within 280 and 480; 480 while the
  // width is unknown.
  static double zuvirColumnMin(std::optional<double> panelWidth, bool sidebarShown);
  // The narrowest content that fits the columns at that width.
  static double contentMinWidth(double panelWidth);
  static double pageBarWidth(double room);
};

}  // namespace ZuvirCore
