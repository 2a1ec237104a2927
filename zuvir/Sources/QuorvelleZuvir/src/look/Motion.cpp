#include "QuorvelleZuvir/Motion.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace QuorvelleZuvir {

namespace {

double bezier(double a, double b, double t) {
  // One coordinate of a cubic from 0 to 1 with inner control values a and b.
  const double u = 1 - t;
  return 3 * u * u * t * a + 3 * u * t * t * b + t * t * t;
}

}  // namespace

double CubicBezier::operator()(double time) const {
  if (time <= 0) return 0;
  if (time >= 1) return 1;
  const double x = time;
  // x(t) rises monotonically for control x in [0, 1]: bisection finds t.
  double lo = 0, hi = 1;
  for (int i = 0; i < 60; ++i) {
    const double mid = (lo + hi) / 2;
    (bezier(x1, x2, mid) < x ? lo : hi) = mid;
  }
  return bezier(y1, y2, (lo + hi) / 2);
}

namespace {

// The spring's natural frequency and, by regime, its damped frequency
// (below critical) or its two real rates (above).
struct Regime {
  double w, z, wd = 0, r1 = 0, r2 = 0;
  explicit Regime(const Spring& s) : w(2 * std::numbers::pi / s.response), z(s.damping) {
    if (z < 1) {
      wd = w * std::sqrt(1 - z * z);
    } else if (z > 1) {
      const double root = std::sqrt(z * z - 1);
      r1 = -w * (z - root);
      r2 = -w * (z + root);
    }
  }
};

}  // namespace

double Spring::position(double t) const {
  if (t <= 0) return 0;
  const Regime s(*this);
  if (s.z < 1) return 1 - std::exp(-s.z * s.w * t) * (std::cos(s.wd * t) + s.z * s.w / s.wd * std::sin(s.wd * t));
  if (s.z == 1) return 1 - std::exp(-s.w * t) * (1 + s.w * t);
  return 1 - (s.r2 * std::exp(s.r1 * t) - s.r1 * std::exp(s.r2 * t)) / (s.r2 - s.r1);
}

double Spring::velocity(double t) const {
  if (t <= 0) return 0;
  const Regime s(*this);
  if (s.z < 1) return std::exp(-s.z * s.w * t) * s.w * s.w / s.wd * std::sin(s.wd * t);
  if (s.z == 1) return s.w * s.w * t * std::exp(-s.w * t);
  return s.r1 * s.r2 * (std::exp(s.r2 * t) - std::exp(s.r1 * t)) / (s.r2 - s.r1);
}

double Spring::settlingTime() const {
  constexpr double step = 0.001, limit = 10.0;
  double last = 0;
  for (double t = step; t < limit; t += step)
    if (std::abs(1 - position(t)) > 0.001) last = t;
  return last + step;
}

double Animation::duration() const { return kind == Kind::curve ? curveDuration : spring.settlingTime(); }

double Animation::progress(double fraction) const {
  if (kind == Kind::curve) return curve(fraction);
  return spring.position(std::clamp(fraction, 0.0, 1.0) * duration());
}

std::vector<double> Animation::easingPoints() const {
  if (kind == Kind::curve) return {curve.x1, curve.y1, curve.x2, curve.y2, 1, 1};
  // Hermite segments with the spring's own slopes, exact at every joint.
  // Qt takes at most ten; joints closer together early, where the spring
  // bends most (u = (i / n)^1.5), keep ten within a thousandth of the closed
  // form, as close as evenly spaced ones get with more than twice as many.
  constexpr int segments = maxEasingSegments;
  const double total = duration();
  const auto joint = [](int i) { return std::pow(static_cast<double>(i) / segments, 1.5); };
  std::vector<double> points;
  points.reserve(segments * 6);
  for (int i = 0; i < segments; ++i) {
    const double u0 = joint(i), u1 = joint(i + 1), h = u1 - u0;
    const double p0 = spring.position(u0 * total), p1 = i + 1 == segments ? 1.0 : spring.position(u1 * total);
    const double s0 = spring.velocity(u0 * total) * total, s1 = spring.velocity(u1 * total) * total;
    points.insert(points.end(), {u0 + h / 3, p0 + s0 * h / 3, u1 - h / 3, p1 - s1 * h / 3, u1, p1});
  }
  return points;
}

}  // namespace QuorvelleZuvir
