#pragma once
// Sound embeddings: a 768-number fingerprint of how a sample sounds, its
// stored 1536-byte form, its similarity, and the preparation of a decoded
// signal into the sound model's input. Running the model is the engine's job;
// it implements Embed.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "sample_analysis/embed/resample.hpp"

namespace sample_analysis::embed {

inline constexpr std::size_t kHalfSize = 384;         // values per model output
inline constexpr std::size_t kSize = 2 * kHalfSize;   // the mean output, then the max output
inline constexpr std::size_t kStoredBytes = 2 * kSize;
inline constexpr int kEmbeddingVersion = 1;

inline constexpr std::uint32_t kModelRate = 16000;
inline constexpr std::size_t kModelMinSamples = 16000;   // one second
inline constexpr std::size_t kModelMaxSamples = 161919;  // 10.1199375 seconds

// Exactly kSize finite values of Euclidean length 1 (within float rounding).
class Embedding {
 public:
  // Both lists must hold kHalfSize finite values, not all zero.
  static std::optional<Embedding> from_mean_max(std::span<const float> mean, std::span<const float> max);
  // The stored form: kSize little-endian binary16 values. Rejects a wrong
  // length, a non-finite value or all zeros; scales to unit length again.
  static std::optional<Embedding> from_bytes(std::span<const std::uint8_t> bytes);
  std::vector<std::uint8_t> to_bytes() const;

  // Dot product in single precision over the shorter length (0 when either is
  // empty): the cosine similarity of two embeddings.
  float cosine(const Embedding& other) const;

  std::span<const float> values() const { return values_; }

 private:
  static std::optional<Embedding> from_values(std::vector<float> values);
  explicit Embedding(std::vector<float> values) : values_(std::move(values)) {}
  std::vector<float> values_;
};

// Binary16 conversions of the stored form: to half precision rounding to
// nearest with ties to even (subnormals kept, overflow to infinity, NaN kept
// as NaN), and back exactly.
std::uint16_t to_half(float value);
float from_half(std::uint16_t half);

// What computes embeddings; shared by all analysis threads.
class Embed {
 public:
  virtual ~Embed() = default;
  // An error text, no embedding (the prepared signal is silent), or one.
  virtual std::expected<std::optional<Embedding>, std::string> embed(std::span<const float> mono,
                                                                      std::uint32_t sample_rate) = 0;
};

// The model's input for a mono signal: the first 10.12 s (and a tenth of a
// second more for the converter's filter), at 16 kHz, brought to 1..10.12 s.
// No value (and no error) when it is silent.
std::expected<std::optional<std::vector<float>>, std::string> model_input(std::span<const float> mono,
                                                                          std::uint32_t sample_rate,
                                                                          resample::ResamplerCache& converters);

// Empty: one second of zeros; shorter than a second: repeated to exactly one
// second; longer than the model takes: cut.
std::vector<float> repeat_1s_and_crop(std::vector<float> signal);

}  // namespace sample_analysis::embed
