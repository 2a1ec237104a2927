/*
 * Stores and interprets a twelve-bin chroma. Measured packs it with a strength into thirteen bytes
 * and back, while detection correlates it with every rotation of a major and a minor profile. A
 * separate reading picks out the strongest bin without any profile. Bins without a positive sum
 * give no detection and no dominant bin.
 */
#include "sample_analysis/key.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "stable_order.hpp"

namespace sample_analysis::key {

namespace {

// Rounded half away from zero into 0..255; NaN gives 0.
std::uint8_t to_byte(double v) {
  // Clamping lets NaN through, and converting NaN to an integer is undefined, so it is caught
  // first.
  if (std::isnan(v)) return 0;
  return static_cast<std::uint8_t>(std::clamp(std::round(v), 0.0, 255.0));
}

}  // namespace

std::string_view text(Mode mode) { return mode == Mode::major ? "major" : "minor"; }

StoredChroma quantise(const Chroma& chroma) {
  double m = 0;
  for (double v : chroma)
    if (v > m) m = v;  // NaN never compares greater
  StoredChroma out{};
  if (!(m > 0) || !std::isfinite(m)) return out;
  // Scaled to the peak: with a maximum of 0.4, a bin of 0.1 becomes 63.75 and is stored as 64.
  // Negative bins become 0.
  for (std::size_t i = 0; i < 12; ++i) out[i] = to_byte(chroma[i] / m * 255.0);
  return out;
}

std::array<std::uint8_t, 13> Measured::to_bytes() const {
  std::array<std::uint8_t, 13> out{};
  const StoredChroma c = quantise(chroma);
  std::copy(c.begin(), c.end(), out.begin());
  const float s = std::isnan(strength) ? 0.0f : std::clamp(strength, 0.0f, 1.0f);
  out[12] = to_byte(static_cast<double>(s) * 255.0);
  return out;
}

Measured Measured::from_bytes(const std::array<std::uint8_t, 13>& bytes) {
  Measured out;
  double sum = 0;
  for (std::size_t i = 0; i < 12; ++i) sum += bytes[i];
  // The bins come back scaled to a sum of 1, so their proportions survive up to rounding but the
  // original level does not.
  if (sum > 0)
    for (std::size_t i = 0; i < 12; ++i) out.chroma[i] = bytes[i] / sum;
  out.strength = static_cast<float>(bytes[12]) / 255.0f;
  return out;
}

double pearson(const std::array<double, 12>& a, const std::array<double, 12>& b) {
  double ma = 0, mb = 0;
  for (std::size_t i = 0; i < 12; ++i) {
    ma += a[i];
    mb += b[i];
  }
  ma /= 12;
  mb /= 12;
  double sa = 0, sb = 0, sab = 0;
  for (std::size_t i = 0; i < 12; ++i) {
    sa += (a[i] - ma) * (a[i] - ma);
    sb += (b[i] - mb) * (b[i] - mb);
    sab += (a[i] - ma) * (b[i] - mb);
  }
  // A flat input has no variance; returning 0 avoids dividing by zero, and the negated test
  // catches NaN too.
  if (!(sa > 0) || !(sb > 0)) return 0;
  return sab / std::sqrt(sa * sb);
}

std::optional<Detection> detect_with(const Chroma& chroma, const Profiles& profiles) {
  double sum = 0;
  for (double v : chroma) sum += v;
  if (!(sum > 0)) return std::nullopt;

  std::array<Detection, 24> candidates{};
  for (std::size_t r = 0; r < 12; ++r) {
    for (Mode mode : {Mode::major, Mode::minor}) {
      const auto& profile = mode == Mode::major ? profiles.major : profiles.minor;
      std::array<double, 12> q{};
      // Rotates the profile so its first entry lands on root r: for r = 2, entry 0 goes to bin 2
      // and entry 11 to bin 1.
      for (std::size_t i = 0; i < 12; ++i) q[(i + r) % 12] = profile[i];
      // Two slots per root; the mode's numeric value must be 0 or 1 to stay inside the 24.
      candidates[r * 2 + static_cast<std::size_t>(mode)] =
          Detection{pearson(chroma, q), 0, static_cast<std::uint8_t>(r), mode};
    }
  }
  detail::stable_order(std::span(candidates),
                       [](const Detection& a, const Detection& b) { return a.correlation > b.correlation; });
  Detection best = candidates[0];
  best.margin = candidates[0].correlation - candidates[1].correlation;
  return best;
}

std::optional<Dominant> dominant(const Chroma& chroma) {
  double sum = 0;
  for (double v : chroma) sum += v;
  if (!(sum > 0) || !std::isfinite(sum)) return std::nullopt;

  std::array<std::uint8_t, 12> order{};
  for (std::uint8_t i = 0; i < 12; ++i) order[i] = i;
  detail::stable_order(std::span(order), [&](std::uint8_t a, std::uint8_t b) { return chroma[a] > chroma[b]; });
  const double t = chroma[order[0]];
  const double u = chroma[order[1]];
  // When only one bin holds energy the ratio to the runner-up is infinite.
  return Dominant{t / sum, u > 0 ? t / u : std::numeric_limits<double>::infinity(), order[0]};
}

}  // namespace sample_analysis::key
