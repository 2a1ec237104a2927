/*
 * Fits the bias and weights of a score model to labelled examples by weighted logistic regression.
 * Each Newton round builds a gradient and a curvature matrix from the examples, adds the pull of a
 * prior centred on the default model, and solves for the step. Index 0 of a row holds the bias and
 * the slots follow at 1 + slot, in the parameters as in the example rows. The bounds on the result
 * apply once, after the last round.
 */
#include "library/bounce_match/learn.hpp"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

namespace library::bounce_match::learn {
namespace {

constexpr std::size_t kMinExamples = 8;
constexpr std::size_t kMaxExamples = 2000;
constexpr int kMaxRounds = 25;
constexpr double kPivotFloor = 1e-12;
constexpr double kStepStop = 1e-9;
constexpr double kBiasLow = -3.5;
constexpr double kBiasHigh = -1.5;

using Matrix = std::array<Row, row_size>;

Row parameters(const score::Model& m) {
  Row out{};
  out[0] = m.bias;
  for (std::size_t i = 0; i < score::slot_count; ++i) out[1 + i] = m.weights[i];
  return out;
}

// Solves h · x = g in place by Gaussian elimination with partial pivoting;
// false when a pivot is too small (or not a number) to trust the step.
bool solve(Matrix h, Row g, Row& x) {
  for (std::size_t col = 0; col < row_size; ++col) {
    std::size_t pivot = col;
    for (std::size_t r = col + 1; r < row_size; ++r)
      if (std::abs(h[r][col]) > std::abs(h[pivot][col])) pivot = r;
    // Written as a negated >= because a comparison with NaN is false; with a plain < a NaN pivot
    // would pass and spread through the step.
    if (!(std::abs(h[pivot][col]) >= kPivotFloor)) return false;
    std::swap(h[pivot], h[col]);
    std::swap(g[pivot], g[col]);
    for (std::size_t r = col + 1; r < row_size; ++r) {
      const double factor = h[r][col] / h[col][col];
      if (factor == 0.0) continue;
      for (std::size_t k = col; k < row_size; ++k) h[r][k] -= factor * h[col][k];
      g[r] -= factor * g[col];
    }
  }
  // Back substitution runs from the last row up, since row i needs the x values after it.
  for (std::size_t i = row_size; i-- > 0;) {
    double sum = g[i];
    for (std::size_t k = i + 1; k < row_size; ++k) sum -= h[i][k] * x[k];
    x[i] = sum / h[i][i];
  }
  return true;
}

// Duration, bar count and tempo agree by chance often enough that answers may
// lower their weight but never raise it above the default.
bool capped_at_default(std::size_t slot) {
  return slot == score::slot_of(SignalKind::duration) || slot == score::slot_of(SignalKind::bars) ||
         slot == score::slot_of(SignalKind::bpm_token);
}

score::Model clamped(const Row& theta, const score::Model& centre) {
  score::Model out;
  out.bias = std::isfinite(theta[0]) ? std::clamp(theta[0], kBiasLow, kBiasHigh) : centre.bias;
  for (std::size_t i = 0; i < score::slot_count; ++i) {
    const double d = centre.weights[i];
    const double v = theta[1 + i];
    // A default weight of 2.0 may end between 1.0 and 3.0, or between 1.0 and 2.0 in a capped
    // slot. The finite test comes first because clamping would not remove a NaN.
    const double high = capped_at_default(i) ? d : 1.5 * d;
    out.weights[i] = std::isfinite(v) ? std::clamp(v, 0.5 * d, high) : d;
  }
  return out;
}

}  // namespace

Row row(const Features& features) {
  Row out{};
  out[0] = 1.0;
  // Features of the same kind add up in one slot.
  for (const auto& [kind, value] : features) out[1 + score::slot_of(kind)] += value;
  return out;
}

score::Model fit(std::span<const Example> examples, const score::Model& fallback) {
  if (examples.size() < kMinExamples) return fallback;
  // With 2500 examples the first 500 are dropped, so the order of the span matters past the cap.
  const auto recent = examples.last(std::min(examples.size(), kMaxExamples));

  struct Point {
    Row x;
    std::vector<std::size_t> nonzero;
    double y;
    double w;
  };
  std::vector<Point> points;
  points.reserve(recent.size());
  for (const auto& e : recent) {
    Point p{row(e.features), {}, e.label ? 1.0 : 0.0, e.weight};
    for (std::size_t j = 0; j < row_size; ++j)
      if (p.x[j] != 0.0) p.nonzero.push_back(j);
    points.push_back(std::move(p));
  }

  // The prior centres on the default model; its spread lets the bias move by
  // about one and each weight by about three quarters of itself.
  const score::Model centre = score::Model::default_model();
  const Row prior = parameters(centre);
  Row inverse_variance{};
  inverse_variance[0] = 1.0;
  for (std::size_t i = 0; i < score::slot_count; ++i) {
    const double sigma = 0.75 * centre.weights[i];
    inverse_variance[1 + i] = 1.0 / (sigma * sigma);
  }

  Row theta = prior;
  for (int round = 0; round < kMaxRounds; ++round) {
    Row g{};
    Matrix h{};
    for (const auto& p : points) {
      double z = 0.0;
      for (std::size_t j : p.nonzero) z += theta[j] * p.x[j];
      const double prob = 1.0 / (1.0 + std::exp(-z));
      const double residual = p.w * (p.y - prob);
      const double curvature = p.w * prob * (1.0 - prob);
      for (std::size_t j : p.nonzero) {
        g[j] += residual * p.x[j];
        for (std::size_t k : p.nonzero) h[j][k] += curvature * p.x[j] * p.x[k];
      }
    }
    // The prior adds to the diagonal, so a slot that no example uses still has a pivot and keeps
    // its default: its gradient and step stay zero.
    for (std::size_t j = 0; j < row_size; ++j) {
      g[j] -= (theta[j] - prior[j]) * inverse_variance[j];
      h[j][j] += inverse_variance[j];
    }
    Row delta{};
    // On failure the parameters from the rounds already done stand and go through the bounds
    // below.
    if (!solve(h, g, delta)) break;
    double largest = 0.0;
    for (std::size_t j = 0; j < row_size; ++j) {
      theta[j] += delta[j];
      if (!std::isnan(delta[j])) largest = std::max(largest, std::abs(delta[j]));
    }
    if (largest < kStepStop) break;
  }
  return clamped(theta, centre);
}

}  // namespace library::bounce_match::learn
