// Autocorrelation measures of pitch and periodicity.
#include <algorithm>
#include <cmath>
#include <limits>

#include "internal.hpp"
#include "lanes.hpp"
#include "sample_analysis/dsp.hpp"

namespace sample_analysis::dsp {

// Estimates pitch and periodicity from autocorrelation, by two routes. The sustained and glide
// measures slide a window along the signal, turn each piece into a normalised autocorrelation
// through the FFT, pick one peak from it and summarise the peaks. Harmonicity instead sums lag
// products directly over one window near the loudest sample. The FFT route works in the calling
// thread's scratch buffers, which each transform overwrites, so its results are copied out into a
// vector.
FftScratch& thread_scratch() {
  thread_local FftScratch scratch;
  return scratch;
}

// d must not be 0. The last chunk is divided by its own length: 10 samples with d = 4 give three
// means, the last over 2 samples.
std::vector<float> chunk_means(std::span<const float> signal, std::size_t d) {
  std::vector<float> out;
  out.reserve((signal.size() + d - 1) / d);
  for (std::size_t start = 0; start < signal.size(); start += d) {
    const std::size_t end = std::min(signal.size(), start + d);
    float sum = 0;
    for (std::size_t i = start; i < end; ++i) sum += signal[i];
    out.push_back(sum / static_cast<float>(end - start));
  }
  return out;
}

// n must be the size fft was planned for. Samples past n are ignored, and lags up to n minus the
// segment length are free of circular wrap-around.
std::optional<std::vector<float>> autocorrelation(std::span<const float> segment, std::size_t n, const Fft& fft,
                                                  FftScratch& scratch) {
  if (segment.empty()) return std::nullopt;
  const std::size_t m = std::min(n, segment.size());
  double sum = 0;
  for (std::size_t i = 0; i < m; ++i) sum += segment[i];
  const auto mean = static_cast<float>(sum / static_cast<double>(m));
  // May free and reallocate the buffers, so the pointers are fetched only afterwards.
  scratch.reserve(n);
  float* real = scratch.real();
  for (std::size_t i = 0; i < m; ++i) real[i] = segment[i] - mean;
  std::fill(real + m, real + n, 0.0f);
  std::complex<float>* spec = scratch.spectrum();
  fft.forward(real, spec);
  // The inverse transform of the squared magnitudes is the autocorrelation; a real signal needs
  // only bins 0 to n / 2.
  for (std::size_t k = 0; k <= n / 2; ++k) spec[k] = {spec[k].real() * spec[k].real() + spec[k].imag() * spec[k].imag(), 0.0f};
  fft.inverse(spec, real);
  const float r0 = real[0];
  // Lag 0 is the energy. A constant or silent segment has none left once the mean is gone, and NaN
  // fails the test too.
  if (!(r0 > 0) || !std::isfinite(r0)) return std::nullopt;
  std::vector<float> out(n / 2);
  // Dividing by lag 0 also cancels the factor n that FFTW's unnormalised transform pair leaves in.
  for (std::size_t k = 0; k < out.size(); ++k) out[k] = real[k] / r0;
  return out;
}

std::optional<Pitch> pick_pitch(std::span<const float> a, double rate, double lowest_hz) {
  const std::size_t len = a.size();
  // The negated comparisons also turn away NaN, and the length check keeps len - 2 below from
  // wrapping.
  if (!(lowest_hz < 1200) || len <= 5 || !(rate > 0) || !(lowest_hz > 0)) return std::nullopt;
  // Searches lags from 1200 Hz down to lowest_hz: at rate 8000 and 60 Hz, lags 7 to 133. The
  // bounds keep both neighbours of every k inside a.
  const std::size_t lo = std::max<std::size_t>(2, to_count(rnd(rate / 1200)));
  const std::size_t hi = std::min(len - 2, to_count(rnd(rate / lowest_hz)));
  if (lo >= hi) return std::nullopt;
  float best = -std::numeric_limits<float>::infinity();
  bool any = false;
  for (std::size_t k = lo; k <= hi; ++k)
    if (a[k] >= a[k - 1] && a[k] >= a[k + 1]) {
      any = true;
      best = std::max(best, a[k]);
    }
  if (!any || !(best > 0) || !std::isfinite(best)) return std::nullopt;
  // A periodic signal also peaks at multiples of its period, so the shortest lag close to the best
  // wins. With peaks of 0.80 at lag 50 and 0.90 at lag 100 the threshold is 0.765, and lag 50 is
  // taken.
  const float threshold = 0.85f * best;
  std::size_t o = 0;
  for (std::size_t k = lo; k <= hi; ++k)
    if (a[k] >= a[k - 1] && a[k] >= a[k + 1] && a[k] >= threshold) {
      o = k;
      break;
    }
  // Fits a parabola through the peak and its neighbours for a fractional lag: 0.6, 0.9, 0.8 give d
  // = -0.4 and an offset of 0.25. A flat top has d near 0 and keeps the whole lag.
  const double d = static_cast<double>(a[o - 1]) - 2.0 * a[o] + a[o + 1];
  const double offset = std::abs(d) > 1e-12 ? std::clamp((static_cast<double>(a[o - 1]) - a[o + 1]) * 0.5 / d, -0.5, 0.5) : 0.0;
  const double lag = static_cast<double>(o) + offset;
  if (!(lag > 0)) return std::nullopt;
  return Pitch{rate / lag, a[o]};
}

double median_f64(std::vector<double> v) {
  if (v.empty()) return 0;
  // NaN compares as equal to everything, so it stays where the stable sort leaves it.
  std::stable_sort(v.begin(), v.end(), [](double x, double y) { return x < y; });
  const std::size_t c = v.size();
  if (c % 2 == 1) return v[c / 2];
  return 0.5 * (v[c / 2 - 1] + v[c / 2]);
}

float harmonicity(std::span<const float> x, std::uint32_t sample_rate) {
  if (x.size() < 64) return 0;
  return harmonicity_around(x, sample_rate, scan_signal(x).loudest);
}

QUORVELLE_LANES_CLONES float harmonicity_around(std::span<const float> x, std::uint32_t sample_rate,
                                                std::size_t loudest) {
  const std::size_t len = x.size();
  if (len < 64) return 0;
  const std::uint64_t rate = std::max<std::uint32_t>(sample_rate, 1);
  const std::size_t p = loudest;
  const std::size_t w = std::min<std::size_t>(len, static_cast<std::size_t>(rate / 2));
  if (w == 0) return 0;
  // Centres the window on the loudest sample, then shifts it to stay inside: len 1000, w 400 and p
  // 900 give start 600, not 700.
  const std::size_t start = std::min(len - w, p > w / 2 ? p - w / 2 : 0);
  const std::span<const float> window = x.subspan(start, w);
  // Decimates towards 8 kHz by a whole factor: 44100 gives g = 5 and a rate of 8820, so the lags
  // below run from 9 to 147.
  const std::uint64_t g = std::max<std::uint64_t>(1, rate / 8000);
  std::vector<float> decimated;
  std::span<const float> z = window;
  if (rate >= 16000) {
    decimated = chunk_means(window, static_cast<std::size_t>(g));
    z = decimated;
  }
  const std::size_t mz = z.size();
  const double energy = sum_squares(z.data(), mz);
  if (!(energy > 0)) return 0;
  const double per = static_cast<double>(rate) / static_cast<double>(g);
  const std::size_t lmin = std::max<std::size_t>(1, to_count(rnd(per / 1000)));
  const std::size_t lmax = std::min(mz - 1, to_count(rnd(per / 60)));
  if (lmin >= lmax) return 0;
  // Eight lags side by side (see lanes.hpp): lane l of the two vectors sums
  // the products of lag + l in ascending order, as a lag alone would.
  double best = 0;
  // The divisor is the energy of the whole window, not of the overlap, so long lags, which have
  // fewer products, score lower.
  const auto keep = [&](double c) {
    c /= energy;
    if (c > best) best = c;  // NaN never wins
  };
  const float* zp = z.data();
  std::size_t lag = lmin;
  for (; lag + 7 <= lmax; lag += 8) {
    lanes::Doubles low{}, high{};
    const std::size_t common = mz - (lag + 7);  // below it every lane's product exists
    for (std::size_t i = 0; i < common; ++i) {
      const lanes::Doubles zi = lanes::splat(static_cast<double>(zp[i]));
      low += zi * lanes::widen(lanes::load(zp + i + lag));
      high += zi * lanes::widen(lanes::load(zp + i + lag + 4));
    }
    double c[8];
    lanes::store(c, low);
    lanes::store(c + 4, high);
    for (std::size_t l = 0; l < 8; ++l) {
      // Lower lanes still have products left, seven for lane 0 and none for lane 7. Adding them
      // after the vector loop keeps the ascending order.
      for (std::size_t i = common; i + lag + l < mz; ++i) c[l] += static_cast<double>(zp[i]) * zp[i + lag + l];
      keep(c[l]);
    }
  }
  for (; lag <= lmax; ++lag) {
    double c = 0;
    for (std::size_t i = 0; i + lag < mz; ++i) c += static_cast<double>(zp[i]) * zp[i + lag];
    keep(c);
  }
  return static_cast<float>(std::clamp(best, 0.0, 1.0));
}

SustainedPitch sustained_pitch(std::span<const float> y, double y_rate) {
  const std::size_t n = y.size();
  if (!(y_rate > 0) || n < 32) return {};
  const std::size_t maxlag = to_count(std::ceil(y_rate / 30));
  if (maxlag > 2043) return {};
  const std::size_t quarter = to_count(std::floor(0.25 * y_rate));
  // A quarter second at most, and short enough that window plus longest lag fit the 2048-point
  // transform without wrapping, unless the minimum of 16 applies. The maxlag check above keeps the
  // subtraction from underflowing.
  const std::size_t w = std::max<std::size_t>(16, std::min({2046 - maxlag, n, quarter}));
  std::size_t hop = std::max<std::size_t>(1, to_count(std::floor(0.125 * y_rate)));
  const std::size_t span = n > w ? n - w : 0;
  // Widens the hop on long signals to hold the count near 160 windows: a span of 100000 with hop
  // 500 changes to hop 628.
  if (span / hop >= 160) hop = std::max<std::size_t>(1, span / 159);
  if (n < w / 2) return {};

  const Fft& fft = Fft::of(2048);
  FftScratch& scratch = thread_scratch();
  std::vector<double> clarities, pitches;
  std::size_t windows = 0;
  for (std::size_t s = 0;;) {
    const std::size_t end = std::min(n, s + w);
    ++windows;
    auto ac = autocorrelation(y.subspan(s, end - s), 2048, fft, scratch);
    std::optional<Pitch> pitch;
    if (ac) pitch = pick_pitch(*ac, y_rate, 30);
    if (pitch) {
      clarities.push_back(pitch->clarity);
      if (pitch->clarity >= 0.3f) pitches.push_back(pitch->hz);
    } else {
      // A window without a pitch still counts as clarity 0, pulling the median down.
      clarities.push_back(0);
    }
    if (s + w >= n) break;
    s += hop;
    // Drops a final piece shorter than half a window.
    if (s >= n || std::min(n, s + w) - s < w / 2) break;
  }

  SustainedPitch out;
  out.pitched_fraction = static_cast<float>(static_cast<double>(pitches.size()) / static_cast<double>(windows));
  // Clarity becomes a ratio in decibels: 0.5 gives 0 dB, 0.9 about 9.5 dB. The clamp keeps the
  // logarithm and the division finite.
  const double q = std::clamp(median_f64(clarities), 0.0001, 0.9999);
  out.pitch_clarity_db = static_cast<float>(std::clamp(10 * std::log10(q / (1 - q)), -40.0, 40.0));
  if (!pitches.empty()) out.log_pitch = static_cast<float>(std::log10(std::max(median_f64(pitches), 0.001)));
  if (pitches.size() >= 2) {
    std::vector<double> semis;
    semis.reserve(pitches.size());
    for (double f : pitches) semis.push_back(12 * std::log2(std::max(f, 0.001)));
    std::sort(semis.begin(), semis.end());
    const std::size_t c = semis.size();
    // The spread between the quartiles ignores outlying windows; 3 semitones give a stability of
    // 0.75, and 12 or more give 0.
    const double upper = semis[std::min(c - 1, to_count(rnd(0.75 * static_cast<double>(c - 1))))];
    const double lower = semis[std::min(c - 1, to_count(rnd(0.25 * static_cast<double>(c - 1))))];
    out.pitch_stability = static_cast<float>(1 - std::clamp(upper - lower, 0.0, 12.0) / 12);
  }
  return out;
}

PitchGlide pitch_glide(std::span<const float> y, double y_rate) {
  const std::size_t n = y.size();
  if (!(y_rate > 0) || n < 16) return {};
  const std::size_t maxlag = to_count(std::ceil(y_rate / 60));
  if (maxlag > 507) return {};
  // Windows of 40 ms every 10 ms, again limited so that the lags in use fit the 512-point
  // transform.
  const std::size_t w = std::max<std::size_t>(8, std::min(510 - maxlag, to_count(std::floor(0.04 * y_rate))));
  const std::size_t hop = std::max<std::size_t>(1, to_count(std::floor(0.01 * y_rate)));

  const Fft& fft = Fft::of(512);
  FftScratch& scratch = thread_scratch();
  std::vector<double> times, values;
  std::size_t s = 0;
  // At most eleven starts, so only about the first 140 ms are measured. Windows without a clear
  // pitch use up a start too.
  for (int count = 0; count < 11; ++count, s += hop) {
    if (s >= n) break;
    const std::size_t end = std::min(n, s + w);
    if (end - s < w / 2) break;
    auto ac = autocorrelation(y.subspan(s, end - s), 512, fft, scratch);
    if (!ac) continue;
    auto pitch = pick_pitch(*ac, y_rate, 60);
    if (pitch && pitch->clarity >= 0.3f) {
      times.push_back((static_cast<double>(s) + 0.5 * static_cast<double>(w)) / y_rate);
      values.push_back(std::log2(std::max(pitch->hz, 0.001)));
    }
  }
  if (times.size() < 4) return {};
  // The slope is in octaves per second, hence the 12 for semitones: one octave in 0.1 s gives 120.
  return {static_cast<float>(std::clamp(12 * slope(times, values), -600.0, 600.0)), 1.0f};
}

}  // namespace sample_analysis::dsp
