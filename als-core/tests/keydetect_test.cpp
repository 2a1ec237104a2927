/*
 * Checks key detection from twelve pitch-class weights, from the correlation up to the ensemble.
 * `pearson` compares the weights with a profile turned to a tonic, `detect_with` picks the best of
 * 24 keys for one profile, and `detect_ensemble` counts how many votes agree with the key it
 * reports. The weights are mostly simple triads or the profiles themselves, so the right key is
 * known beforehand. Tonics are numbered from C = 0 to B = 11.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "als_core/keydetect.hpp"

using namespace als_core::keydetect;
using als_core::model::DetectedKey;
using als_core::model::KeyInput;
using als_core::model::KeyMode;

namespace {

constexpr auto kMajor = KeyMode::Major;
constexpr auto kMinor = KeyMode::Minor;

// Classes not listed stay 0, and a class listed twice keeps its last weight. The index is not
// checked, so it must lie in 0 to 11.
PitchClasses classes(std::initializer_list<std::pair<int, double>> weights) {
  PitchClasses v{};
  for (const auto& [pc, w] : weights) v[static_cast<std::size_t>(pc)] = w;
  return v;
}

// A = 9, C = 0 and E = 4: the A minor triad with equal weights.
const PitchClasses kACE = classes({{9, 1}, {0, 1}, {4, 1}});
const PitchClasses kCEG = classes({{0, 1}, {4, 1}, {7, 1}});

// Moves the entry for the root, `list[0]`, to index `tonic`.
PitchClasses rotate(const PitchClasses& list, int tonic) {
  PitchClasses out{};
  // Adding 12 keeps the index from going negative for tonics up to 11. With tonic 9, `out[9]`
  // takes `list[0]`, `out[0]` takes `list[3]` and `out[4]` takes `list[7]`.
  for (int k = 0; k < 12; ++k) out[static_cast<std::size_t>(k)] = list[static_cast<std::size_t>((k - tonic + 12) % 12)];
  return out;
}

}  // namespace

TEST(KeyDetect, PearsonCorrelation) {
  PitchClasses ramp{}, down{};
  for (int i = 0; i < 12; ++i) {
    ramp[static_cast<std::size_t>(i)] = i + 1;
    down[static_cast<std::size_t>(i)] = 12 - i;
  }
  EXPECT_DOUBLE_EQ(pearson(ramp, ramp), 1.0);
  // `down` is 13 minus `ramp` at every index, an exact reversal, hence -1.
  EXPECT_DOUBLE_EQ(pearson(ramp, down), -1.0);
  // One-hot vectors at neighbouring classes: (-1/12) / (11/12).
  EXPECT_DOUBLE_EQ(pearson(classes({{0, 1}}), classes({{1, 1}})), -1.0 / 11.0);
  // Scale and offset do not matter.
  PitchClasses scaled{};
  for (int i = 0; i < 12; ++i) scaled[static_cast<std::size_t>(i)] = 3 * ramp[static_cast<std::size_t>(i)] + 7;
  EXPECT_DOUBLE_EQ(pearson(ramp, scaled), 1.0);
  // A constant side gives 0, not a division by zero.
  PitchClasses flat{};
  flat.fill(2.5);
  EXPECT_EQ(pearson(flat, ramp), 0.0);
  EXPECT_EQ(pearson(ramp, flat), 0.0);
  EXPECT_EQ(pearson(PitchClasses{}, PitchClasses{}), 0.0);
}

TEST(KeyDetect, NoKeyWithoutPositiveWeight) {
  for (const KeyProfile& p : kProfiles) {
    EXPECT_FALSE(detect_with(p, PitchClasses{}).has_value()) << p.name;
    // One positive weight is not enough: 1 and -2 add up to -1 and give no key, while 2 and -1
    // below add up to 1 and do. Negative weights as such are therefore accepted.
    EXPECT_FALSE(detect_with(p, classes({{0, 1}, {1, -2}})).has_value()) << p.name;
  }
  EXPECT_TRUE(detect_with(kBgate, classes({{0, 2}, {1, -1}})).has_value());
}

TEST(KeyDetect, EqualWeightsGiveCMajorWithNoMargin) {
  PitchClasses flat{};
  flat.fill(1);
  for (const KeyProfile& p : kProfiles) {
    const auto c = detect_with(p, flat);
    ASSERT_TRUE(c.has_value());
    // Constant weights correlate as exactly 0 with every key, so all 24 tie and the first
    // candidate, C major, stays with a margin of 0.
    EXPECT_EQ(*c, (KeyCandidate{0, 0, 0, kMajor})) << p.name;
  }
}

TEST(KeyDetect, EveryProfileFindsTheTriadsKey) {
  for (const KeyProfile& p : kProfiles) {
    const auto a_minor = detect_with(p, kACE);
    ASSERT_TRUE(a_minor.has_value());
    EXPECT_EQ(a_minor->tonic, 9) << p.name;
    EXPECT_EQ(a_minor->mode, kMinor) << p.name;
    // A margin above 0 means that no other key, not even the relative C major, scores as high.
    EXPECT_GT(a_minor->margin, 0) << p.name;

    const auto c_major = detect_with(p, kCEG);
    ASSERT_TRUE(c_major.has_value());
    EXPECT_EQ(c_major->tonic, 0) << p.name;
    EXPECT_EQ(c_major->mode, kMajor) << p.name;
  }
}

TEST(KeyDetect, ProfileRotatedToATonicIsFoundThereWithTheRightMargin) {
  for (const KeyProfile& p : kProfiles) {
    for (int tonic = 0; tonic < 12; ++tonic) {
      for (const auto mode : {kMajor, kMinor}) {
        // These weights are the very list that the expected key is compared with, so its
        // correlation is 1 but for rounding.
        const PitchClasses w = rotate(mode == kMajor ? p.major : p.minor, tonic);
        const auto c = detect_with(p, w);
        ASSERT_TRUE(c.has_value());
        EXPECT_EQ(c->tonic, tonic) << p.name;
        EXPECT_EQ(c->mode, mode) << p.name;
        EXPECT_NEAR(c->score, 1.0, 1e-12);
        // The margin is to the best of the 23 other keys.
        double second = -2;
        // Works out the runner-up independently of `detect_with`. The start value of -2 lies below
        // the lowest possible correlation, -1, so the first key tried replaces it.
        for (int t = 0; t < 12; ++t) {
          for (const auto m : {kMajor, kMinor}) {
            if (t == tonic && m == mode) continue;
            second = std::max(second, pearson(w, rotate(m == kMajor ? p.major : p.minor, t)));
          }
        }
        EXPECT_DOUBLE_EQ(c->margin, c->score - second) << p.name << ' ' << tonic;
      }
    }
  }
}

TEST(KeyDetect, TiesKeepTheOrderOfTheTwentyFourCandidates) {
  // Both lists equal and repeating every six semitones, so keys a tritone
  // apart and the two modes of each tonic score alike.
  const PitchClasses periodic{1, 0, 0.5, 0, 0, 0, 1, 0, 0.5, 0, 0, 0};
  const KeyProfile twin{"twin", periodic, periodic};
  const struct {
    int weight_at;
    // A single weight scores highest where the turned list has its 1, at the tonic or six
    // semitones above it. Weight at 9 fits tonics 9 and 3, so 3 is expected; weight at 11 fits 11
    // and 5, so 5.
    int tonic;
  } cases[] = {{0, 0}, {3, 3}, {6, 0}, {9, 3}, {11, 5}};
  for (const auto& c : cases) {
    const auto got = detect_with(twin, classes({{c.weight_at, 1}}));
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(got->tonic, c.tonic) << c.weight_at;  // the lower tonic of the tied pair
    EXPECT_EQ(got->mode, kMajor) << c.weight_at;    // major before minor
    EXPECT_EQ(got->margin, 0.0) << c.weight_at;
  }
}

TEST(KeyDetect, ScoresThatDoNotCompareKeepCollectionOrder) {
  const double inf = std::numeric_limits<double>::infinity();
  // The infinite weight makes the mean infinite, and infinity minus infinity is NaN, so every
  // score is NaN. No comparison with NaN is true, so the first candidate is never replaced.
  const auto c = detect_with(kBgate, classes({{7, inf}, {2, 1}}));
  ASSERT_TRUE(c.has_value());
  EXPECT_TRUE(std::isnan(c->score));
  EXPECT_EQ(c->tonic, 0);
  EXPECT_EQ(c->mode, kMajor);
}

TEST(KeyDetect, EnsembleVotes) {
  const PitchClasses zero{};
  const PitchClasses d_g_sharp = classes({{2, 5}, {8, 3}});
  const PitchClasses d_a_a_sharp = classes({{2, 3}, {9, 2}, {10, 3}});
  // The inputs are all, tonal and shares, in that order, each with three votes. With weights in
  // the first list alone, one agreeing profile still counts 3 and two count 6; three would make 9,
  // which is held at 7. Confidence follows the agreement: 9 gives 0.73, 8 gives 0.68, and the
  // cases at 7 or below give 0.41.
  const struct {
    const char* what;
    KeyInput input;
    std::string_view label;
    int agreement;
    double confidence;
  } cases[] = {
      {"A C E everywhere", {kACE, kACE, kACE}, "A Minor", 9, 0.73},
      {"C E G everywhere", {kCEG, kCEG, kCEG}, "C Major", 9, 0.73},
      {"no tonal input: capped at 7", {kACE, zero, zero}, "A Minor", 7, 0.41},
      {"no tonal input, C E G", {kCEG, zero, zero}, "C Major", 7, 0.41},
      {"tonal decides the reported key", {kACE, kCEG, kCEG}, "C Major", 6, 0.41},
      {"exchanged", {kCEG, kACE, kACE}, "A Minor", 6, 0.41},
      {"shares alone lift the cap", {kACE, zero, kACE}, "A Minor", 9, 0.73},
      {"tonal alone lifts the cap", {kACE, kACE, zero}, "A Minor", 9, 0.73},
      {"one vote differs", {d_g_sharp, d_a_a_sharp, d_a_a_sharp}, "D Minor", 8, 0.68},
      {"capped, bgate alone agrees", {classes({{6, 2}, {7, 2}, {9, 2}}), zero, zero}, "G Major", 3, 0.41},
      {"capped, two profiles agree", {classes({{0, 2}, {2, 3}, {7, 1}}), zero, zero}, "D Minor", 6, 0.41},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto key = detect_ensemble(c.input);
    ASSERT_TRUE(key.has_value());
    EXPECT_EQ(key->label, c.label);
    EXPECT_EQ(key->agreement, c.agreement);
    // Compared exactly, so the confidence must come out as these very values, not merely close to
    // them.
    EXPECT_EQ(key->confidence, c.confidence);
    EXPECT_EQ(key->method, "bgate");
  }
}

TEST(KeyDetect, EnsembleReportsTheBgateDetection) {
  const KeyInput input{kACE, kCEG, kCEG};
  const auto key = detect_ensemble(input);
  // `kCEG` is the tonal list of the input above. The same calculation must give the same bits,
  // hence the exact comparisons of score and margin.
  const auto reported = detect_with(kBgate, kCEG);
  ASSERT_TRUE(key && reported);
  EXPECT_EQ(key->tonic, reported->tonic);
  EXPECT_EQ(key->mode, reported->mode);
  EXPECT_EQ(key->score, reported->score);
  EXPECT_EQ(key->margin, reported->margin);
  EXPECT_EQ(key->tonic_name, "C");

  // A#, D and F with no tonal weights: the key then comes from the first list, and black keys are
  // named as sharps.
  const auto a_sharp = detect_ensemble(KeyInput{classes({{10, 1}, {2, 1}, {5, 1}}), {}, {}});
  ASSERT_TRUE(a_sharp.has_value());
  EXPECT_EQ(a_sharp->tonic_name, "A#");
  EXPECT_EQ(a_sharp->label, "A# Major");
}

TEST(KeyDetect, EnsembleWithoutWeightsGivesNone) {
  EXPECT_FALSE(detect_ensemble(KeyInput{}).has_value());
  // With only tonal weights the key is still reported; the three votes on the
  // empty `all` find no key and so do not agree.
  const auto key = detect_ensemble(KeyInput{{}, kACE, kACE});
  ASSERT_TRUE(key.has_value());
  EXPECT_EQ(key->label, "A Minor");
  // Three votes each from the tonal and shares lists. An empty `all` is not filled in from the
  // others, or this would be 9.
  EXPECT_EQ(key->agreement, 6);
}
