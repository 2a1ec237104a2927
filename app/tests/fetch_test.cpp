// Bringing cloud placeholders down: the materialiser of the real disk, the
// shared reads and their waits on a fake materialiser and a manual clock, the
// sample fetch's outcomes, the sample preview and the placeholder count.

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <condition_variable>
#include <future>
#include <set>
#include <thread>

#include "als_core/cloud.hpp"
#include "library/store/library.hpp"
#include "platform/io_policy.hpp"
#include "platform/regular_file.hpp"
#include "quorvelle_app_lib/commands/cloud.hpp"
#include "quorvelle_app_lib/commands/preview.hpp"
#include "quorvelle_app_lib/fetch.hpp"
#include "testing/fs_hooks.hpp"
#include "testing/temp_dir.hpp"
#include "testing/test_drive.hpp"
#include "testing/threads.hpp"

namespace {

using namespace quorvelle_app_lib;
using namespace quorvelle_app_lib::fetch;
using als_core::cloud::PlaceholderKind;
using dto::FetchOutcomeDto;
using dto::FetchReasonDto;
using dto::SamplePreviewStatusDto;
using testing_support::TempDir;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A provider under test control: the file stays a placeholder until `land()`,
// until `land_after` probes or until `land_after_probers` threads have probed
// it; the read waits until the file lands or the test lets it end.
struct FakeProvider : Materialiser {
  std::mutex m;
  std::condition_variable cv;
  Probe state{PlaceholderKind::Dataless, 1000};
  int probes = 0;
  int land_after = -1;
  std::size_t land_after_probers = 0;
  std::set<std::thread::id> probers;
  int fail_probes_from = -1;
  std::error_code probe_error = platform::fs::errno_code(EACCES);
  bool read_may_end = false;
  std::error_code read_error;
  std::expected<std::uint64_t, std::error_code> free = std::unexpected(platform::fs::errno_code(ENOSYS));
  std::atomic<int> reads{0};

  std::expected<void, std::error_code> materialise(const fs::path&) override {
    ++reads;
    std::unique_lock l(m);
    cv.wait(l, [&] { return read_may_end; });
    if (read_error) return std::unexpected(read_error);
    return {};
  }
  std::expected<Probe, std::error_code> probe(const fs::path&) override {
    std::lock_guard l(m);
    ++probes;
    if (fail_probes_from >= 0 && probes >= fail_probes_from) return std::unexpected(probe_error);
    probers.insert(std::this_thread::get_id());
    if ((land_after >= 0 && probes >= land_after) || (land_after_probers && probers.size() >= land_after_probers))
      land_locked();
    return state;
  }
  std::expected<std::uint64_t, std::error_code> free_bytes(const fs::path&) override { return free; }

  void land() {
    std::lock_guard l(m);
    land_locked();
  }
  void end_read(std::error_code e = {}) {
    std::lock_guard l(m);
    read_error = e;
    read_may_end = true;
    cv.notify_all();
  }
  int probe_count() {
    std::lock_guard l(m);
    return probes;
  }

 private:
  void land_locked() {
    state.kind = PlaceholderKind::NotPlaceholder;
    read_may_end = true;
    cv.notify_all();
  }
};

// Time moves only when a wait sleeps; each sleep also yields a moment so the
// reader threads get to run.
struct ManualClock {
  std::shared_ptr<std::atomic<std::int64_t>> ns = std::make_shared<std::atomic<std::int64_t>>(0);
  Clock clock() const {
    auto t = ns;
    return {[t] { return std::chrono::steady_clock::time_point(std::chrono::nanoseconds(t->load())); },
            [t](std::chrono::steady_clock::duration d) {
              *t += std::chrono::duration_cast<std::chrono::nanoseconds>(d).count();
              std::this_thread::sleep_for(200us);
            }};
  }
  std::chrono::nanoseconds elapsed() const { return std::chrono::nanoseconds(ns->load()); }
};

// Counts the reader threads a table starts, or refuses to start them.
struct CountedStarts {
  std::shared_ptr<std::atomic<int>> started = std::make_shared<std::atomic<int>>(0);
  void install(Inflight& table, bool refuse = false) const {
    auto n = started;
    table.start_thread = [n, refuse, real = real_thread_start()](std::function<void()> task) -> std::error_code {
      if (refuse) return std::make_error_code(std::errc::resource_unavailable_try_again);
      ++*n;
      return real(std::move(task));
    };
  }
};

void wait_until(const std::function<bool()>& done) {
  for (int i = 0; i < 5000 && !done(); ++i) std::this_thread::sleep_for(1ms);
  ASSERT_TRUE(done());
}

struct FetchFixture : ::testing::Test {
  TempDir dir;
  fs::path db = dir / "library.db";
  std::shared_ptr<Inflight> table = std::make_shared<Inflight>();
  ManualClock clock;

  void SetUp() override {
    auto lib = library::Library::open(db);
    ASSERT_TRUE(lib);
  }
  void exec(const std::string& sql) {
    auto lib = library::Library::open(db);
    lib->conn().exec(sql);
  }
  // A sample whose resolved path is `file` (none for a null path).
  void sample(std::int64_t id, const std::optional<fs::path>& file, const std::string& name = "kick.wav") {
    exec(fmt::format("INSERT INTO samples(id, identity, file_name, resolved_path, exists_on_disk) VALUES ({}, 's{}', "
                     "'{}', {}, 1)",
                     id, id, name, file ? "'" + file->string() + "'" : "NULL"));
  }
  LandingTiming timing(std::optional<std::chrono::steady_clock::duration> deadline = std::nullopt) const {
    LandingTiming t;
    t.deadline = deadline;
    t.clock = clock.clock();
    return t;
  }
};

TEST(FetchDeadline, GrowsWithSizeUpToTenMinutes) {
  const std::vector<std::pair<std::uint64_t, std::int64_t>> cases = {
      {0, 60'000}, {1, 60'000}, {100'000'000, 260'000}, {269'999'999, 599'999}, {300'000'000, 600'000},
      {UINT64_MAX, 600'000}};
  for (const auto& [size, ms] : cases) EXPECT_EQ(size_deadline(size).count(), ms) << size;
}

TEST_F(FetchFixture, AWaitWithoutADeadlineTimesOutBySize) {
  for (const auto& [size, seconds] : std::vector<std::pair<std::uint64_t, int>>{{1, 60}, {100'000'000, 260}}) {
    auto provider = std::make_shared<FakeProvider>();
    std::atomic<bool> cancel{false};
    const auto before = clock.elapsed();
    int calls = 0;
    const auto landing = wait_for_landing(dir / "a.wav", size, provider, *table, cancel, timing(),
                                          [&](auto) { ++calls; });
    EXPECT_EQ(landing.kind, Landing::Kind::TimedOut) << size;
    EXPECT_EQ(std::chrono::duration_cast<std::chrono::seconds>(clock.elapsed() - before).count(), seconds) << size;
    EXPECT_EQ(calls, seconds * 4) << size;  // one progress call per 250 ms poll
    provider->end_read();
    wait_until([&] { return !table->in_flight(dir / "a.wav"); });
  }
}

// The rows of the sample fetch: what it answers before any wait, and how each
// way a wait ends shows.
TEST_F(FetchFixture, SampleFetchOutcomes) {
  const auto ready = dir.write("s/kick.wav", "RIFF....");
  dir.write("s/empty.wav", "");
  struct Case {
    std::string name;
    std::optional<fs::path> file;
    std::function<void(FakeProvider&)> setup;
    std::function<void(FakeProvider&)> during;  // run on another thread while the fetch waits
    bool cancelled = false;
    std::optional<std::chrono::seconds> deadline;
    dto::FetchResultDto want;
    bool probed = true;
  };
  const auto ok = [](FakeProvider&) {};
  const std::vector<Case> cases = {
      {"unresolved", std::nullopt, ok, {}, false, {}, {FetchOutcomeDto::Failed, SamplePreviewStatusDto::Unresolved, {}}, false},
      {"not audio", dir / "s/notes.txt", ok, {}, false, {},
       {FetchOutcomeDto::Failed, SamplePreviewStatusDto::CloudOnly, FetchReasonDto::NotAudio}, false},
      {"no extension", dir / "s/kick", ok, {}, false, {},
       {FetchOutcomeDto::Failed, SamplePreviewStatusDto::CloudOnly, FetchReasonDto::NotAudio}, false},
      {"empty", dir / "s/empty.wav", [](FakeProvider& p) { p.state = {PlaceholderKind::NotPlaceholder, 0}; }, {}, false,
       {}, {FetchOutcomeDto::Failed, SamplePreviewStatusDto::Empty, {}}},
      {"local", ready, [](FakeProvider& p) { p.state = {PlaceholderKind::NotPlaceholder, 8}; }, {}, false, {},
       {FetchOutcomeDto::Done, SamplePreviewStatusDto::Ready, {}}},
      {"legacy", ready, [](FakeProvider& p) { p.state = {PlaceholderKind::DropboxLegacy, 0}; }, {}, false, {},
       {FetchOutcomeDto::Failed, SamplePreviewStatusDto::CloudLegacy, {}}},
      {"no space", ready,
       [](FakeProvider& p) {
         p.state.size = 1'000'000'000;
         p.free = 2'500'000'000;
       },
       {}, false, {}, {FetchOutcomeDto::Failed, SamplePreviewStatusDto::CloudOnly, FetchReasonDto::NoSpace}},
      {"just enough space, lands", ready,
       [](FakeProvider& p) {
         p.state.size = 500'000'000;
         p.free = 2'500'000'000;
         p.land_after = 3;
       },
       {}, false, {}, {FetchOutcomeDto::Done, SamplePreviewStatusDto::Ready, {}}},
      {"probe refused", ready, [](FakeProvider& p) { p.fail_probes_from = 1; }, {}, false, {},
       {FetchOutcomeDto::Failed, SamplePreviewStatusDto::NoAccess, {}}},
      {"probe not there", ready,
       [](FakeProvider& p) {
         p.fail_probes_from = 1;
         p.probe_error = platform::fs::errno_code(ENOENT);
       },
       {}, false, {}, {FetchOutcomeDto::Failed, SamplePreviewStatusDto::Missing, {}}},
      {"cancelled", ready, ok, {}, true, {}, {FetchOutcomeDto::Cancelled, SamplePreviewStatusDto::CloudOnly, {}}},
      {"timed out", ready, ok, {}, false, 2s, {FetchOutcomeDto::TimedOut, SamplePreviewStatusDto::CloudOnly, {}}},
      {"ended refused", ready, [](FakeProvider& p) { p.end_read(platform::fs::errno_code(EACCES)); }, {}, false, {},
       {FetchOutcomeDto::Failed, SamplePreviewStatusDto::NoAccess, {}}},
      {"ended offline", ready, [](FakeProvider& p) { p.end_read(platform::fs::errno_code(EIO)); }, {}, false, {},
       {FetchOutcomeDto::Failed, SamplePreviewStatusDto::CloudOnly, {}}},
      {"probe fails while waiting", ready, [](FakeProvider& p) { p.fail_probes_from = 3; }, {}, false, {},
       {FetchOutcomeDto::Failed, SamplePreviewStatusDto::NoAccess, {}}},
  };
  std::int64_t id = 0;
  for (const auto& c : cases) {
    ++id;
    sample(id, c.file);
    auto provider = std::make_shared<FakeProvider>();
    c.setup(*provider);
    std::atomic<bool> cancel{c.cancelled};
    std::vector<dto::FetchProgressDto> progress;
    const auto r = fetch_sample_core(db, id, provider, *table, cancel, timing(c.deadline),
                                     [&](const dto::FetchProgressDto& p) { progress.push_back(p); });
    ASSERT_TRUE(r) << c.name;
    EXPECT_EQ(r->outcome, c.want.outcome) << c.name;
    EXPECT_EQ(r->status, c.want.status) << c.name;
    EXPECT_EQ(r->reason, c.want.reason) << c.name;
    if (!c.probed) {
      EXPECT_EQ(provider->probe_count(), 0) << c.name;
    }
    for (const auto& p : progress) EXPECT_EQ(p.total_bytes, provider->state.size) << c.name;
    provider->end_read();
    wait_until([&] { return !table->in_flight(c.file.value_or("")); });
  }
  EXPECT_FALSE(fetch_sample_core(dir.mkdir("a-folder"), 1, std::make_shared<FakeProvider>(), *table,
                                 std::atomic<bool>{false}, timing(), {}));
}

TEST_F(FetchFixture, TwoWaitsForOneFileShareOneRead) {
  CountedStarts starts;
  starts.install(*table);
  auto provider = std::make_shared<FakeProvider>();
  // A wait joins the read before its first probe: once both have probed,
  // both share the read, however late the second one starts.
  provider->land_after_probers = 2;
  std::atomic<bool> cancel{false};
  LandingTiming t;
  t.poll = 1ms;
  const auto path = dir / "a.wav";
  auto first = std::async(std::launch::async, [&] { return wait_for_landing(path, 10, provider, *table, cancel, t, {}); });
  auto second = std::async(std::launch::async, [&] { return wait_for_landing(path, 10, provider, *table, cancel, t, {}); });
  EXPECT_EQ(first.get().kind, Landing::Kind::Landed);
  EXPECT_EQ(second.get().kind, Landing::Kind::Landed);
  EXPECT_EQ(*starts.started, 1);
  // Both waits can see the file land (their probes land it) before the
  // reader thread has begun its read: count the reads once it has ended.
  wait_until([&] { return !table->in_flight(path); });
  EXPECT_EQ(provider->reads.load(), 1);
}

// A second sample fetch takes the slot: the first answers "cancelled" at its
// next poll, and the second joins the read the first started.
TEST_F(FetchFixture, ANewSampleFetchCancelsTheWaitingOneAndJoinsItsRead) {
  CountedStarts starts;
  starts.install(*table);
  const auto file = dir.write("s/kick.wav", "RIFF....");
  sample(1, file);
  auto provider = std::make_shared<FakeProvider>();
  auto slot = std::make_shared<FetchSlot>();
  LandingTiming t;
  t.poll = 1ms;
  std::promise<void> polled;
  std::once_flag once;
  auto claim1 = std::make_unique<FetchClaim>(slot->claim());
  auto first = std::async(std::launch::async, [&] {
    return fetch_sample_core(db, 1, provider, *table, *claim1->cancel(), t,
                             [&](const dto::FetchProgressDto&) { std::call_once(once, [&] { polled.set_value(); }); });
  });
  polled.get_future().wait();
  auto claim2 = std::make_unique<FetchClaim>(slot->claim());
  const auto r1 = first.get();
  ASSERT_TRUE(r1);
  EXPECT_EQ(r1->outcome, FetchOutcomeDto::Cancelled);
  EXPECT_EQ(r1->status, SamplePreviewStatusDto::CloudOnly);
  EXPECT_TRUE(table->in_flight(file));  // the read goes on

  claim1.reset();  // the older claim no longer holds the slot
  EXPECT_TRUE(slot->running());
  auto second = std::async(std::launch::async,
                           [&] { return fetch_sample_core(db, 1, provider, *table, *claim2->cancel(), t, {}); });
  wait_until([&] { return provider->probe_count() > 6; });
  provider->land();
  const auto r2 = second.get();
  ASSERT_TRUE(r2);
  EXPECT_EQ(r2->outcome, FetchOutcomeDto::Done);
  EXPECT_EQ(r2->status, SamplePreviewStatusDto::Ready);
  EXPECT_EQ(*starts.started, 1);
  claim2.reset();
  EXPECT_FALSE(slot->running());
  slot->cancel();  // with no fetch waiting, nothing happens
  EXPECT_FALSE(slot->running());
}

TEST_F(FetchFixture, AReadEndsOnceAndOnlyItsOwnJobRemovesTheEntry) {
  auto provider = std::make_shared<FakeProvider>();
  const auto path = dir / "a.wav";
  const auto live = table->read(path, provider);
  ASSERT_TRUE(table->in_flight(path));
  // A job of an older read of the same path, dropped unrun, ends its own
  // read as failed and leaves the newer entry alone.
  auto stale = std::make_shared<ReadState>();
  { ReadJob job(path, table, stale); }
  EXPECT_EQ(stale->end(), ReadEnd::Failed);
  EXPECT_TRUE(table->in_flight(path));
  EXPECT_EQ(live->end(), std::nullopt);
  provider->end_read(platform::fs::errno_code(EACCES));
  wait_until([&] { return !table->in_flight(path); });
  EXPECT_EQ(live->end(), ReadEnd::Refused);
  live->finish(ReadEnd::Done);  // set once
  EXPECT_EQ(live->end(), ReadEnd::Refused);
}

TEST_F(FetchFixture, AReaderThreadThatCannotStartEndsTheReadAsFailed) {
  CountedStarts starts;
  starts.install(*table, /*refuse=*/true);
  const auto file = dir.write("s/kick.wav", "RIFF....");
  sample(1, file);
  auto provider = std::make_shared<FakeProvider>();
  const auto state = table->read(file, provider);
  EXPECT_EQ(state->end(), ReadEnd::Failed);
  EXPECT_FALSE(table->in_flight(file));
  const auto r = fetch_sample_core(db, 1, provider, *table, std::atomic<bool>{false}, timing(), {});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->outcome, FetchOutcomeDto::Failed);
  EXPECT_EQ(r->status, SamplePreviewStatusDto::CloudOnly);
  EXPECT_EQ(provider->reads.load(), 0);
}

// The real materialiser reads a placeholder only under its own policy, and
// always puts back the policy it found.
TEST(ReadMaterialiser, ReadsUnderItsOwnPolicyAndRestoresIt) {
  TempDir dir;
  const auto file = dir.write("a.wav", std::string(200'000, 'x'));
  platform::fs::Hooks hooks;
  hooks.adjust = [&](const fs::path& p, platform::fs::Metadata& m) {
    if (p == file) m.flags |= platform::fs::kFlagDataless;
  };
  testing_support::FsHookScope scope(hooks);
  std::thread([&] {
    ReadMaterialiser reader;
    const auto probe = reader.probe(file);
    ASSERT_TRUE(probe);
    EXPECT_EQ(probe->kind, PlaceholderKind::Dataless);
    EXPECT_EQ(probe->size, 200'000u);

    als_core::cloud::NoDownloadGuard forbidden;
    EXPECT_FALSE(platform::fs::open_content(file));  // a walker's thread may not read it
    EXPECT_TRUE(reader.materialise(file));
    EXPECT_TRUE(platform::io_policy::downloads_forbidden());
    EXPECT_EQ(reader.materialise(dir / "gone.wav").error(), std::errc::no_such_file_or_directory);
    EXPECT_TRUE(platform::io_policy::downloads_forbidden());

    platform::io_policy::fail_on_this_thread_for_tests(true);
    EXPECT_EQ(reader.materialise(file).error(), std::errc::operation_not_permitted);
    platform::io_policy::fail_on_this_thread_for_tests(false);
    EXPECT_TRUE(platform::io_policy::downloads_forbidden());
  }).join();
}

TEST(ReadMaterialiser, FreeSpaceOfTheParentFolder) {
  TempDir dir;
  EXPECT_GT(free_space(dir / "not-yet.wav").value(), 0u);
  EXPECT_EQ(free_space(dir / "no-such" / "a.wav").error(), std::errc::no_such_file_or_directory);
  EXPECT_EQ(free_space(fs::path(std::string("a\0b", 3))).error(), std::errc::invalid_argument);
}

struct PreviewFixture : FetchFixture {};

TEST_F(PreviewFixture, PreviewStatesExtensionsAndTheAnalysisWake) {
  const auto ready = dir.write("s/KICK.WAV", "RIFF....");
  dir.write("s/empty.wav", "");
  sample(1, ready, "KICK.WAV");
  sample(2, ready, "kick");
  sample(3, std::nullopt, "snare.wav");
  sample(4, dir / "s/gone.wav", "gone.wav");
  sample(5, dir / "s/empty.wav", "empty.wav");
  sample(6, ready, "again.wav");
  // Sample 6 was refused access by the current analysis, so a ready preview
  // puts it back on the queue; sample 1 has no such row.
  exec("INSERT INTO sample_analysis(sample_id, analysis_version, analysed_at, status, embedding_version) "
       "VALUES (6, 3, 0, 5, 0)");
  struct Case {
    std::int64_t id;
    std::optional<std::string> extension;
    SamplePreviewStatusDto status;
    int wakes;
  };
  const std::vector<Case> cases = {{1, "wav", SamplePreviewStatusDto::Ready, 0},
                                   {2, std::nullopt, SamplePreviewStatusDto::Ready, 0},
                                   {3, "wav", SamplePreviewStatusDto::Unresolved, 0},
                                   {4, "wav", SamplePreviewStatusDto::Missing, 0},
                                   {5, "wav", SamplePreviewStatusDto::Empty, 0},
                                   {6, "wav", SamplePreviewStatusDto::Ready, 1},
                                   {6, "wav", SamplePreviewStatusDto::Ready, 0}};
  auto [tx, rx] = channel::make<analysis_bg::Wake>();
  channel::OnceSender<analysis_bg::Wake> wake;
  for (const auto& c : cases) {
    const auto r = commands::preview::sample_preview(db, c.id, wake);
    ASSERT_TRUE(r) << c.id;
    EXPECT_EQ(r->sample_id, c.id);
    EXPECT_EQ(r->extension, c.extension) << c.id;
    EXPECT_EQ(r->status, c.status) << c.id;
  }
  // With no sender set the re-offer above woke nothing; with one in place,
  // only a re-offer wakes the worker.
  EXPECT_FALSE(rx.try_recv());
  exec("UPDATE sample_analysis SET analysis_version = 3 WHERE sample_id = 6");
  wake.set(tx);
  ASSERT_TRUE(commands::preview::sample_preview(db, 1, wake));
  EXPECT_FALSE(rx.try_recv());
  ASSERT_TRUE(commands::preview::sample_preview(db, 6, wake));
  EXPECT_TRUE(rx.try_recv());
  ASSERT_TRUE(commands::preview::sample_preview(db, 6, wake));
  EXPECT_FALSE(rx.try_recv());

  const auto missing = commands::preview::sample_preview(db, 99, wake);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), "no sample with id 99");
}

// The inspector asks of each sample it shows, on the commands' pool: a file
// on a drive that stopped answering (a real one, FUSE holding every request)
// is told as not readable right now within the bound, however often it is
// asked, costing one waiting thread, and the drive's file reads ready again
// once it answers.
TEST_F(PreviewFixture, AHungDrivesSampleIsToldUnreadableAndHoldsOneThread) {
  dir.write("back/Pack/Kick.wav", "RIFF....");
  std::string why;
  auto drive = testing_support::TestDrive::mount(dir / "back", dir / "Share", &why);
  if (!drive) GTEST_SKIP() << why;
  sample(1, dir / "Share/Pack/Kick.wav", "Kick.wav");
  sample(2, dir.write("local/Snare.wav", "RIFF...."), "Snare.wav");
  channel::OnceSender<analysis_bg::Wake> wake;
  const auto glancing = [] { return testing_support::threads_named("quorvelle-glance"); };
  const auto before = glancing();
  drive->hang_all();
  // Asked as a producer's arrow keys would, from many of the pool's threads.
  std::vector<std::future<std::optional<SamplePreviewStatusDto>>> asked;
  for (int i = 0; i < 24; ++i)
    asked.push_back(std::async(std::launch::async, [&]() -> std::optional<SamplePreviewStatusDto> {
      const auto r = commands::preview::sample_preview(db, 1, wake);
      return r ? std::optional(r->status) : std::nullopt;
    }));
  for (auto& a : asked) EXPECT_EQ(a.get(), SamplePreviewStatusDto::Unreadable);
  EXPECT_EQ(drive->held(), 1u);
  EXPECT_LE(glancing(), before + 2);  // the hung drive's one, and the local disk's
  const auto local = commands::preview::sample_preview(db, 2, wake);
  ASSERT_TRUE(local);
  EXPECT_EQ(local->status, SamplePreviewStatusDto::Ready);
  drive->answer();
  // The lane is free once the held lookup has come back.
  std::optional<SamplePreviewStatusDto> again;
  for (const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
       again != SamplePreviewStatusDto::Ready && std::chrono::steady_clock::now() < until;) {
    const auto r = commands::preview::sample_preview(db, 1, wake);
    again = r ? std::optional(r->status) : std::nullopt;
  }
  EXPECT_EQ(again, SamplePreviewStatusDto::Ready);
}

struct CloudStatus : FetchFixture {
  void project(std::int64_t id, const fs::path& root) {
    exec(fmt::format("INSERT INTO projects(id, root_path, name, status, scanned_at, engine_version) "
                     "VALUES ({0}, '{1}', 'Song {0}', 'cloud_only', 0, '0')",
                     id, root.string()));
  }
};

TEST_F(CloudStatus, CountsPlaceholdersOutsideBackupsWithoutFollowingLinks) {
  // p1: placeholders only in "Backup" folders; p2: both kinds, one in a nested
  // folder, one behind a link that must not be followed, and an unreadable
  // folder; p3: a link as the root, which is followed; p4 holds none.
  dir.write("elsewhere/far.wav", "x");
  dir.write("p1/Backup/a.als", "x");
  dir.write("p1/Samples/Backup/b.wav", "x");
  dir.write("p1/Song.als", "x");
  dir.write("p2/Set.als", "x");
  dir.write("p2/Samples/Recorded/c.wav", "x");
  dir.write("p2/Samples/legacy.wav", "");
  dir.write("p2/Locked/d.wav", "x");
  fs::create_directory_symlink(dir / "elsewhere", dir / "p2/linked");
  fs::create_directory_symlink(dir / "p2", dir / "p3");
  dir.write("p4/Song.als", "x");
  for (int i = 1; i <= 4; ++i) project(i, dir / fmt::format("p{}", i));

  const std::set<std::string> evicted = {"a.als", "b.wav", "Set.als", "c.wav", "far.wav", "d.wav"};
  platform::fs::Hooks hooks;
  hooks.adjust = [&](const fs::path& p, platform::fs::Metadata& m) {
    if (m.is_file() && evicted.contains(p.filename().string())) m.flags |= platform::fs::kFlagDataless;
  };
  hooks.xattr = [](const fs::path& p, std::string_view name) -> std::optional<std::string> {
    if (p.filename() == "legacy.wav" && name == als_core::cloud::kDropboxPlaceholderAttr) return "1";
    return std::nullopt;
  };
  hooks.fail = [&](platform::fs::Op op, const fs::path& p) -> std::optional<std::error_code> {
    if (op == platform::fs::Op::ListDir && p.filename() == "Locked") return platform::fs::errno_code(EACCES);
    return std::nullopt;
  };
  testing_support::FsHookScope scope(hooks);

  struct Case {
    std::int64_t id;
    dto::CloudStatusKindDto kind;
    std::uint32_t count;
  };
  // p2 counts its set, c.wav and the legacy file; d.wav is unreadable and
  // far.wav lies behind a link.
  const std::vector<Case> cases = {{1, dto::CloudStatusKindDto::None, 0},
                                   {2, dto::CloudStatusKindDto::DropboxLegacy, 3},
                                   {3, dto::CloudStatusKindDto::DropboxLegacy, 3},
                                   {4, dto::CloudStatusKindDto::None, 0}};
  for (const auto& c : cases) {
    const auto r = commands::cloud::cloud_status_core(db, c.id);
    ASSERT_TRUE(r) << c.id;
    EXPECT_EQ(r->kind, c.kind) << c.id;
    EXPECT_EQ(r->placeholder_count, c.count) << c.id;
    EXPECT_EQ(r->name, fmt::format("Song {}", c.id));
  }
  // Without the legacy file the kind is "dataless".
  fs::remove(dir / "p2/Samples/legacy.wav");
  EXPECT_EQ(commands::cloud::cloud_status_core(db, 2)->kind, dto::CloudStatusKindDto::Dataless);
  EXPECT_EQ(commands::cloud::cloud_status_core(db, 2)->placeholder_count, 2u);

  const auto missing = commands::cloud::cloud_status_core(db, 77);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), "no project with id 77");
}

}  // namespace
