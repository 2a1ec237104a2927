#include "als_core/keydetect.hpp"

#include <cmath>
#include <string>

#include "als_core/scale.hpp"

namespace als_core::keydetect {
namespace {

double sum(const PitchClasses& v) {
  double s = 0;
  for (double x : v) s += x;
  return s;
}

}  // namespace

double pearson(const PitchClasses& x, const PitchClasses& y) {
  const double mean_x = sum(x) / 12.0;
  const double mean_y = sum(y) / 12.0;
  double sxy = 0, sxx = 0, syy = 0;
  for (std::size_t i = 0; i < 12; ++i) {
    const double dx = x[i] - mean_x;
    const double dy = y[i] - mean_y;
    sxy += dx * dy;
    sxx += dx * dx;
    syy += dy * dy;
  }
  if (sxx <= 0 || syy <= 0) return 0;
  return sxy / std::sqrt(sxx * syy);
}

std::optional<KeyCandidate> detect_with(const KeyProfile& profile, const PitchClasses& weights) {
  if (sum(weights) <= 0) return std::nullopt;

  std::array<KeyCandidate, 24> candidates{};
  std::size_t n = 0;
  for (std::uint8_t tonic = 0; tonic < 12; ++tonic) {
    for (const auto mode : {model::KeyMode::Major, model::KeyMode::Minor}) {
      const PitchClasses& list = mode == model::KeyMode::Major ? profile.major : profile.minor;
      PitchClasses rotated{};
      for (std::size_t k = 0; k < 12; ++k) rotated[k] = list[(k + 12 - tonic) % 12];
      candidates[n++] = KeyCandidate{pearson(weights, rotated), 0, tonic, mode};
    }
  }

  // Stable insertion sort, highest score first. A candidate moves up only past
  // a strictly lower score, so equal scores (and scores that do not compare,
  // such as NaN from non-finite weights) keep the collection order. Unlike
  // std::stable_sort this stays well defined when NaN breaks the ordering.
  for (std::size_t i = 1; i < candidates.size(); ++i) {
    const KeyCandidate current = candidates[i];
    std::size_t j = i;
    while (j > 0 && candidates[j - 1].score < current.score) {
      candidates[j] = candidates[j - 1];
      --j;
    }
    candidates[j] = current;
  }

  KeyCandidate best = candidates[0];
  best.margin = best.score - candidates[1].score;
  return best;
}

std::optional<model::DetectedKey> detect_ensemble(const model::KeyInput& input) {
  const bool tonal_ok = sum(input.tonal) > 0;
  const bool shares_ok = sum(input.tonal_shares) > 0;
  const std::array<const PitchClasses*, 3> vectors{
      &input.all, tonal_ok ? &input.tonal : &input.all, shares_ok ? &input.tonal_shares : &input.all};

  const auto reported = detect_with(kBgate, *vectors[1]);
  if (!reported) return std::nullopt;

  unsigned agreement = 0;
  for (const PitchClasses* v : vectors) {
    for (const KeyProfile& profile : kProfiles) {
      const auto vote = detect_with(profile, *v);
      if (vote && vote->tonic == reported->tonic && vote->mode == reported->mode) ++agreement;
    }
  }
  // Without tonal input the nine votes are three detections on `all` counted
  // three times; cap them so such a set never reaches the top confidence.
  if (!tonal_ok && !shares_ok && agreement > 7) agreement = 7;

  model::DetectedKey key;
  key.tonic = reported->tonic;
  key.mode = reported->mode;
  key.score = reported->score;
  key.margin = reported->margin;
  key.tonic_name = scale::kPitchClassNames[reported->tonic];
  key.label = key.tonic_name + (reported->mode == model::KeyMode::Major ? " Major" : " Minor");
  key.method = std::string(kBgate.name);
  key.agreement = static_cast<std::uint8_t>(agreement);
  key.confidence = agreement == 9 ? 0.73 : agreement == 8 ? 0.68 : 0.41;
  return key;
}

}  // namespace als_core::keydetect
