/*
 * Runs the sample analysis on its own thread, in cycles that are started by a wake or by a wait
 * running out. The loop in run keeps two facts between cycles: who the next cycle is for, and
 * whether it carries on earlier work. Each cycle checks the settings, claims the shared scan slot,
 * analyses, frees the slot and then refreshes the Curations if labels changed. The outcome decides
 * how long the loop waits next, and the shared status object tells the rest of the app how far it
 * is.
 */
#include "quorvelle_app_lib/analysis_bg/worker.hpp"

#include <fmt/format.h>

#include "als_core/live_library.hpp"
#include "library/playlists/auto_playlists.hpp"
#include "library/scan/scan.hpp"
#include "quorvelle_app_lib/app_log.hpp"
#include "quorvelle_app_lib/background.hpp"
#include "quorvelle_app_lib/error.hpp"
#include "quorvelle_app_lib/sorter.hpp"
#include "quorvelle_app_lib/worker.hpp"

namespace quorvelle_app_lib::analysis_bg {

namespace fs = std::filesystem;

namespace {

Received wait_on(channel::Receiver<Wake>& receiver, std::chrono::seconds wait) {
  // An empty result means either that the wait ran out or that the senders are gone. Only closed()
  // tells them apart, and run ends its loop on the second.
  if (auto got = receiver.recv_until(std::chrono::steady_clock::now() + wait)) return {Received::Kind::wake, *got};
  return {receiver.closed() ? Received::Kind::closed : Received::Kind::timed_out, {}};
}

std::optional<fs::path> live_user_library() {
  auto found = als_core::live_library::user_library().path;
  if (found.empty()) return std::nullopt;
  return found;
}

Outcome outcome(Outcome::Kind kind) {
  Outcome o;
  o.kind = kind;
  return o;
}

// How the loop goes on after a cycle.
enum class Next { idle, background, user };

}  // namespace

// The worker and the environment are moved into the thread's function, because run takes both by
// reference and needs them for as long as the loop lives.
bool start(const fs::path& db, state::ScanSlot scan_slot, std::shared_ptr<AnalysisStatus> status,
           channel::OnceSender<Wake>& wake_slot, Env env) {
  Worker w{db, std::move(scan_slot), std::move(status)};
  return worker::start<Wake>(wake_slot, "quorvelle-analysis",
                             [w = std::move(w), env = std::move(env)](channel::Receiver<Wake>& rx,
                                                                      const channel::Sender<Wake>&) { run(w, rx, env); });
}

void run(const Worker& w, channel::Receiver<Wake>& receiver, const Env& env) {
  Next next = Next::idle;
  bool continuing = false;
  for (;;) {
    const auto got = env.receive ? env.receive(receiver, next == Next::idle ? kIdleWait : kContinueWait)
                                 : wait_on(receiver, next == Next::idle ? kIdleWait : kContinueWait);
    // A user's run that was cut short or found the slot busy stays a user's run on the next pass,
    // even if that pass begins with a timeout. It then keeps priority level 1 and has no item
    // limit.
    bool requested = next == Next::user;
    if (got.kind == Received::Kind::closed) return;
    if (got.kind == Received::Kind::wake && got.wake.requested) {
      requested = true;
      // A new request starts afresh, so the status must not show it as a continuation of the
      // earlier run.
      continuing = false;
    }
    const std::uint8_t level = requested ? 1 : 2;
    if (env.priority) env.priority(level);
    else library::scan::apply_priority(level);

    const auto result = run_cycle_core(w, requested, continuing, env);
    const Next again = requested ? Next::user : Next::background;
    switch (result.kind) {
      case Outcome::Kind::failed: {
        const auto line = fmt::format("sample analysis failed: {}", result.message);
        if (env.log) env.log(line);
        else app_log::log(line);
        next = Next::idle;
        continuing = false;
        break;
      }
      // Nothing ran, so continuing keeps its value, and the same kind of cycle is tried again
      // after the shorter wait.
      case Outcome::Kind::skipped_busy: next = again; break;
      case Outcome::Kind::skipped_stopped:
      case Outcome::Kind::skipped_off:
        next = Next::idle;
        continuing = false;
        break;
      case Outcome::Kind::ran:
        // For example, a requested cycle that stops early sets next to user and continuing to
        // true. If the status says stopped by the next pass, that pass ends as skipped_stopped and
        // the loop goes idle.
        if (result.stopped || result.more) {
          continuing = true;
          next = again;
        } else {
          next = Next::idle;
          continuing = false;
        }
        break;
    }
    w.status->update([&](AnalysisStatus::State& s) { s.pending = next != Next::idle; });
  }
}

Outcome run_cycle_core(const Worker& w, bool requested, bool continuing, const Env& env) {
  // This comes before the setting is read and applies to requested cycles too. The background
  // setting below holds back automatic cycles only.
  if (w.status->snapshot().stopped) return outcome(Outcome::Kind::skipped_stopped);
  // A setting that cannot be read counts as on.
  if (!requested && !background::background_enabled(w.db).value_or(true)) return outcome(Outcome::Kind::skipped_off);
  const auto failed = [&](std::string message) {
    w.status->failed(message);
    return Outcome{Outcome::Kind::failed, false, false, false, std::move(message)};
  };
  // Opened only to find a broken library before the slot is claimed. The handle is dropped at
  // once.
  if (auto lib = library::Library::open(w.db); !lib) return failed(AppError(lib.error()).message());

  library::analysis::AnalysisOptions options;
  library::Result<library::analysis::AnalysisReport> report;
  {
    auto claim = state::claim_scan(w.scan_slot, true, kClaimWait);
    if (!claim) return outcome(Outcome::Kind::skipped_busy);
    const bool several = background::scan_intensity(w.db).value_or(true);
    options.user_library = env.user_library ? env.user_library() : live_user_library();
    if (auto engine = env.sorter ? env.sorter(w.db) : sorter::for_cycle(w.db)) options.sorter = std::move(*engine);
    if (requested) {
      options.jobs = static_cast<std::size_t>(library::analysis::default_jobs());
      options.priority = 1;
    } else {
      options.jobs = several ? library::scan::background_jobs() : 1;
      // Only automatic cycles are limited, so a requested one can never report more work at the
      // end.
      options.limit = kAutomaticLimit;
      options.priority = 2;
    }
    options.max_decode_seconds = kMaxDecodeSeconds;
    w.status->started(claim->cancel(), continuing);
    const library::analysis::ProgressFn progress = [&](const library::analysis::AnalysisProgress& p) {
      w.status->set(p);
    };
    report = env.analyse ? env.analyse(w.db, options, *claim->cancel(), progress)
                         : library::analysis::analyse(w.db, options, *claim->cancel(), progress);
  }  // the slot is free again before the Curations are refreshed
  const std::uint64_t processed = report ? report->written() : 0;
  // Called on failure as well, with zero processed, so that the status leaves its running state
  // before failed() records the message.
  w.status->finished(env.unix_now ? env.unix_now() : background::unix_now(), processed);
  if (!report) return failed(AppError(report.error()).message());
  if (report->stopped) return {Outcome::Kind::ran, false, true, false, {}};

  Outcome out = outcome(Outcome::Kind::ran);
  if (report->labels_written > 0 || report->sorter_changes > 0) {
    auto lib = library::Library::open(w.db);
    if (!lib) return failed(AppError(lib.error()).message());
    if (auto refreshed = library::auto_playlists::ensure_and_refresh_all(lib->conn()); !refreshed)
      return failed(AppError(refreshed.error()).message());
    out.curations_refreshed = true;
  }
  // More work is assumed when the queue filled the limit, unless everything written was a cloud
  // placeholder. With a limit of 50, 50 queued, 50 written and 10 placeholders give true; 50
  // placeholders give false, which keeps the loop from repeating a batch that made no headway.
  out.more = options.limit && report->queued >= *options.limit && processed != report->cloud_placeholder;
  return out;
}

}  // namespace quorvelle_app_lib::analysis_bg
