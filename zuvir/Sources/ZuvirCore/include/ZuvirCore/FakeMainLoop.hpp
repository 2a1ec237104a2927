#pragma once
// A main loop on a virtual clock for tests: nothing runs until the test says
// so, and time moves only when the test advances it. Posts run in order;
// timers due at the same moment run in the order they were set.

#include <cstdint>
#include <mutex>
#include <vector>

#include "ZuvirCore/MainLoop.hpp"

namespace ZuvirCore {

class FakeMainLoop final : public MainLoop {
 public:
  void post(Work work) override;
  Clock::time_point now() const override;

  // Runs everything due now, including what that work posts or schedules
  // for now; returns how many pieces of work ran.
  int runPending();
  // Moves the clock forward step by step to each due timer up to `by`,
  // running the work due at each moment.
  int advance(Duration by);
  // Whether work is waiting (now or later).
  bool idle() const;

 protected:
  void postDelayed(Duration delay, Work fire) override;

 private:
  struct Entry {
    Clock::time_point due;
    std::uint64_t order;
    Work work;
  };
  bool popDue(Work& out);

  mutable std::mutex mutex_;
  Clock::time_point now_{};
  std::uint64_t order_ = 0;
  std::vector<Entry> queue_;
};

}  // namespace ZuvirCore
