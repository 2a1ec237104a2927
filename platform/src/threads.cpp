#include "platform/threads.hpp"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "platform/host.hpp"
#include "platform/io_policy.hpp"

namespace platform::threads {

struct Thread::Job {
  std::function<void()> work;
  std::mutex mu;
  std::condition_variable cv;
  bool finished = false;
};

namespace {

// A thread parked for longer than this ends.
constexpr auto kParkedFor = std::chrono::seconds(20);
// More parked threads than this are not kept.
constexpr std::size_t kMostParked = 64;

struct Carrier {
  std::mutex mu;
  std::condition_variable cv;
  std::shared_ptr<Thread::Job> job;
};

struct Parked {
  std::mutex mu;
  std::vector<Carrier*> carriers;
};

// Never destroyed: threads may still park while the program ends.
Parked& parked() {
  static auto* p = new Parked();
  return *p;
}

int own_nice() {
  errno = 0;
  const int n = ::getpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid)));
  return errno == 0 ? n : 0;
}

// The priority of the process's first thread: what a parked thread must have.
int process_nice() {
  errno = 0;
  const int n = ::getpriority(PRIO_PROCESS, static_cast<id_t>(::getpid()));
  return errno == 0 ? n : 0;
}

void finish(Thread::Job& job) {
  job.work = nullptr;  // what it captured goes before the joiner goes on
  {
    const std::lock_guard lock(job.mu);
    job.finished = true;
  }
  job.cv.notify_all();
}

// Waits for the next job; null when the thread is to end.
std::shared_ptr<Thread::Job> next_job(Carrier& c) {
  std::unique_lock lock(c.mu);
  if (c.cv.wait_for(lock, kParkedFor, [&] { return c.job != nullptr; })) return std::move(c.job);
  lock.unlock();
  {
    auto& p = parked();
    const std::lock_guard plock(p.mu);
    const auto it = std::find(p.carriers.begin(), p.carriers.end(), &c);
    if (it != p.carriers.end()) {
      p.carriers.erase(it);
      return nullptr;
    }
  }
  // Taken just as the wait ran out: its job is on the way.
  lock.lock();
  c.cv.wait(lock, [&] { return c.job != nullptr; });
  return std::move(c.job);
}

void carry(std::unique_ptr<Carrier> c, std::shared_ptr<Thread::Job> job) {
  for (;;) {
    job->work();
    // As a new thread would be, before anyone can take it again.
    (void)io_policy::set(io_policy::kTypeMaterializeDatalessFiles, io_policy::kScopeThread,
                         io_policy::kMaterializeDefault);
    host::set_thread_name("quorvelle");
    bool keep = own_nice() == process_nice();
    // Parked before the joiner goes on, so that the work it starts next
    // finds this thread; a job handed over meanwhile waits in the carrier.
    if (keep) {
      auto& p = parked();
      const std::lock_guard lock(p.mu);
      keep = p.carriers.size() < kMostParked;
      if (keep) p.carriers.push_back(c.get());
    }
    finish(*job);
    job.reset();
    if (!keep) return;
    job = next_job(*c);
    if (!job) return;
  }
}

}  // namespace

Thread::Thread(std::function<void()> work) : job_(std::make_shared<Job>()) {
  job_->work = std::move(work);
  Carrier* carrier = nullptr;
  {
    auto& p = parked();
    const std::lock_guard lock(p.mu);
    if (!p.carriers.empty()) {
      carrier = p.carriers.back();
      p.carriers.pop_back();
    }
  }
  if (carrier != nullptr) {
    {
      const std::lock_guard lock(carrier->mu);
      carrier->job = job_;
    }
    carrier->cv.notify_one();
    return;
  }
  auto fresh = std::make_unique<Carrier>();
  std::thread(carry, std::move(fresh), job_).detach();  // std::system_error when none can be had
}

Thread& Thread::operator=(Thread&& other) noexcept {
  if (this != &other) {
    if (joinable()) join();
    job_ = std::move(other.job_);
  }
  return *this;
}

Thread::~Thread() {
  if (joinable()) join();
}

void Thread::join() {
  if (!job_) return;
  {
    std::unique_lock lock(job_->mu);
    job_->cv.wait(lock, [&] { return job_->finished; });
  }
  job_.reset();
}

}  // namespace platform::threads
