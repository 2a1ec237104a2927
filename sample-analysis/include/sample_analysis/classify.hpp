#pragma once
// The form and family classifier: two small fixed linear models over the 32
// standardised descriptors, with a temperature and hard acceptance rules, so
// that it stays silent rather than guess. Also the fixed standardisation that
// is the descriptors' stored form. Pure functions; nothing fails.

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "sample_analysis/dsp.hpp"
#include "sample_analysis/taxonomy.hpp"

namespace sample_analysis::train {

// One class of a model: weights for descriptors 0..31, then the bias.
using Row = std::array<float, dsp::kDescriptorCount + 1>;

// bias + sum of weight * z per row, in 32-bit arithmetic.
std::vector<float> logits(std::span<const Row> model, const dsp::Descriptors& standardised);
// Divided by the temperature when it is finite, positive and not 1.
std::vector<float> scaled(std::vector<float> logits, float temperature);
// Uniform when the largest value is not finite or the exponentials do not sum above 0.
std::vector<float> softmax(const std::vector<float>& values);
// Largest minus second largest; 1 for fewer than two values.
float top_two_margin(const std::vector<float>& values);

}  // namespace sample_analysis::train

namespace sample_analysis::classify {

using train::Row;

struct Model {
  std::span<const Row> rows;  // one per class, in class order
  float temperature;
  std::span<const float> floors;  // per class; a class beyond the list is never accepted
};

// The fixed models: forms one_shot, loop, phrase, stem_bounce; families in
// `taxonomy::Family` order.
const Model& form_model();
const Model& family_model();
// A short stable name of the weights table in force: 16 lower-case
// hexadecimal digits that change with any of its values.
std::string_view table_identity();

// (x - mean) / scale per descriptor with the fixed tables, and back.
dsp::Descriptors features_for_storage(const dsp::Descriptors& raw);
dsp::Descriptors raw_from_storage(const dsp::Descriptors& standardised);
// The raw descriptors of the stored bytes: dequantised, then restored. Every
// verdict is taken from these, never from a fresh measurement.
dsp::Descriptors restored(const dsp::StoredDescriptors& stored);

// Class probabilities of raw descriptors; a scale not above 1e-9 gives z = 0.
std::vector<float> probabilities_at(const dsp::Descriptors& raw, const dsp::Descriptors& means,
                                    const dsp::Descriptors& scales, std::span<const Row> model, std::size_t classes,
                                    float temperature);

using FormVerdict = taxonomy::Verdict<taxonomy::Form>;
using FamilyVerdict = taxonomy::Verdict<taxonomy::Family>;

inline constexpr std::string_view kDspReason = "dsp descriptors";

// The acceptance step: the best class (ties to the lower) when it reaches
// `min_probability`, leads the second by `min_margin`, reaches its floor and
// is not above `highest_class`.
std::optional<std::size_t> accepted_class(const std::vector<float>& probabilities, std::span<const float> floors,
                                          std::size_t highest_class, float min_probability, float min_margin);

std::optional<FormVerdict> form_with_thresholds(const dsp::Descriptors& raw, float min_probability, float min_margin);
std::optional<FamilyVerdict> family_with_thresholds(const dsp::Descriptors& raw, float min_probability,
                                                    float min_margin);
// Minimum probability 0.7, minimum margin 0.25.
std::optional<FormVerdict> form(const dsp::Descriptors& raw);
std::optional<FamilyVerdict> family(const dsp::Descriptors& raw);

}  // namespace sample_analysis::classify
