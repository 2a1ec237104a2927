// The program's own player switching sounds, heard at a PulseAudio null
// sink's monitor: a server of the bench's own (private runtime folder), a
// quiet sound playing, then a loud one asked for; the time from the ask to
// the first loud frame at the monitor. Cases: the first switch of a fresh
// player (its output opened for the quiet sound), 50–200 ms after the quiet
// one said "playing" (`first_switch`); a later switch of one player
// (`later_switch`); a new sound asked for after a flood of 10,000 preview
// commands sent at once (`after_flood`). The baseline is the same loud sound
// written straight to a bare stream of the server's own simple API, from its
// first write (`baseline_ms`). One JSON line per case: `median_ms`, `p90_ms`,
// `baseline_ms`, `ratio` (median / baseline), `n`.
//
//   player_switch [rounds]

#include <pulse/error.h>
#include <pulse/simple.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "quorvelle_app_lib/playback.hpp"
#include "testing/audio.hpp"
#include "testing/sound_server.hpp"
#include "testing/temp_dir.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using namespace quorvelle_app_lib;
namespace fx = testing_support::audio;

constexpr std::uint32_t kRate = 48000;
constexpr auto kBound = std::chrono::seconds(10);

// Listens at the sink's monitor in 5 ms pieces and tells when the first
// loud frame after an ask was heard.
class Monitor {
 public:
  Monitor() {
    pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, kRate, 1};
    pa_buffer_attr attr{};
    attr.maxlength = static_cast<std::uint32_t>(-1);
    attr.fragsize = kPiece * sizeof(float);
    int error = 0;
    s_ = pa_simple_new(nullptr, "player_switch", PA_STREAM_RECORD, "@DEFAULT_MONITOR@", "monitor", &spec, nullptr, &attr, &error);
    if (s_) thread_ = std::thread([this] { run(); });
  }
  ~Monitor() {
    done_ = true;
    if (thread_.joinable()) thread_.join();
    if (s_) pa_simple_free(s_);
  }
  bool ok() const { return s_ != nullptr; }
  // From now on, the first loud frame is waited for.
  void arm() {
    std::lock_guard l(m_);
    armed_ = true;
    heard_.reset();
  }
  std::optional<Clock::time_point> wait_loud() {
    std::unique_lock l(m_);
    cv_.wait_for(l, kBound, [&] { return heard_.has_value(); });
    armed_ = false;
    return heard_;
  }

 private:
  static constexpr std::size_t kPiece = kRate / 200;
  void run() {
    std::vector<float> piece(kPiece);
    while (!done_) {
      int error = 0;
      if (pa_simple_read(s_, piece.data(), piece.size() * sizeof(float), &error) < 0) return;
      const auto now = Clock::now();
      std::lock_guard l(m_);
      if (!armed_ || heard_) continue;
      for (std::size_t i = 0; i < piece.size(); ++i)
        if (std::fabs(piece[i]) > 0.5f) {
          heard_ = now - std::chrono::microseconds(static_cast<long>((piece.size() - i) * 1e6 / kRate));
          cv_.notify_all();
          break;
        }
    }
  }
  pa_simple* s_ = nullptr;
  std::thread thread_;
  std::atomic<bool> done_{false};
  std::mutex m_;
  std::condition_variable cv_;
  bool armed_ = false;
  std::optional<Clock::time_point> heard_;
};

struct Events {
  std::mutex m;
  std::condition_variable cv;
  std::vector<std::pair<std::uint64_t, std::string>> seen;
  playback::Emit emit() {
    return [this](const dto::PreviewEventDto& e) {
      std::lock_guard l(m);
      seen.emplace_back(e.play, e.kind);
      cv.notify_all();
    };
  }
  bool wait(std::uint64_t play, const std::string& kind) {
    std::unique_lock l(m);
    return cv.wait_for(l, kBound, [&] {
      return std::any_of(seen.begin(), seen.end(), [&](const auto& s) { return s.first == play && s.second == kind; });
    });
  }
};

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double pick(std::vector<double> v, double q) {
  if (v.empty()) return NAN;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<std::size_t>(q * static_cast<double>(v.size() - 1) + 0.5))];
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 12;
  testing_support::TempDir dir;
  testing_support::SoundServer server(dir / "run");
  if (!server.ready()) {
    std::fprintf(stderr, "player_switch: PulseAudio could not be started\n");
    return 1;
  }
  ::setenv("PULSE_SERVER", server.address().c_str(), 1);
  dir.write("quiet.wav", fx::wav16(fx::sine(220, 20.0, kRate, 2, 0.1), kRate, 2));
  dir.write("loud.wav", fx::wav16(fx::sine(330, 20.0, kRate, 2, 0.9), kRate, 2));
  const auto loud_frames = fx::sine(330, 1.0, kRate, 2, 0.9);
  const playback::Finder files{dir.path(), [&](const playback::Source& s) { return std::optional(dir / s.key); },
                               [](const std::filesystem::path& p) -> std::optional<platform::fs::RegularFile> {
                                 auto f = platform::fs::RegularFile::open(p);
                                 if (!f) return std::nullopt;
                                 return std::move(*f);
                               }};
  Monitor monitor;
  if (!monitor.ok()) {
    std::fprintf(stderr, "player_switch: the sink's monitor could not be read\n");
    return 1;
  }

  // The baseline: a bare stream's first write of the loud sound.
  std::vector<double> baseline;
  for (int r = 0; r < rounds; ++r) {
    pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, kRate, 2};
    int error = 0;
    pa_simple* s = pa_simple_new(nullptr, "player_switch", PA_STREAM_PLAYBACK, nullptr, "baseline", &spec, nullptr, nullptr, &error);
    if (!s) break;
    monitor.arm();
    const auto t0 = Clock::now();
    std::thread writer([&] {
      (void)pa_simple_write(s, loud_frames.data(), loud_frames.size() * sizeof(float), &error);
      (void)pa_simple_drain(s, &error);
    });
    if (const auto at = monitor.wait_loud()) baseline.push_back(ms(*at - t0));
    writer.join();
    pa_simple_free(s);
  }
  const double base = pick(baseline, 0.5);

  const auto report = [&](const char* name, const std::vector<double>& v) {
    const double median = pick(v, 0.5);
    std::printf(R"({"case":"%s","median_ms":%.1f,"p90_ms":%.1f,"baseline_ms":%.1f,"ratio":%.2f,"n":%zu})" "\n", name, median,
                pick(v, 0.9), base, median / base, v.size());
    std::fflush(stdout);
  };
  // A quiet sound, then the loud one `wait_ms` after the quiet one said "playing".
  std::uint64_t id = 0;
  const auto switch_once = [&](playback::Player& player, Events& events, int wait_ms,
                               const std::function<void()>& before = {}) -> std::optional<double> {
    const std::uint64_t quiet = ++id;
    player.play(quiet, {"quorvelle-audio", "quiet.wav"}, 0, files, events.emit());
    if (!events.wait(quiet, "playing")) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(wait_ms));
    if (before) before();
    monitor.arm();
    const auto t0 = Clock::now();
    player.play(++id, {"quorvelle-audio", "loud.wav"}, 0, files, events.emit());
    const auto at = monitor.wait_loud();
    if (!at) return std::nullopt;
    return ms(*at - t0);
  };

  std::vector<double> first, later, flood;
  for (int r = 0; r < rounds; ++r) {
    Events events;
    playback::Player player;
    if (const auto t = switch_once(player, events, 50 + (150 * r) / std::max(1, rounds - 1))) first.push_back(*t);
    player.stop();
    player.shut_down();
  }
  report("first_switch", first);
  {
    Events events;
    playback::Player player;
    (void)switch_once(player, events, 100);
    for (int r = 0; r < rounds; ++r)
      if (const auto t = switch_once(player, events, 50 + (150 * r) / std::max(1, rounds - 1))) later.push_back(*t);
    player.shut_down();
  }
  report("later_switch", later);
  {
    Events events;
    playback::Player player;
    for (int r = 0; r < std::max(1, rounds / 4); ++r) {
      const auto t = switch_once(player, events, 100, [&] {
        // Rows clicked through far faster than any sound starts: each a play, a seek and a pause.
        for (int i = 0; i < 10'000 / 3; ++i) {
          player.play(++id, {"quorvelle-audio", "quiet.wav"}, 0, files, events.emit());
          player.seek(id, 1.0);
          player.pause(id);
        }
      });
      if (t) flood.push_back(*t);
    }
    player.shut_down();
  }
  report("after_flood", flood);
  return 0;
}
