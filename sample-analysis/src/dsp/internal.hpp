#pragma once
// Helpers shared by the analysis passes: the rounding and fitting rules the
// stored descriptors depend on, and the per-thread transform buffers.

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace sample_analysis::dsp {

class FftScratch;
// The calling thread's transform buffers, reused by every analysis on it.
FftScratch& thread_scratch();

// Half away from zero.
inline double rnd(double v) { return std::round(v); }

// A double as a count: negative or NaN give 0, too large saturates.
inline std::size_t to_count(double v) {
  if (!(v > 0)) return 0;
  if (v >= 18446744073709551615.0) return static_cast<std::size_t>(-1);
  return static_cast<std::size_t>(v);
}

// Sum of squares in double precision. Four partial sums keep the additions
// from waiting on one another; the result differs from one running sum only
// in the last bits.
inline double sum_squares(const float* x, std::size_t n) {
  double a = 0, b = 0, c = 0, d = 0;
  std::size_t i = 0;
  for (; i + 4 <= n; i += 4) {
    a += static_cast<double>(x[i]) * x[i];
    b += static_cast<double>(x[i + 1]) * x[i + 1];
    c += static_cast<double>(x[i + 2]) * x[i + 2];
    d += static_cast<double>(x[i + 3]) * x[i + 3];
  }
  for (; i < n; ++i) a += static_cast<double>(x[i]) * x[i];
  return (a + b) + (c + d);
}

// The per-call accumulator of the spectral pass: the per-frame lists and the
// totals over all frames.
struct Frames {
  std::vector<float> rms, centroid, rolloff, flatness, flux;
  double below_60 = 0, below_150 = 0, from_150_to_500 = 0, from_150_to_2000 = 0, from_2000_to_6000 = 0, above_6000 = 0;
  double total_power = 0;
  std::array<double, 12> chroma{};
  double chroma_weight = 0;
  double in_range = 0;
};

// The spectral pass over every frame of a signal at a rate of at least 1 Hz.
Frames spectral_frames(std::span<const float> x, std::uint32_t rate, float bandwidth_hz);

// One pass over a whole signal.
struct SignalScan {
  double sum_squares = 0;   // exactly as sum_squares gives it
  float peak = 0;           // the largest |x| (NaN never wins), 0 when there is none
  std::size_t loudest = 0;  // the last index holding the peak, 0 when there is none
};
SignalScan scan_signal(std::span<const float> x);

// Harmonicity of a signal whose loudest sample (the last of several equal
// ones) is at `loudest`.
float harmonicity_around(std::span<const float> x, std::uint32_t sample_rate, std::size_t loudest);

// Least-squares slope of v against t; 0 when the t values do not spread.
inline double slope(std::span<const double> t, std::span<const double> v) {
  const std::size_t m = t.size();
  if (m == 0) return 0;
  double mt = 0, mv = 0;
  for (std::size_t i = 0; i < m; ++i) mt += t[i], mv += v[i];
  mt /= static_cast<double>(m);
  mv /= static_cast<double>(m);
  double num = 0, den = 0;
  for (std::size_t i = 0; i < m; ++i) {
    num += (t[i] - mt) * (v[i] - mv);
    den += (t[i] - mt) * (t[i] - mt);
  }
  return den > 0 ? num / den : 0;
}

// Slope of values against their positions 0 .. m-1.
inline double slope_by_position(std::span<const double> v) {
  const std::size_t m = v.size();
  if (m == 0) return 0;
  const double c = (static_cast<double>(m) - 1) / 2;
  double mv = 0;
  for (double x : v) mv += x;
  mv /= static_cast<double>(m);
  double num = 0, den = 0;
  for (std::size_t i = 0; i < m; ++i) {
    num += (static_cast<double>(i) - c) * (v[i] - mv);
    den += (static_cast<double>(i) - c) * (static_cast<double>(i) - c);
  }
  return den > 0 ? num / den : 0;
}

}  // namespace sample_analysis::dsp
