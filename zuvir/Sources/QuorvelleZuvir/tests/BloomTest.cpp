#include <gtest/gtest.h>

#include <chrono>
#include <cmath>

#include "QuorvelleZuvir/Bloom.hpp"

using namespace QuorvelleZuvir;
using Beat = Bloom::Beat;
using Plan = Bloom::Plan;

TEST(Bloom, BubblesStartOneAfterAnother) {
  const double six[] = {0.02, 0.034, 0.048, 0.062, 0.076, 0.09};
  for (int i = 0; i < 6; ++i) EXPECT_NEAR(Plan(Beat::bubble(i, 6), false).delay, six[i], 1e-12) << i;
  for (int i = 0; i < 12; ++i) EXPECT_NEAR(Plan(Beat::bubble(i, 12), false).delay, 0.02 + i * 0.13 / 11, 1e-12);
  EXPECT_NEAR(Plan(Beat::bubble(11, 12), false).delay, 0.15, 1e-12);

  // A ring of one: straight above the centre, starting 77.4 points lower,
  // at a thousandth of its size and invisible.
  const Plan one(Beat::bubble(0, 1), false);
  EXPECT_NEAR(one.delay, 0.02, 1e-12);
  EXPECT_NEAR(one.place.width, 0, 1e-9);
  EXPECT_NEAR(one.place.height, -172, 1e-9);
  const Bloom bloom(3, Beat::bubble(0, 1), false);
  const auto start = bloom.pose(Bloom::sample(one, 0));
  EXPECT_DOUBLE_EQ(start.scale, 0.001);
  EXPECT_DOUBLE_EQ(start.opacity, 0);
  EXPECT_NEAR(start.travel.width, 0, 1e-9);
  EXPECT_NEAR(start.travel.height, 77.4, 1e-9);
  // Bubble 2 of 8 sits at 3 o'clock.
  const Plan third(Beat::bubble(2, 8), false);
  EXPECT_NEAR(third.place.width, 172, 1e-9);
  EXPECT_NEAR(third.place.height, 0, 1e-9);
}

TEST(Bloom, WhatPlaysWithAndWithoutReduceMotion) {
  struct Case {
    Beat beat;
    bool reduce, plays;
  };
  const Case cases[] = {
      {Beat::bubble(1, 8), false, true}, {Beat::bubble(1, 8), true, false}, {Beat::hub(), false, true},
      {Beat::hub(), true, false},        {Beat::late(), false, true},       {Beat::late(), true, false},
      {Beat::whole(), false, false},     {Beat::whole(), true, true},
  };
  for (const Case& c : cases) {
    const Plan plan(c.beat, c.reduce);
    EXPECT_EQ(plan.plays, c.plays) << static_cast<int>(c.beat.kind) << " reduce " << c.reduce;
    if (!plan.plays) {
      EXPECT_EQ(Bloom::sample(plan, 0), Bloom::Frame{});  // shown at once
      EXPECT_EQ(Bloom(7, c.beat, c.reduce).trigger(), -1);
    }
  }
  // A bubble under reduce motion still knows its place and hands down a pose.
  const Plan still(Beat::bubble(2, 8), true);
  EXPECT_TRUE(still.handsDown);
  EXPECT_NEAR(still.place.width, 172, 1e-9);
  EXPECT_DOUBLE_EQ(still.scaleFrom, 1);

  // The whole wheel under reduce motion fades in over 0.12 s on the curve.
  const Plan whole(Beat::whole(), true);
  EXPECT_TRUE(whole.fades);
  EXPECT_NEAR(Bloom::sample(whole, 0.06).opacity, BloomMotion::fadeCurve(0.5), 1e-12);
  EXPECT_DOUBLE_EQ(Bloom::sample(whole, 0.06).scale, 1);
  // The hub swells from 92 %; the late elements wait 0.16 s.
  EXPECT_EQ(Bloom::sample(Plan(Beat::hub(), false), 0), (Bloom::Frame{0.92, 1, 0}));
  EXPECT_EQ(Bloom::sample(Plan(Beat::late(), false), 0.159).opacity, 0);
  EXPECT_GT(Bloom::sample(Plan(Beat::late(), false), 0.2).opacity, 0);
}

TEST(Bloom, EveryTrackEndsAtExactlyOne) {
  for (const auto& [beat, reduce] : {std::pair{Beat::bubble(11, 12), false}, std::pair{Beat::hub(), false},
                                     std::pair{Beat::late(), false}, std::pair{Beat::whole(), true}}) {
    const Plan plan(beat, reduce);
    EXPECT_EQ(Bloom::sample(plan, plan.end()), Bloom::Frame{});
    EXPECT_EQ(Bloom::sample(plan, plan.end() + 5), Bloom::Frame{});
    EXPECT_NE(Bloom::sample(plan, plan.end() - 0.01), Bloom::Frame{});
  }
  // On its way the bubble comes out from the hub and grows.
  const Plan plan(Beat::bubble(0, 8), false);
  const auto mid = Bloom::sample(plan, plan.delay + 0.05);
  EXPECT_GT(mid.scale, 0.001);
  EXPECT_LT(mid.scale, 1);
  EXPECT_GT(mid.reach, 0.55);
}

TEST(Bloom, ANewShowRestartsTheTracksAndAReplacingRingDoesNot) {
  using namespace std::chrono_literals;
  const BloomTrack::Clock::time_point t0{};
  const Beat beat = Beat::bubble(0, 8);

  BloomTrack track(Bloom(1, beat, false));
  EXPECT_EQ(track.frame(t0), Bloom::Frame{});  // first seen: at rest
  EXPECT_FALSE(track.running(t0));

  track.update(Bloom(2, beat, false), t0);
  EXPECT_DOUBLE_EQ(track.frame(t0).scale, 0.001);
  EXPECT_TRUE(track.running(t0 + 100ms));
  EXPECT_EQ(track.frame(t0 + 1s), Bloom::Frame{});
  track.update(Bloom(2, beat, false), t0 + 1s);  // the same show: nothing restarts
  EXPECT_EQ(track.frame(t0 + 1s), Bloom::Frame{});
  track.update(Bloom(3, beat, false), t0 + 2s);
  EXPECT_DOUBLE_EQ(track.frame(t0 + 2s).opacity, 0);

  // The ring of the next page appears under the same show: no bloom.
  const BloomTrack next(Bloom(3, Beat::bubble(0, 8), false));
  EXPECT_EQ(next.frame(t0 + 2s), Bloom::Frame{});
  // Under reduce motion a bubble's trigger never changes.
  BloomTrack still(Bloom(3, beat, true));
  still.update(Bloom(4, beat, true), t0);
  EXPECT_EQ(still.frame(t0), Bloom::Frame{});
}

TEST(Bloom, TheDiscAndWhatFollowsIt) {
  const Bloom::Pose start{0.001, 0, {0, 77.4}};
  const Bloom::Pose rest{};
  for (const Bloom::Pose& p : {start, rest, Bloom::Pose{0.5, 0.5, {3, 4}}}) {
    EXPECT_DOUBLE_EQ((BloomGlass{58, 1.1}.look(p).box), 58);  // the layout box never grows
  }
  EXPECT_DOUBLE_EQ((BloomGlass{58, 1}.look(rest).size), 58);
  EXPECT_NEAR((BloomGlass{58, 1.1}.look(rest).size), 63.8, 1e-9);
  EXPECT_EQ((BloomGlass{58, 1}.look(start).offset), (Offset{0, 77.4}));
  EXPECT_DOUBLE_EQ((BloomGlass{58, 1}.look(start).opacity), 0);

  // A pill hanging 34 points under the centre stays just under the shrunken disc.
  const auto pill = BloomGrow{0.5, 0, 34}.look({0.5, 0.8, {10, 20}});
  EXPECT_DOUBLE_EQ(pill.scale, 0.5);
  EXPECT_DOUBLE_EQ(pill.opacity, 0.8);
  EXPECT_EQ(pill.offset, (Offset{10, 20 - 17}));
  EXPECT_EQ((BloomGrow{0.5, 0.5, 0}.look(rest)), BloomGrow::Look{});
}

TEST(Bloom, RingSwaps) {
  using Phase = BubbleSwap::Phase;
  using Kind = BubbleMotion::Kind;
  struct Case {
    Kind motion;
    bool reduce;
    double in, out;
    std::string_view pace;
  };
  const Case cases[] = {
      {Kind::flipping(1), false, 64, -64, "page"},
      {Kind::flipping(-1), false, -64, 64, "page"},
      {Kind::fading(), false, 0, 0, "appear"},
      {Kind::flipping(1), true, 0, 0, "crossfade"},
      {Kind::fading(), true, 0, 0, "crossfade"},
  };
  for (const Case& c : cases) {
    const BubbleSwap swap{c.motion, c.reduce};
    EXPECT_EQ(swap.pace(), c.pace);
    EXPECT_EQ(swap.look(Phase::willAppear), (BubbleSwap::Look{c.in, 0}));
    EXPECT_EQ(swap.look(Phase::didDisappear), (BubbleSwap::Look{c.out, 0}));
    EXPECT_EQ(swap.look(Phase::identity), (BubbleSwap::Look{0, 1}));
  }
}
