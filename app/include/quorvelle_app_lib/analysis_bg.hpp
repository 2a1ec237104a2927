#pragma once
// Shared records of the sample-analysis worker: the wake message and the
// status that the analysis commands read and the stop and resume commands set.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace quorvelle_app_lib::analysis_bg {

// Wakes the worker for a cycle; `requested` only from the analyse-now command.
struct Wake {
  bool requested = false;
};

enum class Phase { Preparing, Analysing };

class AnalysisStatus {
 public:
  struct State {
    std::optional<std::int64_t> last_run_at;
    std::optional<std::chrono::steady_clock::time_point> preparing_since;
    std::uint64_t done = 0;
    std::uint64_t total = 0;
    bool running = false;
    Phase phase = Phase::Preparing;
    bool pending = false;
    bool stopped = false;
  };

  // Marks analysis stopped by the user and cancels the running cycle; answers whether one ran.
  bool stop() {
    {
      std::lock_guard l(state_m_);
      state_.stopped = true;
    }
    std::lock_guard l(cancel_m_);
    if (!cancel_) return false;
    cancel_->store(true);
    return true;
  }
  void resume() {
    std::lock_guard l(state_m_);
    state_.stopped = false;
  }
  State snapshot() const {
    std::lock_guard l(state_m_);
    return state_;
  }
  template <class F>
  void update(F&& f) {
    std::lock_guard l(state_m_);
    f(state_);
  }
  void set_cancel(std::shared_ptr<std::atomic<bool>> flag) {
    std::lock_guard l(cancel_m_);
    cancel_ = std::move(flag);
  }
  std::optional<std::string> last_error() const {
    std::lock_guard l(error_m_);
    return error_;
  }
  void set_error(std::optional<std::string> e) {
    std::lock_guard l(error_m_);
    error_ = std::move(e);
  }
  std::atomic<std::uint64_t>& base() { return base_; }

 private:
  mutable std::mutex state_m_;
  State state_;
  mutable std::mutex cancel_m_;
  std::shared_ptr<std::atomic<bool>> cancel_;
  mutable std::mutex error_m_;
  std::optional<std::string> error_;
  std::atomic<std::uint64_t> base_{0};
};

}  // namespace quorvelle_app_lib::analysis_bg
