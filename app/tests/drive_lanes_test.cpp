// Work on files kept apart drive by drive: a drive's jobs one after another
// on its own thread, another drive's work never behind them, and a real
// drive that stops answering holding one thread however much is asked of it.

#include "quorvelle_app_lib/drive_lanes.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/mounts.hpp"
#include "testing/temp_dir.hpp"
#include "testing/threads.hpp"
#include "testing/test_drive.hpp"

namespace {

using quorvelle_app_lib::drive_lanes::Clock;
using quorvelle_app_lib::drive_lanes::Lanes;
using State = Lanes::Job::State;
using testing_support::threads_named;

// Every wait of these tests; only a fault reaches it.
constexpr auto kBound = std::chrono::seconds(20);

// A job that stays inside until the test lets it go.
struct Gate {
  std::mutex m;
  std::condition_variable cv;
  bool in = false;
  bool open = false;
  std::function<void()> job() {
    return [this] {
      std::unique_lock l(m);
      in = true;
      cv.notify_all();
      cv.wait(l, [&] { return open; });
    };
  }
  bool entered() {
    std::unique_lock l(m);
    return cv.wait_for(l, kBound, [&] { return in; });
  }
  void let_go() {
    std::lock_guard l(m);
    open = true;
    cv.notify_all();
  }
};

TEST(DriveLanes, ADrivesJobsRunInTurnAndAnotherDrivesRunBesideThem) {
  Lanes lanes("lanes-turns");
  Gate held;
  std::vector<int> order;
  std::mutex order_m;
  const auto note = [&](int i) {
    return [&, i] {
      std::lock_guard l(order_m);
      order.push_back(i);
    };
  };
  ASSERT_TRUE(lanes.post("/media/slow", held.job()));
  ASSERT_TRUE(held.entered());
  const auto first = lanes.post("/media/slow", note(1));
  const auto second = lanes.post("/media/slow", note(2));
  const auto other = lanes.post("/", note(3));
  EXPECT_TRUE(lanes.wait(other, Clock::now() + kBound));
  EXPECT_EQ(lanes.state(first), State::Queued);
  EXPECT_GT(lanes.busy_for("/media/slow"), Clock::duration::zero());
  EXPECT_EQ(lanes.busy_for("/"), Clock::duration::zero());

  // A job dropped before it began never runs; one under way cannot be.
  EXPECT_TRUE(lanes.drop(first));
  EXPECT_FALSE(lanes.drop(first));
  EXPECT_FALSE(lanes.wait(first, Clock::now() + kBound));
  held.let_go();
  EXPECT_TRUE(lanes.wait(second, Clock::now() + kBound));
  EXPECT_EQ(order, (std::vector<int>{3, 2}));
  EXPECT_FALSE(lanes.drop(second));
}

TEST(DriveLanes, ClosingDropsWhatWaitsAndLeavesWhatRunsToEndAlone) {
  auto lanes = std::make_unique<Lanes>("lanes-close");
  Gate held;
  std::atomic<bool> ran{false};
  ASSERT_TRUE(lanes->post("/mnt/share", held.job()));
  ASSERT_TRUE(held.entered());
  const auto waiting = lanes->post("/mnt/share", [&] { ran = true; });
  lanes->close();
  EXPECT_EQ(lanes->state(waiting), State::Dropped);
  EXPECT_EQ(lanes->post("/", [] {}), nullptr);
  // The lanes go while their thread is still inside its job.
  lanes.reset();
  held.let_go();
  for (auto until = Clock::now() + kBound; threads_named("lanes-close") > 0 && Clock::now() < until;)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(threads_named("lanes-close"), 0u);
  EXPECT_FALSE(ran);
}

TEST(DriveLanes, ALaneThreadEndsWhenItHasNoWork) {
  Lanes lanes("lanes-idle", std::chrono::milliseconds(20));
  ASSERT_TRUE(lanes.wait(lanes.post("/", [] {}), Clock::now() + kBound));
  for (auto until = Clock::now() + kBound; threads_named("lanes-idle") > 0 && Clock::now() < until;)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(threads_named("lanes-idle"), 0u);
  // And a new one comes with the next job.
  EXPECT_TRUE(lanes.wait(lanes.post("/", [] {}), Clock::now() + kBound));
}

TEST(DriveLanes, ARealDriveThatStopsAnsweringHoldsOneThreadWhateverIsAskedOfIt) {
  testing_support::TempDir dir;
  dir.write("back/Pack/Kick.wav", std::string(200000, 'k'));
  dir.write("Local/Snare.wav", "snare");
  std::string why;
  auto drive = testing_support::TestDrive::mount(dir / "back", dir / "Share", &why);
  if (!drive) GTEST_SKIP() << why;
  const auto kick = dir / "Share/Pack/Kick.wav";
  const auto read_kick = [kick] {
    const int fd = ::open(kick.c_str(), O_RDONLY);
    if (fd < 0) return;
    char buf[4096];
    while (::read(fd, buf, sizeof buf) > 0) {
    }
    ::close(fd);
  };
  Lanes lanes("lanes-hung");
  drive->hang_reads_after(65536);
  const std::string share = platform::mounts::drive_of(kick);
  ASSERT_EQ(share, (dir / "Share").string());
  ASSERT_TRUE(lanes.post(share, read_kick));
  ASSERT_TRUE(drive->wait_held(1));
  std::vector<std::shared_ptr<Lanes::Job>> asked;
  for (int i = 0; i < 200; ++i) asked.push_back(lanes.post(share, read_kick));
  std::atomic<bool> local{false};
  EXPECT_TRUE(lanes.wait(lanes.post(platform::mounts::drive_of(dir / "Local/Snare.wav"),
                                    [&] { local = std::filesystem::exists(dir / "Local/Snare.wav"); }),
                         Clock::now() + kBound));
  EXPECT_TRUE(local);
  EXPECT_EQ(drive->held(), 1u);
  // One thread a drive that had work, the hung one's among them.
  EXPECT_EQ(threads_named("lanes-hung"), 2u);
  for (auto& job : asked) lanes.drop(job);
  drive->answer();
}

}  // namespace
