#include "sample_analysis/grid.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace sample_analysis::grid {
namespace {

bool fits(const GridFit& fit, float tolerance) { return tolerance >= fit.error; }

// Smaller error first; at equal error the longer grid length.
bool better(const GridFit& a, const GridFit& b) {
  if (a.error != b.error) return a.error < b.error;
  return a.grid_beats > b.grid_beats;
}

}  // namespace

GridFit candidate_at(double duration_seconds, double bpm, GridOrigin origin) {
  GridFit fit;
  fit.bpm = bpm;
  fit.origin = origin;
  fit.beats = static_cast<float>(duration_seconds * bpm / 60.0);
  fit.grid_beats = kGridBeats[0];
  float nearest = std::fabs(fit.beats - kGridBeats[0]);
  for (float n : kGridBeats) {
    const float distance = std::fabs(fit.beats - n);
    if (distance < nearest) nearest = distance, fit.grid_beats = n;
  }
  fit.error = std::fabs(fit.beats - fit.grid_beats) / fit.grid_beats;
  return fit;
}

std::optional<ProjectFit> fit_over_projects(std::span<const double> project_tempos, double duration_seconds,
                                            float tolerance) {
  std::optional<GridFit> best;
  for (double tempo : project_tempos) {
    if (!(tempo > 0.0)) continue;
    const auto fit = candidate_at(duration_seconds, tempo, GridOrigin::projects);
    if (!best || better(fit, *best)) best = fit;  // at a full tie the earlier tempo stays
  }
  if (!best) return std::nullopt;
  return ProjectFit{*best, fits(*best, tolerance)};
}

SweepOutcome sweep(double duration_seconds, float tolerance) {
  // The tempos tried are 60.0 + 0.5 k for k = 0 ... 280. A reading fits only
  // when its length in beats lies within the tolerance of a grid length n,
  // that is at a tempo near 60 n (1 +- tolerance) / duration: only those
  // tempos are read, with two steps to spare on each side for rounding, in
  // the same ascending order. Without a usable length or tolerance every one
  // is read.
  constexpr int kSteps = 281;
  std::array<bool, kSteps> tried{};
  const bool bounded = std::isfinite(duration_seconds) && duration_seconds > 0.0 && tolerance >= 0.0f && tolerance < 1.0f;
  if (bounded) {
    for (const float n : kGridBeats) {
      const double lo = 60.0 * n * (1.0 - tolerance) / duration_seconds;
      const double hi = 60.0 * n * (1.0 + tolerance) / duration_seconds;
      const double first = std::max(0.0, std::floor((lo - 60.0) / 0.5) - 2.0);
      const double last = std::min(kSteps - 1.0, std::ceil((hi - 60.0) / 0.5) + 2.0);
      // Past either end (or too large for an int): no tempo of this length.
      if (!(first <= last)) continue;
      for (int k = static_cast<int>(first); k <= static_cast<int>(last); ++k) tried[k] = true;
    }
  } else {
    tried.fill(true);
  }
  std::vector<GridFit> fitting;
  for (int k = 0; k < kSteps; ++k) {
    if (!tried[k]) continue;
    const auto fit = candidate_at(duration_seconds, 60.0 + 0.5 * k, GridOrigin::sweep);
    if (fits(fit, tolerance)) fitting.push_back(fit);
  }
  if (fitting.empty()) return {SweepOutcome::Kind::no_fit, std::nullopt};
  const GridFit* best = &fitting.front();
  for (const auto& fit : fitting)
    if (better(fit, *best)) best = &fit;  // tempos ascend, so a tie keeps the lower tempo
  for (const auto& fit : fitting) {
    // Half or double tempo at another grid length, or a tempo well away from
    // the best, is another reading of the same length.
    if (fit.grid_beats != best->grid_beats || std::fabs(fit.bpm / best->bpm - 1.0) > 0.05)
      return {SweepOutcome::Kind::ambiguous, std::nullopt};
  }
  return {SweepOutcome::Kind::unique, *best};
}

}  // namespace sample_analysis::grid
