#pragma once
// The key of a set detected from its MIDI notes: pitch-class weights are
// correlated with rotated key profiles, nine detections vote, and the key of
// one fixed detector is reported with a confidence taken from the vote.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "als_core/model/key.hpp"

namespace als_core::keydetect {

using model::PitchClasses;

// Typical weight of each scale degree (distance in semitones above the tonic).
struct KeyProfile {
  std::string_view name;
  PitchClasses major;
  PitchClasses minor;
};

inline constexpr KeyProfile kKrumhanslKessler{
    "krumhansl-kessler",
    {6.35, 2.23, 3.48, 2.33, 4.38, 4.09, 2.52, 5.19, 2.39, 3.66, 2.29, 2.88},
    {6.33, 2.68, 3.52, 5.38, 2.60, 3.53, 2.54, 4.75, 3.98, 2.69, 3.34, 3.17}};
inline constexpr KeyProfile kEdma{
    "edma",
    {1.00, 0.29, 0.50, 0.40, 0.60, 0.56, 0.32, 0.80, 0.31, 0.45, 0.42, 0.39},
    {1.00, 0.31, 0.44, 0.58, 0.33, 0.49, 0.29, 0.78, 0.43, 0.29, 0.53, 0.32}};
inline constexpr KeyProfile kBgate{
    "bgate",
    {1.00, 0.00, 0.42, 0.00, 0.53, 0.37, 0.00, 0.77, 0.00, 0.38, 0.21, 0.30},
    {1.00, 0.00, 0.36, 0.39, 0.00, 0.38, 0.00, 0.74, 0.27, 0.00, 0.42, 0.23}};

// The voting profiles, in voting order.
inline constexpr std::array<KeyProfile, 3> kProfiles{kKrumhanslKessler, kEdma, kBgate};

// The result of one detector that found a key.
struct KeyCandidate {
  double score = 0;   // the best correlation
  double margin = 0;  // best minus second-best correlation
  std::uint8_t tonic = 0;
  model::KeyMode mode = model::KeyMode::Major;

  bool operator==(const KeyCandidate&) const = default;
};

// Pearson correlation of two twelve-value vectors; 0 when either is constant.
double pearson(const PitchClasses& x, const PitchClasses& y);

// Correlates the weights with the profile rotated to each of the 24 keys
// ((0, major), (0, minor), (1, major), …) and takes the best; equal scores keep
// that order. No key when the weights sum to 0 or less.
std::optional<KeyCandidate> detect_with(const KeyProfile& profile, const PitchClasses& weights);

// The "bgate" detection on the tonal vector (or on `all` when that is empty),
// with the agreement of nine votes and the confidence that follows from it.
std::optional<model::DetectedKey> detect_ensemble(const model::KeyInput& input);

}  // namespace als_core::keydetect
