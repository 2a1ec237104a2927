#pragma once
// The project-download record: the current run, if any, and the counter that
// numbers runs.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

namespace quorvelle_app_lib::project_download {

// One download batch. Its queue and counters belong to the download worker.
struct Run {
  std::uint64_t id = 0;
  std::atomic<bool> cancel{false};
};

class ProjectDownloads {
 public:
  // Cancels the current run; answers whether there was one.
  bool cancel() {
    std::lock_guard l(m_);
    if (!current_) return false;
    current_->cancel.store(true);
    return true;
  }
  bool running() const {
    std::lock_guard l(m_);
    return current_ != nullptr;
  }
  // Clears the current run when it is this run.
  void finished(const std::shared_ptr<Run>& run) {
    std::lock_guard l(m_);
    if (current_ == run) current_.reset();
  }
  void set_current(std::shared_ptr<Run> run) {
    std::lock_guard l(m_);
    current_ = std::move(run);
  }
  std::shared_ptr<Run> current() const {
    std::lock_guard l(m_);
    return current_;
  }
  std::uint64_t next_id() { return ++counter_; }

 private:
  mutable std::mutex m_;
  std::shared_ptr<Run> current_;
  std::atomic<std::uint64_t> counter_{0};
};

}  // namespace quorvelle_app_lib::project_download
