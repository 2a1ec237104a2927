// Turning audio files into bounce rows: file events up to the moment a file
// has settled, the recording of one settled file, the launch catch-up over
// what was written while the program was not running, and the seen-until time
// that tells the next launch where to start.
#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "als_core/cloud.hpp"
#include "als_core/volumes.hpp"
#include "common/paths.hpp"
#include "common/text.hpp"
#include "library/bounces/bounces.hpp"
#include "quorvelle_app_lib/bounce_watch.hpp"

namespace quorvelle_app_lib::bounce_watch {

namespace fs = std::filesystem;
namespace lw = library::bounce_watch;
namespace probe = sample_analysis::probe;

// The view points into the word held by this Outcome, so it must not outlive it. It is empty for
// the other alternatives.
std::string_view Outcome::skipped() const {
  if (const auto* s = std::get_if<Skipped>(&value)) return s->word;
  return {};
}

namespace {

Outcome skip(std::string word) { return Outcome{Outcome::Skipped{std::move(word)}}; }

// Compares the extension lower-cased, so "Song.ALS" counts as well.
bool is_live_set(const fs::path& path) {
  return common::text::to_lower(common::text::lossy_utf8(path.extension().native())) == ".als";
}

// Rounds down, also below zero: 100.9 gives 100 and -0.5 gives -1. Birth times carry fractions,
// while seen-until is kept in whole seconds.
std::int64_t whole(double seconds) { return static_cast<std::int64_t>(std::floor(seconds)); }

// Seen-until now, or one second before the earliest file still settling.
std::int64_t seen_mark(std::int64_t now, const std::optional<std::int64_t>& settling_since) {
  // The second is taken off because catch-up leaves out births at or before the mark. With now at
  // 1000 and a file settling since 500, the mark is 499, so that file is still later than it. A
  // settling time of 1005 would give 1004, which is past now, so now is used.
  if (settling_since && *settling_since - 1 < now) return *settling_since - 1;
  return now;
}

// A session that cannot be counted is taken as one bounce.
std::int64_t session_size(library::Library& lib, std::int64_t session_id) {
  return library::bounces::session_size(lib, session_id).value_or(1);
}

struct Found {
  fs::path path;
  RootKind kind;
};

// Every candidate below a bounce folder: links not followed, hidden entries,
// packages and project roots inside it left out, at most kCatchUpEntries entries.
void walk_bounce_folder(const Root& root, const std::vector<Root>& roots, std::vector<Found>& out) {
  std::size_t entries = 0;
  std::vector<fs::path> folders{root.path};
  // The count runs over the whole walk, not per folder, and takes in hidden and unsuitable entries
  // too. It bounds the work on a huge tree, whatever the tree holds.
  while (!folders.empty() && entries < kCatchUpEntries) {
    const fs::path folder = std::move(folders.back());
    folders.pop_back();
    auto listed = platform::fs::list_dir(folder, false);
    if (!listed) continue;
    // Sorting fixes which entries fall inside the limit, so the result does not hang on the order
    // the disk lists them in.
    std::sort(listed->entries.begin(), listed->entries.end(),
              [](const auto& a, const auto& b) { return a.name < b.name; });
    std::vector<fs::path> below;
    for (const auto& entry : listed->entries) {
      if (++entries > kCatchUpEntries) break;
      if (entry.name.starts_with('.')) continue;
      const fs::path path = folder / entry.name;
      auto type = entry.type;
      // The listing may give no type for an entry. Asking with lstat keeps links unfollowed, so a
      // link is neither a directory nor a regular file here and drops out.
      if (type == fs::file_type::none) {
        const auto meta = platform::fs::lstat(path);
        if (!meta) continue;
        type = meta->type;
      }
      if (type == fs::file_type::directory) {
        if (lw::is_package(entry.name)) continue;
        // Project roots nested in a bounce folder are listed separately by catch_up under their
        // own rules. Walking them here as well would find their files twice.
        const bool project_root = std::any_of(roots.begin(), roots.end(), [&](const Root& r) {
          return r.kind == RootKind::ProjectRoot && common::paths::equal(r.path, path);
        });
        if (!project_root) below.push_back(path);
      } else if (type == fs::file_type::regular) {
        if (lw::candidate(path, root.path, RootKind::BounceRoot)) out.push_back({path, RootKind::BounceRoot});
      }
    }
    // Depth first, in name order.
    folders.insert(folders.end(), below.rbegin(), below.rend());
  }
}

// The candidates directly inside a project root.
void list_project_root(const fs::path& root, std::vector<Found>& out) {
  auto listed = platform::fs::list_dir(root, false);
  if (!listed) return;
  std::sort(listed->entries.begin(), listed->entries.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
  for (const auto& entry : listed->entries) {
    const fs::path path = root / entry.name;
    auto type = entry.type;
    if (type == fs::file_type::none) {
      const auto meta = platform::fs::lstat(path);
      if (!meta) continue;
      type = meta->type;
    }
    if (type == fs::file_type::regular && lw::candidate(path, root, RootKind::ProjectRoot))
      out.push_back({path, RootKind::ProjectRoot});
  }
}

}  // namespace

// Takes one file through the checks in order: library and setting, presence and completeness, a
// row already held or moved, then probing, linking and writing. tick passes fresh as true and
// catch_up as false. known tells whether the path already had a row when its event came in.
Outcome Engine::handle(const fs::path& path, bool in_bounce_folder, bool known, bool fresh) {
  const auto library = lib();
  if (!library) return skip("library");
  // A setting that cannot be read counts as on.
  if (!library::bounces::watch_enabled(*library).value_or(true)) return skip("off");
  const auto meta = platform::fs::stat(path);
  if (!meta) return skip("gone");
  // A placeholder's content is not on this Mac: reading it would fetch it.
  if (als_core::cloud::placeholder_kind(path, *meta) != als_core::cloud::PlaceholderKind::NotPlaceholder)
    return skip("unreadable");
  // Not a refusal: tick puts such a file back to wait and tries it again later.
  if (!probe::container_whole(path)) return Outcome{Outcome::NotReady{}};

  std::error_code ec;
  // Rows are looked up and stored under the resolved path, so one file reached by two routes gets
  // one row. If resolving fails, the path is used as given.
  fs::path real = fs::canonical(path, ec);
  if (ec) real = path;
  const std::string text = common::paths::to_text(real);
  const std::int64_t mtime = mtime_of(*meta);
  const double birth = birth_of(*meta);
  const std::int64_t now = env.now_unix();
  // The later of the two times decides the age. A live file without a row passes from 600 s back
  // to just under 6 s ahead: with now at 10000, 9400 passes and 9399 is "old", 10005 passes and
  // 10006 is "old".
  const double made = std::max(birth, static_cast<double>(mtime));

  const auto hash = probe::head_hash(path);
  if (!hash) return skip("unreadable");

  const auto existing = library::bounces::by_path(*library, text).value_or(std::nullopt);
  if (existing && existing->state == "dismissed") return skip("dismissed");
  if (!existing) {
    const auto size = static_cast<std::int64_t>(meta->size);
    // A file with the size, head hash and mtime of a known bounce is that bounce under a new path.
    // Its row is moved and no second one is made. This comes before the age check, since a moved
    // file may well be old.
    if (const auto moved = library::bounces::find_moved(*library, size, *hash, mtime).value_or(std::nullopt)) {
      (void)library::bounces::move_to(*library, moved->id, text, mtime, now);
      changed();
      return Outcome{Outcome::Moved{}};
    }
    // Only a live event is held to the render's own time.
    if (fresh && (made < static_cast<double>(now - 600) || made >= static_cast<double>(now + 6))) return skip("old");
  }

  library::bounces::NewBounce n;
  const auto audio = probe::probe(path);
  // Only content that is not recognised as audio ends here. After other probe errors the bounce is
  // still recorded, with its format taken from the extension and its duration left empty.
  if (!audio && audio.error().kind == probe::ProbeError::Kind::Unrecognised) return skip("not audio");
  if (audio) {
    n.format = std::string(audio->format.name());
    n.duration_seconds = audio->duration_seconds;
    if (audio->sample_rate) n.sample_rate = *audio->sample_rate;
    if (audio->channels) n.channels = *audio->channels;
  } else {
    n.format = std::string(probe::AudioFormat::of_path(path).value_or(probe::AudioFormat::Wav).name());
  }
  // The limit is 10 s when the setting cannot be read. A file of unknown duration is not held to
  // it.
  const double shortest = library::bounces::min_seconds(*library).value_or(10.0);
  if (n.duration_seconds && *n.duration_seconds < shortest) return skip("short");

  // From here on fresh is stricter: the file must be at most 60 s old for the present state of
  // Live to say anything about it. With now at 1000, 940 is still fresh and 939 is not.
  fresh = fresh && static_cast<double>(now) - made <= 60;
  const auto live = facts(fresh, birth);
  const lw::Decision decision = lw::decide(live);
  // A file in a bounce folder is kept even without a link to Live. Elsewhere it needs a route, or
  // a fresh file while Live is running.
  if (!in_bounce_folder && decision.route == lw::Route::NoLive &&
      !(fresh && live.live_running == lw::LiveRunning::Yes))
    return skip("no live");

  const std::string key = decision.doc_key();
  n.path = text;
  n.size = static_cast<std::int64_t>(meta->size);
  n.mtime = mtime;
  n.head_hash = *hash;
  n.live_signature = probe::live_signature(path);
  // Rendering over an existing file can leave its birth time as it was, so a known path takes the
  // later time. With birth 100.7 and mtime 500, a known file gets 500 and a new one 100.
  n.exported_at = known ? std::max(mtime, whole(birth)) : whole(birth);
  n.session_id = sessions.join(key, static_cast<double>(now));
  if (decision.set_path) {
    n.set_path = common::paths::to_text(*decision.set_path);
    n.link_kind = library::bounces::LinkKind::live_log;
  }
  n.link_route = std::string(lw::route_name(decision.route));
  n.confidence = decision.confidence;
  n.pending_session = decision.pending_key;
  n.now = now;
  auto row = library::bounces::insert_or_update(*library, n);
  if (!row) {
    forget_lib();
    return skip("write failed");
  }
  // insert_or_update returns the row as stored, and its state may differ from the one looked up
  // earlier, or the earlier lookup may have failed. A dismissed row must not be announced as
  // caught.
  if (row->state == "dismissed") return skip("dismissed");

  // Recorded only after the row is written, and under the session id the row came back with, so a
  // failed write leaves no trace in the sessions.
  sessions.record(row->session_id, key, static_cast<double>(now));
  pending = false;
  pending_at.reset();
  env.say(fmt::format("bounce: caught, route={}, confidence={:.2f}, session of {}", lw::route_name(decision.route),
                      decision.confidence, session_size(*library, row->session_id)));
  // Matched 30 s after the session's last file, when nothing links it sooner.
  if (!row->project_root && !row->pending_session) match_due_at[row->session_id] = env.now_steady() + kMatchDelay;
  status->update([&](auto& s) { s.last_caught_at = now; });
  changed();
  return Outcome{Outcome::Caught{std::move(*row)}};
}

std::vector<Outcome> Engine::catch_up() {
  if (refresh_logs() == LiveLogState::Unrecognised) env.say("bounce: Live's log not recognized");
  const auto library = lib();
  if (!library) {
    // Seen-until stays put, so the next launch catches these files up.
    status->update([](auto& s) { s.events_lost = true; });
    return {};
  }
  // Returns without moving seen-until.
  if (!library::bounces::watch_enabled(*library).value_or(true)) return {};
  status->update([](auto& s) {
    s.events_lost = false;
    s.checking = true;
  });
  // Clears the checking flag on each way out below, early returns and exceptions included.
  struct DoneChecking {
    BounceWatchStatus& status;
    ~DoneChecking() {
      status.update([](auto& s) { s.checking = false; });
    }
  } done_checking{*status};

  const auto seen = library::bounces::seen_until(*library);
  // Two layers: the outer one is empty when the read failed, the inner one when no time was ever
  // stored. A failed read must not pass for a first launch, which would set the mark to now and
  // leave older files behind.
  if (!seen) return {};
  if (!*seen) {
    // The first launch ever: nothing older is caught up.
    (void)library::bounces::set_seen_until(*library, env.now_unix());
    return {};
  }
  const std::int64_t since = **seen;

  std::vector<Found> found;
  for (const auto& root : roots)
    if (root.kind == RootKind::BounceRoot) walk_bounce_folder(root, roots, found);
  for (const auto& root : library::bounces::project_roots(*library).value_or(std::vector<std::string>{})) {
    // Adding a file to a folder changes the folder's own mtime, so a root not touched since the
    // mark is not listed at all.
    const auto meta = platform::fs::stat(root);
    if (meta && meta->is_dir() && meta->mtime_s > since) list_project_root(root, found);
  }

  std::vector<Outcome> outcomes;
  for (const auto& f : found) {
    const auto meta = platform::fs::lstat(f.path);
    // The same rounding as in the mark: with since at 499, a birth of 500.2 becomes 500 and is
    // handled, while 499.9 becomes 499 and is left out.
    if (!meta || whole(birth_of(*meta)) <= since) continue;
    std::error_code ec;
    fs::path real = fs::canonical(f.path, ec);
    if (ec) real = f.path;
    // A file that has a row in whatever state is left alone, so catch-up adds new files but does
    // not refresh old ones.
    if (library::bounces::by_path(*library, common::paths::to_text(real)).value_or(std::nullopt)) continue;
    // An exception costs only this one file, and the rest are still caught up.
    try {
      outcomes.push_back(handle(f.path, f.kind == RootKind::BounceRoot, false, false));
    } catch (...) {
      outcomes.push_back(skip("panicked"));
    }
  }
  match_all();
  // The flag was cleared at the start, so if it is set now, events were lost during the run. The
  // mark then stays where it was.
  if (!status->snapshot().events_lost) {
    if (const auto l = lib()) (void)library::bounces::set_seen_until(*l, seen_mark(env.now_unix(), status->snapshot().settling_since));
  }
  return outcomes;
}

// Nothing is recorded here. The event only updates the row's state and puts the file in line, and
// tick passes it to handle once it has settled.
void Engine::on_path(const fs::path& path, Instant now) {
  const auto root = root_for(roots, path);
  // A set is not a bounce, but one saved in a project root may resolve files waiting for their
  // set.
  if (is_live_set(path)) {
    if (root && root->kind == RootKind::ProjectRoot) (void)check_pending();
    return;
  }
  if (!root) return;
  const auto found = lw::candidate(path, root->path, root->kind);
  if (!found) return;

  const std::string text = common::paths::to_text(path);
  const auto library = lib();
  std::optional<library::bounces::Bounce> row;
  if (library) row = library::bounces::by_path(*library, text).value_or(std::nullopt);

  const auto meta = platform::fs::lstat(path);
  if (!meta || !meta->is_file()) {
    // settle and settling hold the same paths and must be cleared together.
    settle.forget(path);
    settling.erase(path);
    publish_settling();
    // A file on a disk that has been unplugged is not gone, so its row keeps its state.
    if (row && library && !als_core::volumes::unreachable_volume(path)) {
      if (library::bounces::mark_missing(*library, text, env.now_unix()).value_or(false)) changed();
    }
    return;
  }
  // An export may start out as an empty file. A later event or write brings it back here.
  if (meta->size == 0) return;
  if (als_core::cloud::placeholder_kind(path, *meta) != als_core::cloud::PlaceholderKind::NotPlaceholder) return;
  if (row) {
    if (row->state == "dismissed") return;
    if (row->state == "missing" && library) {
      if (library::bounces::mark_present(*library, text, env.now_unix()).value_or(false)) changed();
    }
    // Same size and mtime as the row: the content is already recorded, so there is nothing to
    // settle.
    if (row->size == static_cast<std::int64_t>(meta->size) && row->mtime == mtime_of(*meta)) return;
  }
  settle.on_seen(path, found->format, meta->size, now);
  settling[path] = SettlingEntry{found->format, root->kind, row.has_value(), whole(birth_of(*meta))};
  publish_settling();
}

std::vector<Outcome> Engine::tick(Instant now) {
  // Sizes are read again on every tick, so growth is noticed even when no event reports it.
  for (const auto& path : settle.paths()) {
    const auto meta = platform::fs::lstat(path);
    const auto entry = settling.find(path);
    if (!meta || !meta->is_file() || entry == settling.end()) {
      settle.forget(path);
      settling.erase(path);
      continue;
    }
    settle.on_seen(path, entry->second.format, meta->size, now);
  }
  std::vector<Outcome> out;
  for (const auto& [path, first_seen] : settle.due(now)) {
    const auto entry = settling.find(path);
    if (entry == settling.end()) continue;
    const SettlingEntry e = entry->second;
    Outcome o = handle(path, e.kind == RootKind::BounceRoot, e.known, true);
    if (std::holds_alternative<Outcome::NotReady>(o.value)) {
      const auto meta = platform::fs::lstat(path);
      // The first sighting is carried over, so the total wait keeps counting from there. The entry
      // in settling stays too, since the next tick needs its format. Size 0 stands in if the file
      // has vanished, and the next tick drops it.
      settle.again(path, e.format, meta ? meta->size : 0, now, first_seen);
    } else {
      settling.erase(path);
      out.push_back(std::move(o));
    }
  }
  const auto waiting = settle.paths();
  // Drops entries that settle no longer waits for, as they would otherwise hold back seen-until.
  std::erase_if(settling, [&](const auto& item) {
    return !std::any_of(waiting.begin(), waiting.end(), [&](const fs::path& p) { return p == item.first; });
  });
  publish_settling();
  if (!last_pending_check || now - *last_pending_check >= kPendingEvery) {
    (void)check_pending();
    last_pending_check = now;
  }
  return out;
}

// Does nothing once events were lost, so the next launch still starts from the older mark.
void Engine::mark_seen() {
  const auto s = status->snapshot();
  if (s.events_lost) return;
  if (const auto library = lib()) (void)library::bounces::set_seen_until(*library, seen_mark(env.now_unix(), s.settling_since));
}

void Engine::on_rescan() {
  env.say("bounce: the watcher lost events. The next launch's catch-up covers them");
  status->update([](auto& s) { s.events_lost = true; });
}

}  // namespace quorvelle_app_lib::bounce_watch
