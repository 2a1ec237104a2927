#pragma once
// Messages of the background rescan worker's channel, the folder watcher that
// produces them, and the scheduler that turns a stream of touched paths into
// few, well-timed rescans of only the project folders concerned.

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace platform::fs_watch {
class RecursiveWatcher;
}

namespace library::watch {

// One item reported by the watcher: a touched path, or the mark that events
// were lost and nothing is known about what changed.
struct WatchEvent {
  struct Path {
    std::filesystem::path path;
  };
  struct Rescan {};
  std::variant<Path, Rescan> value;
};

struct WatchMessage {
  struct Event {
    WatchEvent event;
  };
  // The set of roots changed: the scheduler loop ends and starts again.
  struct Restart {};
  // The worker ends.
  struct Stop {};
  std::variant<Event, Restart, Stop> value;
};

using Clock = std::chrono::steady_clock;
using Instant = Clock::time_point;
using Duration = Clock::duration;

struct WatchFailure {
  std::filesystem::path path;
  std::string reason;
};

// The running watcher; dropping it stops watching.
class Watcher {
 public:
  explicit Watcher(std::unique_ptr<platform::fs_watch::RecursiveWatcher> impl);
  Watcher(Watcher&&) noexcept;
  Watcher& operator=(Watcher&&) noexcept;
  ~Watcher();

 private:
  std::unique_ptr<platform::fs_watch::RecursiveWatcher> impl_;
};

struct StartedWatcher {
  Watcher watcher;
  std::vector<WatchFailure> failures;
};

// Watches every root recursively; each touched path arrives as a Path event
// and lost events as one Rescan, passed to `send` on the watcher's thread.
std::expected<StartedWatcher, std::string> start_watcher_with(const std::vector<std::filesystem::path>& roots,
                                                              std::function<void(WatchEvent)> send);
std::expected<StartedWatcher, std::string> start_watcher(const std::vector<std::filesystem::path>& roots,
                                                         std::function<void(WatchMessage)> send);

// The project folder to rescan for a touched path: the folder holding a Live
// Set below a root, unless a component below the root is hidden or "Backup".
std::optional<std::filesystem::path> project_folder_for(const std::filesystem::path& path,
                                                        const std::vector<std::filesystem::path>& roots);

struct SchedulerTimings {
  std::optional<Duration> sweep_every;
  std::size_t max_pending = 200;
  Duration quiet = std::chrono::seconds(15);
  Duration batch_delay = std::chrono::seconds(2);
  Duration max_wait = std::chrono::seconds(120);
  Duration cooldown = std::chrono::seconds(20);
  Duration first_sweep = std::chrono::seconds(3);
  Duration overflow_delay = std::chrono::seconds(60);
};

struct Dirty {
  Instant first;
  Instant last;
};

// A full sweep of all roots, or these project folders (sorted by path).
struct DueWork {
  struct FullSweep {};
  std::variant<FullSweep, std::vector<std::filesystem::path>> value;
  bool is_full_sweep() const { return std::holds_alternative<FullSweep>(value); }
};

// Pure debounce logic over a caller's clock; no thread, no lock.
class Scheduler {
 public:
  Scheduler(std::vector<std::filesystem::path> roots, SchedulerTimings timings, Instant now);

  void on_event(const WatchEvent& event, Instant now);
  std::optional<DueWork> take_due(Instant now);
  void defer(const DueWork& work, Instant now);
  void pass_finished(Instant now);
  std::optional<Duration> next_wake(Instant now) const;

  std::size_t pending_count() const { return pending_.size(); }
  bool settling() const { return lost_sweep_at_.has_value() || !pending_.empty(); }

 private:
  struct PathLess {
    bool operator()(const std::filesystem::path& a, const std::filesystem::path& b) const;
  };
  std::optional<Instant> earliest_due() const;
  void overflow(Instant now);

  std::vector<std::filesystem::path> roots_;
  Instant cooldown_until_;
  SchedulerTimings timings_;
  std::optional<Instant> lost_sweep_at_;
  std::optional<Instant> next_sweep_at_;
  std::map<std::filesystem::path, Dirty, PathLess> pending_;
};

// What waiting on the channel gave: a message, nothing within the time
// limit, or the end of the channel (every sender gone).
struct Timeout {};
struct Closed {};
using Received = std::variant<WatchMessage, Timeout, Closed>;
// Waits for the next message; with no limit, as long as it takes.
using Receive = std::function<Received(std::optional<Duration>)>;
// Runs one pass; true when the work must be tried again later.
using Pass = std::function<bool(const DueWork&)>;
// (0 idle, 1 settling, 2 scanning; pending folders)
using Status = std::function<void(std::uint8_t, std::size_t)>;

// Runs until a Restart (true: start again with fresh roots), a Stop or the
// end of the channel (false).
bool run_scheduler(Scheduler& scheduler, const Receive& receive, const Pass& pass, const Status& status,
                   const std::function<Instant()>& now = [] { return Clock::now(); });

}  // namespace library::watch
