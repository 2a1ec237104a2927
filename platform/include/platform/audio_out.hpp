#pragma once
// Sound out of the machine's default output, for the program's own player.
// Linux plays through the PulseAudio client library (which a PipeWire desktop
// answers as well). A sink takes interleaved 32-bit floats at one rate and
// channel count. Nothing here waits on the sound server without a bound: a
// write takes what the output has room for now, and a server that stops
// answering is told as an error, so a player stuck on a hung server can still
// stop, play something else or quit.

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
  // Queues up to `frames` frames, as many as the output's buffer has room for
  // now, and answers how many it took (0 while the buffer is full); never
  // waits. An error when the output has gone or its server stopped answering.
  virtual std::expected<std::size_t, std::string> write(const float* interleaved, std::size_t frames) = 0;
  // Drops what is queued and not yet heard; never waits.
  virtual void flush() = 0;
  // How long what was written takes until it is heard, in seconds; never waits.
  virtual double latency_seconds() = 0;
};

// The highest rate any sink is opened at; a player hands faster sound over
// resampled.
inline constexpr std::uint32_t kMaxRate = 192000;

// How long the server may take to take up a new stream, and how long a
// stream whose buffer is full may go without the server asking for more
// before it counts as stopped.
inline constexpr double kServerBoundSeconds = 2.0;

// A stream on the default output, named `application` and `what` where the
// desktop lists who plays; the server's own text when there is no output,
// and an error when the server does not answer within kServerBoundSeconds.
std::expected<std::unique_ptr<Sink>, std::string> open_default(Format format, std::string_view application,
                                                               std::string_view what);

}  // namespace platform::audio_out
