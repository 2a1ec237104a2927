#pragma once

#include <array>

namespace sample_analysis::classify {

// Weights of both models in one table: rows are inputs 0..31 then the bias;
// columns the form classes one_shot, loop, phrase, stem_bounce, then the
// family classes drums, bass, melodic, vocal, fx, texture, other.
inline constexpr std::size_t kWeightColumns = 11;
extern const std::array<std::array<float, kWeightColumns>, 33> kWeights;

}  // namespace sample_analysis::classify
