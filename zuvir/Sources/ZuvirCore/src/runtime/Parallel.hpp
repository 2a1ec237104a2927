#pragma once
// Loops over many independent items split across a few threads. Each item's
// result belongs in its own slot, so the outcome is the same on any number
// of threads; callers gather the slots in item order afterwards.

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <functional>
#include <thread>
#include <vector>

#include "ZuvirPlatform/Threads.hpp"

namespace ZuvirCore::Parallel {

// Set while a ScopedThreads lives: the exact number of threads every loop uses.
inline std::atomic<unsigned> forcedThreads{0};

// The most threads a loop of the library build uses: the cores the process
// may run on, at most 8.
inline unsigned cores() {
  if (const unsigned forced = forcedThreads.load(std::memory_order_relaxed)) return forced;
  return std::max(1u, std::min(ZuvirPlatform::Threads::usableCores(), 8u));
}

// How many threads `count` items are worth at `perThread` items each: at
// least one, at most the cores.
inline unsigned threadsFor(std::size_t count, std::size_t perThread) {
  if (const unsigned forced = forcedThreads.load(std::memory_order_relaxed)) return forced;
  return static_cast<unsigned>(std::clamp<std::size_t>(count / std::max<std::size_t>(1, perThread), 1, cores()));
}

// Makes every loop started while it lives use exactly `threads` threads (at
// most one per item), whatever the cores and the amount of work: tests
// compare the outcome on one thread with that on several.
class ScopedThreads {
 public:
  explicit ScopedThreads(unsigned threads) : previous_(forcedThreads.exchange(std::max(1u, threads))) {}
  ScopedThreads(const ScopedThreads&) = delete;
  ScopedThreads& operator=(const ScopedThreads&) = delete;
  ~ScopedThreads() { forcedThreads.store(previous_); }

 private:
  unsigned previous_;
};

// Calls task(i) for every i in [0, tasks) on up to `threads` threads (the
// calling thread and up to threads - 1 others), each taking the next task
// as it finishes one; returns when all are done. The others are threads
// kept for the program's life: starting and ending a thread costs about
// half a millisecond on a virtual machine, and a library build runs several
// such loops one after another. A call from one of the kept threads (a loop
// inside a loop) gets threads of its own, so no kept thread ever waits for
// another.
void run(std::size_t tasks, const std::function<void(std::size_t)>& task, std::size_t threads);
inline void run(std::size_t tasks, const std::function<void(std::size_t)>& task) { run(tasks, task, tasks); }

// The same on kept threads of another set, each with a table of open files
// of its own (ZuvirPlatform::Threads::ownFileTable), for loops that open and
// close many files: on the table all threads share, every open and close
// waits on one lock. A task's files are its thread's alone, so a task closes
// what it opens and hands no open file to another task. The calling thread
// takes tasks too, with the table it has.
void runOpeningFiles(std::size_t tasks, const std::function<void(std::size_t)>& task, std::size_t threads);

// Calls body(from, to) over consecutive ranges that cover [0, count), on
// `threads` threads, the calling one among them; returns when all are done.
// There are a few ranges per thread, taken in turn, so a thread the system
// holds up for a moment leaves its share to the others instead of making
// the whole loop wait.
template <typename Body>
void forRanges(std::size_t count, unsigned threads, const Body& body) {
  const std::size_t workers = std::max<std::size_t>(1, std::min<std::size_t>(threads, count));
  if (workers <= 1) {
    body(std::size_t{0}, count);
    return;
  }
  constexpr std::size_t rangesPerThread = 4;
  const std::size_t step = std::max<std::size_t>(1, count / (workers * rangesPerThread));
  const std::size_t ranges = (count + step - 1) / step;
  run(ranges, [&](std::size_t r) { body(r * step, std::min(count, (r + 1) * step)); }, workers);
}

}  // namespace ZuvirCore::Parallel
