#pragma once
// The bounce-match worker, thread "quorvelle-bounce-match": it runs the match
// passes the user starts and an automatic re-check 30 s after the last
// background pass that read projects, one at a time and each holding the
// single scan slot. Its shared state tells the commands whether a pass runs
// and how far it has come, and lets them stop it.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <variant>
#include <vector>

#include "als_core/live_log.hpp"
#include "quorvelle_app_lib/channel.hpp"
#include "quorvelle_app_lib/match_pass.hpp"

namespace quorvelle_app_lib::state {
struct ScanSlotData;
}

namespace quorvelle_app_lib::bounce_watch {
struct Env;
}

namespace quorvelle_app_lib::bounce_match_job {

// What a requested pass reports to its requester.
struct JobEvent {
  struct Progress {
    match_pass::Progress progress;
  };
  struct Done {
    match_pass::Summary summary;
  };
  // by_scan: the stop did not come from the user's stop command.
  struct Stopped {
    match_pass::Summary summary;
    bool by_scan = false;
  };
  struct Failed {
    std::string message;
  };
  std::variant<Progress, Done, Stopped, Failed> value;
};

using EventFn = std::function<void(const JobEvent&)>;

struct JobMessage {
  // Run one pass now; its events go to the callback.
  struct Run {
    match_pass::Scope scope;
    EventFn on_event;
  };
  // Schedule the automatic re-check after a pass that read projects.
  struct AfterPass {};
  // End the worker's loop and thread.
  struct Quit {};
  std::variant<Run, AfterPass, Quit> value;
};

inline constexpr char kSlotTaken[] = "A scan is running. Match again when it's done.";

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
    progress_.reset();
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
  // The last progress of the running pass; none between passes.
  std::optional<match_pass::Progress> progress() const {
    std::lock_guard l(m_);
    return progress_;
  }
  void set_progress(const match_pass::Progress& p) {
    std::lock_guard l(m_);
    progress_ = p;
  }
  // The worker's sender; the background worker and the user scan send their
  // after-pass message through it too.
  channel::OnceSender<JobMessage>& sender() { return sender_; }

 private:
  mutable std::mutex m_;
  std::shared_ptr<std::atomic<bool>> cancel_;
  std::optional<match_pass::Progress> progress_;
  bool running_ = false;
  bool stop_requested_ = false;
  channel::OnceSender<JobMessage> sender_;
};

using Clock = std::chrono::steady_clock;

// The worker's hold on time and its channel; the real ones unless a test sets them.
struct Loop {
  std::function<Clock::time_point()> now;
  std::function<void(std::chrono::milliseconds)> sleep;
  // The next message, waiting until the deadline (none: as long as it takes);
  // none on time-out or when every sender is gone (then `closed` is set).
  std::function<std::optional<JobMessage>(channel::Receiver<JobMessage>&, std::optional<Clock::time_point>, bool& closed)>
      receive;
};

// What the worker needs to run passes.
struct Worker {
  std::filesystem::path db;
  std::shared_ptr<state::ScanSlotData> scan_slot;
  std::shared_ptr<JobState> job;
  std::optional<std::filesystem::path> prefs_folder;  // Live's preferences
  match_pass::Runner match;
  std::function<std::int64_t()> unix_now;
  std::function<void(std::string_view)> log;
  Loop loop;

  Clock::time_point now() const;
};

inline constexpr std::chrono::seconds kRecheckDelay{30};
inline constexpr std::chrono::seconds kRequestedWait{60};
inline constexpr std::chrono::milliseconds kRetry{250};
inline constexpr std::uint64_t kLogTail = 16'777'216;

// Starts "quorvelle-bounce-match": its sender goes into the state's slot
// unless that is already filled. Answers whether the thread runs.
bool start(const std::filesystem::path& db, std::shared_ptr<state::ScanSlotData> scan_slot,
           std::shared_ptr<JobState> job, const bounce_watch::Env& env);

// The thread body: passes on request, the re-check when it falls due.
void run(const Worker& worker, channel::Receiver<JobMessage>& receiver);

// One pass holding the scan slot, waiting for it up to `longest_wait`;
// answers the final event.
JobEvent run_claimed(const Worker& worker, const match_pass::Scope& scope, bool requested,
                     std::chrono::milliseconds longest_wait, const EventFn& on_event);

// A timeline of every Live version's log under the preferences folder.
std::vector<als_core::live_log::Timeline> read_logs(const std::optional<std::filesystem::path>& prefs_folder);
// The file, or its last `limit` bytes from the first line that starts in them.
std::expected<std::string, std::error_code> read_tail(const std::filesystem::path& path, std::uint64_t limit);

}  // namespace quorvelle_app_lib::bounce_match_job
