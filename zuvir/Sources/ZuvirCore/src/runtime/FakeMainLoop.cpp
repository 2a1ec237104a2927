/*
 * Runs queued work on a clock that advance moves forward, without waiting in real time. The mutex
 * guards queue and clock, and is free while work runs, so work may post more.
 */
#include "ZuvirCore/FakeMainLoop.hpp"

#include <algorithm>

namespace ZuvirCore {

void FakeMainLoop::post(Work work) { postDelayed(Duration(0), std::move(work)); }

MainLoop::Clock::time_point FakeMainLoop::now() const {
  std::lock_guard lock(mutex_);
  return now_;
}

void FakeMainLoop::postDelayed(Duration delay, Work fire) {
  std::lock_guard lock(mutex_);
  const auto due = now_ + std::chrono::duration_cast<Clock::duration>(delay);
  queue_.push_back(Entry{due, order_++, std::move(fire)});
}

bool FakeMainLoop::popDue(Work& out) {
  std::lock_guard lock(mutex_);
  auto best = queue_.end();
  for (auto it = queue_.begin(); it != queue_.end(); ++it) {
    if (it->due > now_) continue;
    // Entries due at the same time run in the order they were posted.
    if (best == queue_.end() || it->due < best->due || (it->due == best->due && it->order < best->order)) best = it;
  }
  if (best == queue_.end()) return false;
  out = std::move(best->work);
  queue_.erase(best);
  return true;
}

int FakeMainLoop::runPending() {
  int ran = 0;
  // Fetches one entry at a time, so due work posted by running work runs in this same call.
  for (Work work; popDue(work); ++ran) work();
  return ran;
}

int FakeMainLoop::advance(Duration by) {
  const auto end = now() + std::chrono::duration_cast<Clock::duration>(by);
  int ran = runPending();
  for (;;) {
    Clock::time_point next;
    {
      std::lock_guard lock(mutex_);
      // Stops at each due time on the way: with work due at 1 s and 3 s, advancing by 2 s runs the
      // first while now() reads 1 s, and leaves the second queued.
      next = end;
      for (const auto& e : queue_) next = std::min(next, e.due);
      if (next > end) next = end;
      now_ = std::max(now_, next);
    }
    ran += runPending();
    if (next >= end) break;
  }
  return ran;
}

bool FakeMainLoop::idle() const {
  std::lock_guard lock(mutex_);
  return queue_.empty();
}

}  // namespace ZuvirCore
