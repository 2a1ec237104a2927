/*
 * Turns mono audio into samples the sound model accepts, and turns the model's numbers into
 * embeddings that can be stored and compared. `model_input` resamples, fits the length and reports
 * silence. The factories of `Embedding` here all end in `from_values`, which scales to length one,
 * and `cosine` relies on that by taking a plain dot product. Storage goes through 16-bit half
 * floats.
 */
#include <algorithm>
#include <bit>
#include <cmath>

#include "sample_analysis/embed.hpp"

namespace sample_analysis::embed {

std::uint16_t to_half(float value) {
  const auto bits = std::bit_cast<std::uint32_t>(value);
  const auto sign = static_cast<std::uint16_t>((bits >> 16) & 0x8000u);
  const std::uint32_t abs = bits & 0x7fffffffu;
  if (abs > 0x7f800000u) return static_cast<std::uint16_t>(sign | 0x7e00u | ((abs >> 13) & 0x3ffu));  // NaN stays NaN
  if (abs >= 0x477ff000u) return static_cast<std::uint16_t>(sign | 0x7c00u);  // 65520 and up round to infinity
  if (abs < 0x38800000u) {
    // Below the smallest normal half: adding 0.5 lets the hardware round the
    // value onto the subnormal grid (ties to even), and the low bits are the result.
    const float shifted = std::bit_cast<float>(abs) + 0.5f;
    // 2^-24 becomes 0x3f000001 after the addition and so gives 1. A value that rounds up to 2^-14
    // gives 0x400, which is already the smallest normal half.
    return static_cast<std::uint16_t>(sign | (std::bit_cast<std::uint32_t>(shifted) - 0x3f000000u));
  }
  // Normal: rebias the exponent and round the 13 dropped bits to nearest even.
  const std::uint32_t odd = (abs >> 13) & 1u;
  // `odd` matters only in a tie: dropped bits of 0x1000 carry when the last kept bit is 1 and not
  // when it is 0. A carry out of the mantissa correctly raises the exponent. 1.0f gives 0x07800fff
  // >> 13 = 0x3c00.
  return static_cast<std::uint16_t>(sign | ((abs - 0x38000000u + 0xfffu + odd) >> 13));
}

float from_half(std::uint16_t half) {
  const std::uint32_t sign = static_cast<std::uint32_t>(half & 0x8000u) << 16;
  const std::uint32_t exponent = (half >> 10) & 0x1fu;
  const std::uint32_t mantissa = half & 0x3ffu;
  if (exponent == 0) {
    const float v = static_cast<float>(mantissa) * 0x1p-24f;  // subnormal or zero, exact
    return sign ? -v : v;
  }
  if (exponent == 31) return std::bit_cast<float>(sign | 0x7f800000u | (mantissa << 13));
  // 112 is 127 - 15, the difference between the two exponent biases: 0x3c00 has exponent 15, which
  // becomes 127, so the result is 1.0.
  return std::bit_cast<float>(sign | ((exponent + 112) << 23) | (mantissa << 13));
}

// Fails for empty or all-zero values and for any NaN or infinity, as these cannot be scaled to
// length one. {3, 4} has length 5 and becomes {0.6, 0.8}. Squares are summed in double because a
// large float's square overflows float.
std::optional<Embedding> Embedding::from_values(std::vector<float> values) {
  double sum = 0;
  for (float v : values) {
    if (!std::isfinite(v)) return std::nullopt;
    sum += static_cast<double>(v) * v;
  }
  const double length = std::sqrt(sum);
  if (sum == 0 || !std::isfinite(length)) return std::nullopt;
  for (float& v : values) v = static_cast<float>(static_cast<double>(v) / length);
  return Embedding(std::move(values));
}

std::optional<Embedding> Embedding::from_mean_max(std::span<const float> mean, std::span<const float> max) {
  if (mean.size() != kHalfSize || max.size() != kHalfSize) return std::nullopt;
  std::vector<float> values(mean.begin(), mean.end());
  values.insert(values.end(), max.begin(), max.end());
  return from_values(std::move(values));
}

std::optional<Embedding> Embedding::from_bytes(std::span<const std::uint8_t> bytes) {
  if (bytes.size() != kStoredBytes) return std::nullopt;
  std::vector<float> values(kSize);
  for (std::size_t i = 0; i < kSize; ++i)
    values[i] = from_half(static_cast<std::uint16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8)));
  // Rounding to halves shifts the length slightly, so it is scaled to one again; a stored NaN,
  // infinity or all-zero vector is refused here.
  return from_values(std::move(values));
}

std::vector<std::uint8_t> Embedding::to_bytes() const {
  std::vector<std::uint8_t> out;
  out.reserve(2 * values_.size());
  for (float v : values_) {
    const std::uint16_t h = to_half(v);
    out.push_back(static_cast<std::uint8_t>(h & 0xff));
    out.push_back(static_cast<std::uint8_t>(h >> 8));
  }
  return out;
}

float Embedding::cosine(const Embedding& other) const {
  const std::size_t n = std::min(values_.size(), other.values_.size());
  float dot = 0;
  for (std::size_t i = 0; i < n; ++i) dot += values_[i] * other.values_[i];
  return dot;
}

std::vector<float> repeat_1s_and_crop(std::vector<float> signal) {
  if (signal.empty()) return std::vector<float>(kModelMinSamples, 0.0f);
  if (signal.size() < kModelMinSamples) {
    std::vector<float> out(kModelMinSamples);
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = signal[i % signal.size()];
    return out;
  }
  if (signal.size() > kModelMaxSamples) signal.resize(kModelMaxSamples);
  return signal;
}

std::expected<std::optional<std::vector<float>>, std::string> model_input(std::span<const float> mono,
                                                                          std::uint32_t sample_rate,
                                                                          resample::ResamplerCache& converters) {
  // Enough source for the longest input plus a tenth of a second for the filter.
  const std::uint64_t wanted =
      static_cast<std::uint64_t>(static_cast<double>(sample_rate) * 10.1199375) + sample_rate / 10;
  // At 48000 Hz at most about 490557 samples are converted, however long the recording is.
  const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(mono.size(), wanted));
  auto converted = converters.to_16k(mono.first(n), sample_rate);
  if (!converted) return std::unexpected(std::move(converted.error()));
  std::vector<float> input = repeat_1s_and_crop(std::move(*converted));
  float peak = 0;
  for (float v : input) peak = std::max(peak, std::abs(v));  // NaN never counts
  // Judged after the crop, so sound that starts beyond the kept part counts as silent, as do the
  // zeros made from an empty signal.
  if (peak < 1e-7f) return std::optional<std::vector<float>>();
  return std::optional<std::vector<float>>(std::move(input));
}

}  // namespace sample_analysis::embed
