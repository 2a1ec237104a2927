#pragma once
// The named animations every view of the wheel uses, as numbers: timing
// curves are cubic Béziers from (0, 0) to (1, 1), springs the closed-form
// step response of a damped spring. Qt Quick draws both through one
// easing curve each (`easingPoints`), so the views stay declarative.

#include <string_view>
#include <vector>

namespace QuorvelleZuvir {

// A timing curve through its two control points.
struct CubicBezier {
  double x1, y1, x2, y2;
  // The progress at a fraction of the duration (0 to 1).
  double operator()(double time) const;
};

// A damped spring released from 0 towards 1 at rest: ω = 2π / response,
// `damping` the damping fraction (below 1 it overshoots).
struct Spring {
  double response, damping;
  double position(double seconds) const;
  double velocity(double seconds) const;
  // When it stays within a thousandth of its target from then on.
  double settlingTime() const;
};

struct Animation {
  enum class Kind { curve, spring };
  Kind kind;
  CubicBezier curve{0, 0, 1, 1};
  double curveDuration = 0;  // seconds, curves only
  Spring spring{1, 1};

  static constexpr Animation timing(CubicBezier c, double seconds) { return {Kind::curve, c, seconds, {1, 1}}; }
  static constexpr Animation springy(double response, double damping) {
    return {Kind::spring, {0, 0, 1, 1}, 0, {response, damping}};
  }

  double duration() const;  // seconds; a spring runs until it settles
  double progress(double fraction) const;
  // The points of a Qt Bézier spline easing (control, control, end for each
  // segment, x then y): the curve itself, or the spring in Hermite segments,
  // never more than `maxEasingSegments`.
  std::vector<double> easingPoints() const;

  // Qt's spline easing keeps its segments in a table of ten and, in Qt 6.4,
  // writes past its end for a longer spline, corrupting the heap the first
  // time the curve is evaluated. No spline handed to Qt may be longer.
  static constexpr int maxEasingSegments = 10;
};

namespace Tokens::Motion {

inline constexpr CubicBezier standard{0.4, 0.0, 0.2, 1.0};
inline constexpr CubicBezier easeInOut{0.42, 0.0, 0.58, 1.0};

// Hover on bubbles, editor slots and colour swatches.
inline constexpr Animation hover = Animation::timing(standard, 0.12);
// State changes: page dots, toasts, status rows, the editor's wheel.
inline constexpr Animation state = Animation::timing(standard, 0.15);
// Reordering drags in the editor.
inline constexpr Animation drag = Animation::springy(0.32, 0.82);
// The wheel opening, toasts appearing, the editor's inspector.
inline constexpr Animation appear = Animation::springy(0.18, 1.0);
// Page changes of the wheel and of the editor.
inline constexpr Animation page = Animation::timing(standard, 0.26);
// Cross-fades between wheels, pages and list contents.
inline constexpr Animation crossfade = Animation::timing(easeInOut, 0.16);
// Library sections opening and closing.
inline constexpr Animation section = Animation::springy(0.18, 1.0);
// The setup window's arrival.
inline constexpr Animation reveal = Animation::springy(0.22, 1.0);
// The dots and the bubble of the animated mark.
inline constexpr Animation markDots = Animation::springy(0.42, 0.8);
inline constexpr Animation markBubble = Animation::springy(0.46, 0.86);

struct Named {
  std::string_view name;
  const Animation* animation;
};
inline constexpr Named all[] = {
    {"hover", &hover},   {"state", &state},         {"drag", &drag},       {"appear", &appear},
    {"page", &page},     {"crossfade", &crossfade}, {"section", &section}, {"reveal", &reveal},
    {"markDots", &markDots}, {"markBubble", &markBubble},
};

}  // namespace Tokens::Motion

}  // namespace QuorvelleZuvir
