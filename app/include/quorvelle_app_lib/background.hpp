#pragma once
// Shared records of the background rescan worker: its status, read by the
// commands as copies, and the flag that the first pass after launch is done;
// the two settings it reads, the project roots as watched and as stored, and
// the re-arm timer for roots that could not be watched. The worker itself is
// in background/worker.hpp.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "library/scan/watch.hpp"
#include "quorvelle_app_lib/channel.hpp"
#include "quorvelle_app_lib/error.hpp"

namespace quorvelle_app_lib::background {

enum class State { Idle, Settling, Scanning };

class BackgroundStatus {
 public:
  struct Snapshot {
    std::optional<std::int64_t> last_pass_at;
    std::uint64_t pending = 0;
    bool watching = false;
    State state = State::Idle;
    // Rounds of the look at a listed sample playlist's files that changed a
    // presence or a copy's state, off any pass.
    std::uint64_t presences_changed = 0;
  };
  void set_watching(bool on) {
    std::lock_guard l(m_);
    s_.watching = on;
  }
  void pass_finished(std::int64_t unix_seconds) {
    std::lock_guard l(m_);
    s_.last_pass_at = unix_seconds;
  }
  void presences_settled() {
    std::lock_guard l(m_);
    ++s_.presences_changed;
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
std::expected<bool, AppError> background_enabled(const std::filesystem::path& db);
// The setting "scan_intensity": several parse workers unless stored as "low".
std::expected<bool, AppError> scan_intensity(const std::filesystem::path& db);

// One enabled project root: where the watcher sees it (links resolved) and
// how the library stores it.
struct WatchedRoot {
  std::filesystem::path watched;
  std::string stored;
  bool operator==(const WatchedRoot&) const = default;
};

// The enabled project roots in the order of their paths.
std::expected<std::vector<WatchedRoot>, AppError> watched_roots(const std::filesystem::path& db);

// A folder the watcher reported, as the library knows it: below the stored
// path of the root whose watched path holds it most closely (the earlier root
// on a tie); unchanged under no root.
std::filesystem::path under_stored_root(const std::filesystem::path& folder, const std::vector<WatchedRoot>& roots);

// Whether at least one of the paths is now a folder whose listing opens.
bool a_failed_root_came_back(const std::vector<std::filesystem::path>& roots);

inline constexpr std::chrono::seconds kRearmPeriod{30};

// For roots the watcher could not take: a root that reads is left to the
// periodic sweep (and logged once); the missing ones are polled every
// `period` on the thread "quorvelle-rearm", which calls `notify` once when
// one of them is back and ends early when `alive` turns false.
void watch_for_returning_roots_with(std::vector<std::filesystem::path> failed,
                                    std::shared_ptr<std::atomic<bool>> alive, std::chrono::milliseconds period,
                                    std::function<void()> notify);
// The same, telling the rescan worker to re-arm.
void watch_for_returning_roots(std::vector<std::filesystem::path> failed,
                               const channel::Sender<library::watch::WatchMessage>& worker,
                               std::shared_ptr<std::atomic<bool>> alive, std::chrono::milliseconds period);

// Whole seconds since 1970 (UTC); 0 when the clock reads earlier.
std::int64_t unix_now();

}  // namespace quorvelle_app_lib::background
