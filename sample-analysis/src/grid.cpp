#include "sample_analysis/grid.hpp"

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
  std::vector<GridFit> fitting;
  for (double tempo = 60.0; tempo <= 200.000000001; tempo += 0.5) {
    const auto fit = candidate_at(duration_seconds, tempo, GridOrigin::sweep);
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
