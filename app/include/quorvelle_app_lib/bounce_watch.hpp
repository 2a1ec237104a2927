#pragma once
// The bounce-folder watcher, thread "quorvelle-bounces": its message type, the
// status that commands and the shut-down read as copies, the outside world it
// reads through one environment record, and the engine that its thread owns
// and rebuilds whenever the roots or the switch change.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "als_core/live_log.hpp"
#include "library/bounces/bounce_watch.hpp"
#include "library/bounces/bounces.hpp"
#include "library/store/library.hpp"
#include "platform/fs.hpp"
#include "quorvelle_app_lib/background.hpp"
#include "quorvelle_app_lib/channel.hpp"
#include "quorvelle_app_lib/live_apps.hpp"
#include "quorvelle_app_lib/match_pass.hpp"

namespace quorvelle_app_lib::bounce_watch {

struct BounceWatchMessage {
  struct Path {
    std::filesystem::path path;
  };
  struct Rescan {};
  struct RootsChanged {};
  struct SettingChanged {};
  struct Stop {};
  std::variant<Path, Rescan, RootsChanged, SettingChanged, Stop> value;
};

enum class LiveLogState { NotYet, Recognised, Unrecognised, Drifting, Absent };

class BounceWatchStatus {
 public:
  struct Snapshot {
    std::optional<std::int64_t> last_caught_at;
    std::optional<std::int64_t> settling_since;
    std::optional<std::string> live_folder;
    std::uint64_t settling = 0;
    std::uint32_t changes = 0;
    bool watching = false;
    bool caught_up = false;
    bool events_lost = false;
    LiveLogState live_log = LiveLogState::NotYet;
    // A catch-up or rescan is running.
    bool checking = false;
  };
  Snapshot snapshot() const {
    std::lock_guard l(m_);
    return s_;
  }
  template <class F>
  void update(F&& f) {
    std::lock_guard l(m_);
    f(s_);
  }

 private:
  mutable std::mutex m_;
  Snapshot s_;
};

using library::bounce_watch::RootKind;
using Instant = std::chrono::steady_clock::time_point;

// The outside world of the watcher and of the bounce-match worker.
struct Env {
  // Library/Preferences/Ableton under HOME: one folder per Live version with
  // its Log.txt, Preferences.cfg and CrashRecoveryInfo.cfg.
  std::optional<std::filesystem::path> prefs_folder;
  std::chrono::milliseconds catch_up_delay{10'000};
  std::chrono::milliseconds settle_poll{250};
  std::function<live_apps::LiveRunning()> live_running;
  std::shared_ptr<background::LaunchPass> launch_pass;
  // The matching engine's pass.
  match_pass::Runner match_pass;
  // The monotonic clock of the settle table and the match-due times.
  std::function<Instant()> steady_now;
  // Whole Unix seconds; the system clock unless a test sets it.
  std::function<std::int64_t()> unix_now;
  // The app log unless a test collects the lines.
  std::function<void(std::string_view)> log;

  // This machine: HOME's Live preferences, the process list, the engine's pass.
  static Env this_mac();

  std::int64_t now_unix() const;
  Instant now_steady() const;
  void say(std::string_view line) const;
};

// What came of one file handed to the recording.
struct Outcome {
  struct Caught {
    library::bounces::Bounce row;
  };
  // Nothing recorded; the word says why: "library", "off", "gone",
  // "unreadable", "dismissed", "old", "not audio", "short", "no live",
  // "write failed", "panicked".
  struct Skipped {
    std::string word;
  };
  // The audio container is not complete yet: settle again.
  struct NotReady {};
  // A recorded file whose path was gone was moved here.
  struct Moved {};
  std::variant<Caught, Skipped, NotReady, Moved> value;

  // The skip word, or empty for any other outcome.
  std::string_view skipped() const;
};

// A watched folder: a project root of the library, or an enabled bounce folder.
struct Root {
  std::filesystem::path path;
  RootKind kind = RootKind::ProjectRoot;
  bool operator==(const Root&) const = default;
};

// A file waiting to settle.
struct SettlingEntry {
  library::bounce_watch::AudioFormat format = library::bounce_watch::AudioFormat::Wav;
  RootKind kind = RootKind::ProjectRoot;
  bool known = false;         // a row of this path existed when it was first seen
  std::int64_t created = 0;   // creation time, whole seconds
};

// One Live "Log.txt" the engine follows: how far it was read, the documents
// open over time according to it, and the Live version folder holding it.
struct LogReader {
  als_core::live_log::Tail tail;
  als_core::live_log::Timeline timeline;
  std::string version;
  std::filesystem::path folder;
};

// Live's files are read at most this far.
inline constexpr std::size_t kLiveFileCap = 4'194'304;

// The watcher's whole state, owned by its thread and rebuilt on every restart
// of its loop.
class Engine {
 public:
  Engine(std::filesystem::path db, std::vector<Root> roots, Env env, std::shared_ptr<BounceWatchStatus> status);

  // The thread's own connection, reopened when the database file was
  // replaced; none when it cannot be opened.
  std::shared_ptr<library::Library> lib();
  void forget_lib();
  // One more change to bounce rows.
  void changed();
  // The settling count and the earliest creation time among settling files.
  void publish_settling();
  std::optional<Instant> next_match_due() const;

  // Reads what every active Live log gained and publishes the current log's
  // state and version folder.
  LiveLogState refresh_logs();
  // What Live reported about a render made at `created` (Unix seconds).
  library::bounce_watch::Facts facts(bool fresh, double created);
  // The head of the recently-opened list in a Live version folder, with the
  // set's creation time on the log's clock.
  std::optional<library::bounce_watch::Recent> recent_head(const std::filesystem::path& folder);
  // Links the renders of unsaved documents that were since saved as a set,
  // gives up on documents closed unsaved (matching their sessions at once);
  // answers how many rows were linked.
  std::int64_t check_pending();
  // Runs a match pass over the unlinked rows of one export session; answers
  // whether one ran.
  bool match_session(library::Library& lib, std::int64_t session_id, std::int64_t unix_now);
  // Matches the sessions due by `now`; `match_all` every waiting session.
  void match_due(Instant now);
  void match_all();

  // Records one settled file: `in_bounce_folder` when its root is a bounce
  // folder, `known` when its row existed when first seen, `fresh` for a live
  // event (not the launch catch-up).
  Outcome handle(const std::filesystem::path& path, bool in_bounce_folder, bool known, bool fresh);
  // Hands every file made since the stored seen-until time to `handle`.
  std::vector<Outcome> catch_up();
  // One path of a file-system event.
  void on_path(const std::filesystem::path& path, Instant now);
  // Observes the settling files again and records those that settled.
  std::vector<Outcome> tick(Instant now);
  // Advances seen-until, never past a file still settling, unless events were lost.
  void mark_seen();
  // The file-system watcher lost events.
  void on_rescan();

  std::filesystem::path db;
  std::vector<Root> roots;
  Env env;
  std::shared_ptr<BounceWatchStatus> status;
  library::bounce_watch::Sessions sessions;
  std::optional<Instant> last_pending_check;
  // The cached answer of whether a bounce waits for its set to be saved, and when it was taken.
  bool pending = false;
  std::optional<Instant> pending_at;
  library::bounce_watch::Settle settle;
  std::map<std::filesystem::path, SettlingEntry> settling;
  // Export session id → when it is to be matched.
  std::map<std::int64_t, Instant> match_due_at;
  // Live log path → its reader; readers are added, never removed.
  std::map<std::filesystem::path, LogReader> log_readers;

 private:
  std::shared_ptr<library::Library> lib_;
  std::optional<std::pair<std::uint64_t, std::uint64_t>> lib_identity_;
};

inline constexpr std::chrono::seconds kMatchDelay{30};
inline constexpr std::chrono::seconds kMarkEvery{300};
inline constexpr std::chrono::seconds kPendingEvery{60};
inline constexpr std::chrono::seconds kLaunchWait{180};
inline constexpr std::size_t kCatchUpEntries = 20'000;

// Starts "quorvelle-bounces": its sender goes into `slot` unless that is
// already filled. Answers whether the thread runs.
bool start(const std::filesystem::path& db, Env env, std::shared_ptr<BounceWatchStatus> status,
           channel::OnceSender<BounceWatchMessage>& slot);
// The thread body: waits for the launch pass, then watches until Stop.
void run(const std::filesystem::path& db, const Env& env, const std::shared_ptr<BounceWatchStatus>& status,
         channel::Receiver<BounceWatchMessage>& receiver, const channel::Sender<BounceWatchMessage>& sender);

// The library's enabled project roots, then the enabled bounce folders (links resolved).
std::vector<Root> watched_roots(const std::filesystem::path& db);
// The root holding `path` with the most components; the later one on a tie.
std::optional<Root> root_for(const std::vector<Root>& roots, const std::filesystem::path& path);
// Creation time in seconds (the modification time when unknown; 0 when neither is).
double birth_of(const platform::fs::Metadata& meta);
// Modification time in whole seconds.
std::int64_t mtime_of(const platform::fs::Metadata& meta);
// The local time zone's offset east of UTC at a Unix time, in seconds; 0 when
// the local time cannot be computed.
std::int64_t utc_offset_at(std::int64_t unix_seconds);

}  // namespace quorvelle_app_lib::bounce_watch
