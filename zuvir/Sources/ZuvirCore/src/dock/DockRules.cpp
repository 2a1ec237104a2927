/*
 * Holds the decisions behind docking a panel to another program's window: which window to follow,
 * when to show or hide the panel, where to place it and how wide its parts are. Nothing here reads
 * a clock or the screen; callers pass in the time and the window list. Only DockFollow and
 * DockGoneWatch keep state between calls, and the rest computes its result from the arguments.
 */
#include "ZuvirCore/DockRules.hpp"

#include <algorithm>
#include <cmath>

namespace ZuvirCore {

namespace {

// Smaller than this the window is a palette, a sheet or a tooltip, not the
// main window.
constexpr double minTargetSide = 200;

double area(const Rect& r) { return r.width * r.height; }

}  // namespace

std::optional<Rect> DockTarget::bounds() const {
  if (case_ != Case::onScreen) return std::nullopt;
  return bounds_;
}

// Missing means that no window of the process is large enough on layer 0. Off screen means at
// least one is, but none of them is visible.
DockTarget DockTarget::find(std::int32_t pid, const std::vector<ListedWindow>& windows) {
  bool anyCandidate = false;
  const ListedWindow* best = nullptr;
  for (const auto& w : windows) {
    if (w.pid != pid || w.layer != 0) continue;
    if (w.bounds.width < minTargetSide || w.bounds.height < minTargetSide) continue;
    anyCandidate = true;
    // Written as a negated comparison so that an alpha that is not a number is rejected as well.
    if (!w.onScreen || !(w.alpha > 0)) continue;
    // Strictly larger only: on equal areas the window nearer the front stays.
    if (!best || area(w.bounds) > area(best->bounds)) best = &w;
  }
  if (best) return onScreen(best->bounds);
  return anyCandidate ? offScreen() : missing();
}

std::optional<Rect> DockFollow::Action::bounds() const {
  if (case_ != Case::show) return std::nullopt;
  return bounds_;
}

// A change hides the panel once and starts the wait; further changes restart it. The panel is
// shown again only on a call that finds the bounds steady for at least settle, so the caller has
// to keep calling while nothing moves.
DockFollow::Action DockFollow::observe(Rect bounds, double now) {
  if (!last) {
    last = bounds;
    return Action::show(bounds);  // the first sight places the panel at once
  }
  if (!same(bounds, *last)) {
    // Has to be read before changedAt is set below, or the first change would look like one
    // already in progress.
    const bool wasSettling = isSettling();
    last = bounds;
    changedAt = now;
    // A move already in progress only restarts the wait.
    return wasSettling ? Action::none() : Action::hide();
  }
  if (changedAt && now - *changedAt >= settle) {
    changedAt.reset();
    return Action::show(bounds);
  }
  return Action::none();
}

void DockFollow::reset() {
  last.reset();
  changedAt.reset();
}

// Differences under half a unit are ignored. As observe leaves last alone in that case, a slow
// drift adds up against it and finally counts as a move.
bool DockFollow::same(const Rect& a, const Rect& b) {
  const auto close = [](double x, double y) { return std::fabs(x - y) < 0.5; };
  return close(a.x, b.x) && close(a.y, b.y) && close(a.width, b.width) && close(a.height, b.height);
}

// Once the time has passed, each further call gives true until the window is seen again, which
// restarts the count.
bool DockGoneWatch::observe(bool present, double now) {
  if (present) {
    missingSince.reset();
    return false;
  }
  if (!missingSince) missingSince = now;
  return now - *missingSince >= after;
}

// With primaryMaxY 1000, a window at y 100 of height 600 and a bottom inset of 10, y is 1000 - 700
// + 10 = 310. The topOffset only shortens the height, which lowers the top edge.
Rect DockGeometry::panelFrame(const Rect& window, const DockInset& inset, double topOffset, double primaryMaxY) {
  Rect frame;
  frame.x = window.x + inset.left;
  // The window's bottom edge, from the top-left space into the bottom-left
  // one, lifted by the bottom inset.
  frame.y = primaryMaxY - (window.y + window.height) + inset.bottom;
  frame.width = std::max(0.0, window.width - inset.left - inset.right);
  frame.height = std::max(0.0, window.height - topOffset - inset.bottom);
  return frame;
}

// A size too large for the area keeps the left and top edges aligned. In an area at y 0 of height
// 500, a height of 600 gives y = -100 and a top at 500.
Rect DockGeometry::centered(Size size, const Rect& area) {
  Rect r;
  r.width = size.width;
  r.height = size.height;
  r.x = size.width > area.width ? area.x : area.x + area.width * 0.5 - size.width * 0.5;
  r.y = size.height > area.height ? area.y + area.height - size.height : area.y + area.height * 0.5 - 0.5 * size.height;
  return r;
}

bool DockVisibility::shouldShow(bool docked, std::optional<std::int32_t> frontmostPID, std::int32_t quorvellePID,
                                std::int32_t ownPID, bool quorvelleWindowOnScreen, bool settling,
                                bool zuvirWindowOpen) {
  if (!docked || !quorvelleWindowOnScreen || settling || !frontmostPID || zuvirWindowOpen) return false;
  return *frontmostPID == ownPID || *frontmostPID == quorvellePID;
}

// An unknown panel width gives the ceiling. Otherwise the column gets what the other parts leave,
// held between floor and ceiling.
double DockLayout::zuvirColumnMin(std::optional<double> panelWidth, bool sidebarShown) {
  if (!panelWidth) return zuvirColumnCeiling;
  double room = *panelWidth - inspectorWidth - hairline;
  if (sidebarShown) room -= sidebarMaxWidth;
  return std::clamp(room, zuvirColumnFloor, zuvirColumnCeiling);
}

// Can exceed panelWidth, since the column never shrinks below its floor.
double DockLayout::contentMinWidth(double panelWidth) {
  const bool sidebarShown = !sidebarCollapsed(panelWidth);
  double width = zuvirColumnMin(panelWidth, sidebarShown) + hairline + inspectorWidth;
  if (sidebarShown) width += sidebarMaxWidth;
  return width;
}

double DockLayout::pageBarWidth(double room) { return std::clamp(room, 0.0, pageBarMaxWidth); }

}  // namespace ZuvirCore
