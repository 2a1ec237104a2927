// The background rescan worker: its loop on a clock the test moves, with a
// watcher and a scanner that only record; what a finished pass tells whom;
// one real folder pass over a generated Live Set; the roots it watches and
// the re-arm timer for roots that went away.
#include <gtest/gtest.h>

#include <future>
#include <variant>

#include "library/store/library.hpp"
#include "library/query/meta.hpp"
#include "library/query/roots.hpp"
#include "platform/fs.hpp"
#include "platform/fs_watch.hpp"
#include "quorvelle_app_lib/background/worker.hpp"
#include "quorvelle_app_lib/crash_log.hpp"
#include "quorvelle_app_lib/worker.hpp"
#include "testing/live_set_builder.hpp"
#include "testing/temp_dir.hpp"

namespace {

using namespace quorvelle_app_lib;
using namespace std::chrono_literals;
namespace bg = quorvelle_app_lib::background;
namespace watch = library::watch;
namespace fs = std::filesystem;
using library::Library;
using library::query::RootKind;
using library::scan::ScanOptions;
using library::scan::ScanReport;
using testing_support::TempDir;

// Base for the faked Unix time: a pass that ends 47 s into a Timeline is recorded as kEpoch + 47.
constexpr std::int64_t kEpoch = 1'700'000'000;

plugin_db::catalog::PluginCatalog empty_catalog(const fs::path&) {
  return plugin_db::catalog::PluginCatalog::from_parts(nullptr, {}, {}, false);
}

// A worker of its own, wired to the given analysis and bounce-match channels.
bg::Worker worker_for(const fs::path& db, const channel::Sender<analysis_bg::Wake>& wake,
                      const channel::Sender<bounce_match_job::JobMessage>& jobs) {
  bg::Worker w{db,
               std::make_shared<state::ScanSlotData>(),
               std::make_shared<bg::BackgroundStatus>(),
               std::make_shared<bg::LaunchPass>(),
               std::make_shared<state::SharedCatalog>(),
               std::make_shared<bounce_match_job::JobState>(),
               wake};
  // The bounce-match sender is not a constructor argument; it is set on the shared JobState, which
  // is where a finished pass looks for it.
  w.bounce_match->sender().set(jobs);
  return w;
}

// No plug-in folders, no Serum, no Live; log lines collected.
bg::Env offline_env(std::vector<std::string>& lines) {
  bg::Env e;
  e.load_catalog = empty_catalog;
  e.serum = [] { return std::optional<library::serum_folder::SerumFolders>(); };
  e.user_library = [] { return std::optional<fs::path>(); };
  // Holds a reference to the caller's vector, so that vector must outlive the Env and all copies
  // of it.
  e.log = [&lines](std::string_view line) { lines.emplace_back(line); };
  return e;
}

watch::WatchMessage saved(const fs::path& p) {
  return watch::WatchMessage{watch::WatchMessage::Event{watch::WatchEvent{watch::WatchEvent::Path{p}}}};
}

// A clock that moves only while the worker waits. Scripted messages and
// actions happen at their times (in the order added); what the worker's own
// channel holds comes first. Past the end the worker is told to stop.
struct Timeline {
  // Declared before now, which is initialised from it.
  watch::Instant start = watch::Clock::now();
  watch::Instant now = start;
  watch::Duration end = 1000s;
  struct Step {
    watch::Duration at;
    std::variant<watch::WatchMessage, std::function<void()>> what;
  };
  std::vector<Step> steps;
  // Index of the first step not yet delivered. receive looks at this one alone, so steps have to
  // be added in ascending time; an earlier step added after a later one would be held up behind
  // it.
  std::size_t next = 0;

  void at(watch::Duration t, watch::WatchMessage m) { steps.push_back({t, std::move(m)}); }
  void at(watch::Duration t, std::function<void()> f) { steps.push_back({t, std::move(f)}); }
  watch::Duration elapsed() const { return now - start; }

  // Stands in for a blocking receive. It gives back the first of these: a message already in the
  // channel, a scripted message due within the wait, Stop if the wait would run past the end, or
  // Timeout with the clock moved to the limit. With now at 3 s and a wait of 60 s, a message
  // scripted for 30 s is returned with the clock at 30 s.
  watch::Received receive(channel::Receiver<watch::WatchMessage>& rx, std::optional<watch::Duration> wait) {
    // Without a wait the limit lies one second past the end, so a worker that would sleep for good
    // gets Stop once the script has nothing left for it.
    const watch::Instant limit = wait ? now + *wait : start + end + 1s;
    for (;;) {
      if (auto m = rx.try_recv()) return std::move(*m);
      if (next < steps.size() && steps[next].at <= end && start + steps[next].at <= limit) {
        // max keeps the clock from running backwards when a step's time has already gone by.
        now = std::max(now, start + steps[next].at);
        auto& what = steps[next++].what;
        if (auto* m = std::get_if<watch::WatchMessage>(&what)) return *m;
        std::get<std::function<void()>>(what)();
        // An action may have sent something to the worker's channel, so the loop starts over and
        // looks there before it goes on to the next step.
        continue;
      }
      // A wait that ends exactly at the end still counts as a Timeout; one that goes beyond it
      // becomes Stop, and the clock stays where it was.
      if (limit > start + end) return watch::WatchMessage{watch::WatchMessage::Stop{}};
      now = limit;
      return watch::Timeout{};
    }
  }
};

// The worker's loop with everything outside the library faked.
struct Loop : ::testing::Test {
  // The members below are initialised from one another in this order: the paths need dir, and w
  // needs db and both channels.
  TempDir dir;
  fs::path db = dir / "library.db";
  fs::path music = dir.mkdir("Music");
  // The path with links resolved, as the watcher reports it. The library was given music, so
  // events use watched and expected scan folders use music.
  fs::path watched = fs::canonical(music);
  Timeline clock;

  struct Call {
    watch::Duration at;
    ScanOptions options;
  };
  std::vector<Call> calls;
  // What the scanner answers for its n-th call (from 0); a plain report by default.
  std::function<library::Result<ScanReport>(std::size_t, const ScanOptions&)> answer;
  std::vector<std::string> lines;
  std::vector<std::vector<fs::path>> watcher_starts;
  // When set, starting the watcher fails as a whole. Otherwise it starts, and just the roots that
  // are no directories are listed as failures.
  std::optional<std::string> watcher_error;
  // The arguments of one re-arm request. No timer runs; a test plays its part by sending through
  // the kept worker sender, and reads alive to see whether the worker has ended it.
  struct Rearm {
    std::vector<fs::path> failed;
    channel::Sender<watch::WatchMessage> worker;
    std::shared_ptr<std::atomic<bool>> alive;
    std::chrono::milliseconds period;
  };
  std::vector<Rearm> rearms;

  // The fixture keeps the receiving ends too, so that what the worker sent can be counted after
  // the run.
  std::pair<channel::Sender<analysis_bg::Wake>, channel::Receiver<analysis_bg::Wake>> wake =
      channel::make<analysis_bg::Wake>();
  std::pair<channel::Sender<bounce_match_job::JobMessage>, channel::Receiver<bounce_match_job::JobMessage>> jobs =
      channel::make<bounce_match_job::JobMessage>();
  bg::Worker w = worker_for(db, wake.first, jobs.first);

  Loop() {
    // The connection closes with the constructor, before the worker opens the same database
    // itself.
    auto lib = Library::open(db);
    EXPECT_TRUE(library::query::add_root(*lib, music.native(), RootKind::projects));
  }

  // The hooks capture this and read the members at call time, so a test can change answer,
  // watcher_error or the clock up to the moment it calls run.
  bg::Env env() {
    bg::Env e = offline_env(lines);
    e.scanner = [this](Library&, const auto&, const ScanOptions& o, const std::atomic<bool>&,
                       const library::scan::ProgressFn&) -> library::Result<ScanReport> {
      // Recorded before answering, so calls.size() - 1 is the index of the current call, counted
      // from 0.
      calls.push_back({clock.elapsed(), o});
      if (answer) return answer(calls.size() - 1, o);
      ScanReport r;
      // One project seen and one read is enough for a summary line, a wake for the analysis and an
      // AfterPass message.
      r.projects_seen = 1;
      r.parsed = 1;
      return r;
    };
    // Follows the Timeline, which stands still during a scan, so a pass starts and ends in the
    // same second.
    e.unix_now = [this] { return kEpoch + std::chrono::duration_cast<std::chrono::seconds>(clock.elapsed()).count(); };
    e.volumes = dir / "Volumes";
    e.now = [this] { return clock.now; };
    e.receive = [this](channel::Receiver<watch::WatchMessage>& rx, std::optional<watch::Duration> wait) {
      return clock.receive(rx, wait);
    };
    // The callback for events is ignored and the Watcher is an empty one: file changes reach the
    // worker through the Timeline instead.
    e.start_watcher = [this](const std::vector<fs::path>& roots, std::function<void(watch::WatchMessage)>)
        -> std::expected<watch::StartedWatcher, std::string> {
      watcher_starts.push_back(roots);
      if (watcher_error) return std::unexpected(*watcher_error);
      watch::StartedWatcher started{watch::Watcher(nullptr), {}};
      for (const auto& r : roots)
        if (!fs::is_directory(r)) started.failures.push_back({r, "No such file or directory"});
      return started;
    };
    e.rearm = [this](std::vector<fs::path> failed, const channel::Sender<watch::WatchMessage>& worker,
                     std::shared_ptr<std::atomic<bool>> alive, std::chrono::milliseconds period) {
      rearms.push_back({std::move(failed), worker, std::move(alive), period});
    };
    return e;
  }

  // Returns when the Timeline hands out Stop. The channel is new for each run, so nothing left
  // over from an earlier one can reach the worker, while calls, lines and rearms go on growing.
  void run() {
    auto [tx, rx] = channel::make<watch::WatchMessage>();
    bg::run(w, rx, tx, env());
  }

  std::vector<watch::Duration> times() const {
    std::vector<watch::Duration> out;
    for (const auto& c : calls) out.push_back(c.at);
    return out;
  }
  // nullopt stands for a full sweep; a list names the folders of a folder pass.
  static std::optional<std::vector<fs::path>> folders(const Call& c) { return c.options.only; }
  // Empties the channel while counting, so a second call in the same test starts again from zero.
  std::size_t wakes() {
    std::size_t n = 0;
    while (wake.second.try_recv()) ++n;
    return n;
  }
  // Empties the channel as well; messages of other kinds are taken out but not counted.
  std::size_t after_passes() {
    std::size_t n = 0;
    while (auto m = jobs.second.try_recv())
      if (std::holds_alternative<bounce_match_job::JobMessage::AfterPass>(m->value)) ++n;
    return n;
  }
  // A failed ASSERT here leaves this helper and not the calling test, which is marked as failed
  // but runs on.
  void set_meta(std::string_view key, std::string_view value) {
    auto lib = Library::open(db);
    ASSERT_TRUE(library::query::set_meta(*lib, key, value));
  }
};

TEST_F(Loop, AFolderIsScannedAfterItsQuietTimeOrAtTheLatestTwoMinutesOn) {
  // Long enough for the last pass at 317 s, and short of the next regular sweep, due 900 s after
  // the one at 3 s.
  clock.end = 320s;
  clock.at(30s, saved(watched / "A/A.als"));
  // A folder that keeps changing every 10 s from 100 s to 300 s.
  for (auto t = 100s; t <= 300s; t += 10s) clock.at(t, saved(watched / "B/B.als"));
  run();

  // The launch sweep, then A 17 s after its event, then B two minutes (and
  // the batch delay) after its first event, then B's later changes.
  EXPECT_EQ(times(), (std::vector<watch::Duration>{3s, 47s, 222s, 317s}));
  ASSERT_EQ(calls.size(), 4u);
  EXPECT_EQ(folders(calls[0]), std::nullopt);
  EXPECT_EQ(calls[0].options.roots, (std::vector<fs::path>{music}));
  EXPECT_TRUE(calls[0].options.preemptible);
  EXPECT_EQ(calls[0].options.priority, 2);
  // Folder passes name the folders as the library stores them.
  EXPECT_EQ(folders(calls[1]), (std::vector<fs::path>{music / "A"}));
  EXPECT_EQ(folders(calls[2]), (std::vector<fs::path>{music / "B"}));
  EXPECT_EQ(folders(calls[3]), (std::vector<fs::path>{music / "B"}));
  for (const auto& c : calls) EXPECT_EQ(c.options.jobs, library::scan::background_jobs());
  EXPECT_EQ(wakes(), 4u);
  EXPECT_EQ(after_passes(), 4u);
  EXPECT_TRUE(w.launch_pass->done());
  // Taken from the last pass, so the status follows later passes and does not stay at the launch
  // sweep.
  EXPECT_EQ(w.status->snapshot().last_pass_at, kEpoch + 317);
  EXPECT_EQ(lines.size(), 4u);  // one summary per pass that saw projects
}

TEST_F(Loop, TooManyChangedFoldersBecomeOneSweepAMinuteAfterTheLastChange) {
  set_meta(library::query::keys::scan_intensity, "low");
  clock.end = 150s;
  // 201 different folders in the same second, more than the worker keeps as a list.
  for (int i = 0; i <= 200; ++i) clock.at(30s, saved(watched / ("P" + std::to_string(i)) / "S.als"));
  std::optional<bg::BackgroundStatus::Snapshot> between;
  clock.at(35s, [&] { between = w.status->snapshot(); });
  // One more change puts the sweep off: it comes at 40 + 60 = 100 s, not at 90 s.
  clock.at(40s, saved(watched / "Q/Q.als"));
  run();

  EXPECT_EQ(times(), (std::vector<watch::Duration>{3s, 100s}));
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(folders(calls[1]), std::nullopt);
  EXPECT_EQ(calls[1].options.jobs, 1u);  // "low" intensity
  ASSERT_TRUE(between);
  EXPECT_EQ(between->state, bg::State::Settling);
  // The single folders have been dropped in favour of the sweep, so none is pending although the
  // state is Settling.
  EXPECT_EQ(between->pending, 0u);
  EXPECT_EQ(w.status->snapshot().state, bg::State::Idle);
}

TEST_F(Loop, ABusySlotOrACancelledScanBringsTheFoldersBack) {
  clock.end = 110s;
  std::optional<state::ScanClaim> user;
  // Claimed after the launch sweep at 3 s has given the slot back. The optional holds the claim
  // until the reset at 70 s frees it.
  clock.at(20s, [&] { user.emplace(std::move(*state::claim_scan(w.scan_slot, false, 0ms))); });
  clock.at(30s, saved(watched / "A/A.als"));
  clock.at(70s, [&] { user.reset(); });
  // The first folder pass is cancelled by a user scan.
  answer = [](std::size_t n, const ScanOptions&) -> library::Result<ScanReport> {
    ScanReport r;
    r.projects_seen = 1;
    // Call 1 is the one at 81 s: attempts that find the slot taken do not reach the scanner and so
    // are not counted.
    r.cancelled = n == 1;
    return r;
  };
  std::optional<bg::BackgroundStatus::Snapshot> after_cancel;
  clock.at(90s, [&] { after_cancel = w.status->snapshot(); });
  run();

  // Tried at 47 s and 64 s while the slot was taken; at 81 s cancelled; no
  // cool-down after either, so 17 s later it runs again.
  EXPECT_EQ(times(), (std::vector<watch::Duration>{3s, 81s, 98s}));
  EXPECT_EQ(folders(calls[1]), (std::vector<fs::path>{music / "A"}));
  EXPECT_EQ(folders(calls[2]), (std::vector<fs::path>{music / "A"}));
  ASSERT_TRUE(after_cancel);
  // A cancelled pass still sets the time, while its folder is pending again.
  EXPECT_EQ(after_cancel->last_pass_at, kEpoch + 81);
  EXPECT_EQ(after_cancel->pending, 1u);
  // The passes at 3 s and 98 s.
  EXPECT_EQ(wakes(), 2u);  // not for the cancelled pass
  // Both the user's claim and the worker's own are gone; a claim left behind would block later
  // scans.
  EXPECT_FALSE(w.scan_slot->handle.has_value());
}

TEST_F(Loop, AFailedPassIsLoggedAndNotRetried) {
  clock.end = 910s;
  clock.at(30s, saved(watched / "A/A.als"));
  answer = [](std::size_t n, const ScanOptions&) -> library::Result<ScanReport> {
    if (n == 1) return std::unexpected(library::LibraryError::db("disk I/O error"));
    // A report with no projects seen writes no summary, so the failure is the single line in the
    // log.
    return ScanReport{};
  };
  run();

  // The failure starts the cool-down like any pass; A waits for the next sweep.
  EXPECT_EQ(times(), (std::vector<watch::Duration>{3s, 47s, 903s}));
  EXPECT_EQ(lines, (std::vector<std::string>{"background update failed: database error: disk I/O error"}));
  // The sweeps at 3 s and 903 s wake the analysis, the failed pass does not.
  EXPECT_EQ(wakes(), 2u);
  EXPECT_EQ(after_passes(), 0u);  // nothing was read
}

TEST_F(Loop, SwitchedOffPassesScanNothingButTheLaunchWaitEnds) {
  set_meta(library::query::keys::background_scan, "off");
  clock.end = 100s;
  clock.at(30s, saved(watched / "A/A.als"));
  run();
  EXPECT_TRUE(calls.empty());
  // The launch pass is marked done even though nothing was scanned, so whoever waits for it is not
  // held up by the setting.
  EXPECT_TRUE(w.launch_pass->done());
  EXPECT_EQ(wakes(), 0u);
  EXPECT_EQ(w.status->snapshot().last_pass_at, std::nullopt);
  // The plug-in catalog is not loaded either when passes are switched off.
  EXPECT_EQ(w.catalog->published(), nullptr);
}

TEST_F(Loop, WithoutRootsNothingIsScannedYetTheAnalysisIsWoken) {
  {
    // The block closes this connection before the worker starts.
    auto lib = Library::open(db);
    ASSERT_TRUE(library::query::remove_root(*lib, music.native()));
    // A sample folder is no project root.
    ASSERT_TRUE(library::query::add_root(*lib, dir.mkdir("Samples").native(), RootKind::samples));
  }
  clock.end = 10s;
  run();
  EXPECT_TRUE(calls.empty());
  EXPECT_TRUE(lines.empty());
  // A pass without roots skips the scanner but still counts as finished: it wakes the analysis and
  // records its time at 3 s.
  EXPECT_EQ(wakes(), 1u);
  EXPECT_EQ(after_passes(), 0u);
  EXPECT_TRUE(w.launch_pass->done());
  const auto s = w.status->snapshot();
  EXPECT_EQ(s.last_pass_at, kEpoch + 3);
  EXPECT_FALSE(s.watching);
  EXPECT_EQ(s.state, bg::State::Idle);
}

TEST_F(Loop, RootsThatCannotBeWatchedAndARootThatComesBack) {
  const fs::path drive = dir / "Drive";  // not there yet
  {
    auto lib = Library::open(db);
    ASSERT_TRUE(library::query::add_root(*lib, drive.native(), RootKind::projects));
  }
  clock.end = 60s;
  std::optional<bg::BackgroundStatus::Snapshot> armed;
  clock.at(10s, [&] { armed = w.status->snapshot(); });
  // The drive is plugged in; the re-arm timer notices and tells the worker.
  clock.at(40s, [&] {
    // The folder has to exist before Restart is sent, because the worker then starts the watcher
    // anew and the fake checks for a directory.
    fs::create_directory(drive);
    // Guards the index below; on failure it leaves this lambda, not the test.
    ASSERT_EQ(rearms.size(), 1u);
    (void)rearms[0].worker.send(watch::WatchMessage{watch::WatchMessage::Restart{}});
  });
  run();

  ASSERT_EQ(watcher_starts.size(), 2u);
  // The music root comes with its links resolved. The drive is missing and cannot be resolved, so
  // it keeps its stored path.
  EXPECT_EQ(watcher_starts[0], (std::vector<fs::path>{drive, watched}));
  ASSERT_TRUE(armed);
  EXPECT_TRUE(armed->watching);  // one of two roots is watched
  EXPECT_EQ(lines.at(0), "not watching " + drive.string() + ": No such file or directory");
  ASSERT_EQ(rearms.size(), 2u);
  EXPECT_EQ(rearms[0].failed, (std::vector<fs::path>{drive}));
  EXPECT_EQ(rearms[0].period, 30s);
  EXPECT_FALSE(rearms[0].alive->load());  // the first arming's timer ends
  // A timer is asked for even when no root failed, here with an empty list.
  EXPECT_TRUE(rearms[1].failed.empty());
  // Arming again starts a new scheduler: its sweep follows 3 s later.
  EXPECT_EQ(times(), (std::vector<watch::Duration>{3s, 43s}));
  EXPECT_EQ(calls[1].options.roots, (std::vector<fs::path>{drive, music}));
  EXPECT_FALSE(w.status->snapshot().watching);  // stopped
}

TEST_F(Loop, WithoutAWatcherTheSweepsStillRun) {
  watcher_error = "Too many open files";
  clock.end = 10s;
  run();
  EXPECT_EQ(lines.at(0), "filesystem watching unavailable: Too many open files");
  // With no watcher at all there are no failed roots to wait for, so no timer is requested.
  EXPECT_TRUE(rearms.empty());
  EXPECT_EQ(times(), (std::vector<watch::Duration>{3s}));

  // Every root failing is no watching either.
  watcher_error.reset();
  // The folder is gone but its root is still stored, so the watcher starts and its one root fails.
  fs::remove(music);
  std::optional<bool> watching;
  // A fresh script for the second run. Its end goes back to 1000 s and so has to be set again.
  clock = Timeline{};
  clock.end = 10s;
  clock.at(1s, [&] { watching = w.status->snapshot().watching; });
  run();
  EXPECT_EQ(watching, false);
  // Index 0 is from the second run, as the first made no request. The path is the stored one,
  // since a missing folder cannot be resolved.
  EXPECT_EQ(rearms.at(0).failed, (std::vector<fs::path>{music}));
}

// ---- the start every worker shares ----

TEST(WorkerStart, TheFirstSenderStaysAndTheThreadHasItsName) {
  channel::OnceSender<int> slot;
  // Shared with the worker, so the promise stays valid even if the test gives up waiting and
  // returns before the thread is done.
  auto heard = std::make_shared<std::promise<std::string>>();
  ASSERT_TRUE(worker::start<int>(slot, "quorvelle-first-worker",
                                 [heard](channel::Receiver<int>& rx, const channel::Sender<int>&) {
                                   // Blocks until slot.send(1) below, so the first worker is still
                                   // listening when the second one starts.
                                   const auto v = rx.recv();
                                   heard->set_value(crash_log::thread_name() + " " + std::to_string(v.value_or(-1)));
                                 }));
  ASSERT_TRUE(slot.is_set());
  // A second start keeps the slot as it is; its worker hears only itself.
  auto second_heard = std::make_shared<std::promise<bool>>();
  ASSERT_TRUE(worker::start<int>(slot, "quorvelle-second",
                                 [second_heard](channel::Receiver<int>& rx, const channel::Sender<int>& own) {
                                   (void)own.send(2);
                                   second_heard->set_value(rx.recv() == 2);
                                 }));
  // Waits until the second worker has heard its own 2. The 1 sent next can then show which worker
  // the slot belongs to.
  EXPECT_TRUE(second_heard->get_future().get());
  slot.send(1);
  auto name = heard->get_future();
  ASSERT_EQ(name.wait_for(30s), std::future_status::ready);
  // Linux keeps 15 characters of a thread name and this one has 22, so the full name must come
  // from what crash_log holds itself.
  EXPECT_EQ(name.get(), "quorvelle-first-worker 1");
}

// ---- one finished pass ----

TEST(BackgroundPass, WhatAFinishedPassTellsWhom) {
  auto report = [](std::size_t seen, std::size_t parsed, bool cancelled, std::vector<std::string> racks = {}) {
    ScanReport r;
    r.projects_seen = seen;
    r.parsed = parsed;
    // Needs parsed to be no larger than seen, because the unsigned difference would wrap round.
    // report(3, 2, false) gives one failure.
    r.failed = seen - parsed;
    r.cancelled = cancelled;
    r.wall_ms = 1520;
    r.chain_errors = std::move(racks);
    return std::expected<ScanReport, AppError>(std::move(r));
  };
  struct Case {
    const char* what;
    std::expected<ScanReport, AppError> result;
    // The expected return value of finish_pass: true means the work was not done and its folders
    // must come back.
    bool deferred;
    std::vector<std::string> lines;
    // Wakes sent to the analysis and messages sent to bounce matching. The first needs a pass that
    // finished, even one that saw nothing; the second also needs a project that was read.
    std::size_t wakes, after;
    // Whether the pass sets last_pass_at; of these cases just the failed one does not.
    bool timed;
  };
  const std::vector<Case> cases = {
      {"failed", std::unexpected(AppError(library::LibraryError::message("no such table"))), false,
       {"background update failed: no such table"}, 0, 0, false},
      {"cancelled", report(4, 2, true), true, {}, 0, 0, true},
      {"saw nothing", report(0, 0, false), false, {}, 1, 0, true},
      {"read nothing", report(3, 0, false), false,
       {"Background update finished. 3 projects seen, 0 read, 3 failed, in 1.5 s"}, 1, 0, true},
      {"read some",
       report(3, 2, false, {"/r/Bass.adg: unreadable"}),
       false,
       {"Background update finished. 3 projects seen, 2 read, 1 failed, in 1.5 s",
        "A rack could not be read and was skipped: /r/Bass.adg: unreadable"},
       1,
       1,
       true},
  };
  for (const auto& c : cases) {
    auto [wtx, wrx] = channel::make<analysis_bg::Wake>();
    auto [jtx, jrx] = channel::make<bounce_match_job::JobMessage>();
    auto jobs = std::make_shared<bounce_match_job::JobState>();
    jobs->sender().set(jtx);
    bg::BackgroundStatus status;
    std::vector<std::string> lines;
    bg::Env env;
    env.log = [&](std::string_view l) { lines.emplace_back(l); };
    env.unix_now = [] { return kEpoch; };
    EXPECT_EQ(bg::finish_pass(c.result, status, wtx, jobs, env), c.deferred) << c.what;
    EXPECT_EQ(lines, c.lines) << c.what;
    std::size_t wakes = 0, after = 0;
    while (auto m = wrx.try_recv()) {
      // A wake from a background pass is marked as not requested.
      EXPECT_FALSE(m->requested) << c.what;
      ++wakes;
    }
    while (jrx.try_recv()) ++after;
    EXPECT_EQ(wakes, c.wakes) << c.what;
    EXPECT_EQ(after, c.after) << c.what;
    EXPECT_EQ(status.snapshot().last_pass_at, c.timed ? std::optional<std::int64_t>(kEpoch) : std::nullopt) << c.what;
  }
  // Without the other workers' senders nobody is told, and nothing fails.
  bg::BackgroundStatus status;
  bg::Env quiet;
  quiet.log = [](std::string_view) {};
  EXPECT_FALSE(bg::finish_pass(report(1, 1, false), status, std::nullopt, nullptr, quiet));
}

// One folder pass through the real scanner: a new set under a root that the
// library stores through a link, reported by the watcher under the real path.
TEST(BackgroundPass, AFolderPassReadsANewSetUnderALinkedRoot) {
  TempDir dir;
  // HOME points into the temporary folder, so lookups through it do not reach the home of whoever
  // runs the test.
  testing_support::ScopedEnv home("HOME", (dir / "home").string());
  const fs::path real = dir.mkdir("Drive/Music");
  const fs::path link = dir / "Music";
  fs::create_directory_symlink(real, link);
  testing_support::LiveSetBuilder set;
  set.open("Tracks");
  set.open_track("AudioTrack", 1, "Drums").mixer(0.5).close();
  set.close();
  set.write(real / "Night Project/Night.als");

  const fs::path db = dir / "library.db";
  {
    auto lib = Library::open(db);
    // As an earlier version kept it: under the link, as given.
    SQLite::Statement add(lib->conn(), "INSERT INTO scan_roots(path, kind) VALUES (?1, 'projects')");
    add.bind(1, link.native());
    add.exec();
  }
  const auto roots = bg::watched_roots(db);
  ASSERT_TRUE(roots);
  ASSERT_EQ(roots->size(), 1u);
  // The root is stored under the link but watched under its real path; the pass below has to
  // translate one into the other.
  EXPECT_EQ(roots->at(0).watched, fs::canonical(real));

  auto [wtx, wrx] = channel::make<analysis_bg::Wake>();
  auto [jtx, jrx] = channel::make<bounce_match_job::JobMessage>();
  const bg::Worker w = worker_for(db, wtx, jtx);
  std::vector<std::string> lines;
  const bg::Env env = offline_env(lines);
  const auto provider = bg::CatalogProvider::of(w.catalog, db, env);
  // Names the folder under its real path, as an event would. An absent list would make this a full
  // sweep.
  const watch::DueWork pass{std::vector<fs::path>{fs::canonical(real) / "Night Project"}};

  // False means not deferred: the pass got the slot and was not cancelled.
  EXPECT_FALSE(bg::run_one_with(w, provider, *roots, pass, env));
  auto lib = Library::open(db);
  SQLite::Statement s(lib->conn(), "SELECT root_path FROM projects WHERE status = 'ok'");
  ASSERT_TRUE(s.executeStep());
  // The project is filed under the link, like its root. Under the real path it would look like a
  // project outside the stored roots.
  EXPECT_EQ(s.getColumn(0).getString(), (link / "Night Project").string());
  // No second row, so the set was not also added under its real path.
  EXPECT_FALSE(s.executeStep());
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(lines[0].starts_with("Background update finished. 1 projects seen, 1 read, 0 failed, in ")) << lines[0];
  EXPECT_TRUE(wrx.try_recv());
  EXPECT_TRUE(jrx.try_recv());
  EXPECT_TRUE(w.status->snapshot().last_pass_at.has_value());
  // The pass loaded the catalog and published it, even though it is empty.
  EXPECT_NE(w.catalog->published(), nullptr);
  EXPECT_FALSE(w.scan_slot->handle.has_value());
}

// ---- roots and settings ----

TEST(BackgroundRoots, AFolderMapsOntoTheClosestStoredRoot) {
  // Pairs of watched path and stored path. The longer /real/music/live stands after /real/music,
  // so taking the first match would be wrong: /real/music/live/B/C Project fits both, and the
  // longer one turns it into /Users/me/Live/B/C Project.
  const std::vector<bg::WatchedRoot> roots = {
      {"/real/music", "/Users/me/Music"},
      {"/real/music/live", "/Users/me/Live"},
      {"/real/music", "/Users/me/Also"},  // same watched path: the earlier one wins
      {"/real/mus", "/Users/me/Mus"},
  };
  struct Case {
    fs::path folder, want;
  };
  const Case cases[] = {
      {"/real/music/A Project", "/Users/me/Music/A Project"},
      {"/real/music/live/B/C Project", "/Users/me/Live/B/C Project"},
      {"/real/music", "/Users/me/Music"},
      {"/real/musical/D", "/real/musical/D"},  // whole components only
      {"/real/mus/E", "/Users/me/Mus/E"},
      {"/elsewhere/F", "/elsewhere/F"},
  };
  for (const auto& c : cases) EXPECT_EQ(bg::under_stored_root(c.folder, roots), c.want) << c.folder;
}

TEST(BackgroundRoots, EnabledProjectRootsAsWatchedAndAsStored) {
  TempDir dir;
  const fs::path db = dir / "library.db";
  const fs::path real = dir.mkdir("real");
  fs::create_directory_symlink(real, dir / "b-link");
  {
    auto lib = Library::open(db);
    for (const auto* name : {"c-off", "a-gone"})
      ASSERT_TRUE(library::query::add_root(*lib, (dir / name).native(), RootKind::projects));
    // A root an earlier version kept under its link, as given.
    SQLite::Statement link(lib->conn(), "INSERT INTO scan_roots(path, kind) VALUES (?1, 'projects')");
    link.bind(1, (dir / "b-link").native());
    link.exec();
    ASSERT_TRUE(library::query::add_root(*lib, dir.mkdir("samples").native(), RootKind::samples));
    // Matched by its ending, as the temporary folder in front of it varies. A disabled root stays
    // stored but is not watched.
    lib->conn().exec("UPDATE scan_roots SET enabled = 0 WHERE path LIKE '%c-off'");
  }
  const auto roots = bg::watched_roots(db);
  ASSERT_TRUE(roots);
  // The missing a-gone is kept, with the same path on both sides, so it can be noticed when it
  // returns. The link is resolved on the watched side only.
  EXPECT_EQ(*roots, (std::vector<bg::WatchedRoot>{{dir / "a-gone", (dir / "a-gone").string()},
                                                  {fs::canonical(real), (dir / "b-link").string()}}));
}

TEST(BackgroundRoots, SettingsReadAsStored) {
  TempDir dir;
  const fs::path db = dir / "library.db";
  struct Case {
    std::optional<std::string> stored;
    bool enabled, several;
  };
  // Just the exact lower-case words count. "OFF" and "Low" act like an absent setting: enabled,
  // with several jobs.
  const Case cases[] = {{std::nullopt, true, true}, {"off", false, true}, {"OFF", true, true},
                        {"low", true, false},       {"Low", true, true},  {"", true, true}};
  for (const auto& c : cases) {
    {
      auto lib = Library::open(db);
      // The cases share one database, so the value of the case before is removed first; otherwise
      // "absent" would not be absent.
      lib->conn().exec("DELETE FROM meta WHERE key IN ('background_scan', 'scan_intensity')");
      if (c.stored) {
        // The same word goes into both settings, which also shows that "off" does not lower the
        // intensity and "low" does not switch the scan off.
        ASSERT_TRUE(library::query::set_meta(*lib, library::query::keys::background_scan, *c.stored));
        ASSERT_TRUE(library::query::set_meta(*lib, library::query::keys::scan_intensity, *c.stored));
      }
    }
    EXPECT_EQ(bg::background_enabled(db).value(), c.enabled) << c.stored.value_or("absent");
    EXPECT_EQ(bg::scan_intensity(db).value(), c.several) << c.stored.value_or("absent");
  }
}

TEST(BackgroundRearm, ARootThatComesBackIsNoticedOnce) {
  TempDir dir;
  const fs::path gone = dir / "Drive";
  const fs::path file = dir.write("file.txt", "x");
  const fs::path here = dir.mkdir("Here");
  // A missing path and a plain file are both no returned root; a folder is needed.
  EXPECT_FALSE(bg::a_failed_root_came_back({gone, file}));
  EXPECT_TRUE(bg::a_failed_root_came_back({gone, here}));
  {
    // A folder that is there but cannot be listed has not come back.
    platform::fs::Hooks hooks;
    hooks.fail = [&](platform::fs::Op, const fs::path& p) -> std::optional<std::error_code> {
      if (p == here) return platform::fs::errno_code(EACCES);
      return std::nullopt;
    };
    platform::fs::set_hooks_for_tests(hooks);
    EXPECT_FALSE(bg::a_failed_root_came_back({here}));
    // The hooks are global. Left in place, they would go on failing for this folder in the timer
    // part below.
    platform::fs::set_hooks_for_tests({});
  }

  // The timer polls the missing root (the readable one is left to the
  // sweep) and tells once, when it is back.
  struct Told {
    std::atomic<int> count{0};
    std::promise<void> first;
  };
  auto told = std::make_shared<Told>();
  auto alive = std::make_shared<std::atomic<bool>>(true);
  bg::watch_for_returning_roots_with({gone, here}, alive, 1ms, [told] {
    // Fulfilling a promise twice throws, so the first call alone does it, while the counter also
    // notes further ones.
    if (told->count.fetch_add(1) == 0) told->first.set_value();
  });
  // Created after the timer has started with the folder missing, so the timer has to find the
  // change by polling.
  fs::create_directory(gone);
  ASSERT_EQ(told->first.get_future().wait_for(30s), std::future_status::ready);
  EXPECT_EQ(told->count.load(), 1);
}

}  // namespace
