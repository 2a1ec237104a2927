#pragma once
// Shared records of the background rescan worker: its status, read by the
// commands as copies, and the flag that the first pass after launch is done.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <mutex>
#include <optional>

#include "library/error.hpp"

namespace quorvelle_app_lib::background {

enum class State { Idle, Settling, Scanning };

class BackgroundStatus {
 public:
  struct Snapshot {
    std::optional<std::int64_t> last_pass_at;
    std::uint64_t pending = 0;
    bool watching = false;
    State state = State::Idle;
  };
  void set_watching(bool on) {
    std::lock_guard l(m_);
    s_.watching = on;
  }
  void pass_finished(std::int64_t unix_seconds) {
    std::lock_guard l(m_);
    s_.last_pass_at = unix_seconds;
  }
  void set_state(State state, std::uint64_t pending) {
    std::lock_guard l(m_);
    s_.state = state;
    s_.pending = pending;
  }
  Snapshot snapshot() const {
    std::lock_guard l(m_);
    return s_;
  }

 private:
  mutable std::mutex m_;
  Snapshot s_;
};

class LaunchPass {
 public:
  // Waits until the first pass is done or the limit passes; answers done.
  bool wait(std::chrono::milliseconds limit) {
    std::unique_lock l(m_);
    return cv_.wait_for(l, limit, [&] { return done_; });
  }
  void finish() {
    {
      std::lock_guard l(m_);
      done_ = true;
    }
    cv_.notify_all();
  }
  bool done() const {
    std::lock_guard l(m_);
    return done_;
  }

 private:
  mutable std::mutex m_;
  std::condition_variable cv_;
  bool done_ = false;
};

// The setting "background_scan": on unless stored as "off".
std::expected<bool, library::LibraryError> background_enabled(const std::filesystem::path& db);

}  // namespace quorvelle_app_lib::background
