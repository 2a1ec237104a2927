#pragma once
// The pool on which command bodies and URL-scheme requests run. It grows a
// thread whenever no thread is idle, so a body that holds its thread for long
// (a scan, a long download) never starves quick commands; idle threads end
// after a keep-alive period.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>

namespace quorvelle_app_lib {

class BlockingPool {
 public:
  struct Task {
    std::function<void(std::uint64_t id)> run;
    // Called instead of run() when the pool shuts down before the task ran.
    std::function<void(std::uint64_t id)> cancelled;
  };

  explicit BlockingPool(std::size_t max_threads = 512,
                        std::chrono::milliseconds keep_alive = std::chrono::seconds(10));
  ~BlockingPool();
  BlockingPool(const BlockingPool&) = delete;
  BlockingPool& operator=(const BlockingPool&) = delete;

  // Queues the task; answers its number (counting from 1).
  std::uint64_t submit(Task task);
  // Takes no more tasks (they are cancelled) and waits up to `wait` for the
  // running and the queued ones to end; those still queued then are
  // cancelled. Answers whether they all ended. The quit calls it before
  // folding the library's log, so that no command still under way writes
  // after the fold.
  bool close(std::chrono::milliseconds wait);
  std::size_t threads() const;

 private:
  void worker();
  mutable std::mutex m_;
  std::condition_variable cv_;
  std::condition_variable done_cv_;
  std::deque<std::pair<std::uint64_t, Task>> queue_;
  std::size_t max_threads_;
  std::chrono::milliseconds keep_alive_;
  std::size_t threads_ = 0;
  std::size_t idle_ = 0;
  std::uint64_t next_id_ = 0;
  bool stopping_ = false;
};

}  // namespace quorvelle_app_lib
