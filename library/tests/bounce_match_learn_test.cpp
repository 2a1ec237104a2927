/*
 * Tests how learn::row lays features out as a vector and how learn::fit turns labelled examples
 * into a Model. Random data comes from generated, which draws examples from a known model with a
 * fixed seed, so a run repeats exactly. The tests share one layout: position 0 of a row is the
 * bias and position 1 + i is slot i. Fits are compared with kDefault, which is the fallback and
 * also the centre the penalty pulls towards, and with the clamp band from half the default weight
 * up to upper(slot).
 */
#include "library/bounce_match/learn.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <span>
#include <vector>

namespace {

using namespace library::bounce_match;
using learn::Example;
using score::Model;

const Model kDefault = Model::default_model();

// Uniform in [0, 1) from the generator's raw output, so the examples are the
// same with every standard library.
double unit(std::mt19937_64& gen) { return static_cast<double>(gen() >> 11) * 0x1.0p-53; }

// A model inside the clamp band everywhere, well away from its edges.
Model inside_band() {
  // The band is -3.5 to -1.5 for the bias and starts at half the default for a weight, so -2.3 and
  // a factor of 0.8 leave room on both sides, even for slots whose upper edge is the default
  // itself.
  Model m = kDefault;
  m.bias = -2.3;
  for (auto& w : m.weights) w *= 0.8;
  return m;
}

// Examples whose labels follow the given model's probabilities, with a few
// kinds present at random strengths.
std::vector<Example> generated(std::size_t n, std::uint64_t seed, const Model& truth = kDefault,
                               std::span<const SignalKind> kinds = all_kinds()) {
  std::mt19937_64 gen(seed);
  std::vector<Example> out;
  out.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    // The number of draws depends on which kinds turn up, so changing the kinds or the order of
    // the draws changes every later example of that seed. A smaller n with the same seed and
    // arguments gives a prefix of the longer list.
    Example e;
    for (const auto kind : kinds)
      if (unit(gen) < 0.3) e.features[kind] = unit(gen) < 0.2 ? -unit(gen) : unit(gen);
    // z is the log odds: bias plus weight times strength for the kinds present. The label is then
    // drawn with probability 1 / (1 + exp(-z)), so a logistic fit can recover the model.
    double z = truth.bias;
    for (const auto& [kind, f] : e.features) z += truth.weight(kind) * f;
    e.label = unit(gen) < 1.0 / (1.0 + std::exp(-z));
    // About a quarter of the examples count half, so a fit that ignored the weights would miss the
    // stationary point checked below.
    e.weight = unit(gen) < 0.25 ? 0.5 : 1.0;
    out.push_back(std::move(e));
  }
  return out;
}

// Upper clamp edge of a slot's weight. Duration, bars and bpm_token may not grow past their
// default, while other slots may reach 1.5 times theirs: identity, with default 6.0, stops at 9.0.
double upper(std::size_t slot) {
  const bool capped = slot == score::slot_of(SignalKind::duration) || slot == score::slot_of(SignalKind::bars) ||
                      slot == score::slot_of(SignalKind::bpm_token);
  return (capped ? 1.0 : 1.5) * kDefault.weights[slot];
}

TEST(BounceMatchLearn, RowAddsEachKindIntoItsSlot) {
  struct Case {
    Features features;
    std::vector<std::pair<std::size_t, double>> want;  // position, value; all others 0 but the bias
  };
  const std::vector<Case> cases = {
      {{}, {}},
      {{{SignalKind::identity, 1.0}}, {{1, 1.0}}},
      {{{SignalKind::save_near, 0.25}}, {{4, 0.25}}},
      {{{SignalKind::session, 0.5}}, {{4, 0.5}}},
      {{{SignalKind::save_near, 0.25}, {SignalKind::session, 0.5}}, {{4, 0.75}}},
      {{{SignalKind::created_soon_after, 0.5}, {SignalKind::live_closed, -1.0}}, {{5, 0.5}, {16, -1.0}}},
      {{{SignalKind::bpm_token, 1.0}, {SignalKind::place, -0.5}}, {{13, 1.0}, {10, -0.5}}},
  };
  for (const auto& k : cases) {
    // Positions are slot + 1. save_near and session share position 4, so strengths 0.25 and 0.5
    // add up to 0.75 there. These fractions are exact in binary, which lets the rows be compared
    // with plain equality.
    learn::Row want{};
    want[0] = 1.0;
    for (const auto& [pos, v] : k.want) want[pos] = v;
    EXPECT_EQ(learn::row(k.features), want) << write_features(k.features);
  }
}

TEST(BounceMatchLearn, FewerThanEightExamplesGiveTheFallback) {
  // The fallback differs from kDefault in bias and first weight, so the checks can tell a returned
  // fallback from a returned default model.
  Model fallback = kDefault;
  fallback.bias = -2.0;
  fallback.weights[0] = 7.0;
  const auto all = generated(8, 1);
  const std::span<const Example> seven(all.data(), 7);
  EXPECT_EQ(learn::fit({}, fallback), fallback);
  EXPECT_EQ(learn::fit(seven, fallback), fallback);
  const auto fitted = learn::fit(all, fallback);
  EXPECT_NE(fitted, fallback);
  EXPECT_NE(fitted, kDefault);
}

TEST(BounceMatchLearn, OnlyTheNewestTwoThousandCount) {
  const auto all = generated(2500, 7);
  const auto base = learn::fit(all, kDefault);
  EXPECT_NE(base, kDefault);

  auto older_changed = all;
  // The list runs from oldest to newest. Of 2500 examples the first 500 fall outside the newest
  // 2000, so index 499 has no influence and index 500 is the oldest that still counts.
  for (std::size_t i = 0; i < 500; ++i) {
    older_changed[i].label = !older_changed[i].label;
    older_changed[i].features[SignalKind::name] = 1.0;
  }
  EXPECT_EQ(learn::fit(older_changed, kDefault), base);
  EXPECT_EQ(learn::fit(std::span(all).last(2000), kDefault), base);

  auto newest_changed = all;
  newest_changed[500].label = !newest_changed[500].label;
  EXPECT_NE(learn::fit(newest_changed, kDefault), base);
}

// Where no parameter sits on a clamp, the fit is the penalised likelihood's
// stationary point: its gradient vanishes there. The kinds are those whose
// band is wide enough that sampling noise does not reach its edges.
TEST(BounceMatchLearn, FitSettlesWhereTheGradientVanishes) {
  const std::vector<SignalKind> kinds = {SignalKind::identity,    SignalKind::log_open, SignalKind::save_near,
                                         SignalKind::session,     SignalKind::created_after, SignalKind::name,
                                         SignalKind::folder_name, SignalKind::tracks,   SignalKind::place,
                                         SignalKind::used_as_sample};
  for (const std::uint64_t seed : {3u, 11u, 29u}) {
    SCOPED_TRACE(seed);
    const auto data = generated(2000, seed, inside_band(), kinds);
    const auto m = learn::fit(data, kDefault);
    learn::Row theta{};
    theta[0] = m.bias;
    for (std::size_t i = 0; i < score::slot_count; ++i) {
      theta[1 + i] = m.weights[i];
      // Several kinds can map to one slot, so a slot counts as seen as soon as one of the sampled
      // kinds lands in it.
      const bool seen = std::any_of(kinds.begin(), kinds.end(), [&](SignalKind k) { return score::slot_of(k) == i; });
      if (!seen) {
        // An unseen slot is zero in every row, so the penalty alone acts on it and its best value
        // is exactly the default. It skips the strict checks below because a capped slot's default
        // already equals its upper edge.
        EXPECT_EQ(m.weights[i], kDefault.weights[i]);
        continue;
      }
      ASSERT_GT(m.weights[i], 0.5 * kDefault.weights[i]);
      ASSERT_LT(m.weights[i], upper(i));
    }
    ASSERT_GT(m.bias, -3.5);
    ASSERT_LT(m.bias, -1.5);
    learn::Row g{};
    for (const auto& e : data) {
      const auto x = learn::row(e.features);
      double z = 0.0;
      for (std::size_t j = 0; j < learn::row_size; ++j) z += theta[j] * x[j];
      const double p = 1.0 / (1.0 + std::exp(-z));
      // Each example adds weight * (label - p) * x, the gradient of its weighted log likelihood.
      for (std::size_t j = 0; j < learn::row_size; ++j) g[j] += e.weight * ((e.label ? 1.0 : 0.0) - p) * x[j];
    }
    // The penalty's gradient pulls the bias to its default with a spread of 1 and each weight with
    // a spread of 0.75 times its default. For a default of 6.0 sigma is 4.5, so a weight of 4.8
    // adds 1.2 / 20.25, about 0.059.
    g[0] -= (theta[0] - kDefault.bias);
    for (std::size_t i = 0; i < score::slot_count; ++i) {
      const double sigma = 0.75 * kDefault.weights[i];
      g[1 + i] -= (theta[1 + i] - kDefault.weights[i]) / (sigma * sigma);
    }
    for (std::size_t j = 0; j < learn::row_size; ++j) EXPECT_NEAR(g[j], 0.0, 1e-6) << "position " << j;
  }
}

// Every right project shows the signal and no wrong one does: the fit would
// run off to huge weights and a very low bias, and the clamps hold it.
TEST(BounceMatchLearn, PerfectAgreementStaysInsideTheClamps) {
  struct Case {
    SignalKind kind;
    double upper;
  };
  const std::vector<Case> cases = {
      {SignalKind::identity, 9.0},  {SignalKind::log_open, 7.5},  {SignalKind::session, 4.5},
      {SignalKind::name, 4.5},      {SignalKind::duration, 0.8},  {SignalKind::bars, 0.6},
      {SignalKind::bpm_token, 1.2}, {SignalKind::live_layout, 0.45}, {SignalKind::live_closed, 1.5},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(std::string(kind_name(k.kind)));
    std::vector<Example> data;
    for (int i = 0; i < 400; ++i) {
      data.push_back({{{k.kind, 1.0}}, 1.0, true});
      data.push_back({{}, 1.0, false});
    }
    const auto m = learn::fit(data, kDefault);
    const auto slot = score::slot_of(k.kind);
    // The literal pins the number itself, and the comparison with upper(slot) then demands the
    // exact clamp value without rounding slack.
    EXPECT_DOUBLE_EQ(m.weights[slot], k.upper);
    EXPECT_EQ(m.weights[slot], upper(slot));
    EXPECT_GE(m.bias, -3.5);
    EXPECT_LE(m.bias, -1.5);
    for (std::size_t i = 0; i < score::slot_count; ++i) {
      if (i != slot) {
        EXPECT_EQ(m.weights[i], kDefault.weights[i]) << "slot " << i;
      }
    }
  }
  // The other way round: the signal shows only on wrong projects.
  std::vector<Example> against;
  for (int i = 0; i < 400; ++i) {
    against.push_back({{{SignalKind::tracks, 1.0}}, 1.0, false});
    against.push_back({{}, 1.0, true});
  }
  const auto m = learn::fit(against, kDefault);
  // The lower clamp is half the default weight, here 0.5 * 2.0.
  EXPECT_EQ(m.weights[score::slot_of(SignalKind::tracks)], 1.0);
  EXPECT_GE(m.bias, -3.5);
  EXPECT_LE(m.bias, -1.5);
}

TEST(BounceMatchLearn, EmptyFeaturesMoveOnlyTheBias) {
  struct Case {
    int right;
    int wrong;
  };
  // The wrong examples weigh half, so {5, 5} is 5.0 against 2.5. Every case has at least ten
  // examples, enough to pass the minimum of eight and be fitted, and {0, 12} covers data with no
  // right label.
  for (const auto& k : std::vector<Case>{{1, 9}, {2, 8}, {5, 5}, {0, 12}}) {
    std::vector<Example> data;
    for (int i = 0; i < k.right; ++i) data.push_back({{}, 1.0, true});
    for (int i = 0; i < k.wrong; ++i) data.push_back({{}, 0.5, false});
    const auto m = learn::fit(data, kDefault);
    EXPECT_EQ(m.weights, kDefault.weights) << k.right << "/" << k.wrong;
    EXPECT_NE(m.bias, kDefault.bias) << k.right << "/" << k.wrong;
    EXPECT_GE(m.bias, -3.5);
    EXPECT_LE(m.bias, -1.5);
  }
}

TEST(BounceMatchLearn, FittingTwiceGivesOneModel) {
  const auto data = generated(1200, 5);
  const auto a = learn::fit(data, kDefault);
  const auto b = learn::fit(data, kDefault);
  EXPECT_EQ(a, b);
  EXPECT_EQ(a.version_hash(), b.version_hash());
  EXPECT_NE(a.version_hash(), kDefault.version_hash());
}

}  // namespace
