#pragma once
// Learning refits the matching model from the user's answers: logistic
// regression by Newton's method, held near the default model by a Gaussian
// prior and clamped to a band around it, so that a handful of odd answers
// cannot turn the engine upside down. Pure and deterministic.

#include <array>
#include <cstddef>
#include <span>

#include "library/bounce_match/records.hpp"
#include "library/bounce_match/score.hpp"

namespace library::bounce_match::learn {

// One answer as the learner reads it: the features of a bounce against one
// project, how much the answer counts, and whether the project was right.
struct Example {
  Features features;
  double weight = 1.0;
  bool label = false;

  friend bool operator==(const Example&, const Example&) = default;
};

// Position 0 carries the bias; position 1 + slot carries that weight slot.
inline constexpr std::size_t row_size = 1 + score::slot_count;
using Row = std::array<double, row_size>;

// Kinds that share a slot (`session` and `save_near`) add into one position.
Row row(const Features& features);

// With fewer than 8 examples, `fallback` unchanged; otherwise the fit over the
// newest 2,000 examples (the input is oldest first).
score::Model fit(std::span<const Example> examples, const score::Model& fallback);

}  // namespace library::bounce_match::learn
