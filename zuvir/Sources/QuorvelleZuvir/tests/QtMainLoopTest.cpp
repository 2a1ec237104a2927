/*
 * Runs QtMainLoop on a real Qt event loop to check the order of posts, delayed work inside nested
 * loops, and cancelling. The fixture installs its loop as the current one, so the static MainLoop
 * calls and the direct calls on `loop` reach the same object. Posted work waits until a test turns
 * the Qt loop itself, through spinUntil or exec().
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <string>
#include <thread>
#include <vector>

#include "QuorvelleZuvir/QtMainLoop.hpp"
#include "TestApp.hpp"

using namespace QuorvelleZuvir;
using ZuvirCore::MainLoop;

namespace {

using QuorvelleZuvirTests::app;

// Runs the event loop until `done` (or a safety time-out).
template <typename F>
void spinUntil(F done, int timeoutMs = 5000) {
  QEventLoop loop;
  QTimer timeout;
  // A single-shot timer turns inactive when it fires, which ends the wait below. The helper then
  // returns without failing, so the caller's own expectations must catch an unmet condition.
  timeout.setSingleShot(true);
  QObject::connect(&timeout, &QTimer::timeout, &loop, &QEventLoop::quit);
  timeout.start(timeoutMs);
  while (!done() && timeout.isActive()) loop.processEvents(QEventLoop::WaitForMoreEvents, 10);
}

class QtMainLoopTest : public ::testing::Test {
 protected:
  QtMainLoopTest() { app(); }
  // Declared before `installed`, so it is built first and outlives the scope that refers to it.
  QtMainLoop loop;
  ZuvirCore::ScopedMainLoop installed{loop};
};

}  // namespace

TEST_F(QtMainLoopTest, PostsKeepTheirOrderFromAnyThread) {
  std::vector<int> order;
  loop.post([&] { order.push_back(1); });
  // Joining here fixes the order: 2 is queued after 1 and before 3.
  std::thread([&] { loop.post([&] { order.push_back(2); }); }).join();
  loop.post([&] {
    order.push_back(3);
    // Posted while 3 runs, when 4 is already queued, so 5 comes last.
    loop.post([&] { order.push_back(5); });
  });
  loop.post([&] { order.push_back(4); });
  EXPECT_TRUE(order.empty());
  spinUntil([&] { return order.size() == 5; });
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3, 4, 5}));
}

TEST_F(QtMainLoopTest, TimersFireInsideANestedLoopAndCanBeCancelled) {
  bool fired = false, cancelledFired = false, fromThread = false;
  auto cancelled = MainLoop::after(0.01, [&] { cancelledFired = true; });
  cancelled.cancel();
  std::thread([&] { MainLoop::current().schedule(MainLoop::Duration(0.01), [&] { fromThread = true; }); }).join();

  // A nested loop stands for an open menu: the timer set before it opened
  // still runs while it is open, and the work closes it.
  QEventLoop nested;
  MainLoop::after(0.02, [&] {
    fired = true;
    nested.quit();
  });
  QTimer::singleShot(5000, &nested, &QEventLoop::quit);
  // The inner loop starts at about 0 ms, the 20 ms timer fires while it runs, and the 30 ms timer
  // closes it. nested.exec() can return only after that, because inner.exec() runs on top of it.
  QTimer::singleShot(0, [&] {
    QEventLoop inner;  // the menu's own loop, inside the outer one
    QTimer::singleShot(5000, &inner, &QEventLoop::quit);
    QObject::connect(&nested, &QObject::destroyed, &inner, &QEventLoop::quit);
    MainLoop::after(0.03, [&] { inner.quit(); });
    inner.exec();
  });
  nested.exec();
  spinUntil([&] { return fromThread; });
  EXPECT_TRUE(fired);
  EXPECT_TRUE(fromThread);
  EXPECT_FALSE(cancelledFired);
}

TEST_F(QtMainLoopTest, RepeatingTimerTicksUntilCancelled) {
  int ticks = 0;
  // Declared apart from its assignment so that the callback can capture it and cancel the timer
  // from within its own tick.
  ZuvirCore::Timer timer;
  timer = loop.schedule(MainLoop::Duration(0), [&] {
    if (++ticks == 3) timer.cancel();
  }, MainLoop::Duration(0.005));
  spinUntil([&] { return !timer.pending(); });
  const auto start = loop.now();
  // The condition is never true, so this runs the loop for 50 ms, long enough for several more 5
  // ms ticks if the cancel had failed.
  spinUntil([] { return false; }, 50);
  EXPECT_EQ(ticks, 3);
  EXPECT_GE(loop.now() - start, std::chrono::milliseconds(40));  // the clock moves on its own
}
