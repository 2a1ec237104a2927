#include "runtime/Parallel.hpp"

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>

#include "ZuvirPlatform/Threads.hpp"

namespace ZuvirCore::Parallel {

namespace {

// One call's tasks: whoever takes the next number runs that task.
struct Batch {
  std::size_t tasks = 0;
  const std::function<void(std::size_t)>* task = nullptr;  // valid until all are done
  std::atomic<std::size_t> next{0};
  std::mutex mutex;
  std::condition_variable finished;
  std::size_t done = 0;

  // Runs tasks until none is left to take.
  void help() {
    for (;;) {
      const std::size_t i = next.fetch_add(1, std::memory_order_relaxed);
      if (i >= tasks) return;
      (*task)(i);
      std::lock_guard lock(mutex);
      if (++done == tasks) finished.notify_all();
    }
  }
};

thread_local bool keptThread = false;

// The kept threads. Each request for help names a batch; a thread that
// takes it runs the batch's tasks until none is left. The batch is shared,
// so a request taken after its call returned only finds nothing to do.
// The pool lives as long as the process: it is never torn down, so a loop
// run while the program ends (from another object's teardown, say) still
// finds it, and ending the program never waits for its idle threads.
class Pool {
 public:
  // `setUp`, when given, is called first on each of the pool's threads.
  explicit Pool(bool (*setUp)() = nullptr) : setUp_(setUp) {}

  void ask(const std::shared_ptr<Batch>& batch, std::size_t helpers) {
    {
      std::lock_guard lock(mutex_);
      for (std::size_t i = 0; i < helpers; ++i) waiting_.push_back(batch);
      // Enough threads that every waiting request has an idle one to take
      // it at once, even while other calls' loops run.
      while (idle_ < waiting_.size()) {
        std::thread([this] { work(); }).detach();
        ++idle_;
      }
    }
    wake_.notify_all();
  }

 private:
  void work() {
    keptThread = true;
    if (setUp_) setUp_();
    std::unique_lock lock(mutex_);
    for (;;) {
      wake_.wait(lock, [&] { return !waiting_.empty(); });
      std::shared_ptr<Batch> batch = std::move(waiting_.front());
      waiting_.pop_front();
      --idle_;
      lock.unlock();
      batch->help();
      batch.reset();
      lock.lock();
      ++idle_;
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::shared_ptr<Batch>> waiting_;
  std::size_t idle_ = 0;  // threads waiting for a request
  bool (*setUp_)();
};

Pool& pool() {
  static Pool* const shared = new Pool;
  return *shared;
}

Pool& filePool() {
  static Pool* const shared = new Pool(&ZuvirPlatform::Threads::ownFileTable);
  return *shared;
}

void runOn(Pool& kept, std::size_t tasks, const std::function<void(std::size_t)>& task, std::size_t threads) {
  if (tasks == 0) return;
  const std::size_t helpers = std::min(tasks, std::max<std::size_t>(1, threads)) - 1;
  if (helpers == 0) {
    for (std::size_t i = 0; i < tasks; ++i) task(i);
    return;
  }
  auto batch = std::make_shared<Batch>();
  batch->tasks = tasks;
  batch->task = &task;
  if (keptThread) {
    // A loop inside a loop: threads of its own, as the kept ones may all be
    // busy with the outer loop.
    std::vector<std::jthread> own;
    for (std::size_t i = 0; i < helpers; ++i) own.emplace_back([&batch] { batch->help(); });
    batch->help();
    return;
  }
  kept.ask(batch, helpers);
  batch->help();
  std::unique_lock lock(batch->mutex);
  batch->finished.wait(lock, [&] { return batch->done == batch->tasks; });
}

}  // namespace

void run(std::size_t tasks, const std::function<void(std::size_t)>& task, std::size_t threads) {
  runOn(pool(), tasks, task, threads);
}

void runOpeningFiles(std::size_t tasks, const std::function<void(std::size_t)>& task, std::size_t threads) {
  runOn(filePool(), tasks, task, threads);
}

}  // namespace ZuvirCore::Parallel
