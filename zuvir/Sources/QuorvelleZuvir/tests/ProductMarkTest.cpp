/*
 * Checks the mark's geometry, its timed reveal and its painting. MarkGeometry scales lengths from
 * one size, MarkReveal::look gives the state of the parts at a moment, and QuorvelleMark::paint
 * draws such a state, so geometry and timing are tested as numbers and only the last test compares
 * pictures. Reveals run on a fake main loop that moves when a test advances it. The reduce-motion
 * setting is shared beyond one test, so teardown switches it off again.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <cmath>
#include <numbers>

#include "QuorvelleZuvir/BrandAssets.hpp"
#include "QuorvelleZuvir/ProductMark.hpp"
#include "QuorvelleZuvir/Theme.hpp"
#include "TestApp.hpp"
#include "ZuvirCore/FakeMainLoop.hpp"
#include "testing/temp_dir.hpp"

using namespace QuorvelleZuvir;

namespace {

constexpr double pi = std::numbers::pi;

class ProductMarkTest : public ::testing::Test {
 protected:
  ProductMarkTest() { QuorvelleZuvirTests::app(); }
  void TearDown() override { DisplaySettings::shared().setReduceMotion(false); }
  void advance(double seconds) { loop.advance(ZuvirCore::MainLoop::Duration(seconds)); }

  // Has to stand before scoped, which refers to it: members are destroyed in reverse order, so the
  // loop outlives its use as the main loop.
  ZuvirCore::FakeMainLoop loop;
  ZuvirCore::ScopedMainLoop scoped{loop};
};

// How many pixels differ between two pictures.
int differing(const QImage& a, const QImage& b) {
  // Both pictures must have the same size, since the loops run over a and read b at the same
  // places.
  int count = 0;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x) count += a.pixel(x, y) != b.pixel(x, y);
  return count;
}

QImage drawn(double size, const MarkLook& look, const QSvgRenderer* crate) {
  QImage image(static_cast<int>(size), static_cast<int>(size), QImage::Format_ARGB32_Premultiplied);
  // A new QImage holds undefined pixels. Without the fill, differing() would count leftovers as
  // differences.
  image.fill(Qt::transparent);
  QPainter painter(&image);
  QuorvelleMark::paint(painter, QPointF(0, 0), MarkGeometry{size}, look, crate);
  return image;
}

}  // namespace

TEST_F(ProductMarkTest, GeometryAtTheDesignSizeIsInPoints) {
  // At 734 one unit is one point, so the lengths below are the unscaled numbers.
  const MarkGeometry g{734};
  EXPECT_DOUBLE_EQ(g.unit(), 1);
  EXPECT_DOUBLE_EQ(g.bubbleDiameter(), 524);
  EXPECT_DOUBLE_EQ(g.dotDiameter(), 58);
  // Three units wide. At size 88 the same three would be only 0.36 of a point, which is where the
  // lower limit of 1 takes over.
  EXPECT_DOUBLE_EQ(g.rimWidth(), 3);
  for (int i = 0; i < 12; ++i) EXPECT_NEAR(std::hypot(g.dotCentre(i).x(), g.dotCentre(i).y()), 338, 1e-9) << i;
  // Dot 0 at the top, dot 3 to the right (clockwise, y down).
  EXPECT_NEAR(g.dotCentre(0).y(), -338, 1e-9);
  EXPECT_NEAR(g.dotCentre(3).x(), 338, 1e-9);
  // The rim never goes below a point; the stand-in symbol fills 0.8 of the crate.
  EXPECT_DOUBLE_EQ(MarkGeometry{88}.rimWidth(), 1);
  // The argument says whether the crate picture is there. Without it the side is 0.8 × 370.8 =
  // 296.64; with it the side is about 415.3, larger than the crate's 370.8.
  EXPECT_DOUBLE_EQ(g.crateSide(false), 0.8 * 370.8);
  EXPECT_NEAR(g.crateSide(true), 370.8 * 1133.44 / 1012, 1e-9);
}

TEST_F(ProductMarkTest, SlotPlacementInterpolatesAngleAndRadiusAlongAnArc) {
  // Starts one dot's step, 30 degrees, before the top and 12 percent farther out: 338 × 1.12 =
  // 378.56.
  const MarkSlotPlacement from{-pi / 2 - pi / 6, 378.56}, to{-pi / 2, 338};
  const auto half = MarkSlotPlacement::between(from, to, 0.5);
  EXPECT_DOUBLE_EQ(half.angle, -pi / 2 - pi / 12);
  EXPECT_DOUBLE_EQ(half.radius, (378.56 + 338) / 2);
  // On the arc, not on the straight line between the ends.
  const QPointF straight = (from.offset() + to.offset()) / 2;
  // Halfway along the arc the point lies 358.28 from the centre, while the middle of the straight
  // line lies only about 346.1 from it, so a margin of 1 tells the two apart.
  EXPECT_GT(std::hypot(half.offset().x(), half.offset().y()), std::hypot(straight.x(), straight.y()) + 1);
}

TEST_F(ProductMarkTest, DotsStartFromOneAndEndWithZeroInBothTimings) {
  for (const auto* timing : {&MarkReveal::Timing::full, &MarkReveal::Timing::brief}) {
    EXPECT_DOUBLE_EQ(MarkReveal::dotDelay(*timing, 1), 0);
    // The dots start in the order 1, 2, up to 11, then 0, so dot 0 waits eleven steps and not
    // none.
    EXPECT_DOUBLE_EQ(MarkReveal::dotDelay(*timing, 0), 11 * timing->slotStep);
    for (int i = 1; i < 11; ++i) EXPECT_LT(MarkReveal::dotDelay(*timing, i), MarkReveal::dotDelay(*timing, i + 1));
  }
  EXPECT_DOUBLE_EQ(MarkReveal::Timing::full.total, 1.02);
  EXPECT_DOUBLE_EQ(MarkReveal::Timing::brief.total, 0.8);
}

TEST_F(ProductMarkTest, TheDrawingStartsHiddenAndEndsAsTheStillMark) {
  const MarkGeometry g{120};
  const auto& t = MarkReveal::Timing::full;
  // A time before zero is allowed and gives the starting state.
  const MarkLook before = MarkReveal::look(t, g, -1);
  EXPECT_EQ(before.bubbleOpacity, 0);
  EXPECT_DOUBLE_EQ(before.bubbleScale, 0.6);
  EXPECT_DOUBLE_EQ(before.crateScale, 0.85);
  EXPECT_DOUBLE_EQ(before.dots[0].scale, 0.4);
  // The radius is scaled as well: at size 120 a dot starts at 378.56 × 120 / 734, about 61.9
  // points from the centre.
  EXPECT_NEAR(before.dots[4].placement.radius, 338 * 1.12 * g.unit(), 1e-9);
  EXPECT_NEAR(before.dots[4].placement.angle, MarkGeometry::dotAngle(4) - pi / 6, 1e-9);
  // Early on dot 1 moves while dot 0 still waits; the accent comes last.
  const MarkLook early = MarkReveal::look(t, g, 0.1);
  EXPECT_GT(early.dots[1].opacity, 0);
  EXPECT_EQ(early.dots[0].opacity, 0);
  EXPECT_EQ(early.accent, 0);
  // Long after: the still mark.
  const MarkLook end = MarkReveal::look(t, g, 5);
  const MarkLook still = MarkLook::still(g);
  EXPECT_NEAR(end.accent, 1, 1e-3);
  for (int i = 0; i < 12; ++i) {
    EXPECT_NEAR(end.dots[i].placement.angle, still.dots[i].placement.angle, 1e-3);
    EXPECT_NEAR(end.dots[i].placement.radius, still.dots[i].placement.radius, 1e-3);
  }
}

TEST_F(ProductMarkTest, StoppingMidRevealFinishesOnceAndTheLaterEndDoesNothing) {
  int finished = 0;
  MarkReveal reveal(120, MarkReveal::Timing::full, true, [&] { ++finished; });
  reveal.start();
  EXPECT_TRUE(reveal.started());
  // 0.4 s lies inside the full timing's 1.02 s, so the reveal is still running when it is stopped.
  advance(0.4);
  EXPECT_FALSE(reveal.finished());
  reveal.setPlaying(false);
  EXPECT_TRUE(reveal.finished());
  EXPECT_EQ(finished, 1);
  // Passes the moment at which the reveal would have ended by itself. An end that outlived the
  // stop would raise the count to 2.
  advance(2);
  EXPECT_EQ(finished, 1);
  // The still mark shows.
  EXPECT_EQ(reveal.look().bubbleOpacity, 1);

  // Not playing from the start: finished at once, nothing started.
  int other = 0;
  MarkReveal idle(120, MarkReveal::Timing::brief, false, [&] { ++other; });
  idle.start();
  EXPECT_FALSE(idle.started());
  EXPECT_TRUE(idle.finished());
  EXPECT_EQ(other, 1);
}

TEST_F(ProductMarkTest, ARevealEndsAfterItsTotalOrAFadeUnderReduceMotion) {
  struct Case {
    bool reduce;
    const MarkReveal::Timing* timing;
    double total;
  };
  // Under reduce motion the given timing no longer sets the length: the full one takes 0.16 s
  // instead of 1.02 s.
  for (const Case c : {Case{false, &MarkReveal::Timing::full, 1.02}, Case{false, &MarkReveal::Timing::brief, 0.8},
                       Case{true, &MarkReveal::Timing::full, 0.16}}) {
    DisplaySettings::shared().setReduceMotion(c.reduce);
    int finished = 0;
    MarkReveal reveal(104, *c.timing, true, [&] { ++finished; });
    reveal.start();
    // Nothing 0.01 s before the end and exactly one call 0.01 s after it, which pins the length
    // from both sides.
    advance(c.total - 0.01);
    EXPECT_EQ(finished, 0) << c.total;
    if (c.reduce) {
      // The whole still mark fading in, every part in place.
      const MarkLook look = reveal.look();
      EXPECT_GT(look.opacity, 0.5);
      EXPECT_LT(look.opacity, 1);
      EXPECT_EQ(look.dots[0].scale, 1);
      EXPECT_EQ(look.accent, 1);
    }
    advance(0.02);
    EXPECT_EQ(finished, 1) << c.total;
  }
}

TEST_F(ProductMarkTest, WithoutTheCratePictureTheSymbolStandsIn) {
  testing_support::TempDir empty;
  // A folder without the picture gives a null pointer, the same value that makes paint() draw the
  // symbol.
  EXPECT_EQ(BrandAssets::mark(empty.path()), nullptr);
  const auto crate = BrandAssets::mark(std::filesystem::path(QUORVELLE_ZUVIR_RESOURCES_DIR) / "brand");
  ASSERT_NE(crate, nullptr);
  const MarkGeometry g{200};
  MarkLook bare = MarkLook::still(g);
  // Hides the crate alone, which leaves the rest of the mark as the picture the other two are
  // measured against.
  bare.crateOpacity = 0;
  const QImage without = drawn(200, bare, nullptr);
  const QImage symbol = drawn(200, MarkLook::still(g), nullptr);
  const QImage picture = drawn(200, MarkLook::still(g), crate.get());
  // Both draw something in the middle, and not the same thing.
  EXPECT_GT(differing(without, symbol), 100);
  EXPECT_GT(differing(without, picture), 100);
  EXPECT_GT(differing(symbol, picture), 100);
  // The symbol stays within 0.8 of the crate width around the centre.
  const double half = g.crateSide(false) / 2 + 2;
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 200; ++x) {
      // x + 0.5 is the pixel's centre and 100 the middle of the picture. ASSERT stops at the first
      // stray pixel, where EXPECT could report thousands.
      if (std::abs(x + 0.5 - 100) > half || std::abs(y + 0.5 - 100) > half) {
        ASSERT_EQ(symbol.pixel(x, y), without.pixel(x, y)) << x << "," << y;
      }
    }
}
