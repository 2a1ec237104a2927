#pragma once
// The pure decisions of bounce watching: which files under a watched root can
// be bounces, when a file being written has settled, which export session a
// new render joins, which Live document a fresh render came from and how sure
// that is, and whether an unsaved document has since been saved.
//
// Nothing here touches the database, the file system or a clock: the watcher
// gathers the facts and the instants and records the outcomes. Times in Facts
// and OpenAnswer are seconds on the local wall clock (the clock of Live's log);
// the settle table runs on the caller's monotonic instants.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "sample_analysis/probe.hpp"

namespace library::bounce_watch {

using sample_analysis::probe::AudioFormat;

// The kind of watched root a path lies under.
enum class RootKind { ProjectRoot, BounceRoot };

using Instant = std::chrono::steady_clock::time_point;
using Duration = std::chrono::steady_clock::duration;

// ---- Settling ----

struct Settling {
  std::uint64_t size = 0;  // at the last observation
  Instant changed;         // when the size last changed (or was first seen)
  Instant first_seen;      // when the path entered the table
  Duration wait{};         // 1.5 s for WAV and AIFF, 3 s for FLAC and MP3
};

// How long a file of a format must keep its size before it counts as written.
Duration settle_wait(AudioFormat format);
// A file that never settles is given up after this long.
inline constexpr std::chrono::seconds kSettleGiveUp{1800};

class Settle {
 public:
  // Records one observation: a new path enters, a changed size restarts the
  // wait (first seen stays), the same size changes nothing.
  void on_seen(const std::filesystem::path& path, AudioFormat format, std::uint64_t size, Instant now);
  // Puts a path back with the given size and instants and a fresh wait,
  // replacing any entry of that path.
  void again(const std::filesystem::path& path, AudioFormat format, std::uint64_t size, Instant changed,
             Instant first_seen);
  // Removes and returns the settled paths with their first-seen instants,
  // sorted by path (component-wise) then instant. Drops entries seen first
  // more than 30 minutes ago; an empty file is never due.
  std::vector<std::pair<std::filesystem::path, Instant>> due(Instant now);
  // Every path in the table, sorted.
  std::vector<std::filesystem::path> paths() const;
  void forget(const std::filesystem::path& path);

  const Settling* find(const std::filesystem::path& path) const;

 private:
  std::unordered_map<std::string, Settling> entries_;  // by native path
};

// ---- Candidates ----

struct Candidate {
  std::filesystem::path path;
  RootKind root_kind = RootKind::BounceRoot;
  AudioFormat format = AudioFormat::Wav;

  bool operator==(const Candidate&) const = default;
};

// An audio file below `root` whose every component below the root is a plain
// UTF-8 name, not hidden, and whose folders are no backup, project-info,
// samples or package folder.
std::optional<Candidate> candidate(const std::filesystem::path& path, const std::filesystem::path& root, RootKind kind);

// A folder name that is a package or bundle (by its extension, in any letter
// case), which walks must not enter.
bool is_package(std::string_view name);

// ---- Export sessions ----

class Sessions {
 public:
  // The current session's id when `key` is its key and `at` lies within one
  // second before to thirty seconds after its last render (both included).
  std::optional<std::int64_t> join(std::string_view key, double at) const;
  // Makes this render's session the current one.
  void record(std::int64_t session_id, std::string key, double at);

  const std::optional<std::string>& key() const { return key_; }

 private:
  std::optional<std::string> key_;
  std::int64_t session_id_ = 0;
  double last_ = 0;
};

// ---- Which document a render came from ----

enum class LiveRunning { Yes, No, Unknown };

// The kinds of Live document, in this order.
enum class DocKind { Saved, Unsaved, Restored };

// One Live document open at the render time, as one Live installation's log reports it.
struct OpenAnswer {
  std::optional<double> log_time;  // modification time of that log
  std::string log;                 // identity of the installation's log
  DocKind kind = DocKind::Saved;
  std::filesystem::path path;      // empty for an unsaved document
  double opened_at = 0;
  bool closed = false;             // the log shows it closed since
  bool preferences_saved = false;  // Live wrote its preferences while it was open
  bool file_exists = true;         // for a saved set: its file could be examined
};

// The head of Live's recent-documents list: the document and when its file was made.
struct Recent {
  std::optional<double> time;  // absent when the file cannot be examined
  std::filesystem::path path;
};

struct Facts {
  std::optional<Recent> recent;  // absent when the list cannot be read or is empty
  std::vector<OpenAnswer> answers;
  std::optional<std::filesystem::path> crashed_set;  // the set Live's crash recovery restores
  double at = 0;       // the render's creation time
  bool fresh = false;  // taken in from a live event, created at most 60 s before it was handled
  LiveRunning live_running = LiveRunning::Unknown;
};

// The routes, in this order. `decide` never yields SavedLater: that route is
// written when a pending document is saved.
enum class Route { LogOpen, SaveAs, CrashRestore, SavedLater, Unsaved, NoLive, Ambiguous };
std::string_view route_name(Route route);

struct Decision {
  std::optional<std::filesystem::path> set_path;
  std::optional<std::string> pending_key;
  double confidence = 0;
  Route route = Route::NoLive;

  // What identifies the decision's document for session joining:
  // "set:<path>", else "pending:<key>", else "route:<name>".
  std::string doc_key() const;
};

Decision decide(const Facts& facts);

// The pending key of a document: its log's identity, "|", and its opening
// time with exactly three decimals; and the reading of such a key at its last
// bar (absent when the number cannot be read).
std::string pending_key(std::string_view log, double opened_at);
std::optional<std::pair<std::string, double>> parse_pending_key(std::string_view key);

// The path an unsaved document was saved as: the head of the recent list when
// Live wrote its preferences and that file was made after the document opened
// and no more than 2 s after it closed.
std::optional<std::filesystem::path> pending_saved_as(std::optional<double> closed_at, bool preferences_saved,
                                                      const std::optional<Recent>& recent, double opened_at);

}  // namespace library::bounce_watch
