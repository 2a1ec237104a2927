/*
 * Labels a sample's form and family from its audio descriptors with two linear models.
 * probabilities_at standardises the raw values, then computes logits, divides them by the model's
 * temperature and applies softmax. accepted_class names the top class only if it passes every bar,
 * and otherwise there is no verdict. Both models read their weights from one table, and
 * descriptors kept in storage must go through restored before they are classified, because the
 * classifiers expect raw values.
 */
#include "sample_analysis/classify.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "../stable_order.hpp"
#include "weights.hpp"

namespace sample_analysis::train {

std::vector<float> logits(std::span<const Row> model, const dsp::Descriptors& standardised) {
  std::vector<float> out;
  out.reserve(model.size());
  for (const Row& row : model) {
    float sum = 0.0f;
    for (std::size_t i = 0; i < dsp::kDescriptorCount; ++i) sum += row[i] * standardised[i];
    // The entry after the last weight is the class's bias.
    out.push_back(row[dsp::kDescriptorCount] + sum);
  }
  return out;
}

std::vector<float> scaled(std::vector<float> logits, float temperature) {
  // A temperature that is not a positive finite number leaves the logits as they are. One above 1
  // flattens the result: logits 2 and 0 at 1.25 become 1.6 and 0.
  if (std::isfinite(temperature) && temperature > 0.0f && temperature != 1.0f)
    for (float& v : logits) v /= temperature;
  return logits;
}

std::vector<float> softmax(const std::vector<float>& values) {
  const std::size_t n = values.size();
  if (n == 0) return {};
  float m = -std::numeric_limits<float>::infinity();
  bool any = false;
  for (float v : values) {
    if (std::isnan(v)) continue;
    if (!any || v > m) m = v;
    any = true;
  }
  const std::vector<float> uniform(n, 1.0f / static_cast<float>(n));
  if (!any || !std::isfinite(m)) return uniform;
  std::vector<float> out(n);
  float s = 0.0f;
  for (std::size_t k = 0; k < n; ++k) {
    // Subtracting the maximum keeps every exponent at or below 0, so exp cannot overflow. Logits
    // 1000 and 999 become 1 and 0.368, then 0.731 and 0.269.
    out[k] = std::exp(values[k] - m);
    s += out[k];
  }
  // A NaN among the values makes the sum NaN, which fails this test and gives equal shares.
  if (!(s > 0.0f)) return uniform;
  for (float& e : out) e /= s;
  return out;
}

float top_two_margin(const std::vector<float>& values) {
  // Without a rival the margin is the largest that probabilities allow.
  if (values.size() < 2) return 1.0f;
  std::vector<float> sorted = values;
  detail::stable_order(std::span(sorted), [](float a, float b) { return a > b; });
  return sorted[0] - sorted[1];
}

}  // namespace sample_analysis::train

namespace sample_analysis::classify {

namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();

template <std::size_t N>
std::array<Row, N> rows_from_table(std::size_t first_column) {
  std::array<Row, N> out{};
  for (std::size_t k = 0; k < N; ++k)
    for (std::size_t i = 0; i < kWeights.size(); ++i) out[k][i] = kWeights[i][first_column + k];
  return out;
}

const std::array<Row, 4> kFormRows = rows_from_table<4>(0);
const std::array<Row, 7> kFamilyRows = rows_from_table<7>(4);
// An infinite floor bars a class for good, since no probability reaches it. Only the first two
// forms and the first three families can be accepted.
constexpr std::array<float, 4> kFormFloors{0.42643827f, 0.6837693f, kInf, kInf};
constexpr std::array<float, 7> kFamilyFloors{0.34340975f, 0.7855759f, 0.33950427f, kInf, kInf, kInf, kInf};

template <class T>
std::optional<taxonomy::Verdict<T>> verdict_of(const Model& model, const dsp::Descriptors& raw,
                                               std::size_t highest_class, float min_probability, float min_margin) {
  const auto p = probabilities_at(raw, dsp::kMeans, dsp::kScales, model.rows, model.rows.size(), model.temperature);
  const auto best = accepted_class(p, model.floors, highest_class, min_probability, min_margin);
  if (!best) return std::nullopt;
  // The class index becomes the enum value directly, so the table's columns must follow the enum's
  // order.
  return taxonomy::Verdict<T>{static_cast<T>(*best), p[*best], {std::string(kDspReason)},
                              taxonomy::LabelSource::dsp};
}

}  // namespace

std::optional<std::size_t> accepted_class(const std::vector<float>& probabilities, std::span<const float> floors,
                                          std::size_t highest_class, float min_probability, float min_margin) {
  if (probabilities.empty()) return std::nullopt;
  std::size_t index = 0;
  float best = -kInf;
  for (std::size_t k = 0; k < probabilities.size(); ++k) {
    // NaN fails this comparison and is passed over; among equals the first class wins.
    if (probabilities[k] > best) {
      best = probabilities[k];
      index = k;
    }
  }
  if (!std::isfinite(best)) {
    best = 0.0f;
    index = 0;
  }
  if (min_probability > best) return std::nullopt;
  if (min_margin > train::top_two_margin(probabilities)) return std::nullopt;
  // A class without a floor of its own is refused.
  const float floor = index < floors.size() ? floors[index] : kInf;
  if (best < floor) return std::nullopt;
  // A top class beyond the limit gives no answer; the next best is not tried.
  if (index > highest_class) return std::nullopt;
  return index;
}

const Model& form_model() {
  static const Model m{kFormRows, 1.4357251f, kFormFloors};
  return m;
}

const Model& family_model() {
  static const Model m{kFamilyRows, 1.2509124f, kFamilyFloors};
  return m;
}

std::string_view table_identity() { return kTableIdentity; }

dsp::Descriptors features_for_storage(const dsp::Descriptors& raw) {
  dsp::Descriptors out{};
  for (std::size_t i = 0; i < dsp::kDescriptorCount; ++i) out[i] = (raw[i] - dsp::kMeans[i]) / dsp::kScales[i];
  return out;
}

dsp::Descriptors raw_from_storage(const dsp::Descriptors& standardised) {
  dsp::Descriptors out{};
  for (std::size_t i = 0; i < dsp::kDescriptorCount; ++i) {
    const float product = standardised[i] * dsp::kScales[i];
    out[i] = product + dsp::kMeans[i];
  }
  return out;
}

// The stored values are standardised and quantised, so they are dequantised before the scaling is
// undone.
dsp::Descriptors restored(const dsp::StoredDescriptors& stored) { return raw_from_storage(dsp::dequantise(stored)); }

std::vector<float> probabilities_at(const dsp::Descriptors& raw, const dsp::Descriptors& means,
                                    const dsp::Descriptors& scales, std::span<const Row> model, std::size_t classes,
                                    float temperature) {
  dsp::Descriptors z{};
  for (std::size_t i = 0; i < dsp::kDescriptorCount; ++i)
    z[i] = scales[i] > 1e-9f ? (raw[i] - means[i]) / scales[i] : 0.0f;
  return train::softmax(train::scaled(train::logits(model.first(std::min(classes, model.size())), z), temperature));
}

std::optional<FormVerdict> form_with_thresholds(const dsp::Descriptors& raw, float min_probability, float min_margin) {
  // Index 2 is `phrase`, which shuts out `stem_bounce`.
  return verdict_of<taxonomy::Form>(form_model(), raw, 2, min_probability, min_margin);
}

std::optional<FamilyVerdict> family_with_thresholds(const dsp::Descriptors& raw, float min_probability,
                                                    float min_margin) {
  return verdict_of<taxonomy::Family>(family_model(), raw, 6, min_probability, min_margin);
}

std::optional<FormVerdict> form(const dsp::Descriptors& raw) { return form_with_thresholds(raw, 0.7f, 0.25f); }
// The class floors apply on top of these thresholds: bass at 0.75 passes 0.7 but misses its floor
// of about 0.786.
std::optional<FamilyVerdict> family(const dsp::Descriptors& raw) { return family_with_thresholds(raw, 0.7f, 0.25f); }

}  // namespace sample_analysis::classify
