#include "sample_analysis/key.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

namespace key = sample_analysis::key;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

key::Chroma rotated(const std::array<double, 12>& profile, std::size_t root) {
  key::Chroma c{};
  for (std::size_t i = 0; i < 12; ++i) c[(i + root) % 12] = profile[i];
  double s = 0;
  for (double v : c) s += v;
  for (double& v : c) v /= s;
  return c;
}

TEST(KeyStoredForm, ToBytes) {
  struct Case {
    key::Chroma chroma;
    float strength;
    std::array<std::uint8_t, 13> bytes;
  };
  const std::vector<Case> cases = {
      // all weight in class 9, strength half: 127.5 rounds away from zero
      {{0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0}, 0.5f, {0, 0, 0, 0, 0, 0, 0, 0, 0, 255, 0, 0, 128}},
      // silence
      {{}, 0.0f, {}},
      // a half bin and a bin at 1/510 of the largest (0.5 rounds up); strength clamps
      {{0.5, 0.25, 1.0 / 510.0 * 0.5, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 2.0f, {255, 128, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 255}},
      // NaN bins and strength give 0; negative bins clamp to 0
      {{kNaN, 0.2, -0.1, 0, 0, 0, 0, 0, 0, 0, 0, 0.1}, std::nanf(""), {0, 255, 0, 0, 0, 0, 0, 0, 0, 0, 0, 128, 0}},
      // an infinite bin leaves no finite scale: all 0
      {{kInf, 0.2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, -1.0f, {}},
  };
  for (std::size_t n = 0; n < cases.size(); ++n) {
    EXPECT_EQ((key::Measured{cases[n].chroma, cases[n].strength}.to_bytes()), cases[n].bytes) << n;
  }
}

TEST(KeyStoredForm, FromBytes) {
  const auto full = key::Measured::from_bytes({255, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 255});
  EXPECT_EQ(full.chroma[0], 1.0);
  EXPECT_EQ(full.strength, 1.0f);

  const auto silent = key::Measured::from_bytes({});
  EXPECT_EQ(silent.chroma, key::Chroma{});
  EXPECT_FALSE(key::detect_with(silent.chroma, key::kBgate));
  EXPECT_FALSE(key::dominant(silent.chroma));

  // Restored shares sum to 1 and follow the byte ratios.
  const auto back = key::Measured::from_bytes(key::Measured{rotated(key::kBgate.minor, 4), 0.3f}.to_bytes());
  double sum = 0;
  for (double v : back.chroma) sum += v;
  EXPECT_NEAR(sum, 1.0, 1e-12);
  EXPECT_FLOAT_EQ(back.strength, 77.0f / 255.0f);
  EXPECT_EQ(key::detect_with(back.chroma, key::kBgate)->root, 4);
}

TEST(KeyDetect, Cases) {
  const auto g = key::detect_with(rotated(key::kBgate.major, 7), key::kBgate);
  ASSERT_TRUE(g);
  EXPECT_EQ(g->root, 7);
  EXPECT_EQ(g->mode, key::Mode::major);
  EXPECT_NEAR(g->correlation, 1.0, 1e-12);
  EXPECT_GT(g->margin, 0.0);

  const auto a_minor = key::detect_with(rotated(key::kBgate.minor, 9), key::kBgate);
  ASSERT_TRUE(a_minor);
  EXPECT_EQ(a_minor->root, 9);
  EXPECT_EQ(a_minor->mode, key::Mode::minor);

  // Flat chroma: every candidate correlates 0, so the first in order wins.
  key::Chroma flat;
  flat.fill(1.0 / 12);
  EXPECT_EQ(key::detect_with(flat, key::kBgate), (key::Detection{0, 0, 0, key::Mode::major}));

  // A NaN bin leaves a sum that is not above 0.
  key::Chroma nan = rotated(key::kBgate.major, 7);
  nan[3] = kNaN;
  EXPECT_FALSE(key::detect_with(nan, key::kBgate));
}

TEST(KeyDominant, Cases) {
  key::Chroma two{};
  two[4] = 0.4;
  two[2] = 0.4;
  two[9] = 0.2;
  EXPECT_EQ(key::dominant(two), (key::Dominant{0.4, 1.0, 2}));

  key::Chroma one{};
  one[11] = 0.7;
  EXPECT_EQ(key::dominant(one), (key::Dominant{1.0, kInf, 11}));

  key::Chroma bad{};
  bad[0] = kInf;
  EXPECT_FALSE(key::dominant(bad));
}

TEST(KeyPearson, Cases) {
  std::array<double, 12> constant;
  constant.fill(3.0);
  EXPECT_EQ(key::pearson(key::kBgate.major, constant), 0.0);
  EXPECT_EQ(key::pearson(constant, key::kBgate.minor), 0.0);
  EXPECT_NEAR(key::pearson(key::kBgate.major, key::kBgate.major), 1.0, 1e-12);
  std::array<double, 12> negated{};
  for (std::size_t i = 0; i < 12; ++i) negated[i] = -2 * key::kBgate.major[i] + 1;
  EXPECT_NEAR(key::pearson(key::kBgate.major, negated), -1.0, 1e-12);
}

}  // namespace
