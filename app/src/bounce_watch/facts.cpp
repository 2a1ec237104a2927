// What Live reported at a render: its logs, its recent-documents list and its
// crash-recovery file; renders of unsaved documents linked once the document
// is saved as a set; and unlinked export sessions handed to the matching engine.
#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "als_core/live_prefs.hpp"
#include "common/paths.hpp"
#include "library/bounces/bounces.hpp"
#include "quorvelle_app_lib/app_log.hpp"
#include "quorvelle_app_lib/bounce_watch.hpp"

namespace quorvelle_app_lib::bounce_watch {

namespace fs = std::filesystem;
namespace lw = library::bounce_watch;
namespace live_log = als_core::live_log;

namespace {

// A Unix time as Live's log writes it: local wall-clock seconds.
double on_log_clock(double unix_seconds) {
  // The offset is looked up for the whole second and the fraction is kept: at one hour east of
  // UTC, 1700000000.5 becomes 1700003600.5.
  return unix_seconds + static_cast<double>(utc_offset_at(static_cast<std::int64_t>(std::floor(unix_seconds))));
}

lw::DocKind kind_of(const live_log::Doc& doc) {
  if (std::holds_alternative<live_log::Doc::Set>(doc.value)) return lw::DocKind::Saved;
  if (std::holds_alternative<live_log::Doc::BaseFile>(doc.value)) return lw::DocKind::Restored;
  return lw::DocKind::Unsaved;
}

// Empty for a document that is neither a set nor a restored base file.
fs::path path_of(const live_log::Doc& doc) {
  if (const auto* set = std::get_if<live_log::Doc::Set>(&doc.value)) return set->path;
  if (const auto* base = std::get_if<live_log::Doc::BaseFile>(&doc.value)) return base->path;
  return {};
}

// Without a probe the answer is Unknown, never No, so a missing check is not taken for Live being
// closed.
lw::LiveRunning running_of(const Env& env) {
  if (!env.live_running) return lw::LiveRunning::Unknown;
  switch (env.live_running()) {
    case live_apps::LiveRunning::Running: return lw::LiveRunning::Yes;
    case live_apps::LiveRunning::NotRunning: return lw::LiveRunning::No;
    case live_apps::LiveRunning::Unknown: break;
  }
  return lw::LiveRunning::Unknown;
}

// Needs env.prefs_folder to be set; both callers test it first.
std::vector<live_log::ActiveLog> active(const Env& env) {
  return live_log::active_logs(*env.prefs_folder, std::chrono::system_clock::now());
}

}  // namespace

// Brings the timelines of the active logs up to date and publishes how well the current log is
// understood. Readers stay in log_readers between calls, so each one continues from its own tail,
// and a log that is no longer active keeps the timeline it had.
LiveLogState Engine::refresh_logs() {
  if (!env.prefs_folder) {
    status->update([](auto& s) { s.live_log = LiveLogState::Absent; });
    return LiveLogState::Absent;
  }
  const auto logs = active(env);
  for (const auto& log : logs) {
    auto it = log_readers.find(log.path);
    if (it == log_readers.end()) {
      LogReader reader;
      reader.tail.path = log.path;
      reader.version = log.name;
      reader.folder = log.path.parent_path();
      it = log_readers.emplace(log.path, std::move(reader)).first;
    }
    (void)it->second.tail.read_new(it->second.timeline);
  }
  // Only the first active log decides the published state and folder, however many were read.
  LiveLogState state = LiveLogState::Absent;
  std::optional<std::string> folder;
  if (!logs.empty()) {
    // How well the current log could be followed: documents matched on their
    // "loaded" line, or only on the "loading" line before it.
    const auto& timeline = log_readers.at(logs.front().path).timeline;
    state = timeline.matched_by_loaded    ? LiveLogState::Recognised
            : timeline.matched_by_loading ? LiveLogState::Drifting
                                          : LiveLogState::Unrecognised;
    folder = logs.front().name;
  }
  status->update([&](auto& s) {
    s.live_log = state;
    s.live_folder = folder;
  });
  return state;
}

// The first entry of the recent-documents list, with its file's birth time on the log's clock. The
// time stays empty when that file cannot be examined, but the path is still returned.
std::optional<lw::Recent> Engine::recent_head(const fs::path& folder) {
  const auto prefs = als_core::live_prefs::read_capped(folder / "Preferences.cfg", kLiveFileCap);
  if (!prefs) return std::nullopt;
  const auto docs = als_core::live_prefs::recent_docs(*prefs);
  if (docs.empty()) return std::nullopt;
  lw::Recent recent{std::nullopt, docs.front()};
  if (const auto meta = platform::fs::stat(recent.path)) recent.time = on_log_clock(birth_of(*meta));
  return recent;
}

// Collects what Live's files say about a render created at the given Unix time. Each active log
// with a document open near that time adds one answer, and several Live versions can therefore
// answer for the same render.
lw::Facts Engine::facts(bool fresh, double created) {
  (void)refresh_logs();
  lw::Facts f;
  // Log times are local wall-clock seconds, so the creation time is converted before it is
  // compared with them.
  f.at = on_log_clock(created);
  f.fresh = fresh;
  if (env.prefs_folder) {
    std::optional<fs::path> used;
    for (const auto& log : active(env)) {
      const auto it = log_readers.find(log.path);
      // The active logs are listed afresh here, so one may have turned up since refresh_logs and
      // have no reader yet.
      if (it == log_readers.end()) continue;
      const LogReader& reader = it->second;
      const auto interval = reader.timeline.open_near(f.at);
      if (!interval) continue;
      lw::OpenAnswer a;
      if (const auto meta = platform::fs::stat(log.path))
        a.log_time = on_log_clock(static_cast<double>(meta->mtime_s) + static_cast<double>(meta->mtime_ns) / 1e9);
      a.log = reader.version;
      a.kind = kind_of(interval->doc);
      a.path = path_of(interval->doc);
      a.opened_at = interval->opened_at;
      a.closed = interval->closed_at.has_value();
      a.preferences_saved = reader.timeline.saved_prefs_between(interval->opened_at, interval->closed_at);
      // Only a saved set is looked up on disk; the other kinds count as existing without a check.
      a.file_exists = a.kind != lw::DocKind::Saved || platform::fs::stat(a.path).has_value();
      f.answers.push_back(std::move(a));
      // With several answers the last one decides whose preferences folder is read below.
      used = reader.folder;
    }
    // The preferences and the crash-recovery file only matter when some log
    // had a document open.
    if (used) {
      f.recent = recent_head(*used);
      if (const auto crash = als_core::live_prefs::read_capped(*used / "CrashRecoveryInfo.cfg", kLiveFileCap))
        f.crashed_set = als_core::live_prefs::crash_original(*crash);
    }
  }
  f.live_running = running_of(env);
  return f;
}

// Settles renders that were waiting for their document to be saved. Each key ends in one of four
// ways: linked to the saved set, cleared as unusable, cleared and handed to matching because the
// document was closed unsaved, or left waiting. Returns the number of renders linked.
std::int64_t Engine::check_pending() {
  const auto library = lib();
  if (!library) return 0;
  pending = false;
  // With no check time stored, the loop's next wake-up asks the library again whether anything is
  // still pending.
  pending_at.reset();
  const auto keys = library::bounces::pending_sessions(*library);
  if (!keys || keys->empty()) return 0;
  (void)refresh_logs();
  const std::int64_t now = env.now_unix();

  std::int64_t linked = 0;
  std::vector<std::int64_t> to_match;
  const auto clear = [&](const std::string& key) {
    // The change counter moves only when rows were really cleared.
    if (library::bounces::clear_pending(*library, key, now).value_or(0) > 0) changed();
  };
  for (const auto& key : *keys) {
    const auto parsed = lw::parse_pending_key(key);
    if (!parsed) {
      clear(key);
      continue;
    }
    const auto& [version, opened] = *parsed;
    const LogReader* reader = nullptr;
    for (const auto& [path, r] : log_readers) {
      if (r.version == version) {
        reader = &r;
        break;
      }
    }
    if (!reader) continue;  // that Live version's log is not active now: wait
    std::optional<live_log::Interval> interval;
    for (auto& i : reader->timeline.all_intervals()) {
      // The opening time comes back out of a text key, so it is compared within a millisecond
      // instead of exactly.
      if (std::fabs(i.opened_at - opened) <= 0.001) {
        interval = std::move(i);
        break;
      }
    }
    // The log is being followed but holds no such opening, so waiting longer would not settle this
    // key.
    if (!interval) {
      clear(key);
      continue;
    }
    const bool saved = reader->timeline.saved_prefs_between(interval->opened_at, interval->closed_at);
    const auto recent = recent_head(reader->folder);
    const auto saved_as = lw::pending_saved_as(interval->closed_at, saved, recent, interval->opened_at);
    if (saved_as) {
      const std::int64_t n =
          library::bounces::link_pending(*library, key, common::paths::to_text(*saved_as), now).value_or(0);
      // Counted and announced only when rows were updated; a failed write counts as 0.
      if (n > 0) {
        env.say(fmt::format("bounce: {} linked after the set was saved, route=saved_later", n));
        changed();
        linked += n;
      }
    } else if (interval->closed_at) {
      // Closed without being saved as a set: nothing more will come from Live.
      const auto sessions = library::bounces::sessions_pending_on(*library, key).value_or(std::vector<std::int64_t>{});
      if (library::bounces::clear_pending(*library, key, now).value_or(0) > 0) {
        changed();
        to_match.insert(to_match.end(), sessions.begin(), sessions.end());
      }
    }
  }

  // Two keys can name the same session: 7, 3, 7 becomes 3, 7, and each session is matched once.
  std::sort(to_match.begin(), to_match.end());
  to_match.erase(std::unique(to_match.begin(), to_match.end()), to_match.end());
  for (const std::int64_t session : to_match) {
    // Taken off the timer as well, or match_due would run the same session a second time.
    match_due_at.erase(session);
    if (match_session(*library, session, now)) changed();
  }
  return linked;
}

// Runs a matching pass over the session's unlinked renders only. True means that a pass ran, even
// if it linked nothing; false means there was nothing to match or that the lookup or the pass
// failed.
bool Engine::match_session(library::Library& library, std::int64_t session_id, std::int64_t unix_now) {
  const auto ids = library::bounces::unlinked_in_session(library, session_id);
  if (!ids || ids->empty()) return false;
  match_pass::Request request;
  request.scope = match_pass::Scope{match_pass::Scope::Rows{*ids}};
  // All known readers contribute, including those whose log is no longer active.
  for (const auto& [path, reader] : log_readers) request.timelines.push_back(reader.timeline);
  request.home = app_log::home_from_env();
  request.local_offset = utc_offset_at;
  request.allow_link = true;
  request.now = unix_now;
  request.progress = [](const match_pass::Progress&) {};
  const auto result = env.match_pass ? env.match_pass(library, request) : match_pass::engine()(library, request);
  if (!result) return false;
  env.say(fmt::format("bounce-match: unlinked export matched, linked={}, suggested={}, ms={}", result->linked,
                      result->suggested, result->ms));
  return true;
}

namespace {

// Takes the sessions of the map that `take` picks, in ascending id order.
template <class Pick>
std::vector<std::int64_t> take_sessions(std::map<std::int64_t, Instant>& due, Pick pick) {
  std::vector<std::int64_t> out;
  for (auto it = due.begin(); it != due.end();) {
    if (pick(it->second)) {
      out.push_back(it->first);
      // erase hands back the next entry, so the loop must not advance again after it.
      it = due.erase(it);
    } else {
      ++it;
    }
  }
  return out;
}

}  // namespace

// Runs every session whose time has come. They leave the map before the library is opened, and one
// change is announced for the whole batch.
void Engine::match_due(Instant now) {
  const auto sessions = take_sessions(match_due_at, [&](Instant at) { return at <= now; });
  if (sessions.empty()) return;
  // Sessions taken here are not tried again by the watcher, whatever happens.
  const auto library = lib();
  if (!library) return;
  const std::int64_t unix_now = env.now_unix();
  bool ran = false;
  // The call stands before the ||, so an earlier success does not skip the remaining sessions.
  for (const std::int64_t session : sessions) ran = match_session(*library, session, unix_now) || ran;
  if (ran) changed();
}

// No stored time is later than the maximum, so every waiting session is taken now.
void Engine::match_all() { match_due(Instant::max()); }

}  // namespace quorvelle_app_lib::bounce_watch
