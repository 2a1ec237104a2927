// The bounce-match worker on a clock the test moves, with the pass behind a
// recording runner: the automatic re-check, requested passes against a held
// scan slot, stops, what is recorded and logged; and its reading of Live's logs.
#include <gtest/gtest.h>

#include "library/bounce_match/records.hpp"
#include "library/bounces/bounces.hpp"
#include "library/query/meta.hpp"
#include "quorvelle_app_lib/bounce_match_job.hpp"
#include "quorvelle_app_lib/bounce_watch.hpp"
#include "quorvelle_app_lib/state.hpp"
#include "testing/temp_dir.hpp"

namespace {

using namespace quorvelle_app_lib;
using namespace quorvelle_app_lib::bounce_match_job;
using namespace std::chrono_literals;
namespace fs = std::filesystem;
using testing_support::TempDir;

// A clock that moves only while the worker waits or sleeps. Scripted messages
// arrive at their times; once the script is over a wait without a deadline
// gets Quit.
struct FakeTime {
  Clock::time_point start = Clock::now();
  Clock::time_point now = start;
  // Offsets are counted from start and must rise, since next walks the list once and does not go
  // back.
  std::vector<std::pair<Clock::duration, JobMessage>> script;
  std::size_t next = 0;

  // The callbacks capture this FakeTime by address, so it has to outlive the Loop it hands out.
  Loop loop() {
    Loop l;
    l.now = [this] { return now; };
    l.sleep = [this](std::chrono::milliseconds d) { now += d; };
    l.receive = [this](channel::Receiver<JobMessage>& rx, std::optional<Clock::time_point> until,
                       bool&) -> std::optional<JobMessage> {
      // Messages already in the channel come first and take no time.
      if (auto m = rx.try_recv()) return m;
      // A scripted message due exactly at the deadline still beats the timeout. One due later
      // stays in the script for a following wait.
      if (next < script.size() && (!until || start + script[next].first <= *until)) {
        // Sleeps may have carried the clock past the message's time, and max keeps it from running
        // backwards.
        now = std::max(now, start + script[next].first);
        return script[next++].second;
      }
      // With the script used up and no deadline, nothing could end the wait, so Quit lets run()
      // return.
      if (!until) return JobMessage{JobMessage::Quit{}};
      // Nothing arrives before the deadline, so the clock jumps to it and the worker sees a
      // timeout.
      now = std::max(now, *until);
      return std::nullopt;
    };
    return l;
  }
  Clock::duration elapsed() const { return now - start; }
};

JobMessage after_pass() { return JobMessage{JobMessage::AfterPass{}}; }

struct WorkerTest : ::testing::Test {
  TempDir dir;
  fs::path db = dir / "library.db";
  FakeTime clock;
  std::vector<std::string> lines;
  struct Call {
    // Offset on the fake clock when the runner was entered.
    Clock::duration at;
    match_pass::Scope scope;
    bool allow_link;
  };
  std::vector<Call> calls;
  // What the runner does with each request; a plain finished pass by default.
  std::function<std::expected<match_pass::Summary, std::string>(const match_pass::Request&)> answer;
  Worker w;

  void SetUp() override {
    ASSERT_TRUE(library::Library::open(db));
    w.db = db;
    w.scan_slot = std::make_shared<state::ScanSlotData>();
    w.job = std::make_shared<JobState>();
    // The call is noted before answer decides the result, so passes that fail or stop are counted
    // too.
    w.match = [this](library::Library&, const match_pass::Request& r) -> std::expected<match_pass::Summary, std::string> {
      calls.push_back({clock.elapsed(), r.scope, r.allow_link});
      if (answer) return answer(r);
      // In order: files, linked, suggested, no_match, online_only, skipped_folders, ms, and
      // whether the pass was stopped early.
      return match_pass::Summary{3, 1, 1, 1, 0, 0, 12, false};
    };
    // A fixed time, so a run stored by the worker can be told from the one record_a_pass stores at
    // 5.
    w.unix_now = [] { return std::int64_t{1'700'000'000}; };
    w.log = [this](std::string_view l) { lines.emplace_back(l); };
    w.loop = clock.loop();
  }

  void record_a_pass() {
    auto lib = library::Library::open(db);
    ASSERT_TRUE(match_pass::record_last_run(*lib, match_pass::Summary{}, 5));
  }
  // Opens its own connection, so it sees what was really written to the file. An empty result
  // means no run is recorded.
  std::optional<library::bounce_match::pass::LastRun> last_run() {
    auto lib = library::Library::open(db);
    return library::bounce_match::pass::last_run(*lib).value();
  }
  // Nothing is sent through tx. The messages come from the clock's script, and the call returns
  // once that hands out Quit.
  void run_worker() {
    auto [tx, rx] = channel::make<JobMessage>();
    run(w, rx);
  }
};

TEST_F(WorkerTest, AfterPassMessagesGiveOneRecheckThirtySecondsAfterTheLast) {
  record_a_pass();
  // Each message moves the due time: 0s gives 30s, 10s gives 40s, 20s gives 50s. Every new one
  // lands before the old due time, so a single pass runs, at 50s.
  clock.script = {{0s, after_pass()}, {10s, after_pass()}, {20s, after_pass()}};
  run_worker();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].at, 50s);
  EXPECT_EQ(calls[0].scope, match_pass::Scope{match_pass::Scope::Rows{}});
  EXPECT_FALSE(calls[0].allow_link);
  // Logged, never stored as the last run.
  EXPECT_EQ(lines, (std::vector<std::string>{"bounce-match: re-check done, files=3, linked=1, suggested=1, no_match=1, "
                                             "online_only=0, skipped_folders=0, ms=12"}));
  // Still the 5 from record_a_pass. A stored re-check would have put 1'700'000'000 here.
  EXPECT_EQ(last_run()->at, 5);
}

TEST_F(WorkerTest, NoRecheckWithoutARecordedPassOrWithWatchingOff) {
  clock.script = {{0s, after_pass()}};
  run_worker();
  EXPECT_TRUE(calls.empty());

  // With a pass on record, the setting turned off below is the one thing left to hold the re-check
  // back.
  record_a_pass();
  {
    auto lib = library::Library::open(db);
    ASSERT_TRUE(library::query::set_meta(*lib, "bounce_watch", "off"));
  }
  // Resets next as well as the time. If next stayed at 1, the new one-message script would count
  // as used up and the check would pass without testing anything.
  clock = FakeTime{};
  clock.script = {{0s, after_pass()}};
  w.loop = clock.loop();
  run_worker();
  EXPECT_TRUE(calls.empty());
}

TEST_F(WorkerTest, ARequestedPassIsRecordedAndReportsItsProgress) {
  answer = [](const match_pass::Request& r) {
    r.progress(match_pass::Progress{match_pass::Progress::Walking{1, 2}});
    return match_pass::Summary{2, 2, 0, 0, 0, 1, 40, false};
  };
  std::vector<JobEvent> events;
  std::optional<match_pass::Progress> during;
  w.job = std::make_shared<JobState>();
  auto job = w.job;
  clock.script = {{0s, JobMessage{JobMessage::Run{match_pass::Scope{match_pass::Scope::All{}}, [&](const JobEvent& e) {
                     // Progress is read inside the callback because it is gone once the pass ends.
                     // The state must already hold the value when the event is delivered.
                     if (std::holds_alternative<JobEvent::Progress>(e.value)) during = job->progress();
                     events.push_back(e);
                   }}}}};
  run_worker();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_TRUE(calls[0].allow_link);
  // One Progress from the runner, then the closing Done.
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(during, (match_pass::Progress{match_pass::Progress::Walking{1, 2}}));
  ASSERT_TRUE(std::holds_alternative<JobEvent::Done>(events[1].value));
  EXPECT_EQ(std::get<JobEvent::Done>(events[1].value).summary.linked, 2u);
  EXPECT_EQ(lines, (std::vector<std::string>{"bounce-match: pass done, files=2, linked=2, suggested=0, no_match=0, "
                                             "online_only=0, skipped_folders=1, ms=40"}));
  const auto last = last_run();
  ASSERT_TRUE(last);
  EXPECT_EQ(last->at, 1'700'000'000);
  EXPECT_EQ(last->skipped_folders, 1u);
  // Between passes nothing runs and no progress is kept.
  EXPECT_FALSE(job->running());
  EXPECT_EQ(job->progress(), std::nullopt);
  // With no pass running there is nothing to stop, so stop() answers false. During a pass it
  // answers true.
  EXPECT_FALSE(job->stop());
}

TEST_F(WorkerTest, ARequestedPassGivesUpOnAHeldSlotAfterAMinute) {
  // Takes the slot the worker will ask for. The claim stays in scope to the end of the test, so
  // both calls below find it held.
  auto holder = state::claim_scan(w.scan_slot, false, 0s);
  ASSERT_TRUE(holder);
  const JobEvent got = run_claimed(w, match_pass::Scope{match_pass::Scope::All{}}, true, kRequestedWait,
                                   [](const JobEvent&) {});
  ASSERT_TRUE(std::holds_alternative<JobEvent::Failed>(got.value));
  EXPECT_EQ(std::get<JobEvent::Failed>(got.value).message, "A scan is running. Match again when it's done.");
  // The waiting goes through loop.sleep, so the minute passes on the fake clock and the test
  // itself doesn't wait.
  EXPECT_EQ(clock.elapsed(), 60s);
  EXPECT_TRUE(calls.empty());

  // The re-check tries once.
  clock = FakeTime{};
  w.loop = clock.loop();
  (void)run_claimed(w, match_pass::Scope{match_pass::Scope::Rows{}}, false, 0ms, [](const JobEvent&) {});
  // A wait of 0ms means one try and no sleep, so the clock has not moved.
  EXPECT_EQ(clock.elapsed(), 0s);
}

TEST_F(WorkerTest, AStopSaysWhetherTheUserOrAScanAskedForIt) {
  struct Case {
    bool by_user;
    bool by_scan;
  };
  for (const Case c : {Case{true, false}, Case{false, true}}) {
    auto job = w.job;
    answer = [&](const match_pass::Request& r) {
      // Stopping through the job marks the stop as the user's. Raising the request's flag directly
      // leaves no such mark, and the worker then puts it down to a scan.
      if (c.by_user) EXPECT_TRUE(job->stop());
      else r.stop->store(true);  // what a user scan does through the claim
      return match_pass::Summary{1, 0, 0, 0, 0, 0, 3, true};
    };
    const JobEvent got = run_claimed(w, match_pass::Scope{match_pass::Scope::All{}}, true, 0ms, [](const JobEvent&) {});
    ASSERT_TRUE(std::holds_alternative<JobEvent::Stopped>(got.value));
    EXPECT_EQ(std::get<JobEvent::Stopped>(got.value).by_scan, c.by_scan);
    // The job is free again after a stop, which the next turn of the loop relies on.
    EXPECT_FALSE(job->running());
  }
  EXPECT_EQ(lines.back(), "bounce-match: pass stopped, files=1, linked=0, suggested=0, no_match=0, online_only=0, "
                          "skipped_folders=0, ms=3");
}

TEST_F(WorkerTest, FailuresAreReportedAndNotLogged) {
  answer = [](const match_pass::Request&) -> std::expected<match_pass::Summary, std::string> {
    return std::unexpected(std::string("Turn on Watch for bounces to match bounces."));
  };
  // The runner's error text reaches the event unchanged.
  JobEvent got = run_claimed(w, match_pass::Scope{match_pass::Scope::All{}}, true, 0ms, [](const JobEvent&) {});
  EXPECT_EQ(std::get<JobEvent::Failed>(got.value).message, "Turn on Watch for bounces to match bounces.");

  // A regular file stands where the library's folder should be, so no library can be opened or
  // created below it.
  dir.write("blocker", "x");
  w.db = dir / "blocker/library.db";
  got = run_claimed(w, match_pass::Scope{match_pass::Scope::All{}}, true, 0ms, [](const JobEvent&) {});
  EXPECT_TRUE(std::holds_alternative<JobEvent::Failed>(got.value));
  EXPECT_TRUE(lines.empty());
  EXPECT_FALSE(w.job->running());
}

TEST(BounceMatchLogs, TheTailStartsAtTheFirstLineInsideTheLimit) {
  TempDir dir;
  std::string log;
  // Grows the log just past 20 MiB, so the 16 MiB limit cuts into it.
  for (int i = 0; log.size() < 20u * 1024 * 1024; ++i) log += "2024-05-01T10:00:00.000000: line " + std::to_string(i) + "\n";
  const fs::path path = dir.write("Log.txt", log);
  const std::uint64_t limit = 16u * 1024 * 1024;
  // The cut moves forward until the byte before it is a line feed. For "ab\ncd\n" and a limit of 4
  // it starts at 2, inside the first line, and moves to 3, leaving "cd\n". With a limit of 3 it is
  // already at a line start and stays there.
  std::size_t first = log.size() - limit;
  while (log[first - 1] != '\n') ++first;
  const auto tail = read_tail(path, limit);
  ASSERT_TRUE(tail);
  EXPECT_EQ(*tail, log.substr(first));

  // A limit equal to the size reaches the start of the file, so the first line is kept though no
  // line feed precedes it.
  EXPECT_EQ(read_tail(path, log.size()).value(), log);
  // The last five bytes hold no line start, so the tail is empty but still a success, unlike the
  // missing file below.
  EXPECT_EQ(read_tail(dir.write("one", "no line feed at all"), 5).value(), "");
  EXPECT_FALSE(read_tail(dir / "missing.txt", limit));
}

TEST(BounceMatchLogs, OnlyLiveVersionFoldersAreRead) {
  TempDir dir;
  const std::string lines =
      "2024-05-01T10:00:00.000000: info: Loading document \"/m/Song.als\"\n"
      "2024-05-01T10:00:01.000000: info: Loaded document \"/m/Song.als\"\n";
  // Three of the four names begin with "Live", so the single result shows that the prefix alone is
  // not enough.
  for (const char* folder : {"Live", "Lives", "Live 12.1.5", "Other"}) dir.write(fs::path(folder) / "Log.txt", lines);
  EXPECT_EQ(read_logs(dir.path()).size(), 1u);
  // Neither an unset folder nor a missing one is an error. Both simply give no logs.
  EXPECT_TRUE(read_logs(std::nullopt).empty());
  EXPECT_TRUE(read_logs(dir / "missing").empty());
}

}  // namespace
