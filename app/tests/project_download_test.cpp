// Project downloads: the plan and the queue, one run over a fake provider and
// a fake reader on a manual clock, the reader under the scan slot, the command
// body's thread start, and one download that a real rescan reads.

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <condition_variable>
#include <future>
#include <set>
#include <thread>

#include "als_core/cloud.hpp"
#include "library/store/library.hpp"
#include "library/scan/scan.hpp"
#include "quorvelle_app_lib/commands/project_download.hpp"
#include "quorvelle_app_lib/project_download.hpp"
#include "quorvelle_app_lib/state.hpp"
#include "testing/fs_hooks.hpp"
#include "testing/live_set_builder.hpp"
#include "testing/temp_dir.hpp"

namespace {

using namespace quorvelle_app_lib;
using namespace quorvelle_app_lib::project_download;
using als_core::cloud::PlaceholderKind;
using dto::DownloadItemStateDto;
using dto::DownloadReasonDto;
using dto::ProjectDownloadEvent;
using testing_support::TempDir;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Files by path: local unless marked. A "waiting" placeholder lands only when
// the test says so; any other placeholder lands as soon as it is read.
struct FakeProvider : fetch::Materialiser {
  // Guards every container below, since reads can block on one thread while the test thread marks
  // or releases paths. The test bodies also write to the containers without it, and do so before
  // the run starts.
  std::mutex m;
  std::condition_variable cv;
  std::map<fs::path, fetch::Probe> files;
  std::set<fs::path> waiting, missing, legacy;
  std::map<fs::path, std::uint64_t> free;

  std::expected<void, std::error_code> materialise(const fs::path& p) override {
    std::unique_lock l(m);
    // The wait is by path, so one stuck file doesn't hold up another. It has no timeout and sees
    // no cancel flag: a test that puts a path in "waiting" must release it, or the thread in here
    // never returns.
    cv.wait(l, [&] { return !waiting.contains(p); });
    // Only the kind changes. The size given to evicted() stays, so a later probe still reports the
    // file's full byte count.
    files[p].kind = PlaceholderKind::NotPlaceholder;
    return {};
  }
  std::expected<fetch::Probe, std::error_code> probe(const fs::path& p) override {
    std::lock_guard l(m);
    // The order decides when a path is in several containers: "missing" wins over "legacy", and
    // both win over an entry in "files". Tests can therefore mark a path that queued() has already
    // registered as evicted.
    if (missing.contains(p)) return std::unexpected(platform::fs::errno_code(ENOENT));
    if (legacy.contains(p)) return fetch::Probe{PlaceholderKind::DropboxLegacy, 0};
    if (auto it = files.find(p); it != files.end()) return it->second;
    // An unregistered path counts as a local file of 1 byte, so a project nobody marked needs no
    // download.
    return fetch::Probe{PlaceholderKind::NotPlaceholder, 1};
  }
  std::expected<std::uint64_t, std::error_code> free_bytes(const fs::path& p) override {
    std::lock_guard l(m);
    // The lookup is by exact path, with no search of parent folders. A test has to register the
    // very path that gets asked about; any other path gives ENOSYS, which stands for "free space
    // unknown".
    if (auto it = free.find(p); it != free.end()) return it->second;
    return std::unexpected(platform::fs::errno_code(ENOSYS));
  }
  void evicted(const fs::path& p, std::uint64_t size) {
    std::lock_guard l(m);
    files[p] = {PlaceholderKind::Dataless, size};
  }
  void release(const fs::path& p) {
    std::lock_guard l(m);
    waiting.erase(p);
    // Waiters each watch their own path on the one condition variable, so all are woken and those
    // whose path is still in "waiting" go back to sleep.
    cv.notify_all();
  }
};

// Reads every landed project as the library already has it; can be held.
struct FakeReader : LandedReader {
  std::mutex m;
  std::condition_variable cv;
  bool held = false;
  std::vector<std::vector<fs::path>> batches;
  std::expected<void, AppError> read(const std::vector<fs::path>& roots) override {
    std::unique_lock l(m);
    // Holding the reader parks the run after its fetching, which lets a test act while the queue
    // is closed and the run hasn't finished.
    cv.wait(l, [&] { return !held; });
    batches.push_back(roots);
    return {};
  }
  void hold(bool h) {
    std::lock_guard l(m);
    held = h;
    cv.notify_all();
  }
};

// Collects the events of a run for later checks. The sink keeps a pointer to this object, so it
// has to outlive every run that was given the sink.
struct Events {
  std::mutex m;
  std::vector<ProjectDownloadEvent> all;
  // Optional extra callback, run on the thread that sends the event. It is looked up at each
  // event, so it can be set after sink() was handed out, as long as no other thread is sending
  // yet.
  std::function<void(const ProjectDownloadEvent&)> also;
  EventSink sink() {
    return [this](const ProjectDownloadEvent& e) {
      {
        // The lock ends with this block, before "also" runs. The mutex isn't recursive, so a
        // callback that called of() or items() under it would deadlock.
        std::lock_guard l(m);
        all.push_back(e);
      }
      if (also) also(e);
    };
  }
  template <class T>
  std::vector<T> of() {
    // Returns copies taken under the lock, so a test can poll this while the run still adds
    // events.
    std::lock_guard l(m);
    std::vector<T> out;
    for (const auto& e : all)
      if (const auto* v = std::get_if<T>(&e.value)) out.push_back(*v);
    return out;
  }
  // "state" or "state:reason" of each item event of a project, in order.
  std::vector<std::string> items(std::int64_t id) {
    std::vector<std::string> out;
    for (const auto& i : of<ProjectDownloadEvent::Item>()) {
      if (i.id != id) continue;
      std::string s(dto::to_string(i.state));
      if (i.reason) s += ":" + std::string(dto::to_string(*i.reason));
      out.push_back(s);
    }
    return out;
  }
};

// A clock that moves only when somebody sleeps on it, which makes elapsed times exact. Time and
// the sleep count sit behind shared pointers, so every Clock made from one ManualClock, and every
// copy, sees the same values.
struct ManualClock {
  std::shared_ptr<std::atomic<std::int64_t>> ns = std::make_shared<std::atomic<std::int64_t>>(0);
  std::shared_ptr<std::atomic<int>> sleeps = std::make_shared<std::atomic<int>>(0);
  fetch::Clock clock() const {
    auto t = ns;
    auto n = sleeps;
    return {[t] { return std::chrono::steady_clock::time_point(std::chrono::nanoseconds(t->load())); },
            [t, n](std::chrono::steady_clock::duration d) {
              *t += std::chrono::duration_cast<std::chrono::nanoseconds>(d).count();
              ++*n;
              // A short real sleep, so a polling loop gives other threads a chance to run instead
              // of racing through fake time.
              std::this_thread::sleep_for(100us);
            }};
  }
};

// Fixture with a fresh library, provider, reader and download registry for each test. Rows come
// from project() and queue entries from queued(). The two are separate: a queued project has no
// row unless the test adds one under the same id.
struct Downloads : ::testing::Test {
  TempDir dir;
  fs::path db = dir / "library.db";
  std::shared_ptr<FakeProvider> provider = std::make_shared<FakeProvider>();
  std::shared_ptr<FakeReader> reader = std::make_shared<FakeReader>();
  std::shared_ptr<ProjectDownloads> downloads = std::make_shared<ProjectDownloads>();
  ManualClock clock;

  void SetUp() override { ASSERT_TRUE(library::Library::open(db)); }
  void exec(const std::string& sql) { library::Library::open(db)->conn().exec(sql); }
  // An online-only project p<id> whose set is <root>/Song.als; newer ids list first.
  fs::path project(std::int64_t id, const std::string& status = "cloud_only") {
    const auto root = dir / fmt::format("p{}", id);
    // The mtime of 1000 + id gives the newest-first order: p60 gets 1060 and comes before p59 with
    // 1059. The status matters too, as FakeReader never changes the row and the verdict after
    // reading follows what was inserted here.
    exec(fmt::format("INSERT INTO projects(id, root_path, name, main_set_path, status, scanned_at, engine_version, mtime) "
                     "VALUES ({0}, '{1}', 'Song {0}', '{1}/Song.als', '{2}', 0, '0', {3})",
                     id, root.string(), status, 1000 + id));
    return root;
  }
  RunInput input() {
    RunInput in;
    in.downloads = downloads;
    in.db = db;
    in.materialiser = provider;
    // Each call makes a new Inflight, so two inputs don't share their record of reads, while the
    // registry, provider and reader are the fixture's own.
    in.reads = std::make_shared<fetch::Inflight>();
    in.reader = reader;
    in.timing.landing.clock = clock.clock();
    in.timing.landing.poll = 250ms;
    return in;
  }
  QueuedProject queued(std::int64_t id, std::vector<std::uint64_t> sizes = {10}) {
    QueuedProject q{dir / fmt::format("p{}", id), {}, id};
    for (std::size_t i = 0; i < sizes.size(); ++i) {
      const auto path = q.root / (i == 0 ? "Song.als" : fmt::format("f{}.wav", i));
      // The first file is the set and carries the flag for it; the rest are f1.wav, f2.wav and so
      // on. With sizes {100, 300} the files are Song.als with 100 bytes and f1.wav with 300.
      q.files.push_back({path, sizes[i], i == 0});
      // Also marks the file online only in the provider. A test that wants it local, missing or
      // legacy has to say so after this call.
      provider->evicted(path, sizes[i]);
    }
    return q;
  }
  std::shared_ptr<project_download::Run> enqueue(std::vector<QueuedProject> projects, Events& events) {
    auto e = downloads->enqueue(std::move(projects), Fetches::Sets, events.sink());
    // A refused enqueue becomes a null run, so callers can check it with ASSERT_TRUE.
    return e ? e->run : nullptr;
  }
};

TEST_F(Downloads, QueueingAppendsToTheOpenRunAndNumbersNewOnes) {
  Events first, second;
  auto e1 = downloads->enqueue({queued(1), queued(2)}, Fetches::Sets, first.sink());
  ASSERT_TRUE(e1);
  EXPECT_TRUE(e1->created);
  EXPECT_EQ(e1->run->id, 1u);
  EXPECT_EQ(e1->ids, (std::vector<std::int64_t>{1, 2}));

  auto e2 = downloads->enqueue({queued(2), queued(3)}, Fetches::Folders, second.sink());
  ASSERT_TRUE(e2);
  EXPECT_FALSE(e2->created);
  EXPECT_EQ(e2->run, e1->run);
  // Project 2 is already in the queue, so only 3 is added and reported. The Folders mode asked for
  // here is dropped, because the open run keeps the mode it began with.
  EXPECT_EQ(e2->ids, (std::vector<std::int64_t>{3}));
  auto e3 = downloads->enqueue({}, Fetches::Sets, second.sink());
  ASSERT_TRUE(e3);
  EXPECT_TRUE(e3->ids.empty());
  EXPECT_TRUE(second.all.empty());  // every event goes to the run's first channel
  const auto queued_events = first.of<ProjectDownloadEvent::Queued>();
  ASSERT_EQ(queued_events.size(), 2u);
  // Two Queued events for three calls: the empty enqueue succeeds but announces nothing.
  EXPECT_EQ(queued_events[1].ids, (std::vector<std::int64_t>{3}));
  EXPECT_EQ(queued_events[1].fetches, Fetches::Sets);  // the run's mode
  EXPECT_EQ(first.items(3), (std::vector<std::string>{"queued"}));
  EXPECT_EQ(e1->run->queued_ids(), (std::vector<std::int64_t>{1, 2, 3}));
  // Three projects with one 10-byte file each. A second count of project 2 would give 40.
  EXPECT_EQ(e1->run->state.bytes_total, 30u);

  // A closed run takes nothing more: the next start makes run 2.
  e1->run->state.closed = true;
  // With no open run there is nothing to append to, and an empty list doesn't create one, so the
  // same call that succeeded above now returns nothing.
  EXPECT_FALSE(downloads->enqueue({}, Fetches::Sets, second.sink()));
  auto e4 = downloads->enqueue({queued(4)}, Fetches::Sets, second.sink());
  ASSERT_TRUE(e4);
  EXPECT_TRUE(e4->created);
  EXPECT_EQ(e4->run->id, 2u);
  downloads->finished(e1->run);  // the older run's end leaves the new one current
  EXPECT_EQ(downloads->current(), e4->run);
}

// One run over five projects: fractions of a three-file project, a local set
// with nothing to fetch, a missing set, a folder file that went away, and the
// reader's verdicts.
TEST_F(Downloads, ARunFetchesEachProjectThenHandsItToTheReader) {
  // FakeReader leaves the rows alone, so project 5 is still "cloud_only" after its read and ends
  // as unreadable, while an "ok" row ends as read.
  for (int i = 1; i <= 5; ++i) project(i, i == 5 ? "cloud_only" : "ok");
  auto three = queued(1, {100, 200, 700});
  QueuedProject local{dir / "p2", {}, 2};
  auto missing_set = queued(3);
  provider->missing.insert(missing_set.files[0].path);
  auto gone_file = queued(4, {50, 25});
  // Only the second file is gone. A missing set fails the whole project, as for project 3, but a
  // missing folder file is dropped and the project still goes to the reader.
  provider->missing.insert(gone_file.files[1].path);
  auto unreadable = queued(5);
  Events events;
  auto run = enqueue({three, local, missing_set, gone_file, unreadable}, events);
  ASSERT_TRUE(run);
  run_guarded(run, input());

  std::vector<std::optional<double>> fractions;
  for (const auto& i : events.of<ProjectDownloadEvent::Item>())
    if (i.id == 1 && i.state == DownloadItemStateDto::Downloading) fractions.push_back(i.fraction);
  // Fractions go by bytes, not by files. Of 1000 bytes, 100 have landed after the first file, 300
  // after the second and 1000 after the third, giving 0.1, 0.3 and 1.0 after the opening 0.0.
  EXPECT_EQ(fractions, (std::vector<std::optional<double>>{0.0, 0.1, 0.3, 1.0}));
  EXPECT_EQ(events.items(2), (std::vector<std::string>{"queued", "downloading", "reading", "read"}));
  EXPECT_EQ(events.items(3), (std::vector<std::string>{"queued", "downloading", "failed:missing"}));
  EXPECT_EQ(events.items(4), (std::vector<std::string>{"queued", "downloading", "downloading", "reading", "read"}));
  EXPECT_EQ(events.items(5), (std::vector<std::string>{"queued", "downloading", "reading", "failed:unreadable"}));
  const auto last = events.of<ProjectDownloadEvent::Progress>().back();
  // The queue began with 3 + 0 + 1 + 2 + 1 = 7 files, less the one dropped from project 4. Project
  // 3's missing set stays in the total, which is why 5 files are done out of 6.
  EXPECT_EQ(last.files_total, 6u);  // the file that went away is no longer counted
  // 1000 + 10 + 50 + 10 bytes for projects 1, 3, 4 and 5. The 25 bytes of the dropped file are
  // out, the 10 of the missing set are still in.
  EXPECT_EQ(last.bytes_total, 1070u);
  EXPECT_EQ(last.files_done, 5u);
  EXPECT_EQ(last.projects_done, 4u);
  const auto finished = events.of<ProjectDownloadEvent::Finished>();
  ASSERT_EQ(finished.size(), 1u);
  EXPECT_EQ(finished[0].outcome, dto::DownloadOutcomeDto::Done);
  EXPECT_EQ(finished[0].read, 3u);
  EXPECT_EQ(finished[0].unreadable, 1u);
  EXPECT_EQ(finished[0].failed, 1u);
  EXPECT_TRUE(finished[0].remaining.empty());
  // Finished has to be the very last event, with no Progress or Item after it.
  EXPECT_TRUE(std::holds_alternative<ProjectDownloadEvent::Finished>(events.all.back().value));
  EXPECT_FALSE(downloads->running());
}

// Five one-file projects, with the trouble placed on the second. Project 1 is done by then, so
// "remaining" has to begin with project 2 itself and not with the one after it.
TEST_F(Downloads, ACancelOrAStoppingFailureLeavesTheRestRemaining) {
  struct Case {
    std::string name;
    std::function<void(FakeProvider&, const std::vector<QueuedProject>&)> setup;
    // When true, the test cancels from inside the event sink, at a fixed point of the run and not
    // after some delay.
    bool cancel_on_second;
    dto::DownloadOutcomeDto outcome;
    std::optional<DownloadReasonDto> reason;
    std::vector<std::int64_t> remaining;
    std::vector<std::string> second_items;
  };
  // Free space is one byte short in the second case: the file needs 10 bytes on top of a reserve
  // of 2,000,000,000, and 2,000,000,009 are free. It is set for project 2's file alone, so project
  // 1 has unknown free space and still downloads. The legacy case shows a failure that doesn't
  // stop the run.
  const std::vector<Case> cases = {
      {"cancel", [](FakeProvider& p, const auto& q) { p.waiting.insert(q[1].files[0].path); }, true,
       dto::DownloadOutcomeDto::Cancelled, std::nullopt, {2, 3, 4, 5}, {"queued", "downloading", "queued"}},
      {"no space", [](FakeProvider& p, const auto& q) { p.free[q[1].files[0].path] = 2'000'000'009; }, false,
       dto::DownloadOutcomeDto::Stopped, DownloadReasonDto::NoSpace, {2, 3, 4, 5},
       {"queued", "downloading", "failed:no_space"}},
      {"legacy set", [](FakeProvider& p, const auto& q) { p.legacy.insert(q[1].files[0].path); }, false,
       dto::DownloadOutcomeDto::Done, std::nullopt, {}, {"queued", "downloading", "failed:missing"}},
  };
  for (const auto& c : cases) {
    // A new provider and registry for each case, so marks and runs from one case can't reach the
    // next. This comes before queued(), which registers its files with the current provider.
    provider = std::make_shared<FakeProvider>();
    downloads = std::make_shared<ProjectDownloads>();
    std::vector<QueuedProject> projects;
    for (int i = 1; i <= 5; ++i) projects.push_back(queued(i));
    c.setup(*provider, projects);
    Events events;
    auto run = enqueue(projects, events);
    if (c.cancel_on_second)
      events.also = [&](const ProjectDownloadEvent& e) {
        // The progress sent as project 2's set starts to come down.
        if (const auto* p = std::get_if<ProjectDownloadEvent::Progress>(&e.value);
            p && p->projects_done == 1 && p->current == "Song.als")
          run->cancel.store(true);
      };
    run_guarded(run, input());
    // After a cancel the read of project 2's set is still blocked in materialise(), although the
    // run has returned. This lets that thread go; in the other cases nothing waits and it does
    // nothing.
    provider->release(projects[1].files[0].path);
    const auto f = events.of<ProjectDownloadEvent::Finished>();
    ASSERT_EQ(f.size(), 1u) << c.name;
    EXPECT_EQ(f[0].outcome, c.outcome) << c.name;
    EXPECT_EQ(f[0].reason, c.reason) << c.name;
    EXPECT_EQ(f[0].remaining, c.remaining) << c.name;
    // A cancelled project goes back to "queued", whereas one that ran out of space is reported as
    // failed. Both are in the remaining list.
    EXPECT_EQ(events.items(2), c.second_items) << c.name;
  }
}

// A start while the run fetches appends to it; one after its queue closed,
// while its reader still works, makes the next run.
TEST_F(Downloads, StartsDuringARunAppendOrMakeTheNextRun) {
  for (int i = 1; i <= 3; ++i) project(i, "ok");
  auto p1 = queued(1);
  // Keeps the run busy on project 1 until the release below, so the second start is sure to meet
  // an open run.
  provider->waiting.insert(p1.files[0].path);
  Events first, second, third;
  auto run = enqueue({p1}, first);
  auto thread = std::thread([&] { run_guarded(run, input()); });
  while (first.of<ProjectDownloadEvent::Progress>().empty()) std::this_thread::sleep_for(1ms);

  // Held before project 1 is released. Otherwise the run could read everything and finish before
  // the test sees the queue closed.
  reader->hold(true);
  auto appended = downloads->enqueue({queued(1), queued(2)}, Fetches::Sets, second.sink());
  ASSERT_TRUE(appended);
  EXPECT_FALSE(appended->created);
  // Project 1 is being fetched at this moment and counts as already taken, so only 2 is appended.
  EXPECT_EQ(appended->ids, (std::vector<std::int64_t>{2}));
  provider->release(p1.files[0].path);
  const auto closed = [&] {
    // The run's thread changes this state, so it is read under the run's own mutex.
    std::lock_guard l(run->state_mutex);
    return run->state.closed;
  };
  while (!closed()) std::this_thread::sleep_for(1ms);
  auto next = downloads->enqueue({queued(3)}, Fetches::Sets, third.sink());
  ASSERT_TRUE(next);
  EXPECT_TRUE(next->created);
  EXPECT_EQ(next->run->id, 2u);
  reader->hold(false);
  thread.join();
  EXPECT_TRUE(second.all.empty());
  EXPECT_EQ(first.items(2), (std::vector<std::string>{"queued", "downloading", "reading", "read"}));
  EXPECT_EQ(first.of<ProjectDownloadEvent::Finished>().at(0).read, 2u);
  // Run 1 ended after run 2 was made, and its end must not clear the newer run.
  EXPECT_EQ(downloads->current(), next->run);
}

// The set is already here; the second file's wait polls every 100 ms and
// reports at most every 250 ms.
TEST_F(Downloads, EtaAndProgressAtMostEveryQuarterSecond) {
  project(1, "ok");
  auto p = queued(1, {100, 300});
  // Makes the set local again after queued() evicted it. Its 100 bytes count as done from the
  // start, which gives the ETA a nonzero amount to divide by.
  provider->files[p.files[0].path].kind = PlaceholderKind::NotPlaceholder;
  provider->waiting.insert(p.files[1].path);
  Events events;
  auto run = enqueue({p}, events);
  auto in = input();
  // 100 ms doesn't divide 250 evenly, so a report falls on the first poll past the limit: at 300
  // ms, then at 600 ms.
  in.timing.landing.poll = 100ms;
  // Releases the file after 12 polls, or 1200 ms of fake time, which leaves room for the reports
  // at 0, 300 and 600 ms before the final one.
  std::thread waker([&] {
    while (*clock.sleeps < 12) std::this_thread::sleep_for(1ms);
    provider->release(p.files[1].path);
  });
  run_guarded(run, in);
  waker.join();
  const auto progress = events.of<ProjectDownloadEvent::Progress>();
  ASSERT_GE(progress.size(), 4u);
  EXPECT_EQ(progress[0].current, "f1.wav");
  EXPECT_EQ(progress[0].bytes_done, 100u);
  // (400 - 100) bytes × elapsed ÷ 100 bytes, at 0, 300 and 600 ms.
  EXPECT_EQ(progress[0].eta_ms, 0u);
  EXPECT_EQ(progress[1].eta_ms, 900u);
  EXPECT_EQ(progress[2].eta_ms, 1800u);
  EXPECT_EQ(progress.back().current, "");
  // The closing report has no current file and no ETA.
  EXPECT_EQ(progress.back().eta_ms, std::nullopt);
}

TEST_F(Downloads, PlanCountsSizesFitsAndProvider) {
  // p1..p3 have placeholder sets (p1 also two folder placeholders, one under
  // a dot-folder and one behind a link that are not counted); p4's set is
  // local; p5 has no set file; p6..p60 are legacy.
  for (int i = 1; i <= 60; ++i) project(i);
  for (int i = 1; i <= 3; ++i) provider->evicted(dir / fmt::format("p{}/Song.als", i), 1000);
  // The folder walk needs real files on disk, while their sizes and kinds come from the provider.
  // The 1-byte contents don't matter: a.wav counts as 5 bytes.
  const auto a = dir.write("p1/Samples/a.wav", "x");
  const auto b = dir.write("p1/Samples/Sub/b.wav", "x");
  const auto hidden = dir.write("p1/.cache/c.wav", "x");
  const auto far = dir.write("far/d.wav", "x");
  fs::create_directory_symlink(dir / "far", dir / "p1/linked");
  // The set is on disk as well, so the walk comes across it. It must not be counted a second time.
  dir.write("p1/Song.als", "x");
  dir.write("p1/Samples/local.wav", "x");
  for (const auto& [p, size] : std::vector<std::pair<fs::path, std::uint64_t>>{{a, 5}, {b, 7}, {hidden, 100}, {far, 100}})
    provider->evicted(p, size);
  provider->missing.insert(dir / "p5/Song.als");
  for (int i = 6; i <= 60; ++i) provider->legacy.insert(dir / fmt::format("p{}/Song.als", i));

  const dto::DownloadScopeDto all{dto::DownloadScopeDto::Kind::All, 0, {}};
  auto plan = plan_core(db, all, provider, true);
  ASSERT_TRUE(plan);
  // p1 to p4. The project that is already here counts, the missing and the legacy ones don't.
  EXPECT_EQ(plan->projects, 4u);
  EXPECT_EQ(plan->sets_files, 3u);
  EXPECT_EQ(plan->sets_bytes, 3000u);
  // The three sets plus a.wav and b.wav, so 3000 + 5 + 7 bytes. Following the dot-folder or the
  // link would add 100 bytes each.
  EXPECT_EQ(plan->folders_files, 5u);
  EXPECT_EQ(plan->folders_bytes, 3012u);
  EXPECT_EQ(plan->already_here, 1u);
  EXPECT_EQ(plan->legacy, 55u);
  // The count covers all 55 legacy projects, but the list of roots stops at 50.
  EXPECT_EQ(plan->legacy_roots.size(), 50u);
  EXPECT_EQ(plan->legacy_roots.front(), (dir / "p60").string());  // newest first
  EXPECT_EQ(plan->missing, 1u);
  EXPECT_EQ(plan->free_bytes, std::nullopt);
  // Unknown free space counts as enough, so the plan doesn't warn on a guess.
  EXPECT_TRUE(plan->sets_fit);
  EXPECT_TRUE(plan->folders_fit);
  EXPECT_EQ(plan->provider, std::nullopt);
  EXPECT_TRUE(plan->running);
  EXPECT_EQ(plan->fetches, Fetches::Sets);

  struct Case {
    std::uint64_t free;
    bool sets_fit, folders_fit;
  };
  // A reserve of 2,000,000,000 bytes is kept on top of the download. Sets need 3000 more and
  // folders 3012, and an exact match fits; the last case is one byte short for both.
  for (const auto& c : std::vector<Case>{{2'000'003'000, true, false}, {2'000'003'012, true, true}, {2'000'002'999, false, false}}) {
    // Free space is asked for the root of the first project listed, which is the newest, p60.
    provider->free[dir / "p60"] = c.free;
    plan = plan_core(db, all, provider, false);
    EXPECT_EQ(plan->free_bytes, c.free);
    EXPECT_EQ(plan->sets_fit, c.sets_fit) << c.free;
    EXPECT_EQ(plan->folders_fit, c.folders_fit) << c.free;
  }

  const std::vector<std::pair<std::int64_t, std::optional<std::string>>> providers = {
      {1, "iCloud Drive"}, {6, "Dropbox"}, {5, std::nullopt}};
  for (const auto& [id, want] : providers)
    EXPECT_EQ(plan_core(db, {dto::DownloadScopeDto::Kind::One, id, {}}, provider, false)->provider, want) << id;
  const auto some = plan_core(db, {dto::DownloadScopeDto::Kind::Ids, 0, {2, 5, 99}}, provider, false);
  // Of the three ids, p2 is downloadable, p5 has no set, and 99 has no row and is left out of both
  // counts.
  EXPECT_EQ(some->projects, 1u);
  EXPECT_EQ(some->missing, 1u);

  // The start walks folders only in "folders" mode and leaves legacy projects out.
  Events events;
  auto started = start_core(db, {dto::DownloadScopeDto::Kind::One, 1, {}}, Fetches::Folders, provider, *downloads,
                            events.sink());
  ASSERT_TRUE(started);
  EXPECT_EQ(started->new_run->state.files_total, 3u);
  // The set comes first in the file list, ahead of the samples.
  EXPECT_EQ(started->new_run->state.queue.front().files.front().path, dir / "p1/Song.als");
}

TEST_F(Downloads, TheStartBodyStartsARunThreadOnlyWhenThereIsARun) {
  for (int i = 1; i <= 2; ++i) project(i);
  for (int i = 1; i <= 2; ++i) provider->legacy.insert(dir / fmt::format("p{}/Song.als", i));
  int starts = 0;
  // Counts the calls and always fails, without running the body it is given, so no download takes
  // place in this test.
  const fetch::ThreadStart counting = [&](std::function<void()>) -> std::error_code {
    ++starts;
    return std::make_error_code(std::errc::resource_unavailable_try_again);
  };
  Events events;
  const dto::DownloadScopeDto all{dto::DownloadScopeDto::Kind::All, 0, {}};
  auto r = commands::project_download::start(all, std::nullopt, events.sink(), input(), counting);
  ASSERT_TRUE(r);
  // Run 0 means no run was made. Both projects are legacy, so there was nothing to queue and no
  // reason for a thread.
  EXPECT_EQ(r->run, 0u);
  EXPECT_FALSE(r->appended);
  EXPECT_EQ(r->legacy, 2u);
  EXPECT_EQ(starts, 0);

  provider->legacy.clear();
  provider->evicted(dir / "p1/Song.als", 10);
  r = commands::project_download::start(all, std::nullopt, events.sink(), input(), counting);
  ASSERT_FALSE(r);
  EXPECT_EQ(starts, 1);
  EXPECT_TRUE(r.error().message().starts_with("could not start the download: ")) << r.error().message();
  // When the thread can't start, the run that was just queued has to be withdrawn. If it stayed
  // current, later starts would append to a run that nobody works on.
  EXPECT_FALSE(downloads->running());
}

// Tests the reader that shares the scan slot with user scans. The catalog loader and the scanner
// are replaced by functions that record their calls, so a test can set the outcome of each scan.
struct SlotReaderTest : Downloads {
  std::shared_ptr<state::AppState> app = state::AppState::make({db, {}});
  int loads = 0;
  std::vector<library::scan::ScanOptions> scans;
  // Says for each scan in turn whether it reports itself cancelled. Scans beyond the end of the
  // list are not cancelled.
  std::vector<bool> cancelled_reports;

  std::shared_ptr<SlotReader> slot_reader() {
    auto r = std::make_shared<SlotReader>();
    r->db = db;
    r->slot = app->scan_slot;
    r->catalog = app->plugin_catalog;
    r->clock = clock.clock();
    r->load = [this](const fs::path&) {
      ++loads;
      return plugin_db::catalog::PluginCatalog{};
    };
    r->scanner = [this](library::Library&, const plugin_db::catalog::PluginCatalog&,
                        const library::scan::ScanOptions& o, const std::atomic<bool>&) -> library::Result<library::scan::ScanReport> {
      scans.push_back(o);
      library::scan::ScanReport report;
      // The current scan is already in "scans", so its index is size - 1.
      report.cancelled = scans.size() <= cancelled_reports.size() && cancelled_reports[scans.size() - 1];
      return report;
    };
    return r;
  }
};

TEST_F(SlotReaderTest, RetriesACancelledRescanThenWakesTheAnalysis) {
  cancelled_reports = {true, false};
  auto r = slot_reader();
  auto [tx, rx] = channel::make<analysis_bg::Wake>();
  r->wake.emplace(tx);
  ASSERT_TRUE(r->read({dir / "p1", dir / "p2"}));
  ASSERT_EQ(scans.size(), 2u);
  EXPECT_EQ(scans[0].jobs, 1u);
  EXPECT_EQ(scans[0].priority, 1);
  EXPECT_EQ(scans[0].only, (std::vector<fs::path>{dir / "p1", dir / "p2"}));
  // One pause on the clock between the cancelled scan and the retry.
  EXPECT_EQ(*clock.sleeps, 1);
  EXPECT_EQ(loads, 1);  // loaded and published once
  EXPECT_TRUE(app->plugin_catalog->published());
  // One wake for the whole batch: the second try_recv() finds the channel empty, although there
  // were two scans and two projects.
  EXPECT_TRUE(rx.try_recv());
  EXPECT_FALSE(rx.try_recv());
  EXPECT_FALSE(app->scan_running());
}

TEST_F(SlotReaderTest, GivesUpWhenAUserScanKeepsTheSlot) {
  // The claim lives until the end of the test, so the slot never comes free for the reader.
  auto user = state::claim_scan(app->scan_slot, false, 0s);
  ASSERT_TRUE(user);
  const auto r = slot_reader()->read({dir / "p1"});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "the scanner stayed busy");
  EXPECT_EQ(*clock.sleeps, 3600);  // every 500 ms for 1800 s
  EXPECT_TRUE(scans.empty());
}

// A generated project whose set is evicted: the scan records it online only,
// the run brings the set down, and the real rescan reads it.
TEST_F(SlotReaderTest, ALandedProjectIsReadByARealRescan) {
  const auto root = dir / "Music" / "Tune Project";
  const auto set_path = root / "Tune.als";
  testing_support::LiveSetBuilder set;
  set.open("Tracks");
  set.open_track("AudioTrack", 1, "Drums").mixer(0.5).close();
  set.close();
  set.write(set_path);

  // Shared by the file system hook and the fake download, so landing the file changes what later
  // metadata reads report.
  auto evicted = std::make_shared<std::atomic<bool>>(true);
  platform::fs::Hooks hooks;
  // The set is really on disk all along. The hook only adds the dataless flag to its metadata
  // while "evicted" is true.
  hooks.adjust = [evicted, set_path](const fs::path& p, platform::fs::Metadata& m) {
    if (*evicted && p == set_path) m.flags |= platform::fs::kFlagDataless;
  };
  testing_support::FsHookScope scope(hooks);
  {
    auto lib = library::Library::open(db);
    auto first = library::scan::scan(*lib, {}, library::scan::ScanOptions::targeted(std::vector{root}),
                                     std::atomic<bool>{false}, [](const library::scan::ScanProgress&) {});
    ASSERT_TRUE(first);
  }
  {
    auto lib = library::Library::open(db);
    ASSERT_EQ(library::project_download::online_only_projects(*lib, std::nullopt)->size(), 1u);
  }

  // Reading the set is what brings it down.
  struct Landing : fetch::Materialiser {
    fetch::ReadMaterialiser disk;
    std::shared_ptr<std::atomic<bool>> evicted;
    std::expected<void, std::error_code> materialise(const fs::path&) override {
      *evicted = false;
      return {};
    }
    // Goes to the real file system, where the hook applies, so the probe sees a placeholder before
    // materialise() and a local file after it.
    std::expected<fetch::Probe, std::error_code> probe(const fs::path& p) override { return disk.probe(p); }
    std::expected<std::uint64_t, std::error_code> free_bytes(const fs::path& p) override { return disk.free_bytes(p); }
  };
  auto landing = std::make_shared<Landing>();
  landing->evicted = evicted;
  auto in = input();
  in.materialiser = landing;
  auto r = slot_reader();
  // Drops the recording stub, so the reader runs the real scan. The catalog loader stays the
  // fixture's and gives an empty catalog.
  r->scanner = {};
  r->clock = fetch::Clock::real();
  in.reader = r;
  in.timing.landing.clock = fetch::Clock::real();
  in.timing.landing.poll = 5ms;
  Events events;
  auto started = start_core(db, {dto::DownloadScopeDto::Kind::All, 0, {}}, std::nullopt, landing, *downloads,
                            events.sink());
  ASSERT_TRUE(started);
  ASSERT_TRUE(started->new_run);
  run_guarded(started->new_run, in);
  // The first scan assigned the id, so it is taken from the reply.
  const auto id = started->reply.queued.at(0);
  EXPECT_EQ(events.items(id), (std::vector<std::string>{"queued", "downloading", "reading", "read"}));
  auto lib = library::Library::open(db);
  // No test code writes this row, so only a rescan of the landed set can have turned it to "ok".
  EXPECT_EQ(library::project_download::statuses(*lib, std::vector{id})->at(0).second, "ok");
}

}  // namespace
