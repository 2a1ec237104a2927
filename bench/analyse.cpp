// Analysing 30-second samples with dsp::analyse next to the bare transforms of
// the same frames (the floor of its spectral pass) and to decoding the same
// samples with decode_capped. The first JSON line decodes 16-bit stereo WAV
// files; one line per further format follows ("format" names it), with the
// same analysis and transform figures, all measured in the same rounds.
#include <fftw3.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <numbers>
#include <vector>

#include "audio_formats.hpp"
#include "sample_analysis/decode.hpp"
#include "sample_analysis/dsp.hpp"
#include "testing/audio.hpp"
#include "testing/temp_dir.hpp"

namespace {

using Clock = std::chrono::steady_clock;
namespace dsp = sample_analysis::dsp;

// The transforms alone: every frame the analysis takes, windowed and transformed.
float bare_ffts(const std::vector<float>& x, std::uint32_t rate) {
  const std::size_t n = dsp::frame_len(rate);
  const std::size_t hop = (n + 2) / 4;
  const auto& fft = dsp::Fft::of(n);
  dsp::FftScratch scratch;
  scratch.reserve(n);
  float sink = 0;
  for (std::size_t start = 0;; start += hop) {
    const std::size_t inside = std::min(n, x.size() - start);
    std::copy_n(x.begin() + static_cast<std::ptrdiff_t>(start), inside, scratch.real());
    std::fill(scratch.real() + inside, scratch.real() + n, 0.0f);
    fft.forward(scratch.real(), scratch.spectrum());
    sink += scratch.spectrum()[1].real();
    if (start + n >= x.size() || start + hop + n > x.size()) break;
  }
  return sink;
}

template <class F>
double best_ms(int rounds, F&& f) {
  double best = 1e300;
  for (int i = 0; i < rounds; ++i) {
    const auto start = Clock::now();
    f();
    best = std::min(best, std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  return best;
}

}  // namespace

int main() {
  namespace fx = testing_support::audio;
  testing_support::TempDir tmp;
  constexpr std::uint32_t kRate = 44100;
  constexpr double kSeconds = 30.0;
  constexpr int kRounds = 9;
  // A drum-like loop, a held chord, a noise sweep and a bass line.
  std::vector<std::vector<float>> samples;
  // Sample libraries also hold 24-bit, AIFF and compressed files; decoding
  // those costs more or less than reading 16-bit PCM.
  const auto& formats = bench::kAudioFormats;
  std::vector<std::vector<std::filesystem::path>> files(std::size(formats));
  for (int kind = 0; kind < 4; ++kind) {
    std::vector<float> x(static_cast<std::size_t>(kSeconds * kRate));
    unsigned seed = 777u + static_cast<unsigned>(kind);
    for (std::size_t i = 0; i < x.size(); ++i) {
      const double t = static_cast<double>(i) / kRate;
      seed = seed * 1664525u + 1013904223u;
      const double noise = static_cast<double>(static_cast<int>(seed >> 16) - 32768) / 32768.0;
      double v = 0;
      switch (kind) {
        case 0: v = noise * std::exp(-std::fmod(t, 0.5) * 20) * 0.8; break;
        case 1: v = 0.3 * (std::sin(2 * std::numbers::pi * 261.63 * t) + std::sin(2 * std::numbers::pi * 329.63 * t)); break;
        case 2: v = noise * 0.3 * (0.5 + 0.5 * std::sin(t)); break;
        default: v = 0.6 * std::sin(2 * std::numbers::pi * (55 + 20 * std::floor(std::fmod(t * 2, 4))) * t); break;
      }
      x[i] = static_cast<float>(v);
    }
    std::vector<float> stereo(2 * x.size());
    for (std::size_t i = 0; i < x.size(); ++i) stereo[2 * i] = stereo[2 * i + 1] = x[i];
    for (std::size_t f = 0; f < std::size(formats); ++f) {
      char name[32];
      std::snprintf(name, sizeof name, "s%d.%s", kind, formats[f].ext);
      files[f].push_back(tmp / name);
      const bool written = f == 0 ? (fx::write_file(files[f].back(), fx::wav16(stereo, kRate, 2)), true)
                                  : fx::encode(files[f].back(), formats[f].muxer, formats[f].codec, kRate, 2, stereo, 192000);
      if (!written) {
        std::fprintf(stderr, "could not write %s\n", formats[f].name);
        return 1;
      }
    }
    samples.push_back(std::move(x));
  }
  volatile float sink = 0;
  // Rounds alternate between all of them, so all see the same machine load.
  double analyse_ms = 1e300, fft_ms = 1e300;
  std::vector<double> decode_ms(std::size(formats), 1e300);
  for (int round = 0; round < kRounds; ++round) {
    analyse_ms = std::min(analyse_ms, best_ms(1, [&] {
      for (const auto& x : samples) sink = sink + dsp::analyse(x, kRate).descriptors[6];
    }));
    fft_ms = std::min(fft_ms, best_ms(1, [&] {
      for (const auto& x : samples) sink = sink + bare_ffts(x, kRate);
    }));
    for (std::size_t f = 0; f < std::size(formats); ++f)
      decode_ms[f] = std::min(decode_ms[f], best_ms(1, [&] {
        for (const auto& path : files[f]) {
          auto r = sample_analysis::decode::decode_capped(path, kSeconds);
          if (r) sink = sink + r->peak;
        }
      }));
  }
  const double count = static_cast<double>(samples.size());
  for (std::size_t f = 0; f < std::size(formats); ++f) {
    char format[32] = "";
    if (f > 0) std::snprintf(format, sizeof format, "\"format\":\"%s\",", formats[f].name);
    std::printf("{%s\"samples\":%zu,\"analyse_ms_per_sample\":%.2f,\"fft_ms_per_sample\":%.2f,"
                "\"decode_ms_per_sample\":%.2f,\"ratio\":%.2f}\n",
                format, samples.size(), analyse_ms / count, fft_ms / count, decode_ms[f] / count, analyse_ms / fft_ms);
  }
  return 0;
}
