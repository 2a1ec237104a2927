#pragma once
// Sound out of the machine's default output, for the program's own player.
// Linux plays through the PulseAudio client library (which a PipeWire desktop
// answers as well). A sink takes interleaved 32-bit floats at one rate and
// channel count. Nothing here waits on the sound server without a bound: a
// write takes what the output has room for now, and a server that stops
// answering is told as an error, so a player stuck on a hung server can still
// stop, play something else or quit. An error tells a machine whose output
// cannot be reached at all from a server that is there and does not answer:
// only the first is a reason to play some other way.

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

// Why an output could not be had, or stopped.
struct Failure {
  enum class Kind {
    // Nothing to reach: no server listens where the client library looks (no
    // socket, the connection refused), or the server turned the stream down.
    Unreachable,
    // A server that is there and did not answer within kServerBoundSeconds:
    // while the connection or the stream was being set up, or a stream whose
    // buffer is full and is no longer asked for sound. A stopped or starved
    // server; anything else that reaches it would wait on it the same way.
    NotAnswering,
    // The stream went while it played: the server ended or dropped it.
    Lost,
  };
  Kind kind = Kind::Unreachable;
  std::string text;
};

class Sink {
 public:
  virtual ~Sink() = default;
  // Queues up to `frames` frames, as many as the output's buffer has room for
  // now, and answers how many it took (0 while the buffer is full); never
  // waits. An error when the output has gone or its server stopped answering.
  virtual std::expected<std::size_t, Failure> write(const float* interleaved, std::size_t frames) = 0;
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
// desktop lists who plays; Unreachable with the server's own text when there
// is no output, NotAnswering when a server is there and does not answer
// within kServerBoundSeconds (also when it cannot even take the connection
// any more: a stopped server's queue of connections fills up).
std::expected<std::unique_ptr<Sink>, Failure> open_default(Format format, std::string_view application,
                                                           std::string_view what);

}  // namespace platform::audio_out
