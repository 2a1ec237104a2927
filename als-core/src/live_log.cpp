/*
 * Reconstructs from Live's Log.txt which document was open at what time. Tail::read_new takes the
 * newly written whole lines and passes them to Timeline::feed_text, which parses them into events,
 * and feed turns those into intervals. A Tail and its Timeline belong together: the Tail remembers
 * how far it has read, and it empties the Timeline when the log no longer continues from there.
 * open_near, all_intervals and saved_prefs_between then answer questions from the collected state.
 * active_logs is separate and picks the logs worth following.
 */
#include "als_core/live_log.hpp"

#include <algorithm>
#include <charconv>
#include <system_error>

#include "common/paths.hpp"
#include "common/text.hpp"
#include "platform/fs.hpp"
#include "platform/regular_file.hpp"

namespace als_core::live_log {
namespace fs = std::filesystem;

namespace {

// Removes trailing Unicode white space only; the start of a message decides
// which event it is, so it must stay as written.
std::string_view trim_end(std::string_view s) {
  // Scans forward because white space may take several bytes; end stays just after the last
  // character that is not white space, or 0 if there is none.
  std::size_t end = 0, p = 0;
  while (p < s.size()) {
    const char32_t c = common::text::next_code_point(s, p);
    if (!common::text::is_white_space(c)) end = p;
  }
  return s.substr(0, end);
}

bool digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Expects text that digits has accepted, and short enough to fit: the callers pass at most four
// characters, so there is no overflow check.
std::int64_t number(std::string_view s) {
  std::int64_t v = 0;
  for (char c : s) v = v * 10 + (c - '0');
  return v;
}

bool is_level_word(std::string_view word) {
  if (word.empty()) return false;
  std::size_t p = 0;
  while (p < word.size()) {
    const char32_t c = common::text::next_code_point(word, p);
    if (c != U'_' && !common::text::is_alphanumeric(c)) return false;
  }
  return true;
}

// The first match wins. Some phrases must begin the message, others may stand anywhere in it, and
// a message that fits none gives nothing.
std::optional<LogEvent> event_of(std::string_view message) {
  constexpr std::string_view kLoading = "Loading document ";
  if (message.starts_with(kLoading)) {
    const std::string_view quoted = common::text::trim_view(message.substr(kLoading.size()));
    // Two quotes and at least one character between them, so an empty path is refused.
    if (quoted.size() < 3) return std::nullopt;
    const char q = quoted.front();
    // The same quote must stand at both ends. Quotes inside the path are left alone, since only
    // the outer pair is cut off.
    if ((q != '\'' && q != '"') || quoted.back() != q) return std::nullopt;
    return LoadingDocument{std::string(quoted.substr(1, quoted.size() - 2))};
  }
  if (message.starts_with("Loaded document was created by ")) return LoadedDocument{};
  if (message.find("Default App: Begin ExchangeDocument") != std::string_view::npos) return BeginExchange{};
  if (message.find("Default App: End ExchangeDocument") != std::string_view::npos) return EndExchange{};
  if (message.starts_with("Started: Live")) return Started{};
  if (message.find("GlobalExit(): End") != std::string_view::npos) return GlobalExit{};
  if (message.find("Restore Document: LoadOrCreateDocumentToRestoreFrom") != std::string_view::npos) {
    return RestoreDocument{};
  }
  if (message.find("Default App: Begin SavePrefs") != std::string_view::npos) return SavePrefs{};
  return std::nullopt;
}

template <typename T>
void push_bounded(std::deque<T>& q, T value) {
  q.push_back(std::move(value));
  while (q.size() > kQueueLimit) q.pop_front();
}

}  // namespace

// Counts days from 1970-01-01 in the Gregorian calendar, negative before it. For that date itself:
// yy 1969, era 4, yoe 369, doy 306, doe 135080, and 4 * 146097 + 135080 - 719468 is 0.
std::int64_t days_from_civil(std::int64_t y, std::int64_t m, std::int64_t d) {
  // 128-bit arithmetic keeps years far outside any calendar free of overflow;
  // the result wraps like the 64-bit arithmetic it replaces.
  using I = __int128;
  // The year is counted from March, so January and February belong to the year before. That puts
  // the leap day at the very end, where it shifts no other month.
  const I yy = static_cast<I>(y) - (m <= 2 ? 1 : 0);
  // Floored division: years before 0000 belong to the era before, so the
  // year of era stays within 0..399 as the algorithm requires.
  const I era = (yy >= 0 ? yy : yy - 399) / 400;
  const I yoe = yy - era * 400;
  I mm = (static_cast<I>(m) + 9) % 12;
  // The remainder keeps the sign of a negative month, so it is brought back into 0..11, with March
  // as 0.
  if (mm < 0) mm += 12;
  // The fraction gives the days before the month, counted from 1 March: 31 for April (mm 1) and 61
  // for May (mm 2).
  const I doy = (153 * mm + 2) / 5 + static_cast<I>(d) - 1;
  const I doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return static_cast<std::int64_t>(era * 146097 + doe - 719468);
}

// Accepts "YYYY-MM-DDTHH:MM:SS" with an optional decimal fraction and returns seconds since
// 1970-01-01. "1970-01-02T00:00:01.25" gives 86401.25. No time zone is applied, and a zone suffix
// makes the text invalid.
std::optional<Instant> parse_timestamp(std::string_view s) {
  // The length is tested first, so the fixed positions and the substrings below are in range.
  if (s.size() < 19 || s[4] != '-' || s[7] != '-' || s[10] != 'T' || s[13] != ':' || s[16] != ':') {
    return std::nullopt;
  }
  const std::string_view fields[] = {s.substr(0, 4),  s.substr(5, 2),  s.substr(8, 2),
                                     s.substr(11, 2), s.substr(14, 2), s.substr(17, 2)};
  for (auto f : fields) {
    if (!digits(f)) return std::nullopt;
  }
  const std::int64_t year = number(fields[0]), month = number(fields[1]), day = number(fields[2]);
  const std::int64_t hour = number(fields[3]), minute = number(fields[4]), second = number(fields[5]);
  // No lower bound is needed for the time fields, because digits lets no sign through. Second 60
  // is allowed for a leap second.
  if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60) {
    return std::nullopt;
  }
  const std::int64_t whole = days_from_civil(year, month, day) * 86'400 + hour * 3'600 + minute * 60 + second;
  auto value = static_cast<Instant>(whole);
  if (s.size() == 19) return value;
  const std::string_view rest = s.substr(19);
  // A dot with nothing after it fails too, since digits refuses empty text.
  if (rest[0] != '.' || !digits(rest.substr(1))) return std::nullopt;
  // Read as "0.ddd" so the digits keep their decimal meaning however many there are.
  std::string fraction = "0";
  fraction += rest;
  double f = 0;
  // from_chars does not depend on the locale, so the dot is the decimal sign everywhere.
  const auto r = std::from_chars(fraction.data(), fraction.data() + fraction.size(), f);
  if (r.ec != std::errc()) return std::nullopt;
  return value + f;
}

std::optional<std::pair<Instant, std::string_view>> split_timestamp(std::string_view line) {
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
  // The colons inside the time are followed by digits, so the first colon and space end the
  // timestamp. The returned text is a view into the line and is valid only as long as the line is.
  const std::size_t sep = line.find(": ");
  if (sep == std::string_view::npos) return std::nullopt;
  const auto t = parse_timestamp(line.substr(0, sep));
  if (!t) return std::nullopt;
  return std::pair{*t, line.substr(sep + 2)};
}

// Splits a line into timestamp, level word and message. In "2024-01-01T10:00:00: info: Started:
// Live 12" the second separator follows "info", and the rest stays whole as the message. A line
// with a good timestamp but no known event also gives nothing; feed_text handles that case itself.
std::optional<std::pair<Instant, LogEvent>> parse_line(std::string_view line) {
  const auto split = split_timestamp(line);
  if (!split) return std::nullopt;
  const std::string_view rest = split->second;
  const std::size_t sep = rest.find(": ");
  if (sep == std::string_view::npos || sep == 0 || !is_level_word(rest.substr(0, sep))) return std::nullopt;
  auto event = event_of(trim_end(rest.substr(sep + 2)));
  if (!event) return std::nullopt;
  return std::pair{split->first, std::move(*event)};
}

// Sorts a path by its folder names, compared exactly. The order of the tests decides: a file in
// BaseFiles below Ableton stays a BaseFile even if a Templates folder is on its path too.
Doc Doc::of_path(const fs::path& path) {
  std::vector<std::string> names;
  for (const auto& part : path) {
    const auto& n = part.native();
    if (n.empty() || n == "/" || n == "." || n == "..") continue;
    names.push_back(common::text::lossy_utf8(n));
  }
  const auto base_files = std::find(names.begin(), names.end(), "BaseFiles");
  const auto ableton = std::find(names.begin(), names.end(), "Ableton");
  // Compares positions, so Ableton must come before BaseFiles in the path.
  if (base_files != names.end() && ableton != names.end() && ableton < base_files) return Doc{BaseFile{path}};
  if (std::find(names.begin(), names.end(), "Templates") != names.end()) {
    return Doc{Unnamed{UnnamedKind::Template}};
  }
  if (!names.empty() && names.back() == "DefaultLiveSet.als") return Doc{Unnamed{UnnamedKind::Template}};
  return Doc{Set{path}};
}

void Timeline::clock_step(Instant t) {
  // Live starts a fresh log at launch; a clock that goes back by more than a
  // minute means what came before belongs to another session.
  if (last_seen && t < *last_seen - 60) {
    intervals.clear();
    // The open document is kept but now starts at t. Its old start belongs to the later clock and
    // could lie after the time at which it is closed.
    if (open_interval) open_interval->opened_at = t;
    pending.reset();
    saved_prefs.clear();
  }
  // Also follows a small step back, so the next line is compared with this one and not with the
  // latest time ever seen.
  last_seen = t;
}

void Timeline::close_open(Instant t) {
  if (!open_interval) return;
  Interval closed = std::move(*open_interval);
  open_interval.reset();
  closed.closed_at = t;
  push_bounded(intervals, std::move(closed));
}

// Applies one event to the state. A load is announced, perhaps confirmed, and then used up by the
// next BeginExchange, which opens an interval. Events must arrive in log order. Kinds without a
// branch here only move the clock and the counter.
void Timeline::feed(LogEvent event, Instant t) {
  clock_step(t);
  ++events;
  std::visit(
      [&](auto&& e) {
        using E = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<E, LoadingDocument>) {
          // A new announcement replaces one that was never used.
          pending = PendingLoad{std::nullopt, std::move(e.path), t};
        } else if constexpr (std::is_same_v<E, LoadedDocument>) {
          if (pending) pending->loaded_at = t;
        } else if constexpr (std::is_same_v<E, BeginExchange>) {
          // At most one interval is open, so the previous document ends where the next begins.
          close_open(t);
          Doc doc{Doc::Unnamed{UnnamedKind::Unmatched}};
          if (pending) {
            const PendingLoad load = std::move(*pending);
            // Moving the value out leaves the optional engaged; without the reset the same load
            // could name a later document too.
            pending.reset();
            // The time of the loaded message is preferred, as it lies closer to the exchange than
            // the announcement.
            const Instant r = load.loaded_at.value_or(load.announced_at);
            const Instant delta = t - r;
            // The load must precede the exchange by 0 to 3 seconds, with a microsecond of slack
            // for rounding. Loaded at 100.0, an exchange at 102.5 takes its path, and one at 103.5
            // stays Unmatched.
            if (delta >= -0.000001 && delta <= 3.000001) {
              doc = Doc::of_path(fs::path(load.path));
              (load.loaded_at ? matched_by_loaded : matched_by_loading) = true;
            }
          }
          open_interval = Interval{std::nullopt, std::move(doc), t};
        } else if constexpr (std::is_same_v<E, Started>) {
          saw_start = true;
          // No document stays open across a launch, and a load announced before it must not name
          // one opened after it.
          close_open(t);
          pending.reset();
        } else if constexpr (std::is_same_v<E, GlobalExit>) {
          close_open(t);
          pending.reset();
        } else if constexpr (std::is_same_v<E, SavePrefs>) {
          push_bounded(saved_prefs, t);
        }
      },
      event);
}

void Timeline::feed_text(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t nl = text.find('\n', pos);
    std::string_view line;
    if (nl == std::string_view::npos) {
      // Text after the last newline is treated as a line as well, so a caller that reads in pieces
      // must pass whole lines, as Tail::read_new does.
      line = text.substr(pos);
      pos = text.size();
    } else {
      line = text.substr(pos, nl - pos);
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      pos = nl + 1;
    }
    if (auto parsed = parse_line(line)) {
      feed(std::move(parsed->second), parsed->first);
    } else if (auto split = split_timestamp(line)) {
      // Lines without a known event still move the clock, so a step back is noticed at the first
      // line that shows it.
      clock_step(split->first);
    }
  }
}

// Returns copies, in the order in which the intervals were closed, with the open one last.
std::vector<Interval> Timeline::all_intervals() const {
  std::vector<Interval> out(intervals.begin(), intervals.end());
  if (open_interval) out.push_back(*open_interval);
  return out;
}

std::optional<Interval> Timeline::open_near(Instant t) const {
  // The exact time is tried against all intervals before the two shifted ones, so a true hit beats
  // a near one. Within a pass the open interval comes first, then the closed ones from newest to
  // oldest.
  for (const Instant x : {t, t - 2, t + 2}) {
    if (open_interval && open_interval->contains(x)) return open_interval;
    for (auto it = intervals.rbegin(); it != intervals.rend(); ++it) {
      if (it->contains(x)) return *it;
    }
  }
  return std::nullopt;
}

// The start is included and the end is not, so adjoining ranges never count the same save twice.
// Without an end the range is unbounded.
bool Timeline::saved_prefs_between(Instant from, std::optional<Instant> to) const {
  return std::any_of(saved_prefs.begin(), saved_prefs.end(),
                     [&](Instant s) { return from <= s && (!to || s < *to); });
}

ReadResult Tail::read_new(Timeline& timeline) {
  // Only a regular file is read: a pipe or device put in the log's place
  // would otherwise block or never end.
  auto file = platform::fs::RegularFile::open(path);
  // Nothing has been changed yet, so a log that cannot be opened leaves both the position and the
  // timeline as they were.
  if (!file) return {ReadStatus::Failed, 0};
  const auto& meta = file->metadata();
  const std::uint64_t size = meta.size;
  const std::pair<std::uint64_t, std::uint64_t> id{meta.dev, meta.ino};

  bool from_window = true;
  ReadStatus status = ReadStatus::Read;
  if (started) {
    // The log continues only if it has not shrunk and is the same file on the same device. The
    // anchor, the last bytes consumed, also catches a file that was rewritten in place.
    bool same = size >= offset && identity == id;
    if (same && !anchor.empty()) {
      same = false;
      // The offsets are unsigned, so the subtraction below must not go under zero.
      if (offset >= anchor.size()) {
        auto before = file->read_at(offset - anchor.size(), anchor.size());
        same = before && *before == anchor;
      }
    }
    if (same) {
      // Still the same log, but with more unread than one window holds. The skipped part leaves a
      // gap, so the timeline starts over while the status stays Read.
      from_window = size - offset > kTailWindow;
      if (from_window) timeline = Timeline{};
    } else {
      timeline = Timeline{};
      status = ReadStatus::Restarted;
    }
  }
  bool skip_partial = false;
  if (from_window) {
    // Starts one window before the end: a file 100 bytes larger than the window is read from
    // offset 100. The anchor must go as well, since it describes the bytes before the old offset.
    offset = size > kTailWindow ? size - kTailWindow : 0;
    anchor.clear();
    skip_partial = size > kTailWindow;
  }
  started = true;
  identity = id;

  // Bytes appended after the size was taken wait for the next call, so one
  // call never reads more than the window.
  auto bytes = file->read_at(offset, static_cast<std::size_t>(size - offset));
  if (!bytes) return {ReadStatus::Failed, 0};
  const std::string_view data(*bytes);

  std::size_t start = 0;
  if (skip_partial) {
    // The window may begin in the middle of a line, so everything up to the first newline is
    // passed over.
    const std::size_t nl = data.find('\n');
    if (nl == std::string_view::npos) return {status, 0};
    start = nl + 1;
  }
  // An unfinished last line is left for the next call. From "a\nbc" two bytes are consumed, and
  // "bc" is read again once its newline has arrived.
  const std::size_t last = data.rfind('\n');
  if (last == std::string_view::npos) return {status, 0};
  const std::size_t end = last + 1;
  if (start < end) timeline.feed_text(common::text::lossy_utf8(data.substr(start, end - start)));

  // Counted in raw bytes of the file, not in the converted text, whose length may differ.
  offset += end;
  if (start < end) {
    std::string joined = anchor;
    joined.append(data.substr(start, end - start));
    // Keeps the tail of the old anchor plus the new bytes, so that it ends exactly at offset. With
    // a limit of 4, "ab" followed by "cde" would leave "bcde".
    anchor = joined.substr(joined.size() - std::min(kAnchorBytes, joined.size()));
  }
  return {status, start < end ? end - start : 0};
}

std::vector<ActiveLog> active_logs(const fs::path& prefs_root, std::chrono::system_clock::time_point now) {
  struct Found {
    ActiveLog log;
    __int128 mtime_ns;
  };
  std::vector<Found> found;
  std::error_code ec;
  fs::directory_iterator it(prefs_root, ec);
  if (ec) return {};
  // 128 bits, so a modification time centuries away cannot overflow.
  const __int128 now_ns = std::chrono::duration_cast<std::chrono::nanoseconds>(now.time_since_epoch()).count();
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const fs::path entry = it->path();
    std::string name = common::paths::file_name_text(entry);
    if (!name.starts_with("Live ")) continue;
    fs::path log = entry / "Log.txt";
    const auto meta = platform::fs::stat(log);
    if (!meta) continue;
    const __int128 mtime_ns = static_cast<__int128>(meta->mtime_s) * 1'000'000'000 + meta->mtime_ns;
    // A modification time in the future counts as age 0, so such a log is active.
    const __int128 age = std::max<__int128>(0, now_ns - mtime_ns);
    if (age > static_cast<__int128>(kActiveSeconds) * 1'000'000'000) continue;
    found.push_back({ActiveLog{std::move(name), std::move(log)}, mtime_ns});
  }
  // Most recently written first; logs with equal times keep the order of the directory.
  std::stable_sort(found.begin(), found.end(), [](const Found& a, const Found& b) { return a.mtime_ns > b.mtime_ns; });
  std::vector<ActiveLog> out;
  out.reserve(found.size());
  for (auto& f : found) out.push_back(std::move(f.log));
  return out;
}

}  // namespace als_core::live_log
