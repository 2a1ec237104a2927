#pragma once
// Threads for pieces of work that come again and again: a scan's parse
// workers, the discovery's helpers, the readers that work ahead of a scan's
// upkeep. Starting a thread costs, and ending one costs more on a machine
// with many processors: the ending thread hands its stack back to the
// system, which interrupts every processor the program runs on. A thread
// here parks once its work is done, for a while, and the next work takes it.
//
// A parked thread is as a new one would be: its name, its download policy
// and its scheduling priority are the process's own again, and one whose
// priority was lowered (which cannot be undone) ends instead of parking.

#include <functional>
#include <memory>

namespace platform::threads {

class Thread {
 public:
  Thread() noexcept = default;
  // Runs `work` on a parked thread, or on a new one when none is parked.
  // Throws std::system_error when no thread can be had. `work` must not
  // throw; like std::thread, the program ends if it does.
  explicit Thread(std::function<void()> work);
  Thread(Thread&& other) noexcept = default;
  // Joins the work it held first.
  Thread& operator=(Thread&& other) noexcept;
  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;
  // Joins.
  ~Thread();

  bool joinable() const noexcept { return static_cast<bool>(job_); }
  // Waits for the work to end, and for what it captured to be destroyed.
  void join();

  struct Job;

 private:
  std::shared_ptr<Job> job_;
};

}  // namespace platform::threads
