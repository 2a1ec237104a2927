#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <thread>

#include "ZuvirCore/FakeMainLoop.hpp"
#include "ZuvirCore/Jobs.hpp"
#include "ZuvirCore/Task.hpp"

using namespace ZuvirCore;
using namespace std::chrono_literals;

namespace {

// Turns the fake loop until `done` or a generous deadline passes.
template <typename F>
void runUntil(FakeMainLoop& loop, F done) {
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (!done() && std::chrono::steady_clock::now() < deadline) {
    loop.runPending();
    std::this_thread::sleep_for(1ms);
  }
  loop.runPending();
}

std::string threadName() {
  char name[16] = {};
  pthread_getname_np(pthread_self(), name, sizeof name);
  return name;
}

}  // namespace

TEST(Task, DeliversOnTheMainLoopFromANamedWorker) {
  FakeMainLoop loop;
  ScopedMainLoop installed(loop);
  const auto mainThread = std::this_thread::get_id();
  std::optional<std::string> got;
  std::thread::id deliveredOn;
  {
    Task<std::string> task("Quorvelle Zuvir file scan");
    task.run([](std::stop_token) { return threadName(); },
             [&](std::string name) {
               got = name;
               deliveredOn = std::this_thread::get_id();
             });
    runUntil(loop, [&] { return got.has_value(); });
  }
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, "Quorvelle Zuvir");  // the first 15 bytes
  EXPECT_EQ(deliveredOn, mainThread);
}

TEST(Task, CancelledAndSupersededRunsDeliverNothing) {
  FakeMainLoop loop;
  ScopedMainLoop installed(loop);
  std::vector<int> delivered;
  std::atomic<int> finished{0};
  Task<int> task("test task");

  // A slow first run, superseded while it works; it sees its stop request.
  std::atomic<bool> sawStop{false};
  task.run([&](std::stop_token stop) {
    while (!stop.stop_requested()) std::this_thread::sleep_for(1ms);
    sawStop = true;
    ++finished;
    return 1;
  }, [&](int v) { delivered.push_back(v); });
  task.run([&](std::stop_token) { ++finished; return 2; }, [&](int v) { delivered.push_back(v); });
  runUntil(loop, [&] { return finished == 2 && !delivered.empty(); });
  EXPECT_TRUE(sawStop);
  EXPECT_EQ(delivered, std::vector<int>{2});

  // Finished on the worker, but cancelled before the main loop delivers.
  task.run([&](std::stop_token) { ++finished; return 3; }, [&](int v) { delivered.push_back(v); });
  while (finished < 3) std::this_thread::sleep_for(1ms);
  std::this_thread::sleep_for(20ms);  // let the worker post its result
  task.cancel();
  loop.runPending();
  EXPECT_EQ(delivered, std::vector<int>{2});

  // A result posted before a newer run started is stale too.
  task.run([&](std::stop_token) { ++finished; return 4; }, [&](int v) { delivered.push_back(v); });
  while (finished < 4) std::this_thread::sleep_for(1ms);
  std::this_thread::sleep_for(20ms);
  std::atomic<bool> release{false};
  task.run([&](std::stop_token stop) {
    while (!release && !stop.stop_requested()) std::this_thread::sleep_for(1ms);
    return 5;
  }, [&](int v) { delivered.push_back(v); });
  loop.runPending();
  EXPECT_EQ(delivered, std::vector<int>{2});
  release = true;
  runUntil(loop, [&] { return delivered.size() == 2; });
  EXPECT_EQ(delivered, (std::vector<int>{2, 5}));
}

TEST(Task, DestroyingTheTaskDropsTheResult) {
  FakeMainLoop loop;
  ScopedMainLoop installed(loop);
  bool delivered = false;
  {
    Task<int> task("test task");
    task.run([](std::stop_token stop) {
      while (!stop.stop_requested()) std::this_thread::sleep_for(1ms);
      return 1;
    }, [&](int) { delivered = true; });
  }  // stops and joins the worker
  loop.runPending();
  EXPECT_FALSE(delivered);
}

TEST(Jobs, RunSideBySideAndEndWithTheirOwner) {
  FakeMainLoop loop;
  ScopedMainLoop installed(loop);
  std::atomic<bool> release{false};
  std::vector<int> delivered;
  {
    Jobs jobs;
    jobs.run("slow", [&](std::stop_token) {
      while (!release.load()) std::this_thread::sleep_for(1ms);
      return 1;
    }, [&](int v) { delivered.push_back(v); });
    jobs.run("quick", [](std::stop_token) { return 2; }, [&](int v) { delivered.push_back(v); });
    runUntil(loop, [&] { return !delivered.empty(); });
    EXPECT_EQ(delivered, std::vector<int>{2});  // the later job did not wait for, or drop, the earlier
    release = true;
    runUntil(loop, [&] { return delivered.size() == 2; });
    EXPECT_EQ(delivered, (std::vector<int>{2, 1}));

    // A result still on its way when the owner goes is never delivered.
    jobs.run("last", [](std::stop_token) { return 3; }, [&](int v) { delivered.push_back(v); });
    while (loop.idle()) std::this_thread::sleep_for(1ms);
  }
  loop.runPending();
  EXPECT_EQ(delivered.size(), 2u);
}
