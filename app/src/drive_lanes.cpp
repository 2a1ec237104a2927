/*
 * Runs jobs one at a time and in order for each drive, with a thread per drive, so that a slow
 * drive holds up only its own queue. post queues a job and starts the lane's thread if there is
 * none; serve works the queue until it stays empty for the idle time or the lanes are closed.
 * Queues and job states are guarded by one mutex, and one condition variable tells of new work,
 * finished or dropped jobs and closing.
 */
#include "quorvelle_app_lib/drive_lanes.hpp"

#include <system_error>
#include <thread>
#include <utility>

#include "quorvelle_app_lib/crash_log.hpp"

namespace quorvelle_app_lib::drive_lanes {

Lanes::Lanes(std::string thread_name, std::chrono::milliseconds idle) : s_(std::make_shared<Shared>()) {
  s_->thread_name = std::move(thread_name);
  s_->idle = idle;
}

Lanes::~Lanes() { close(); }

// Returns null when the lanes are closed or no thread could be started; the work will then not
// run.
std::shared_ptr<Lanes::Job> Lanes::post(const std::string& drive, std::function<void()> work) {
  auto job = std::make_shared<Job>();
  job->work = std::move(work);
  {
    std::lock_guard l(s_->m);
    if (s_->closed) return nullptr;
    Lane& lane = s_->lanes[drive];
    lane.queue.push_back(job);
    if (!lane.thread) {
      try {
        // The thread holds its own reference to the shared state, since it is detached and may
        // outlast the Lanes object.
        std::thread([s = s_, drive] { serve(s, drive); }).detach();
      } catch (const std::system_error&) {
        lane.queue.pop_back();
        if (lane.queue.empty() && !lane.running_since) s_->lanes.erase(drive);
        return nullptr;
      }
      lane.thread = true;
    }
  }
  s_->cv.notify_all();
  return job;
}

void Lanes::serve(const std::shared_ptr<Shared>& s, const std::string& drive) {
  crash_log::set_thread_name(s->thread_name);
  std::unique_lock l(s->m);
  for (;;) {
    Lane* lane = &s->lanes[drive];
    if (lane->queue.empty() && !s->closed) {
      s->cv.wait_for(l, s->idle, [&] { return !s->lanes[drive].queue.empty() || s->closed; });
      lane = &s->lanes[drive];
    }
    if (lane->queue.empty() || s->closed) {
      // Idle for its while, or closed: the lane goes with its thread.
      s->lanes.erase(drive);
      return;
    }
    auto job = std::move(lane->queue.front());
    lane->queue.pop_front();
    job->state = Job::State::Running;
    lane->running_since = Clock::now();
    auto work = std::move(job->work);
    // Work runs without the lock; otherwise one slow job would block posting and waiting for every
    // drive.
    l.unlock();
    try {
      work();
    } catch (...) {
      // A job's own failure is its own to tell; the lane goes on.
    }
    work = nullptr;  // what the job held goes before the lock is taken again
    l.lock();
    job->state = Job::State::Done;
    s->lanes[drive].running_since.reset();
    s->cv.notify_all();
  }
}

// Measures the job now running; a lane with none running gives zero.
Clock::duration Lanes::busy_for(const std::string& drive) const {
  std::lock_guard l(s_->m);
  const auto it = s_->lanes.find(drive);
  if (it == s_->lanes.end() || !it->second.running_since) return Clock::duration::zero();
  return Clock::now() - *it->second.running_since;
}

Lanes::Job::State Lanes::state(const std::shared_ptr<Job>& job) const {
  std::lock_guard l(s_->m);
  return job ? job->state : Job::State::Dropped;
}

// True only for a finished job, even one that threw. A dropped job ends the wait early with false.
bool Lanes::wait(const std::shared_ptr<Job>& job, Clock::time_point until) const {
  if (!job) return false;
  std::unique_lock l(s_->m);
  s_->cv.wait_until(l, until, [&] { return job->state == Job::State::Done || job->state == Job::State::Dropped; });
  return job->state == Job::State::Done;
}

bool Lanes::drop(const std::shared_ptr<Job>& job) {
  if (!job) return false;
  std::lock_guard l(s_->m);
  if (job->state != Job::State::Queued) return false;
  job->state = Job::State::Dropped;
  job->work = nullptr;
  for (auto& [drive, lane] : s_->lanes)
    std::erase(lane.queue, job);
  s_->cv.notify_all();
  return true;
}

// With a bound of 2000 ms and a job already running for 3000 ms, this gives up at once without
// queueing. After a timeout, work not yet started is withdrawn, but started work goes on, so it
// must own what it uses.
bool Lanes::run_within(const std::string& drive, std::function<void()> work, std::chrono::milliseconds bound) {
  if (busy_for(drive) >= bound) return false;
  const auto job = post(drive, std::move(work));
  if (wait(job, Clock::now() + bound)) return true;
  drop(job);
  return false;
}

// Drops what is queued but does not wait for a running job, whose thread leaves once it is done.
void Lanes::close() {
  {
    std::lock_guard l(s_->m);
    if (s_->closed) return;
    s_->closed = true;
    for (auto& [drive, lane] : s_->lanes) {
      for (auto& job : lane.queue) {
        job->state = Job::State::Dropped;
        job->work = nullptr;
      }
      lane.queue.clear();
    }
  }
  s_->cv.notify_all();
}

}  // namespace quorvelle_app_lib::drive_lanes
