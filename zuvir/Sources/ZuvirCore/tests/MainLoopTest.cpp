/*
 * Checks the order and timing of work on the main loop, using a fake whose clock moves only when
 * told to. Posted work waits for runPending, and timers wait for advance to reach their moment, so
 * no test sleeps. The fixture also installs its loop as the current one, which the static
 * MainLoop::after needs.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "ZuvirCore/FakeMainLoop.hpp"
#include "ZuvirCore/MainLoop.hpp"

using namespace ZuvirCore;
using namespace std::chrono_literals;

namespace {

class MainLoopTest : public ::testing::Test {
 protected:
  FakeMainLoop loop;
  // Must be declared after loop: it refers to it, and members are destroyed in reverse order, so
  // the loop outlives its installation.
  ScopedMainLoop installed{loop};
  std::vector<std::string> log;
  MainLoop::Work note(std::string what) {
    return [this, what] { log.push_back(what); };
  }
};

}  // namespace

TEST_F(MainLoopTest, PostsRunInOrderIncludingThoseFromOtherThreadsAndFromWork) {
  loop.post(note("a"));
  // Joined before the next post, which fixes the place of "b" in the queue.
  std::thread([&] { loop.post(note("b")); }).join();
  loop.post([&] {
    log.push_back("c");
    loop.post(note("e"));  // after what was already queued
  });
  loop.post(note("d"));
  EXPECT_TRUE(log.empty());  // nothing runs until the loop turns
  // The count includes "e", which was queued while the loop was already running.
  EXPECT_EQ(loop.runPending(), 5);
  EXPECT_EQ(log, (std::vector<std::string>{"a", "b", "c", "d", "e"}));
  EXPECT_TRUE(loop.idle());
}

TEST_F(MainLoopTest, TimersFireAtTheirVirtualTimeInOrder) {
  loop.schedule(2s, note("two"));
  loop.schedule(1s, note("one"));
  loop.schedule(1s, note("one again"));  // same moment: in the order set
  loop.advance(999ms);
  EXPECT_TRUE(log.empty());
  loop.advance(1ms);
  EXPECT_EQ(log, (std::vector<std::string>{"one", "one again"}));
  // Reaches 1 s + 10 s = 11 s, passing the two-second timer on the way.
  loop.advance(10s);
  EXPECT_EQ(log.back(), "two");
  EXPECT_EQ(loop.now() - MainLoop::Clock::time_point{}, 11s);
}

TEST_F(MainLoopTest, RepeatingTimersAndCancelling) {
  int ticks = 0;
  Timer repeating;
  // The timer is declared first so that its own work can refer to it. It fires at 1 s, 1.5 s and 2
  // s, and the cancel in the third run holds although the clock goes on to 11 s.
  repeating = loop.schedule(1s, [&] {
    if (++ticks == 3) repeating.cancel();  // from inside its own work
  }, MainLoop::Duration(0.5));
  loop.advance(1s);
  EXPECT_EQ(ticks, 1);
  EXPECT_TRUE(repeating.pending());
  loop.advance(10s);
  EXPECT_EQ(ticks, 3);
  EXPECT_FALSE(repeating.pending());

  Timer once = loop.schedule(1s, note("never"));
  EXPECT_TRUE(once.pending());
  once.cancel();
  loop.advance(5s);
  EXPECT_TRUE(log.empty());

  // A delay of zero is due at once, so runPending is enough without moving the clock. Once run, a
  // single timer is no longer pending.
  Timer fired = loop.schedule(0s, note("now"));
  loop.runPending();
  EXPECT_FALSE(fired.pending());
  EXPECT_EQ(log, std::vector<std::string>{"now"});
}

TEST_F(MainLoopTest, AfterCountsNegativeAndNotANumberAsZero) {
  MainLoop::after(-1, note("negative"));
  MainLoop::after(std::numeric_limits<double>::quiet_NaN(), note("nan"));
  MainLoop::after(0.25, note("later"));
  loop.runPending();
  EXPECT_EQ(log, (std::vector<std::string>{"negative", "nan"}));
  loop.advance(250ms);
  EXPECT_EQ(log.back(), "later");
}
