/*
 * Runs library scans on a background worker thread, driven by filesystem changes and periodic
 * sweeps. start launches the thread and run loops on it: each round reads the watched roots,
 * starts a watcher that posts into the worker's own channel, and lets a scheduler decide when work
 * is due. Due work goes through run_one_with, which claims the shared scan slot, scans through
 * run_pass_core_in and hands the result to finish_pass. The bool that travels back up means the
 * work was deferred and must be offered again. Functions set in Env replace the real clock,
 * channel wait, watcher, scanner and loaders.
 */
#include "quorvelle_app_lib/background/worker.hpp"

#include <fmt/format.h>

#include "als_core/live_library.hpp"
#include "common/paths.hpp"
#include "library/installs/chains.hpp"
#include "library/store/library.hpp"
#include "library/query/meta.hpp"
#include "library/query/roots.hpp"
#include "quorvelle_app_lib/app_log.hpp"
#include "quorvelle_app_lib/worker.hpp"

namespace quorvelle_app_lib::background {

namespace fs = std::filesystem;
namespace watch = library::watch;
using namespace std::chrono_literals;

// Sweeps are 900 s (15 minutes) apart, while the first is set to 3 s so that a launch need not
// wait a full period.
watch::SchedulerTimings scheduler_timings() {
  watch::SchedulerTimings t;
  t.sweep_every = 900s;
  t.max_pending = 200;
  t.quiet = 15s;
  t.batch_delay = 2s;
  t.max_wait = 120s;
  t.cooldown = 20s;
  t.first_sweep = 3s;
  t.overflow_delay = 60s;
  return t;
}

namespace {

// A pre-emptible claim tries once; the wait is what a waiting claim would get.
constexpr std::chrono::milliseconds kClaimWait{250};

void say(const Env& env, std::string_view line) {
  if (env.log) env.log(line);
  else app_log::log(line);
}

std::int64_t seconds_now(const Env& env) { return env.unix_now ? env.unix_now() : unix_now(); }

// With no wait given this blocks without a deadline; a wait of 2 s becomes a deadline of now plus
// 2 s. An empty result can mean two things, so the closed check tells them apart: Closed when the
// channel has ended, Timeout otherwise. A message in hand is returned before that check, so it is
// not lost if the channel closes meanwhile.
watch::Received wait_on(channel::Receiver<watch::WatchMessage>& receiver, std::optional<watch::Duration> wait) {
  auto got = wait ? receiver.recv_until(watch::Clock::now() + *wait) : receiver.recv();
  if (got) return std::move(*got);
  if (receiver.closed()) return watch::Closed{};
  return watch::Timeout{};
}

// Codes come from the scheduler's status callback in run. Any code other than 1 or 2 reads as
// Idle, so a new scheduler state needs a case here to be shown.
State state_of(std::uint8_t code) {
  switch (code) {
    case 1: return State::Settling;
    case 2: return State::Scanning;
    default: return State::Idle;
  }
}

std::vector<fs::path> watched_paths(const std::vector<WatchedRoot>& roots) {
  std::vector<fs::path> out;
  for (const auto& r : roots) out.push_back(r.watched);
  return out;
}

// The options of a periodic sweep over every enabled project root; none when
// there is no such root.
std::expected<std::optional<library::scan::ScanOptions>, AppError> sweep_options(library::Library& lib,
                                                                                  const std::optional<fs::path>& user_library,
                                                                                  const Env& env) {
  // Failing to list the roots ends the sweep with an error, whereas failing to find sample or
  // chain roots below only leaves those out and the sweep goes on.
  auto rows = library::query::list_roots(lib, library::query::RootKind::projects);
  if (!rows) return std::unexpected(AppError(rows.error()));
  std::vector<std::string> roots;
  for (const auto& row : *rows)
    if (row.enabled) roots.push_back(row.path);
  if (roots.empty()) return std::nullopt;

  // Splits the enabled roots by whether they can be reached now. With two roots of which one is on
  // an unplugged drive, the first is scanned and the second is passed along as left out, so the
  // scan is told about the gap.
  const auto resolved = commands::scan::partition_roots_in(roots, env.volumes);
  (void)commands::scan::record_refused_roots(lib, resolved);
  auto options = library::scan::ScanOptions::targeted(std::nullopt);
  options.roots = resolved.reachable;
  options.left_out_roots = resolved.unavailable();
  if (auto samples = commands::scan::sample_roots_in(lib, env.volumes))
    for (const auto& p : samples->reachable) options.sample_roots.push_back(p.native());
  if (auto chains = library::chains::chain_scan_roots_with(lib.conn(), user_library))
    options.chain_roots = std::move(*chains);
  // Computed from options.roots, so it has to come after the reachable roots are assigned. The
  // database's own folder is included when the library has a path.
  options.skip = library::scan::system_folders_under(
      options.roots, app_log::home_from_env(), lib.path() ? std::optional(lib.path()->parent_path()) : std::nullopt);
  return options;
}

}  // namespace

// Fills each loader that Env leaves empty with the real one, so load, serum and user_library can
// be called afterwards without a check.
CatalogProvider CatalogProvider::of(std::shared_ptr<state::SharedCatalog> slot, fs::path db, const Env& env) {
  CatalogProvider p{std::move(slot), std::move(db), env.load_catalog, env.serum, env.user_library};
  if (!p.load) p.load = commands::scan::load_catalog;
  if (!p.serum) p.serum = [] { return std::optional(library::serum_folder::SerumFolders::on_this_mac()); };
  if (!p.user_library) {
    p.user_library = []() -> std::optional<fs::path> {
      auto found = als_core::live_library::user_library().path;
      if (found.empty()) return std::nullopt;
      return found;
    };
  }
  return p;
}

// A full sweep reloads the catalog and publishes it; a folder pass reuses the published one and
// loads only when there is none. The caller's shared pointer keeps its catalog alive for the whole
// scan, even if another is published meanwhile.
std::shared_ptr<const plugin_db::catalog::PluginCatalog> CatalogProvider::catalog_for(const watch::DueWork& pass) const {
  if (!pass.is_full_sweep())
    if (auto published = slot->published()) return published;
  return slot->load_and_publish([&] { return load(db); });
}

Worker Worker::of(const state::AppState& app, std::optional<channel::Sender<analysis_bg::Wake>> analysis) {
  // Positional initialisation: the order must match the declaration order of Worker's fields.
  return Worker{app.db_path,    app.scan_slot,    app.background_status, app.launch_pass,
                app.plugin_catalog, app.bounce_match, std::move(analysis)};
}

void start(const state::AppState& app, std::optional<channel::Sender<analysis_bg::Wake>> analysis, Env env) {
  // A drive that hangs keeps no pass (and so no quit) waiting on a file.
  if (!env.presence_lookup) env.presence_lookup = app.presence_checks->bounded_lookup();
  Worker w = Worker::of(app, std::move(analysis));
  // Copied before w is moved into the thread's lambda, because w.launch_pass would be empty by the
  // time the check after the start needs it.
  const auto launch = w.launch_pass;
  const bool running = worker::start<watch::WatchMessage>(
      *app.watch_sender, "quorvelle-background",
      [w = std::move(w), env = std::move(env)](channel::Receiver<watch::WatchMessage>& rx,
                                               const channel::Sender<watch::WatchMessage>& tx) {
        // Whatever way the worker ends, nobody is left waiting for the first pass.
        struct FinishLaunch {
          std::shared_ptr<LaunchPass> launch;
          ~FinishLaunch() { launch->finish(); }
        } finish_launch{w.launch_pass};
        run(w, rx, tx, env);
      });
  // If the worker did not start, its guard cannot be counted on to end the launch wait, so it is
  // ended here.
  if (!running) launch->finish();
}

void run(const Worker& w, channel::Receiver<watch::WatchMessage>& receiver,
         const channel::Sender<watch::WatchMessage>& sender, const Env& env) {
  library::scan::apply_priority(2);
  const CatalogProvider provider = CatalogProvider::of(w.catalog, w.db, env);
  const std::function<watch::Instant()> now =
      env.now ? env.now : std::function<watch::Instant()>([] { return watch::Clock::now(); });
  const watch::Receive receive = [&](std::optional<watch::Duration> wait) {
    return env.receive ? env.receive(receiver, wait) : wait_on(receiver, wait);
  };
  const watch::Status status = [&](std::uint8_t code, std::size_t pending) {
    w.status->set_state(state_of(code), pending);
  };

  // One round per set of roots. When run_scheduler returns true, the roots are read again and the
  // watcher and scheduler are rebuilt from them; false ends the worker.
  for (;;) {
    // A failed read counts as no roots, so the worker keeps running instead of stopping.
    const std::vector<WatchedRoot> roots = watched_roots(w.db).value_or(std::vector<WatchedRoot>{});
    const std::vector<fs::path> paths = watched_paths(roots);
    // Belongs to this round only. It is shared with the code that retries failed roots and turned
    // false at the end of the round, so an old retry can tell that its round is over.
    auto alive = std::make_shared<std::atomic<bool>>(true);

    // Holds its own copy of the sender, so it does not depend on this loop's locals. Changes seen
    // before the scheduler exists wait in the channel.
    auto forward = [sender](watch::WatchMessage m) { (void)sender.send(std::move(m)); };
    auto started = env.start_watcher ? env.start_watcher(paths, forward) : watch::start_watcher(paths, forward);
    std::optional<watch::Watcher> watcher;
    // Without a watcher the round still goes on to the scheduler, which leaves the periodic sweeps
    // to find changes.
    if (!started) {
      say(env, fmt::format("filesystem watching unavailable: {}", started.error()));
      w.status->set_watching(false);
    } else {
      std::vector<fs::path> failed;
      for (const auto& f : started->failures) {
        say(env, fmt::format("not watching {}: {}", common::paths::to_text(f.path), f.reason));
        failed.push_back(f.path);
      }
      // Watching counts as on while at least one root is watched: 2 failures out of 3 roots give
      // true, 3 out of 3 give false, and so does an empty list.
      w.status->set_watching(started->failures.size() < roots.size());
      if (env.rearm) env.rearm(std::move(failed), sender, alive, kRearmPeriod);
      else watch_for_returning_roots(std::move(failed), sender, alive, kRearmPeriod);
      watcher.emplace(std::move(started->watcher));
    }

    watch::Scheduler scheduler(paths, scheduler_timings(), now());
    const watch::Pass pass = [&](const watch::DueWork& due) {
      const bool deferred = run_one_with(w, provider, roots, due, env);
      // The first attempt after launch, whatever came of it, ends the wait for it.
      w.launch_pass->finish();
      return deferred;
    };
    const bool again = watch::run_scheduler(scheduler, receive, pass, status, now);
    // The watcher goes before the next round starts its own, so two do not post into the channel
    // side by side.
    watcher.reset();
    alive->store(false);
    if (!again) {
      w.status->set_watching(false);
      return;
    }
  }
}

// Returns true when the work must come back, false when it is done, has failed or is dropped
// because background work is switched off.
bool run_one_with(const Worker& w, const CatalogProvider& provider, const std::vector<WatchedRoot>& roots,
                  const watch::DueWork& pass, const Env& env) {
  // A setting that cannot be read counts as on, and as several workers.
  if (!background_enabled(w.db).value_or(true)) return false;
  const bool several = scan_intensity(w.db).value_or(true);
  // Fetched before the slot is claimed, so a slow catalog load does not hold up other scans.
  const auto catalog = provider.catalog_for(pass);
  std::expected<library::scan::ScanReport, AppError> result;
  {
    const auto claim = state::claim_scan(w.scan_slot, true, kClaimWait);
    if (!claim) return true;  // another scan holds the slot: the work comes back after it
    const auto serum = provider.serum();
    const auto user_library = provider.user_library();
    // The claim's cancel flag is handed to the scan, which lets whoever pre-empts this claim stop
    // it midway.
    result = run_pass_core_in(w.db, pass, roots, several, *catalog, *claim->cancel(), serum, user_library, env);
  }  // the slot is free again before anyone is told
  return finish_pass(result, *w.status, w.analysis, w.bounce_match, env);
}

std::expected<library::scan::ScanReport, AppError> run_pass_core_in(
    const fs::path& db, const watch::DueWork& pass, const std::vector<WatchedRoot>& roots, bool several_workers,
    const plugin_db::catalog::PluginCatalog& catalog, const std::atomic<bool>& cancel,
    const std::optional<library::serum_folder::SerumFolders>& serum, const std::optional<fs::path>& user_library,
    const Env& env) {
  auto lib = library::Library::open(db);
  if (!lib) return std::unexpected(AppError(lib.error()));
  const std::size_t jobs = several_workers ? library::scan::background_jobs() : 1;

  library::scan::ScanOptions options;
  // A pass holding a folder list scans just those folders, rewritten against the stored roots
  // first; anything else is a full sweep.
  if (const auto* folders = std::get_if<std::vector<fs::path>>(&pass.value)) {
    std::vector<fs::path> stored;
    for (const auto& f : *folders) stored.push_back(under_stored_root(f, roots));
    options = library::scan::ScanOptions::targeted(std::move(stored));
  } else {
    auto sweep = sweep_options(*lib, user_library, env);
    if (!sweep) return std::unexpected(sweep.error());
    // No enabled root is not an error: an empty report goes back and is treated as a finished
    // pass.
    if (!*sweep) return library::scan::ScanReport{};
    options = std::move(**sweep);
  }
  // Set after the branches, since each of them replaces options as a whole and would discard
  // earlier values.
  options.jobs = jobs;
  options.serum = serum;
  options.presence_lookup = env.presence_lookup;

  const library::scan::ProgressFn quiet = [](const library::scan::ScanProgress&) {};
  auto report = env.scanner ? env.scanner(*lib, catalog, options, cancel, quiet)
                            : library::scan::scan(*lib, catalog, options, cancel, quiet);
  if (!report) return std::unexpected(AppError(report.error()));
  return std::move(*report);
}

bool finish_pass(const std::expected<library::scan::ScanReport, AppError>& result, BackgroundStatus& status,
                 const std::optional<channel::Sender<analysis_bg::Wake>>& analysis,
                 const std::shared_ptr<bounce_match_job::JobState>& bounce_match, const Env& env) {
  // A failed pass is logged and not deferred, so the same folders are not retried at once in a
  // loop.
  if (!result) {
    say(env, fmt::format("background update failed: {}", result.error().message()));
    return false;
  }
  const auto& report = *result;
  status.pass_finished(seconds_now(env));
  if (report.cancelled) return true;  // a user scan took the slot: these folders again later
  // Passes that saw no project stay out of the log, which would otherwise gain a line for every
  // idle sweep.
  if (report.projects_seen > 0) {
    say(env, app_log::scan_line("Background update", false, report.projects_seen, report.parsed, report.failed,
                                report.wall_ms));
    for (const auto& rack : report.chain_errors) say(env, commands::scan::rack_skipped_note(rack));
  }
  // Bounce matching is queued only when something was parsed, while analysis is woken after every
  // completed pass. With 12 projects seen and 0 parsed, the log gets its line and analysis its
  // wake, but no match job is sent.
  if (report.parsed > 0 && bounce_match)
    bounce_match->sender().send(bounce_match_job::JobMessage{bounce_match_job::JobMessage::AfterPass{}});
  if (analysis) (void)analysis->send(analysis_bg::Wake{false});
  return false;
}

}  // namespace quorvelle_app_lib::background
