#include "sample_analysis/classify.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>

#include <fmt/format.h>

namespace {

namespace classify = sample_analysis::classify;
namespace train = sample_analysis::train;
namespace dsp = sample_analysis::dsp;
using sample_analysis::taxonomy::Family;
using sample_analysis::taxonomy::Form;
using sample_analysis::taxonomy::LabelSource;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

TEST(Classify, AtTheMeans) {
  const auto form_p =
      classify::probabilities_at(dsp::kMeans, dsp::kMeans, dsp::kScales, classify::form_model().rows, 4, 1.4357251f);
  ASSERT_EQ(form_p.size(), 4u);
  EXPECT_NEAR(form_p[0], 0.901, 0.001);
  EXPECT_NEAR(form_p[1], 0.054, 0.001);

  const auto form = classify::form(dsp::kMeans);
  ASSERT_TRUE(form);
  EXPECT_EQ(form->value, Form::one_shot);
  EXPECT_FLOAT_EQ(form->confidence, form_p[0]);
  EXPECT_EQ(form->reasons, std::vector<std::string>{"dsp descriptors"});
  EXPECT_EQ(form->source, LabelSource::dsp);

  const auto family_p = classify::probabilities_at(dsp::kMeans, dsp::kMeans, dsp::kScales,
                                                   classify::family_model().rows, 7, 1.2509124f);
  EXPECT_NEAR(family_p[0], 0.442, 0.001);
  EXPECT_FALSE(classify::family(dsp::kMeans));
}

TEST(Classify, DescriptorsMoveTheVerdicts) {
  // A long sample (descriptor 0) that stays active (18) and barely decays (30)
  // reads as a loop; a short, decaying one stays a one-shot.
  dsp::Descriptors z{};
  z[0] = 3;
  z[18] = -2;
  z[30] = 2;
  const auto loop = classify::form(classify::raw_from_storage(z));
  ASSERT_TRUE(loop);
  EXPECT_EQ(loop->value, Form::loop);

  // Very short: drums wins the family vote clearly.
  dsp::Descriptors drums{};
  drums[0] = -2;
  drums[30] = -1;
  const auto family = classify::family(classify::raw_from_storage(drums));
  ASSERT_TRUE(family);
  EXPECT_EQ(family->value, Family::drums);
  EXPECT_GE(family->confidence, 0.7f);

  // A NaN descriptor gives no verdict on either side.
  dsp::Descriptors nan = dsp::kMeans;
  nan[5] = kNaN;
  EXPECT_FALSE(classify::form(nan));
  EXPECT_FALSE(classify::family(nan));
}

TEST(Classify, AcceptanceRules) {
  struct Case {
    std::vector<float> p;
    bool family;  // else form
    std::optional<std::size_t> accepted;
  };
  const std::vector<Case> cases = {
      {{0.04f, 0.75f, 0.1f, 0.05f, 0.03f, 0.02f, 0.01f}, true, std::nullopt},  // bass below its floor
      {{0.02f, 0.8f, 0.1f, 0.04f, 0.02f, 0.01f, 0.01f}, true, 1},              // bass above it
      {{0.71f, 0.0f, 0.0f, 0.0f, 0.0f, 0.29f, 0.0f}, true, 0},
      {{0.0f, 0.0f, 0.71f, 0.0f, 0.0f, 0.29f, 0.0f}, true, 2},
      {{0.71f, 0.5f, 0.0f, 0.0f}, false, std::nullopt},                        // margin 0.21
      {{0.69f, 0.1f, 0.1f, 0.11f}, false, std::nullopt},                       // below 0.7
      {{0.29f, 0.71f, 0.0f, 0.0f}, false, 1},
      {{0.05f, 0.02f, 0.9f, 0.03f}, false, std::nullopt},                      // phrase is never accepted
      {{0.05f, 0.02f, 0.03f, 0.9f}, false, std::nullopt},                      // stem_bounce neither
      {{0.05f, 0.02f, 0.03f, 0.9f, 0.0f, 0.0f, 0.0f}, true, std::nullopt},     // vocal
      {{0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f}, true, std::nullopt},        // other
      {{0.0f, 0.0f, 0.0f, 0.0f, 0.8f}, false, std::nullopt},                   // a class beyond the floors
      {{}, false, std::nullopt},
      {{kNaN, kNaN, kNaN, kNaN}, false, std::nullopt},                         // counts as 0
  };
  for (std::size_t n = 0; n < cases.size(); ++n) {
    const auto& c = cases[n];
    const auto& model = c.family ? classify::family_model() : classify::form_model();
    EXPECT_EQ(classify::accepted_class(c.p, model.floors, c.family ? 6 : 2, 0.7f, 0.25f), c.accepted) << n;
  }
  // NaN probabilities count as class 0 at probability 0: only a zero floor and thresholds let it through.
  EXPECT_EQ(classify::accepted_class({kNaN, kNaN}, std::vector<float>{0.0f, 0.0f}, 1, 0.0f, 0.0f), 0u);
  EXPECT_FALSE(classify::accepted_class({kNaN, kNaN}, std::vector<float>{0.1f, 0.0f}, 1, 0.0f, 0.0f));
  // The thresholds of the fixed models at the means.
  EXPECT_FALSE(classify::form_with_thresholds(dsp::kMeans, 0.95f, 0.0f));
  EXPECT_FALSE(classify::form_with_thresholds(dsp::kMeans, 0.0f, 0.9f));
  EXPECT_TRUE(classify::form_with_thresholds(dsp::kMeans, 0.9f, 0.8f));
  const auto drums = classify::family_with_thresholds(dsp::kMeans, 0.0f, 0.0f);
  ASSERT_TRUE(drums);
  EXPECT_EQ(drums->value, Family::drums);
}

TEST(ClassifyTrain, Steps) {
  EXPECT_EQ(train::top_two_margin({}), 1.0f);
  EXPECT_EQ(train::top_two_margin({0.3f}), 1.0f);
  EXPECT_FLOAT_EQ(train::top_two_margin({0.5f, 0.71f, 0.2f}), 0.21f);
  EXPECT_FLOAT_EQ(train::top_two_margin({0.2f, 0.9f, 0.9f}), 0.0f);

  EXPECT_TRUE(train::softmax({}).empty());
  EXPECT_EQ(train::softmax({kNaN, kNaN}), (std::vector<float>{0.5f, 0.5f}));
  EXPECT_EQ(train::softmax({kInf, 1.0f, 2.0f, 3.0f}), (std::vector<float>(4, 0.25f)));
  const auto p = train::softmax({1000.0f, 1000.0f});  // large values do not overflow
  EXPECT_EQ(p, (std::vector<float>{0.5f, 0.5f}));
  const auto q = train::softmax({0.0f, std::log(3.0f)});
  EXPECT_FLOAT_EQ(q[1], 0.75f);

  for (float t : {0.0f, -1.0f, kInf, kNaN, 1.0f}) EXPECT_EQ(train::scaled({2.0f, -4.0f}, t), (std::vector<float>{2.0f, -4.0f})) << t;
  EXPECT_EQ(train::scaled({2.0f, -4.0f}, 2.0f), (std::vector<float>{1.0f, -2.0f}));

  // A scale at or below 1e-9 (or NaN) leaves that descriptor out.
  dsp::Descriptors scales = dsp::kScales;
  scales[0] = 0.0f;
  scales[18] = kNaN;
  dsp::Descriptors raw = dsp::kMeans;
  raw[0] = 1e6f;
  raw[18] = 1e6f;
  EXPECT_EQ(classify::probabilities_at(raw, dsp::kMeans, scales, classify::form_model().rows, 4, 1.4357251f),
            classify::probabilities_at(dsp::kMeans, dsp::kMeans, dsp::kScales, classify::form_model().rows, 4,
                                       1.4357251f));
}

TEST(ClassifyStorage, RoundTrip) {
  dsp::Descriptors raw{};
  for (std::size_t i = 0; i < raw.size(); ++i)
    raw[i] = dsp::kMeans[i] + dsp::kScales[i] * std::sin(static_cast<float>(i) * 1.7f) * 2.0f;
  const auto back = classify::raw_from_storage(classify::features_for_storage(raw));
  for (std::size_t i = 0; i < raw.size(); ++i) EXPECT_NEAR(back[i], raw[i], std::abs(raw[i]) * 1e-6f + 1e-6f) << i;
}

// The identity the library stores beside its labels is the table's own: a
// re-fit or a hand edit that left the old identity in place fails here.
TEST(ClassifyTable, IdentityIsTheTablesHash) {
  std::uint64_t h = 0xcbf29ce484222325u;
  const auto& form = classify::form_model().rows;
  const auto& family = classify::family_model().rows;
  ASSERT_EQ(form.size() + family.size(), 11u);
  for (std::size_t input = 0; input <= dsp::kDescriptorCount; ++input) {
    for (std::size_t column = 0; column < 11; ++column) {
      const float v = column < form.size() ? form[column][input] : family[column - form.size()][input];
      const auto bits = std::bit_cast<std::uint32_t>(v);
      for (int byte = 0; byte < 4; ++byte) h = (h ^ ((bits >> (8 * byte)) & 0xffu)) * 0x100000001b3u;
    }
  }
  EXPECT_EQ(classify::table_identity(), fmt::format("{:016x}", h));
}

}  // namespace
