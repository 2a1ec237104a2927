#pragma once
// The tonal evidence the descriptor analysis measures for key detection.

#include <array>

namespace sample_analysis::key {

struct Measured {
  // Indexed by pitch class (0 = C ... 9 = A, 11 = B): finite, non-negative and
  // summing to 1, or all 0.
  std::array<double, 12> chroma{};
  float strength = 0;  // share of in-range spectral weight that fell on peaks, 0..1

  bool operator==(const Measured&) const = default;
};

}  // namespace sample_analysis::key
