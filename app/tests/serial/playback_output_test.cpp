// The program's own player on a real sound server (PulseAudio with a null
// sink, as the window's tests run one): the output takes the sound only as
// fast as it is heard, so a sound ends no sooner than its length, its time
// moves on the way, and its band levels show what plays; a server that
// stops answering holds neither a sound nor the player's shut-down, and is
// told apart from a machine with no server to reach. Every
// wait ends in a failure after kBound rather than hang.

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "program.hpp"
#include "quorvelle_app_lib/playback.hpp"
#include "testing/audio.hpp"
#include "testing/sound_server.hpp"
#include "testing/temp_dir.hpp"



namespace {

using namespace quorvelle_app_lib;
using testing_support::SoundServer;
using testing_support::TempDir;
namespace fx = testing_support::audio;

// Long past anything the player takes on a busy machine.
constexpr auto kBound = std::chrono::seconds(20);

struct Heard {
  std::mutex m;
  std::condition_variable cv;
  std::vector<std::pair<std::chrono::steady_clock::time_point, dto::PreviewEventDto>> events;
  playback::Emit emit() {
    return [this](const dto::PreviewEventDto& e) {
      std::lock_guard l(m);
      events.emplace_back(std::chrono::steady_clock::now(), e);
      cv.notify_all();
    };
  }
  std::chrono::steady_clock::time_point wait_for(const std::string& kind, std::uint64_t play = 1) {
    std::unique_lock l(m);
    std::chrono::steady_clock::time_point at;
    const bool came = cv.wait_for(l, kBound, [&] {
      for (const auto& [t, e] : events)
        if (e.kind == kind && e.play == play) {
          at = t;
          return true;
        }
      return false;
    });
    if (!came) ADD_FAILURE() << "play " << play << " never told \"" << kind << "\"";
    return at;
  }
  std::uint32_t error_of(std::uint64_t play) {
    std::lock_guard l(m);
    for (const auto& [t, e] : events)
      if (e.kind == "error" && e.play == play) return e.error;
    return 0;
  }
};

// A sound server of the test's own, reached through the client library's
// own setting, and a player on its default output.
class PlaybackOutput : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!serial_test::on_path("pulseaudio")) GTEST_SKIP() << "PulseAudio is not installed";
    server.emplace(dir / "run");
    ASSERT_TRUE(server->ready());
    ASSERT_EQ(::setenv("PULSE_SERVER", server->address().c_str(), 1), 0);
  }
  void TearDown() override { ::unsetenv("PULSE_SERVER"); }

  void play(playback::Player& player, const std::string& name, std::uint64_t id = 1) {
    const playback::Finder files{dir.path(), [this](const playback::Source& s) { return std::optional(dir / s.key); },
                                 [](const std::filesystem::path& p) -> std::optional<platform::fs::RegularFile> {
                                   auto f = platform::fs::RegularFile::open(p);
                                   if (!f) return std::nullopt;
                                   return std::move(*f);
                                 }};
    player.play(id, {"quorvelle-audio", name}, 0, files, heard.emit());
  }

  TempDir dir;
  std::optional<SoundServer> server;
  Heard heard;
};

TEST_F(PlaybackOutput, ASoundIsHeardInItsOwnTimeWithItsLevels) {
  dir.write("low.wav", fx::wav16(fx::sine(100, 1.0, 44100, 2), 44100, 2));
  {
    playback::Player player;
    play(player, "low.wav");
    const auto began = heard.wait_for("playing");
    const auto ended = heard.wait_for("ended");
    // Paced by the output: never faster than the sound itself.
    EXPECT_GE(std::chrono::duration<double>(ended - began).count(), 0.9);
  }
  std::lock_guard l(heard.m);
  int times = 0;
  double low = 0, high = 0, last = -1;
  for (const auto& [t, e] : heard.events) {
    if (e.kind != "time") continue;
    ++times;
    EXPECT_GE(e.time, last);
    last = e.time;
    low = std::max(low, e.low);
    high = std::max(high, e.high);
  }
  EXPECT_GE(times, 5);
  EXPECT_GT(low, 0.5);
  EXPECT_LT(high, low);
}

TEST_F(PlaybackOutput, ASeekWhileASoundPlaysGoesOnFromThereToItsEnd) {
  dir.write("loop.wav", fx::wav16(fx::sine(110, 4.0, 44100, 2), 44100, 2));
  playback::Player player;
  play(player, "loop.wav");
  heard.wait_for("time");
  player.seek(1, 2.5);
  const auto ended = heard.wait_for("ended");
  std::lock_guard l(heard.m);
  // Told at the new place at once, and heard from there to the end.
  std::chrono::steady_clock::time_point sought{};
  bool after = false;
  for (const auto& [t, e] : heard.events) {
    if (e.kind == "time" && e.time >= 2.5 && !after) {
      after = true;
      sought = t;
    }
    if (after && e.kind == "time") EXPECT_GE(e.time, 2.5);
  }
  ASSERT_TRUE(after);
  EXPECT_GE(std::chrono::duration<double>(ended - sought).count(), 1.3);
}

// Connections to the server's socket until it takes no more, held until
// the object goes: a stopped server accepts none, so its queue fills up, as
// a producer's plays fill it while the server stays stopped.
class QueueFilled {
 public:
  explicit QueueFilled(const std::filesystem::path& socket) {
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::strncpy(a.sun_path, socket.c_str(), sizeof a.sun_path - 1);
    for (int i = 0; i < 1000; ++i) {
      const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
      if (fd < 0) break;
      if (::connect(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0) {
        full_ = errno == EAGAIN;
        ::close(fd);
        break;
      }
      fds_.push_back(fd);
    }
  }
  ~QueueFilled() {
    for (const int fd : fds_) ::close(fd);
  }
  bool full() const { return full_; }

 private:
  std::vector<int> fds_;
  bool full_ = false;
};

TEST_F(PlaybackOutput, AServerThatStopsAnsweringHoldsNoSoundAndNoShutDownAndIsAskedAgainAtTheNextPlay) {
  dir.write("long.wav", fx::wav16(fx::sine(220, 30.0, 48000, 2), 48000, 2));
  for (const bool before_the_first_sound : {false, true}) {
    SCOPED_TRACE(before_the_first_sound ? "stopped before the first sound" : "stopped mid-sound");
    // A server of this case's own.
    TempDir here;
    SoundServer own(here / "run");
    ASSERT_TRUE(own.ready());
    ASSERT_EQ(::setenv("PULSE_SERVER", own.address().c_str(), 1), 0);
    auto player = std::make_unique<playback::Player>();
    std::uint64_t id = before_the_first_sound ? 10 : 1;
    if (!before_the_first_sound) {
      play(*player, "long.wav", id);
      heard.wait_for("time", id);
    }
    own.freeze();
    if (!before_the_first_sound) {
      // The page is told the sound stopped, rather than shown a frozen time,
      // and that the server is there and does not answer: anything else it
      // could play through would wait on the same server.
      heard.wait_for("error", id);
      EXPECT_EQ(heard.error_of(id), playback::kOutputNotAnswering);
    }
    // A new sound cannot reach the server either, and says so.
    play(*player, "long.wav", ++id);
    heard.wait_for("error", id);
    EXPECT_EQ(heard.error_of(id), playback::kOutputNotAnswering);
    {
      // Nor once the stopped server's queue of connections is full, where
      // the connection is turned away at once.
      QueueFilled queue(own.socket());
      ASSERT_TRUE(queue.full());
      play(*player, "long.wav", ++id);
      heard.wait_for("error", id);
      EXPECT_EQ(heard.error_of(id), playback::kOutputNotAnswering);
    }
    // The server goes on: the next play asks it again, and is heard.
    own.thaw();
    play(*player, "long.wav", ++id);
    heard.wait_for("time", id);
    EXPECT_EQ(heard.error_of(id), 0u);
    own.freeze();
    play(*player, "long.wav", ++id);
    player->stop();
    // A player whose shut-down stays held is left to it rather than hang the test.
    if (!testing_support::ends_within([p = player.get()] { p->shut_down(); }, kBound)) {
      ADD_FAILURE() << "the shut-down was held";
      (void)player.release();
    }
  }
}

// Where there is no server to reach at all, the player says so apart: only
// there may the page play through means of its own.
TEST_F(PlaybackOutput, NoServerToReachIsToldApart) {
  dir.write("short.wav", fx::wav16(fx::sine(220, 0.5, 48000, 2), 48000, 2));
  TempDir here;
  struct Case {
    const char* what;
    std::string address;
  };
  SoundServer ended(here / "ended");
  ASSERT_TRUE(ended.ready());
  ended.kill();  // its socket stays, with nothing listening
  std::uint64_t id = 0;
  for (const auto& c : {Case{"no socket", "unix:" + (here / "none/native").string()},
                        Case{"a server that ended", ended.address()}}) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(::setenv("PULSE_SERVER", c.address.c_str(), 1), 0);
    playback::Player player;
    play(player, "short.wav", ++id);
    heard.wait_for("error", id);
    EXPECT_EQ(heard.error_of(id), playback::kOutputFailed);
  }
}

}  // namespace
