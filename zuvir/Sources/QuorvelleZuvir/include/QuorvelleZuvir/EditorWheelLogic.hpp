#pragma once
// What the wheel editor decides without drawing anything: which wheel it
// shows (a folder wheel, else a page), its identity, title and subtitle,
// its bubbles in home and display order, and every edit made on them
// (clicks, reorder drags, moves by one place, items dropped from the
// library). The drag and the drop target live here only while the editor
// does; everything that lasts goes through the model and the navigation
// state. Main thread only.

#include <optional>
#include <string>
#include <vector>

#include "QuorvelleZuvir/LibraryNav.hpp"
#include "QuorvelleZuvir/ZuvirEntry.hpp"
#include "QuorvelleZuvir/ZuvirGeometry.hpp"
#include "ZuvirCore/Observable.hpp"
#include "ZuvirCore/Slots.hpp"

namespace QuorvelleZuvir {

class AppModel;

// A bubble being reordered: its entry id, its home index when the drag
// began and the index it would land on now.
struct DragState {
  std::string id;
  int from = 0;
  int target = 0;
  bool operator==(const DragState&) const = default;
};

// The pointer of a reorder drag, from the wheel's centre (y downward).
struct PointerLocation {
  struct Point {
    double x = 0, y = 0;
    bool operator==(const Point&) const = default;
  };
  // Storing the same point again tells no one.
  ZuvirCore::Observable<Point> location;
};

class EditorWheelLogic {
 public:
  // The editor's wheel has one size whatever the wheel settings say.
  static constexpr ZuvirGeometry geo{178, 60, 100, 124};
  // The wheel's own square: the ring, a cell and room for the captions.
  static constexpr double side = 2 * geo.radius + geo.cell + 94;  // 550
  static constexpr double centre = side / 2;
  // A press that moves less than this is a click.
  static constexpr double dragStart = 4;
  // Round the hub the drag target stays where it is.
  static constexpr double hubZone = 0.35 * geo.hub;  // 43.4

  EditorWheelLogic(AppModel& model, LibraryNav& nav);

  // The folder wheel shown; none when none is asked for or it is gone.
  std::optional<ZuvirCore::ZuvirFolder> folder() const;
  // "folder-" and the folder's id in capitals, else "page-" and the index.
  std::string zuvirKey() const;
  // The folder's name, else the page's.
  std::string title() const;
  // "5 of 12 slots filled", or the folder's "14 items" / "1 item".
  std::string subtitle() const;
  // The bubbles in home order: the page's shown slots, or the folder's
  // first 12 items and its free "f-empty" bubble.
  std::vector<ZuvirEntry> entries() const;
  // How many leading bubbles take part in reordering.
  int movableCount() const;
  // The entries as shown: during a drag the dragged one sits at its target.
  std::vector<ZuvirEntry> displayed(const std::vector<ZuvirEntry>& entries) const;
  // The content at a home index; none outside the wheel or empty.
  std::optional<ZuvirCore::Slot> slotContent(int home) const;

  // Reorders the wheel shown; equal or outside indexes change nothing.
  void move(int from, int to);
  // Moves a movable bubble one place earlier (-1) or later (+1), keeping
  // the selection on it. Returns whether it moved.
  bool step(int home, int by);
  // Puts the item dropped on the bubble at `home` into the wheel and
  // selects where it went.
  void dropItem(const std::string& itemID, const ZuvirEntry& on, int home);
  // A click selects the bubble, or clears the selection when it was selected.
  void click(int home);

  // The reorder gesture of the bubble at `home`: the pointer pressed at
  // `start` is now at `now`, both in the wheel's own square; and its end.
  // Returns whether the drag's target moved.
  bool dragChanged(const ZuvirEntry& entry, int home, PointerLocation::Point start, PointerLocation::Point now);
  void dragEnded();
  // Dragged library items hover over a bubble, or leave it.
  void dropEntered(const std::string& id);
  void dropExited(const std::string& id);

  // The editor reached another wheel: select what a pending request asked.
  void wheelSwitched();

  // The centre of display position i of n, from the wheel's centre.
  static PointerLocation::Point place(int i, int n);

  ZuvirCore::Observable<std::optional<DragState>> drag;
  ZuvirCore::Observable<std::optional<std::string>> dropTarget;
  PointerLocation pointer;

  AppModel& model() const { return model_; }
  LibraryNav& nav() const { return nav_; }

 private:
  AppModel& model_;
  LibraryNav& nav_;
};

}  // namespace QuorvelleZuvir
