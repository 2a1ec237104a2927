#pragma once
// The main thread's loop, as the core sees it: ordered posts from any thread,
// one-shot and repeating timers that can be cancelled, and a monotonic
// clock. The program installs the Qt loop; tests install FakeMainLoop, whose
// clock only moves when the test moves it.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace ZuvirCore {

class MainLoop;

// A scheduled piece of work. Cancelling is safe from the main thread at any
// time, also from inside the work itself; dropping the handle does not
// cancel (so "run later" needs no bookkeeping).
class Timer {
 public:
  Timer() = default;
  void cancel();
  // Whether the work may still run (not cancelled, and a repeating timer or
  // a one-shot that has not fired).
  bool pending() const;

 private:
  friend class MainLoop;
  struct State;
  explicit Timer(std::shared_ptr<State> state) : state_(std::move(state)) {}
  std::shared_ptr<State> state_;
};

class MainLoop {
 public:
  using Clock = std::chrono::steady_clock;
  using Duration = std::chrono::duration<double>;
  using Work = std::function<void()>;

  virtual ~MainLoop() = default;

  // Runs `work` on the main thread after everything posted before it.
  // Callable from any thread.
  virtual void post(Work work) = 0;
  // The monotonic time of this loop.
  virtual Clock::time_point now() const = 0;

  // Runs `work` once on the main thread after `delay`, or every `repeat`
  // after that when given. Callable from any thread.
  Timer schedule(Duration delay, Work work, std::optional<Duration> repeat = std::nullopt);

  // The loop work is posted to: the installed one. Using it before one is
  // installed is a programming error.
  static MainLoop& current();
  static bool installed();

  // Runs `work` once on the main loop after `seconds`; a negative or
  // not-a-number delay counts as 0, so −1 runs it on the next turn.
  static Timer after(double seconds, Work work);

 protected:
  // Runs `fire` on the main thread once `delay` has passed (at the earliest).
  // Implementations keep timers firing in nested loops too (menus, resizes).
  virtual void postDelayed(Duration delay, Work fire) = 0;

  friend class ScopedMainLoop;
  static void install(MainLoop* loop);

 private:
  void arm(const std::shared_ptr<Timer::State>& state, Duration delay);
};

// Installs a loop as the current one for its lifetime.
class ScopedMainLoop {
 public:
  explicit ScopedMainLoop(MainLoop& loop);
  ScopedMainLoop(const ScopedMainLoop&) = delete;
  ScopedMainLoop& operator=(const ScopedMainLoop&) = delete;
  ~ScopedMainLoop();

 private:
  MainLoop* previous_;
};

}  // namespace ZuvirCore
