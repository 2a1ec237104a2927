#pragma once

#include <array>
#include <string_view>

namespace sample_analysis::classify {

// Weights of both models in one table: rows are inputs 0..31 then the bias;
// columns the form classes one_shot, loop, phrase, stem_bounce, then the
// family classes drums, bass, melodic, vocal, fx, texture, other.
inline constexpr std::size_t kWeightColumns = 11;
extern const std::array<std::array<float, kWeightColumns>, 33> kWeights;
// 16 lower-case hexadecimal digits of FNV-1a (64 bits) over the table's
// values as little-endian single-precision bytes, row by row; written with
// the table by the training script.
extern const std::string_view kTableIdentity;

}  // namespace sample_analysis::classify
