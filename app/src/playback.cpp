#include "quorvelle_app_lib/playback.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <optional>
#include <vector>

#include "quorvelle_app_lib/app_log.hpp"
#include "quorvelle_app_lib/band_levels.hpp"
#include "quorvelle_app_lib/crash_log.hpp"
#include "sample_analysis/decode.hpp"

namespace quorvelle_app_lib::playback {
namespace {

using Clock = std::chrono::steady_clock;
namespace out = platform::audio_out;

// Each write hands the output 20 ms: between two of them the player reads
// its commands, so a pause or a new sound waits at most that long.
constexpr double kChunkSeconds = 0.02;
// The page's media elements tell their time about this often.
constexpr auto kTimeEvery = std::chrono::milliseconds(33);
// While the last sound drains the player looks this often whether it has.
constexpr auto kDrainPoll = std::chrono::milliseconds(10);
// Every sound goes out in one format, so one output stream serves a whole
// walk through a folder: a stream that starts anew for each sound waits on
// some servers for the output to take it up, and costs a connection each time.
constexpr out::Format kFormat{48000, 2};
// The stream is let go after this long without sound.
constexpr auto kKeepIdle = std::chrono::seconds(30);

// One play under way.
struct Current {
  std::uint64_t id = 0;
  Emit emit;
  sample_analysis::decode::Stream stream;
  std::unique_ptr<out::Sink> sink;
  double duration = 0;
  double base = 0;            // where the frames written since the last start or seek begin, in seconds
  std::uint64_t written = 0;  // frames of the sound written since then
  std::uint64_t padding = 0;  // frames of silence written after the sound's end
  bool paused = false;
  bool draining = false;
  Clock::time_point drain_deadline{};
  Clock::time_point last_time{};
  band_levels::Analyser analyser;
  std::vector<float> ring;  // the mono signal of the last frames written
  std::uint64_t ring_total = 0;

  Current(std::uint64_t i, Emit e, sample_analysis::decode::Stream s)
      : id(i), emit(std::move(e)), stream(std::move(s)), analyser(stream.sample_rate()),
        ring(std::max<std::size_t>(stream.sample_rate(), 2 * band_levels::kFftSize), 0.0f) {}

  double rate() const { return stream.sample_rate(); }

  // Frames written that are heard by now.
  double heard_frames() {
    const double queued = sink ? sink->latency_seconds() * rate() : 0;
    return std::clamp(static_cast<double>(written + padding) - queued, 0.0, static_cast<double>(written));
  }
  double heard() { return base + heard_frames() / rate(); }

  dto::PreviewEventDto event(std::string kind, double time) const {
    dto::PreviewEventDto e;
    e.play = id;
    e.kind = std::move(kind);
    e.time = duration > 0 ? std::min(time, duration) : time;
    e.duration = duration;
    return e;
  }
  void tell(std::string kind, double time) { emit(event(std::move(kind), time)); }

  void remember(const float* frames, std::size_t n) {
    const std::size_t c = stream.channels();
    for (std::size_t i = 0; i < n; ++i) {
      float x = frames[i * c];
      if (c == 2) x = (x + frames[i * c + 1]) / 2;
      ring[ring_total++ % ring.size()] = x;
    }
  }
  // A new place or a new start: what was remembered is not what comes next.
  void forget() {
    std::fill(ring.begin(), ring.end(), 0.0f);
    ring_total = 0;
    analyser.reset();
  }

  void tell_time() {
    const double frames = heard_frames();
    auto e = event("time", base + frames / rate());
    // The levels of the last spectrum's worth heard.
    const std::uint64_t heard_end = ring_total - std::min<std::uint64_t>(ring_total, written - static_cast<std::uint64_t>(frames));
    std::vector<float> recent(band_levels::kFftSize, 0.0f);
    const std::uint64_t take = std::min<std::uint64_t>({heard_end, band_levels::kFftSize, ring.size()});
    for (std::uint64_t i = 0; i < take; ++i)
      recent[band_levels::kFftSize - take + i] = ring[(heard_end - take + i) % ring.size()];
    const auto levels = analyser.measure(recent);
    e.low = levels.low;
    e.mid = levels.mid;
    e.high = levels.high;
    emit(e);
    last_time = Clock::now();
  }
};

dto::PreviewEventDto failure(std::uint64_t id, std::uint32_t code) {
  dto::PreviewEventDto e;
  e.play = id;
  e.kind = "error";
  e.error = code;
  return e;
}

}  // namespace

OpenSink default_output() {
  return [](out::Format f) { return out::open_default(f, "Quorvelle", "Preview"); };
}

Player::Player(OpenSink open_sink) : open_sink_(std::move(open_sink)) {}

Player::~Player() { shut_down(); }

void Player::post(Command c) {
  {
    std::lock_guard l(m_);
    if (down_) return;
    queue_.push_back(std::move(c));
    if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
  }
  cv_.notify_one();
}

void Player::play(std::uint64_t id, Source source, double position, Resolve resolve, Emit emit) {
  post({Command::Kind::Play, id, std::move(source), position, std::move(resolve), std::move(emit)});
}
void Player::pause(std::uint64_t id) { post({Command::Kind::Pause, id, {}, 0, {}, {}}); }
void Player::resume(std::uint64_t id) { post({Command::Kind::Resume, id, {}, 0, {}, {}}); }
void Player::seek(std::uint64_t id, double position) { post({Command::Kind::Seek, id, {}, position, {}, {}}); }
void Player::stop() { post({Command::Kind::Stop, 0, {}, 0, {}, {}}); }

void Player::shut_down() {
  std::thread t;
  {
    std::lock_guard l(m_);
    if (down_) return;
    down_ = true;
    queue_.push_back({Command::Kind::Quit, 0, {}, 0, {}, {}});
    t = std::move(thread_);
  }
  cv_.notify_one();
  if (t.joinable()) t.join();
}

void Player::run() {
  crash_log::set_thread_name("quorvelle-preview");
  std::optional<Current> cur;
  std::vector<float> buffer;
  // The output stream while nothing plays on it, and since when.
  std::unique_ptr<out::Sink> idle;
  Clock::time_point idle_since{};

  const auto open_output = [&](Current& c) {
    if (idle) {
      c.sink = std::move(idle);
      return true;
    }
    auto sink = open_sink_(kFormat);
    if (!sink) {
      app_log::log("The preview could not reach the sound output: " + sink.error());
      return false;
    }
    c.sink = std::move(*sink);
    return true;
  };
  // Lets the output go idle: what it still holds of a sound cut short is
  // dropped, so the sound stops at once.
  const auto set_aside = [&](Current& c, bool heard_out) {
    if (!c.sink) return;
    if (!heard_out) c.sink->flush();
    idle = std::move(c.sink);
    idle_since = Clock::now();
  };
  const auto end_current = [&](bool heard_out = false) {
    if (!cur) return;
    set_aside(*cur, heard_out);
    cur.reset();
  };
  const auto fail = [&](std::uint32_t code) {
    const auto e = failure(cur->id, code);
    auto emit = std::move(cur->emit);
    // An output that failed is not kept.
    cur->sink.reset();
    cur.reset();
    emit(e);
  };
  // Moves the sound to `seconds`; where the file cannot be sought, it goes on
  // from where its decoding stands.
  const auto place = [&](Current& c, double seconds) {
    if (c.stream.seek(seconds)) c.base = seconds;
    else c.base += static_cast<double>(c.written) / c.rate();
    c.written = 0;
    c.padding = 0;
    c.draining = false;
    c.forget();
  };

  const auto apply = [&](Command& cmd) {
    using K = Command::Kind;
    switch (cmd.kind) {
      case K::Quit:
        cur.reset();
        idle.reset();
        return;
      case K::Stop: end_current(); return;
      case K::Play: {
        end_current();
        const auto path = cmd.resolve ? cmd.resolve(cmd.source) : std::nullopt;
        auto stream = path ? sample_analysis::decode::Stream::open_as(*path, kFormat.rate, kFormat.channels)
                           : std::expected<sample_analysis::decode::Stream, sample_analysis::decode::DecodeError>(
                                 std::unexpected(sample_analysis::decode::DecodeError{}));
        if (!stream) {
          if (cmd.emit) cmd.emit(failure(cmd.id, kCannotPlay));
          return;
        }
        cur.emplace(cmd.id, std::move(cmd.emit), std::move(*stream));
        cur->duration = std::max(0.0, cur->stream.duration_seconds());
        const double at = std::isfinite(cmd.position) ? std::max(0.0, cmd.position) : 0.0;
        if (at > 0) place(*cur, at);
        cur->tell("loaded", cur->base);
        if (!open_output(*cur)) return fail(kOutputFailed);
        cur->tell("playing", cur->base);
        return;
      }
      case K::Pause: {
        if (!cur || cur->id != cmd.id || cur->paused) return;
        const double at = cur->heard();
        set_aside(*cur, false);
        place(*cur, at);
        cur->paused = true;
        cur->tell("paused", cur->base);
        return;
      }
      case K::Resume: {
        if (!cur || cur->id != cmd.id || !cur->paused) return;
        if (!open_output(*cur)) return fail(kOutputFailed);
        cur->paused = false;
        cur->tell("playing", cur->base);
        return;
      }
      case K::Seek: {
        if (!cur || cur->id != cmd.id) return;
        double at = std::isfinite(cmd.position) ? std::max(0.0, cmd.position) : 0.0;
        if (cur->duration > 0) at = std::min(at, cur->duration);
        if (cur->sink) cur->sink->flush();
        place(*cur, at);
        cur->tell("time", cur->base);
        return;
      }
    }
  };

  for (;;) {
    std::deque<Command> commands;
    {
      std::unique_lock l(m_);
      const auto any = [&] { return !queue_.empty(); };
      if (!cur || cur->paused) {
        if (!idle) cv_.wait(l, any);
        else if (!cv_.wait_until(l, idle_since + kKeepIdle, any)) idle.reset();
      } else if (cur->draining) {
        cv_.wait_for(l, kDrainPoll, any);
      }
      commands.swap(queue_);
    }
    for (auto& c : commands) {
      apply(c);
      if (c.kind == Command::Kind::Quit) return;
    }
    if (!cur || cur->paused) continue;

    Current& c = *cur;
    const std::size_t chunk = std::max<std::size_t>(1, static_cast<std::size_t>(c.rate() * kChunkSeconds));
    if (!c.draining) {
      buffer.resize(chunk * c.stream.channels());
      auto n = c.stream.read(buffer.data(), chunk);
      if (!n) {
        fail(kBrokeOff);
        continue;
      }
      if (*n == 0) {
        // The output starts only once it holds a little, so a sound shorter
        // than that is followed by silence to be heard at all.
        c.draining = true;
        std::fill(buffer.begin(), buffer.end(), 0.0f);
        if (auto w = c.sink->write(buffer.data(), chunk); !w) {
          fail(kOutputFailed);
          continue;
        }
        c.padding = chunk;
        c.drain_deadline = Clock::now() + std::chrono::milliseconds(static_cast<int>(c.sink->latency_seconds() * 1000) + 1000);
      } else {
        if (auto w = c.sink->write(buffer.data(), *n); !w) {
          fail(kOutputFailed);
          continue;
        }
        c.remember(buffer.data(), *n);
        c.written += *n;
      }
    }
    if (c.draining && (c.heard_frames() >= static_cast<double>(c.written) || Clock::now() >= c.drain_deadline)) {
      const double end = c.base + static_cast<double>(c.written) / c.rate();
      if (c.duration <= 0 || end > c.duration) c.duration = end;
      auto e = c.event("ended", c.duration);
      auto emit = std::move(c.emit);
      end_current(true);
      emit(e);
      continue;
    }
    if (Clock::now() - c.last_time >= kTimeEvery) c.tell_time();
  }
}

}  // namespace quorvelle_app_lib::playback
