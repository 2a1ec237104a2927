#pragma once
// What the classifier makes of one sound, taken the way the library takes
// it: decoded with the analysis cap, measured, stored as 32 bytes, and
// classified from those bytes alone. The sound-judging program prints it,
// and the tests hold the fitted table to it.

#include <expected>
#include <filesystem>
#include <optional>
#include <vector>

#include "sample_analysis/classify.hpp"
#include "sample_analysis/decode.hpp"
#include "sample_analysis/dsp.hpp"

namespace sample_analysis::classify {

// The analysis worker decodes at most this much of a file.
inline constexpr double kAnalysisDecodeSeconds = 30.0;

struct Reading {
  dsp::StoredDescriptors stored{};          // the bytes the library keeps
  std::vector<float> form_probabilities;    // form classes in `taxonomy::Form` order
  std::vector<float> family_probabilities;  // family classes in `taxonomy::Family` order
  std::optional<FormVerdict> form;
  std::optional<FamilyVerdict> family;
};

// Both models over the restored bytes, whatever the name rules said.
Reading reading_of(const dsp::StoredDescriptors &stored);

// Decode (at most `kAnalysisDecodeSeconds`), measure, store, classify.
std::expected<Reading, decode::DecodeError> read_file(const std::filesystem::path &path);

}  // namespace sample_analysis::classify
