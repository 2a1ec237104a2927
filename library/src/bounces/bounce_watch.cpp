/*
 * Tells when a new audio file has stopped growing, whether its place under a root lets it count,
 * which session it joins and which Live document it came from. Settle holds files until due hands
 * them out, and Sessions remembers the last recorded session only; both keep their state in
 * memory. decide weighs the open-document answers and yields a Decision, whose pending key carries
 * the opening time that pending_saved_as needs later. Times come in as arguments, so no clock is
 * read here.
 */
#include "library/bounces/bounce_watch.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>

#include "common/paths.hpp"
#include "common/text.hpp"

namespace library::bounce_watch {

namespace {

// The extension of a name: after its last dot, none for a name that only
// starts with a dot.
std::optional<std::string_view> extension_of(std::string_view name) {
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  return name.substr(dot + 1);
}

bool path_less(const std::filesystem::path& a, const std::filesystem::path& b) {
  return common::paths::compare(a, b) == std::strong_ordering::less;
}

}  // namespace

// Rests on the order of the AudioFormat enumerators: those up to Aiff wait 1.5 s, those after it 3
// s, so a new format's position sets its wait.
Duration settle_wait(AudioFormat format) {
  using namespace std::chrono_literals;
  return format <= AudioFormat::Aiff ? std::chrono::duration_cast<Duration>(1500ms)
                                     : std::chrono::duration_cast<Duration>(3000ms);
}

// Only a new size restarts the wait; a sighting with the same size leaves `changed` alone.
// `first_seen` stays as it was, so a file that keeps growing still runs into the give-up limit.
void Settle::on_seen(const std::filesystem::path& path, AudioFormat format, std::uint64_t size, Instant now) {
  auto [it, inserted] = entries_.try_emplace(path.native(), Settling{size, now, now, settle_wait(format)});
  if (!inserted && it->second.size != size) {
    it->second.size = size;
    it->second.changed = now;
  }
}

// Can put a file back after due handed it out. Passing on the `first_seen` from due keeps the
// give-up clock running from the first sighting.
void Settle::again(const std::filesystem::path& path, AudioFormat format, std::uint64_t size, Instant changed,
                   Instant first_seen) {
  entries_[path.native()] = Settling{size, changed, first_seen, settle_wait(format)};
}

// A file handed out is also removed. Age is tested first, so one past the limit is dropped even if
// it has settled. With a wait of 1.5 s and the last change at 10.0 s, a file is due from 11.5 s
// on; an empty file stays until given up.
std::vector<std::pair<std::filesystem::path, Instant>> Settle::due(Instant now) {
  std::vector<std::pair<std::filesystem::path, Instant>> out;
  for (auto it = entries_.begin(); it != entries_.end();) {
    const Settling& s = it->second;
    if (now - s.first_seen > kSettleGiveUp) {
      it = entries_.erase(it);
    } else if (s.size == 0 || now - s.changed < s.wait) {
      ++it;
    } else {
      out.emplace_back(std::filesystem::path(it->first), s.first_seen);
      it = entries_.erase(it);
    }
  }
  std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) {
    const auto c = common::paths::compare(a.first, b.first);
    return c != 0 ? c < 0 : a.second < b.second;
  });
  return out;
}

std::vector<std::filesystem::path> Settle::paths() const {
  std::vector<std::filesystem::path> out;
  out.reserve(entries_.size());
  for (const auto& [p, s] : entries_) out.emplace_back(p);
  std::sort(out.begin(), out.end(), path_less);
  return out;
}

void Settle::forget(const std::filesystem::path& path) { entries_.erase(path.native()); }

const Settling* Settle::find(const std::filesystem::path& path) const {
  auto it = entries_.find(path.native());
  return it == entries_.end() ? nullptr : &it->second;
}

bool is_package(std::string_view name) {
  const auto ext = extension_of(name);
  if (!ext || !common::text::is_valid_utf8(*ext)) return false;
  std::string lower(*ext);
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  static constexpr std::string_view kPackages[] = {"app",       "vst",        "vst3",         "clap",      "band",
                                                   "bundle",    "plugin",     "logicx",       "component", "aaxplugin",
                                                   "framework", "musiclibrary", "photoslibrary"};
  return std::find(std::begin(kPackages), std::end(kPackages), lower) != std::end(kPackages);
}

// Judges only the part below `root`, so hidden folders above it do not matter. Under the root,
// "Song/a.wav" passes the folder rules while "Song/Samples/a.wav", ".tmp/a.wav" and "X.app/a.wav"
// do not.
std::optional<Candidate> candidate(const std::filesystem::path& path, const std::filesystem::path& root, RootKind kind) {
  const auto rel = common::paths::strip_prefix(path, root);
  if (!rel) return std::nullopt;
  const auto format = AudioFormat::of_path(path);
  if (!format) return std::nullopt;
  std::vector<std::string> names;
  for (const auto& part : *rel) {
    const std::string& name = part.native();
    if (name.empty() || name == "." ) continue;  // "a//b" and "a/./b" name the same place
    if (name == ".." || name == "/" || !common::text::is_valid_utf8(name)) return std::nullopt;
    names.push_back(name);
  }
  if (names.empty()) return std::nullopt;
  if (names.back().starts_with('.')) return std::nullopt;
  for (std::size_t i = 0; i + 1 < names.size(); ++i) {
    const std::string& folder = names[i];
    if (folder.starts_with('.') || folder == "Backup" || folder == "Ableton Project Info" || folder == "Samples" ||
        is_package(folder))
      return std::nullopt;
  }
  return Candidate{path, kind, *format};
}

// Both ends count: after a record at 100, times from 99 to 130 join. Each record moves the window
// on, so a long row of exports can stay one session.
std::optional<std::int64_t> Sessions::join(std::string_view key, double at) const {
  if (!key_ || *key_ != key) return std::nullopt;
  if (at < last_ - 1 || at > last_ + 30) return std::nullopt;
  return session_id_;
}

void Sessions::record(std::int64_t session_id, std::string key, double at) {
  key_ = std::move(key);
  session_id_ = session_id;
  last_ = at;
}

std::string_view route_name(Route route) {
  switch (route) {
    case Route::LogOpen: return "log_open";
    case Route::SaveAs: return "save_as";
    case Route::CrashRestore: return "crash_restore";
    case Route::SavedLater: return "saved_later";
    case Route::Unsaved: return "unsaved";
    case Route::NoLive: return "no_live";
    case Route::Ambiguous: return "ambiguous";
  }
  return "no_live";
}

// The prefixes keep the three kinds of key apart; a decision without a set or pending key is keyed
// by its route alone.
std::string Decision::doc_key() const {
  if (set_path) return "set:" + common::paths::to_text(*set_path);
  if (pending_key) return "pending:" + *pending_key;
  return "route:" + std::string(route_name(route));
}

std::string pending_key(std::string_view log, double opened_at) { return fmt::format("{}|{:.3f}", log, opened_at); }

// Splits at the last bar, so a bar inside the log name survives: "a|b|12.500" gives "a|b" and
// 12.5. Trailing text, an empty number, infinity and NaN give nothing.
std::optional<std::pair<std::string, double>> parse_pending_key(std::string_view key) {
  const auto bar = key.rfind('|');
  if (bar == std::string_view::npos) return std::nullopt;
  const std::string_view number = key.substr(bar + 1);
  double value = 0;
  const auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), value);
  if (ec != std::errc{} || end != number.data() + number.size() || !std::isfinite(value)) return std::nullopt;
  return std::pair{std::string(key.substr(0, bar)), value};
}

// Filters the answers first and goes on only if exactly one is left; none gives NoLive and several
// give Ambiguous, both without a set.
Decision decide(const Facts& facts) {
  // Keep the answers that may truly have been open at the render.
  std::vector<const OpenAnswer*> kept;
  for (const auto& a : facts.answers) {
    bool keep = false;
    if (facts.fresh && facts.live_running == LiveRunning::No) {
      keep = a.closed;
    } else if (a.closed || !a.log_time || *a.log_time >= facts.at - 300) {
      // For a render at 1000, a log written at 700 or later is recent enough.
      keep = true;
    } else if (facts.live_running != LiveRunning::No) {
      // Dropped only when another installation's log is more than five minutes newer.
      keep = std::none_of(facts.answers.begin(), facts.answers.end(), [&](const OpenAnswer& b) {
        return b.log != a.log && b.log_time && *b.log_time > *a.log_time + 300;
      });
    }
    if (keep) kept.push_back(&a);
  }

  Decision d;
  if (kept.empty()) {
    d.route = Route::NoLive;
    return d;
  }
  if (kept.size() > 1) {
    d.route = Route::Ambiguous;
    return d;
  }
  const OpenAnswer& a = *kept.front();
  // A recent file older than the opening says nothing about this document.
  const bool recent_after_open = facts.recent && facts.recent->time && *facts.recent->time >= a.opened_at;
  switch (a.kind) {
    case DocKind::Saved:
      if (facts.fresh && a.preferences_saved && recent_after_open && !common::paths::equal(facts.recent->path, a.path)) {
        d.set_path = facts.recent->path;
        d.route = Route::SaveAs;
        d.confidence = 0.8;
      } else {
        d.set_path = a.path;
        d.route = Route::LogOpen;
        // A set whose file is gone is still the best answer, but it must rank
        // just above the plain 0.6 of other evidence.
        d.confidence = a.file_exists ? 0.9 : std::nextafter(0.6, 1.0);
      }
      return d;
    case DocKind::Restored:
      // Without a crashed set, a restored document is handled like an unsaved one.
      if (facts.crashed_set) {
        d.set_path = facts.crashed_set;
        d.route = Route::CrashRestore;
        d.confidence = 0.75;
        return d;
      }
      [[fallthrough]];
    case DocKind::Unsaved:
      if (facts.fresh && recent_after_open) {
        d.set_path = facts.recent->path;
        d.route = Route::SaveAs;
        d.confidence = 0.7;
      } else {
        d.route = Route::Unsaved;
        // A closed document can no longer be saved, so only an open one is left waiting under a
        // key.
        if (!a.closed) d.pending_key = pending_key(a.log, a.opened_at);
      }
      return d;
  }
  return d;
}

// The save must lie between the opening and 2 s after the close: opened at 400 and closed at 500,
// a save at 502 still counts and one at 503 does not. Without a closing time there is no upper
// end.
std::optional<std::filesystem::path> pending_saved_as(std::optional<double> closed_at, bool preferences_saved,
                                                      const std::optional<Recent>& recent, double opened_at) {
  if (!preferences_saved || !recent || !recent->time || *recent->time < opened_at) return std::nullopt;
  if (closed_at && *recent->time > *closed_at + 2) return std::nullopt;
  return recent->path;
}

}  // namespace library::bounce_watch
