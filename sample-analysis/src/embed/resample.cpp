// A windowed-sinc converter to 16 kHz with fixed settings: 1024 taps, a
// cut-off of 0.955 of the lower Nyquist frequency, a squared Blackman-Harris
// window, and a table of oversampled filter phases. The settings are part of
// what the stored embeddings mean, so they are ours to keep fixed; a general
// converter library chooses its own filters from a quality level instead.
#include <algorithm>
#include <cmath>
#include <numbers>
#include <numeric>

#include "sample_analysis/embed/resample.hpp"

namespace sample_analysis::embed::resample {

namespace {

constexpr std::uint64_t kTarget = 16000;
constexpr std::size_t kCubicPhases = 256;
constexpr std::int64_t kHalf = static_cast<std::int64_t>(kSincLength / 2);
// Input padding on each side: enough zeros for every tap of every output.
constexpr std::size_t kPad = kSincLength + 4;

double blackman_harris(std::size_t i, std::size_t n) {
  const double x = 2 * std::numbers::pi * static_cast<double>(i) / static_cast<double>(n);
  return 0.35875 - 0.48829 * std::cos(x) + 0.14128 * std::cos(2 * x) - 0.01168 * std::cos(3 * x);
}

double sinc(double x) {
  if (x == 0) return 1;
  const double px = std::numbers::pi * x;
  return std::sin(px) / px;
}

// Four independent partial sums, so the compiler can keep the taps in vector registers.
float dot(const float* a, const float* b) {
  float s[8] = {};
  for (std::size_t i = 0; i < kSincLength; i += 8)
    for (std::size_t k = 0; k < 8; ++k) s[k] += a[i + k] * b[i + k];
  return ((s[0] + s[1]) + (s[2] + s[3])) + ((s[4] + s[5]) + (s[6] + s[7]));
}

std::int64_t floor_div(std::int64_t a, std::int64_t b) {
  const std::int64_t q = a / b;
  return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

}  // namespace

std::expected<Converter, std::string> Converter::make(std::uint32_t source_rate) {
  if (source_rate == 0) return std::unexpected("a sample rate of zero");
  const std::uint64_t g = std::gcd<std::uint64_t>(kTarget, source_rate);
  const bool cubic = g < 16;
  const std::size_t factor = cubic ? kCubicPhases : static_cast<std::size_t>(kTarget / g);
  const double ratio = static_cast<double>(kTarget) / source_rate;
  // Going down, the filter must stop below the new Nyquist frequency.
  const double cutoff = kCutoff * std::min(1.0, ratio);

  const std::size_t total = kSincLength * factor;
  std::vector<double> points(total);
  double sum = 0;
  for (std::size_t x = 0; x < total; ++x) {
    const double w = blackman_harris(x, total);
    const double offset = (static_cast<double>(x) - static_cast<double>(total / 2)) / static_cast<double>(factor);
    points[x] = w * w * sinc(offset * cutoff);
    sum += points[x];
  }
  const double norm = sum / static_cast<double>(factor);  // unit gain at 0 Hz for every phase on average
  std::vector<float> table(total);
  // Phase p, tap m weighs the input sample m - (L/2 - 1) places after the
  // output's whole input position, at a distance of p / factor plus that.
  for (std::size_t p = 0; p < factor; ++p)
    for (std::size_t m = 0; m < kSincLength; ++m)
      table[p * kSincLength + m] = static_cast<float>(points[p + (kSincLength - 1 - m) * factor] / norm);
  return Converter(source_rate, factor, cubic, std::move(table));
}

float Converter::at(const std::vector<float>& padded, std::int64_t base, std::size_t phase) const {
  const std::int64_t first = base - kHalf + 1 + static_cast<std::int64_t>(kPad);
  return dot(padded.data() + first, table_.data() + phase * kSincLength);
}

std::vector<float> Converter::process(std::span<const float> input) const {
  const std::uint64_t n = input.size();
  if (n == 0) return {};
  const std::uint64_t out_len = (n * kTarget + rate_ - 1) / rate_;
  std::vector<float> padded(static_cast<std::size_t>(n) + 2 * kPad, 0.0f);
  std::copy(input.begin(), input.end(), padded.begin() + static_cast<std::ptrdiff_t>(kPad));
  std::vector<float> out(static_cast<std::size_t>(out_len));
  if (!cubic_) {
    // Output j sits at input position j * rate / 16000 = (j * rate / g) / factor exactly.
    const std::uint64_t step = rate_ * factor_ / kTarget;  // rate / g
    for (std::uint64_t j = 0; j < out_len; ++j) {
      const std::uint64_t pos = j * step;
      out[j] = at(padded, static_cast<std::int64_t>(pos / factor_), static_cast<std::size_t>(pos % factor_));
    }
    return out;
  }
  const auto phases = static_cast<std::int64_t>(factor_);
  for (std::uint64_t j = 0; j < out_len; ++j) {
    // Position in 1/256ths of an input sample, and how far between two phases.
    const std::uint64_t scaled = j * rate_ * factor_;
    const auto q = static_cast<std::int64_t>(scaled / kTarget);
    const float x = static_cast<float>(scaled % kTarget) / static_cast<float>(kTarget);
    float y[4];
    for (int k = 0; k < 4; ++k) {
      const std::int64_t qq = q - 1 + k;
      const std::int64_t base = floor_div(qq, phases);
      y[k] = at(padded, base, static_cast<std::size_t>(qq - base * phases));
    }
    // Cubic through the phases at -1, 0, 1 and 2.
    const float a0 = y[1];
    const float a1 = -y[0] / 3 - y[1] / 2 + y[2] - y[3] / 6;
    const float a2 = (y[0] + y[2]) / 2 - y[1];
    const float a3 = (y[1] - y[2]) / 2 + (y[3] - y[0]) / 6;
    out[j] = ((a3 * x + a2) * x + a1) * x + a0;
  }
  return out;
}

std::expected<std::vector<float>, std::string> ResamplerCache::to_16k(std::span<const float> samples,
                                                                      std::uint32_t sample_rate) {
  if (sample_rate == kTarget) return std::vector<float>(samples.begin(), samples.end());
  if (sample_rate == 0) return std::unexpected("a sample rate of zero");
  const double expected = std::floor(static_cast<double>(samples.size()) * 16000.0 / sample_rate + 0.5);
  const auto e = expected >= 1.8e19 ? SIZE_MAX : static_cast<std::size_t>(expected);
  if (samples.empty() || e == 0) return std::vector<float>{};
  auto& slot = converters_[sample_rate];
  if (!slot) {
    auto made = Converter::make(sample_rate);
    if (!made) {
      converters_.erase(sample_rate);
      return std::unexpected(std::move(made.error()));
    }
    slot = std::make_unique<Converter>(std::move(*made));
  }
  std::vector<float> out = slot->process(samples);
  if (out.size() > e) out.resize(e);
  return out;
}

const Converter* ResamplerCache::find(std::uint32_t sample_rate) const {
  auto it = converters_.find(sample_rate);
  return it == converters_.end() ? nullptr : it->second.get();
}

}  // namespace sample_analysis::embed::resample
