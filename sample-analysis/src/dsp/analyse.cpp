// The 32 sound descriptors, the chroma and the tonal strength.
#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <limits>
#include <numbers>

#include "internal.hpp"
#include "lanes.hpp"
#include "sample_analysis/dsp.hpp"

namespace sample_analysis::dsp {

const std::array<std::string_view, kDescriptorCount> kDescriptorNames = {
    "log_duration",       "log_attack_time",   "temporal_centroid", "crest_db",         "decay_drop",
    "onset_rate",         "log_centroid_mean", "log_centroid_trend", "log_centroid_spread", "log_rolloff_mean",
    "flatness_db_mean",   "zero_crossing_rate", "energy_below_150", "energy_150_2000",  "energy_above_6000",
    "flux_mean",          "flux_spread",       "harmonicity",       "active_fraction",  "silent_fraction",
    "log_pitch",          "pitch_glide",       "glide_found",       "pitch_stability",  "pitched_fraction",
    "pitch_clarity_db",   "energy_below_60",   "energy_150_500",    "energy_2000_6000", "attack_sharpness",
    "log_decay_time",     "onset_regularity",
};

const Descriptors kMeans = {
    0.16108982f,  -2.4356396f, 0.23720221f,  15.625585f,   -0.9353907f, 3.184856f,   2.829627f,  -0.24703361f,
    0.35501602f,  2.9886851f,  -15.03002f,   888.3726f,    0.33475268f, 0.46759906f, 0.041875776f, 0.07274793f,
    0.059260838f, 0.692269f,   0.47661018f,  0.19479765f,  1.8596603f,  -16.827457f, 0.6531616f, 0.5418296f,
    0.73360044f,  1.7871389f,  0.14203663f,  0.28529778f,  0.15527648f, 1.5393689f,  0.4582505f, 0.27369976f,
};

const Descriptors kScales = {
    0.63914865f,  0.99640673f, 0.19604853f, 5.315544f,   1.01034f,    2.1891983f,  0.7101649f,  1.0672258f,
    0.44350356f,  0.79747206f, 10.762194f,  743.12616f,  0.40389398f, 0.38263178f, 0.104640104f, 0.051926587f,
    0.052280124f, 0.30666357f, 0.30961654f, 0.23988008f, 0.8970757f,  90.230194f,  0.47596377f, 0.47203574f,
    0.37371916f,  12.476265f,  0.24772738f, 0.34207046f, 0.24477063f, 1.3950953f,  0.9152478f,  0.37210706f,
};

namespace {

// Mean and population spread of a list (0 and 0 when empty).
struct Stats {
  double mean = 0;
  double spread = 0;
};
template <class T>
Stats stats(const std::vector<T>& v) {
  Stats s;
  if (v.empty()) return s;
  double sum = 0;
  for (T x : v) sum += x;
  s.mean = sum / static_cast<double>(v.size());
  double sq = 0;
  for (T x : v) sq += (x - s.mean) * (x - s.mean);
  s.spread = std::sqrt(std::max(0.0, sq / static_cast<double>(v.size())));
  return s;
}

// The nearest semitone to a frequency, counted from 440 Hz:
// rnd(12 * log2(freq / 440)), found by comparing the frequency with the
// frequencies half-way between semitones instead of taking a logarithm. Close
// to one of those (where the logarithm's own rounding could decide), the
// logarithm is taken after all, so the answer is always the formula's.
class Semitones {
 public:
  // Peaks of bins lo .. hi-1 lie within half a bin of their bin.
  Semitones(std::size_t lo, std::size_t hi, double bin_hz) : first_(lo) {
    // Half-way frequencies for semitones -48 .. 60 (about 27 Hz to 14 kHz),
    // more than the 55 to 5000 Hz that the chroma counts.
    for (int s = kLowest; s < kHighest; ++s) half_.push_back(440.0 * std::exp2((s + 0.5) / 12.0));
    // Room for three comparisons from any start (see `of`).
    half_.insert(half_.end(), 3, std::numeric_limits<double>::infinity());
    for (std::size_t k = lo; k < hi; ++k) {
      const double from = (static_cast<double>(k) - 0.5) * bin_hz;
      start_.push_back(static_cast<std::uint8_t>(
          std::lower_bound(half_.begin(), half_.end(), from) - half_.begin() > 0
              ? std::lower_bound(half_.begin(), half_.end(), from) - half_.begin() - 1
              : 0));
    }
  }

  // freq is finite.
  long long of(double freq, std::size_t k) const {
    // The first half-way frequency at or above freq, counted from the bin's
    // start: above about 650 Hz a bin holds at most two of them, so three
    // comparisons (no loop whose length the branch predictor would have to
    // guess) settle it; lower bins go on one at a time.
    const std::size_t start = start_[k - first_];
    std::size_t i = start + static_cast<std::size_t>(half_[start] < freq) +
                    static_cast<std::size_t>(half_[start + 1] < freq) + static_cast<std::size_t>(half_[start + 2] < freq);
    if (i == start + 3)
      while (i < kCount && half_[i] < freq) ++i;
    // freq lies in (half_[i-1], half_[i]]: semitone kLowest + i unless it is
    // within a relative 1e-9 of either end.
    const bool near_upper = i < kCount && freq >= half_[i] * (1 - 1e-9);
    const bool near_lower = i > 0 && freq <= half_[i - 1] * (1 + 1e-9);
    if (near_upper || near_lower || i == 0 || i == kCount)
      return static_cast<long long>(rnd(12 * std::log2(freq / 440)));
    return kLowest + static_cast<long long>(i);
  }

 private:
  static constexpr int kLowest = -48, kHighest = 60;
  static constexpr std::size_t kCount = kHighest - kLowest;  // half-way frequencies (then 3 infinities)
  std::vector<double> half_;
  std::vector<std::uint8_t> start_;
  std::size_t first_;
};

// Four frames of n samples windowed into their buffers, and the sum of
// squares of each frame's own samples, in one pass: lane q of a frame's sum
// is partial sum q of sum_squares, so each sum is the one it gives.
QUORVELLE_LANES_CLONES void window_four(const std::array<const float*, lanes::kWidth>& x, const float* window,
                                        std::size_t n, const std::array<float*, lanes::kWidth>& out,
                                        std::array<double, lanes::kWidth>& sums) {
  lanes::Doubles a{}, b{}, c{}, d{};
  std::size_t i = 0;
  for (; i + 4 <= n; i += 4) {
    const lanes::Floats w = lanes::load(window + i);
    const lanes::Floats xa = lanes::load(x[0] + i), xb = lanes::load(x[1] + i);
    const lanes::Floats xc = lanes::load(x[2] + i), xd = lanes::load(x[3] + i);
    lanes::store(out[0] + i, xa * w);
    lanes::store(out[1] + i, xb * w);
    lanes::store(out[2] + i, xc * w);
    lanes::store(out[3] + i, xd * w);
    const lanes::Doubles va = lanes::widen(xa), vb = lanes::widen(xb), vc = lanes::widen(xc), vd = lanes::widen(xd);
    a += va * va;
    b += vb * vb;
    c += vc * vc;
    d += vd * vd;
  }
  const lanes::Doubles acc[lanes::kWidth] = {a, b, c, d};
  for (std::size_t f = 0; f < lanes::kWidth; ++f) {
    std::array<double, 4> part;
    lanes::store(part.data(), acc[f]);
    for (std::size_t j = i; j < n; ++j) {
      out[f][j] = x[f][j] * window[j];
      part[0] += static_cast<double>(x[f][j]) * x[f][j];
    }
    sums[f] = (part[0] + part[1]) + (part[2] + part[3]);
  }
}

// The peak threshold of the chroma, relative to the frame's largest magnitude.
constexpr float kChromaThresholdFactor = 0.001f;

// The spectral pass, four frames at a time (see lanes.hpp): lane f of every
// vector carries frame `first + f`. Frame values are appended and the totals
// accumulated in frame order afterwards, so the lists and sums are the ones a
// frame-by-frame pass gives.
class SpectralPass {
 public:
  struct Setup {
    std::size_t n = 0, hop = 0, kmax = 0, lo = 0, hi = 0;
    float b = 0;
    std::vector<float> window;
    std::array<std::size_t, 129> band_start{};  // each flux band is one run of bins
    std::array<std::size_t, 5> edge{};          // first bins at or above 60, 150, 500, 2000, 6000 Hz
  };

  SpectralPass(const Setup& s, const Semitones& semitones)
      : s_(s),
        semitones_(semitones),
        fft_(Fft::of(s.n)),
        scratch_(thread_scratch()),
        mag_(s.kmax * kW),
        running_(s.kmax * kW),
        bands_(128 * (kW + 1)) {
    scratch_.reserve(s.n, kW);
    for (auto& list : peak_at_) list.resize(s.hi > s.lo ? s.hi - s.lo : 0);
  }

  void run(std::span<const float> x, Frames& fr) {
    const std::size_t len = x.size();
    const std::size_t frames = len <= s_.n ? 1 : 1 + (len - s_.n) / s_.hop;
    for (auto* list : {&fr.rms, &fr.centroid, &fr.rolloff, &fr.flatness, &fr.flux}) list->reserve(frames);
    for (std::size_t first = 0; first < frames; first += kW) group(x, first, std::min(kW, frames - first), fr);
  }

 private:
  static constexpr std::size_t kW = lanes::kWidth;
  using Doubles = lanes::Doubles;
  using Floats = lanes::Floats;
  using DoubleMask = lanes::DoubleMask;

  struct Sums;

  QUORVELLE_LANES_CLONES void group(std::span<const float> x, std::size_t first, std::size_t count, Frames& fr);
  // The steps of a group, in order. Each is always inlined into it: they pass
  // vectors, which must never cross between its clones (lanes.hpp), and the
  // group stays one hot loop nest as the compiler sees it.
  QUORVELLE_LANES_INLINE void transform(std::span<const float> x, std::size_t first, std::size_t count,
                                        std::array<double, kW>& sq);
  QUORVELLE_LANES_INLINE Floats magnitudes();
  QUORVELLE_LANES_INLINE void flux_bands();
  QUORVELLE_LANES_INLINE void spectrum_sums(Floats floor_mag, Sums& out);
  QUORVELLE_LANES_INLINE std::array<float, kW> rolloff(const std::array<double, kW>& sum0, std::size_t count) const;
  QUORVELLE_LANES_INLINE std::array<double, kW> flux(std::size_t count);
  QUORVELLE_LANES_INLINE void chroma_peaks(Sums& out);
  QUORVELLE_LANES_INLINE void frame_values(const Sums& sums, const std::array<double, kW>& sum0, std::size_t first,
                                           std::size_t count, Frames& fr) const;
  QUORVELLE_LANES_INLINE void add_chroma(std::size_t f, std::size_t peaks, float rf, Frames& fr) const;
  // The kW frames' magnitudes of bin k.
  const float* mag_at(std::size_t k) const { return mag_.data() + k * kW; }

  const Setup& s_;
  const Semitones& semitones_;
  const Fft& fft_;
  FftScratch& scratch_;
  std::vector<float> mag_;        // bin-major: the kW frames' magnitudes of bin 0, then of bin 1, ...
  std::vector<double> running_;   // running magnitude sums, laid out as mag_
  std::vector<float> bands_;      // per flux band: the frame before the group, then the group's frames
  std::array<std::vector<std::uint32_t>, kW> peak_at_;
};

// What one group's steps leave for its frame values, lane f for frame
// `first + f`.
struct SpectralPass::Sums {
  Floats peak{};                        // each frame's largest magnitude
  std::array<double, kW> squares{};     // sums of squares of the frames' own samples
  Doubles s1{}, s0{}, mantissa = lanes::splat(1.0);  // Σ k·|X|, Σ |X|, Π (|X| + 1e-12) less its exponent
  DoubleMask exponent{};                // the binary exponent moved out of the product
  std::array<Doubles, 6> band_power{};  // [0, 60), [60, 150), ... [6000, cut-off)
  std::array<float, kW> rolloff{};
  std::array<double, kW> flux{};
  std::array<double, kW> in_range{};
  std::array<std::size_t, kW> peaks{};  // chroma peaks listed in peak_at_
};

QUORVELLE_LANES_CLONES void SpectralPass::group(std::span<const float> x, std::size_t first, std::size_t count,
                                                Frames& fr) {
  Sums sums;
  transform(x, first, count, sums.squares);
  sums.peak = magnitudes();
  flux_bands();
  spectrum_sums(sums.peak * lanes::splat(0.0001f), sums);
  std::array<double, kW> sum0;
  lanes::store(sum0.data(), sums.s0);
  sums.rolloff = rolloff(sum0, count);
  sums.flux = flux(count);
  chroma_peaks(sums);
  frame_values(sums, sum0, first, count, fr);
}

// Transforms, and the sums of squares of the frames' own samples.
QUORVELLE_LANES_INLINE void SpectralPass::transform(std::span<const float> x, std::size_t first, std::size_t count,
                                                    std::array<double, kW>& sq) {
  const std::size_t n = s_.n, kmax = s_.kmax;
  std::array<const float*, kW> at{};
  std::array<float*, kW> buffer{};
  std::array<std::size_t, kW> inside{};
  for (std::size_t f = 0; f < kW; ++f) {
    buffer[f] = scratch_.real(f);
    if (f < count) {
      const std::size_t start = (first + f) * s_.hop;
      inside[f] = std::min(n, x.size() - start);
      at[f] = x.data() + start;
    }
  }
  const float* window = s_.window.data();
  if (count == kW && inside == std::array<std::size_t, kW>{n, n, n, n}) {
    window_four(at, window, n, buffer, sq);
  } else {
    for (std::size_t f = 0; f < count; ++f) {
      for (std::size_t i = 0; i < inside[f]; ++i) buffer[f][i] = at[f][i] * window[i];
      std::fill(buffer[f] + inside[f], buffer[f] + n, 0.0f);
      sq[f] = sum_squares(at[f], inside[f]);
    }
  }
  for (std::size_t f = 0; f < kW; ++f) {
    std::complex<float>* spectrum = scratch_.spectrum(f);
    if (f < count) {
      fft_.forward(buffer[f], spectrum);
    } else {
      // Lanes past the last frame see silence; their results are not used.
      std::fill(spectrum, spectrum + kmax, std::complex<float>{});
    }
  }
}

// |X[k]|: the square root in double precision of re² + im², rounded to
// single precision; and each frame's largest (NaN never wins).
QUORVELLE_LANES_INLINE SpectralPass::Floats SpectralPass::magnitudes() {
  Floats peak{};
  std::array<const std::complex<float>*, kW> spec{};
  for (std::size_t f = 0; f < kW; ++f) spec[f] = scratch_.spectrum(f);
  for (std::size_t k = 0; k < s_.kmax; ++k) {
    const Floats re{spec[0][k].real(), spec[1][k].real(), spec[2][k].real(), spec[3][k].real()};
    const Floats im{spec[0][k].imag(), spec[1][k].imag(), spec[2][k].imag(), spec[3][k].imag()};
    const Doubles r = lanes::widen(re), i = lanes::widen(im);
    const Floats m = lanes::narrow(lanes::sqrt(r * r + i * i));
    lanes::store(mag_.data() + k * kW, m);
    peak = m > peak ? m : peak;
  }
  return peak;
}

// Flux bands, in single precision.
QUORVELLE_LANES_INLINE void SpectralPass::flux_bands() {
  for (std::size_t j = 0; j < 128; ++j) {
    Floats sum{};
    for (std::size_t k = s_.band_start[j]; k < s_.band_start[j + 1]; ++k) sum += lanes::load(mag_at(k));
    lanes::store(bands_.data() + j * (kW + 1) + 1, sum);
  }
}

// One pass gives the sums of the centroid and the flatness, the band powers
// and the running magnitude sum of the roll-off; each sum adds its terms in
// ascending bin order.
//
// The sum of logarithms is taken as the logarithm of a product, kept in
// range by moving the binary exponent out every 16 factors: the same value
// to within rounding, at a fraction of the cost of one log per bin.
QUORVELLE_LANES_INLINE void SpectralPass::spectrum_sums(Floats floor_mag, Sums& out) {
  const std::size_t kmax = s_.kmax;
  Doubles s1{}, s0{}, mantissa = lanes::splat(1.0);
  DoubleMask exponent{};
  std::array<Doubles, 6> band_power{};
  std::size_t k = 0, segment = 0;
  Doubles product = lanes::splat(1.0);
  while (k < kmax) {
    while (segment < 5 && s_.edge[segment] <= k) ++segment;
    const std::size_t block_end = std::min(kmax, (k / 16 + 1) * 16);
    const std::size_t end = std::min(block_end, segment < 5 ? s_.edge[segment] : kmax);
    Doubles p = band_power[segment];
    for (; k < end; ++k) {
      const Floats mf = lanes::load(mag_at(k));
      const Doubles m = lanes::widen(mf);
      p += m * m;
      s1 += lanes::splat(static_cast<double>(k)) * m;
      s0 += m;
      lanes::store(running_.data() + k * kW, s0);
      // std::max(m, floor): a NaN magnitude stays NaN.
      product *= lanes::widen(mf < floor_mag ? floor_mag : mf) + lanes::splat(1e-12);
    }
    band_power[segment] = p;
    if (k == block_end) {
      mantissa *= product;
      lanes::frexp(mantissa, exponent);
      product = lanes::splat(1.0);
    }
  }
  out.s1 = s1;
  out.s0 = s0;
  out.mantissa = mantissa;
  out.exponent = exponent;
  out.band_power = band_power;
}

// Roll-off: the first bin whose running sum reaches 85 % of the total.
// Magnitudes are never negative, so unless the total is NaN (then no bin
// reaches it) the running sums never fall, and the first bin is found by
// halving.
QUORVELLE_LANES_INLINE std::array<float, SpectralPass::kW> SpectralPass::rolloff(const std::array<double, kW>& sum0,
                                                                                  std::size_t count) const {
  const std::size_t kmax = s_.kmax;
  std::array<float, kW> out{};
  for (std::size_t f = 0; f < count; ++f) {
    const double target = 0.85 * sum0[f];
    if (std::isnan(target)) continue;
    std::size_t below = 0, reached = kmax;  // the first bin reaching it lies in [below, reached]
    while (below < reached) {
      const std::size_t mid = below + (reached - below) / 2;
      if (running_[mid * kW + f] >= target) {
        reached = mid;
      } else {
        below = mid + 1;
      }
    }
    if (reached < kmax) out[f] = static_cast<float>(reached) * s_.b;
  }
  return out;
}

// Flux: the rises of the 128 bands over the previous frame, in four
// partial sums; the group's last frame is kept as the next one's previous.
QUORVELLE_LANES_INLINE std::array<double, SpectralPass::kW> SpectralPass::flux(std::size_t count) {
  Doubles rise[4] = {};
  for (std::size_t j = 0; j < 128; j += 4)
    for (std::size_t q = 0; q < 4; ++q) {
      const float* row = bands_.data() + (j + q) * (kW + 1);
      const Floats d = lanes::load(row + 1) - lanes::load(row);
      rise[q] += lanes::widen(Floats{} < d ? d : Floats{});
    }
  std::array<double, kW> out;
  lanes::store(out.data(), (rise[0] + rise[1]) + (rise[2] + rise[3]));
  for (std::size_t j = 0; j < 128; ++j) bands_[j * (kW + 1)] = bands_[j * (kW + 1) + count];
  return out;
}

// Chroma: the magnitude in range (four partial sums) and the peaks, listed
// without branching (on noise about every third bin is one, which no
// branch predictor foresees).
QUORVELLE_LANES_INLINE void SpectralPass::chroma_peaks(Sums& out) {
  const std::size_t lo = s_.lo, hi = s_.hi;
  if (lo >= hi) return;
  Doubles part[4] = {};
  std::size_t k = lo;
  for (; k + 4 <= hi; k += 4)
    for (std::size_t q = 0; q < 4; ++q) part[q] += lanes::widen(lanes::load(mag_at(k + q)));
  for (; k < hi; ++k) part[0] += lanes::widen(lanes::load(mag_at(k)));
  lanes::store(out.in_range.data(), (part[0] + part[1]) + (part[2] + part[3]));
  // A magnitude exceeds the threshold (in double precision) exactly when it
  // exceeds the largest float not above the threshold.
  std::array<float, kW> peaks_f, below;
  lanes::store(peaks_f.data(), out.peak);
  for (std::size_t f = 0; f < kW; ++f) {
    const double t = static_cast<double>(peaks_f[f]) * static_cast<double>(kChromaThresholdFactor);
    below[f] = static_cast<float>(t);
    if (static_cast<double>(below[f]) > t) below[f] = std::nextafter(below[f], -std::numeric_limits<float>::infinity());
  }
  const Floats t = lanes::load(below.data());
  auto& peaks = out.peaks;
  for (k = lo; k < hi; ++k) {
    const Floats m = lanes::load(mag_at(k));
    std::array<std::int32_t, kW> is;
    lanes::store(is.data(), (m > t) & (lanes::load(mag_at(k - 1)) < m) & (lanes::load(mag_at(k + 1)) <= m));
    for (std::size_t f = 0; f < kW; ++f) {
      peak_at_[f][peaks[f]] = static_cast<std::uint32_t>(k);
      peaks[f] += static_cast<std::size_t>(is[f] & 1);
    }
  }
}

// Frame values, in frame order.
QUORVELLE_LANES_INLINE void SpectralPass::frame_values(const Sums& sums, const std::array<double, kW>& sum0,
                                                       std::size_t first, std::size_t count, Frames& fr) const {
  const float b = s_.b;
  std::array<std::array<double, kW>, 6> power;
  for (std::size_t j = 0; j < 6; ++j) lanes::store(power[j].data(), sums.band_power[j]);
  std::array<double, kW> sum1, mant;
  std::array<std::int64_t, kW> exp2;
  lanes::store(sum1.data(), sums.s1);
  lanes::store(mant.data(), sums.mantissa);
  lanes::store(exp2.data(), sums.exponent);
  const double kd = static_cast<double>(s_.kmax);
  for (std::size_t f = 0; f < count; ++f) {
    const float rf = static_cast<float>(std::sqrt(sums.squares[f] / static_cast<double>(s_.n)));
    fr.rms.push_back(rf);
    const double low = power[0][f], mid_low = power[1][f];
    const double from_150_to_500 = power[2][f], from_500_to_2000 = power[3][f];
    const double from_2000_to_6000 = power[4][f], high = power[5][f];
    fr.below_60 += low;
    fr.below_150 += low + mid_low;
    fr.from_150_to_500 += from_150_to_500;
    fr.from_150_to_2000 += from_150_to_500 + from_500_to_2000;
    fr.from_2000_to_6000 += from_2000_to_6000;
    fr.above_6000 += high;
    fr.total_power += low + mid_low + from_150_to_500 + from_500_to_2000 + from_2000_to_6000 + high;
    const double sum = sum0[f];
    fr.centroid.push_back(sum > 0 ? static_cast<float>(sum1[f] / sum) * b : 0.0f);
    fr.rolloff.push_back(sums.rolloff[f]);
    const double sl = std::log(mant[f]) + static_cast<double>(exp2[f]) * std::numbers::ln2;
    fr.flatness.push_back(static_cast<float>(20 * std::log10(std::exp(sl / kd) / (sum / kd + 1e-12))));
    if (first + f > 0) fr.flux.push_back(static_cast<float>(sums.flux[f] / (sum + 1e-12)));
    if (s_.lo < s_.hi && rf > 0) {
      fr.in_range += sums.in_range[f] * rf;
      add_chroma(f, sums.peaks[f], rf, fr);
    }
  }
}

// The chroma of frame f's peaks, each weighed by its magnitude and the
// frame's level.
QUORVELLE_LANES_INLINE void SpectralPass::add_chroma(std::size_t f, std::size_t peaks, float rf, Frames& fr) const {
  const float b = s_.b;
  // Local sums, so that the additions wait on registers, not on stores.
  std::array<double, 12> chroma = fr.chroma;
  double chroma_weight = fr.chroma_weight;
  const float* mag = mag_.data() + f;
  for (std::size_t p = 0; p < peaks; ++p) {
    const std::size_t k = peak_at_[f][p];
    const float m = mag[k * kW];
    const float before = mag[(k - 1) * kW], after = mag[(k + 1) * kW];
    const double d = static_cast<double>(before) - 2.0 * m + after;
    const double offset = std::abs(d) > std::numeric_limits<double>::min()
                              ? std::clamp((static_cast<double>(before) - after) * 0.5 / d, -0.5, 0.5)
                              : 0.0;
    const double freq = (static_cast<double>(k) + offset) * b;
    const auto freq_f = static_cast<float>(freq);
    if (!(freq_f >= 55.0f && freq_f <= 5000.0f)) continue;
    const long long semis = semitones_.of(freq, k);
    const auto pc = static_cast<std::size_t>(((semis + 9) % 12 + 12) % 12);
    const double weight = static_cast<double>(m) * rf;
    chroma[pc] += weight;
    chroma_weight += weight;
  }
  fr.chroma = chroma;
  fr.chroma_weight = chroma_weight;
}

}  // namespace

std::size_t frame_len(std::uint32_t sample_rate) {
  const double target = static_cast<double>(std::max<std::uint32_t>(sample_rate, 1)) * 2048.0 / 44100.0;
  std::size_t best = 0;
  double best_distance = 0;
  bool first = true;
  for (std::size_t p2 = 1; p2 <= 8192; p2 *= 2)
    for (std::size_t p3 = 1; p2 * p3 <= 8192; p3 *= 3)
      for (std::size_t p5 = 1; p2 * p3 * p5 <= 8192; p5 *= 5) {
        const std::size_t n = p2 * p3 * p5;
        if (n < 256) continue;
        const double distance = std::abs(std::log(static_cast<double>(n) / target));
        if (first) {
          first = false;
          if (!std::isfinite(distance)) {
            best = 2048;
            best_distance = std::numeric_limits<double>::infinity();
            continue;
          }
          best = n;
          best_distance = distance;
        } else if (distance < best_distance) {
          best = n;
          best_distance = distance;
        }
      }
  return best;
}

Frames spectral_frames(std::span<const float> x, std::uint32_t rate, float bandwidth_hz) {
  const auto rate_f = static_cast<float>(rate);
  SpectralPass::Setup setup;
  const std::size_t n = setup.n = frame_len(rate);
  setup.hop = (n + 2) / 4;
  const float cutoff = std::isfinite(bandwidth_hz) ? std::max(bandwidth_hz, 1.0f) : rate_f / 2;
  setup.window.resize(n);
  for (std::size_t i = 0; i < n; ++i)
    setup.window[i] =
        static_cast<float>(0.5 - 0.5 * std::cos(2 * std::numbers::pi * static_cast<double>(i) / static_cast<double>(n)));
  const std::size_t bins = n / 2 + 1;
  const float b = setup.b = rate_f / static_cast<float>(n);
  std::size_t kmax = bins;
  if (b > 0 && std::isfinite(b)) {
    const std::size_t used = to_count(std::floor(cutoff / b)) + 1;
    if (used < bins) kmax = used;
  }
  setup.kmax = kmax;
  const float band_width = std::max(cutoff / 128.0f, std::numeric_limits<float>::min());
  std::vector<std::uint8_t> band_of(kmax);
  std::vector<float> bin_hz(kmax);
  for (std::size_t k = 0; k < kmax; ++k) {
    bin_hz[k] = static_cast<float>(k) * b;
    band_of[k] = static_cast<std::uint8_t>(std::min<std::size_t>(127, to_count(std::floor(bin_hz[k] / band_width))));
  }
  // Bins rise with their band, so each flux band is one run of bins.
  for (std::size_t j = 0, k = 0; j <= 128; ++j) {
    while (k < kmax && band_of[k] < j) ++k;
    setup.band_start[j] = k;
  }
  // Band edges as bin indices: the first bin at or above 60, 150, 500, 2000
  // and 6000 Hz.
  {
    const float hz[5] = {60, 150, 500, 2000, 6000};
    for (std::size_t j = 0; j < 5; ++j) {
      std::size_t k = 0;
      while (k < kmax && bin_hz[k] < hz[j]) ++k;
      setup.edge[j] = k;
    }
  }
  setup.lo = std::min(kmax, std::max<std::size_t>(1, to_count(std::ceil(55.0f / b))));
  setup.hi = std::min(kmax > 0 ? kmax - 1 : 0, to_count(std::floor(5000.0f / b)) + 1);
  const Semitones semitones(setup.lo, setup.hi, static_cast<double>(b));
  Frames fr;
  SpectralPass(setup, semitones).run(x, fr);
  return fr;
}

QUORVELLE_LANES_CLONES SignalScan scan_signal(std::span<const float> x) {
  const std::size_t len = x.size();
  const float* p = x.data();
  // The sum of squares in the four partial sums of sum_squares (lane q of
  // `sums` is partial sum q); the peak per block of 64 samples, remembering
  // the last block that holds the peak so far.
  constexpr std::size_t kBlock = 64;
  lanes::Doubles sums{};
  float peak = -1;
  std::size_t peak_block = 0;
  std::size_t i = 0;
  for (; i + kBlock <= len; i += kBlock) {
    lanes::Floats best = lanes::splat(-1.0f);
    for (std::size_t j = i; j < i + kBlock; j += 4) {
      const lanes::Floats v = lanes::load(p + j);
      const lanes::Doubles w = lanes::widen(v);
      sums += w * w;
      const lanes::Floats a = lanes::abs(v);
      best = a > best ? a : best;  // NaN never wins
    }
    float lanes_best[lanes::kWidth];
    lanes::store(lanes_best, best);
    const float block = std::max(std::max(lanes_best[0], lanes_best[1]), std::max(lanes_best[2], lanes_best[3]));
    if (block >= 0 && block >= peak) {
      peak = block;
      peak_block = i;
    }
  }
  // The rest: whole groups of four into the lanes, then single samples into
  // the first partial sum, as sum_squares adds them.
  const std::size_t rest = i;
  for (; i + 4 <= len; i += 4) {
    const lanes::Doubles w = lanes::widen(lanes::load(p + i));
    sums += w * w;
  }
  double part[lanes::kWidth];
  lanes::store(part, sums);
  for (; i < len; ++i) part[0] += static_cast<double>(p[i]) * p[i];
  float last = -1;
  for (std::size_t j = rest; j < len; ++j) last = std::max(last, std::abs(p[j]));
  if (last >= 0 && last >= peak) {
    peak = last;
    peak_block = rest;
  }

  SignalScan out;
  out.sum_squares = (part[0] + part[1]) + (part[2] + part[3]);
  if (peak >= 0) {
    out.peak = peak;
    for (std::size_t j = std::min(len, peak_block + kBlock); j-- > peak_block;)
      if (std::abs(p[j]) == peak) {
        out.loudest = j;
        break;
      }
  }
  return out;
}

Analysis analyse(std::span<const float> samples, std::uint32_t sample_rate) {
  return analyse_with_bandwidth(samples, sample_rate, kBandwidthHz);
}

namespace {

// The chroma and the tonal strength of the spectral pass's peaks.
key::Measured measured_key(Frames& fr) {
  key::Measured key;
  key.strength = fr.in_range > 0 && std::isfinite(fr.chroma_weight)
                     ? static_cast<float>(std::clamp(fr.chroma_weight / fr.in_range, 0.0, 1.0))
                     : 0.0f;
  double chroma_sum = 0;
  for (double& c : fr.chroma) {
    if (!std::isfinite(c) || c < 0) c = 0;
    chroma_sum += c;
  }
  if (chroma_sum > 0 && std::isfinite(chroma_sum))
    for (std::size_t i = 0; i < 12; ++i) key.chroma[i] = fr.chroma[i] / chroma_sum;
  return key;
}

// The level envelope's loudest frame, its attack and its decay.
struct Envelope {
  float rmax = 0;          // the loudest frame's level
  std::size_t attack = 0;  // the first frame at 80 % of it
  bool has_decay = false;  // frames follow the attack
  double sigma = 0;        // the slope of the levels (dB per frame) from the attack on
};

// Attack time, temporal centroid and decay drop.
Envelope envelope(const Frames& fr, float h, Descriptors& desc) {
  Envelope env;
  const std::size_t frames = fr.rms.size();
  for (float r : fr.rms) env.rmax = std::max(env.rmax, r);
  if (env.rmax > 0)
    for (std::size_t i = 0; i < frames; ++i)
      if (fr.rms[i] >= 0.8f * env.rmax) {
        env.attack = i;
        break;
      }
  desc[1] = std::log10(std::max(static_cast<float>(env.attack) * h, 0.001f));
  double energy = 0, weighted = 0;
  for (std::size_t i = 0; i < frames; ++i) {
    const double e = static_cast<double>(fr.rms[i]) * fr.rms[i];
    energy += e;
    weighted += static_cast<double>(i) * e;
  }
  desc[2] = energy > 0 ? static_cast<float>(weighted / energy / static_cast<double>(frames)) : 0.0f;

  std::vector<double> levels(frames);
  for (std::size_t i = 0; i < frames; ++i) levels[i] = 20 * std::log10(std::max(static_cast<double>(fr.rms[i]), 1e-9));
  env.has_decay = env.attack + 1 < frames;
  if (env.has_decay) {
    env.sigma = slope_by_position(std::span<const double>(levels).subspan(env.attack));
    desc[4] = static_cast<float>(static_cast<double>(frames - env.attack) / 60 * env.sigma);
  }
  return env;
}

// The frames where the flux jumps: above its mean by 1.5 spreads and a
// quarter of its largest, at least 50 ms apart.
std::vector<std::size_t> onsets_of(const std::vector<float>& flux, float h) {
  std::vector<std::size_t> onsets;
  if (flux.size() <= 2) return onsets;
  const Stats fs = stats(flux);
  float fmax = 0;
  for (float f : flux) fmax = std::max(fmax, f);
  const double threshold = std::max(fs.mean + 1.5 * fs.spread, 0.25 * static_cast<double>(fmax));
  const std::size_t gap = std::max<std::size_t>(1, to_count(std::ceil(0.05 / static_cast<double>(h))));
  for (std::size_t i = 0; i < flux.size(); ++i)
    if (flux[i] > threshold && (onsets.empty() || i - onsets.back() >= gap)) onsets.push_back(i);
  return onsets;
}

// Onset rate and regularity.
void rhythm(const Frames& fr, float h, float duration, Descriptors& desc) {
  const auto onsets = onsets_of(fr.flux, h);
  desc[5] = duration > 0 ? static_cast<float>(static_cast<double>(onsets.size()) / duration) : 0.0f;
  if (onsets.size() >= 3) {
    std::vector<float> intervals;
    for (std::size_t i = 1; i < onsets.size(); ++i) intervals.push_back(static_cast<float>(onsets[i] - onsets[i - 1]));
    const Stats is = stats(intervals);
    desc[31] = is.mean > 0 ? static_cast<float>(std::clamp(1 - is.spread / is.mean, 0.0, 1.0)) : 0.0f;
  }
}

// The active and silent fractions of the frames.
void level_fractions(const Frames& fr, float rmax, Descriptors& desc) {
  const std::size_t frames = fr.rms.size();
  if (frames > 0 && rmax > 0) {
    std::size_t active = 0, silent = 0;
    for (float r : fr.rms) {
      if (r >= 0.25f * rmax) ++active;
      if (r < 0.02f * rmax) ++silent;
    }
    desc[18] = static_cast<float>(static_cast<double>(active) / static_cast<double>(frames));
    desc[19] = static_cast<float>(static_cast<double>(silent) / static_cast<double>(frames));
  } else if (frames > 0) {
    desc[19] = 1;
  }
}

// Attack sharpness: the loudest frame's level over the level of the 20 ms
// before it; and the decay time.
void attack_and_decay(const Frames& fr, std::span<const float> x, std::uint32_t rate, std::size_t hop, float h,
                      const Envelope& env, Descriptors& desc) {
  if (env.rmax > 0) {
    std::size_t p = 0;
    for (std::size_t i = 0; i < fr.rms.size(); ++i)
      if (fr.rms[i] == env.rmax) p = i;
    const std::size_t e = std::min(x.size(), p * hop);
    const std::size_t q = std::max<std::size_t>(1, to_count(std::floor(0.02 * rate)));
    const std::size_t from = e > q ? e - q : 0;
    double rho = 0;
    if (e > from) {
      rho = std::sqrt(sum_squares(x.data() + from, e - from) / static_cast<double>(e - from));
    }
    desc[29] = static_cast<float>(std::clamp(std::log10(env.rmax / std::max(rho, 0.001 * env.rmax)), 0.0, 3.0));
  }

  desc[30] = 2;
  if (env.has_decay && h > 0) {
    const double v = env.sigma / h;
    if (v < -0.001) desc[30] = static_cast<float>(std::clamp(std::log10(-60 / v), -3.0, 2.0));
  }
}

// Spectral summaries: centroid, roll-off, flatness, zero crossings (of the
// decimated signal), band energies and flux.
void spectral_summaries(const Frames& fr, const std::vector<float>& y, double y_rate, float duration,
                        Descriptors& desc) {
  const std::size_t frames = fr.rms.size();
  std::vector<double> log_centroid(frames);
  for (std::size_t i = 0; i < frames; ++i) log_centroid[i] = std::log10(std::max(fr.centroid[i], 1.0f));
  const Stats cs = stats(log_centroid);
  desc[6] = static_cast<float>(cs.mean);
  if (frames > 1) {
    if (duration > 0)
      desc[7] = static_cast<float>(slope_by_position(log_centroid) * static_cast<double>(frames) / duration);
    desc[8] = static_cast<float>(cs.spread);
  }
  double rolloff_sum = 0;
  for (float r : fr.rolloff) rolloff_sum += std::log10(std::max(r, 1.0f));
  desc[9] = static_cast<float>(rolloff_sum / static_cast<double>(frames));
  desc[10] = static_cast<float>(stats(fr.flatness).mean);

  if (y_rate > 0 && y.size() > 1) {
    std::size_t changes = 0;
    for (std::size_t i = 0; i + 1 < y.size(); ++i) changes += (y[i] >= 0) != (y[i + 1] >= 0);
    desc[11] = static_cast<float>(static_cast<double>(changes) / (static_cast<double>(y.size()) / y_rate));
  }

  if (fr.total_power > 0) {
    const double t = fr.total_power;
    desc[12] = static_cast<float>(fr.below_150 / t);
    desc[13] = static_cast<float>(fr.from_150_to_2000 / t);
    desc[14] = static_cast<float>(fr.above_6000 / t);
    desc[26] = static_cast<float>(fr.below_60 / t);
    desc[27] = static_cast<float>(fr.from_150_to_500 / t);
    desc[28] = static_cast<float>(fr.from_2000_to_6000 / t);
  }
  const Stats flux = stats(fr.flux);
  desc[15] = static_cast<float>(flux.mean);
  if (fr.flux.size() >= 2) desc[16] = static_cast<float>(flux.spread);
}

// Harmonicity around the loudest sample, and the sustained pitch and glide
// of the decimated signal.
void pitch(std::span<const float> x, std::uint32_t sample_rate, std::size_t loudest, const std::vector<float>& y,
           double y_rate, Descriptors& desc) {
  desc[17] = harmonicity_around(x, sample_rate, loudest);
  const SustainedPitch sp = sustained_pitch(y, y_rate);
  desc[20] = sp.log_pitch;
  desc[23] = sp.pitch_stability;
  desc[24] = sp.pitched_fraction;
  desc[25] = sp.pitch_clarity_db;
  const PitchGlide pg = pitch_glide(y, y_rate);
  desc[21] = pg.pitch_glide;
  desc[22] = pg.glide_found;
}

}  // namespace

Analysis analyse_with_bandwidth(std::span<const float> x, std::uint32_t sample_rate, float bandwidth_hz) {
  Analysis out;
  auto& desc = out.descriptors;
  const std::uint32_t rate = std::max<std::uint32_t>(sample_rate, 1);
  const auto rate_f = static_cast<float>(rate);
  const std::size_t len = x.size();
  const float duration = static_cast<float>(len) / rate_f;
  desc[0] = std::log10(std::max(duration, 0.001f));
  if (len == 0) {
    desc[1] = -3;
    return out;
  }

  const std::size_t hop = (frame_len(rate) + 2) / 4;
  Frames fr = spectral_frames(x, rate, bandwidth_hz);
  out.key = measured_key(fr);

  // Decimated signal.
  const std::size_t d = std::max<std::size_t>(1, to_count(rnd(rate_f / 4000.0f)));
  const std::vector<float> y = d > 1 ? chunk_means(x, d) : std::vector<float>(x.begin(), x.end());
  const double y_rate = static_cast<double>(rate) / static_cast<double>(d);

  // Envelope and rhythm.
  const float h = static_cast<float>(hop) / rate_f;
  const Envelope env = envelope(fr, h, desc);
  const SignalScan scan = scan_signal(x);
  const float pk = scan.peak;
  const double whole_rms = std::sqrt(scan.sum_squares / static_cast<double>(len));
  desc[3] = pk > 0 && static_cast<float>(whole_rms) > 0 ? static_cast<float>(20 * std::log10(pk / whole_rms)) : 0.0f;
  rhythm(fr, h, duration, desc);
  level_fractions(fr, env.rmax, desc);
  attack_and_decay(fr, x, rate, hop, h, env, desc);

  spectral_summaries(fr, y, y_rate, duration, desc);
  pitch(x, sample_rate, scan.loudest, y, y_rate, desc);

  for (float& v : desc)
    if (!std::isfinite(v)) v = 0;
  return out;
}

StoredDescriptors quantise(const Descriptors& standardised) {
  StoredDescriptors out{};
  for (std::size_t i = 0; i < kDescriptorCount; ++i) {
    const float v = standardised[i];
    if (std::isnan(v)) continue;
    const float c = std::clamp(v, -6.0f, 6.0f);
    const float q = std::clamp(std::round(c / 6.0f * 127.0f), -127.0f, 127.0f);
    out[i] = static_cast<std::int8_t>(q);
  }
  return out;
}

Descriptors dequantise(const StoredDescriptors& stored) {
  Descriptors out{};
  for (std::size_t i = 0; i < kDescriptorCount; ++i) out[i] = static_cast<float>(stored[i]) / 127.0f * 6.0f;
  return out;
}

}  // namespace sample_analysis::dsp
