// The rescan scheduler on a fake clock, the project folder of an event path,
// and the watcher on real folders.
#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "library/scan/watch.hpp"
#include "testing/temp_dir.hpp"

namespace {

namespace watch = library::watch;
using namespace std::chrono_literals;
using std::filesystem::path;

// Only sweep_every differs from the defaults, yet it also brings a sweep at the start: next_wake
// of a new scheduler gives 3 s with these timings and nothing with the defaults.
watch::SchedulerTimings background() {
  watch::SchedulerTimings t;
  t.sweep_every = 900s;
  return t;
}

watch::WatchEvent saved(const std::string& p) { return {watch::WatchEvent::Path{p}}; }

struct FakeClock {
  watch::Instant start = watch::Clock::now();
  watch::Instant at(watch::Duration d) const { return start + d; }
};

TEST(WatchFolders, ProjectFolderOfAnEventPath) {
  // The second root lies inside the first, below a folder whose name starts with a dot. Seen from
  // the inner root alone its set would count, so that row shows which root is asked.
  const std::vector<path> roots = {"/m", "/m/.hidden/inner"};
  struct Case {
    const char* event;
    std::optional<path> folder;
  };
  const Case cases[] = {
      {"/m/Song Project/Song.als", path("/m/Song Project")},
      {"/m/Song Project/Song.ALS", path("/m/Song Project")},
      {"/m/Song.als", path("/m")},
      {"/m/Song Project/Song.als.tmp", std::nullopt},
      {"/m/Song Project/.Song.als", std::nullopt},
      {"/m/Song Project/Backup/Song [x].als", std::nullopt},
      {"/m/Song Project/BACKUP/Song.als", std::nullopt},
      {"/m/.hidden/inner/Song.als", std::nullopt},  // the first root decides
      {"/other/Song.als", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(watch::project_folder_for(c.event, roots), c.folder) << c.event;
}

TEST(WatchScheduler, QuietBatchMaxWaitAndCooldown) {
  FakeClock clock;
  watch::Scheduler s({"/m"}, watch::SchedulerTimings{}, clock.start);
  // A folder is due 15 s after its last save and handed out 2 s later, so a save at 0 s gives
  // nothing at 16 s and the folder at 17 s.
  s.on_event(saved("/m/A/A.als"), clock.at(0s));
  EXPECT_FALSE(s.take_due(clock.at(16s)));
  auto due = s.take_due(clock.at(17s));
  ASSERT_TRUE(due);
  EXPECT_EQ(std::get<std::vector<path>>(due->value), std::vector<path>{"/m/A"});
  s.pass_finished(clock.at(17s));

  // Saved every 10 s: handed out 122 s after the first save.
  const auto t0 = 100s;
  // Each save comes before 15 s of quiet have passed, so only the longest wait of 120 s ends the
  // delay: due at 220 s, out at 222 s. The loop breaks there and does not reach its upper bound.
  for (auto t = t0; t <= t0 + 200s; t += 10s) {
    s.on_event(saved("/m/B/B.als"), clock.at(t));
    if (t == t0 + 120s) {
      EXPECT_FALSE(s.take_due(clock.at(t + 1s)));
      EXPECT_TRUE(s.take_due(clock.at(t + 2s)));
      break;
    }
  }

  // Two folders due at 15 s and 25 s go out together at 17 s; a pass blocks all work for 20 s.
  watch::Scheduler two({"/m"}, watch::SchedulerTimings{}, clock.start);
  two.on_event(saved("/m/C/C.als"), clock.at(0s));
  two.on_event(saved("/m/D/D.als"), clock.at(10s));
  due = two.take_due(clock.at(17s));
  ASSERT_TRUE(due);
  EXPECT_EQ(std::get<std::vector<path>>(due->value).size(), 2u);
  two.pass_finished(clock.at(17s));
  // The rescan plans a sweep 60 s after 17 s, thus at 77 s. The pause after the pass ends at 37 s,
  // but with nothing else to do it does not shorten the wait: 77 - 36 = 41 s.
  two.on_event({watch::WatchEvent::Rescan{}}, clock.at(17s));
  EXPECT_FALSE(two.take_due(clock.at(36s)));
  EXPECT_EQ(two.next_wake(clock.at(36s)), 41s);  // the lost-events sweep at 77 s
  EXPECT_TRUE(two.take_due(clock.at(77s))->is_full_sweep());
}

TEST(WatchScheduler, SweepsOverflowAndDefer) {
  FakeClock clock;
  watch::Scheduler s({"/m"}, background(), clock.start);
  EXPECT_EQ(s.next_wake(clock.at(0s)), 3s);
  EXPECT_TRUE(s.take_due(clock.at(3s))->is_full_sweep());
  EXPECT_EQ(s.next_wake(clock.at(3s)), 900s);

  // These 201 different folders are too many to keep one by one. They give way to a single full
  // sweep 60 s after the last event, so pending_count is 0 while settling holds.
  for (int i = 0; i <= 200; ++i) s.on_event(saved("/m/P" + std::to_string(i) + "/S.als"), clock.at(10s));
  EXPECT_EQ(s.pending_count(), 0u);
  EXPECT_TRUE(s.settling());
  s.on_event(saved("/m/X/X.als"), clock.at(40s));  // pushes the sweep back to 100 s
  EXPECT_FALSE(s.take_due(clock.at(70s)));
  EXPECT_TRUE(s.take_due(clock.at(100s))->is_full_sweep());

  // Work that could not run comes back: folders with fresh times, a sweep after quiet.
  s.on_event(saved("/m/Y/Y.als"), clock.at(200s));
  auto due = s.take_due(clock.at(217s));
  ASSERT_TRUE(due);
  // The deferred folder starts over as if saved at 218 s: 15 s of quiet and 2 s more give 235 s. A
  // deferred sweep needs the quiet only, so 300 s becomes 315 s.
  s.defer(*due, clock.at(218s));
  EXPECT_FALSE(s.take_due(clock.at(234s)));
  EXPECT_TRUE(s.take_due(clock.at(235s)));
  s.defer(watch::DueWork{watch::DueWork::FullSweep{}}, clock.at(300s));
  EXPECT_TRUE(s.take_due(clock.at(315s))->is_full_sweep());

  watch::Scheduler idle({"/m"}, watch::SchedulerTimings{}, clock.start);
  EXPECT_EQ(idle.next_wake(clock.at(5s)), std::nullopt);
}

TEST(WatchScheduler, LoopHandlesMessagesBeforeWorkAndEndsOnRestart) {
  // The script stands for the message queue and has to end with Restart or Stop, since the
  // receiver calls front() each time, which is undefined on an empty deque.
  std::deque<watch::Received> script;
  script.push_back(watch::WatchMessage{watch::WatchMessage::Event{saved("/m/A/A.als")}});
  script.push_back(watch::Timeout{});
  script.push_back(watch::WatchMessage{watch::WatchMessage::Restart{}});
  watch::Instant now = watch::Clock::now();
  watch::Scheduler s({"/m"}, watch::SchedulerTimings{}, now);
  std::vector<std::optional<watch::Duration>> waits;
  std::vector<std::pair<std::uint8_t, std::size_t>> statuses;
  int passes = 0;
  const bool restart = watch::run_scheduler(
      s,
      [&](std::optional<watch::Duration> wait) {
        waits.push_back(wait);
        // The event is handled 20 s after the start and the timeout at 40 s. That is more than the
        // 17 s a folder needs, so the pass runs right after the timeout.
        now += 20s;  // time passes while waiting
        auto r = script.front();
        script.pop_front();
        return r;
      },
      [&](const watch::DueWork& w) {
        ++passes;
        EXPECT_FALSE(w.is_full_sweep());
        return false;
      },
      [&](std::uint8_t state, std::size_t pending) { statuses.emplace_back(state, pending); },
      [&] { return now; });
  EXPECT_TRUE(restart);
  EXPECT_EQ(passes, 1);
  EXPECT_EQ(waits.front(), std::nullopt);  // nothing scheduled: wait without a limit
  // State 0 is idle, 1 has folders waiting and 2 is a pass at work. The folder has left the
  // pending count by the time its pass is reported, hence {2, 0}.
  EXPECT_EQ(statuses, (std::vector<std::pair<std::uint8_t, std::size_t>>{{0, 0}, {1, 1}, {2, 0}, {0, 0}, {0, 0}}));

  // Stop ends the loop for good, pending work or not.
  script = {watch::WatchMessage{watch::WatchMessage::Event{saved("/m/B/B.als")}},
            watch::WatchMessage{watch::WatchMessage::Stop{}}};
  statuses.clear();
  EXPECT_FALSE(watch::run_scheduler(
      s,
      [&](std::optional<watch::Duration>) {
        auto r = script.front();
        script.pop_front();
        return r;
      },
      [&](const watch::DueWork&) {
        ++passes;
        return false;
      },
      [&](std::uint8_t state, std::size_t pending) { statuses.emplace_back(state, pending); }, [&] { return now; }));
  EXPECT_EQ(statuses.back(), (std::pair<std::uint8_t, std::size_t>{0, 0}));
  EXPECT_EQ(passes, 1);
}

// Collects what the watcher sends, for a real folder.
struct Collected {
  std::mutex m;
  std::condition_variable cv;
  std::vector<watch::WatchEvent> events;
  // The predicate is checked before the first wait and over all events collected so far, so one
  // that arrived early still counts. After 5 s without a match the result is false.
  bool wait_for(const std::function<bool(const watch::WatchEvent&)>& want) {
    std::unique_lock lock(m);
    return cv.wait_for(lock, 5s, [&] { return std::any_of(events.begin(), events.end(), want); });
  }
};

TEST(WatchWatcher, SeesSetsInNewFoldersAndReportsBadRoots) {
  testing_support::TempDir dir;
  dir.mkdir("root");
  Collected got;
  // got is declared before started because the callback refers to it and locals are destroyed in
  // reverse order. Callback and wait_for share the events, so both hold m.
  auto started = watch::start_watcher_with({dir / "root", dir / "missing"}, [&](watch::WatchEvent e) {
    std::lock_guard lock(got.m);
    got.events.push_back(std::move(e));
    got.cv.notify_all();
  });
  ASSERT_TRUE(started) << started.error();
  ASSERT_EQ(started->failures.size(), 1u);
  EXPECT_EQ(started->failures[0].path, dir / "missing");

  // A project folder that appears with its set already inside, then a save inside it.
  std::filesystem::create_directories(dir / "staging/New Project");
  dir.write("staging/New Project/New.als", "x");
  // staging lies outside the watched root, so the set is written unseen and arrives with one
  // rename of its folder. The watcher therefore has to look into the new folder and report the set
  // it finds.
  std::filesystem::rename(dir / "staging/New Project", dir / "root/New Project");
  const auto is = [&](const path& p) {
    return [p](const watch::WatchEvent& e) {
      const auto* ev = std::get_if<watch::WatchEvent::Path>(&e.value);
      return ev && ev->path == p;
    };
  };
  EXPECT_TRUE(got.wait_for(is(dir / "root/New Project/New.als")));
  std::this_thread::sleep_for(50ms);
  dir.write("root/New Project/Second.als", "y");
  EXPECT_TRUE(got.wait_for(is(dir / "root/New Project/Second.als")));
}

}  // namespace
