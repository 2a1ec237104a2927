#pragma once
// Background jobs that run side by side: each `run` starts its body on a
// worker thread of its own and hands the result to the main loop, where it is
// delivered while the owner lives. Unlike Task nothing is superseded, so two
// pings or two loads in flight each count. The destructor asks every worker
// to stop and joins it: bodies must watch their stop token when they can wait
// long, and must not touch the owner (take copies instead).

#include <atomic>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>

#include "ZuvirCore/MainLoop.hpp"
#include "ZuvirCore/Task.hpp"

namespace ZuvirCore {

// The value of a background job that its caller may take or cancel: the
// job watches `stopToken()`, the value is handed over on the main loop with
// `fulfil`, and `then` hears of it unless the caller cancelled first. Main
// thread only, except the stop token.
template <typename T>
class Pending {
 public:
  // Stops the job where it looks; its value is never taken.
  void cancel() {
    cancelled_ = true;
    then_ = nullptr;
    stop_.request_stop();
  }
  bool isCancelled() const { return cancelled_; }
  std::stop_token stopToken() const { return stop_.get_token(); }
  // The value once it arrived (and was not cancelled).
  const std::optional<T>& value() const { return value_; }
  // Runs `f` with the value when it arrives, at once when it is there.
  void then(std::function<void(const T&)> f) {
    if (cancelled_) return;
    if (value_) f(*value_);
    else then_ = std::move(f);
  }
  void fulfil(T value) {
    if (cancelled_) return;
    value_ = std::move(value);
    if (auto f = std::exchange(then_, nullptr)) f(*value_);
  }

 private:
  bool cancelled_ = false;
  std::stop_source stop_;
  std::optional<T> value_;
  std::function<void(const T&)> then_;
};

class Jobs {
 public:
  Jobs() = default;
  Jobs(const Jobs&) = delete;
  Jobs& operator=(const Jobs&) = delete;
  ~Jobs() { stopAll(); }

  // Runs `body` on a new worker named `threadName`; its result reaches
  // `deliver` on the main loop, unless these jobs ended first.
  template <typename Body, typename Deliver>
  void run(std::string threadName, Body body, Deliver deliver) {
    using Result = std::invoke_result_t<Body&, std::stop_token>;
    MainLoop& loop = MainLoop::current();
    std::weak_ptr<bool> alive = alive_;
    start(std::move(threadName), [body = std::move(body), deliver = std::move(deliver), alive,
                                  &loop](std::stop_token stop) mutable {
      if constexpr (std::is_void_v<Result>) {
        body(stop);
        if (stop.stop_requested()) return;
        loop.post([alive, deliver = std::move(deliver)]() mutable {
          if (alive.lock()) deliver();
        });
      } else {
        Result result = body(stop);
        if (stop.stop_requested()) return;
        loop.post([alive, deliver = std::move(deliver), result = std::move(result)]() mutable {
          if (alive.lock()) deliver(std::move(result));
        });
      }
    });
  }

  // Runs `body` on a new worker with nothing to deliver.
  void run(std::string threadName, std::function<void(std::stop_token)> body) { start(std::move(threadName), std::move(body)); }

  // Drops every undelivered result, asks the workers to stop and joins them.
  // Later runs start afresh.
  void stopAll() {
    alive_ = std::make_shared<bool>(true);
    std::list<detail::Worker> workers;
    {
      std::lock_guard lock(mutex_);
      workers.swap(workers_);
    }
    for (auto& w : workers) w.thread.request_stop();
    for (auto& w : workers) w.thread.join();
  }

 private:
  void start(std::string name, std::function<void(std::stop_token)> body) {
    auto done = std::make_shared<std::atomic<bool>>(false);
    std::lock_guard lock(mutex_);
    detail::reapFinished(workers_);
    workers_.push_back(detail::Worker{std::jthread([name = std::move(name), body = std::move(body), done](std::stop_token stop) {
                                detail::nameThread(name);
                                body(stop);
                                done->store(true);
                              }),
                              done});
  }

  // Replaced (so earlier posts find theirs gone) whenever the jobs end.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  std::mutex mutex_;
  std::list<detail::Worker> workers_;
};

}  // namespace ZuvirCore
