#pragma once
// The wheel's bloom each time it is shown: bubbles fly out from near the
// hub one after another, growing and fading in; the hub swells from 92 %;
// the search field and the page dots come last. Under reduce motion only
// the wheel as a whole fades in. Every element plays three keyframe tracks
// (scale, reach, opacity) as one function of the time since the wheel was
// last shown; a bubble hands its frame down as one pose that its disc, name
// pill and badges share. Also the transition with which one ring of bubbles
// replaces another. Main thread only.

#include <optional>
#include <string_view>

#include "QuorvelleZuvir/Motion.hpp"
#include "QuorvelleZuvir/ZuvirState.hpp"
#include "ZuvirCore/MainLoop.hpp"

namespace QuorvelleZuvir {

namespace BloomMotion {
// The bubbles' flight.
inline constexpr Spring bubbleSpring{0.2, 0.85};
// The fades of the late elements and of the whole wheel.
inline constexpr CubicBezier fadeCurve{0.4, 0, 0.2, 1};
}  // namespace BloomMotion

struct Offset {
  double width = 0, height = 0;
  bool operator==(const Offset&) const = default;
};

class Bloom {
 public:
  struct Beat {
    enum class Kind { bubble, hub, late, whole };
    Kind kind = Kind::whole;
    int index = 0, count = 0;  // bubble i of n
    static Beat bubble(int i, int n) { return {Kind::bubble, i, n}; }
    static Beat hub() { return {Kind::hub}; }
    static Beat late() { return {Kind::late}; }
    static Beat whole() { return {Kind::whole}; }
    bool operator==(const Beat& o) const {
      return kind == o.kind && (kind != Kind::bubble || (index == o.index && count == o.count));
    }
  };

  // The animated values; all 1 is the element fully shown.
  struct Frame {
    double scale = 1, reach = 1, opacity = 1;
    bool operator==(const Frame&) const = default;
  };

  // What a bubble's disc, pill and badges receive.
  struct Pose {
    double scale = 1, opacity = 1;
    Offset travel;
    bool operator==(const Pose&) const = default;
  };

  struct Plan {
    bool plays = false;
    double delay = 0;      // seconds the start values are held
    double duration = 0.12;
    double scaleFrom = 1, reachFrom = 1, opacityFrom = 1;
    Offset place;          // a bubble's offset from the wheel centre
    bool handsDown = false;
    Spring spring{0.12, 1};  // no bounce
    bool fades = false;      // opacity on the fade curve, not the spring

    Plan(Beat beat, bool reduceMotion);
    // Seconds until every track rests at 1.
    double end() const { return delay + duration; }
  };

  static constexpr double ringRadius = 172;

  Bloom(int shownAt, Beat beat, bool reduceMotion) : shownAt_(shownAt), plan_(beat, reduceMotion) {}

  const Plan& plan() const { return plan_; }
  // The value whose changes start the keyframes: the show counter when the
  // plan plays, else a constant.
  int trigger() const { return plan_.plays ? shownAt_ : -1; }

  // The tracks `seconds` after the trigger last changed.
  static Frame sample(const Plan& plan, double seconds);
  // Below a bubble: the frame as a pose. Other elements apply the frame
  // themselves and hand down the neutral pose.
  Pose pose(const Frame& frame) const;

 private:
  int shownAt_;
  Plan plan_;
};

// One element's bloom over time: it restarts when its trigger changes and
// rests at its end values until then (so an element that first appears
// without a change, a ring replacing another, does not bloom).
class BloomTrack {
 public:
  using Clock = ZuvirCore::MainLoop::Clock;

  explicit BloomTrack(const Bloom& bloom) : bloom_(bloom), trigger_(bloom.trigger()) {}

  // A new bloom value at `now` (the main loop's clock).
  void update(const Bloom& bloom, Clock::time_point now);
  // Seconds since the last restart; none when resting.
  std::optional<double> elapsed(Clock::time_point now) const;
  Bloom::Frame frame(Clock::time_point now) const;
  Bloom::Pose pose(Clock::time_point now) const { return bloom_.pose(frame(now)); }
  // Whether the keyframes still move at `now`.
  bool running(Clock::time_point now) const;
  const Bloom& bloom() const { return bloom_; }

 private:
  Bloom bloom_;
  int trigger_;
  std::optional<Clock::time_point> started_;
};

// The glass disc under a pose: grown by `grow` on top of the pose's scale,
// faded and moved by it, while its layout box stays `diameter` square.
struct BloomGlass {
  double diameter = 58;
  double grow = 1;

  struct Look {
    double scale = 1;    // of the content and the disc
    double size = 0;     // the disc's side
    double box = 0;      // the layout box's side
    double opacity = 1;
    Offset offset;
    bool operator==(const Look&) const = default;
  };
  Look look(const Bloom::Pose& pose) const;
};

// Parts that follow the disc (name pill, badges): scaled about `anchor`
// (unit point), moved with the disc and raised by what the shrunken disc
// leaves of `hang` points.
struct BloomGrow {
  double anchorX = 0.5, anchorY = 0.5;
  double hang = 0;

  struct Look {
    double scale = 1;
    double opacity = 1;
    Offset offset;
    bool operator==(const Look&) const = default;
  };
  Look look(const Bloom::Pose& pose) const;
};

// How a ring enters and leaves when another replaces it: sliding 64 points
// by the page direction while fading, or only fading.
struct BubbleSwap {
  enum class Phase { willAppear, identity, didDisappear };
  BubbleMotion::Kind motion;
  bool reduceMotion = false;

  struct Look {
    double x = 0;
    double opacity = 1;
    bool operator==(const Look&) const = default;
  };
  Look look(Phase phase) const;
  // The named animation the swap runs in: a page turn's, a sub-wheel
  // opening's (appear), or a cross-fade under reduce motion.
  std::string_view pace() const;
};

}  // namespace QuorvelleZuvir
