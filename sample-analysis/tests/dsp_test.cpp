/*
 * Checks the analysis against signals whose answers can be worked out beforehand: silence, steady
 * and falling tones, click trains, and input with NaN or infinity. The first half runs the whole
 * analysis and reads the descriptors by index, so these tests also fix the order of that array.
 * The second half calls the stages directly: autocorrelation feeds pick_pitch, while
 * sustained_pitch and pitch_glide take a signal together with its rate. Values that must be
 * reproducible are compared exactly, and measured ones within a tolerance.
 */
#include "sample_analysis/dsp.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <thread>
#include <vector>

namespace {

namespace dsp = sample_analysis::dsp;

// The count is rounded, not cut, so a duration written as 1000.0 / 44100 gives exactly 1000
// samples even if the product falls just short. The phase comes from the index each time, so no
// error builds up.
std::vector<float> sine(double freq, double seconds, std::uint32_t rate, double amplitude = 0.5) {
  std::vector<float> out(static_cast<std::size_t>(std::llround(seconds * rate)));
  for (std::size_t i = 0; i < out.size(); ++i)
    out[i] = static_cast<float>(amplitude * std::sin(2 * std::numbers::pi * freq * static_cast<double>(i) / rate));
  return out;
}

TEST(DspFrameLen, Table) {
  // The lengths stay near 2048 / 44100 of a second and have only 2, 3 and 5 as prime factors:
  // 48000 Hz works out at 2229.1, and the table has 2250 = 2 * 9 * 125. They are held between 256
  // and 8192, which is why rate 0 has a length too.
  const std::vector<std::pair<std::uint32_t, std::size_t>> cases = {
      {0, 256},     {1, 256},     {4000, 256},  {8000, 375},  {11025, 512},  {16000, 750},   {22050, 1024},
      {24000, 1125}, {32000, 1500}, {44100, 2048}, {48000, 2250}, {88200, 4096}, {96000, 4500}, {176400, 8192},
      {192000, 8192}, {768000, 8192},
  };
  for (auto [rate, n] : cases) {
    EXPECT_EQ(dsp::frame_len(rate), n) << rate;
  }
  // The hop follows the frame: 512, 563, 64 and 2048 samples.
  EXPECT_EQ((dsp::frame_len(44100) + 2) / 4, 512u);
  EXPECT_EQ((dsp::frame_len(48000) + 2) / 4, 563u);
  EXPECT_EQ((dsp::frame_len(0) + 2) / 4, 64u);
  EXPECT_EQ((dsp::frame_len(192000) + 2) / 4, 2048u);
}

TEST(DspAnalyse, EmptyInput) {
  const auto a = dsp::analyse({}, 44100);
  // Descriptor 0 is the log10 of the duration in seconds, as later tests show. For no samples that
  // would be minus infinity, and the expected -3 is the log10 of a millisecond.
  for (std::size_t i = 0; i < dsp::kDescriptorCount; ++i) EXPECT_EQ(a.descriptors[i], i < 2 ? -3.0f : 0.0f) << i;
  EXPECT_EQ(a.key, sample_analysis::key::Measured{});
}

TEST(DspAnalyse, DigitalSilence) {
  // Exactly one second, so the log10 of the duration is 0 and descriptor 0 falls under the default
  // case.
  const std::vector<float> silence(44100, 0.0f);
  const auto a = dsp::analyse(silence, 44100);
  for (std::size_t i = 0; i < dsp::kDescriptorCount; ++i) {
    switch (i) {
      case 1: EXPECT_FLOAT_EQ(a.descriptors[i], -3.0f); break;
      case 19: EXPECT_EQ(a.descriptors[i], 1.0f); break;
      // 10 * log10(0.0001 / 0.9999) is -39.9996, hence the small tolerance around -40.
      case 25: EXPECT_NEAR(a.descriptors[i], -40.0f, 1e-3f); break;  // log-odds of the 0.0001 floor
      case 30: EXPECT_EQ(a.descriptors[i], 2.0f); break;
      // Only close to zero, since a rounding residue may remain here; the default case demands
      // exact zeros.
      case 10: EXPECT_LT(std::abs(a.descriptors[i]), 1e-9f); break;
      default: EXPECT_EQ(a.descriptors[i], 0.0f) << dsp::kDescriptorNames[i];
    }
  }
  EXPECT_EQ(a.key, sample_analysis::key::Measured{});
}

TEST(DspAnalyse, OnePaddedFrame) {
  // 1000 samples are fewer than the 2048 of one frame at this rate, so there is a single padded
  // frame and nothing to compare it with. The listed descriptors must then be exactly 0.
  const auto a = dsp::analyse(sine(440, 1000.0 / 44100, 44100), 44100);
  for (std::size_t i : {4, 5, 7, 8, 15, 16, 31}) EXPECT_EQ(a.descriptors[i], 0.0f) << dsp::kDescriptorNames[i];
  EXPECT_EQ(a.descriptors[30], 2.0f);
  EXPECT_FLOAT_EQ(a.descriptors[0], std::log10(1000.0f / 44100));
}

TEST(DspAnalyse, ChromaOfSteadyTones) {
  // Classes count semitones from C: 440 Hz is A, class 9, and 146.83 Hz is D, class 2. The two C
  // tones lie two octaves apart and must share class 0.
  for (auto [freq, cls] : std::vector<std::pair<double, std::size_t>>{{440.0, 9}, {261.63, 0}, {1046.5, 0}, {146.83, 2}}) {
    const auto a = dsp::analyse(sine(freq, 1.0, 44100), 44100);
    EXPECT_NEAR(a.key.chroma[cls], 1.0, 1e-9) << freq;
    double sum = 0;
    // The chroma is scaled to a sum of 1, so a pure tone puts nearly all of it into one class.
    for (double c : a.key.chroma) sum += c;
    EXPECT_NEAR(sum, 1.0, 1e-12);
    EXPECT_GT(a.key.strength, 0.3f) << freq;
    EXPECT_LE(a.key.strength, 1.0f);
  }
}

TEST(DspAnalyse, ToneDescriptors) {
  const auto a = dsp::analyse(sine(440, 2.0, 48000), 48000);
  const auto& d = a.descriptors;
  EXPECT_NEAR(d[0], std::log10(2.0f), 1e-6);
  EXPECT_NEAR(d[3], 20 * std::log10(std::sqrt(2.0)), 0.05);  // a sine's crest factor
  // Pitch and centroid are logarithms to base 10: 0.05 allows about 12 percent in frequency, and
  // the 0.01 used for the sustained pitch about 2 percent.
  EXPECT_NEAR(d[6], std::log10(440.0), 0.05);                // centroid at the tone
  EXPECT_NEAR(d[11], 880, 15);                                // two zero crossings per period
  EXPECT_NEAR(d[13], 1.0, 1e-3);                              // all power between 150 and 2000 Hz
  EXPECT_NEAR(d[27], 1.0, 1e-3);
  EXPECT_GT(d[17], 0.9f);                                     // periodic
  EXPECT_NEAR(d[20], std::log10(440.0), 0.01);                // sustained pitch
  EXPECT_EQ(d[23], 1.0f);
  EXPECT_EQ(d[24], 1.0f);
  EXPECT_EQ(d[22], 1.0f);
  EXPECT_NEAR(d[21], 0.0f, 1.0f);
  EXPECT_NEAR(d[18], 1.0f, 1e-6);
}

TEST(DspAnalyse, ClicksGiveRegularOnsets) {
  // A short decaying burst every quarter second.
  std::vector<float> x(44100 * 2, 0.0f);
  // 11025 samples are a quarter second, and eight bursts fit into the two seconds, which gives 4
  // per second. The tolerance of 0.6 lets one onset be missed (7 / 2 = 3.5) but not two. Each
  // burst fades by a factor of e every 200 samples, and its sign pattern is fixed, so the input is
  // the same on each run.
  for (std::size_t start = 2000; start + 2000 < x.size(); start += 11025)
    for (std::size_t i = 0; i < 2000; ++i)
      x[start + i] = static_cast<float>(std::exp(-static_cast<double>(i) / 200) * ((i * 7919) % 13 > 6 ? 0.8 : -0.8));
  const auto a = dsp::analyse(x, 44100);
  EXPECT_NEAR(a.descriptors[5], 4.0f, 0.6f);  // onsets per second
  EXPECT_GT(a.descriptors[31], 0.9f);         // evenly spaced
  EXPECT_GT(a.descriptors[19], 0.3f);         // quiet between the clicks
}

TEST(DspAnalyse, NonFiniteInputStaysFinite) {
  auto x = sine(440, 0.5, 44100);
  x[100] = std::numeric_limits<float>::quiet_NaN();
  x[5000] = std::numeric_limits<float>::infinity();
  // Puts four bad inputs into one call: a NaN sample, an infinite one, a sample rate of 0 and a
  // NaN bandwidth. Each output still has to be finite.
  const auto a = dsp::analyse_with_bandwidth(x, 0, std::numeric_limits<float>::quiet_NaN());
  for (float v : a.descriptors) EXPECT_TRUE(std::isfinite(v));
  for (double c : a.key.chroma) EXPECT_TRUE(std::isfinite(c) && c >= 0);
  EXPECT_TRUE(std::isfinite(a.key.strength));
}

TEST(DspAnalyse, SameBytesOnEveryThread) {
  const auto x = sine(523.25, 1.5, 44100, 0.3);
  const auto here = dsp::analyse(x, 44100);
  dsp::Analysis there;
  // Joined at once, so there is written before it is read. The comparison is exact, so a result
  // that depended on the calling thread would fail.
  std::thread([&] { there = dsp::analyse(x, 44100); }).join();
  EXPECT_EQ(here.descriptors, there.descriptors);
  EXPECT_EQ(here.key, there.key);
}

TEST(DspAnalyse, ThreadsAtOnceMatchOneByOne) {
  // Different rates need different transform lengths, so the threads also
  // plan their transforms at the same moment.
  const std::vector<std::uint32_t> rates = {8000, 22050, 32000, 44100, 48000, 96000};
  std::vector<std::vector<float>> inputs;
  for (std::uint32_t r : rates) inputs.push_back(sine(330, 0.5, r, 0.4));
  // Sized before the threads start, so each one writes its own element and the vector never moves
  // its storage under them.
  std::vector<dsp::Analysis> together(rates.size());
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < rates.size(); ++i)
    threads.emplace_back([&, i] { together[i] = dsp::analyse(inputs[i], rates[i]); });
  // No result may be read until the threads that write them have been joined.
  for (auto& t : threads) t.join();
  for (std::size_t i = 0; i < rates.size(); ++i) {
    const auto alone = dsp::analyse(inputs[i], rates[i]);
    EXPECT_EQ(alone.descriptors, together[i].descriptors) << rates[i];
    EXPECT_EQ(alone.key, together[i].key) << rates[i];
  }
}

TEST(DspStoredForm, QuantiseAndBack) {
  // 6.0 maps to 127, so one step is 6 / 127, about 0.047: 0.5 becomes 10.58 and rounds to 11.
  // Values beyond the range, infinities included, stop at 127 or -127, and NaN becomes 0.
  const std::vector<std::pair<float, std::int8_t>> cases = {
      {6.0f, 127},   {100.0f, 127}, {-6.0f, -127}, {-1e9f, -127}, {0.5f, 11},
      {-0.5f, -11},  {0.0f, 0},     {std::numeric_limits<float>::quiet_NaN(), 0},
      {std::numeric_limits<float>::infinity(), 127}, {-std::numeric_limits<float>::infinity(), -127},
  };
  for (auto [value, byte] : cases) {
    dsp::Descriptors v{};
    v[7] = value;
    EXPECT_EQ(dsp::quantise(v)[7], byte) << value;
  }
  dsp::StoredDescriptors s{};
  s[0] = 127;
  s[1] = -127;
  // None of the cases above produces -128, but a stored byte can hold it. It reads back on the
  // same scale as -128 * 6 / 127 = -6.047.
  s[3] = -128;
  const auto back = dsp::dequantise(s);
  EXPECT_EQ(back[0], 6.0f);
  EXPECT_EQ(back[1], -6.0f);
  EXPECT_EQ(back[2], 0.0f);
  EXPECT_NEAR(back[3], -6.047f, 1e-3);
  // Spot checks on the constant tables: an entry inserted or moved ahead of these positions would
  // shift them and show up here.
  EXPECT_EQ(dsp::kMeans[11], 888.3726f);
  EXPECT_EQ(dsp::kScales[14], 0.104640104f);
  EXPECT_EQ(dsp::kDescriptorNames[25], "pitch_clarity_db");
}

// ---- pitch and periodicity ----

TEST(DspPitch, ChunkMeansAndMedian) {
  const std::vector<float> x = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  // The last chunk holds only 9 and 10 and is divided by its own count, giving 9.5.
  EXPECT_EQ(dsp::chunk_means(x, 4), (std::vector<float>{2.5f, 6.5f, 9.5f}));
  EXPECT_EQ(dsp::chunk_means(x, 1), x);
  EXPECT_EQ(dsp::chunk_means({}, 3), std::vector<float>{});
  EXPECT_EQ(dsp::median_f64({3, 1, 2}), 2);
  // An even count takes the mean of the two middle values, 2 and 3.
  EXPECT_EQ(dsp::median_f64({4, 1, 3, 2}), 2.5);
  EXPECT_EQ(dsp::median_f64({7}), 7);
}

TEST(DspPitch, Autocorrelation) {
  const auto& fft = dsp::Fft::of(512);
  dsp::FftScratch scratch;
  // A constant segment gives no result even though it is not silent, and neither does an empty
  // one.
  EXPECT_FALSE(dsp::autocorrelation(std::vector<float>(100, 0.3f), 512, fft, scratch));
  EXPECT_FALSE(dsp::autocorrelation({}, 512, fft, scratch));
  // A period of 20 samples peaks at lag 20.
  std::vector<float> seg(200);
  for (std::size_t i = 0; i < seg.size(); ++i) seg[i] = static_cast<float>(std::sin(2 * std::numbers::pi * i / 20.0));
  auto ac = dsp::autocorrelation(seg, 512, fft, scratch);
  ASSERT_TRUE(ac);
  // A transform of 512 yields 256 lags. Stopping here on a mismatch keeps the indexing below
  // within bounds.
  ASSERT_EQ(ac->size(), 256u);
  EXPECT_FLOAT_EQ((*ac)[0], 1.0f);
  EXPECT_GT((*ac)[20], (*ac)[19]);
  EXPECT_GT((*ac)[20], (*ac)[21]);
  auto pitch = dsp::pick_pitch(*ac, 4000, 60);
  ASSERT_TRUE(pitch);
  // Lag 20 at 4000 samples per second is 200 Hz.
  EXPECT_NEAR(pitch->hz, 200, 2);
  EXPECT_GT(pitch->clarity, 0.8f);
}

TEST(DspPitch, PickPitchRefusals) {
  std::vector<float> a(100, 0.0f);
  a[0] = 1;
  a[10] = 0.9f;
  EXPECT_FALSE(dsp::pick_pitch(a, 1000, 1200));                    // lowest pitch too high
  EXPECT_FALSE(dsp::pick_pitch(std::vector<float>(5, 1.0f), 1000, 60));  // too few values
  EXPECT_FALSE(dsp::pick_pitch(a, 1000, 500));                     // rnd(1000 / 500) = 2 is not above lag 2
  EXPECT_FALSE(dsp::pick_pitch(a, 0, 60));
  EXPECT_FALSE(dsp::pick_pitch(std::vector<float>(100, -0.5f), 1000, 60));  // no positive peak
  // A plateau: every lag on it is a candidate and the earliest is chosen.
  std::vector<float> plateau(100, 0.0f);
  plateau[0] = 1;
  for (std::size_t k = 10; k <= 12; ++k) plateau[k] = 0.7f;
  auto p = dsp::pick_pitch(plateau, 1000, 60);
  ASSERT_TRUE(p);
  // The clarity is the value at the chosen lag itself; the top of a parabola through 0, 0.7 and
  // 0.7 would be higher, about 0.79.
  EXPECT_FLOAT_EQ(p->clarity, 0.7f);
  // The values 0, 0.7, 0.7 around lag 10 give (0 - 0.7) * 0.5 / -0.7 = 0.5, hence 10.5.
  EXPECT_NEAR(p->hz, 1000.0 / 10.5, 1e-9);  // lag 10 refined half a lag toward the plateau
}

TEST(DspPitch, SilenceAndShortInput) {
  const std::vector<float> silence(44100, 0.0f);
  EXPECT_EQ(dsp::harmonicity(silence, 44100), 0.0f);
  const auto sp = dsp::sustained_pitch(std::vector<float>(4000, 0.0f), 4009.09);
  // Silence that is long enough is measured and gets the lowest clarity, -40 dB, whereas input too
  // short to measure gives 0 below.
  EXPECT_NEAR(sp.pitch_clarity_db, -40.0f, 1e-3f);
  EXPECT_EQ(sp.log_pitch, 0.0f);
  EXPECT_EQ(sp.pitch_stability, 0.0f);
  EXPECT_EQ(sp.pitched_fraction, 0.0f);
  const auto pg = dsp::pitch_glide(std::vector<float>(4000, 0.0f), 4009.09);
  EXPECT_EQ(pg.pitch_glide, 0.0f);
  EXPECT_EQ(pg.glide_found, 0.0f);
  // 63 samples, one fewer than the 64 that harmonicity needs.
  auto tone = sine(440, 63.0 / 44100, 44100);
  EXPECT_EQ(dsp::harmonicity(tone, 44100), 0.0f);
  EXPECT_EQ(dsp::sustained_pitch(std::vector<float>(31, 0.5f), 4000).pitch_clarity_db, 0.0f);
  EXPECT_EQ(dsp::sustained_pitch(std::vector<float>(100, 0.5f), 70000).pitch_clarity_db, 0.0f);  // lag beyond 2043
}

TEST(DspPitch, SteadyToneAndGlide) {
  const double y_rate = 4000;
  const auto tone = sine(200, 1.0, 4000);
  const auto sp = dsp::sustained_pitch(tone, y_rate);
  EXPECT_EQ(sp.pitch_stability, 1.0f);
  EXPECT_EQ(sp.pitched_fraction, 1.0f);
  EXPECT_NEAR(sp.log_pitch, std::log10(200.0), 0.005);
  EXPECT_GT(sp.pitch_clarity_db, 10.0f);

  // One window only: a pitch, but no spread to measure.
  const auto one = dsp::sustained_pitch(sine(200, 0.2, 4000), y_rate);
  EXPECT_NEAR(one.log_pitch, std::log10(200.0), 0.01);
  EXPECT_EQ(one.pitch_stability, 0.0f);

  auto steady = dsp::pitch_glide(tone, y_rate);
  EXPECT_EQ(steady.glide_found, 1.0f);
  EXPECT_NEAR(steady.pitch_glide, 0.0f, 0.5f);

  // A falling tone, 400 Hz down one octave per 0.1 s, glides downward.
  std::vector<float> fall(4000);
  double phase = 0;
  for (std::size_t i = 0; i < fall.size(); ++i) {
    const double f = 400 * std::exp2(-static_cast<double>(i) / 400);
    // The phase is summed sample by sample because the frequency keeps changing; multiplying the
    // current frequency by the elapsed time would give a different glide.
    phase += 2 * std::numbers::pi * f / 4000;
    fall[i] = static_cast<float>(std::sin(phase));
  }
  auto glide = dsp::pitch_glide(fall, y_rate);
  EXPECT_EQ(glide.glide_found, 1.0f);
  // One octave per 0.1 s is 12 semitones per 0.1 s, so the glide is -120 semitones per second.
  EXPECT_NEAR(glide.pitch_glide, -120.0f, 15.0f);

  // Too short for four clear windows.
  auto few = dsp::pitch_glide(sine(200, 0.04, 4000), y_rate);  // three windows
  EXPECT_EQ(few.glide_found, 0.0f);
  EXPECT_EQ(few.pitch_glide, 0.0f);
}

}  // namespace
