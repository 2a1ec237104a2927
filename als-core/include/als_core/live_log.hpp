#pragma once
// Follows Live's text log: which document was open from when to when, and when
// Live saved its preferences. Instants are seconds since 1970-01-01 on the log's
// own clock (Live writes local wall-clock time; no time zone is applied).

#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace als_core::live_log {

using Instant = double;

// The tail window: the most a first read or a restart looks at.
inline constexpr std::uint64_t kTailWindow = 4'194'304;
inline constexpr std::size_t kAnchorBytes = 64;
inline constexpr std::size_t kQueueLimit = 256;
inline constexpr std::int64_t kActiveSeconds = 86'400;

// What one log line announces.
struct LoadingDocument {
  std::string path;
  bool operator==(const LoadingDocument&) const = default;
};
struct LoadedDocument {
  bool operator==(const LoadedDocument&) const = default;
};
struct BeginExchange {
  bool operator==(const BeginExchange&) const = default;
};
struct EndExchange {
  bool operator==(const EndExchange&) const = default;
};
struct Started {
  bool operator==(const Started&) const = default;
};
struct GlobalExit {
  bool operator==(const GlobalExit&) const = default;
};
struct RestoreDocument {
  bool operator==(const RestoreDocument&) const = default;
};
struct SavePrefs {
  bool operator==(const SavePrefs&) const = default;
};
using LogEvent = std::variant<LoadingDocument, LoadedDocument, BeginExchange, EndExchange, Started, GlobalExit,
                              RestoreDocument, SavePrefs>;

enum class UnnamedKind { Unmatched, Template };

// What an opened document was.
struct Doc {
  struct Set {
    std::filesystem::path path;
    bool operator==(const Set&) const = default;
  };
  struct Unnamed {
    UnnamedKind kind = UnnamedKind::Unmatched;
    bool operator==(const Unnamed&) const = default;
  };
  struct BaseFile {
    std::filesystem::path path;
    bool operator==(const BaseFile&) const = default;
  };
  std::variant<Set, Unnamed, BaseFile> value;

  bool operator==(const Doc&) const = default;

  // A set Live keeps among its own base files, a template, or an ordinary set.
  static Doc of_path(const std::filesystem::path& path);
};

// One stretch of time during which one document was open.
struct Interval {
  std::optional<Instant> closed_at;  // absent while still open
  Doc doc;
  Instant opened_at = 0;

  bool contains(Instant x) const { return x >= opened_at && (!closed_at || x < *closed_at); }
  bool operator==(const Interval&) const = default;
};

// The last "Loading document" announcement not yet used by an exchange.
struct PendingLoad {
  std::optional<Instant> loaded_at;
  std::string path;
  Instant announced_at = 0;
  bool operator==(const PendingLoad&) const = default;
};

struct Timeline {
  std::optional<Instant> last_seen;
  std::optional<Interval> open_interval;
  std::optional<PendingLoad> pending;
  std::deque<Interval> intervals;  // closed, oldest first, at most kQueueLimit
  std::deque<Instant> saved_prefs;  // oldest first, at most kQueueLimit
  std::uint64_t events = 0;
  bool saw_start = false;
  bool matched_by_loaded = false;
  bool matched_by_loading = false;

  // Feeds every line of `text`; lines without an event only move the clock.
  void feed_text(std::string_view text);
  void feed(LogEvent event, Instant t);

  // The closed intervals oldest first, then the open one (the field `intervals`
  // holds only the closed ones).
  std::vector<Interval> all_intervals() const;
  // The interval containing t, or else t - 2 s, or else t + 2 s.
  std::optional<Interval> open_near(Instant t) const;
  bool saved_prefs_between(Instant from, std::optional<Instant> to) const;

 private:
  void clock_step(Instant t);
  void close_open(Instant t);
};

enum class ReadStatus { Read, Restarted, Failed };

struct ReadResult {
  ReadStatus status = ReadStatus::Read;
  std::uint64_t fed = 0;
  bool operator==(const ReadResult&) const = default;
};

// The reading position in one log file.
struct Tail {
  std::optional<std::pair<std::uint64_t, std::uint64_t>> identity;  // (device, inode)
  std::filesystem::path path;
  std::string anchor;  // the last bytes read before `offset`, at most kAnchorBytes
  std::uint64_t offset = 0;
  bool started = false;

  // Feeds the complete lines appended since the last call; rebuilds the
  // timeline from the last window when the file was replaced or rewritten.
  ReadResult read_new(Timeline& timeline);
};

// One recently written log.
struct ActiveLog {
  std::string name;  // the version folder's name, e.g. "Live 12.1.5"
  std::filesystem::path path;
  bool operator==(const ActiveLog&) const = default;
};

// The logs under the preferences root changed within the last day, newest first.
std::vector<ActiveLog> active_logs(const std::filesystem::path& prefs_root,
                                   std::chrono::system_clock::time_point now);

std::optional<std::pair<Instant, LogEvent>> parse_line(std::string_view line);
// The instant of a line and the text after its first ": ".
std::optional<std::pair<Instant, std::string_view>> split_timestamp(std::string_view line);
std::optional<Instant> parse_timestamp(std::string_view text);
// Days since 1970-01-01 on the proleptic Gregorian calendar, for any year.
std::int64_t days_from_civil(std::int64_t year, std::int64_t month, std::int64_t day);

}  // namespace als_core::live_log
