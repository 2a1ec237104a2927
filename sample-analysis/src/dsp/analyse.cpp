// The 32 sound descriptors, the chroma and the tonal strength.
#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numbers>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "internal.hpp"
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

// The per-call accumulator of the spectral pass.
struct Frames {
  std::vector<float> rms, centroid, rolloff, flatness, flux;
  double below_60 = 0, below_150 = 0, from_150_to_500 = 0, from_150_to_2000 = 0, from_2000_to_6000 = 0, above_6000 = 0;
  double total_power = 0;
  std::array<double, 12> chroma{};
  double chroma_weight = 0;
  double in_range = 0;
};

// |spectrum[k]| for k < count, each the square root in double precision of
// re² + im² rounded to single precision, and the largest of them (NaN never
// wins). Square roots are exact, so the two-lane form gives the same values.
float magnitudes(const std::complex<float>* spectrum, float* mag, std::size_t count) {
  std::size_t k = 0;
  float peak = 0;
#if defined(__SSE2__)
  const auto* ri = reinterpret_cast<const float*>(spectrum);
  __m128 best = _mm_setzero_ps();
  for (; k + 2 <= count; k += 2) {
    const __m128 v = _mm_loadu_ps(ri + 2 * k);  // re0 im0 re1 im1
    const __m128d lo = _mm_cvtps_pd(v);          // re0 im0
    const __m128d hi = _mm_cvtps_pd(_mm_movehl_ps(v, v));
    const __m128d sq0 = _mm_mul_pd(lo, lo), sq1 = _mm_mul_pd(hi, hi);
    // (re0² + im0², re1² + im1²)
    const __m128d sums = _mm_add_pd(_mm_unpacklo_pd(sq0, sq1), _mm_unpackhi_pd(sq0, sq1));
    const __m128 m = _mm_cvtpd_ps(_mm_sqrt_pd(sums));
    _mm_storel_pi(reinterpret_cast<__m64*>(mag + k), m);
    best = _mm_max_ps(m, best);  // m > best ? m : best, lane by lane
  }
  alignas(16) float lanes[4];
  _mm_store_ps(lanes, best);
  peak = std::max(lanes[0], lanes[1]);
#endif
  for (; k < count; ++k) {
    const double re = spectrum[k].real(), im = spectrum[k].imag();
    mag[k] = static_cast<float>(std::sqrt(re * re + im * im));
    peak = std::max(peak, mag[k]);
  }
  return peak;
}

// The largest |x[i]| (NaN never wins); the maximum of the non-NaN values does
// not depend on the order in which they are compared.
float peak_abs(const float* x, std::size_t n) {
  std::size_t i = 0;
  float pk = 0;
#if defined(__SSE2__)
  const __m128 abs_mask = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
  __m128 a = _mm_setzero_ps(), b = _mm_setzero_ps();
  for (; i + 8 <= n; i += 8) {
    a = _mm_max_ps(_mm_and_ps(_mm_loadu_ps(x + i), abs_mask), a);
    b = _mm_max_ps(_mm_and_ps(_mm_loadu_ps(x + i + 4), abs_mask), b);
  }
  alignas(16) float lanes[4];
  _mm_store_ps(lanes, _mm_max_ps(a, b));
  pk = std::max(std::max(lanes[0], lanes[1]), std::max(lanes[2], lanes[3]));
#endif
  for (; i < n; ++i) pk = std::max(pk, std::abs(x[i]));
  return pk;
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
    for (std::size_t k = lo; k < hi; ++k) {
      const double from = (static_cast<double>(k) - 0.5) * bin_hz;
      start_.push_back(static_cast<std::uint8_t>(
          std::lower_bound(half_.begin(), half_.end(), from) - half_.begin() > 0
              ? std::lower_bound(half_.begin(), half_.end(), from) - half_.begin() - 1
              : 0));
    }
  }

  long long of(double freq, std::size_t k) const {
    std::size_t i = start_[k - first_];
    while (i < half_.size() && half_[i] < freq) ++i;
    // freq lies in (half_[i-1], half_[i]]: semitone kLowest + i unless it is
    // within a relative 1e-9 of either end.
    const bool near_upper = i < half_.size() && freq >= half_[i] * (1 - 1e-9);
    const bool near_lower = i > 0 && freq <= half_[i - 1] * (1 + 1e-9);
    if (near_upper || near_lower || i == 0 || i == half_.size())
      return static_cast<long long>(rnd(12 * std::log2(freq / 440)));
    return kLowest + static_cast<long long>(i);
  }

 private:
  static constexpr int kLowest = -48, kHighest = 60;
  std::vector<double> half_;
  std::vector<std::uint8_t> start_;
  std::size_t first_;
};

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

Analysis analyse(std::span<const float> samples, std::uint32_t sample_rate) {
  return analyse_with_bandwidth(samples, sample_rate, kBandwidthHz);
}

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

  // Set-up.
  const std::size_t n = frame_len(rate);
  const std::size_t hop = (n + 2) / 4;
  const float cutoff = std::isfinite(bandwidth_hz) ? std::max(bandwidth_hz, 1.0f) : rate_f / 2;
  std::vector<float> window(n);
  for (std::size_t i = 0; i < n; ++i)
    window[i] = static_cast<float>(0.5 - 0.5 * std::cos(2 * std::numbers::pi * static_cast<double>(i) / static_cast<double>(n)));
  const std::size_t bins = n / 2 + 1;
  const float b = rate_f / static_cast<float>(n);
  std::size_t kmax = bins;
  if (b > 0 && std::isfinite(b)) {
    const std::size_t used = to_count(std::floor(cutoff / b)) + 1;
    if (used < bins) kmax = used;
  }
  const float band_width = std::max(cutoff / 128.0f, std::numeric_limits<float>::min());
  std::vector<std::uint8_t> band_of(kmax);
  std::vector<float> bin_hz(kmax);
  for (std::size_t k = 0; k < kmax; ++k) {
    bin_hz[k] = static_cast<float>(k) * b;
    band_of[k] = static_cast<std::uint8_t>(std::min<std::size_t>(127, to_count(std::floor(bin_hz[k] / band_width))));
  }
  // Bins rise with their band, so each flux band is one run of bins.
  std::array<std::size_t, 129> band_start{};
  for (std::size_t j = 0, k = 0; j <= 128; ++j) {
    while (k < kmax && band_of[k] < j) ++k;
    band_start[j] = k;
  }
  // Band edges as bin indices: the first bin at or above 60, 150, 500, 2000
  // and 6000 Hz.
  std::array<std::size_t, 5> edge{};
  {
    const float hz[5] = {60, 150, 500, 2000, 6000};
    for (std::size_t j = 0; j < 5; ++j) {
      std::size_t k = 0;
      while (k < kmax && bin_hz[k] < hz[j]) ++k;
      edge[j] = k;
    }
  }
  std::vector<double> running(kmax);
  const std::size_t lo = std::min(kmax, std::max<std::size_t>(1, to_count(std::ceil(55.0f / b))));
  const std::size_t hi = std::min(kmax > 0 ? kmax - 1 : 0, to_count(std::floor(5000.0f / b)) + 1);

  const Semitones semitones(lo, hi, static_cast<double>(b));
  std::vector<std::uint32_t> peak_at(hi > lo ? hi - lo : 0);

  // Spectral pass.
  const Fft& fft = Fft::of(n);
  FftScratch& scratch = thread_scratch();
  scratch.reserve(n);
  float* buffer = scratch.real();
  std::complex<float>* spectrum = scratch.spectrum();
  std::vector<float> mag(kmax);
  std::array<float, 128> bands{}, previous{};
  Frames fr;
  const std::size_t frame_count = len <= n ? 1 : 1 + (len - n) / hop;
  for (auto* list : {&fr.rms, &fr.centroid, &fr.rolloff, &fr.flatness}) list->reserve(frame_count);
  fr.flux.reserve(frame_count);
  const float chroma_threshold_factor = 0.001f;

  for (std::size_t start = 0;; start += hop) {
    const std::size_t inside = std::min(n, len - start);
    const double sq = sum_squares(x.data() + start, inside);
    for (std::size_t i = 0; i < inside; ++i) buffer[i] = x[start + i] * window[i];
    std::fill(buffer + inside, buffer + n, 0.0f);
    fft.forward(buffer, spectrum);
    const float peak = magnitudes(spectrum, mag.data(), kmax);
    const auto r = static_cast<float>(std::sqrt(sq / static_cast<double>(n)));
    fr.rms.push_back(r);
    const float floor_mag = peak * 0.0001f;

    for (std::size_t j = 0; j < 128; ++j) {
      float sum = 0;
      for (std::size_t k = band_start[j]; k < band_start[j + 1]; ++k) sum += mag[k];
      bands[j] = sum;
    }
    // One pass gives the sums of the centroid and the flatness, the band
    // powers and the running magnitude sum of the roll-off. Every sum adds the
    // same terms in the same ascending order as a pass of its own would; the
    // passes only share the loop, so their addition chains run side by side.
    //
    // The sum of logarithms is taken as the logarithm of a product, kept in
    // range by moving the binary exponent out every 16 factors: the same
    // value to within rounding, at a fraction of the cost of one log per bin.
    double s1 = 0, s0 = 0;
    double mantissa = 1;
    long exponent = 0;
    std::array<double, 6> band_power{};  // [0, 60), [60, 150), ... [6000, cut-off)
    {
      std::size_t k = 0, segment = 0;
      double product = 1;
      while (k < kmax) {
        while (segment < 5 && edge[segment] <= k) ++segment;
        const std::size_t block_end = std::min(kmax, (k / 16 + 1) * 16);
        const std::size_t end = std::min(block_end, segment < 5 ? edge[segment] : kmax);
        double p = band_power[segment];
        for (; k < end; ++k) {
          const float m = mag[k];
          p += static_cast<double>(m) * m;
          s1 += static_cast<double>(k) * m;
          s0 += m;
          running[k] = s0;
          product *= static_cast<double>(std::max(m, floor_mag)) + 1e-12;
        }
        band_power[segment] = p;
        if (k == block_end) {
          int e = 0;
          mantissa = std::frexp(mantissa * product, &e);
          exponent += e;
          product = 1;
        }
      }
    }
    const double sl = std::log(mantissa) + static_cast<double>(exponent) * std::numbers::ln2;
    const double low = band_power[0], mid_low = band_power[1];
    const double from_150_to_500 = band_power[2], from_500_to_2000 = band_power[3];
    const double from_2000_to_6000 = band_power[4], high = band_power[5];
    fr.below_60 += low;
    fr.below_150 += low + mid_low;
    fr.from_150_to_500 += from_150_to_500;
    fr.from_150_to_2000 += from_150_to_500 + from_500_to_2000;
    fr.from_2000_to_6000 += from_2000_to_6000;
    fr.above_6000 += high;
    fr.total_power += low + mid_low + from_150_to_500 + from_500_to_2000 + from_2000_to_6000 + high;
    fr.centroid.push_back(s0 > 0 ? static_cast<float>(s1 / s0) * b : 0.0f);
    float rolloff = 0;
    const double target = 0.85 * s0;
    for (std::size_t k = 0; k < kmax; ++k)
      if (running[k] >= target) {
        rolloff = static_cast<float>(k) * b;
        break;
      }
    fr.rolloff.push_back(rolloff);
    const double kd = static_cast<double>(kmax);
    fr.flatness.push_back(static_cast<float>(20 * std::log10(std::exp(sl / kd) / (s0 / kd + 1e-12))));
    if (start > 0) {
      double rise[4] = {};
      for (std::size_t j = 0; j < 128; j += 4)
        for (std::size_t q = 0; q < 4; ++q) rise[q] += std::max(0.0f, bands[j + q] - previous[j + q]);
      fr.flux.push_back(static_cast<float>(((rise[0] + rise[1]) + (rise[2] + rise[3])) / (s0 + 1e-12)));
    }
    std::swap(bands, previous);

    // Chroma.
    if (lo < hi && r > 0) {
      double in_range = 0;
      double part[4] = {};
      std::size_t k = lo;
      for (; k + 4 <= hi; k += 4)
        for (std::size_t q = 0; q < 4; ++q) part[q] += mag[k + q];
      for (; k < hi; ++k) part[0] += mag[k];
      in_range = (part[0] + part[1]) + (part[2] + part[3]);
      fr.in_range += in_range * r;
      const double t = static_cast<double>(peak) * static_cast<double>(chroma_threshold_factor);
      // The peaks are listed first without branching (on noise about every
      // third bin is one, which no branch predictor foresees), then measured
      // in ascending order.
      std::size_t peaks = 0;
      for (std::size_t k = lo; k < hi; ++k) {
        const float m = mag[k];
        peak_at[peaks] = static_cast<std::uint32_t>(k);
        peaks += static_cast<std::size_t>(static_cast<unsigned>(static_cast<double>(m) > t) &
                                          static_cast<unsigned>(mag[k - 1] < m) & static_cast<unsigned>(mag[k + 1] <= m));
      }
      for (std::size_t p = 0; p < peaks; ++p) {
        const std::size_t k = peak_at[p];
        const float m = mag[k];
        const double d = static_cast<double>(mag[k - 1]) - 2.0 * m + mag[k + 1];
        const double offset = std::abs(d) > std::numeric_limits<double>::min()
                                  ? std::clamp((static_cast<double>(mag[k - 1]) - mag[k + 1]) * 0.5 / d, -0.5, 0.5)
                                  : 0.0;
        const double freq = (static_cast<double>(k) + offset) * b;
        const auto freq_f = static_cast<float>(freq);
        if (!(freq_f >= 55.0f && freq_f <= 5000.0f)) continue;
        const long long semis = semitones.of(freq, k);
        const auto pc = static_cast<std::size_t>(((semis + 9) % 12 + 12) % 12);
        const double weight = static_cast<double>(m) * r;
        fr.chroma[pc] += weight;
        fr.chroma_weight += weight;
      }
    }

    if (start + n >= len || start + hop + n > len) break;
  }

  // Chroma and strength.
  auto& key = out.key;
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

  // Decimated signal.
  const std::size_t d = std::max<std::size_t>(1, to_count(rnd(rate_f / 4000.0f)));
  const std::vector<float> y = d > 1 ? chunk_means(x, d) : std::vector<float>(x.begin(), x.end());
  const double y_rate = static_cast<double>(rate) / static_cast<double>(d);

  // Envelope and rhythm.
  const std::size_t frames = fr.rms.size();
  float rmax = 0;
  for (float r : fr.rms) rmax = std::max(rmax, r);
  const float h = static_cast<float>(hop) / rate_f;
  std::size_t attack = 0;
  if (rmax > 0)
    for (std::size_t i = 0; i < frames; ++i)
      if (fr.rms[i] >= 0.8f * rmax) {
        attack = i;
        break;
      }
  desc[1] = std::log10(std::max(static_cast<float>(attack) * h, 0.001f));
  double energy = 0, weighted = 0;
  for (std::size_t i = 0; i < frames; ++i) {
    const double e = static_cast<double>(fr.rms[i]) * fr.rms[i];
    energy += e;
    weighted += static_cast<double>(i) * e;
  }
  desc[2] = energy > 0 ? static_cast<float>(weighted / energy / static_cast<double>(frames)) : 0.0f;
  const float pk = peak_abs(x.data(), len);
  const double sum_sq = sum_squares(x.data(), len);
  const double whole_rms = std::sqrt(sum_sq / static_cast<double>(len));
  desc[3] = pk > 0 && static_cast<float>(whole_rms) > 0 ? static_cast<float>(20 * std::log10(pk / whole_rms)) : 0.0f;

  std::vector<double> levels(frames);
  for (std::size_t i = 0; i < frames; ++i) levels[i] = 20 * std::log10(std::max(static_cast<double>(fr.rms[i]), 1e-9));
  const bool has_decay = attack + 1 < frames;
  double sigma = 0;
  if (has_decay) {
    sigma = slope_by_position(std::span<const double>(levels).subspan(attack));
    desc[4] = static_cast<float>(static_cast<double>(frames - attack) / 60 * sigma);
  }

  std::vector<std::size_t> onsets;
  if (fr.flux.size() > 2) {
    const Stats fs = stats(fr.flux);
    float fmax = 0;
    for (float f : fr.flux) fmax = std::max(fmax, f);
    const double threshold = std::max(fs.mean + 1.5 * fs.spread, 0.25 * static_cast<double>(fmax));
    const std::size_t gap = std::max<std::size_t>(1, to_count(std::ceil(0.05 / static_cast<double>(h))));
    for (std::size_t i = 0; i < fr.flux.size(); ++i)
      if (fr.flux[i] > threshold && (onsets.empty() || i - onsets.back() >= gap)) onsets.push_back(i);
  }
  desc[5] = duration > 0 ? static_cast<float>(static_cast<double>(onsets.size()) / duration) : 0.0f;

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

  if (rmax > 0) {
    std::size_t p = 0;
    for (std::size_t i = 0; i < frames; ++i)
      if (fr.rms[i] == rmax) p = i;
    const std::size_t e = std::min(len, p * hop);
    const std::size_t q = std::max<std::size_t>(1, to_count(std::floor(0.02 * rate)));
    const std::size_t from = e > q ? e - q : 0;
    double rho = 0;
    if (e > from) {
      rho = std::sqrt(sum_squares(x.data() + from, e - from) / static_cast<double>(e - from));
    }
    desc[29] = static_cast<float>(std::clamp(std::log10(rmax / std::max(rho, 0.001 * rmax)), 0.0, 3.0));
  }

  desc[30] = 2;
  if (has_decay && h > 0) {
    const double v = sigma / h;
    if (v < -0.001) desc[30] = static_cast<float>(std::clamp(std::log10(-60 / v), -3.0, 2.0));
  }

  if (onsets.size() >= 3) {
    std::vector<float> intervals;
    for (std::size_t i = 1; i < onsets.size(); ++i) intervals.push_back(static_cast<float>(onsets[i] - onsets[i - 1]));
    const Stats is = stats(intervals);
    desc[31] = is.mean > 0 ? static_cast<float>(std::clamp(1 - is.spread / is.mean, 0.0, 1.0)) : 0.0f;
  }

  // Spectral summaries.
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

  desc[17] = harmonicity(x, sample_rate);
  const SustainedPitch sp = sustained_pitch(y, y_rate);
  desc[20] = sp.log_pitch;
  desc[23] = sp.pitch_stability;
  desc[24] = sp.pitched_fraction;
  desc[25] = sp.pitch_clarity_db;
  const PitchGlide pg = pitch_glide(y, y_rate);
  desc[21] = pg.pitch_glide;
  desc[22] = pg.glide_found;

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
