// The watcher's thread: the switch and its seen-until bookkeeping, the
// file-system watcher over the roots, and the inner loop's deadlines.
#include <fmt/format.h>

#include <exception>

#include "als_core/cloud.hpp"
#include "library/bounces/bounces.hpp"
#include "library/scan/scan.hpp"
#include "library/scan/watch.hpp"
#include "quorvelle_app_lib/bounce_watch.hpp"
#include "quorvelle_app_lib/worker.hpp"

namespace quorvelle_app_lib::bounce_watch {

namespace fs = std::filesystem;
using Msg = BounceWatchMessage;

namespace {

// Runs one step of the loop; an unexpected failure abandons only that step.
template <class F>
void contained(F&& step) {
  // An exception leaving the thread's function would end the whole process, so it stops here and
  // the loop goes on with its next step.
  try {
    step();
  } catch (...) {
  }
}

// Why the inner loop ended: Rebuild reads the switch and the roots again, End finishes the thread.
enum class Leave { Rebuild, End };

// One watcher thread's life: the steps of its outer loop (the switch, the
// watcher over the roots) and of its inner loop (when to wake, what is due).
struct Watch {
  // The references point at the arguments of run, which outlive this object.
  const fs::path& db;
  const Env& env;
  const std::shared_ptr<BounceWatchStatus>& status;
  channel::Receiver<Msg>& receiver;
  const channel::Sender<Msg>& sender;
  Instant started;
  // Kept here and not in the engine, so a rebuild does not repeat the catch-up.
  bool caught_up = false;
  // The switch as last read; empty until the first reading.
  std::optional<bool> remembered;

  Watch(const fs::path& db, const Env& env, const std::shared_ptr<BounceWatchStatus>& status, channel::Receiver<Msg>& receiver,
        const channel::Sender<Msg>& sender)
      : db(db), env(env), status(status), receiver(receiver), sender(sender), started(env.now_steady()) {}

  // Reads the switch, which counts as on when the library or the setting cannot be read.
  bool read_switch() {
    bool on = true;
    if (auto lib = library::Library::open(db)) {
      on = library::bounces::watch_enabled(*lib).value_or(true);
      // Files written while watching was off are never caught up later.
      const bool write = remembered ? *remembered != on : !on;
      if (write) (void)library::bounces::set_seen_until(*lib, env.now_unix());
    }
    remembered = on;
    return on;
  }

  // False when the thread is to end.
  bool wait_while_off() {
    status->update([](auto& s) {
      s.watching = false;
      s.settling = 0;
      s.settling_since.reset();
    });
    for (;;) {
      auto m = receiver.recv();
      if (!m || std::holds_alternative<Msg::Stop>(m->value)) return false;
      // Path events left over from an earlier watcher are ignored. Any other message leads back to
      // reading the switch.
      if (!std::holds_alternative<Msg::Path>(m->value)) return true;
    }
  }

  std::optional<library::watch::StartedWatcher> start_watcher(const std::vector<Root>& roots,
                                                             const std::shared_ptr<std::atomic<bool>>& alive) {
    std::vector<fs::path> paths;
    for (const auto& r : roots) paths.push_back(r.path);
    std::optional<library::watch::StartedWatcher> watcher;
    // The callback only posts messages through its own copy of the sender, so the engine is
    // touched by the loop's thread alone.
    auto made = library::watch::start_watcher_with(paths, [sender = sender](library::watch::WatchEvent e) {
      if (auto* p = std::get_if<library::watch::WatchEvent::Path>(&e.value)) (void)sender.send(Msg{Msg::Path{p->path}});
      else (void)sender.send(Msg{Msg::Rescan{}});
    });
    if (!made) {
      env.say(fmt::format("bounce: filesystem watching unavailable: {}", made.error()));
      status->update([](auto& s) { s.watching = false; });
    } else {
      std::vector<fs::path> failed;
      for (const auto& f : made->failures) failed.push_back(f.path);
      // One working root is enough to count as watching: 2 failures of 3 give true, 3 of 3 give
      // false, and so does an empty list.
      const bool watching = made->failures.size() < roots.size();
      status->update([&](auto& s) { s.watching = watching; });
      // Roots that could not be watched are handed on here; the RootsChanged message makes the
      // inner loop rebuild with them. The alive flag tells this helper when the round is over.
      background::watch_for_returning_roots_with(std::move(failed), alive, background::kRearmPeriod,
                                                 [sender = sender] { (void)sender.send(Msg{Msg::RootsChanged{}}); });
      watcher.emplace(std::move(*made));
    }
    return watcher;
  }

  // The soonest thing the inner loop waits for; refreshes the pending flag on the way.
  Instant next_wake(Engine& engine, Instant last_mark) {
    const Instant now = env.now_steady();
    // Always set from here on, which is what allows the plain dereference at the end.
    std::optional<Instant> until = last_mark + kMarkEvery;
    const auto sooner = [&](Instant t) {
      if (!until || t < *until) until = t;
    };
    if (!engine.settle.paths().empty()) sooner(now + env.settle_poll);
    if (!caught_up) sooner(started + env.catch_up_delay);
    // The library is asked at most once per kPendingEvery, unless check_pending has cleared the
    // time.
    if (!engine.pending_at || now - *engine.pending_at >= kPendingEvery) {
      const auto lib = engine.lib();
      engine.pending = lib && library::bounces::has_pending(*lib).value_or(false);
      engine.pending_at = now;
    }
    if (engine.pending) sooner(now + kPendingEvery);
    if (const auto due = engine.next_match_due()) sooner(*due);
    return *until;
  }

  // Runs after each wake-up, whether by a message or a deadline, so a steady stream of file events
  // cannot hold back timed work.
  void run_due(Engine& engine, Instant& last_mark) {
    const Instant t = env.now_steady();
    if (!engine.settle.paths().empty() || engine.pending) contained([&] { (void)engine.tick(t); });
    if (const auto due = engine.next_match_due(); due && *due <= t) contained([&] { engine.match_due(t); });
    if (!caught_up && t >= started + env.catch_up_delay) {
      contained([&] { (void)engine.catch_up(); });
      // Set even if the catch-up threw, so it is tried once per thread and next_wake stops asking
      // for it.
      caught_up = true;
      status->update([](auto& s) { s.caught_up = true; });
    }
    if (t - last_mark >= kMarkEvery) {
      engine.mark_seen();
      last_mark = t;
    }
  }

  // Waits for the next message or deadline and runs what is due, until the round has to end.
  Leave watch(Engine& engine) {
    Instant last_mark = env.now_steady();
    for (;;) {
      auto m = receiver.recv_until(next_wake(engine, last_mark));
      // An empty result on an open channel just means that a deadline was reached.
      if (!m && receiver.closed()) return Leave::End;
      if (m) {
        if (const auto* p = std::get_if<Msg::Path>(&m->value)) {
          // Copied out of the message before the step uses it.
          const fs::path path = p->path;
          contained([&] { engine.on_path(path, env.now_steady()); });
        } else if (std::holds_alternative<Msg::Rescan>(m->value)) {
          engine.on_rescan();
        } else if (std::holds_alternative<Msg::Stop>(m->value)) {
          return Leave::End;
        } else {
          return Leave::Rebuild;
        }
      }
      run_due(engine, last_mark);
    }
  }
};

}  // namespace

bool start(const fs::path& db, Env env, std::shared_ptr<BounceWatchStatus> status, channel::OnceSender<Msg>& slot) {
  return worker::start<Msg>(slot, "quorvelle-bounces",
                            [db, env = std::move(env), status = std::move(status)](channel::Receiver<Msg>& rx,
                                                                                 const channel::Sender<Msg>& tx) {
                              run(db, env, status, rx, tx);
                            });
}

// The thread's outer loop: each round reads the switch, lists the roots, starts a watcher and a
// new engine, and stays in the inner loop until something has to be rebuilt. Only a stop or a
// closed channel leaves it.
void run(const fs::path& db, const Env& env, const std::shared_ptr<BounceWatchStatus>& status,
         channel::Receiver<Msg>& receiver, const channel::Sender<Msg>& sender) {
  library::scan::apply_priority(2);
  // This thread walks the user's folders: it never brings a placeholder down.
  const als_core::cloud::NoDownloadGuard no_downloads;
  // The wait is bounded, so a slow launch pass delays watching but cannot prevent it.
  if (env.launch_pass && !env.launch_pass->wait(kLaunchWait))
    env.say("bounce: the launch pass took long, watching anyway");

  Watch w(db, env, status, receiver, sender);
  for (;;) {
    if (!w.read_switch()) {
      if (!w.wait_while_off()) return;
      continue;
    }
    const std::vector<Root> roots = watched_roots(db);
    auto alive = std::make_shared<std::atomic<bool>>(true);
    // Started before the engine exists; events arriving in between wait in the channel.
    auto watcher = w.start_watcher(roots, alive);
    Engine engine(db, roots, env, status);
    const Leave leave = w.watch(engine);
    // The watcher goes first, so no new events are produced while the round is wound up.
    watcher.reset();
    alive->store(false);
    // The waiting sessions live in this engine and would be lost with it, so they are matched now,
    // before their time.
    contained([&] { engine.match_all(); });
    if (leave == Leave::End) {
      // If the catch-up never ran, the mark is not moved on the way out.
      if (w.caught_up) engine.mark_seen();
      status->update([](auto& s) { s.watching = false; });
      return;
    }
  }
}

}  // namespace quorvelle_app_lib::bounce_watch
