#pragma once
// Background work with its result delivered on the main loop. Each `run`
// starts the body on a worker thread of its own (named as given), with a stop
// token; starting again supersedes the earlier run, and `cancel` stops it:
// the result of a superseded or cancelled run is never delivered. A run's
// result reaches `deliver` on the main loop only if it is still the latest
// when the main loop gets to it. The destructor stops and joins every worker,
// so bodies must watch their stop token.

#include <pthread.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>
#include <utility>

#include "ZuvirCore/MainLoop.hpp"

namespace ZuvirCore {

namespace detail {
// Names the calling thread; Linux keeps the first 15 bytes.
void nameThread(const std::string& name);

// A worker thread and whether its body has returned.
struct Worker {
  std::jthread thread;
  std::shared_ptr<std::atomic<bool>> done;
};
// Joins and forgets the workers whose bodies have returned.
inline void reapFinished(std::list<Worker>& workers) {
  for (auto it = workers.begin(); it != workers.end();) {
    if (it->done->load()) {
      it->thread.join();
      it = workers.erase(it);
    } else {
      ++it;
    }
  }
}
}  // namespace detail

template <typename Result>
class Task {
 public:
  using Body = std::function<Result(std::stop_token)>;
  using Deliver = std::function<void(Result)>;

  explicit Task(std::string threadName) : name_(std::move(threadName)) {}
  Task(const Task&) = delete;
  Task& operator=(const Task&) = delete;
  ~Task() {
    shared_->generation.fetch_add(1);
    std::lock_guard lock(workersMutex_);
    for (auto& w : workers_) w.thread.request_stop();
    for (auto& w : workers_) w.thread.join();
  }

  // Starts `body` on a new worker; supersedes any earlier run.
  void run(Body body, Deliver deliver) {
    const std::uint64_t generation = shared_->generation.fetch_add(1) + 1;
    MainLoop& loop = MainLoop::current();
    std::lock_guard lock(workersMutex_);
    detail::reapFinished(workers_);
    for (auto& w : workers_) w.thread.request_stop();
    auto done = std::make_shared<std::atomic<bool>>(false);
    std::weak_ptr<Shared> weak = shared_;
    workers_.push_back(detail::Worker{
        std::jthread([name = name_, body = std::move(body), deliver = std::move(deliver), generation, weak, done,
                      &loop](std::stop_token stop) mutable {
          detail::nameThread(name);
          Result result = body(stop);
          if (!stop.stop_requested()) {
            loop.post([weak, generation, deliver = std::move(deliver), result = std::move(result)]() mutable {
              const auto shared = weak.lock();
              if (shared && shared->generation.load() == generation) deliver(std::move(result));
            });
          }
          done->store(true);
        }),
        done});
  }

  // Stops the current run; its result will not be delivered.
  void cancel() {
    shared_->generation.fetch_add(1);
    std::lock_guard lock(workersMutex_);
    for (auto& w : workers_) w.thread.request_stop();
  }

 private:
  struct Shared {
    std::atomic<std::uint64_t> generation{0};
  };

  std::string name_;
  std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
  std::mutex workersMutex_;
  std::list<detail::Worker> workers_;
};

}  // namespace ZuvirCore
