#pragma once
// Sound out of the machine's default output, for the program's own player.
// Linux plays through the PulseAudio client library (which a PipeWire desktop
// answers as well). A sink takes interleaved 32-bit floats at one rate and
// channel count; writing blocks while the output's buffer is full, which is
// what paces a player.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>

namespace platform::audio_out {

struct Format {
  std::uint32_t rate = 44100;
  std::uint16_t channels = 2;
};

class Sink {
 public:
  virtual ~Sink() = default;
  // Queues `frames` frames; blocks while the buffer is full. An error when
  // the output has gone.
  virtual std::expected<void, std::string> write(const float* interleaved, std::size_t frames) = 0;
  // Drops what is queued and not yet heard.
  virtual void flush() = 0;
  // How long what was written takes until it is heard, in seconds.
  virtual double latency_seconds() = 0;
};

// The highest rate any sink is opened at; a player hands faster sound over
// resampled.
inline constexpr std::uint32_t kMaxRate = 192000;

// A stream on the default output, named `application` and `what` where the
// desktop lists who plays; the server's own text when there is no output.
std::expected<std::unique_ptr<Sink>, std::string> open_default(Format format, std::string_view application,
                                                               std::string_view what);

}  // namespace platform::audio_out
