#pragma once
// Sound descriptors: one decoded mono sample becomes 32 numbers, a twelve-bin
// chroma and a tonal strength, plus the autocorrelation measures of pitch and
// periodicity they use. Pure computation: no files, no state between calls,
// nothing fails (degenerate input gives defined values).
//
// Stored values depend on exact rounding, so the precision of every step is
// deliberate: per-frame values in single precision, sums in double precision,
// rounding half away from zero.

#include <array>
#include <complex>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "sample_analysis/key.hpp"

namespace sample_analysis::dsp {

inline constexpr std::size_t kDescriptorCount = 32;
// Layout version of the stored 32-byte form.
inline constexpr int kDescriptorVersion = 2;

using Descriptors = std::array<float, kDescriptorCount>;
using StoredDescriptors = std::array<std::int8_t, kDescriptorCount>;

// Descriptor names in their order.
extern const std::array<std::string_view, kDescriptorCount> kDescriptorNames;
// The fixed standardisation of each descriptor: stored = (value - mean) / scale.
extern const Descriptors kMeans;
extern const Descriptors kScales;

struct Analysis {
  Descriptors descriptors{};  // every value finite
  key::Measured key;
};

// Bandwidth that `analyse` gives the spectral descriptors and the chroma.
inline constexpr float kBandwidthHz = 7500.0f;

// The analysis frame length for a rate: the product of powers of 2, 3 and 5
// between 256 and 8192 nearest (in log distance) to 46.4 ms.
std::size_t frame_len(std::uint32_t sample_rate);

Analysis analyse(std::span<const float> samples, std::uint32_t sample_rate);
// A non-finite bandwidth means half the sample rate; a finite one is at least 1 Hz.
Analysis analyse_with_bandwidth(std::span<const float> samples, std::uint32_t sample_rate, float bandwidth_hz);

// The stored form of 32 standardised values: each clamped to +-6 and scaled to
// -127..127 (NaN gives 0; -128 is never produced), and back.
StoredDescriptors quantise(const Descriptors& standardised);
Descriptors dequantise(const StoredDescriptors& stored);

// ---- Pitch and periodicity measures ----

// A real-input transform of one length, forward (to the half spectrum) and
// inverse, both unnormalised. Planned once per process and length, then shared
// by every thread.
class Fft {
 public:
  static const Fft& of(std::size_t n);

  std::size_t size() const { return n_; }
  // `in` holds n values, `out` n / 2 + 1; both from an FftScratch.
  void forward(float* in, std::complex<float>* out) const;
  // `in` holds n / 2 + 1 values (overwritten), `out` n.
  void inverse(std::complex<float>* in, float* out) const;

  Fft(const Fft&) = delete;
  Fft& operator=(const Fft&) = delete;
  ~Fft();

 private:
  Fft(std::size_t n, void* forward, void* inverse) : n_(n), forward_(forward), inverse_(inverse) {}
  std::size_t n_;
  void* forward_;
  void* inverse_;
};

// Working buffers for transforms, aligned the way the shared plans expect.
class FftScratch {
 public:
  FftScratch() = default;
  ~FftScratch();
  FftScratch(const FftScratch&) = delete;
  FftScratch& operator=(const FftScratch&) = delete;

  // Makes room for `count` transforms of length n: as many real buffers and
  // spectrum buffers.
  void reserve(std::size_t n, std::size_t count = 1);
  float* real(std::size_t i = 0) { return real_ + i * real_stride_; }
  std::complex<float>* spectrum(std::size_t i = 0) { return spectrum_ + i * stride_; }

 private:
  float* real_ = nullptr;
  std::complex<float>* spectrum_ = nullptr;
  std::size_t capacity_ = 0;
  std::size_t count_ = 0;
  std::size_t real_stride_ = 0;
  std::size_t stride_ = 0;
};

// Block averages: value j is the mean of samples j*d .. min(len, (j+1)*d) - 1.
// d must be at least 1.
std::vector<float> chunk_means(std::span<const float> signal, std::size_t d);

// The normalised circular autocorrelation of the mean-removed segment at lags
// 0 .. n/2 - 1, or none when the segment is empty or has no energy.
std::optional<std::vector<float>> autocorrelation(std::span<const float> segment, std::size_t n, const Fft& fft,
                                                  FftScratch& scratch);

struct Pitch {
  double hz = 0;
  float clarity = 0;
};
// The first autocorrelation peak within 85 % of the best one, between
// 1200 Hz and `lowest_hz`, refined by a parabola.
std::optional<Pitch> pick_pitch(std::span<const float> values, double rate, double lowest_hz);

double median_f64(std::vector<double> values);

// Best normalised autocorrelation (60 to 1000 Hz) of half a second around the
// loudest sample, 0..1.
float harmonicity(std::span<const float> samples, std::uint32_t sample_rate);

struct SustainedPitch {
  float log_pitch = 0;         // log10 Hz of the median pitch, or 0
  float pitch_stability = 0;   // 0..1
  float pitched_fraction = 0;  // 0..1
  float pitch_clarity_db = 0;  // -40..40
};
SustainedPitch sustained_pitch(std::span<const float> y, double y_rate);

struct PitchGlide {
  float pitch_glide = 0;  // semitones per second, -600..600
  float glide_found = 0;  // 0 or 1
};
PitchGlide pitch_glide(std::span<const float> y, double y_rate);

}  // namespace sample_analysis::dsp
