#pragma once
// The top bar's three band levels (low, mid, high, each 0..1) of the sound
// the program plays itself, measured as the page measures a sound it plays:
// a 2048-point spectrum with a Blackman window, smoothed by half from one
// reading to the next, in bytes between -80 and -20 dB, each band the mean of
// its three largest bins. The window therefore draws the same picture
// whichever side plays.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace quorvelle_app_lib::band_levels {

inline constexpr std::size_t kFftSize = 2048;

struct Levels {
  double low = 0;
  double mid = 0;
  double high = 0;
};

// Bin edges of the low, mid and high bands and the end of the high band.
std::array<std::size_t, 4> band_edges(std::size_t bin_count, double sample_rate);
// Mean of a band's three largest bytes, 0..1.
double band_level(std::span<const std::uint8_t> bytes, std::size_t start, std::size_t end);

class Analyser {
 public:
  explicit Analyser(std::uint32_t sample_rate);
  // The levels of the last kFftSize mono samples of `recent` (fewer are led
  // by silence). Each reading smooths into the next, as the page's does.
  Levels measure(std::span<const float> recent);
  // Forgets the smoothing, for a new sound or a new place in it.
  void reset();

 private:
  std::array<std::size_t, 4> edges_;
  std::vector<float> window_;
  std::vector<double> smoothed_;
  std::vector<std::uint8_t> bytes_;
};

}  // namespace quorvelle_app_lib::band_levels
