#pragma once
// Shared state of the bounce-match worker: its once-set sender and whether a
// match pass runs, which the stop command and the shut-down use.

#include <atomic>
#include <memory>
#include <mutex>
#include <variant>

#include "quorvelle_app_lib/channel.hpp"

namespace quorvelle_app_lib::bounce_match_job {

struct JobMessage {
  // Schedule the automatic re-check after a pass that read projects.
  struct AfterPass {};
  // End the worker's loop and thread.
  struct Quit {};
  std::variant<AfterPass, Quit> value;
};

class JobState {
 public:
  // Asks the running pass to stop; answers whether one ran.
  bool stop() {
    std::lock_guard l(m_);
    if (!cancel_) return false;
    stop_requested_ = true;
    cancel_->store(true);
    return true;
  }
  void pass_started(std::shared_ptr<std::atomic<bool>> cancel) {
    std::lock_guard l(m_);
    cancel_ = std::move(cancel);
    running_ = true;
    stop_requested_ = false;
  }
  void pass_ended() {
    std::lock_guard l(m_);
    cancel_.reset();
    running_ = false;
  }
  bool running() const {
    std::lock_guard l(m_);
    return running_;
  }
  bool stop_requested() const {
    std::lock_guard l(m_);
    return stop_requested_;
  }
  channel::OnceSender<JobMessage>& sender() { return sender_; }

 private:
  mutable std::mutex m_;
  std::shared_ptr<std::atomic<bool>> cancel_;
  bool running_ = false;
  bool stop_requested_ = false;
  channel::OnceSender<JobMessage> sender_;
};

}  // namespace quorvelle_app_lib::bounce_match_job
