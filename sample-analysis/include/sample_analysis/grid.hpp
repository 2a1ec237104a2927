#pragma once
// Whether a sample's length is a power-of-two number of beats (0.5 to 64) at
// some tempo: at a tempo of a project that uses it, or anywhere from 60 to
// 200 BPM. Pure functions.

#include <cstdint>
#include <optional>
#include <span>

namespace sample_analysis::grid {

enum class GridOrigin : std::uint8_t { projects, sweep };

struct GridFit {
  double bpm = 0.0;
  float beats = 0.0f;       // the length in beats at `bpm`
  float grid_beats = 0.0f;  // the nearest grid length
  float error = 0.0f;       // |beats - grid_beats| / grid_beats
  GridOrigin origin = GridOrigin::projects;

  friend bool operator==(const GridFit&, const GridFit&) = default;
};

// The grid lengths in beats, smallest first.
inline constexpr float kGridBeats[] = {0.5f, 1.0f, 2.0f, 4.0f, 8.0f, 16.0f, 32.0f, 64.0f};

// The reading of `duration_seconds` at tempo `bpm`.
GridFit candidate_at(double duration_seconds, double bpm, GridOrigin origin);

struct ProjectFit {
  GridFit best;
  bool fits = false;  // the tolerance is at least the best's error
};

// The best reading over the tempos greater than 0; none when there is none.
std::optional<ProjectFit> fit_over_projects(std::span<const double> project_tempos, double duration_seconds,
                                            float tolerance);

struct SweepOutcome {
  enum class Kind : std::uint8_t { unique, ambiguous, no_fit };
  Kind kind = Kind::no_fit;
  std::optional<GridFit> fit;  // present when unique

  friend bool operator==(const SweepOutcome&, const SweepOutcome&) = default;
};

// Tries 60.0, 60.5, ... 200.0 BPM. Unique when every fitting reading agrees
// with the best on the grid length and lies within 5 % of its tempo.
SweepOutcome sweep(double duration_seconds, float tolerance);

}  // namespace sample_analysis::grid
