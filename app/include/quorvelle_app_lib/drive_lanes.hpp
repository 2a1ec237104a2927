#pragma once
// Work on files, kept apart drive by drive (a drive is a mounted file
// system, told by a path's text: platform::mounts::drive_of). Each drive
// with work gets one thread of its own that runs that drive's jobs one after
// another and ends after a while without work. A thread inside a request of
// a drive that stopped answering cannot be ended by anything until the drive
// answers; kept to its own lane, it holds one thread and that drive's later
// jobs, never a thread per job, and never another drive's work.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace quorvelle_app_lib::drive_lanes {

using Clock = std::chrono::steady_clock;

class Lanes {
 public:
  // Threads are named `thread_name`; a lane's thread ends after `idle` without a job.
  explicit Lanes(std::string thread_name, std::chrono::milliseconds idle = std::chrono::seconds(30));
  // Closes: never waits for a job under way.
  ~Lanes();
  Lanes(const Lanes&) = delete;
  Lanes& operator=(const Lanes&) = delete;

  class Job {
   public:
    enum class State { Queued, Running, Done, Dropped };

   private:
    friend class Lanes;
    State state = State::Queued;
    std::function<void()> work;
  };

  // Queues `work` on the lane of `drive`, after the jobs queued there before
  // it. None once closed, or when no thread could be made for the lane.
  std::shared_ptr<Job> post(const std::string& drive, std::function<void()> work);
  // How long the drive's lane has been inside the job it runs now; zero
  // while it runs none.
  Clock::duration busy_for(const std::string& drive) const;
  // Where the job stands now.
  Job::State state(const std::shared_ptr<Job>& job) const;
  // Waits until `job` has run or was dropped, or `until` passes; answers
  // whether it has run.
  bool wait(const std::shared_ptr<Job>& job, Clock::time_point until) const;
  // Drops a job that has not begun, so it never runs; answers whether it was.
  bool drop(const std::shared_ptr<Job>& job);
  // Runs `work` on the lane of `drive` and waits for it up to `bound`;
  // answers whether it ran in that time. A drive whose lane has been inside
  // one job for the bound already is not asked at all; a job not begun in
  // time is dropped, and one under way is left to end alone, so what it
  // leaves for its caller must be shared with it, not on the caller's stack.
  bool run_within(const std::string& drive, std::function<void()> work, std::chrono::milliseconds bound);
  // No job begins from now on and those queued are dropped; never waits.
  void close();

 private:
  struct Lane {
    std::deque<std::shared_ptr<Job>> queue;
    bool thread = false;
    std::optional<Clock::time_point> running_since;
  };
  // What the lanes' threads share with the lanes: a thread holds it, so one
  // still inside a hung drive's request touches nothing that has gone.
  struct Shared {
    std::string thread_name;
    std::chrono::milliseconds idle;
    mutable std::mutex m;
    mutable std::condition_variable cv;  // a job ended or was dropped, or a lane has work
    std::map<std::string, Lane> lanes;
    bool closed = false;
  };
  static void serve(const std::shared_ptr<Shared>& s, const std::string& drive);

  std::shared_ptr<Shared> s_;
};

}  // namespace quorvelle_app_lib::drive_lanes
