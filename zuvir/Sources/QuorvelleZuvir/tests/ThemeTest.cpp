/*
 * Checks the motion tokens, colour conversion, symbols, number format, fonts and display settings
 * behind the theme. The motion tests run in layers: closed-form springs and timing curves are
 * checked against computed values, the cubic segments that approximate them against the closed
 * form, and the QEasingCurve built from those segments against the token's own progress. The theme
 * tests then go through ThemeObject and the shared DisplaySettings. Those settings live as long as
 * the process, so a test that turns one on has to turn it off again before it ends.
 */
#include <gtest/gtest.h>

#include <QColor>
#include <QEasingCurve>
#include <QFontInfo>
#include <QLocale>
#include <QSignalSpy>
#include <cmath>
#include <numbers>

#include "QuorvelleZuvir/Motion.hpp"
#include "QuorvelleZuvir/PlacementChip.hpp"
#include "QuorvelleZuvir/PlacementViews.hpp"
#include "QuorvelleZuvir/Symbols.hpp"
#include "QuorvelleZuvir/Theme.hpp"
#include "TestApp.hpp"
#include "ZuvirCore/LaunchItem.hpp"

using namespace QuorvelleZuvir;
using ZuvirCore::SlotColor;

namespace {

// Evaluates one cubic segment at curve parameter t, with axis 0 for x and 1 for y. The parameter
// is not the time: a caller that needs the value at a time has to take x from axis 0 first and
// compare at that x.
double bezierAt(const double* p0, const double* seg, double t, int axis) {
  // seg: c1x c1y c2x c2y ex ey; p0: start point.
  const double u = 1 - t;
  return u * u * u * p0[axis] + 3 * u * u * t * seg[axis] + 3 * u * t * t * seg[2 + axis] + t * t * t * seg[4 + axis];
}

}  // namespace

TEST(Motion, TimingCurves) {
  const CubicBezier standard = Tokens::Motion::standard;
  EXPECT_DOUBLE_EQ(standard(0), 0);
  EXPECT_DOUBLE_EQ(standard(1), 1);
  EXPECT_NEAR(standard(0.5), 0.7755613111, 1e-9);
  // A symmetric curve passes through its own middle, so half the time is half the way.
  EXPECT_NEAR(Tokens::Motion::easeInOut(0.5), 0.5, 1e-9);
  double previous = 0;
  // Progress may not step back, or an animated value would visibly reverse; 100 even steps are
  // compared with their predecessor.
  for (int i = 1; i <= 100; ++i) {
    const double v = standard(i / 100.0);
    EXPECT_GE(v, previous);
    previous = v;
  }
  EXPECT_DOUBLE_EQ(standard(-1), 0);  // outside 0 to 1 holds the ends
  // A timing curve is a single segment: two control points, then the end point (1, 1).
  EXPECT_EQ(Tokens::Motion::hover.easingPoints(), (std::vector<double>{0.4, 0.0, 0.2, 1.0, 1, 1}));
  EXPECT_DOUBLE_EQ(Tokens::Motion::page.duration(), 0.26);
}

TEST(Motion, SpringsInClosedForm) {
  // Critically damped: 1 − e^(−ωt)(1 + ωt), at t = response that is ωt = 2π.
  const Spring appear = Tokens::Motion::appear.spring;
  EXPECT_DOUBLE_EQ(appear.position(0), 0);
  // At ωt = 2π the formula gives 1 − 0.0018674 · 7.2832 ≈ 0.986399, so the value also pins the
  // response at 0.18.
  EXPECT_NEAR(appear.position(0.18), 0.986399068534425, 1e-12);
  // Under-damped: the first peak overshoots by e^(−ζπ/√(1−ζ²)).
  const Spring dots = Tokens::Motion::markDots.spring;
  const double wd = 2 * std::numbers::pi / dots.response * std::sqrt(1 - dots.damping * dots.damping);
  const double peak = std::numbers::pi / wd;
  // The 0.64 is 0.8 squared and pins the damping: √(1 − 0.64) = 0.6, so the overshoot is
  // e^(−0.8π/0.6) ≈ 0.0152 and the peak lies near 1.0152.
  EXPECT_NEAR(dots.position(peak), 1 + std::exp(-dots.damping * std::numbers::pi / std::sqrt(1 - 0.64)), 1e-12);
  EXPECT_NEAR(dots.velocity(peak), 0, 1e-9);
  // Over-damped never passes its target.
  const Spring slow{0.3, 1.5};
  for (double t = 0.01; t < 2; t += 0.01) EXPECT_LT(slow.position(t), 1);
  // The velocity is the position's slope in all three regimes.
  for (const Spring s : {appear, dots, slow})
    for (const double t : {0.01, 0.05, 0.13, 0.4}) {
      // A central difference over one microsecond each way. The smallest t is 0.01, so neither
      // sample falls before the start.
      const double h = 1e-6;
      EXPECT_NEAR(s.velocity(t), (s.position(t + h) - s.position(t - h)) / (2 * h), 1e-4) << s.damping << " " << t;
    }
  // Settled: within a thousandth from then on, and not long before.
  for (const auto& named : Tokens::Motion::all) {
    const Animation& a = *named.animation;
    if (a.kind != Animation::Kind::spring) continue;
    const double settled = a.duration();
    for (double t = settled; t < settled + 1; t += 0.005) EXPECT_LE(std::abs(1 - a.spring.position(t)), 0.001) << named.name;
    // Ten milliseconds earlier the spring must still be more than half a thousandth away, which
    // keeps the duration from being padded.
    EXPECT_GT(std::abs(1 - a.spring.position(settled - 0.01)), 0.0005) << named.name;
  }
}

TEST(Motion, SpringEasingFollowsTheClosedForm) {
  for (const Animation* a : {&Tokens::Motion::appear, &Tokens::Motion::drag, &Tokens::Motion::markDots}) {
    const auto points = a->easingPoints();
    ASSERT_EQ(points.size() % 6, 0u);
    // The last segment must end exactly on (1, 1), or the animation would stop short of its
    // target.
    EXPECT_DOUBLE_EQ(points[points.size() - 2], 1);
    EXPECT_DOUBLE_EQ(points.back(), 1);
    double start[2] = {0, 0};
    for (std::size_t i = 0; i < points.size(); i += 6) {
      const double* seg = &points[i];
      for (const double t : {0.25, 0.5, 0.75}) {
        // The point is taken from the segment first, then its y is held against the spring's
        // progress at that x, because x does not grow evenly with t.
        const double x = bezierAt(start, seg, t, 0), y = bezierAt(start, seg, t, 1);
        EXPECT_NEAR(y, a->progress(x), 0.003) << x;
      }
      // Segments store no start point; each begins where the one before it ended, the first at (0,
      // 0).
      start[0] = seg[4];
      start[1] = seg[5];
    }
  }
}

TEST(Motion, QtEvaluatesEveryTokenWithinItsSplineTable) {
  // Qt 6.4's spline easing holds ten segments and overruns the heap past
  // them; what it evaluates must still follow each token, springs included.
  for (const auto& named : Tokens::Motion::all) {
    const Animation& a = *named.animation;
    const auto points = a.easingPoints();
    ASSERT_FALSE(points.empty()) << named.name;
    EXPECT_EQ(points.size() % 6, 0u) << named.name;
    EXPECT_LE(points.size(), 6u * Animation::maxEasingSegments) << named.name;
    const QEasingCurve curve = easingCurve(a);
    EXPECT_EQ(curve.type(), QEasingCurve::BezierSpline) << named.name;
    // The Qt spline holds points and the token plain doubles, two to a point: one segment is 3
    // points or 6 numbers.
    EXPECT_EQ(curve.toCubicSpline().size() * 2, points.size()) << named.name;
    for (int i = 0; i <= 100; ++i) {
      const double x = i / 100.0;
      EXPECT_NEAR(curve.valueForProgress(x), a.progress(x), 0.002) << named.name << " at " << x;
    }
    const QVariantMap view = motionView(a);
    EXPECT_EQ(view.value("curve").toList().size(), static_cast<qsizetype>(points.size())) << named.name;
    // Views take whole milliseconds: the page token's 0.26 s becomes 260.
    EXPECT_EQ(view.value("duration").toInt(), qRound(a.duration() * 1000)) << named.name;
  }
}

TEST(Theme, ColoursFromQt) {
  EXPECT_EQ(slotColor(QColor("#2F7FF0")).title(), "Blue");
  QColor half("#2F7FF0");
  half.setAlphaF(0.5);
  EXPECT_EQ(slotColor(half), slotColor(QColor("#2F7FF0")));  // opacity dropped
  // A preset must survive the trip through QColor and back unchanged, or it would lose its name.
  for (const auto& [name, swatch] : SlotColor::presets()) EXPECT_EQ(slotColor(qColor(swatch)), swatch) << name;
  EXPECT_EQ(slotColor(QColor::fromHsvF(0, 1, 1)).hex(), "#FF0000");
  // What cannot be converted is the default accent.
  for (const QVariant& v : {QVariant(QColor()), QVariant(5), QVariant(QString("not a colour")), QVariant()})
    EXPECT_EQ(slotColor(v).hex(), "#6E7BFF") << v.typeName();
  EXPECT_EQ(slotColor(QVariant(QString("#E0B43A"))).title(), "Yellow");
  // The blue part is 59, one more than in the yellow preset #E0B43A, so no preset matches and the
  // title falls back to the hex text.
  EXPECT_EQ(slotColor(QVariant(QColor(224, 180, 59))).title(), "#E0B43B");
}

TEST(Theme, EverySymbolTheViewsNameIsDrawn) {
  using ZuvirCore::ItemKind;
  using ZuvirCore::ItemRole;
  std::vector<std::string> used{std::string(Symbols::missing)};
  for (const ItemKind kind : ItemKind::allCases) {
    ZuvirCore::LaunchItem item;
    item.kind = kind;
    // Taken before a role is assigned, so the symbol of the default role is covered for each kind
    // too.
    used.emplace_back(item.symbol());
    for (const ItemRole role : ItemRole::allCases) {
      item.role = role;
      used.emplace_back(item.symbol());
    }
  }
  for (const auto placement : ZuvirCore::Placement::allCases)
    used.emplace_back(ZuvirCore::Placement(placement).symbol());
  for (const auto& type : placementTypes) used.emplace_back(type.symbol);
  used.emplace_back(byTypeSymbol);
  used.emplace_back(warningSymbol);
  for (const auto& name : used) {
    const auto d = Symbols::drawing(name);
    ASSERT_TRUE(d) << name;
    // A drawing may have a fill, a stroke or both, but with neither the icon would be blank.
    EXPECT_FALSE(d->fill.empty() && d->stroke.empty()) << name;
  }
  // An unknown name yields no drawing, which is what gives the check in the loop above its
  // meaning.
  EXPECT_FALSE(Symbols::drawing("no.such.symbol"));
}

TEST(Theme, NumbersFontsAndDisplaySettings) {
  QuorvelleZuvirTests::app();
  // The locale is fixed so that the grouping commas do not depend on the machine's settings.
  setNumberLocale(QLocale(QLocale::English, QLocale::UnitedStates));
  EXPECT_EQ(formatNumber(1234567), "1,234,567");
  EXPECT_EQ(formatNumber(-12), "-12");

  const QFont title = font(TextStyle::title3), caption2 = font(TextStyle::caption2);
  EXPECT_EQ(title.families(), (QStringList{"Inter", "Noto Color Emoji"}));
  EXPECT_GT(title.pointSizeF(), font(TextStyle::body).pointSizeF());
  EXPECT_GT(caption2.weight(), font(TextStyle::caption).weight());

  ThemeObject theme;
  QSignalSpy transparency(&theme, &ThemeObject::reduceTransparencyChanged);
  auto& settings = DisplaySettings::shared();
  EXPECT_FALSE(theme.reduceMotion());
  EXPECT_FALSE(theme.reduceTransparency());
  settings.setReduceTransparency(true);
  // Setting the same value again must not notify; the spy below expects one signal for the two
  // calls.
  settings.setReduceTransparency(true);
  EXPECT_TRUE(theme.reduceTransparency());
  EXPECT_EQ(transparency.count(), 1);
  // The settings object is shared by the whole test program, so the default is put back for the
  // tests that follow.
  settings.setReduceTransparency(false);

  const QVariantMap appear = theme.motion("appear");
  EXPECT_EQ(appear["duration"].toInt(), qRound(Tokens::Motion::appear.duration() * 1000));
  EXPECT_EQ(appear["curve"].toList().size() % 6, 0);
  // An unknown motion name gives an empty map.
  EXPECT_TRUE(theme.motion("nothing").isEmpty());
}
