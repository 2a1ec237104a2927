/*
 * Works out the opening motion of a wheel's parts as plain numbers, without drawing or timers. A
 * beat becomes a Plan, the plan is sampled at a time to give a Frame, and the frame becomes a Pose
 * that the look methods turn into scale, opacity and offset. BloomTrack holds the start time,
 * which moves when the trigger changes.
 */
#include "QuorvelleZuvir/Bloom.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <numbers>

namespace QuorvelleZuvir {

Bloom::Plan::Plan(Beat beat, bool reduceMotion) {
  switch (beat.kind) {
    case Beat::Kind::bubble: {
      const int n = beat.count;
      // Keeps the division below away from zero when the count is 0 or 1.
      const double m = n >= 2 ? n : 1;
      // The quarter turn taken off puts index 0 of 4 at (0, -ringRadius) and index 1 at
      // (ringRadius, 0).
      const double theta = 2 * std::numbers::pi * beat.index / m - std::numbers::pi / 2;
      place = {ringRadius * std::cos(theta), ringRadius * std::sin(theta)};
      handsDown = true;
      // The place is set before this exit, so a bubble keeps its spot on the ring when it doesn't
      // move.
      if (reduceMotion) break;
      // The stagger shrinks as bubbles are added: 8 bubbles are 0.014 s apart, while 14 are 0.01 s
      // apart and the last starts at 0.02 + 13 * 0.01 = 0.15 s.
      const double step = n >= 2 ? std::min(0.13 / (n - 1), 0.014) : 0;
      plays = true;
      delay = 0.02 + beat.index * step;
      duration = 0.15;
      scaleFrom = 0.001;
      reachFrom = 0.55;
      opacityFrom = 0;
      spring = BloomMotion::bubbleSpring;
      break;
    }
    case Beat::Kind::hub:
      if (reduceMotion) break;
      plays = true;
      scaleFrom = 0.92;
      opacityFrom = 0;
      break;
    case Beat::Kind::late:
      if (reduceMotion) break;
      plays = true;
      delay = 0.16;
      duration = 0.14;
      opacityFrom = 0;
      fades = true;
      break;
    case Beat::Kind::whole:
      if (!reduceMotion) break;
      plays = true;
      opacityFrom = 0;
      fades = true;
      break;
  }
}

Bloom::Frame Bloom::sample(const Plan& plan, double seconds) {
  if (!plan.plays) return {};
  // Each track: hold its start value, move to 1, then rest exactly at 1.
  const auto track = [&](double from, bool onCurve) {
    if (seconds < plan.delay) return from;
    const double t = seconds - plan.delay;
    if (t >= plan.duration) return 1.0;
    const double progress = onCurve ? BloomMotion::fadeCurve(t / plan.duration) : plan.spring.position(t);
    return from + (1 - from) * progress;
  };
  return {track(plan.scaleFrom, false), track(plan.reachFrom, false), track(plan.opacityFrom, plan.fades)};
}

Bloom::Pose Bloom::pose(const Frame& frame) const {
  if (!plan_.handsDown) return {};
  // Zero at rest and negative on the way out: a reach of 0.55 gives -0.45, which puts the bubble
  // 45% of its radius back towards the hub.
  const double back = frame.reach - 1;
  return {frame.scale, frame.opacity, {back * plan_.place.width, back * plan_.place.height}};
}

void BloomTrack::update(const Bloom& bloom, Clock::time_point now) {
  bloom_ = bloom;
  // With the same trigger the start time stays, so a changed plan carries on from the time already
  // elapsed instead of starting over.
  if (bloom.trigger() == trigger_) return;
  trigger_ = bloom.trigger();
  started_ = now;
}

std::optional<double> BloomTrack::elapsed(Clock::time_point now) const {
  if (!started_) return std::nullopt;
  return std::chrono::duration<double>(now - *started_).count();
}

Bloom::Frame BloomTrack::frame(Clock::time_point now) const {
  const auto seconds = elapsed(now);
  return seconds ? Bloom::sample(bloom_.plan(), *seconds) : Bloom::Frame{};
}

bool BloomTrack::running(Clock::time_point now) const {
  const auto seconds = elapsed(now);
  return seconds && bloom_.plan().plays && *seconds < bloom_.plan().end();
}

BloomGlass::Look BloomGlass::look(const Bloom::Pose& pose) const {
  // The box keeps the full diameter while the size follows the scale: diameter 60, grow 1.1 and
  // pose scale 0.5 give size 33 in a box of 60.
  const double s = pose.scale * grow;
  return {s, s * diameter, diameter, pose.opacity, pose.travel};
}

BloomGrow::Look BloomGrow::look(const Bloom::Pose& pose) const {
  // Shrinking also shifts the part up by the lost share of hang: scale 0.92 with hang 100 takes 8
  // off y.
  return {pose.scale, pose.opacity, {pose.travel.width, pose.travel.height - (1 - pose.scale) * hang}};
}

BubbleSwap::Look BubbleSwap::look(Phase phase) const {
  if (phase == Phase::identity) return {0, 1};
  double x = 0;
  // The arriving and leaving faces get opposite signs, so both travel the same way; the sign of
  // direction flips the pair.
  if (!reduceMotion && motion.type == BubbleMotion::Kind::flip)
    x = (phase == Phase::willAppear ? 64.0 : -64.0) * motion.direction;
  return {x, 0};
}

std::string_view BubbleSwap::pace() const {
  if (reduceMotion) return "crossfade";
  return motion.type == BubbleMotion::Kind::flip ? "page" : "appear";
}

}  // namespace QuorvelleZuvir
