#include "platform/audio_out.hpp"

#include <pulse/context.h>
#include <pulse/error.h>
#include <pulse/stream.h>
#include <pulse/thread-mainloop.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <sstream>
#include <vector>

namespace platform::audio_out {
namespace {

using Clock = std::chrono::steady_clock;

// About 80 ms queued ahead: short enough that a pause or a new sound is
// heard at once, long enough that a busy machine does not starve the output.
constexpr double kAheadSeconds = 0.08;
// Sound starts once 10 ms are queued, so that a click on a short sample is
// heard without waiting for the buffer to fill.
constexpr double kStartSeconds = 0.01;

const auto kServerBound = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(kServerBoundSeconds));

using K = Failure::Kind;
Failure failure(K kind, std::string text) { return {kind, std::move(text)}; }

// Whether something listens on the local socket at `path`. A server that has
// stopped still holds its socket: a connection to it is queued, or turned
// away only because the queue is full; where nothing listens it is refused.
bool listening(const std::string& path) {
  sockaddr_un a{};
  if (path.empty() || path.size() >= sizeof a.sun_path) return false;
  a.sun_family = AF_UNIX;
  std::memcpy(a.sun_path, path.data(), path.size());
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  const int r = ::connect(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a);
  const int e = errno;
  ::close(fd);
  return r == 0 || e == EAGAIN || e == EINPROGRESS;
}

// The local sockets the client library looks for its server at: those that
// PULSE_SERVER names, else the user's runtime folder's and the system's.
std::vector<std::string> server_sockets() {
  std::vector<std::string> out;
  if (const char* listed = std::getenv("PULSE_SERVER"); listed && *listed) {
    std::istringstream words{std::string(listed)};
    for (std::string w; words >> w;) {
      if (w.starts_with('{')) w.erase(0, std::min(w.size(), w.find('}') + 1));
      if (w.starts_with("unix:")) w.erase(0, 5);
      if (w.starts_with('/')) out.push_back(w);
    }
    return out;
  }
  if (const char* runtime = std::getenv("PULSE_RUNTIME_PATH"); runtime && *runtime) out.push_back(std::string(runtime) + "/native");
  else if (const char* xdg = std::getenv("XDG_RUNTIME_DIR"); xdg && *xdg) out.push_back(std::string(xdg) + "/pulse/native");
  out.push_back("/var/run/pulse/native");
  return out;
}

// A connection the client library could not make: a server that is there
// but takes no more connections has stopped answering; otherwise there is
// none to reach.
Failure not_reached(int error) {
  if (error == PA_ERR_CONNECTIONREFUSED)
    for (const auto& socket : server_sockets())
      if (listening(socket)) return failure(K::NotAnswering, "the sound server did not answer");
  return failure(K::Unreachable, pa_strerror(error));
}

// The client library's own thread runs the connection; the player's thread
// only ever takes its lock for a moment and waits on its answers with a
// bound, here, never in the library's own (unbounded) wait.
class PulseSink final : public Sink {
 public:
  PulseSink(Format f) : format_(f) {}
  ~PulseSink() override { close(); }
  PulseSink(const PulseSink&) = delete;
  PulseSink& operator=(const PulseSink&) = delete;

  std::expected<void, Failure> open(std::string_view application, std::string_view what) {
    const auto not_started = [] { return std::unexpected(failure(K::Unreachable, "the sound output could not be started")); };
    loop_ = pa_threaded_mainloop_new();
    if (!loop_) return not_started();
    const std::string app(application), name(what);
    {
      Locked l(loop_);
      context_ = pa_context_new(pa_threaded_mainloop_get_api(loop_), app.c_str());
      if (!context_) return not_started();
      pa_context_set_state_callback(context_, &PulseSink::on_context, this);
      // A server is never started from here: that would wait on a program
      // of its own.
      if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
        return std::unexpected(not_reached(pa_context_errno(context_)));
    }
    if (pa_threaded_mainloop_start(loop_) < 0) return not_started();
    const auto deadline = Clock::now() + kServerBound;
    if (auto r = await(deadline, [this] { return context_state_.load(); }, PA_CONTEXT_READY, is_bad_context, true); !r) return r;

    pa_sample_spec spec{};
    spec.format = PA_SAMPLE_FLOAT32LE;
    spec.rate = format_.rate;
    spec.channels = static_cast<std::uint8_t>(format_.channels);
    const std::uint32_t frame_bytes = format_.channels * sizeof(float);
    const auto bytes_of = [&](double seconds) {
      return std::max<std::uint32_t>(frame_bytes, static_cast<std::uint32_t>(seconds * format_.rate) * frame_bytes);
    };
    pa_buffer_attr attr{};
    attr.maxlength = static_cast<std::uint32_t>(-1);
    attr.tlength = bytes_of(kAheadSeconds);
    attr.prebuf = bytes_of(kStartSeconds);
    attr.minreq = static_cast<std::uint32_t>(-1);
    attr.fragsize = static_cast<std::uint32_t>(-1);
    {
      Locked l(loop_);
      stream_ = pa_stream_new(context_, name.c_str(), &spec, nullptr);
      if (!stream_) return std::unexpected(failure(K::Unreachable, pa_strerror(pa_context_errno(context_))));
      pa_stream_set_state_callback(stream_, &PulseSink::on_stream, this);
      pa_stream_set_write_callback(stream_, &PulseSink::on_asked, this);
      const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_INTERPOLATE_TIMING | PA_STREAM_AUTO_TIMING_UPDATE |
                                                        PA_STREAM_ADJUST_LATENCY);
      if (pa_stream_connect_playback(stream_, nullptr, &attr, flags, nullptr, nullptr) < 0)
        return std::unexpected(failure(K::Unreachable, pa_strerror(pa_context_errno(context_))));
    }
    if (auto r = await(deadline, [this] { return stream_state_.load(); }, PA_STREAM_READY, is_bad_stream, false); !r) return r;
    moved();
    return {};
  }

  std::expected<std::size_t, Failure> write(const float* interleaved, std::size_t frames) override {
    const std::size_t frame_bytes = format_.channels * sizeof(float);
    Locked l(loop_);
    if (!healthy()) return std::unexpected(failure(K::Lost, "the sound output has gone"));
    const std::size_t room = pa_stream_writable_size(stream_) / frame_bytes;
    const std::size_t n = std::min(room, frames);
    if (n == 0) {
      if (frames > 0 && Clock::now() - Clock::time_point(Clock::duration(last_moved_.load())) > kServerBound)
        return std::unexpected(failure(K::NotAnswering, "the sound server stopped answering"));
      return 0;
    }
    if (pa_stream_write(stream_, interleaved, n * frame_bytes, nullptr, 0, PA_SEEK_RELATIVE) < 0)
      return std::unexpected(failure(K::Lost, pa_strerror(pa_context_errno(context_))));
    moved();
    return n;
  }

  void flush() override {
    Locked l(loop_);
    if (!healthy()) return;
    // The server's answer is not waited for: the next write finds the room
    // it makes.
    if (pa_operation* op = pa_stream_flush(stream_, nullptr, nullptr)) pa_operation_unref(op);
    moved();
  }

  double latency_seconds() override {
    Locked l(loop_);
    if (!healthy()) return 0;
    pa_usec_t us = 0;
    int negative = 0;
    if (pa_stream_get_latency(stream_, &us, &negative) < 0 || negative) return 0;
    return static_cast<double>(us) / 1e6;
  }

 private:
  // The client library's lock, held for one short step.
  struct Locked {
    explicit Locked(pa_threaded_mainloop* m) : m_(m) { pa_threaded_mainloop_lock(m_); }
    ~Locked() { pa_threaded_mainloop_unlock(m_); }
    pa_threaded_mainloop* m_;
  };

  static bool is_bad_context(int s) { return s == PA_CONTEXT_FAILED || s == PA_CONTEXT_TERMINATED; }
  static bool is_bad_stream(int s) { return s == PA_STREAM_FAILED || s == PA_STREAM_TERMINATED; }

  // `connecting`: a failure is of the connection (which may have met a
  // server that takes no more), else of the stream the server turned down.
  template <class State, class Bad>
  std::expected<void, Failure> await(Clock::time_point deadline, State state, int good, Bad bad, bool connecting) {
    bool answered = false;
    {
      std::unique_lock l(m_);
      answered = cv_.wait_until(l, deadline, [&] { return state() == good || bad(state()); });
    }
    if (!answered) return std::unexpected(failure(K::NotAnswering, "the sound server did not answer"));
    // Our own lock is let go first: the library's thread takes it while
    // holding its own.
    if (state() != good) {
      int error = 0;
      {
        Locked pl(loop_);
        error = pa_context_errno(context_);
      }
      return std::unexpected(connecting ? not_reached(error) : failure(K::Unreachable, pa_strerror(error)));
    }
    return {};
  }

  bool healthy() {
    return stream_ && pa_stream_get_state(stream_) == PA_STREAM_READY && pa_context_get_state(context_) == PA_CONTEXT_READY;
  }

  // The server is known to be answering as of now.
  void moved() { last_moved_.store(Clock::now().time_since_epoch().count()); }

  static void on_context(pa_context* c, void* self) {
    auto* s = static_cast<PulseSink*>(self);
    s->context_state_.store(pa_context_get_state(c));
    s->notify();
  }
  static void on_stream(pa_stream* st, void* self) {
    auto* s = static_cast<PulseSink*>(self);
    s->stream_state_.store(pa_stream_get_state(st));
    s->notify();
  }
  static void on_asked(pa_stream*, std::size_t, void* self) { static_cast<PulseSink*>(self)->moved(); }
  void notify() {
    std::lock_guard l(m_);
    cv_.notify_all();
  }

  void close() {
    if (!loop_) return;
    {
      Locked l(loop_);
      if (stream_) {
        pa_stream_set_state_callback(stream_, nullptr, nullptr);
        pa_stream_set_write_callback(stream_, nullptr, nullptr);
        pa_stream_disconnect(stream_);
        pa_stream_unref(stream_);
        stream_ = nullptr;
      }
      if (context_) {
        pa_context_set_state_callback(context_, nullptr, nullptr);
        pa_context_disconnect(context_);
        pa_context_unref(context_);
        context_ = nullptr;
      }
    }
    // The library's thread only polls its sockets, so it ends at once.
    pa_threaded_mainloop_stop(loop_);
    pa_threaded_mainloop_free(loop_);
    loop_ = nullptr;
  }

  Format format_;
  pa_threaded_mainloop* loop_ = nullptr;
  pa_context* context_ = nullptr;
  pa_stream* stream_ = nullptr;
  std::mutex m_;
  std::condition_variable cv_;
  std::atomic<int> context_state_{PA_CONTEXT_UNCONNECTED};
  std::atomic<int> stream_state_{PA_STREAM_UNCONNECTED};
  std::atomic<Clock::rep> last_moved_{0};
};

}  // namespace

std::expected<std::unique_ptr<Sink>, Failure> open_default(Format format, std::string_view application,
                                                           std::string_view what) {
  if (format.channels < 1 || format.channels > 2 || format.rate < 1 || format.rate > kMaxRate)
    return std::unexpected(failure(K::Unreachable, "unsupported sound format"));
  auto sink = std::make_unique<PulseSink>(format);
  if (auto r = sink->open(application, what); !r) return std::unexpected(r.error());
  return std::unique_ptr<Sink>(std::move(sink));
}

}  // namespace platform::audio_out
