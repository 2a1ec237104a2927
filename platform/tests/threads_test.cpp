#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/io_policy.hpp"
#include "platform/host.hpp"
#include "platform/threads.hpp"

namespace {

using platform::threads::Thread;

long tid() { return ::syscall(SYS_gettid); }

std::string own_name() {
  char name[32] = {};
  pthread_getname_np(pthread_self(), name, sizeof name);
  return name;
}

// What a piece of work saw of the thread it ran on.
struct Seen {
  long tid = 0;
  std::string name;
  int policy = -1;
};

Seen run_and_look(const std::function<void()>& also = {}) {
  Seen seen;
  Thread t([&] {
    seen.tid = tid();
    seen.name = own_name();
    seen.policy = platform::io_policy::get(platform::io_policy::kTypeMaterializeDatalessFiles,
                                           platform::io_policy::kScopeThread);
    if (also) also();
  });
  t.join();
  return seen;
}

TEST(Threads, JoinWaitsForTheWorkAndWhatItCaptured) {
  // What the work captured goes before join returns, as with std::thread.
  struct Flag {
    std::atomic<bool>& gone;
    ~Flag() { gone = true; }
  };
  std::atomic<bool> gone{false}, ran{false};
  {
    auto flag = std::make_shared<Flag>(Flag{gone});
    Thread t([flag = std::move(flag), &ran] {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      ran = true;
    });
    EXPECT_TRUE(t.joinable());
    t.join();
    EXPECT_FALSE(t.joinable());
    EXPECT_TRUE(ran);
    EXPECT_TRUE(gone);
  }
  // Many at once, each joined by its destructor or by being assigned over.
  std::atomic<int> count{0};
  {
    std::vector<Thread> many;
    for (int i = 0; i < 32; ++i) many.emplace_back([&] { ++count; });
    Thread again([&] { ++count; });
    again = Thread([&] { ++count; });
  }
  EXPECT_EQ(count.load(), 34);
}

TEST(Threads, AThreadIsTakenAgainAsANewOneWouldBe) {
  const Seen first = run_and_look([] {
    platform::host::set_thread_name("quorvelle-x");
    (void)platform::io_policy::set(platform::io_policy::kTypeMaterializeDatalessFiles,
                                   platform::io_policy::kScopeThread, platform::io_policy::kMaterializeOff);
  });
  const Seen second = run_and_look();
  // The parked thread did the second work, with nothing of the first left.
  EXPECT_EQ(second.tid, first.tid);
  EXPECT_NE(second.name, "quorvelle-x");
  EXPECT_EQ(second.policy, platform::io_policy::kMaterializeDefault);
}

TEST(Threads, AThreadWhosePriorityWasLoweredIsNotTakenAgain) {
  const Seen lowered = run_and_look([] { ASSERT_TRUE(platform::host::set_thread_service_class(9)); });
  const Seen next = run_and_look();
  EXPECT_NE(next.tid, lowered.tid);
  errno = 0;
  const int nice = ::getpriority(PRIO_PROCESS, static_cast<id_t>(next.tid));
  // The thread that did the next work still runs (parked) at the process's priority.
  if (errno == 0) EXPECT_EQ(nice, ::getpriority(PRIO_PROCESS, static_cast<id_t>(::getpid())));
}

}  // namespace
