/*
 * Turns the newest audio samples into three levels from 0 to 1, one each for the low, middle and
 * high band. The constructor fixes the window and the bin edges for one sample rate. Each
 * measurement then windows and transforms the samples, smooths every bin against the previous
 * call, maps it from decibels to a byte and averages the strongest bytes per band. The smoothed
 * bins carry over between calls until a reset.
 */
#include "quorvelle_app_lib/band_levels.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "sample_analysis/dsp.hpp"

namespace quorvelle_app_lib::band_levels {
namespace {

constexpr double kSmoothing = 0.5;
constexpr double kMinDb = -80;
constexpr double kMaxDb = -20;

}  // namespace

// Each bin is r Hz wide. The edges never decrease and start at 1 or above, which leaves bin 0 out
// of the low band. With 1024 bins at 48000 Hz, r is 23.4375 and the edges are 2, 9, 86 and 684.
std::array<std::size_t, 4> band_edges(std::size_t bin_count, double sample_rate) {
  const double r = sample_rate / (2.0 * static_cast<double>(bin_count));
  const auto clamp = [&](double x) {
    return static_cast<std::size_t>(std::min<double>(static_cast<double>(bin_count), std::max(1.0, x)));
  };
  // Rounded as the page rounds: halves up.
  const auto round = [](double x) { return std::floor(x + 0.5); };
  const std::size_t low = clamp(round(50 / r));
  const std::size_t mid = clamp(std::max<double>(static_cast<double>(low), std::ceil(200 / r)));
  const std::size_t high = clamp(std::max<double>(static_cast<double>(mid), std::ceil(2000 / r)));
  const std::size_t end = clamp(std::max<double>(static_cast<double>(high), round(16000 / r) + 1));
  return {low, mid, high, end};
}

// Averages the three largest bytes in [start, end), counting equal values separately. The bytes
// 10, 200, 30, 100 keep 200, 100 and 30, so the level is 110 / 255, about 0.43. An empty range
// gives 0.
double band_level(std::span<const std::uint8_t> bytes, std::size_t start, std::size_t end) {
  int a = -1, b = -1, c = -1;
  for (std::size_t i = start; i < end && i < bytes.size(); ++i) {
    const int v = bytes[i];
    if (v > a) {
      c = b;
      b = a;
      a = v;
    } else if (v > b) {
      c = b;
      b = v;
    } else if (v > c) {
      c = v;
    }
  }
  int sum = 0, n = 0;
  for (const int v : {a, b, c})
    if (v >= 0) {
      sum += v;
      ++n;
    }
  return n == 0 ? 0.0 : static_cast<double>(sum) / n / 255.0;
}

Analyser::Analyser(std::uint32_t sample_rate)
    : edges_(band_edges(kFftSize / 2, sample_rate > 0 ? sample_rate : 44100)),
      window_(kFftSize),
      smoothed_(kFftSize / 2, 0.0),
      bytes_(kFftSize / 2, 0) {
  // The Blackman window with alpha 0.16.
  constexpr double a0 = 0.42, a1 = 0.5, a2 = 0.08;
  for (std::size_t i = 0; i < kFftSize; ++i) {
    const double x = static_cast<double>(i) / kFftSize;
    window_[i] = static_cast<float>(a0 - a1 * std::cos(2 * std::numbers::pi * x) + a2 * std::cos(4 * std::numbers::pi * x));
  }
}

void Analyser::reset() { std::fill(smoothed_.begin(), smoothed_.end(), 0.0); }

Levels Analyser::measure(std::span<const float> recent) {
  const auto& fft = sample_analysis::dsp::Fft::of(kFftSize);
  thread_local sample_analysis::dsp::FftScratch scratch;
  scratch.reserve(kFftSize);
  float* in = scratch.real();
  const std::size_t have = std::min(recent.size(), kFftSize);
  // Short input is aligned to the end of the frame, with silence in front of it.
  const std::size_t lead = kFftSize - have;
  std::fill(in, in + lead, 0.0f);
  for (std::size_t i = 0; i < have; ++i) {
    const float x = recent[recent.size() - have + i];
    // A NaN let through here would stay in smoothed_ on later calls.
    in[lead + i] = (std::isfinite(x) ? x : 0.0f) * window_[lead + i];
  }
  auto* out = scratch.spectrum();
  fft.forward(in, out);
  for (std::size_t k = 0; k < kFftSize / 2; ++k) {
    const double magnitude = std::abs(out[k]) / static_cast<double>(kFftSize);
    smoothed_[k] = kSmoothing * smoothed_[k] + (1 - kSmoothing) * magnitude;
    const double db = smoothed_[k] > 0 ? 20 * std::log10(smoothed_[k]) : -1000.0;
    // Maps -80 dB to 0 and -20 dB to 255; -50 dB gives 4.25 * 30 = 127.5, stored as 127.
    const double scaled = std::floor(255.0 / (kMaxDb - kMinDb) * (db - kMinDb));
    bytes_[k] = static_cast<std::uint8_t>(std::clamp(scaled, 0.0, 255.0));
  }
  const auto [l, m, h, e] = edges_;
  return {band_level(bytes_, l, m), band_level(bytes_, m, h), band_level(bytes_, h, e)};
}

}  // namespace quorvelle_app_lib::band_levels
