#pragma once
// The measures the wheel is drawn with, its angular hit test, and the
// placing of a name pill in the horizontal room its bubble has under it.

#include <algorithm>
#include <cmath>
#include <numbers>

namespace QuorvelleZuvir {

// Lengths in points before the wheel's scale.
struct ZuvirGeometry {
  double radius = 172;  // wheel centre to each bubble centre
  double bubble = 58;   // a glass bubble's diameter
  double cell = 96;     // side of the square each slot view occupies
  double hub = 132;     // the hub's diameter while not searching
  bool operator==(const ZuvirGeometry&) const = default;

  // The bubble of a ring of `of` whose direction from the centre is closest
  // to the point's (x, y from the ring's centre, y growing downwards).
  // Bubble 0 is straight up and the indices run clockwise. No dead zone: the
  // centre itself gives a quarter turn, 3 of twelve.
  static int index(double x, double y, int of) {
    if (of <= 0) return 0;
    constexpr double turn = 2 * std::numbers::pi;
    double a = std::atan2(y, x) + std::numbers::pi / 2;
    if (a < 0) a += turn;
    const long i = std::lround(a / (turn / of));  // halves away from zero
    return static_cast<int>(i % of);
  }
};

// The wheel's own measures.
inline constexpr ZuvirGeometry wheelGeometry{172, 58, 96, 132};

// One pill in its room (`left` ≤ 0 ≤ `right`, from the bubble's centre).
// The layout is symmetric about the bubble's centre and holds both the room
// and the pill; the pill is centred under the bubble and slides only as far
// as it must to stay inside the room. A pill wider than its room sits on the
// room's left edge. The room is not interpolated while animating.
struct NameRoomLayout {
  double left = 0, right = 0;

  struct Placed {
    double width = 0, height = 0;  // the layout's size
    double centre = 0;             // the pill's horizontal centre from the layout's middle
    bool operator==(const Placed&) const = default;
  };

  // The width the pill is offered.
  double proposedWidth() const { return std::max(right - left, 0.0); }
  // For a pill of the size it took (0 × 0 without one).
  Placed place(double w, double h) const {
    return {2 * std::max({w / 2, right, -left}), h, std::max(left + w / 2, std::min(0.0, right - w / 2))};
  }
};

}  // namespace QuorvelleZuvir
