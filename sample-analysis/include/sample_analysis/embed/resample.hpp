#pragma once
// Conversion of one channel to 16 kHz for the sound model: a band-limited
// windowed-sinc converter with fixed settings, built once per thread and
// source rate and then reused without locking.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

namespace sample_analysis::embed::resample {

inline constexpr std::size_t kSincLength = 1024;
inline constexpr double kCutoff = 0.955;  // of the lower Nyquist frequency
inline constexpr std::size_t kChunkFrames = 1024;

// One source rate's converter. Its sinc table holds `oversampling()` phases
// per input sample; when the rate shares a factor of 16 or more with 16 kHz
// every output falls exactly on a table phase (nearest phase), otherwise
// 256 phases with cubic interpolation between them.
class Converter {
 public:
  static std::expected<Converter, std::string> make(std::uint32_t source_rate);

  std::uint32_t source_rate() const { return rate_; }
  std::size_t oversampling() const { return factor_; }
  bool cubic() const { return cubic_; }

  // The whole input from a clean state, the filter's delay left out:
  // ceil(count * 16000 / rate) samples.
  std::vector<float> process(std::span<const float> input) const;

 private:
  Converter(std::uint32_t rate, std::size_t factor, bool cubic, std::vector<float> table)
      : rate_(rate), factor_(factor), cubic_(cubic), table_(std::move(table)) {}
  float at(const std::vector<float>& padded, std::int64_t base, std::size_t phase) const;

  std::uint32_t rate_;
  std::size_t factor_;
  bool cubic_;
  std::vector<float> table_;  // factor_ phases of kSincLength taps each
};

class ResamplerCache {
 public:
  // The signal at 16000 Hz, at most round(count * 16000 / rate) samples.
  std::expected<std::vector<float>, std::string> to_16k(std::span<const float> samples, std::uint32_t sample_rate);

  // The converter already built for a rate, if any.
  const Converter* find(std::uint32_t sample_rate) const;
  std::size_t size() const { return converters_.size(); }

 private:
  std::unordered_map<std::uint32_t, std::unique_ptr<Converter>> converters_;
};

// This thread's converters, made empty on first use and kept for the thread's life.
inline thread_local ResamplerCache CONVERTERS;

}  // namespace sample_analysis::embed::resample
