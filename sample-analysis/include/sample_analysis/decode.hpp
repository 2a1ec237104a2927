#pragma once
// One audio file decoded into a mono signal for analysis, stopping once a
// caller-given number of seconds has been collected; or into a WAV copy for
// web views that cannot play the file's own format.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "platform/regular_file.hpp"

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
    Write,   // the rendition could not be written
  };
  Kind kind = Kind::Format;
  std::string text;       // Format: the reason; Open, Write: the path's display text
  std::error_code error;  // Open, Write: the system's error

  std::string message() const;
};

// Decodes the default audio track of `path`, mixing every frame down to one
// sample (the mean of its channels), keeping at most `cap_seconds` of it.
std::expected<DecodedSample, DecodeError> decode_capped(const std::filesystem::path& path, double cap_seconds);

// What `render_wav` wrote.
struct WavRendition {
  std::uint32_t sample_rate = 0;
  std::uint16_t channels = 0;  // 1 or 2
  std::uint64_t frames = 0;
  bool truncated = false;  // stopped at the cap while the file held more
};

// Writes a copy of the default audio track of `in` that every web view can
// play: a 16-bit PCM WAV file at the file's own rate, mono when the file is,
// otherwise stereo (more channels are mixed down), at most `cap_seconds`
// long. Decodes as it writes, so memory stays small whatever the length; the
// caller chooses `out` and keeps it only on success.
std::expected<WavRendition, DecodeError> render_wav(const std::filesystem::path& in, const std::filesystem::path& out,
                                                    double cap_seconds);

// The default audio track of a file decoded as it is listened to: pieces of
// interleaved floats, mono when the file is, otherwise stereo (more channels
// are mixed down), at the file's own rate unless that is above the caller's
// limit. Besides the codecs above it reads AAC, which producers' tools and
// the catalogue's previews write and a listener expects to hear.
class Stream {
 public:
  // Opens `path` and decodes its first buffer, so the rate and channels are
  // known; a file that decodes to nothing is Empty.
  static std::expected<Stream, DecodeError> open(const std::filesystem::path& path, std::uint32_t max_rate);
  // The same, handed out at `rate` with `channels` (1 or 2) whatever the
  // file holds: resampled, mixed down or spread, so one output serves every
  // sound.
  static std::expected<Stream, DecodeError> open_as(const std::filesystem::path& path, std::uint32_t rate, std::uint16_t channels);
  // The same of a file its caller has opened and checked itself (`name`
  // gives the format's hint), so that nothing opens that file again.
  static std::expected<Stream, DecodeError> open_as(platform::fs::RegularFile file, const std::filesystem::path& name,
                                                    std::uint32_t rate, std::uint16_t channels);

  Stream(Stream&&) noexcept;
  Stream& operator=(Stream&&) noexcept;
  ~Stream();

  std::uint32_t sample_rate() const;  // of what `read` hands out
  std::uint16_t channels() const;     // 1 or 2
  // The container's idea of the length, 0 when it has none.
  double duration_seconds() const;

  // Writes up to `frames` frames into `out` (`frames` * channels() floats);
  // 0 once the track has ended. A damaged buffer costs only itself; an error
  // only when the file can no longer be read at all.
  std::expected<std::size_t, DecodeError> read(float* out, std::size_t frames);

  // Goes to `seconds` from the start, to the frame; false (and nothing
  // changed) when the file cannot be sought.
  bool seek(double seconds);

 private:
  struct State;
  explicit Stream(std::unique_ptr<State> s);
  static std::expected<Stream, DecodeError> open_as(const std::filesystem::path& path, std::uint32_t rate, std::uint16_t channels,
                                                    std::uint32_t max_rate);
  static std::expected<Stream, DecodeError> begin(std::unique_ptr<State> s, std::uint32_t rate, std::uint16_t channels);
  std::unique_ptr<State> s_;
};

}  // namespace sample_analysis::decode
