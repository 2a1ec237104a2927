// The side-by-side passes of the analysis (several frames, lags or samples per
// instruction) against straightforward one-at-a-time forms of the same
// arithmetic: the stored bytes depend on every rounding, so the results must
// be equal bit for bit, also for non-finite input (up to the sign of a NaN).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>
#include <vector>

#include "dsp/internal.hpp"
#include "sample_analysis/dsp.hpp"

namespace {

namespace dsp = sample_analysis::dsp;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// The spectral pass one frame at a time, with the chroma semitone taken from
// the logarithm itself.
dsp::Frames frame_by_frame(std::span<const float> x, std::uint32_t rate, float bandwidth_hz) {
  // The reference arithmetic. For each frame: window, transform, magnitudes, one pass for the bin
  // sums, then flux and chroma. Each narrowing to float and each order of addition here is part of
  // the expected result, so rewriting an expression into an equal-looking one can change the last
  // bit and fail the comparison.
  const auto rate_f = static_cast<float>(rate);
  const std::size_t len = x.size();
  // The hop is a quarter frame rounded to the nearest sample: a frame of 2250 gives 2252 / 4 =
  // 563.
  const std::size_t n = dsp::frame_len(rate), hop = (n + 2) / 4;
  // A NaN or infinite bandwidth falls back to half the sample rate, and a finite one is kept at 1
  // Hz or more, so the cutoff is positive for any nonzero rate.
  const float cutoff = std::isfinite(bandwidth_hz) ? std::max(bandwidth_hz, 1.0f) : rate_f / 2;
  std::vector<float> window(n);
  // Dividing by n rather than n - 1 makes this the periodic Hann window. It is computed in double
  // and rounded to float once.
  for (std::size_t i = 0; i < n; ++i)
    window[i] = static_cast<float>(0.5 - 0.5 * std::cos(2 * std::numbers::pi * static_cast<double>(i) / static_cast<double>(n)));
  const std::size_t bins = n / 2 + 1;
  const float b = rate_f / static_cast<float>(n);
  // Bins 0 up to and including the one that holds the cutoff are kept. At 44100 Hz, b is 21.53 Hz,
  // so a 7500 Hz cutoff gives floor(348.3) + 1 = 349 bins.
  std::size_t kmax = bins;
  if (b > 0 && std::isfinite(b)) kmax = std::min(kmax, dsp::to_count(std::floor(cutoff / b)) + 1);
  const float band_width = std::max(cutoff / 128.0f, std::numeric_limits<float>::min());
  // Peak search range, hi exclusive. The search reads the bins on both sides of k, so lo is at
  // least 1 and hi at most kmax - 1. At 44100 Hz with a 7500 Hz cutoff this is 3 to 233.
  const std::size_t lo = std::min(kmax, std::max<std::size_t>(1, dsp::to_count(std::ceil(55.0f / b))));
  const std::size_t hi = std::min(kmax > 0 ? kmax - 1 : 0, dsp::to_count(std::floor(5000.0f / b)) + 1);

  const dsp::Fft& fft = dsp::Fft::of(n);
  dsp::FftScratch scratch;
  scratch.reserve(n);
  std::vector<float> mag(kmax);
  std::vector<double> running(kmax);
  std::array<float, 128> bands{}, previous{};
  dsp::Frames fr;
  for (std::size_t start = 0;; start += hop) {
    // Only the first frame can reach past the end, because the exit test below lets a further
    // frame start only when it fits whole. That also keeps len - start from wrapping around.
    const std::size_t inside = std::min(n, len - start);
    const double sq = dsp::sum_squares(x.data() + start, inside);
    float* buffer = scratch.real();
    for (std::size_t i = 0; i < n; ++i) buffer[i] = i < inside ? x[start + i] * window[i] : 0.0f;
    fft.forward(buffer, scratch.spectrum());
    float peak = 0;
    for (std::size_t k = 0; k < kmax; ++k) {
      const double re = scratch.spectrum()[k].real(), im = scratch.spectrum()[k].imag();
      mag[k] = static_cast<float>(std::sqrt(re * re + im * im));
      // The order of arguments matters for NaN: std::max returns its first argument when the
      // comparison is false, so a NaN magnitude leaves the peak as it was.
      peak = std::max(peak, mag[k]);
    }
    // The level uses the samples before windowing and divides by the full frame length, so a
    // padded clip reads lower than its own samples would.
    const auto r = static_cast<float>(std::sqrt(sq / static_cast<double>(n)));
    fr.rms.push_back(r);
    const float floor_mag = peak * 0.0001f;

    bands.fill(0);
    std::array<double, 6> power{};  // [0, 60), [60, 150), [150, 500), [500, 2000), [2000, 6000), [6000, ...)
    double s0 = 0, s1 = 0, product = 1, mantissa = 1;
    long exponent = 0;
    for (std::size_t k = 0; k < kmax; ++k) {
      const float m = mag[k];
      const float f = static_cast<float>(k) * b;
      // The cutoff is split into 128 equal bands, 58.6 Hz each for 7500 Hz. A bin right at the
      // cutoff would land in band 128, hence the limit of 127.
      bands[std::min<std::size_t>(127, dsp::to_count(std::floor(f / band_width)))] += m;
      const std::size_t segment = f < 60 ? 0 : f < 150 ? 1 : f < 500 ? 2 : f < 2000 ? 3 : f < 6000 ? 4 : 5;
      power[segment] += static_cast<double>(m) * m;
      s1 += static_cast<double>(k) * m;
      s0 += m;
      running[k] = s0;
      // The logarithm of a product, its exponent moved out every 16 factors.
      product *= static_cast<double>(std::max(m, floor_mag)) + 1e-12;
      // The last bin also closes its group, otherwise the factors after the last multiple of 16
      // would be lost: 349 bins are 21 full groups and 13 more. Sixteen factors at the 1e-12
      // minimum give 1e-192, which a double still holds.
      if (k % 16 == 15 || k + 1 == kmax) {
        int e = 0;
        mantissa = std::frexp(mantissa * product, &e);
        exponent += e;
        product = 1;
      }
    }
    fr.below_60 += power[0];
    fr.below_150 += power[0] + power[1];
    fr.from_150_to_500 += power[2];
    fr.from_150_to_2000 += power[2] + power[3];
    fr.from_2000_to_6000 += power[4];
    fr.above_6000 += power[5];
    fr.total_power += power[0] + power[1] + power[2] + power[3] + power[4] + power[5];
    fr.centroid.push_back(s0 > 0 ? static_cast<float>(s1 / s0) * b : 0.0f);
    float rolloff = 0;
    // The first bin at which the running sum reaches 85 percent of the total. Silence meets this
    // at bin 0, and a NaN total never does, so both give 0.
    for (std::size_t k = 0; k < kmax; ++k)
      if (running[k] >= 0.85 * s0) {
        rolloff = static_cast<float>(k) * b;
        break;
      }
    fr.rolloff.push_back(rolloff);
    // Puts the sum of logarithms back together, so exp(sl / kd) is the geometric mean of the
    // floored magnitudes. In silence both means are about 1e-12, which gives about 0 dB.
    const double sl = std::log(mantissa) + static_cast<double>(exponent) * std::numbers::ln2;
    const double kd = static_cast<double>(kmax);
    fr.flatness.push_back(static_cast<float>(20 * std::log10(std::exp(sl / kd) / (s0 / kd + 1e-12))));
    // The first frame has no predecessor, so flux holds one value fewer than rms. With 0.0f as the
    // first argument of std::max, a NaN difference counts as no rise.
    if (start > 0) {
      double rise[4] = {};  // four partial sums, band j into sum j % 4
      for (std::size_t j = 0; j < 128; ++j) rise[j % 4] += std::max(0.0f, bands[j] - previous[j]);
      fr.flux.push_back(static_cast<float>(((rise[0] + rise[1]) + (rise[2] + rise[3])) / (s0 + 1e-12)));
    }
    // Has to come after the flux, which compares the new bands with those of the frame before.
    previous = bands;

    // A silent frame, or one whose level is NaN, adds nothing to the chroma.
    if (lo < hi && r > 0) {
      double part[4] = {};  // four partial sums from lo; a remainder goes to the first
      // For lo = 3 and hi = 233 there are 230 bins: whole is 3 + 57 * 4 = 231, and bins 231 and
      // 232 go to the first sum.
      std::size_t whole = lo + (hi - lo) / 4 * 4;
      for (std::size_t k = lo; k < hi; ++k) part[k < whole ? (k - lo) % 4 : 0] += mag[k];
      fr.in_range += ((part[0] + part[1]) + (part[2] + part[3])) * r;
      // The threshold widens the float 0.001f, which is not the same number as the double 0.001.
      const double t = static_cast<double>(peak) * static_cast<double>(0.001f);
      for (std::size_t k = lo; k < hi; ++k) {
        const float m = mag[k];
        // Strict on the left and not on the right, so two equal neighbouring bins give one peak,
        // at the lower bin. The negated form also skips NaN.
        if (!(static_cast<double>(m) > t && mag[k - 1] < m && mag[k + 1] <= m)) continue;
        // Fits a parabola through the three bins. Magnitudes 1, 4, 3 give d = -4 and an offset of
        // (1 - 3) * 0.5 / -4 = 0.25 bins. A d near zero has no usable vertex, so the bin centre
        // stands.
        const double d = static_cast<double>(mag[k - 1]) - 2.0 * m + mag[k + 1];
        const double offset = std::abs(d) > std::numeric_limits<double>::min()
                                  ? std::clamp((static_cast<double>(mag[k - 1]) - mag[k + 1]) * 0.5 / d, -0.5, 0.5)
                                  : 0.0;
        const double freq = (static_cast<double>(k) + offset) * b;
        const auto freq_f = static_cast<float>(freq);
        // Checked again because the offset can carry a bin near either end out of the range.
        if (!(freq_f >= 55.0f && freq_f <= 5000.0f)) continue;
        // Semitones from 440 Hz, shifted by 9 so that C is class 0: 261.63 Hz is -9 and gives 0.
        // The second modulo handles negative remainders: 55 Hz is -36, then -27 % 12 = -3, then 9.
        const auto semis = static_cast<long long>(dsp::rnd(12 * std::log2(freq / 440)));
        const auto pc = static_cast<std::size_t>(((semis + 9) % 12 + 12) % 12);
        fr.chroma[pc] += static_cast<double>(m) * r;
        fr.chroma_weight += static_cast<double>(m) * r;
      }
    }
    // A tail too short for another whole frame is left out: n + 2 * hop + 7 samples give three
    // frames and 7 samples unused.
    if (start + n >= len || start + hop + n > len) break;
  }
  return fr;
}

// Equal bits, except that any NaN equals any NaN: which of two NaN operands
// an addition passes on depends on their order, and no stored value depends
// on a NaN's sign or payload (non-finite values end as 0 or are dropped).
bool same_bits(double a, double b) { return (std::isnan(a) && std::isnan(b)) || std::memcmp(&a, &b, sizeof a) == 0; }
// Comparing the bytes also tells -0 from +0, which == would not.
bool same_bits(float a, float b) { return (std::isnan(a) && std::isnan(b)) || std::memcmp(&a, &b, sizeof a) == 0; }
template <class List>
bool same_bits(const List& a, const List& b) {
  // Checked first, so a differing number of frames fails without indexing past the shorter list.
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (!same_bits(a[i], b[i])) return false;
  return true;
}

void expect_same(const dsp::Frames& got, const dsp::Frames& want, const std::string& what) {
  // EXPECT rather than ASSERT, so one run reports each field that differs for the case named by
  // what.
  EXPECT_TRUE(same_bits(got.rms, want.rms)) << what;
  EXPECT_TRUE(same_bits(got.centroid, want.centroid)) << what;
  EXPECT_TRUE(same_bits(got.rolloff, want.rolloff)) << what;
  EXPECT_TRUE(same_bits(got.flatness, want.flatness)) << what;
  EXPECT_TRUE(same_bits(got.flux, want.flux)) << what;
  for (auto [g, w] : {std::pair{got.below_60, want.below_60}, {got.below_150, want.below_150},
                      {got.from_150_to_500, want.from_150_to_500}, {got.from_150_to_2000, want.from_150_to_2000},
                      {got.from_2000_to_6000, want.from_2000_to_6000}, {got.above_6000, want.above_6000},
                      {got.total_power, want.total_power}, {got.chroma_weight, want.chroma_weight},
                      {got.in_range, want.in_range}})
    EXPECT_TRUE(same_bits(g, w)) << what << ": " << g << " vs " << w;
  EXPECT_TRUE(same_bits(got.chroma, want.chroma)) << what;
}

// Noise, tones, clicks and sweeps, with the odd non-finite or huge sample.
std::vector<float> signal(int kind, std::size_t len, std::uint32_t rate, unsigned seed) {
  std::vector<float> x(len);
  for (std::size_t i = 0; i < len; ++i) {
    // A linear congruential step on the unsigned seed, which wraps by definition, so a seed gives
    // the same signal on each run. The top 24 bits become a float in [-1, 1) without rounding.
    seed = seed * 1664525u + 1013904223u;
    const float noise = static_cast<float>(static_cast<int>(seed >> 8) - (1 << 23)) / static_cast<float>(1 << 23);
    const double t = static_cast<double>(i) / rate;
    switch (kind) {
      case 0: x[i] = noise * 0.5f; break;
      case 1: x[i] = static_cast<float>(0.4 * std::sin(2 * std::numbers::pi * 440 * t) + 0.2 * std::sin(2 * std::numbers::pi * 659.3 * t)); break;
      case 2: x[i] = i % 977 < 4 ? 0.9f : 0.001f * noise; break;
      // The phase grows with t squared, so the sweep's momentary frequency is 50 + 6000 * t Hz.
      case 3: x[i] = static_cast<float>(0.5 * std::sin(2 * std::numbers::pi * (50 + 3000 * t) * t)); break;
      case 4: x[i] = i == len / 3 ? kNaN : noise * 0.3f; break;
      case 5: x[i] = i == len / 2 ? kInf : noise * 0.3f; break;
      case 6: x[i] = noise * 1e30f; break;  // products leave the double range
      default: x[i] = 0; break;
    }
  }
  return x;
}

TEST(DspFrames, SideBySideMatchFrameByFrame) {
  // Lengths below one frame, exactly one, and runs that leave one to four
  // frames for the last group of four.
  for (std::uint32_t rate : {1u, 8000u, 22050u, 44100u, 48000u, 96000u}) {
    const std::size_t n = dsp::frame_len(rate), hop = (n + 2) / 4;
    for (std::size_t len : {std::size_t{1}, n / 3, n, n + hop, n + 2 * hop + 7, n + 3 * hop + 1, n + 4 * hop,
                            n + 13 * hop + 5}) {
      for (int kind = 0; kind < 8; ++kind) {
        // Infinity takes the half-rate fallback, and 300 Hz puts the cutoff below 5000 Hz, so the
        // peak range ends at the last kept bins.
        for (float bandwidth : {7500.0f, kInf, 300.0f}) {
          // Odd kinds run with one bandwidth only, which leaves 16 runs for each rate and length
          // instead of 24.
          if (bandwidth != 7500.0f && kind % 2 == 1) continue;
          const auto x = signal(kind, len, rate, static_cast<unsigned>(len * 31 + kind));
          expect_same(dsp::spectral_frames(x, rate, bandwidth), frame_by_frame(x, rate, bandwidth),
                      "rate " + std::to_string(rate) + " len " + std::to_string(len) + " kind " +
                          std::to_string(kind) + " bandwidth " + std::to_string(bandwidth));
        }
      }
    }
  }
}

TEST(DspFrames, SignalScanMatchesSampleBySample) {
  // Edge cases for ties and NaN: the last of equal magnitudes wins, so the alternating list gives
  // index 6, and the all-NaN list keeps peak 0 and index 0.
  std::vector<std::vector<float>> cases = {
      {0.5f},
      {-0.0f, 0.0f, -0.0f},
      {kNaN, kNaN, kNaN},
      {kNaN, -0.25f, kNaN, 0.25f, kNaN},
      {1, -1, 1, -1, 1, -1, 1},
  };
  // 63, 64 and 65 lie around a multiple of each power of two up to 64, so a block-wise scan meets
  // a full last block as well as remainders.
  for (std::size_t len : {63, 64, 65, 130, 1000}) {
    for (int kind = 0; kind < 7; ++kind) cases.push_back(signal(kind, len, 44100, static_cast<unsigned>(len + kind)));
    // The loudest value twice, in different blocks, and once as -x.
    auto twice = signal(0, len, 44100, 9);
    twice[len / 5] = 2;
    // For 1000 samples the pair sits at 200 and 857. The magnitudes tie, so 857 is expected.
    twice[len - 1 - len / 7] = -2;
    cases.push_back(twice);
    auto nan_last = twice;
    nan_last.back() = kNaN;
    cases.push_back(nan_last);
  }
  for (const auto& x : cases) {
    // Starting below zero lets a sample of magnitude 0 count as loudest; NaN fails the comparison
    // and is passed over.
    float peak = 0, loudest_value = -1;
    std::size_t loudest = 0;
    for (std::size_t i = 0; i < x.size(); ++i) {
      peak = std::max(peak, std::abs(x[i]));
      if (std::abs(x[i]) >= loudest_value) {
        loudest_value = std::abs(x[i]);
        loudest = i;
      }
    }
    const auto scan = dsp::scan_signal(x);
    EXPECT_TRUE(same_bits(scan.sum_squares, dsp::sum_squares(x.data(), x.size()))) << x.size();
    EXPECT_TRUE(same_bits(scan.peak, peak)) << x.size();
    EXPECT_EQ(scan.loudest, loudest) << x.size();
  }
}

TEST(DspFrames, HarmonicityMatchesLagByLag) {
  // Lag by lag over the decimated half second around the loudest sample.
  const auto lag_by_lag = [](std::span<const float> x, std::uint32_t sample_rate) {
    const std::size_t len = x.size();
    if (len < 64) return 0.0f;
    const std::uint64_t rate = std::max<std::uint32_t>(sample_rate, 1);
    std::size_t p = 0;
    float loudest = -1;
    for (std::size_t i = 0; i < len; ++i)
      if (std::abs(x[i]) >= loudest) loudest = std::abs(x[i]), p = i;
    // Half a second centred on the loudest sample and moved to stay inside the signal. With 30000
    // samples at 44100 Hz and the loudest at 29000, the centred start of 17975 becomes 30000 -
    // 22050 = 7950.
    const std::size_t w = std::min<std::size_t>(len, rate / 2);
    if (w == 0) return 0.0f;
    const std::size_t start = std::min(len - w, p > w / 2 ? p - w / 2 : 0);
    // At 44100 Hz g is 5, so the means run at 8820 Hz. Below 16000 Hz g is 1 and the samples stay
    // as they are.
    const std::uint64_t g = std::max<std::uint64_t>(1, rate / 8000);
    std::vector<float> z(x.begin() + static_cast<std::ptrdiff_t>(start), x.begin() + static_cast<std::ptrdiff_t>(start + w));
    if (rate >= 16000) z = dsp::chunk_means(z, g);
    const double energy = dsp::sum_squares(z.data(), z.size());
    if (!(energy > 0)) return 0.0f;
    const double per = static_cast<double>(rate) / static_cast<double>(g);
    // Lags for pitches from 1000 down to 60 Hz: at 8820 Hz that is 9 to 147.
    const std::size_t lmin = std::max<std::size_t>(1, dsp::to_count(dsp::rnd(per / 1000)));
    const std::size_t lmax = std::min(z.size() - 1, dsp::to_count(dsp::rnd(per / 60)));
    if (lmin >= lmax) return 0.0f;
    double best = 0;
    for (std::size_t lag = lmin; lag <= lmax; ++lag) {
      double c = 0;
      for (std::size_t i = 0; i + lag < z.size(); ++i) c += static_cast<double>(z[i]) * z[i + lag];
      c /= energy;
      // A NaN quotient, as an infinite sample can cause, fails this test and leaves best
      // unchanged.
      if (c > best) best = c;
    }
    return static_cast<float>(std::clamp(best, 0.0, 1.0));
  };
  // 15999 and 16000 lie on both sides of the first decimated rate. Rate 0 counts as 1, whose
  // half-second window is empty, so the result is 0.
  for (std::uint32_t rate : {0u, 1000u, 8000u, 15999u, 16000u, 44100u, 48000u, 96000u}) {
    for (std::size_t len : {63, 64, 200, 4000, 30000, 60000}) {
      for (int kind = 0; kind < 8; ++kind) {
        // The generator divides by the rate, so it gets at least 1, while harmonicity still
        // receives the 0.
        const auto x = signal(kind, len, std::max(rate, 1u), static_cast<unsigned>(rate + len + kind));
        EXPECT_TRUE(same_bits(dsp::harmonicity(x, rate), lag_by_lag(x, rate)))
            << rate << " " << len << " " << kind << ": " << dsp::harmonicity(x, rate) << " vs " << lag_by_lag(x, rate);
      }
    }
  }
}

}  // namespace
