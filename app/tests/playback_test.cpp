// The program's own preview player, against an output of the test's own
// that has room for each write only when the test lets it: where the player
// stands is then known exactly, whatever the machine's speed. Every wait here
// ends in a failure after kBound rather than hang.

#include "quorvelle_app_lib/playback.hpp"

#include <gtest/gtest.h>
#include <unistd.h>
#include <fcntl.h>

#include <chrono>
#include <climits>
#include <cmath>
#include <condition_variable>
#include <future>
#include <mutex>
#include <numbers>
#include <optional>
#include <set>
#include <thread>
#include <vector>

#include "common/json.hpp"
#include "library/store/library.hpp"
#include "quorvelle_app_lib/audio.hpp"
#include "quorvelle_app_lib/band_levels.hpp"
#include "quorvelle_app_lib/blocking_pool.hpp"
#include "quorvelle_app_lib/commands/table.hpp"
#include "quorvelle_app_lib/dispatch.hpp"
#include "quorvelle_app_lib/shell.hpp"
#include "quorvelle_app_lib/state.hpp"
#include "testing/audio.hpp"
#include "testing/fs_hooks.hpp"
#include "testing/sound_server.hpp"
#include "testing/test_drive.hpp"
#include "testing/temp_dir.hpp"

namespace {

using namespace quorvelle_app_lib;
using playback::Player;
using testing_support::TempDir;
namespace fx = testing_support::audio;
namespace out = platform::audio_out;

// The player's one output format: a 48 kHz mono file comes through unchanged, spread over both channels.
constexpr std::uint32_t kRate = 48000;  // 960 frames a write
// Long past anything the player takes on a busy machine: a wait this long
// means what was waited for never comes.
constexpr auto kBound = std::chrono::seconds(20);

// Every sink the player opens writes here.
struct Output {
  std::mutex m;
  std::condition_variable cv;
  std::vector<std::vector<float>> sinks;  // what each opened sink was given
  int writes = 0;
  int allowed = INT_MAX;  // writes taken before the output has no more room
  bool waiting = false;   // the player found no room
  double latency = 0;
  std::optional<out::Failure::Kind> refuse_open;  // how an open fails
  int fail_write_at = -1;
  out::Failure::Kind write_failure = out::Failure::Kind::Lost;  // how that write fails
  int flushes = 0;
  bool uneven = false;  // a frame whose channels differed
  out::Format format;

  void allow(int n) {
    std::lock_guard l(m);
    allowed = n;
    cv.notify_all();
  }
  void wait_until_waiting(int at_writes) {
    std::unique_lock l(m);
    ASSERT_TRUE(cv.wait_for(l, kBound, [&] { return waiting && writes == at_writes; })) << "no write waited at " << at_writes;
  }
  void wait_flushed(int n) {
    std::unique_lock l(m);
    ASSERT_TRUE(cv.wait_for(l, kBound, [&] { return flushes >= n; })) << "no flush";
  }
  std::vector<float> sink(std::size_t i) {
    std::lock_guard l(m);
    return i < sinks.size() ? sinks[i] : std::vector<float>{};
  }
};

class TestSink : public out::Sink {
 public:
  TestSink(Output& o, std::size_t index, std::uint16_t channels) : o_(o), index_(index), channels_(channels) {}
  std::expected<std::size_t, out::Failure> write(const float* data, std::size_t frames) override {
    std::unique_lock l(o_.m);
    o_.waiting = o_.writes >= o_.allowed;
    o_.cv.notify_all();
    if (o_.waiting) return 0;
    if (o_.writes++ == o_.fail_write_at) return std::unexpected(out::Failure{o_.write_failure, "the device went away"});
    // The left channel is kept; the right must be the same.
    for (std::size_t i = 0; i < frames; ++i) {
      o_.sinks[index_].push_back(data[i * channels_]);
      if (channels_ == 2 && data[i * 2 + 1] != data[i * 2]) o_.uneven = true;
    }
    return frames;
  }
  void flush() override {
    std::lock_guard l(o_.m);
    ++o_.flushes;
    o_.cv.notify_all();
  }
  double latency_seconds() override {
    std::lock_guard l(o_.m);
    return o_.latency;
  }

 private:
  Output& o_;
  std::size_t index_;
  std::uint16_t channels_;
};

playback::OpenSink to(Output& o) {
  return [&o](out::Format f) -> std::expected<std::unique_ptr<out::Sink>, out::Failure> {
    std::lock_guard l(o.m);
    if (o.refuse_open) return std::unexpected(out::Failure{*o.refuse_open, "Connection refused"});
    o.sinks.emplace_back();
    o.format = f;
    return std::make_unique<TestSink>(o, o.sinks.size() - 1, f.channels);
  };
}

// The events the player told, in order.
struct Heard {
  std::mutex m;
  std::condition_variable cv;
  std::vector<dto::PreviewEventDto> events;

  playback::Emit emit() {
    return [this](const dto::PreviewEventDto& e) {
      std::lock_guard l(m);
      events.push_back(e);
      cv.notify_all();
    };
  }
  dto::PreviewEventDto wait_for(std::uint64_t play, const std::string& kind, std::size_t nth = 1) {
    std::unique_lock l(m);
    dto::PreviewEventDto found;
    const bool came = cv.wait_for(l, kBound, [&] {
      std::size_t n = 0;
      for (const auto& e : events)
        if (e.play == play && e.kind == kind && ++n == nth) {
          found = e;
          return true;
        }
      return false;
    });
    if (!came) ADD_FAILURE() << "play " << play << " never told \"" << kind << "\" #" << nth;
    return found;
  }
  std::vector<std::string> kinds(std::uint64_t play) {
    std::lock_guard l(m);
    std::vector<std::string> k;
    for (const auto& e : events)
      if (e.play == play && (k.empty() || k.back() != e.kind)) k.push_back(e.kind);
    return k;
  }
};

// Shuts the player down, which must return even while its output or a read
// is held, and gives how many events had been told by then: nothing more may
// come after it.
std::size_t shut_down_unheld(std::unique_ptr<Player>& player, Heard& told) {
  if (!testing_support::ends_within([p = player.get()] { p->shut_down(); }, kBound)) {
    ADD_FAILURE() << "the shut-down was held";
    (void)player.release();
  }
  std::lock_guard l(told.m);
  return told.events.size();
}

// Each frame holds its own index, so where the sound stands can be read off it.
std::vector<float> ramp(std::size_t frames) {
  std::vector<float> r(frames);
  for (std::size_t i = 0; i < frames; ++i) r[i] = static_cast<float>(i) / 65536.0f;
  return r;
}
std::size_t index_of(float x) { return static_cast<std::size_t>(std::lround(x * 65536.0f)); }

class PlaybackTest : public ::testing::Test {
 protected:
  TempDir dir;
  Output output;
  Heard heard;
  std::filesystem::path second = dir.write("second.wav", fx::wav_float(ramp(kRate), kRate, 1));

  // By the folder's name only: a sound's reading may outlive the test.
  playback::Finder files() { return files_in(dir.path()); }
  static playback::Finder files_in(const std::filesystem::path& root) {
    return {root, [root](const playback::Source& s) -> std::optional<std::filesystem::path> { return root / s.key; },
            opened};
  }
  static std::optional<platform::fs::RegularFile> opened(const std::filesystem::path& p) {
    auto f = platform::fs::RegularFile::open(p);
    if (!f) return std::nullopt;
    return std::move(*f);
  }
};

TEST_F(PlaybackTest, ASoundPlaysWholeToItsEndAndTellsItsTimeOnTheWay) {
  Player player(to(output));
  player.play(1, {"quorvelle-audio", "second.wav"}, 0, files(), heard.emit());
  const auto ended = heard.wait_for(1, "ended");
  EXPECT_DOUBLE_EQ(ended.time, 1.0);
  EXPECT_DOUBLE_EQ(ended.duration, 1.0);
  EXPECT_EQ(heard.kinds(1), (std::vector<std::string>{"loaded", "playing", "time", "ended"}));
  EXPECT_EQ(output.format.rate, 48000u);
  EXPECT_EQ(output.format.channels, 2);
  EXPECT_FALSE(output.uneven);
  // Every frame in order, then a little silence that lets a short sound start.
  const auto got = output.sink(0);
  ASSERT_GE(got.size(), kRate);
  for (std::size_t i = 0; i < kRate; ++i) ASSERT_EQ(index_of(got[i]), i);
  for (std::size_t i = kRate; i < got.size(); ++i) ASSERT_EQ(got[i], 0.0f);
  // The times it told only go forward.
  double last = 0;
  for (const auto& e : heard.events) {
    EXPECT_GE(e.time, last);
    last = e.time;
  }
}

TEST_F(PlaybackTest, APauseKeepsThePlaceHeardAndAResumeOrASeekGoesOnFromIt) {
  output.allowed = 10;
  output.latency = 0.05;  // 2400 frames written but not yet heard
  Player player(to(output));
  player.play(7, {"quorvelle-audio", "second.wav"}, 0, files(), heard.emit());
  output.wait_until_waiting(10);
  player.pause(7);
  // 10 writes of 960 frames, less what was not heard yet (0.05 s).
  EXPECT_DOUBLE_EQ(heard.wait_for(7, "paused").time, (10 * 960 - 2400) / double(kRate));

  // Paused, a seek only moves the place; the resume plays from there. The
  // times told so far are counted before the seek: its own may come at once.
  const std::size_t times_before = [&] {
    std::lock_guard l(heard.m);
    std::size_t n = 0;
    for (const auto& e : heard.events) n += e.play == 7 && e.kind == "time";
    return n;
  }();
  player.seek(7, 0.5);
  EXPECT_DOUBLE_EQ(heard.wait_for(7, "time", 1 + times_before).time, 0.5);
  output.latency = 0;
  output.allow(INT_MAX);
  player.resume(7);
  heard.wait_for(7, "ended");
  // The same output stream goes on, from the place sought.
  const auto all = output.sink(0);
  ASSERT_EQ(all.size(), 10u * 960 + kRate / 2 + 960);  // then the silence after the end
  EXPECT_EQ(index_of(all[10 * 960]), kRate / 2);
  EXPECT_EQ(index_of(all[10 * 960 + kRate / 2 - 1]), kRate - 1);
  EXPECT_EQ(output.sinks.size(), 1u);
  EXPECT_GE(output.flushes, 1);  // what was queued at the pause was dropped
}

TEST_F(PlaybackTest, ASeekWhilePlayingGoesOnFromTheNewPlaceToTheEnd) {
  dir.write("long.wav", fx::wav_float(ramp(kRate * 20), kRate, 1));
  output.allowed = 5;
  Player player(to(output));
  player.play(3, {"quorvelle-audio", "long.wav"}, 0, files(), heard.emit());
  output.wait_until_waiting(5);
  const std::size_t before = output.sink(0).size();
  player.seek(3, 12);
  output.allow(INT_MAX);
  EXPECT_DOUBLE_EQ(heard.wait_for(3, "ended").time, 20.0);
  const auto got = output.sink(0);
  // What was written when the seek came, then the sound from 12 s on.
  EXPECT_EQ(index_of(got[before]), 12 * kRate);
  EXPECT_EQ(index_of(got[before + 8 * kRate - 1]), 20 * kRate - 1);
  EXPECT_GE(output.flushes, 1);
}

TEST_F(PlaybackTest, ANewPlayEndsTheOldOneAndCommandsForAnotherPlayAreIgnored) {
  dir.write("first.wav", fx::wav_float(ramp(kRate * 4), kRate, 1));
  output.allowed = 3;
  Player player(to(output));
  player.play(1, {"quorvelle-audio", "first.wav"}, 0, files(), heard.emit());
  output.wait_until_waiting(3);
  player.play(2, {"quorvelle-audio", "second.wav"}, 0.25, files(), heard.emit());
  player.pause(1);  // the old play's word changes nothing now
  output.allow(INT_MAX);
  EXPECT_DOUBLE_EQ(heard.wait_for(2, "loaded").time, 0.25);
  heard.wait_for(2, "ended");
  {
    std::lock_guard l(heard.m);
    bool second_began = false;
    for (const auto& e : heard.events) {
      second_began = second_began || e.play == 2;
      if (second_began) EXPECT_EQ(e.play, 2u) << e.kind;
      EXPECT_NE(e.kind, "paused");
    }
  }
  // One output stream for both: the second sound follows the cut first one.
  const auto all = output.sink(0);
  EXPECT_EQ(index_of(all[3 * 960]), kRate / 4);
  EXPECT_EQ(output.sinks.size(), 1u);
}

TEST_F(PlaybackTest, WhatCannotPlaySaysWhy) {
  dir.write("notes.wav", "These are my notes, not audio at all.\n");
  using F = out::Failure::Kind;
  struct Case {
    const char* key;
    std::optional<F> refuse_open;
    int fail_write_at;
    F write_failure;
    std::vector<std::string> kinds;
    std::uint32_t code;
  };
  // Only an output that cannot be reached at all is told apart as such: a
  // server that is there and stops answering, at the open or while it plays,
  // or that drops the sound, is one the page must not reach either.
  const std::vector<Case> cases = {
      {"gone.wav", std::nullopt, -1, F::Lost, {"error"}, playback::kCannotPlay},
      {"notes.wav", std::nullopt, -1, F::Lost, {"error"}, playback::kCannotPlay},
      {"second.wav", F::Unreachable, -1, F::Lost, {"loaded", "error"}, playback::kOutputFailed},
      {"second.wav", F::NotAnswering, -1, F::Lost, {"loaded", "error"}, playback::kOutputNotAnswering},
      {"second.wav", std::nullopt, 2, F::NotAnswering, {"loaded", "playing", "error"}, playback::kOutputNotAnswering},
      {"second.wav", std::nullopt, 2, F::Lost, {"loaded", "playing", "error"}, playback::kOutputNotAnswering},
  };
  Player player(to(output));
  std::uint64_t id = 0;
  for (const auto& c : cases) {
    {
      std::lock_guard l(output.m);
      output.refuse_open = c.refuse_open;
      output.writes = 0;
      output.fail_write_at = c.fail_write_at;
      output.write_failure = c.write_failure;
    }
    player.play(++id, {"quorvelle-audio", c.key}, 0, files(), heard.emit());
    EXPECT_EQ(heard.wait_for(id, "error").error, c.code) << c.key;
    auto kinds = heard.kinds(id);
    std::erase(kinds, "time");
    EXPECT_EQ(kinds, c.kinds) << c.key;
  }
  // A failed output is not kept: the next play asks for one anew, and plays.
  std::size_t opened = 0;
  {
    std::lock_guard l(output.m);
    output.refuse_open.reset();
    output.fail_write_at = -1;
    opened = output.sinks.size();
  }
  player.play(++id, {"quorvelle-audio", "second.wav"}, 0, files(), heard.emit());
  EXPECT_DOUBLE_EQ(heard.wait_for(id, "ended").duration, 1.0);
  EXPECT_EQ(output.sink(opened).size(), kRate + 960u);
}

TEST_F(PlaybackTest, AShutDownEndsThePlayerWithAPlayUnderWay) {
  output.allowed = 2;
  auto player = std::make_unique<Player>(to(output));
  player->play(1, {"quorvelle-audio", "second.wav"}, 0, files(), heard.emit());
  output.wait_until_waiting(2);
  std::thread releaser([&] { output.allow(INT_MAX); });
  player->shut_down();
  releaser.join();
  const auto told = [&] {
    std::lock_guard l(heard.m);
    return heard.events.size();
  }();
  player->play(2, {"quorvelle-audio", "second.wav"}, 0, files(), heard.emit());
  player.reset();
  std::lock_guard l(heard.m);
  EXPECT_EQ(heard.events.size(), told);
  EXPECT_TRUE(std::none_of(heard.events.begin(), heard.events.end(), [](const auto& e) { return e.play == 2; }));
}

// An output whose opening, or whose writes, never return until the test lets
// them: the player's shut-down returns all the same, and once the output has
// let the player's thread go, and the thread has let go of the play, nothing
// of the play is told.
TEST_F(PlaybackTest, AShutDownReturnsWhileTheOutputNeverDoesAndNothingIsToldAfterIt) {
  enum class Held { Open, Write };
  for (const Held held : {Held::Open, Held::Write}) {
    SCOPED_TRACE(held == Held::Open ? "its opening held" : "its writes held");
    struct Gate {
      std::mutex m;
      std::condition_variable cv;
      bool inside = false, open = false;
      void hold() {
        std::unique_lock l(m);
        inside = true;
        cv.notify_all();
        cv.wait(l, [&] { return open; });
      }
    };
    auto gate = std::make_shared<Gate>();
    struct HeldSink : out::Sink {
      std::shared_ptr<Gate> gate;
      std::expected<std::size_t, out::Failure> write(const float*, std::size_t frames) override {
        gate->hold();
        return frames;
      }
      void flush() override {}
      double latency_seconds() override { return 0; }
    };
    const playback::OpenSink opens = [gate, held](out::Format) -> std::expected<std::unique_ptr<out::Sink>, out::Failure> {
      if (held == Held::Open) gate->hold();
      auto sink = std::make_unique<HeldSink>();
      sink->gate = held == Held::Write ? gate : std::make_shared<Gate>();
      if (held == Held::Open) sink->gate->open = true;
      return sink;
    };
    Heard told;
    auto token = std::make_shared<int>(0);
    const std::weak_ptr<int> kept = token;
    auto player = std::make_unique<Player>(opens);
    player->play(1, {"quorvelle-audio", "second.wav"}, 0, files(), [token, emit = told.emit()](const auto& e) { emit(e); });
    token.reset();
    {
      std::unique_lock l(gate->m);
      ASSERT_TRUE(gate->cv.wait_for(l, kBound, [&] { return gate->inside; }));
    }
    const std::size_t said = shut_down_unheld(player, told);
    {
      std::lock_guard l(gate->m);
      gate->open = true;
      gate->cv.notify_all();
    }
    for (const auto until = std::chrono::steady_clock::now() + kBound; !kept.expired() && std::chrono::steady_clock::now() < until;)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_TRUE(kept.expired()) << "the player's thread never let go of the play";
    std::lock_guard l(told.m);
    EXPECT_EQ(told.events.size(), said);
  }
}

// Holds the player's thread inside one event until the test lets it go, so
// that the commands sent meanwhile wait in its queue.
struct Gate {
  std::mutex m;
  std::condition_variable cv;
  bool held = false, open = false;
  playback::Emit holding(playback::Emit inner, std::string kind) {
    return [this, inner = std::move(inner), kind = std::move(kind)](const dto::PreviewEventDto& e) {
      inner(e);
      if (e.kind != kind) return;
      std::unique_lock l(m);
      held = true;
      cv.notify_all();
      cv.wait_for(l, kBound, [&] { return open; });
    };
  }
  bool wait_held() {
    std::unique_lock l(m);
    return cv.wait_for(l, kBound, [&] { return held; });
  }
  void release() {
    std::lock_guard l(m);
    open = true;
    cv.notify_all();
  }
};

TEST_F(PlaybackTest, AStopOrANewerPlayVoidsEveryCommandSentBeforeIt) {
  struct Case {
    const char* name;
    bool stop_last;             // else a last play follows the flood
    std::set<std::string> found;  // the sounds the player went looking for
  };
  for (const auto& c : {Case{"a newer play", false, {"second.wav", "last.wav"}},
                        Case{"a stop", true, {"second.wav"}}}) {
    SCOPED_TRACE(c.name);
    dir.write("last.wav", fx::wav_float(ramp(kRate / 10), kRate, 1));
    std::mutex looked_m;
    std::multiset<std::string> looked;
    auto counted = files();
    counted.locate = [&, locate = counted.locate](const playback::Source& s) {
      {
        std::lock_guard l(looked_m);
        looked.insert(s.key);
      }
      return locate(s);
    };
    Heard told;
    Gate gate;
    Player player(to(output));
    player.play(1, {"quorvelle-audio", "second.wav"}, 0, counted, gate.holding(told.emit(), "playing"));
    ASSERT_TRUE(gate.wait_held());
    // A flood of clicks on other rows, and their pauses and seeks.
    std::uint64_t id = 1;
    for (int i = 0; i < 500; ++i) {
      player.play(++id, {"quorvelle-audio", "first-" + std::to_string(i) + ".wav"}, 0, counted, told.emit());
      player.seek(id, 0.5);
      player.pause(id);
    }
    if (c.stop_last) player.stop();
    else player.play(++id, {"quorvelle-audio", "last.wav"}, 0, counted, told.emit());
    gate.release();
    if (!c.stop_last) EXPECT_DOUBLE_EQ(told.wait_for(id, "ended").duration, 0.1);
    else output.wait_flushed(1);  // the stop came to play 1
    player.shut_down();
    std::lock_guard l(looked_m);
    EXPECT_EQ(std::set<std::string>(looked.begin(), looked.end()), c.found);
    EXPECT_EQ(looked.size(), c.found.size());
    std::lock_guard t(told.m);
    for (const auto& e : told.events) EXPECT_TRUE(e.play == 1 || e.play == id) << e.play << " " << e.kind;
  }
}

TEST_F(PlaybackTest, APlacePastTheEndEndsTheSoundAtItsOwnLength) {
  // Asked at the start, sought while it plays, and sought while paused.
  enum class When { AtTheStart, Playing, Paused };
  std::uint64_t id = 0;
  for (const When when : {When::AtTheStart, When::Playing, When::Paused}) {
    SCOPED_TRACE(static_cast<int>(when));
    output.allow(when == When::AtTheStart ? INT_MAX : 3);
    {
      std::lock_guard l(output.m);
      output.writes = 0;
    }
    Player player(to(output));
    ++id;
    player.play(id, {"quorvelle-audio", "second.wav"}, when == When::AtTheStart ? 5 : 0, files(), heard.emit());
    if (when == When::AtTheStart) {
      EXPECT_DOUBLE_EQ(heard.wait_for(id, "loaded").time, 1.0);
    } else {
      output.wait_until_waiting(3);
      if (when == When::Paused) {
        player.pause(id);
        heard.wait_for(id, "paused");
      }
      player.seek(id, 7.5);
      output.allow(INT_MAX);
      if (when == When::Paused) player.resume(id);
    }
    const auto ended = heard.wait_for(id, "ended");
    EXPECT_DOUBLE_EQ(ended.duration, 1.0);
    EXPECT_DOUBLE_EQ(ended.time, 1.0);
    std::lock_guard l(heard.m);
    for (const auto& e : heard.events)
      if (e.play == id) EXPECT_LE(e.time, 1.0) << e.kind;
  }
}

// A drive that takes as long as the test wants over each read of one file:
// its open waits until the drive is let go (or kBound has passed).
class HangingDrive {
 public:
  explicit HangingDrive(std::filesystem::path file) : held_(std::make_shared<Held>()) {
    platform::fs::Hooks h;
    h.fail = [held = held_, file = std::move(file)](platform::fs::Op op, const std::filesystem::path& p) -> std::optional<std::error_code> {
      if (op != platform::fs::Op::OpenRead || p != file) return std::nullopt;
      std::unique_lock l(held->m);
      ++held->reads;
      held->cv.notify_all();
      held->cv.wait_for(l, kBound, [&] { return held->free; });
      return std::nullopt;
    };
    scope_.emplace(std::move(h));
  }
  ~HangingDrive() { let_go(); }
  bool wait_read() {
    std::unique_lock l(held_->m);
    return held_->cv.wait_for(l, kBound, [&] { return held_->reads > 0; });
  }
  void let_go() {
    std::lock_guard l(held_->m);
    held_->free = true;
    held_->cv.notify_all();
  }

 private:
  struct Held {
    std::mutex m;
    std::condition_variable cv;
    int reads = 0;
    bool free = false;
  };
  std::shared_ptr<Held> held_;
  std::optional<testing_support::FsHookScope> scope_;
};

TEST_F(PlaybackTest, APauseAndASeekAskedWhileTheSoundIsBeingFoundAreKept) {
  const auto slow = dir.write("slow.wav", fx::wav_float(ramp(kRate), kRate, 1));
  HangingDrive drive(slow);
  Player player(to(output));
  player.play(1, {"quorvelle-audio", "slow.wav"}, 0, files(), heard.emit());
  ASSERT_TRUE(drive.wait_read());
  player.pause(1);
  player.seek(1, 0.5);
  drive.let_go();
  EXPECT_DOUBLE_EQ(heard.wait_for(1, "paused").time, 0.5);
  EXPECT_TRUE(output.sink(0).empty());  // nothing was sent while paused
  player.resume(1);
  EXPECT_DOUBLE_EQ(heard.wait_for(1, "ended").time, 1.0);
  auto kinds = heard.kinds(1);
  std::erase(kinds, "time");
  EXPECT_EQ(kinds, (std::vector<std::string>{"loaded", "paused", "playing", "ended"}));
  const auto got = output.sink(0);
  ASSERT_FALSE(got.empty());
  EXPECT_EQ(index_of(got[0]), kRate / 2);
}

// ---- drives that stop answering ------------------------------------------------

// What the process holds: its open descriptors and its threads.
std::size_t entries(const char* folder) {
  std::size_t n = 0;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) ++n;
  return n;
}
std::size_t descriptors() { return entries("/proc/self/fd"); }
std::size_t threads() { return entries("/proc/self/task"); }

// A real drive (FUSE) whose requests the test holds, with sounds on it, and a
// folder on another drive.
class HungDriveTest : public PlaybackTest {
 protected:
  void SetUp() override {
    // Ten seconds each: far more than a reader holds ahead of the output.
    for (int i = 0; i < kSounds; ++i) dir.write("back/Pack/s" + std::to_string(i) + ".wav", fx::wav16(fx::sine(220, 10.0, kRate), kRate, 1));
    std::string why;
    auto mounted = testing_support::TestDrive::mount(dir / "back", dir / "Share", &why);
    if (!mounted) GTEST_SKIP() << why;
    drive.emplace(std::move(*mounted));
  }
  static constexpr int kSounds = 20;
  // The sounds on the drive, found by their place there.
  playback::Finder shared() { return files_in(dir / "Share/Pack"); }
  static playback::Source sound(int i) { return {"quorvelle-audio", "s" + std::to_string(i % kSounds) + ".wav"}; }
  std::optional<testing_support::TestDrive> drive;
};

TEST_F(HungDriveTest, ASoundWhoseDriveHangsHoldsNoStopNoSoundFromElsewhereAndNoShutDown) {
  drive->hang_all();
  auto player = std::make_unique<Player>(to(output));
  player->play(1, sound(0), 0, shared(), heard.emit());
  ASSERT_TRUE(drive->wait_held());
  player->pause(1);
  player->stop();
  player->play(2, {"quorvelle-audio", "second.wav"}, 0, files(), heard.emit());
  EXPECT_DOUBLE_EQ(heard.wait_for(2, "ended").duration, 1.0);
  player->play(3, sound(1), 0, shared(), heard.emit());
  // A player whose shut-down stays held is left to it rather than hang the test.
  if (!testing_support::ends_within([p = player.get()] { p->shut_down(); }, kBound)) {
    ADD_FAILURE() << "the shut-down was held";
    (void)player.release();
  }
  drive->answer();
  // Nothing of the sounds left behind is told but that their drive kept them waiting.
  std::lock_guard l(heard.m);
  for (const auto& e : heard.events) EXPECT_TRUE(e.play == 2 || e.kind == "stalled") << e.play << " " << e.kind;
}

// A drive whose reads past the first 64 KiB never return (the sound begins,
// then its reads hang), or whose lookups never return: a sound whose reads
// hang ends with the drive's error; each of thousands of plays of its sounds is
// told at once that the drive keeps it waiting, while one request waits on
// the drive, on one lane thread, and the descriptors and threads stay where
// they were; a sound from another drive plays; the last play waiting goes on
// once the drive answers; and the shut-down returns while a read never does.
TEST_F(HungDriveTest, ThousandsOfPlaysOfAHungDrivesSoundsHoldOneThreadAndNoDescriptors) {
  struct Case {
    const char* what;
    bool reads;
  };
  for (const Case c : {Case{"reads past 64 KiB held", true}, Case{"lookups held", false}}) {
    SCOPED_TRACE(c.what);
    drive->answer();
    Heard told;
    const std::size_t fds = descriptors(), tasks = threads();
    auto player = std::make_unique<Player>(to(output));
    std::uint64_t id = 1;
    if (c.reads) {
      // The sound begins (its opening reads its end too, as a WAV's reader
      // looks for chunks after the sound), then its reads hang.
      output.allow(5);
      {
        std::lock_guard l(output.m);
        output.writes = 0;
      }
      player->play(id, sound(0), 0, shared(), told.emit());
      output.wait_until_waiting(5);
      drive->hang_reads_after(65536);
      output.allow(INT_MAX);
      EXPECT_EQ(told.wait_for(id, "error").error, playback::kDriveNotAnswering);
      auto kinds = told.kinds(id);
      std::erase(kinds, "time");
      EXPECT_EQ(kinds, (std::vector<std::string>{"loaded", "playing", "error"}));
    } else {
      drive->hang_all();
      player->play(id, sound(0), 0, shared(), told.emit());
      told.wait_for(id, "stalled");
    }
    for (int i = 1; i <= 2000; ++i) {
      player->play(++id, sound(i), 0, shared(), told.emit());
      told.wait_for(id, "stalled");
      if (::testing::Test::HasFailure()) break;
    }
    EXPECT_EQ(drive->held(), 1u);
    // The player's thread, and a lane for each drive that had work.
    EXPECT_LE(threads(), tasks + 3);
    EXPECT_LE(descriptors(), fds + 3);
    player->play(++id, {"quorvelle-audio", "second.wav"}, 0, files(), told.emit());
    EXPECT_DOUBLE_EQ(told.wait_for(id, "ended").duration, 1.0);
    // None of the plays left behind told anything but that they waited.
    for (std::uint64_t play = 2; play < id; ++play) EXPECT_EQ(told.kinds(play), std::vector<std::string>{"stalled"}) << play;
    // Waiting for the drive, a play goes on once it answers.
    const std::uint64_t waits = ++id;
    player->play(waits, sound(5), 0, shared(), told.emit());
    told.wait_for(waits, "stalled");
    drive->answer();
    EXPECT_DOUBLE_EQ(told.wait_for(waits, "ended").duration, 10.0);
    // And with a read that never returns, the shut-down returns all the same.
    drive->hang_reads_after(65536);
    player->play(++id, sound(6), 0, shared(), told.emit());
    ASSERT_TRUE(drive->wait_held());
    const std::size_t said = shut_down_unheld(player, told);
    drive->answer();
    // The held read's file is closed on its lane once the drive answers.
    for (const auto until = std::chrono::steady_clock::now() + kBound;
         descriptors() > fds && std::chrono::steady_clock::now() < until;)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_LE(descriptors(), fds);
    std::lock_guard l(told.m);
    EXPECT_EQ(told.events.size(), said);
  }
}

// ---- the band levels ----------------------------------------------------------

TEST(BandLevels, EachBandLightsForItsOwnSound) {
  struct Case {
    double hz;
    int loudest;  // 0 low, 1 mid, 2 high
  };
  for (const auto& c : {Case{100, 0}, Case{800, 1}, Case{6000, 2}}) {
    band_levels::Analyser a(44100);
    band_levels::Levels l;
    for (int i = 0; i < 4; ++i) l = a.measure(fx::sine(c.hz, 0.05, 44100, 1, 0.5));
    const double v[3] = {l.low, l.mid, l.high};
    EXPECT_GT(v[c.loudest], 0.5) << c.hz;
    for (int b = 0; b < 3; ++b)
      if (b != c.loudest) EXPECT_LT(v[b], v[c.loudest]) << c.hz << " band " << b;
  }
  band_levels::Analyser a(48000);
  const auto quiet = a.measure(std::vector<float>(4096, 0.0f));
  EXPECT_EQ(quiet.low + quiet.mid + quiet.high, 0.0);
  // Fewer samples than a spectrum's worth are led by silence, not read past.
  const auto short_one = a.measure(fx::sine(100, 0.001, 48000));
  EXPECT_GE(short_one.low, 0.0);
}

TEST(BandLevels, EdgesAreThePagesOwn) {
  // The page's bandEdges(1024, 44100) and (1024, 48000).
  EXPECT_EQ(band_levels::band_edges(1024, 44100), (std::array<std::size_t, 4>{2, 10, 93, 744}));
  EXPECT_EQ(band_levels::band_edges(1024, 48000), (std::array<std::size_t, 4>{2, 9, 86, 684}));
}

// ---- through the commands -------------------------------------------------------

struct EventShell : shell::Shell {
  std::mutex m;
  std::condition_variable cv;
  std::vector<std::string> events;
  std::filesystem::path cache;

  shell::PackageInfo package_info() const override { return {"Quorvelle", "1.0.1", "com.example.q", "test", {}}; }
  bool has_main_window() const override { return true; }
  std::optional<bool> main_visible() const override { return true; }
  std::optional<bool> main_fullscreen() const override { return false; }
  std::optional<shell::Monitor> current_monitor() const override { return std::nullopt; }
  bool set_main_inner_size(double, double) override { return true; }
  bool center_main() override { return true; }
  bool unminimize_main() override { return true; }
  bool show_main() override { return true; }
  bool focus_main() override { return true; }
  bool hide_main() override { return true; }
  bool leave_fullscreen_main() override { return true; }
  std::optional<std::string> main_url() const override { return std::nullopt; }
  bool emit(std::string_view e, std::string_view p) override {
    std::lock_guard l(m);
    events.push_back(std::string(e) + " " + std::string(p));
    cv.notify_all();
    return true;
  }
  std::optional<std::filesystem::path> app_log_dir() const override { return std::nullopt; }
  std::optional<std::filesystem::path> app_cache_dir() const override { return cache; }
  std::expected<std::filesystem::path, std::string> resource_path(std::string_view) const override {
    return std::unexpected(std::string("none"));
  }
  void exit(int) override {}

  // The payload of the first event of that kind for that play.
  common::json::Value wait_for(std::uint64_t play, const std::string& kind) {
    std::unique_lock l(m);
    common::json::Value found;
    const bool came = cv.wait_for(l, kBound, [&] {
      for (const auto& e : events) {
        if (!e.starts_with("quorvelle:preview ")) continue;
        auto v = common::json::read_strict(std::string_view(e).substr(18));
        if (v && (*v)["play"] == play && (*v)["kind"] == kind) {
          found = *v;
          return true;
        }
      }
      return false;
    });
    if (!came) ADD_FAILURE() << "play " << play << " never told \"" << kind << "\"";
    return found;
  }
};

TEST(PreviewCommands, TheLibrarysSoundsAndTheCataloguesPreviewsPlayByTheirAddresses) {
  TempDir dir;
  testing_support::ScopedEnv home("HOME", dir.path().string());
  const auto db = dir / "library.db";
  const auto sound = fx::wav16(fx::sine(60, 0.1, 44100), 44100, 1);
  const auto wav = dir.write("kick.wav", sound);
  const auto notes = dir.write("notes.wav", "not audio\n");
  // A real sound in a hidden folder of the home, and one under a name that is not a sound's.
  const auto hidden = dir.write(".config/kick.wav", sound);
  const auto named = dir.write("kick.txt", sound);
  {
    auto lib = library::Library::open(db);
    ASSERT_TRUE(lib);
    lib->conn().exec("INSERT INTO samples(id, identity, file_name, resolved_path) VALUES (11, 'k', 'kick.wav', '" +
                     wav.string() + "'), (12, 'n', 'notes.wav', '" + notes.string() + "'), (13, 'h', 'kick.wav', '" +
                     hidden.string() + "'), (14, 't', 'kick.txt', '" + named.string() + "')");
  }
  EventShell shell;
  shell.cache = dir / "cache";
  const std::string cached(64, 'a');
  const auto preview = fx::wav16(fx::sine(440, 0.1, 22050), 22050, 1);
  dir.write("cache/catalogue/media/" + cached + ".wav", preview);
  // The catalogue plays only its own two kinds of sound, whatever a file holds.
  for (const auto* ext : {".png", ".flac", ".WAV"}) dir.write("cache/catalogue/media/" + cached + ext, preview);
  auto state = state::AppState::make({db, {}});
  Output output;
  state->player = std::make_shared<Player>(to(output));
  dispatch::Dispatcher d(commands::table(), {state, &shell, nullptr, nullptr}, std::make_shared<BlockingPool>());
  const auto call = [&](std::string_view name, std::string_view args) {
    dispatch::Answer answer;
    EXPECT_TRUE(d.invoke(name, args, nullptr, [&](dispatch::Answer a) { answer = std::move(a); }));
    EXPECT_TRUE(answer.ok) << name << " " << answer.json;
  };
  call("preview_play", R"({"play":1,"scheme":"quorvelle-audio","key":"11","position":0})");
  EXPECT_EQ(shell.wait_for(1, "ended")["duration"], 0.1);
  call("preview_play", R"({"play":2,"scheme":"quorvelle-catalogue","key":")" + cached + R"(.wav","position":0})");
  shell.wait_for(2, "ended");
  // Not audio by its header, in a private place, named as no sound is,
  // unknown to the library, a name that is no cache name, or a cached file
  // of another kind: each cannot be played.
  std::uint64_t id = 2;
  const std::string other = R"("quorvelle-catalogue","key":")" + cached;
  for (const std::string& source : std::vector<std::string>
       {R"("quorvelle-audio","key":"12")", R"("quorvelle-audio","key":"13")", R"("quorvelle-audio","key":"14")",
        R"("quorvelle-audio","key":"99")", R"("quorvelle-catalogue","key":"../kick.wav")", other + R"(.png")",
        other + R"(.flac")", other + R"(.WAV")", R"("elsewhere","key":"11")"}) {
    call("preview_play", R"({"play":)" + std::to_string(++id) + R"(,"scheme":)" + source + R"(,"position":0})");
    EXPECT_EQ(shell.wait_for(id, "error")["error"], 4) << source;
  }
  call("preview_pause", R"({"play":1})");
  call("preview_resume", R"({"play":1})");
  call("preview_seek", R"({"play":1,"position":2.5})");
  call("preview_stop", "{}");
  state->player->shut_down();
}

// ---- the library's own files ------------------------------------------------------

// Whether this process holds a POSIX lock that starts at `start` on `file`, as
// the kernel lists them (/proc/locks: "1: POSIX ADVISORY READ pid maj:min:inode start end").
bool holds_lock(const std::filesystem::path& file, long long start) {
  const auto m = platform::fs::stat(file);
  if (!m) return false;
  const std::string locks = testing_support::read_file("/proc/locks");
  const std::string pid = std::to_string(::getpid()), inode = ":" + std::to_string(m->ino) + " " + std::to_string(start) + " ";
  std::size_t at = 0;
  for (std::size_t nl; (nl = locks.find('\n', at)) != std::string::npos; at = nl + 1) {
    const std::string line = locks.substr(at, nl - at);
    if (line.find("POSIX") != std::string::npos && line.find(" " + pid + " ") != std::string::npos &&
        line.find(inode) != std::string::npos)
      return true;
  }
  return false;
}

// A link in a sample folder to the library's database or one of its
// companion files is refused by the file's identity before anything opens
// it, by the player and by the audio route alike: opening and closing a
// descriptor of a SQLite file would drop every POSIX lock the process holds
// on it. The test holds a lock of its own on each file (far past SQLite's
// own bytes) and sees it kept.
TEST(LibraryFiles, ALinkToTheLibrarysOwnFilesIsRefusedBeforeAnythingOpensIt) {
  TempDir dir;
  testing_support::ScopedEnv home("HOME", dir.path().string());
  const auto db = dir / "library.db";
  auto lib = library::Library::open(db);  // kept open: its "-wal" and "-shm" are there
  ASSERT_TRUE(lib);
  constexpr long long kFar = 1ll << 40;
  std::vector<int> fds;
  std::vector<std::filesystem::path> own;
  for (const char* suffix : {"", "-wal", "-shm"}) {
    const std::filesystem::path f = db.native() + suffix;
    const int fd = ::open(f.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(fd, 0) << f;
    struct flock fl{};
    fl.l_type = F_RDLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = kFar;
    fl.l_len = 1;
    ASSERT_EQ(::fcntl(fd, F_SETLK, &fl), 0) << f;
    ASSERT_TRUE(holds_lock(f, kFar)) << f;
    fds.push_back(fd);
    own.push_back(f);
    // A sample folder's link to it, under a sound's name.
    std::filesystem::create_directories(dir / "Sounds");
    std::filesystem::create_symlink(f, dir / "Sounds" / (std::string("library") + suffix + ".wav"));
  }
  const auto wav = dir.write("Sounds/kick.wav", fx::wav16(fx::sine(60, 0.1, 44100), 44100, 1));
  const auto refused = audio::library_files(db);
  Output output;
  Heard heard;
  Player player(to(output));
  const playback::Finder finder{dir.path(), [&](const playback::Source& s) { return std::optional(dir / "Sounds" / s.key); },
                                [refused](const std::filesystem::path& p) { return audio::open_playable(p, refused); }};
  std::uint64_t id = 0;
  for (const char* name : {"library.wav", "library-wal.wav", "library-shm.wav"}) {
    SCOPED_TRACE(name);
    const auto link = dir / "Sounds" / name;
    EXPECT_FALSE(audio::open_playable(link, refused));
    for (const auto& r : {audio::build_response(link, std::nullopt, "GET", "null", refused),
                          audio::serve_for_player(link, dir / "copies", std::nullopt, "GET", "null", refused),
                          audio::serve_wav_copy(link, dir / "copies", std::nullopt, "GET", "null", refused)})
      EXPECT_EQ(r.status, 404);
    EXPECT_EQ(audio::classify_path(link).value_or(audio::PathClass::Missing), audio::PathClass::Ready);
    player.play(++id, {"quorvelle-audio", name}, 0, finder, heard.emit());
    EXPECT_EQ(heard.wait_for(id, "error").error, playback::kCannotPlay);
  }
  // A sound beside them is no such file.
  EXPECT_TRUE(audio::open_playable(wav, refused));
  EXPECT_EQ(audio::build_response(wav, std::nullopt, "GET", "null", refused).status, 200);
  player.play(++id, {"quorvelle-audio", "kick.wav"}, 0, finder, heard.emit());
  heard.wait_for(id, "ended");
  player.shut_down();
  for (const auto& f : own) EXPECT_TRUE(holds_lock(f, kFar)) << f << " lost the lock the process held on it";
  for (const int fd : fds) ::close(fd);
}

}  // namespace
