#pragma once
// The sample-analysis worker, thread "quorvelle-analysis": it runs analysis
// cycles after scans, on the user's request and again every 20 s while
// samples remain, holding the scan slot pre-emptibly. Also its shared
// records: the wake message and the status that the analysis commands read
// and the stop and resume commands set.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "library/analysis/analysis.hpp"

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

  // A run begins: its cancel flag is kept, the last error cleared and, unless
  // it continues the series, the series starts again from 0. A stopped
  // status cancels the run at once.
  void started(std::shared_ptr<std::atomic<bool>> cancel, bool continuing,
               std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now()) {
    set_error(std::nullopt);
    if (!continuing) base_ = 0;
    const std::uint64_t base = base_.load();
    bool stopped = false;
    {
      std::lock_guard l(state_m_);
      state_.running = true;
      state_.done = base;
      state_.total = base;
      state_.preparing_since = now;
      stopped = state_.stopped;
    }
    if (stopped && cancel) cancel->store(true);
    set_cancel(std::move(cancel));
  }
  void set(const library::analysis::AnalysisProgress& p,
           std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now()) {
    const std::uint64_t base = base_.load();
    std::lock_guard l(state_m_);
    state_.phase = p.phase == library::analysis::AnalysisPhase::analysing ? Phase::Analysing : Phase::Preparing;
    state_.done = base + p.done;
    state_.total = base + p.total;
    if (state_.phase == Phase::Analysing) state_.preparing_since.reset();
    else if (!state_.preparing_since) state_.preparing_since = now;
  }
  // A run returned (or failed) after writing `processed` results.
  void finished(std::int64_t unix_seconds, std::uint64_t processed) {
    set_cancel(nullptr);
    base_ += processed;
    std::lock_guard l(state_m_);
    state_.running = false;
    state_.done = 0;
    state_.total = 0;
    state_.preparing_since.reset();
    state_.last_run_at = unix_seconds;
  }
  void failed(std::string message) { set_error(std::move(message)); }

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
