#pragma once
// One audio file decoded into a mono signal for analysis, stopping once a
// caller-given number of seconds has been collected.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace sample_analysis::decode {

inline constexpr std::uint32_t kMaxSampleRate = 768000;

struct DecodedSample {
  std::vector<float> samples;  // mono, at most the cap
  double duration_seconds = 0;
  std::uint32_t sample_rate = 0;  // of the first decoded buffer
  float peak = 0;                 // largest absolute kept sample
  std::uint16_t channels = 0;     // of the first decoded buffer
  bool truncated = false;         // stopped at the cap while the file held more
};

struct DecodeError {
  enum class Kind {
    Open,    // the file could not be opened
    Format,  // container or codec unusable, or the signal is
    Empty,   // decoded to no samples at all
  };
  Kind kind = Kind::Format;
  std::string text;       // Format: the reason; Open: the path's display text
  std::error_code error;  // Open: the system's error

  std::string message() const;
};

// Decodes the default audio track of `path`, mixing every frame down to one
// sample (the mean of its channels), keeping at most `cap_seconds` of it.
std::expected<DecodedSample, DecodeError> decode_capped(const std::filesystem::path& path, double cap_seconds);

}  // namespace sample_analysis::decode
