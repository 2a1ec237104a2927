/*
 * Schedules work on the process's current loop and hands back timers that can cancel it. schedule
 * puts the work in a shared state, and arm posts a closure that holds this state and checks its
 * cancel flag when it runs. A loop must be installed before current or after is called, or the
 * process aborts.
 */
#include "ZuvirCore/MainLoop.hpp"

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace ZuvirCore {

struct Timer::State {
  MainLoop::Work work;
  std::optional<MainLoop::Duration> repeat;
  std::atomic<bool> cancelled{false};
  std::atomic<bool> fired{false};
};

void Timer::cancel() {
  if (state_) state_->cancelled.store(true);
}

bool Timer::pending() const {
  // A repeating timer is pending until cancelled. A one-shot timer stops being pending just before
  // its work runs, as arm sets fired first.
  return state_ && !state_->cancelled.load() && (state_->repeat || !state_->fired.load());
}

namespace {
std::atomic<MainLoop*> currentLoop{nullptr};
}  // namespace

MainLoop& MainLoop::current() {
  MainLoop* loop = currentLoop.load(std::memory_order_acquire);
  if (!loop) {
    std::fputs("no main loop is installed\n", stderr);
    std::abort();
  }
  return *loop;
}

bool MainLoop::installed() { return currentLoop.load(std::memory_order_acquire) != nullptr; }

void MainLoop::install(MainLoop* loop) { currentLoop.store(loop, std::memory_order_release); }

Timer MainLoop::schedule(Duration delay, Work work, std::optional<Duration> repeat) {
  auto state = std::make_shared<Timer::State>();
  state->work = std::move(work);
  // A repeating timer with no period would spin the loop.
  if (repeat && !(repeat->count() > 0)) repeat = Duration(0.001);
  state->repeat = repeat;
  arm(state, delay);
  return Timer(state);
}

void MainLoop::arm(const std::shared_ptr<Timer::State>& state, Duration delay) {
  // Written as a negation so that NaN also becomes zero.
  if (!(delay.count() > 0)) delay = Duration(0);
  postDelayed(delay, [this, state] {
    if (state->cancelled.load()) return;
    if (state->repeat) {
      arm(state, *state->repeat);  // before the work, so the work may cancel it
    } else {
      state->fired.store(true);
    }
    // Copied: the work may cancel its own timer and so drop nothing it needs.
    const Work work = state->work;
    work();
  });
}

Timer MainLoop::after(double seconds, Work work) {
  if (std::isnan(seconds) || seconds < 0) seconds = 0;
  return current().schedule(Duration(seconds), std::move(work));
}

// Each scope restores the loop it replaced, so nested scopes must end in reverse order of their
// start.
ScopedMainLoop::ScopedMainLoop(MainLoop& loop) : previous_(currentLoop.exchange(&loop, std::memory_order_acq_rel)) {}
ScopedMainLoop::~ScopedMainLoop() { currentLoop.store(previous_, std::memory_order_release); }

}  // namespace ZuvirCore
