#include "quorvelle_app_lib/background/presence.hpp"

#include <algorithm>
#include <atomic>
#include <list>
#include <set>
#include <system_error>
#include <thread>
#include <utility>

#include "library/playlists/playlists.hpp"
#include "library/scan/write.hpp"
#include "library/store/library.hpp"
#include "platform/mounts.hpp"
#include "quorvelle_app_lib/app_log.hpp"
#include "quorvelle_app_lib/crash_log.hpp"
#include "quorvelle_app_lib/drive_lanes.hpp"

namespace quorvelle_app_lib::background {

namespace fs = std::filesystem;
using Clock = BoundedLookup::Clock;
using drive_lanes::Lanes;

struct BoundedLookup::Shared {
  std::chrono::milliseconds bound;
  Lookup lookup;
  Lanes lanes{"quorvelle-look"};

  std::mutex m;
  // Drives set aside whose lookup under way has not ended yet.
  std::set<std::string> unanswered;
  std::function<void(const std::string&)> back;
  std::vector<std::weak_ptr<Batch::State>> batches;  // to cancel at the end
  bool cancelled = false;

  // Whether `drive` has been inside one lookup for the bound or longer (a
  // lane runs one job at a time, and every job on these lanes is a lookup of
  // this object's); when not, lowers `due` to when it would be.
  bool overdue(const std::string& drive, Clock::time_point now, Clock::time_point* due) {
    const auto busy = lanes.busy_for(drive);
    if (busy >= bound) return true;
    // With none under way the lane is about to begin the lookup asked: look
    // again within a bound.
    if (due) *due = std::min(*due, now + (bound - busy));
    return false;
  }
};

// One drive's part of a batch.
struct Group {
  std::string drive;
  std::vector<std::size_t> items;
  std::size_t next = 0;  // the item being looked up, or the next to be
  std::shared_ptr<Lanes::Job> job;  // the lookup asked of the lane, until it ends
  enum class Where { looking, done, aside } where = Where::looking;
};

struct BoundedLookup::Batch::State {
  std::shared_ptr<BoundedLookup::Shared> lookup;
  std::function<void()> moved;
  std::vector<Item> items;

  std::mutex m;
  std::vector<Group> groups;
  std::vector<Answer> answers;                  // not handed over yet
  std::optional<Clock::time_point> waiting_since;  // when the first of them came
  std::vector<std::string> set_aside;           // not told yet
  std::vector<std::string> ended;               // not told yet
  bool round_due = false;                       // a drive finished or was set aside
  bool cancelled = false;

  // Sets a group aside; with `hung`, its drive is one that did not answer
  // (told once its lookup under way ends). Called with m held.
  void put_aside(Group& g, bool hung) {
    g.where = Group::Where::aside;
    if (g.job) (void)lookup->lanes.drop(g.job);
    g.job = nullptr;
    round_due = true;
    ended.push_back(g.drive);
    if (hung) set_aside.push_back(g.drive);
  }

  // Asks the lane for the group's next lookup. Called with m held.
  void ask(const std::shared_ptr<State>& self, std::size_t group) {
    Group& g = groups[group];
    g.job = lookup->lanes.post(g.drive, [self, group] { run(self, group); });
    // No thread could be made, or the lookups were cancelled.
    if (!g.job) put_aside(g, false);
  }

  // One lookup of the group, on its drive's lane, and the next one asked.
  static void run(const std::shared_ptr<State>& self, std::size_t group) {
    Shared& shared = *self->lookup;
    Item item;
    std::size_t index = 0;
    {
      std::lock_guard l(self->m);
      Group& g = self->groups[group];
      if (g.where != Group::Where::looking || self->cancelled) return;
      index = g.items[g.next];
      item = self->items[index];
    }
    const std::string& drive = self->groups[group].drive;
    std::optional<Answer> answer;
    try {
      Answer a{index, false, std::nullopt};
      if (item.details) {
        if (auto m = platform::fs::stat(item.path)) a.details = *m;
        a.present = a.details.has_value();
      } else {
        a.present = shared.lookup(item.path);
      }
      answer = std::move(a);
    } catch (...) {
      // No answer for this file; its row keeps what it had.
    }
    bool more = false;
    bool tell = false;  // a round may be due, or a bound to be watched for it
    {
      std::lock_guard l(self->m);
      Group& g = self->groups[group];
      g.job = nullptr;
      // A late answer of a drive set aside is not kept: what was handed over
      // without it stands.
      if (g.where == Group::Where::looking && !self->cancelled) {
        if (answer) {
          if (self->answers.empty()) {
            self->waiting_since = Clock::now();
            tell = true;
          }
          self->answers.push_back(std::move(*answer));
        }
        if (++g.next == g.items.size()) {
          g.where = Group::Where::done;
          self->round_due = true;
          self->ended.push_back(g.drive);
          tell = true;
        } else {
          more = true;
        }
      }
    }
    bool came_back = false;
    std::function<void(const std::string&)> back;
    {
      std::lock_guard l(shared.m);
      came_back = shared.unanswered.erase(drive) > 0;
      if (came_back) back = shared.back;
    }
    if (more) {
      std::lock_guard l(self->m);
      if (self->groups[group].where == Group::Where::looking && !self->cancelled) self->ask(self, group);
    }
    if (tell && self->moved) self->moved();
    if (back) back(drive);
  }
};

BoundedLookup::BoundedLookup(std::chrono::milliseconds bound, Lookup lookup) : s_(std::make_shared<Shared>()) {
  s_->bound = bound;
  s_->lookup = lookup ? std::move(lookup) : Lookup(library::write::present_on_disk);
}

BoundedLookup::~BoundedLookup() { cancel(); }

void BoundedLookup::on_drive_back(std::function<void(const std::string&)> back) {
  std::lock_guard l(s_->m);
  s_->back = std::move(back);
}

std::shared_ptr<BoundedLookup::Batch> BoundedLookup::start(std::vector<Item> items, std::function<void()> moved) {
  auto state = std::make_shared<Batch::State>();
  state->lookup = s_;
  state->moved = std::move(moved);
  state->items = std::move(items);
  // The drives by the paths' text alone, the mount table read once.
  std::optional<std::vector<std::string>> points;
  std::map<std::string, std::size_t> group_of;
  for (std::size_t i = 0; i < state->items.size(); ++i) {
    std::string drive = state->items[i].drive;
    if (drive.empty()) {
      if (!points) points = platform::mounts::mount_points();
      drive = platform::mounts::drive_among(*points, state->items[i].path);
    }
    const auto [it, added] = group_of.try_emplace(drive, state->groups.size());
    if (added) state->groups.push_back(Group{std::move(drive), {}, 0, nullptr, Group::Where::looking});
    state->groups[it->second].items.push_back(i);
  }
  {
    std::lock_guard l(s_->m);
    std::erase_if(s_->batches, [](const auto& b) { return b.expired(); });
    s_->batches.push_back(state);
    if (s_->cancelled) state->cancelled = true;
  }
  std::lock_guard l(state->m);
  const auto now = Clock::now();
  for (std::size_t g = 0; g < state->groups.size(); ++g) {
    Group& group = state->groups[g];
    if (state->cancelled) {
      state->put_aside(group, false);
      continue;
    }
    bool hung = false;
    {
      // A drive already inside a lookup past the bound is not asked again.
      std::lock_guard sl(s_->m);
      if (s_->overdue(group.drive, now, nullptr)) {
        hung = true;
        s_->unanswered.insert(group.drive);
      }
    }
    if (hung) state->put_aside(group, true);
    else state->ask(state, g);
  }
  if (state->groups.empty()) state->round_due = true;
  return std::make_shared<Batch>(state);
}

BoundedLookup::Batch::Taken BoundedLookup::Batch::take(Clock::time_point* due) {
  State& st = *s_;
  Shared& shared = *st.lookup;
  Taken taken;
  std::lock_guard l(st.m);
  const auto now = Clock::now();
  bool looking = false;
  for (Group& g : st.groups) {
    if (g.where != Group::Where::looking) continue;
    if (!g.job) {
      // Between one lookup's end and the next one's asking, on the lane.
      looking = true;
      continue;
    }
    if (shared.lanes.state(g.job) == Lanes::Job::State::Dropped) {
      st.put_aside(g, false);  // the lanes were closed
      continue;
    }
    bool hung = false;
    {
      std::lock_guard sl(shared.m);
      if (shared.overdue(g.drive, now, due)) {
        hung = true;
        shared.unanswered.insert(g.drive);
      }
    }
    if (hung) st.put_aside(g, true);
    else looking = true;
  }
  taken.finished = !looking;
  const auto round_by = st.waiting_since ? *st.waiting_since + shared.bound : Clock::time_point::max();
  if (st.round_due || taken.finished || (!st.answers.empty() && now >= round_by)) {
    taken.answers = std::move(st.answers);
    st.answers.clear();
    st.waiting_since.reset();
    st.round_due = false;
  } else if (!st.answers.empty() && due) {
    *due = std::min(*due, round_by);
  }
  taken.set_aside = std::move(st.set_aside);
  st.set_aside.clear();
  taken.ended = std::move(st.ended);
  st.ended.clear();
  return taken;
}

void BoundedLookup::Batch::cancel() {
  {
    std::lock_guard l(s_->m);
    s_->cancelled = true;
    for (Group& g : s_->groups)
      if (g.where == Group::Where::looking) s_->put_aside(g, false);
  }
  if (s_->moved) s_->moved();
}

void BoundedLookup::cancel() {
  std::vector<std::shared_ptr<Batch::State>> live;
  {
    std::lock_guard l(s_->m);
    if (s_->cancelled) return;
    s_->cancelled = true;
    for (const auto& b : s_->batches)
      if (auto s = b.lock()) live.push_back(std::move(s));
    s_->batches.clear();
  }
  s_->lanes.close();
  for (auto& s : live) Batch(s).cancel();
}

void BoundedLookup::look_all(const std::vector<std::string>& paths, const library::write::PresenceRound& round) {
  // What the lanes' threads touch after this call has returned, if late.
  struct Wake {
    std::mutex m;
    std::condition_variable cv;
    bool moved = false;
  };
  auto wake = std::make_shared<Wake>();
  std::vector<Item> items;
  items.reserve(paths.size());
  for (const auto& p : paths) items.push_back({p, false, {}});
  const auto batch = start(std::move(items), [wake] {
    std::lock_guard l(wake->m);
    wake->moved = true;
    wake->cv.notify_all();
  });
  std::vector<library::write::PresenceAnswer> answers;
  for (;;) {
    auto due = Clock::time_point::max();
    auto taken = batch->take(&due);
    if (!taken.answers.empty()) {
      answers.clear();
      for (const auto& a : taken.answers) answers.push_back({a.index, a.present});
      round(answers);
    }
    if (taken.finished) return;
    std::unique_lock l(wake->m);
    wake->cv.wait_until(l, due, [&] { return wake->moved; });
    wake->moved = false;
  }
}

namespace {

// One look at a playlist's files: its rows and copies read whole, those on
// the drives its playlist has no look under way at looked up as one batch,
// and what comes written a round at a time.
struct Step {
  std::int64_t id = 0;
  fs::path db;
  std::uint64_t covers = 0;  // the number of the first request it was taken up with
  library::Library* lib = nullptr;  // the presence thread's own handle on `db`
  std::vector<library::write::UnusedRow> rows;
  std::vector<library::playlists::CopyToCheck> copies;
  // What each item of the batch is: a row (its place in rows) or a copy.
  struct Of {
    bool copy = false;
    std::size_t index = 0;
  };
  std::vector<Of> of;
  std::shared_ptr<BoundedLookup::Batch> batch;
  std::string error;
};

}  // namespace

struct PresenceChecks::Shared {
  Shared(std::shared_ptr<BackgroundStatus> st, Options o)
      : status(std::move(st)), log(o.log ? std::move(o.log) : std::function<void(std::string_view)>(app_log::log)),
        lookup(o.lookup_bound, std::move(o.lookup)) {}

  mutable std::mutex m;
  mutable std::condition_variable cv;
  std::shared_ptr<BackgroundStatus> status;
  std::function<void(std::string_view)> log;
  BoundedLookup lookup;
  // The playlists waiting, each with its library and the number of the
  // first request not yet taken up: a look taken up covers every request of
  // its playlist made before it.
  struct Waiting {
    fs::path db;
    std::uint64_t first;
  };
  std::map<std::int64_t, Waiting> pending;
  std::uint64_t requests = 0;
  // The numbers the looks under way were taken up with.
  std::multiset<std::uint64_t> under_way;
  // By playlist, the drives a look under way is at: a later request looks
  // at the playlist's other drives at once and at these once that look is
  // done with them (`again`, covering the requests it was made for), so a
  // slow drive is never looked at twice at once for one playlist, nor holds
  // the look at any other drive.
  std::map<std::int64_t, std::set<std::string>> busy;
  struct Again {
    fs::path db;
    std::uint64_t first;
    std::set<std::string> drives;
  };
  std::map<std::int64_t, Again> again;
  // By playlist, the drives its last look found its files on.
  std::map<std::int64_t, std::set<std::string>> known;
  // By drive, the playlists whose last look set it aside, to look at again
  // once it answers; and the drives set aside that have answered since.
  std::map<std::string, std::map<std::int64_t, fs::path>> set_aside;
  std::set<std::string> back;
  bool moved = false;  // a batch has something to take, or was cancelled
  bool thread = false;
  bool writing = false;
  std::atomic<bool> stopping{false};
  std::string last_error;  // logged once until a look's writes succeed again

  // Called with m held.
  void ask(const fs::path& db, std::int64_t playlist_id, std::optional<std::uint64_t> covering = std::nullopt) {
    const std::uint64_t first = covering ? *covering : ++requests;
    const auto [it, added] = pending.try_emplace(playlist_id, Waiting{db, first});
    if (added) return;
    it->second.db = db;
    it->second.first = std::min(it->second.first, first);
  }

  // Reads the playlist's rows and copies and starts looking their files up;
  // `libs` are the thread's handles, one a library, kept while looks are
  // under way.
  void begin(const std::shared_ptr<Shared>& self, Step& step, std::map<fs::path, library::Library>& libs) {
    auto kept = libs.find(step.db);
    if (kept == libs.end()) {
      auto lib = library::Library::open(step.db);
      if (!lib) {
        step.error = lib.error().message();
        return;
      }
      kept = libs.emplace(step.db, std::move(*lib)).first;
    }
    step.lib = &kept->second;
    auto rows = library::write::unused_rows_of_playlist(step.lib->conn(), step.id);
    if (!rows) step.error = rows.error().message();
    else step.rows = std::move(*rows);
    // The playlist's own copies, in its folder, in the same batch: that folder
    // may be on a drive that hangs too. What one of the two cannot record
    // leaves the other's record standing.
    auto copies = library::playlists::copies_to_check(*step.lib, step.id);
    if (!copies && step.error.empty()) step.error = copies.error().message();
    if (copies) step.copies = std::move(*copies);

    // Every file's drive, by its path's text, the mount table read once.
    const auto points = platform::mounts::mount_points();
    std::vector<BoundedLookup::Item> all_items;
    std::vector<Step::Of> all_of;
    std::vector<library::write::PresenceAnswer> pathless;
    const auto add = [&](std::string path, bool details, Step::Of of) {
      std::string drive = platform::mounts::drive_among(points, path);
      all_items.push_back({std::move(path), details, std::move(drive)});
      all_of.push_back(of);
    };
    for (std::size_t i = 0; i < step.rows.size(); ++i) {
      if (const auto& path = step.rows[i].path) add(*path, false, {false, i});
      else pathless.push_back({i, false});  // nothing to look up: it reads as gone
    }
    for (std::size_t i = 0; i < step.copies.size(); ++i) add(step.copies[i].file.string(), true, {true, i});

    std::vector<BoundedLookup::Item> items;
    std::set<std::string> drives, deferred;
    {
      std::lock_guard l(m);
      const auto was = busy.find(step.id);
      const std::set<std::string> held = was == busy.end() ? std::set<std::string>{} : was->second;
      for (std::size_t i = 0; i < all_items.size(); ++i) {
        if (held.contains(all_items[i].drive)) {
          deferred.insert(all_items[i].drive);
          continue;
        }
        drives.insert(all_items[i].drive);
        items.push_back(std::move(all_items[i]));
        step.of.push_back(all_of[i]);
      }
      if (!drives.empty()) busy[step.id].insert(drives.begin(), drives.end());
      auto& all = known[step.id];
      all = drives;
      all.insert(deferred.begin(), deferred.end());
      for (const auto& drive : drives)
        if (const auto it = set_aside.find(drive); it != set_aside.end()) it->second.erase(step.id);
      if (!deferred.empty()) {
        const auto [it, added] = again.try_emplace(step.id, Again{step.db, step.covers, {}});
        it->second.first = std::min(it->second.first, step.covers);
        it->second.drives.insert(deferred.begin(), deferred.end());
      }
    }
    if (!pathless.empty()) write(step, pathless, {});
    step.batch = lookup.start(std::move(items), [w = std::weak_ptr<Shared>(self)] {
      if (const auto s = w.lock()) {
        std::lock_guard l(s->m);
        s->moved = true;
        s->cv.notify_all();
      }
    });
  }

  // Writes one round: the rows' presences and the copies' states, each in a
  // transaction of its own; nothing once stopping.
  void write(Step& step, std::span<const library::write::PresenceAnswer> rows,
             std::span<const library::playlists::CopySeen> copies) {
    {
      std::lock_guard l(m);
      if (stopping) return;
      writing = true;
    }
    std::int64_t changed = 0;
    if (!rows.empty()) {
      const auto n = library::write::record_presences(step.lib->conn(), step.rows, rows);
      if (n) changed += *n;
      else if (step.error.empty()) step.error = n.error().message();
    }
    if (!copies.empty()) {
      const auto n = library::playlists::record_copies_seen(*step.lib, step.id, step.copies, copies);
      if (n) changed += *n;
      else if (step.error.empty()) step.error = n.error().message();
    }
    if (changed > 0 && status) status->presences_settled();
    std::lock_guard l(m);
    writing = false;
    cv.notify_all();
  }

  // Takes what the step's lookups brought and writes it; answers whether the
  // step is over.
  bool advance(Step& step, Clock::time_point* due) {
    if (!step.batch) return true;
    auto taken = step.batch->take(due);
    if (!taken.answers.empty()) {
      std::vector<library::write::PresenceAnswer> rows;
      std::vector<library::playlists::CopySeen> copies;
      for (auto& a : taken.answers) {
        if (a.index >= step.of.size()) continue;
        const Step::Of of = step.of[a.index];
        if (of.copy) copies.push_back({of.index, std::move(a.details)});
        else rows.push_back({of.index, a.present});
      }
      write(step, rows, copies);
    }
    if (!taken.set_aside.empty() || !taken.ended.empty()) {
      std::lock_guard l(m);
      for (auto& drive : taken.set_aside) set_aside[drive][step.id] = step.db;
      // Drives this look is done with: a request that came meanwhile looks at
      // them now.
      auto& held = busy[step.id];
      bool free_again = false;
      for (const auto& drive : taken.ended) {
        held.erase(drive);
        if (const auto it = again.find(step.id); it != again.end() && it->second.drives.contains(drive))
          free_again = true;
      }
      if (held.empty()) busy.erase(step.id);
      if (free_again) {
        const auto it = again.find(step.id);
        ask(it->second.db, step.id, it->second.first);
        again.erase(it);
      }
    }
    return taken.finished;
  }

  void finish(Step& step) {
    std::lock_guard l(m);
    if (const auto it = under_way.find(step.covers); it != under_way.end()) under_way.erase(it);
    if (step.error.empty()) {
      last_error.clear();
    } else if (step.error != last_error) {
      // The rows keep the presence last known; the next listing or pass settles them.
      log("The presence of a sample playlist's files could not be recorded: " + step.error);
      last_error = std::move(step.error);
    }
    cv.notify_all();
  }

  static void run(const std::shared_ptr<Shared>& s) {
    crash_log::set_thread_name("quorvelle-presence");
    std::list<Step> steps;
    std::map<fs::path, library::Library> libs;
    std::unique_lock l(s->m);
    while (!s->stopping) {
      // Drives set aside that answer again: their playlists are looked at anew.
      for (const auto& drive : s->back) {
        const auto it = s->set_aside.find(drive);
        if (it == s->set_aside.end()) continue;
        for (const auto& [id, db] : it->second) s->ask(db, id);
        s->set_aside.erase(it);
      }
      s->back.clear();
      // A look for each playlist waiting; one whose every drive has a look
        // under way waits for them without being read again.
      std::vector<Step*> starting;
      for (auto& [id, waiting] : s->pending) {
        if (const auto b = s->busy.find(id), k = s->known.find(id);
            b != s->busy.end() && k != s->known.end() && !k->second.empty() &&
            std::includes(b->second.begin(), b->second.end(), k->second.begin(), k->second.end())) {
          const auto [it, added] = s->again.try_emplace(id, Again{waiting.db, waiting.first, {}});
          it->second.first = std::min(it->second.first, waiting.first);
          it->second.drives.insert(k->second.begin(), k->second.end());
          continue;
        }
        Step& step = steps.emplace_back();
        step.id = id;
        step.db = std::move(waiting.db);
        step.covers = waiting.first;
        s->under_way.insert(step.covers);
        starting.push_back(&step);
      }
      s->pending.clear();
      s->moved = false;
      l.unlock();
      for (Step* step : starting) s->begin(s, *step, libs);
      auto due = Clock::time_point::max();
      for (auto it = steps.begin(); it != steps.end();) {
        if (!s->advance(*it, &due)) {
          ++it;
          continue;
        }
        s->finish(*it);
        it = steps.erase(it);
      }
      // No handle is kept open between looks.
      if (steps.empty()) libs.clear();
      l.lock();
      const auto something = [&] { return s->stopping || s->moved || !s->back.empty() || !s->pending.empty(); };
      if (due == Clock::time_point::max()) s->cv.wait(l, something);
      else s->cv.wait_until(l, due, something);
    }
    // Stopped: the looks under way end with what they wrote.
    s->under_way.clear();
    s->again.clear();
    s->thread = false;
    s->cv.notify_all();
    l.unlock();
    steps.clear();
    libs.clear();
  }
};

PresenceChecks::PresenceChecks(std::shared_ptr<BackgroundStatus> status, Options options)
    : s_(std::make_shared<Shared>(std::move(status), std::move(options))) {
  s_->lookup.on_drive_back([w = std::weak_ptr<Shared>(s_)](const std::string& drive) {
    if (const auto s = w.lock()) {
      std::lock_guard l(s->m);
      if (s->stopping) return;
      s->back.insert(drive);
      s->cv.notify_all();
    }
  });
}

PresenceChecks::~PresenceChecks() { (void)stop(kPresenceLookupBound); }

void PresenceChecks::request(const fs::path& db, std::int64_t playlist_id) {
  {
    std::lock_guard l(s_->m);
    if (s_->stopping) return;
    s_->ask(db, playlist_id);
    if (!s_->thread) {
      try {
        std::thread([s = s_] { Shared::run(s); }).detach();
      } catch (const std::system_error&) {
        // Without a thread the rows keep their presence until the next pass.
        s_->pending.clear();
        return;
      }
      s_->thread = true;
    }
  }
  s_->cv.notify_all();
}

library::write::PresenceLookup PresenceChecks::bounded_lookup() const {
  return [s = s_](const std::vector<std::string>& paths, const library::write::PresenceRound& round) {
    s->lookup.look_all(paths, round);
  };
}

bool PresenceChecks::wait_settled(std::chrono::milliseconds limit) const {
  std::unique_lock l(s_->m);
  const std::uint64_t asked = s_->requests;
  return s_->cv.wait_for(l, limit, [&] {
    if (!s_->under_way.empty() && *s_->under_way.begin() <= asked) return false;
    for (const auto& [id, w] : s_->pending)
      if (w.first <= asked) return false;
    for (const auto& [id, a] : s_->again)
      if (a.first <= asked) return false;
    return true;
  });
}

bool PresenceChecks::stop(std::chrono::milliseconds wait) {
  {
    std::lock_guard l(s_->m);
    s_->stopping = true;
    s_->pending.clear();
  }
  // Outside the lock: the batches' signs take it.
  s_->lookup.cancel();
  std::unique_lock l(s_->m);
  s_->cv.notify_all();
  return s_->cv.wait_for(l, wait, [&] { return !s_->writing; });
}

}  // namespace quorvelle_app_lib::background
