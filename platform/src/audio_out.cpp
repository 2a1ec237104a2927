#include "platform/audio_out.hpp"

#include <pulse/error.h>
#include <pulse/simple.h>

#include <algorithm>

namespace platform::audio_out {
namespace {

// About 80 ms queued ahead: short enough that a pause or a new sound is
// heard at once, long enough that a busy machine does not starve the output.
constexpr double kAheadSeconds = 0.08;
// Sound starts once 10 ms are queued, so that a click on a short sample is
// heard without waiting for the buffer to fill.
constexpr double kStartSeconds = 0.01;

class PulseSink final : public Sink {
 public:
  PulseSink(pa_simple* s, Format f) : s_(s), format_(f) {}
  ~PulseSink() override { pa_simple_free(s_); }
  PulseSink(const PulseSink&) = delete;
  PulseSink& operator=(const PulseSink&) = delete;

  std::expected<void, std::string> write(const float* interleaved, std::size_t frames) override {
    if (frames == 0) return {};
    int error = 0;
    if (pa_simple_write(s_, interleaved, frames * format_.channels * sizeof(float), &error) < 0)
      return std::unexpected(std::string(pa_strerror(error)));
    return {};
  }
  void flush() override {
    int error = 0;
    (void)pa_simple_flush(s_, &error);
  }
  double latency_seconds() override {
    int error = 0;
    const pa_usec_t us = pa_simple_get_latency(s_, &error);
    if (us == static_cast<pa_usec_t>(-1)) return 0;
    return static_cast<double>(us) / 1e6;
  }

 private:
  pa_simple* s_;
  Format format_;
};

}  // namespace

std::expected<std::unique_ptr<Sink>, std::string> open_default(Format format, std::string_view application,
                                                               std::string_view what) {
  if (format.channels < 1 || format.channels > 2 || format.rate < 1 || format.rate > kMaxRate)
    return std::unexpected(std::string("unsupported sound format"));
  pa_sample_spec spec{};
  spec.format = PA_SAMPLE_FLOAT32LE;
  spec.rate = format.rate;
  spec.channels = static_cast<std::uint8_t>(format.channels);
  const std::uint32_t frame_bytes = format.channels * sizeof(float);
  const auto bytes_of = [&](double seconds) {
    return std::max<std::uint32_t>(frame_bytes, static_cast<std::uint32_t>(seconds * format.rate) * frame_bytes);
  };
  pa_buffer_attr attr{};
  attr.maxlength = static_cast<std::uint32_t>(-1);
  attr.tlength = bytes_of(kAheadSeconds);
  attr.prebuf = bytes_of(kStartSeconds);
  attr.minreq = static_cast<std::uint32_t>(-1);
  attr.fragsize = static_cast<std::uint32_t>(-1);
  const std::string app(application), name(what);
  int error = 0;
  pa_simple* s = pa_simple_new(nullptr, app.c_str(), PA_STREAM_PLAYBACK, nullptr, name.c_str(), &spec, nullptr, &attr, &error);
  if (!s) return std::unexpected(std::string(pa_strerror(error)));
  return std::unique_ptr<Sink>(new PulseSink(s, format));
}

}  // namespace platform::audio_out
