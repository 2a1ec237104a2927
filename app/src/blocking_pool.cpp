#include "quorvelle_app_lib/blocking_pool.hpp"

#include <thread>

#include "quorvelle_app_lib/crash_log.hpp"

namespace quorvelle_app_lib {

BlockingPool::BlockingPool(std::size_t max_threads, std::chrono::milliseconds keep_alive)
    : max_threads_(max_threads == 0 ? 1 : max_threads), keep_alive_(keep_alive) {}

BlockingPool::~BlockingPool() {
  // Gone for good: what never started is cancelled at once, and what runs is
  // waited for.
  std::deque<std::pair<std::uint64_t, Task>> left;
  {
    std::lock_guard l(m_);
    stopping_ = true;
    left.swap(queue_);
    cv_.notify_all();
  }
  for (auto& [id, task] : left)
    if (task.cancelled) task.cancelled(id);
  (void)close(std::chrono::milliseconds::max());
}

bool BlockingPool::close(std::chrono::milliseconds wait) {
  std::unique_lock l(m_);
  stopping_ = true;
  cv_.notify_all();
  // What was handed over before the close is still carried out: a page
  // saves an edit and then says it is ready to quit, and that save may not
  // have found a thread yet. Only what is still waiting once the wait is
  // over is cancelled, so that nothing starts after the close returns.
  const auto ended = [&] { return threads_ == 0; };
  bool all = true;
  if (wait == std::chrono::milliseconds::max()) done_cv_.wait(l, ended);
  else all = done_cv_.wait_for(l, wait, ended);
  std::deque<std::pair<std::uint64_t, Task>> left;
  left.swap(queue_);
  l.unlock();
  for (auto& [id, task] : left)
    if (task.cancelled) task.cancelled(id);
  return all && left.empty();
}

std::uint64_t BlockingPool::submit(Task task) {
  std::unique_lock l(m_);
  const std::uint64_t id = ++next_id_;
  if (stopping_) {
    l.unlock();
    if (task.cancelled) task.cancelled(id);
    return id;
  }
  queue_.emplace_back(id, std::move(task));
  if (idle_ < queue_.size() && threads_ < max_threads_) {
    ++threads_;
    try {
      std::thread([this] { worker(); }).detach();
    } catch (...) {
      --threads_;
    }
  }
  cv_.notify_one();
  return id;
}

std::size_t BlockingPool::threads() const {
  std::lock_guard l(m_);
  return threads_;
}

void BlockingPool::worker() {
  crash_log::set_thread_name("quorvelle-blocking");
  std::unique_lock l(m_);
  while (true) {
    ++idle_;
    const bool got = cv_.wait_for(l, keep_alive_, [&] { return stopping_ || !queue_.empty(); });
    --idle_;
    if (queue_.empty() && (stopping_ || !got)) break;
    auto [id, task] = std::move(queue_.front());
    queue_.pop_front();
    l.unlock();
    task.run(id);
    l.lock();
  }
  --threads_;
  done_cv_.notify_all();
}

}  // namespace quorvelle_app_lib
