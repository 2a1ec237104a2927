// The analysis worker and the sorter gate: every gate from injected platform
// facts, files and loader; the worker's loop on a clock the test moves, with
// a stand-in analysis run; stops, analyse-now, a busy slot, the setting that
// turns automatic cycles off, failures and the Curation refresh.
#include <SQLiteCpp/Statement.h>
#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "library/store/library.hpp"
#include "library/query/meta.hpp"
#include "quorvelle_app_lib/analysis_bg/worker.hpp"
#include "quorvelle_app_lib/sorter.hpp"
#include "testing/temp_dir.hpp"

namespace {

using namespace quorvelle_app_lib;
using namespace std::chrono_literals;
namespace fs = std::filesystem;
namespace ab = quorvelle_app_lib::analysis_bg;
namespace la = library::analysis;
using sample_analysis::embed::platform::MacInfo;
using testing_support::TempDir;

struct NoEmbed : sample_analysis::embed::Embed {
  std::expected<std::optional<sample_analysis::embed::Embedding>, std::string> embed(std::span<const float>,
                                                                                      std::uint32_t) override {
    return std::nullopt;
  }
};

TEST(SorterGate, EveryGate) {
  TempDir dir;
  const MacInfo qualifies{"aarch64", MacInfo::Os::macos, 14, 0};
  const auto paths = sample_analysis::embed::engine::EnginePaths::in_bundle(dir / "Frameworks", dir / "Resources");
  int loads = 0;
  std::expected<la::Sorter, std::string> next_load = std::unexpected(std::string("the sound engine would not open: x"));
  sorter::Facts facts{[&] { return qualifies; }, [&] { return paths; },
                      [&](const auto&) {
                        ++loads;
                        return next_load;
                      }};

  // Not this Mac: this build's own facts, and an Intel build on a new macOS.
  {
    sorter::Loaded cell;
    const auto gate = sorter::status(sorter::Facts{}, cell);
    EXPECT_EQ(gate.state, sorter::Gate::State::not_this_mac);
    EXPECT_EQ(gate.dto().reason, "the sound sorter doesn't run on this system");
    auto intel = facts;
    intel.mac = [] { return MacInfo{"x86_64", MacInfo::Os::macos, 15, 0}; };
    EXPECT_EQ(sorter::status(intel, cell).reason, "the sound sorter doesn't run on this system");
    EXPECT_EQ(sorter::for_cycle(intel, cell), std::nullopt);
    EXPECT_EQ(loads, 0);
  }
  // Files missing: the preflight's text, and no load tried.
  sorter::Loaded cell;
  EXPECT_EQ(sorter::status(facts, cell).dto().reason, "the sound engine is not in this build (libonnxruntime.so.1)");
  dir.write("Frameworks/libonnxruntime.so.1", "x");
  const auto missing = sorter::status(facts, cell);
  EXPECT_EQ(missing.state, sorter::Gate::State::unavailable);
  EXPECT_EQ(missing.reason, "the sound model is not in this build (ced-small-frontend.onnx)");
  EXPECT_EQ(loads, 0);

  // Files there: on with a placeholder until a cycle loads the engine.
  dir.write("Resources/models/ced-small/ced-small-frontend.onnx", "f");
  dir.write("Resources/models/ced-small/ced-small-encoder.int8.onnx", "e");
  const auto before = sorter::status(facts, cell);
  EXPECT_EQ(before.state, sorter::Gate::State::on);
  EXPECT_NE(dynamic_cast<sorter::placeholder_sorter::Never*>(before.engine.get()), nullptr);
  EXPECT_EQ(before.dto().state, dto::SorterStateDto::On);
  EXPECT_EQ(loads, 0);

  // A failed load stays failed for the process.
  EXPECT_EQ(sorter::for_cycle(facts, cell), std::nullopt);
  next_load = std::make_shared<NoEmbed>();
  EXPECT_EQ(sorter::for_cycle(facts, cell), std::nullopt);
  EXPECT_EQ(loads, 1);
  const auto failed = sorter::status(facts, cell).dto();
  EXPECT_EQ(failed.state, dto::SorterStateDto::Unavailable);
  EXPECT_EQ(failed.reason, "the sound engine would not open: x");

  // A load that works: every cycle gets the same engine.
  sorter::Loaded good;
  const auto engine = sorter::for_cycle(facts, good);
  ASSERT_TRUE(engine);
  EXPECT_EQ(sorter::for_cycle(facts, good), engine);
  EXPECT_EQ(sorter::status(facts, good).engine, *engine);
  EXPECT_EQ(loads, 2);
}

TEST(SorterGate, EnginePaths) {
  const auto bundle = sorter::engine_paths("/Apps/Quorvelle.app/Contents/MacOS/quorvelle_app");
  EXPECT_EQ(bundle.runtime, "/Apps/Quorvelle.app/Contents/Frameworks/libonnxruntime.so.1");
  EXPECT_EQ(bundle.models, "/Apps/Quorvelle.app/Contents/Resources/models/ced-small");
  const auto loose = sorter::engine_paths("/usr/bin/quorvelle_app");
  EXPECT_EQ(loose.runtime, "Frameworks/libonnxruntime.so.1");
  EXPECT_EQ(loose.models, "Resources/models/ced-small");
  EXPECT_EQ(sorter::this_process_paths().runtime.filename(), "libonnxruntime.so.1");
}

// A worker over a real library with a scripted channel, clock and analysis.
struct AnalysisLoop : ::testing::Test {
  TempDir dir;
  ab::Worker w{dir / "library.db", std::make_shared<state::ScanSlotData>(), std::make_shared<ab::AnalysisStatus>()};
  std::int64_t clock = 0;
  std::deque<ab::Received> script;  // what each wait brings; closed once it runs out
  std::vector<std::chrono::seconds> waits;
  struct Call {
    std::int64_t at;
    la::AnalysisOptions options;
    std::uint64_t done, total;  // the status after the run's last progress
  };
  std::vector<Call> calls;
  std::vector<std::string> logged;
  std::uint64_t due = 0;
  std::function<library::Result<la::AnalysisReport>(const la::AnalysisOptions&, const std::atomic<bool>&)> body;
  ab::Env env;

  void SetUp() override {
    ASSERT_TRUE(library::Library::open(w.db));
    // By default a run takes what its limit allows of the due samples.
    body = [&](const la::AnalysisOptions& o, const std::atomic<bool>&) -> library::Result<la::AnalysisReport> {
      la::AnalysisReport r;
      r.queued = o.limit ? std::min<std::uint64_t>(*o.limit, due) : due;
      r.total = due;
      r.ok = r.queued;
      due -= r.queued;
      return r;
    };
    env.analyse = [&](const fs::path&, const la::AnalysisOptions& o, const std::atomic<bool>& stop,
                      const la::ProgressFn& progress) {
      const std::uint64_t total = due;
      progress({0, 0, total, la::AnalysisPhase::preparing});
      auto r = body(o, stop);
      if (r) progress({r->written(), r->queued, total, la::AnalysisPhase::analysing});
      const auto s = w.status->snapshot();
      calls.push_back({clock, o, s.done, s.total});
      return r;
    };
    env.sorter = [](const fs::path&) { return std::optional<la::Sorter>{}; };
    env.user_library = [] { return std::optional<fs::path>{}; };
    env.log = [&](std::string_view line) { logged.emplace_back(line); };
    env.unix_now = [&] { return clock; };
    env.priority = [](std::uint8_t) {};
    env.receive = [&](channel::Receiver<ab::Wake>&, std::chrono::seconds wait) {
      waits.push_back(wait);
      if (script.empty()) return ab::Received{ab::Received::Kind::closed, {}};
      auto next = script.front();
      script.pop_front();
      if (next.kind == ab::Received::Kind::timed_out) clock += wait.count();
      return next;
    };
  }
  static ab::Received wake(bool requested) { return {ab::Received::Kind::wake, {requested}}; }
  static ab::Received tick() { return {ab::Received::Kind::timed_out, {}}; }
  void run() {
    auto [tx, rx] = channel::make<ab::Wake>();
    ab::run(w, rx, env);
  }
};

TEST_F(AnalysisLoop, AutomaticRunsInStepsUntilNothingIsDue) {
  due = 1200;
  script = {wake(false), tick(), tick()};
  run();
  ASSERT_EQ(calls.size(), 3u);
  const std::vector<std::int64_t> at = {calls[0].at, calls[1].at, calls[2].at};
  EXPECT_EQ(at, (std::vector<std::int64_t>{0, 20, 40}));
  for (const auto& c : calls) {
    EXPECT_EQ(c.options.limit, 500u);
    EXPECT_EQ(c.options.priority, 2);
    EXPECT_EQ(c.options.max_decode_seconds, 30.0);
    EXPECT_EQ(c.total, 1200u);  // the series' total stays put
  }
  EXPECT_EQ(calls[0].done, 500u);
  EXPECT_EQ(calls[1].done, 1000u);
  EXPECT_EQ(calls[2].done, 1200u);
  // Then idle: the next wait is the long one.
  EXPECT_EQ(waits, (std::vector<std::chrono::seconds>{900s, 20s, 20s, 900s}));
  const auto s = w.status->snapshot();
  EXPECT_FALSE(s.pending);
  EXPECT_FALSE(s.running);
  EXPECT_EQ(s.last_run_at, 40);
}

TEST_F(AnalysisLoop, CycleOutcomes) {
  // Only cloud placeholders: the run does not continue by itself.
  body = [&](const la::AnalysisOptions&, const std::atomic<bool>&) -> library::Result<la::AnalysisReport> {
    la::AnalysisReport r;
    r.queued = 500;
    r.cloud_placeholder = 500;
    return r;
  };
  auto out = ab::run_cycle_core(w, false, false, env);
  EXPECT_EQ(out.kind, ab::Outcome::Kind::ran);
  EXPECT_FALSE(out.more);
  EXPECT_FALSE(out.curations_refreshed);

  // Labels written lead to the Curations being refreshed.
  body = [&](const la::AnalysisOptions&, const std::atomic<bool>&) -> library::Result<la::AnalysisReport> {
    la::AnalysisReport r;
    r.queued = r.ok = r.labels_written = 3;
    return r;
  };
  out = ab::run_cycle_core(w, true, false, env);
  EXPECT_TRUE(out.curations_refreshed);
  EXPECT_FALSE(out.more);  // a requested run has no limit
  EXPECT_EQ(calls.back().options.limit, std::nullopt);
  EXPECT_EQ(calls.back().options.priority, 1);
  EXPECT_EQ(calls.back().options.jobs, static_cast<std::size_t>(la::default_jobs()));
  auto lib = library::Library::open(w.db);
  SQLite::Statement curations(lib->conn(), "SELECT count(*) FROM playlists WHERE auto_key IS NOT NULL");
  ASSERT_TRUE(curations.executeStep());
  EXPECT_GT(curations.getColumn(0).getInt64(), 0);

  // A failure keeps its message as the last error.
  body = [&](const la::AnalysisOptions&, const std::atomic<bool>&) -> library::Result<la::AnalysisReport> {
    return std::unexpected(library::LibraryError::db("disk gone"));
  };
  out = ab::run_cycle_core(w, false, true, env);
  EXPECT_EQ(out.kind, ab::Outcome::Kind::failed);
  EXPECT_NE(w.status->last_error()->find("disk gone"), std::string::npos);
  EXPECT_FALSE(w.status->snapshot().running);

  // "background_scan" "off" skips automatic cycles only.
  body = [&](const la::AnalysisOptions&, const std::atomic<bool>&) -> library::Result<la::AnalysisReport> {
    return la::AnalysisReport{};
  };
  ASSERT_TRUE(library::query::set_meta(*lib, library::query::keys::background_scan, "off"));
  EXPECT_EQ(ab::run_cycle_core(w, false, false, env).kind, ab::Outcome::Kind::skipped_off);
  EXPECT_EQ(ab::run_cycle_core(w, true, false, env).kind, ab::Outcome::Kind::ran);
  EXPECT_FALSE(w.status->last_error());  // cleared when a run starts
}

TEST_F(AnalysisLoop, FailureIsLoggedAndTheWorkerIdles) {
  body = [&](const la::AnalysisOptions&, const std::atomic<bool>&) -> library::Result<la::AnalysisReport> {
    return std::unexpected(library::LibraryError::db("disk gone"));
  };
  script = {wake(false)};
  run();
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_TRUE(logged[0].starts_with("sample analysis failed: ")) << logged[0];
  EXPECT_EQ(waits, (std::vector<std::chrono::seconds>{900s, 900s}));
}

TEST_F(AnalysisLoop, StopSkipsTheNextCycleAndAnalyseNowResumes) {
  due = 2000;
  // The first run is stopped by the user part-way.
  body = [&](const la::AnalysisOptions& o, const std::atomic<bool>& stop) -> library::Result<la::AnalysisReport> {
    la::AnalysisReport r;
    if (calls.empty()) {
      EXPECT_TRUE(w.status->stop());  // a run was in progress
      EXPECT_TRUE(stop.load());
      r.queued = 500;
      r.ok = 100;
      r.stopped = true;
      return r;
    }
    r.queued = r.ok = o.limit ? std::min<std::uint64_t>(*o.limit, due) : due;
    due -= r.queued;
    return r;
  };
  // Woken by a scan; then its 20 s retry is skipped; analyse-now runs at once.
  script = {wake(false), tick(), wake(true)};
  ab::Env with_resume = env;
  with_resume.receive = [&](channel::Receiver<ab::Wake>& rx, std::chrono::seconds wait) {
    auto got = env.receive(rx, wait);
    if (got.kind == ab::Received::Kind::wake && got.wake.requested) w.status->resume();
    return got;
  };
  auto [tx, rx] = channel::make<ab::Wake>();
  ab::run(w, rx, with_resume);
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[1].at, 20);  // right after the wake, no wait
  EXPECT_EQ(calls[1].options.limit, std::nullopt);
  EXPECT_EQ(waits, (std::vector<std::chrono::seconds>{900s, 20s, 900s, 900s}));
  EXPECT_EQ(due, 0u);
}

TEST_F(AnalysisLoop, BusySlotIsRetriedEvery20Seconds) {
  due = 10;
  auto held = state::claim_scan(w.scan_slot, false, 0ms);
  ASSERT_TRUE(held);
  script = {wake(false), tick()};
  bool released = false;
  ab::Env e = env;
  e.receive = [&](channel::Receiver<ab::Wake>& rx, std::chrono::seconds wait) {
    if (waits.size() == 1 && !released) {
      held = std::unexpected(state::ClaimError::Busy);  // the user scan ends
      released = true;
    }
    return env.receive(rx, wait);
  };
  auto [tx, rx] = channel::make<ab::Wake>();
  ab::run(w, rx, e);
  EXPECT_EQ(waits, (std::vector<std::chrono::seconds>{900s, 20s, 900s}));
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].at, 20);
  EXPECT_TRUE(w.status->snapshot().pending == false);
}

}  // namespace
