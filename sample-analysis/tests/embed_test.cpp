#include "sample_analysis/embed.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <numbers>
#include <thread>
#include <vector>

namespace {

namespace embed = sample_analysis::embed;
namespace resample = sample_analysis::embed::resample;

std::vector<float> sine(double freq, double seconds, std::uint32_t rate, double amplitude = 0.5) {
  std::vector<float> out(static_cast<std::size_t>(std::llround(seconds * rate)));
  for (std::size_t i = 0; i < out.size(); ++i)
    out[i] = static_cast<float>(amplitude * std::sin(2 * std::numbers::pi * freq * static_cast<double>(i) / rate));
  return out;
}

std::vector<float> ramp(std::size_t n, float scale) {
  std::vector<float> v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = scale * (static_cast<float>(i % 17) - 8.0f);
  return v;
}

TEST(EmbedHalf, PinnedBytes) {
  const std::vector<std::pair<float, std::uint16_t>> cases = {
      {1.0f, 0x3c00},
      {-2.0f, 0xc000},
      {0.0f, 0x0000},
      {-0.0f, 0x8000},
      {1.0f + 0x1p-11f, 0x3c00},          // a tie rounds to the even neighbour (down)
      {1.0f + 3 * 0x1p-11f, 0x3c02},      // and here up
      {65504.0f, 0x7bff},                 // the largest finite half
      {65519.0f, 0x7bff},
      {65520.0f, 0x7c00},                 // the tie above it overflows to infinity
      {1e9f, 0x7c00},
      {-std::numeric_limits<float>::infinity(), 0xfc00},
      {0x1p-14f, 0x0400},                 // the smallest normal
      {0x1p-24f, 0x0001},                 // the smallest subnormal
      {1023 * 0x1p-24f, 0x03ff},          // the largest subnormal
      {0x1p-25f, 0x0000},                 // a tie between 0 and the smallest subnormal
      {3 * 0x1p-25f, 0x0002},             // a tie between 1 and 2 steps
      {1.5f * 0x1p-25f, 0x0001},
      {-1e-10f, 0x8000},                  // below every subnormal: signed zero
  };
  for (auto [value, half] : cases) EXPECT_EQ(embed::to_half(value), half) << value;
  const std::uint16_t nan = embed::to_half(std::numeric_limits<float>::quiet_NaN());
  EXPECT_EQ(nan & 0x7c00, 0x7c00);
  EXPECT_NE(nan & 0x03ff, 0);
  EXPECT_TRUE(std::isnan(embed::from_half(nan)));
  // Every other half value reads back exactly and writes back to itself.
  for (std::uint32_t h = 0; h < 0x10000; ++h) {
    const auto half = static_cast<std::uint16_t>(h);
    const float f = embed::from_half(half);
    if (std::isnan(f)) continue;
    ASSERT_EQ(embed::to_half(f), half) << h;
  }
  EXPECT_EQ(embed::from_half(0x0001), 0x1p-24f);
  EXPECT_EQ(embed::from_half(0x7bff), 65504.0f);
}

TEST(Embedding, FromMeanMax) {
  const auto mean = ramp(384, 0.01f), max = ramp(384, 0.02f);
  auto e = embed::Embedding::from_mean_max(mean, max);
  ASSERT_TRUE(e);
  ASSERT_EQ(e->values().size(), 768u);
  double sum = 0;
  for (float v : e->values()) sum += static_cast<double>(v) * v;
  EXPECT_NEAR(sum, 1.0, 1e-6);
  EXPECT_NEAR(e->cosine(*e), 1.0f, 1e-5f);
  // Mean first, then max, in the same proportions.
  EXPECT_NEAR(e->values()[384] / e->values()[0], 2.0f, 1e-6f);

  EXPECT_FALSE(embed::Embedding::from_mean_max(ramp(383, 1), ramp(384, 1)));
  EXPECT_FALSE(embed::Embedding::from_mean_max(ramp(384, 1), ramp(385, 1)));
  auto with_inf = max;
  with_inf[5] = std::numeric_limits<float>::infinity();
  EXPECT_FALSE(embed::Embedding::from_mean_max(mean, with_inf));
  auto with_nan = mean;
  with_nan[0] = std::numeric_limits<float>::quiet_NaN();
  EXPECT_FALSE(embed::Embedding::from_mean_max(with_nan, max));
  EXPECT_FALSE(embed::Embedding::from_mean_max(std::vector<float>(384, 0.0f), std::vector<float>(384, 0.0f)));

  auto other = embed::Embedding::from_mean_max(max, mean);
  ASSERT_TRUE(other);
  EXPECT_LT(e->cosine(*other), 0.99f);
  EXPECT_GT(e->cosine(*other), -1.0f);
}

TEST(Embedding, StoredForm) {
  auto e = embed::Embedding::from_mean_max(ramp(384, 0.013f), ramp(384, -0.007f));
  ASSERT_TRUE(e);
  const auto bytes = e->to_bytes();
  ASSERT_EQ(bytes.size(), 1536u);
  // Little-endian halves in order.
  EXPECT_EQ(bytes[0] | (bytes[1] << 8), embed::to_half(e->values()[0]));
  EXPECT_EQ(bytes[1534] | (bytes[1535] << 8), embed::to_half(e->values()[767]));
  auto back = embed::Embedding::from_bytes(bytes);
  ASSERT_TRUE(back);
  double sum = 0;
  for (std::size_t i = 0; i < 768; ++i) {
    EXPECT_NEAR(back->values()[i], e->values()[i], 2e-4f) << i;
    sum += static_cast<double>(back->values()[i]) * back->values()[i];
  }
  EXPECT_NEAR(sum, 1.0, 1e-6);
  EXPECT_NEAR(back->cosine(*e), 1.0f, 1e-5f);

  EXPECT_FALSE(embed::Embedding::from_bytes(std::vector<std::uint8_t>(bytes.begin(), bytes.end() - 2)));
  auto longer = bytes;
  longer.push_back(0);
  longer.push_back(0);
  EXPECT_FALSE(embed::Embedding::from_bytes(longer));
  EXPECT_FALSE(embed::Embedding::from_bytes(std::vector<std::uint8_t>(1536, 0)));
  auto infinite = bytes;
  infinite[10] = 0x00;
  infinite[11] = 0x7c;
  EXPECT_FALSE(embed::Embedding::from_bytes(infinite));
  // A record that is not unit length (a half-precision write of other data) is scaled.
  std::vector<std::uint8_t> ones(1536);
  for (std::size_t i = 0; i < 768; ++i) ones[2 * i + 1] = 0x3c;  // 1.0 each
  auto scaled = embed::Embedding::from_bytes(ones);
  ASSERT_TRUE(scaled);
  EXPECT_NEAR(scaled->values()[0], 1 / std::sqrt(768.0f), 1e-7f);
}

TEST(ModelInput, LengthRange) {
  EXPECT_EQ(embed::repeat_1s_and_crop({}), std::vector<float>(16000, 0.0f));
  auto rep = embed::repeat_1s_and_crop({1, 2, 3});
  ASSERT_EQ(rep.size(), 16000u);
  EXPECT_EQ(rep[3], 1);
  EXPECT_EQ(rep[15999], rep[15999 % 3]);
  EXPECT_EQ(embed::repeat_1s_and_crop(std::vector<float>(161919, 1)).size(), 161919u);
  EXPECT_EQ(embed::repeat_1s_and_crop(std::vector<float>(161920, 1)).size(), 161919u);
  EXPECT_EQ(embed::repeat_1s_and_crop(std::vector<float>(16000, 1)).size(), 16000u);
}

TEST(ModelInput, PreparesTheSignal) {
  resample::ResamplerCache cache;
  // Half a second at 16 kHz is used as it is, twice.
  const auto half = sine(300, 0.5, 16000);
  auto in = embed::model_input(half, 16000, cache);
  ASSERT_TRUE(in && *in);
  ASSERT_EQ((*in)->size(), 16000u);
  EXPECT_EQ((**in)[0], half[0]);
  EXPECT_EQ((**in)[8000 + 123], half[123]);
  EXPECT_EQ(cache.size(), 0u);  // nothing to convert

  // Ten seconds at 48 kHz: 160,000 samples, left alone by the length step.
  in = embed::model_input(sine(440, 10.0, 48000), 48000, cache);
  ASSERT_TRUE(in && *in);
  EXPECT_EQ((*in)->size(), 160000u);

  // Twenty seconds at 44.1 kHz: the first 450,699 samples become 163,519,
  // cut to the model's 161,919.
  const auto long_input = sine(440, 20.0, 44100);
  auto converted = cache.to_16k(std::span<const float>(long_input).first(450699), 44100);
  ASSERT_TRUE(converted);
  EXPECT_EQ(converted->size(), 163519u);
  in = embed::model_input(long_input, 44100, cache);
  ASSERT_TRUE(in && *in);
  EXPECT_EQ((*in)->size(), 161919u);
  // Converting the whole input would give the same start.
  EXPECT_EQ((**in)[1000], (*converted)[1000]);

  // Silence is no embedding and no error.
  in = embed::model_input(std::vector<float>(22050, 0.0f), 22050, cache);
  ASSERT_TRUE(in);
  EXPECT_FALSE(*in);
  in = embed::model_input(std::vector<float>(16000, 5e-8f), 16000, cache);
  ASSERT_TRUE(in);
  EXPECT_FALSE(*in);

  auto zero = embed::model_input(half, 0, cache);
  ASSERT_FALSE(zero);
  EXPECT_EQ(zero.error(), "a sample rate of zero");
}

TEST(Resample, ConverterSettings) {
  struct Case {
    std::uint32_t rate;
    std::size_t factor;
    bool cubic;
  };
  for (const Case& c : std::vector<Case>{{8000, 2, false}, {44100, 160, false}, {11025, 640, false},
                                         {44101, 256, true}, {48000, 1, false}, {22050, 320, false}}) {
    auto conv = resample::Converter::make(c.rate);
    ASSERT_TRUE(conv) << c.rate;
    EXPECT_EQ(conv->oversampling(), c.factor) << c.rate;
    EXPECT_EQ(conv->cubic(), c.cubic) << c.rate;
  }
  EXPECT_FALSE(resample::Converter::make(0));
}

// Frequency (from the phase of the analytic correlation) and RMS level of the
// middle of a signal, away from its edges.
std::pair<double, double> tone_of(const std::vector<float>& y, double rate, double guess) {
  const std::size_t from = y.size() / 4, to = 3 * y.size() / 4;
  double sq = 0;
  for (std::size_t i = from; i < to; ++i) sq += static_cast<double>(y[i]) * y[i];
  const double rms = std::sqrt(sq / static_cast<double>(to - from));
  // Count upward zero crossings, interpolated.
  double first = -1, last = -1;
  int crossings = 0;
  for (std::size_t i = from; i + 1 < to; ++i)
    if (y[i] < 0 && y[i + 1] >= 0) {
      const double t = static_cast<double>(i) + y[i] / (y[i] - y[i + 1]);
      if (first < 0) first = t;
      last = t;
      ++crossings;
    }
  const double freq = crossings > 1 ? (crossings - 1) * rate / (last - first) : 0;
  (void)guess;
  return {freq, rms};
}

TEST(Resample, KeepsToneAndLevel) {
  resample::ResamplerCache cache;
  for (std::uint32_t rate : {44100u, 48000u, 44101u, 8000u}) {
    const double freq = rate == 8000 ? 1000.0 : 1234.5;
    auto y = cache.to_16k(sine(freq, 1.0, rate, 0.5), rate);
    ASSERT_TRUE(y) << rate;
    EXPECT_EQ(y->size(), 16000u) << rate;
    auto [f, rms] = tone_of(*y, 16000, freq);
    EXPECT_NEAR(f, freq, 0.05) << rate;
    EXPECT_NEAR(rms, 0.5 / std::sqrt(2.0), 0.002) << rate;
  }
  // A tone above the new Nyquist frequency is filtered out, not folded down.
  auto high = cache.to_16k(sine(10000, 1.0, 44100, 0.5), 44100);
  ASSERT_TRUE(high);
  auto [f, rms] = tone_of(*high, 16000, 6000);
  (void)f;
  EXPECT_LT(rms, 1e-3);
}

TEST(Resample, ConvertersAreKeptPerThreadAndRate) {
  resample::ResamplerCache cache;
  EXPECT_TRUE(cache.to_16k({}, 44100)->empty());
  EXPECT_EQ(cache.size(), 0u);  // nothing to convert, nothing built
  ASSERT_TRUE(cache.to_16k(sine(100, 0.1, 44100), 44100));
  const resample::Converter* first = cache.find(44100);
  ASSERT_NE(first, nullptr);
  ASSERT_TRUE(cache.to_16k(sine(200, 0.2, 44100), 44100));
  EXPECT_EQ(cache.find(44100), first);
  ASSERT_TRUE(cache.to_16k(sine(200, 0.2, 22050), 22050));
  EXPECT_EQ(cache.size(), 2u);
  auto zero = cache.to_16k(sine(200, 0.2, 22050), 0);
  ASSERT_FALSE(zero);
  EXPECT_EQ(zero.error(), "a sample rate of zero");

  // Each thread starts with its own empty cache.
  ASSERT_TRUE(resample::CONVERTERS.to_16k(sine(100, 0.1, 32000), 32000));
  std::size_t other = 99;
  std::thread([&] { other = resample::CONVERTERS.size(); }).join();
  EXPECT_EQ(other, 0u);
  EXPECT_NE(resample::CONVERTERS.find(32000), nullptr);
}

}  // namespace
