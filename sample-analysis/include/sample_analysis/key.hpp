#pragma once
// The tonal evidence the descriptor analysis measures, its 13-byte stored
// form, and the key candidates a chroma supports: a full key by correlation
// with rotated key profiles, or a bare root from the strongest pitch class.
// Decides nothing by itself; pure functions, no state.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace sample_analysis::key {

using Chroma = std::array<double, 12>;
using StoredChroma = std::array<std::uint8_t, 12>;

struct Measured {
  // Indexed by pitch class (0 = C ... 9 = A, 11 = B): finite, non-negative and
  // summing to 1, or all 0.
  Chroma chroma{};
  float strength = 0;  // share of in-range spectral weight that fell on peaks, 0..1

  // Bytes 0..11: the chroma with its largest bin at 255; byte 12: the strength times 255.
  std::array<std::uint8_t, 13> to_bytes() const;
  static Measured from_bytes(const std::array<std::uint8_t, 13>& bytes);

  bool operator==(const Measured&) const = default;
};

// Major first: on equal evidence major wins.
enum class Mode : std::uint8_t { major, minor };
// "major", "minor" (stored).
std::string_view text(Mode mode);

// Key profiles indexed by the interval in semitones above the tonic.
struct Profiles {
  std::string_view name;
  std::array<double, 12> major;
  std::array<double, 12> minor;
};

inline constexpr Profiles kBgate{
    "bgate",
    {1.00, 0.00, 0.42, 0.00, 0.53, 0.37, 0.00, 0.77, 0.00, 0.38, 0.21, 0.30},
    {1.00, 0.00, 0.36, 0.39, 0.00, 0.38, 0.00, 0.74, 0.27, 0.00, 0.42, 0.23},
};

struct Detection {
  double correlation = 0;  // of the best candidate
  double margin = 0;       // best minus second best
  std::uint8_t root = 0;   // pitch class of the tonic
  Mode mode = Mode::major;

  bool operator==(const Detection&) const = default;
};

struct Dominant {
  double share = 0;  // strongest bin over the chroma sum
  double ratio = 0;  // strongest over second strongest; +infinity when the second is not positive
  std::uint8_t pitch_class = 0;

  bool operator==(const Dominant&) const = default;
};

// Largest bin 255, rounded half away from zero; all 0 when there is no positive finite bin.
StoredChroma quantise(const Chroma& chroma);
// Pearson correlation; 0 when either vector is constant.
double pearson(const std::array<double, 12>& a, const std::array<double, 12>& b);
// The best of the 24 keys; none for a chroma whose sum is not positive.
std::optional<Detection> detect_with(const Chroma& chroma, const Profiles& profiles);
// None for a chroma whose sum is not positive and finite.
std::optional<Dominant> dominant(const Chroma& chroma);

}  // namespace sample_analysis::key
