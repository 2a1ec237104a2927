// The scan, root and default-folder commands: root resolution and the refused
// list, the user-scan driver against a fake scanner, the progress throttle,
// the root and default-folder bodies, the folder preview, and one user scan of
// generated Live Sets through the command table.
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "common/json.hpp"
#include "library/bounces/bounces.hpp"
#include "library/query/meta.hpp"
#include "platform/fs.hpp"
#include "quorvelle_app_lib/commands/folders.hpp"
#include "quorvelle_app_lib/commands/scan.hpp"
#include "quorvelle_app_lib/commands/table.hpp"
#include "quorvelle_app_lib/dispatch.hpp"
#include "testing/live_set_builder.hpp"
#include "testing/temp_dir.hpp"

namespace {

using namespace quorvelle_app_lib;
namespace sc = quorvelle_app_lib::commands::scan;
namespace folders = quorvelle_app_lib::commands::folders;
using library::Library;
using library::query::RootKind;
using testing_support::TempDir;
using Json = common::json::Value;
namespace fs = std::filesystem;

// Goes through the event's JSON form and reads its "type" word, so the tests compare what a page
// would receive and not which alternative the event's value holds.
std::string type_of(const dto::ScanEvent& e) {
  dto::Json j = e;
  return j["type"].get<std::string>();
}

// Ignores the path it is given and hands back a catalog without any entries. Used as the `load`
// step of a scan context, it keeps these scans from needing a plug-in catalog on disk.
plugin_db::catalog::PluginCatalog empty_catalog(const fs::path&) {
  return plugin_db::catalog::PluginCatalog::from_parts(nullptr, {}, {}, false);
}

// Refuses listing (and looking up) the given folders, as a system would.
struct Refuse {
  // The list is captured by value, so the hook keeps its own copy after the constructor returns. A
  // path matches only when it equals a listed one as a path: a folder below a listed one isn't
  // refused on its own account.
  explicit Refuse(std::vector<fs::path> paths) {
    platform::fs::Hooks hooks;
    // The operation is left unnamed because it makes no difference: whichever one touches a listed
    // path gets EACCES. Returning nullopt means no failure is put in its way.
    hooks.fail = [paths](platform::fs::Op, const fs::path& p) -> std::optional<std::error_code> {
      for (const auto& r : paths)
        if (p == r) return platform::fs::errno_code(EACCES);
      return std::nullopt;
    };
    platform::fs::set_hooks_for_tests(hooks);
  }
  // Puts empty hooks back, not the ones that were set before. Two Refuse objects must therefore
  // not overlap, as the first to end would lift the refusals of the other too; the tests give each
  // one a block or a test of its own.
  ~Refuse() { platform::fs::set_hooks_for_tests({}); }
};

// The command table as the page reaches it: each call's JSON answer, and
// how many messages its channels were sent.
struct Table {
  struct Counter : dispatch::Channel {
    // Atomic so that sends from another thread are counted without a lock.
    std::atomic<int> sent{0};
    void send(const Json&) override { ++sent; }
  };
  std::shared_ptr<state::AppState> app;
  std::shared_ptr<BlockingPool> pool = std::make_shared<BlockingPool>(16, std::chrono::milliseconds(200));
  // Built from `app` and `pool`, so it has to stay declared after both: members are initialised in
  // declaration order, whatever order the constructor lists them in.
  dispatch::Dispatcher d;
  std::shared_ptr<Counter> counter = std::make_shared<Counter>();
  // Every channel argument resolves to the same counter, whatever id the call carried, so the
  // `"onEvent": 1` in the tests' arguments is only there to be present. The lambda holds its own
  // shared pointer, taken when the member is initialised, so `counter` must be declared first.
  dispatch::ChannelResolver channels = [c = counter](const Json&) -> std::expected<dispatch::ChannelPtr, std::string> {
    return c;
  };
  explicit Table(const fs::path& db)
      : app(state::AppState::make({db, {}})), d(commands::table(), dispatch::Context{app, nullptr}, pool) {}
  // Turns the callback into a blocking call: the callback fills the promise, and get() holds this
  // frame, with the promise the callback refers to, until the answer is there.
  dispatch::Answer call(std::string_view name, const std::string& args) {
    std::promise<dispatch::Answer> p;
    auto f = p.get_future();
    EXPECT_TRUE(d.invoke(name, args, channels, [&](dispatch::Answer a) { p.set_value(std::move(a)); }));
    return f.get();
  }
};

struct Roots : ::testing::Test {
  TempDir dir;
  // Declared after `dir`, as it opens its file there, and so also closed before the folder goes
  // away, since members are destroyed in reverse order.
  Library lib = std::move(*Library::open(dir / "library.db"));
  // The tests pass this folder in as the place where drives appear, so the outcome doesn't depend
  // on what is mounted on the machine. Only "Here" is created in it, which makes any path below
  // "Away" belong to a drive that isn't connected.
  fs::path volumes = dir / "Volumes";
  Roots() { dir.mkdir("Volumes/Here"); }
};

TEST_F(Roots, PartitionTellsMissingDisconnectedAndRefused) {
  const auto ok = dir.mkdir("Music").string();
  const auto locked = dir.mkdir("Locked").string();
  // The folder does exist; only the hook makes it unreadable. That is what separates Unreadable
  // from NotFound here, and it works even for a user whom file permissions wouldn't stop.
  Refuse refuse({locked});
  // One root for each outcome. The skipped ones come back in the order given, which the indexes
  // below rely on: Gone, then Away, then the locked folder.
  const auto r = sc::partition_roots_in({ok, (dir / "Gone").string(), (volumes / "Away/Music").string(), locked}, volumes);
  EXPECT_EQ(r.reachable, (std::vector<fs::path>{ok}));
  ASSERT_EQ(r.skipped.size(), 3u);
  EXPECT_EQ(r.skipped[0], (sc::SkippedRoot{(dir / "Gone").string(), sc::SkippedRoot::Reason::NotFound, std::nullopt}));
  EXPECT_EQ(r.skipped[1].reason, sc::SkippedRoot::Reason::NotConnected);
  EXPECT_EQ(r.skipped[1].volume, "Away");
  EXPECT_EQ(r.skipped[2].reason, sc::SkippedRoot::Reason::Unreadable);
  // An unreadable root is in both lists: among the skipped ones for the message, and here as a
  // bare path. A missing folder or an absent drive isn't a refusal and stays out.
  EXPECT_EQ(r.refused, (std::vector<std::string>{locked}));
}

TEST_F(Roots, ResolveRecordsRefusalsAndRefusesWhatCannotBeScanned) {
  // No roots given and none in the library.
  auto none = sc::resolve_roots_in(lib, {}, volumes);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().kind(), "invalid");
  EXPECT_EQ(none.error().message(), "No folders to scan. Add a folder first.");

  // With no reachable root left the whole call fails, and the message gives each root a line with
  // its own reason.
  const auto gone = (dir / "Gone").string();
  const auto away = (volumes / "Away").string();
  auto unreachable = sc::resolve_roots_in(lib, {gone, away}, volumes);
  ASSERT_FALSE(unreachable);
  EXPECT_EQ(unreachable.error().kind(), "roots_unreachable");
  EXPECT_EQ(unreachable.error().message(), gone + " (not found)\n" + away + " (drive not connected: Away)");
  EXPECT_EQ(unreachable.error().skipped_roots().size(), 2u);

  // A refused root joins "roots_refused" and leaves it once it reads again;
  // refusals of other roots stay.
  const auto music = dir.mkdir("Music").string();
  const auto locked = dir.mkdir("Locked").string();
  // Seeds a refusal for a path that neither call below mentions. It has to survive both, which
  // shows that resolving updates the entries of the roots it looked at and doesn't rewrite the
  // list.
  ASSERT_TRUE(library::query::set_meta(lib, library::query::keys::roots_refused, R"(["/elsewhere"])"));
  {
    // The refusal lasts for this block only. The same call after it finds the folder readable
    // again, and that is what takes the entry out.
    Refuse refuse({locked});
    auto r = sc::resolve_roots_in(lib, {music, locked}, volumes);
    // One readable root is enough to succeed; the locked one is recorded without failing the call.
    ASSERT_TRUE(r);
    EXPECT_EQ(sc::refused_roots(lib).value(), (std::vector<std::string>{"/elsewhere", locked}));
  }
  ASSERT_TRUE(sc::resolve_roots_in(lib, {music, locked}, volumes));
  EXPECT_EQ(sc::refused_roots(lib).value(), (std::vector<std::string>{"/elsewhere"}));

  // Without given roots: the enabled project roots only.
  ASSERT_TRUE(library::query::add_root(lib, music, RootKind::projects));
  // The formerly locked folder now goes in as a sample root, so the two lookups below must each
  // find one folder and leave out the other's.
  ASSERT_TRUE(library::query::add_root(lib, locked, RootKind::samples));
  EXPECT_EQ(sc::resolve_roots_in(lib, {}, volumes)->reachable, (std::vector<fs::path>{music}));
  EXPECT_EQ(sc::sample_roots_in(lib, volumes)->reachable, (std::vector<fs::path>{locked}));
}

// Times are passed to the throttle by hand, so the cases run without sleeping. They share one
// throttle and must stay in order, as each answer depends on when the last report was let through.
TEST(ScanProgress, ThrottleKeepsTheFirstAndTheLastParse) {
  sc::ProgressThrottle t(std::chrono::milliseconds(250));
  const auto t0 = std::chrono::steady_clock::now();
  using P = library::scan::ScanProgress;
  auto at = [&](int ms) { return t0 + std::chrono::milliseconds(ms); };
  struct Case {
    P p;
    int ms;
    bool sent;
  };
  // With 250 ms between reports: 0 is the first and goes; 100 is too soon; 260 is due; 300 is 40
  // ms later and held. 310 is early too but goes, being parse 4 of 4. At 320, 0 of 0 doesn't count
  // as a finished parse, and at 330 a finished samples phase gets no exception. 600 is 290 ms
  // after the last one sent, so it goes.
  const std::vector<Case> cases = {
      {P{"", "discover", 0, 0, 0, false}, 0, true},  {P{"", "parse", 0, 4, 0, false}, 100, false},
      {P{"a", "parse", 1, 4, 0, false}, 260, true},  {P{"b", "parse", 2, 4, 0, false}, 300, false},
      {P{"c", "parse", 4, 4, 0, false}, 310, true},  {P{"", "parse", 0, 0, 0, false}, 320, false},
      {P{"", "samples", 5, 5, 0, false}, 330, false}, {P{"", "samples", 6, 9, 0, false}, 600, true},
  };
  for (const auto& c : cases) EXPECT_EQ(t.admit(c.p, at(c.ms)), c.sent) << c.p.phase << " " << c.ms;
}

// The user-scan driver with a fake scanner: what reaches the channel, in
// which order, and who is told afterwards.
struct Driver : ::testing::Test {
  TempDir dir;
  fs::path db = dir / "library.db";
  std::string music = dir.mkdir("Music").string();
  state::ScanSlot slot = std::make_shared<state::ScanSlotData>();
  std::shared_ptr<state::PendingUserScansData> pending = std::make_shared<state::PendingUserScansData>();
  // Guards `events`: in the queued test the driver runs on a thread of its own and appends while
  // the test polls types().
  std::mutex m;
  std::vector<dto::ScanEvent> events;
  std::vector<library::scan::ScanOptions> seen_options;
  std::optional<library::LibraryError> fail_with;
  bool report_cancelled = false;
  int after = 0;
  // The sending half is copied into each context and the receiving half stays here, so wakes() can
  // count what any of the runs sent.
  std::pair<channel::Sender<analysis_bg::Wake>, channel::Receiver<analysis_bg::Wake>> wake =
      channel::make<analysis_bg::Wake>();

  // Builds a fresh context on each call. Its functions capture the fixture and read `fail_with`
  // and `report_cancelled` when the scan runs, so a test may set those before or after making the
  // context, but the context mustn't outlive the fixture.
  sc::ScanContext context(bool force = false) {
    sc::ScanContext c;
    c.roots = {music};
    c.force = force;
    c.catalog_slot = std::make_shared<state::SharedCatalog>();
    c.load = empty_catalog;
    c.volumes = dir / "Volumes";
    // Looks below the temporary folder, so a Serum folder installed on the machine can't change
    // the result.
    c.serum = [this] { return library::serum_folder::locate(dir / "home", dir / "system"); };
    c.chain_roots = [this](Library&) -> library::Result<std::vector<fs::path>> { return std::vector<fs::path>{dir / "Racks"}; };
    c.analysis_wake.emplace(wake.first);
    c.after_pass = [this] { ++after; };
    // Takes the place of the real scan: it notes the options it was given, reports progress, and
    // then fails or returns a fixed report. The size of `seen_options` therefore also tells how
    // often the driver got as far as scanning.
    c.scanner = [this](Library&, const auto&, const library::scan::ScanOptions& o, const std::atomic<bool>& cancel,
                       const library::scan::ProgressFn& progress) -> library::Result<library::scan::ScanReport> {
      seen_options.push_back(o);
      // Four reports in a row: discover 0 of 3, then parse 1, 2 and 3 of 3. Sent this quickly, the
      // middle two are held back by the throttle, so the tests expect two "progress" events.
      for (std::size_t i = 0; i <= 3; ++i) progress({"", i == 0 ? "discover" : "parse", i, 3, 0, false});
      // Failing after the reports means that a failed run still has "progress" events in front of
      // "failed".
      if (fail_with) return std::unexpected(*fail_with);
      library::scan::ScanReport r;
      r.scan_id = 7;
      r.projects_seen = 3;
      r.parsed = 3;
      // Either the test asks for a cancelled report, or the driver's own cancel flag was really
      // set by the time the scan ended.
      r.cancelled = report_cancelled || cancel.load();
      r.left_out = {"/x/Library"};
      return r;
    };
    return c;
  }
  sc::EventSink sink() {
    return [this](const dto::ScanEvent& e) {
      std::lock_guard l(m);
      events.push_back(e);
    };
  }
  std::vector<std::string> types() {
    std::lock_guard l(m);
    std::vector<std::string> out;
    for (const auto& e : events) out.push_back(type_of(e));
    return out;
  }
  // Empties the channel while counting, so each call gives the wakes since the last call and not a
  // running total.
  std::size_t wakes() {
    std::size_t n = 0;
    while (wake.second.try_recv()) ++n;
    return n;
  }
  // Claims the slot as a user scan without waiting. The result is dereferenced unchecked, so the
  // slot must be free: a run that kept its claim would break the next call. The second member is
  // empty because nothing was queued.
  sc::ScanPress claimed() {
    return sc::ScanPress{std::move(*state::claim_scan(slot, false, std::chrono::milliseconds(0))), std::nullopt};
  }
};

TEST_F(Driver, ClaimedScanReportsProgressThenDoneAndWakesTheWorkers) {
  sc::run_pressed_scan(db, claimed(), sink(), context(true));
  EXPECT_EQ(types(), (std::vector<std::string>{"progress", "progress", "done"}));
  const auto& done = std::get<dto::ScanEvent::Done>(events.back().value);
  EXPECT_EQ(done.summary.parsed, 3u);
  EXPECT_EQ(done.summary.scan_id, 7);
  EXPECT_EQ(std::get<dto::ScanEvent::Progress>(events[1].value).done, 3u);  // the last parse always goes
  ASSERT_EQ(seen_options.size(), 1u);
  EXPECT_EQ(seen_options[0].roots, (std::vector<fs::path>{music}));
  EXPECT_TRUE(seen_options[0].force);
  // A user's scan doesn't give way to others, unlike the background pass in the queued test, which
  // is asked to stop.
  EXPECT_FALSE(seen_options[0].preemptible);
  EXPECT_EQ(seen_options[0].chain_roots, (std::vector<fs::path>{dir / "Racks"}));
  // The location is passed on even though nothing is installed there; only the folder inside it is
  // absent.
  ASSERT_TRUE(seen_options[0].serum.has_value());
  EXPECT_FALSE(seen_options[0].serum->serum2.has_value());
  // The claim was moved into the run and is given up by the time the run returns.
  EXPECT_FALSE(slot->handle.has_value());
  EXPECT_EQ(wakes(), 1u);
  EXPECT_EQ(after, 1);
  // The scanned folder became a project root.
  auto lib = Library::open(db);
  EXPECT_EQ(library::query::root_kind(*lib, music).value(), RootKind::projects);
}

TEST_F(Driver, FailuresAndCancelledScans) {
  // A scan that fails sends "failed" and wakes nobody.
  fail_with = library::LibraryError::db("disk I/O error");
  sc::run_pressed_scan(db, claimed(), sink(), context());
  // Only the last event is checked, as the fake scanner reports progress before it fails.
  EXPECT_EQ(types().back(), "failed");
  const auto& failed = std::get<dto::ScanEvent::Failed>(events.back().value);
  EXPECT_EQ(failed.kind, "library");
  EXPECT_TRUE(failed.skipped_roots.empty());
  EXPECT_EQ(wakes(), 0u);
  // `after` isn't reset between the parts of this test. It stays 0 through the three failures,
  // which is why the cancelled run at the end brings it to exactly 1.
  EXPECT_EQ(after, 0);
  EXPECT_FALSE(slot->handle.has_value());

  // A library that cannot be written is a library failure in SQLite's words.
  fail_with = library::LibraryError(library::LibraryError::Db{8, 8, "attempt to write a readonly database"});
  events.clear();
  sc::run_pressed_scan(db, claimed(), sink(), context());
  ASSERT_EQ(types().back(), "failed");
  EXPECT_EQ(std::get<dto::ScanEvent::Failed>(events.back().value).kind, "library");
  EXPECT_EQ(std::get<dto::ScanEvent::Failed>(events.back().value).message,
            "database error: attempt to write a readonly database");

  // Roots that vanished before the scan could start: "failed" with them.
  fail_with.reset();
  // Works because the folder is empty: remove() doesn't delete a folder with something in it. With
  // the scanner's failure reset just above, the missing root is the only thing left that can fail.
  fs::remove(music);
  events.clear();
  sc::run_pressed_scan(db, claimed(), sink(), context());
  // No "progress" comes before it, so the run ended before the scanner was called.
  EXPECT_EQ(types(), (std::vector<std::string>{"failed"}));
  EXPECT_EQ(std::get<dto::ScanEvent::Failed>(events.back().value).kind, "roots_unreachable");
  EXPECT_EQ(std::get<dto::ScanEvent::Failed>(events.back().value).skipped_roots.size(), 1u);

  // A cancelled scan reports its real counts and still wakes the workers.
  dir.mkdir("Music");
  events.clear();
  report_cancelled = true;
  sc::run_pressed_scan(db, claimed(), sink(), context());
  EXPECT_EQ(types().back(), "cancelled");
  EXPECT_EQ(std::get<dto::ScanEvent::Cancelled>(events.back().value).summary.parsed, 3u);
  EXPECT_EQ(wakes(), 1u);
  EXPECT_EQ(after, 1);
}

TEST_F(Driver, QueuedScanWaitsForTheSlotOrIsCancelled) {
  // The cancelled round comes first, and the second round starts from what it left behind. A claim
  // or a pending entry that stayed would keep the second round from queueing its scan.
  for (const bool cancel : {true, false}) {
    events.clear();
    std::optional<state::ScanClaim> holder;  // a background pass
    holder.emplace(std::move(*state::claim_scan(slot, true, std::chrono::milliseconds(0))));
    // The background pass holds the slot and the wait is zero, so this request can't get the slot
    // at once and is queued instead.
    auto claim = state::claim_user_scan(slot, state::PendingUserScans::begin(pending), std::chrono::milliseconds(0));
    ASSERT_EQ(claim.kind, state::UserScanClaim::Kind::Queued);
    EXPECT_TRUE(holder->cancelled());  // asked to give way
    // A third request is refused while one waits.
    auto third = state::claim_user_scan(slot, state::PendingUserScans::begin(pending), std::chrono::milliseconds(0));
    EXPECT_EQ(state::claim_error_to_app(third.refused).message(), "Your scan is already waiting to run.");

    // Runs on its own thread because the call blocks until the slot is free or the wait is
    // cancelled. The queued claim is moved into the lambda and out again into the call, which is
    // why the lambda is mutable.
    auto run = std::async(std::launch::async, [&, press = sc::ScanPress{std::nullopt, std::move(claim.queued)}]() mutable {
      sc::run_pressed_scan(db, std::move(press), sink(), context());
    });
    while (types().empty()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // By now the "queued" event has arrived, so the scan is known to be waiting. When cancelling,
    // the holder keeps the slot until the run has ended, so the cancel alone can have ended it;
    // otherwise letting go of the slot is what starts the scan.
    if (cancel) EXPECT_TRUE(state::PendingUserScans::request_cancel(pending));
    else holder.reset();
    run.get();
    if (cancel) {
      EXPECT_EQ(types(), (std::vector<std::string>{"queued", "cancelled"}));
      // The scan never started, so there are no counts to report and the fixed "given up" summary
      // is sent. A scan stopped midway reports its real counts instead.
      EXPECT_EQ(std::get<dto::ScanEvent::Cancelled>(events.back().value).summary, dto::ScanSummaryDto::given_up());
      EXPECT_EQ(wakes(), 0u);
      // Only now does the background pass let go, so that the next round can claim the slot and
      // the check for an empty slot below holds.
      holder.reset();
    } else {
      EXPECT_EQ(types(), (std::vector<std::string>{"queued", "progress", "progress", "done"}));
      EXPECT_EQ(wakes(), 1u);
    }
    // Both the flag and the count must be back at rest, or later requests would be turned away as
    // if a scan were still waiting.
    EXPECT_FALSE(pending->queued);
    EXPECT_EQ(pending->count, 0u);
    EXPECT_FALSE(slot->handle.has_value());
  }
}

TEST_F(Driver, SampleRootsLeftOutRootsAndWorkerSetting) {
  const auto samples = dir.mkdir("Samples").string();
  const auto locked = dir.mkdir("LockedSamples").string();
  {
    auto lib = Library::open(db);
    ASSERT_TRUE(library::query::add_root(*lib, samples, RootKind::samples));
    ASSERT_TRUE(library::query::add_root(*lib, locked, RootKind::samples));
    // A leading plus sign is accepted: "+4" is read as 4 workers.
    ASSERT_TRUE(library::query::set_meta(*lib, library::query::keys::scan_jobs, "+4"));
  }
  auto ctx = context();
  // Added beside the readable Music folder, so the scan goes ahead without it. It reaches the
  // scanner as a left-out root and the page as a skipped one.
  ctx.roots.push_back((dir / "Volumes/Away").string());
  {
    Refuse refuse({locked});
    sc::run_pressed_scan(db, claimed(), sink(), ctx);
  }
  ASSERT_EQ(seen_options.size(), 1u);
  const auto& o = seen_options[0];
  EXPECT_EQ(o.jobs, 4u);
  // Only the readable sample folder is passed on. The locked one doesn't fail the scan; it turns
  // up among the skipped roots below.
  EXPECT_EQ(o.sample_roots, (std::vector<std::string>{samples}));
  EXPECT_EQ(o.left_out_roots, (std::vector<fs::path>{dir / "Volumes/Away"}));
  const auto& done = std::get<dto::ScanEvent::Done>(events.back().value);
  // The skipped project root comes first and the skipped sample root after it, in one list.
  ASSERT_EQ(done.summary.skipped_roots.size(), 2u);
  EXPECT_EQ(done.summary.skipped_roots[0].reason, dto::SkippedRootReasonDto::NotConnected);
  EXPECT_EQ(done.summary.skipped_roots[1].path, locked);
  EXPECT_EQ(done.summary.left_out, (std::vector<std::string>{"/x/Library"}));

  // "four" is not a number: automatic.
  {
    auto lib = Library::open(db);
    ASSERT_TRUE(library::query::set_meta(*lib, library::query::keys::scan_jobs, "four"));
  }
  sc::run_pressed_scan(db, claimed(), sink(), context());
  EXPECT_EQ(seen_options.back().jobs, std::nullopt);
}

// ---- roots, default folders, preview ----

struct RootCommands : ::testing::Test {
  TempDir dir;
  fs::path db = dir / "library.db";
};

TEST_F(RootCommands, AddRefusesWhatItCannotTakeAndListsEveryKind) {
  const auto projects = dir.mkdir("Projects").string();
  const auto samples = dir.mkdir("Samples").string();
  const auto file = dir.write("notes.txt", "x").string();
  struct Refusal {
    std::string path;
    std::optional<RootKind> kind;
    std::string message;
  };
  // Puts Samples in first, so the last case below asks for a folder that is already a root of
  // another kind. Asking again for the same kind is no error, as the end of the test shows.
  ASSERT_TRUE(sc::add_root_core(db, samples, RootKind::samples));
  // A missing kind means a project root, which is why the Samples case clashes although it names
  // no kind.
  const std::vector<Refusal> refusals = {
      {file, std::nullopt, "\u201cnotes.txt\u201d isn't a folder Quorvelle can find. Choose another one."},
      {(dir / "Nowhere").string(), RootKind::samples, "\u201cNowhere\u201d isn't a folder Quorvelle can find. Choose another one."},
      {samples, std::nullopt, "\u201cSamples\u201d is already listed under Sample folders. Remove it there first."},
  };
  for (const auto& r : refusals) {
    auto out = sc::add_root_core(db, r.path, r.kind);
    ASSERT_FALSE(out) << r.path;
    EXPECT_EQ(out.error().kind(), "invalid");
    EXPECT_EQ(out.error().message(), r.message);
  }
  auto added = sc::add_root_core(db, projects, std::nullopt);
  ASSERT_TRUE(added);
  // The answer is the full list after the change, so the sample root added earlier is in it too.
  ASSERT_EQ(added->size(), 2u);
  EXPECT_EQ((*added)[0].path, projects);
  EXPECT_EQ((*added)[0].kind, dto::RootKindDto::Projects);
  EXPECT_EQ(sc::add_root_core(db, projects, RootKind::projects).value(), *added);  // again: unchanged

  // Removing a path that is no root changes nothing.
  EXPECT_EQ(sc::remove_root_core(db, "/not/a/root").value(), *added);
  EXPECT_EQ(sc::remove_root_core(db, projects)->size(), 1u);
}

// Every way a folder becomes a root refuses the same folders: the library's
// own add, the add command (also where it would switch a default folder on),
// a scan of given roots, and the preview before an add.
TEST_F(RootCommands, SystemFoldersAreRefusedByEveryWayIn) {
  const auto outside = dir.mkdir("outside");
  // These two links lie inside the user's own folder but lead to system folders, so a check of the
  // written path alone would let them through.
  fs::create_directory_symlink("/", dir / "to-root");
  fs::create_directory_symlink("/etc", dir / "to-etc");
  const std::string system = "That folder belongs to the system or an app, not to you. Pick one of your own folders.";
  struct Refusal {
    std::string path;
    std::optional<RootKind> kind;
    std::string message;
  };
  std::string climbing = outside.string();
  // Adds one "/.." for each element of the path. For /tmp/x/outside the elements are "/", "tmp",
  // "x" and "outside", so four are added where three reach the top; the extra one does no harm, as
  // the parent of "/" is "/".
  for (auto depth = std::distance(outside.begin(), outside.end()); depth > 0; --depth) climbing += "/..";
  const std::vector<Refusal> refusals = {
      {"/", std::nullopt, system},
      {"/etc", RootKind::samples, system},
      {"/proc/self", std::nullopt, system},
      {"/usr/share", RootKind::presets, system},
      {(dir / "to-root").string(), std::nullopt, system},
      {(dir / "to-etc").string(), RootKind::samples, system},
      {climbing, std::nullopt, system},
      {"Samples", RootKind::samples, "Quorvelle needs the folder's full location."},
      {".", std::nullopt, "Quorvelle needs the folder's full location."},
  };
  // Works on the same database file as `lib` below, so a root stored by one of the commands would
  // show up in the final listing.
  Table table(db);
  auto lib = std::move(*Library::open(db));
  for (const auto& r : refusals) {
    // The library's own add needs a kind, so a missing one becomes projects here, as the add
    // command would take it.
    const auto kind = r.kind.value_or(RootKind::projects);
    const std::vector<std::expected<std::vector<dto::RootDto>, AppError>> adds = {
        sc::add_root_core(db, r.path, r.kind), folders::add_root_or_default_core(db, r.path, r.kind, {}, std::nullopt)};
    for (const auto& out : adds) {
      ASSERT_FALSE(out) << r.path;
      EXPECT_EQ(out.error().kind(), "invalid") << r.path;
      EXPECT_EQ(out.error().message(), r.message) << r.path;
    }
    auto direct = library::query::add_root(lib, r.path, kind);
    ASSERT_FALSE(direct) << r.path;
    EXPECT_EQ(direct.error().message(), r.message) << r.path;
    // Such a folder fails the call with the same message as an add; it isn't treated as a root
    // that merely can't be reached and gets skipped.
    auto resolved = sc::resolve_roots_in(lib, {r.path}, dir / "Volumes");
    ASSERT_FALSE(resolved) << r.path;
    EXPECT_EQ(resolved.error().message(), r.message) << r.path;
    // As a page or a script sends them: refused before anything is walked or stored.
    const Json kind_arg = r.kind ? Json(std::string(library::query::root_kind_word(*r.kind))) : Json(nullptr);
    // The expected answer is built from the same error type, so the whole JSON text is compared,
    // kind and message included.
    const std::string refused_as = AppError::invalid(r.message).to_json_text();
    for (const auto& [name, args] : std::vector<std::pair<std::string, Json>>{
             {"add_root_cmd", Json{{"path", r.path}, {"kind", kind_arg}}},
             {"start_scan", Json{{"roots", {r.path}}, {"force", false}, {"onEvent", 1}}},
             {"folder_preview", Json{{"path", r.path}}}}) {
      const auto answer = table.call(name, args.dump());
      EXPECT_FALSE(answer.ok) << name << " " << r.path;
      EXPECT_EQ(answer.json, refused_as) << name << " " << r.path;
    }
  }
  EXPECT_TRUE(library::query::list_roots(lib, std::nullopt)->empty());
  // The refused scans sent nothing: their error came as the answer of the call and never as an
  // event on the channel.
  EXPECT_EQ(table.counter->sent, 0);
}

// One folder under any spelling is one root, kept under its own path; a scan
// of given roots keeps them so too, and removing takes any spelling.
TEST_F(RootCommands, EachFolderIsOneRootUnderEverySpelling) {
  // Keeps whatever reads HOME during the scan away from the home folder of whoever runs the tests.
  testing_support::ScopedEnv home("HOME", (dir / "home").string());
  const auto samples = dir.mkdir("Music/Samples");
  fs::create_directory_symlink(samples, dir / "linked");
  for (const auto& spelling : {(dir / "linked").string(), (dir / "Music/../Music/./Samples/").string(), samples.string()})
    ASSERT_TRUE(sc::add_root_core(db, spelling, RootKind::samples)) << spelling;
  // Adds the folder a fourth time, as a way to get the current list. Repeats succeed without
  // complaint, so only the size of the list shows that they all became one root.
  auto roots = sc::add_root_core(db, samples.string(), RootKind::samples);
  ASSERT_TRUE(roots);
  ASSERT_EQ(roots->size(), 1u);
  // The expected path is made canonical as well, because the temporary folder may itself be
  // reached through a link.
  EXPECT_EQ((*roots)[0].path, fs::canonical(samples).string());

  // A scan's given root, written with ".." and through a link.
  const auto projects = dir.mkdir("Music/P");
  fs::create_directory_symlink(dir / "Music", dir / "music-link");
  {
    auto lib = std::move(*Library::open(db));
    // Step by step: music-link leads to Music, P goes into it, the two ".." climb back to the
    // temporary folder, and Music/P goes down again without the link.
    auto resolved = sc::resolve_roots_in(lib, {(dir / "music-link/P/../../Music/P").string()}, dir / "Volumes");
    ASSERT_TRUE(resolved);
    EXPECT_EQ(resolved->reachable, (std::vector<fs::path>{fs::canonical(projects)}));
  }
  std::vector<dto::ScanEvent> events;
  // Sets no scanner, so this run doesn't use the Driver fixture's fake, and the project folder it
  // scans is empty.
  sc::ScanContext ctx;
  ctx.roots = {(dir / "music-link/P/../../Music/P").string()};
  ctx.volumes = dir / "Volumes";
  ctx.load = empty_catalog;
  ctx.chain_roots = [](Library&) -> library::Result<std::vector<fs::path>> { return std::vector<fs::path>{}; };
  ctx.serum = [this] { return library::serum_folder::locate(dir / "home", dir / "system"); };
  state::ScanSlot slot = std::make_shared<state::ScanSlotData>();
  sc::ScanPress press{std::move(*state::claim_scan(slot, false, std::chrono::milliseconds(0))), std::nullopt};
  sc::run_pressed_scan(db, std::move(press), [&](const dto::ScanEvent& e) { events.push_back(e); }, ctx);
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(type_of(events.back()), "done");
  // Removing a path that is no root changes nothing and returns the list, so it serves as a plain
  // read here. The two entries are the project folder, which the scan added, and the sample folder
  // from before.
  auto listed = sc::remove_root_core(db, "/no/such/root").value();
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[0].path, fs::canonical(projects).string());

  // Removing by another spelling removes that root: a link, a trailing slash, "..".
  for (const auto& spelling : {(dir / "music-link/P/").string(), (dir / "linked/../Samples").string()}) {
    // The second spelling only works if links are followed before "..": linked leads to
    // Music/Samples, its parent is Music, and Samples below that is the root. Shortening the text
    // first would give a Samples folder beside Music, which doesn't exist.
    const auto before = sc::remove_root_core(db, "/no/such/root").value().size();
    EXPECT_EQ(sc::remove_root_core(db, spelling)->size(), before - 1) << spelling;
  }
}

TEST_F(RootCommands, ProjectRootsKeepClearOfBounceFolders) {
  const auto exports = dir.mkdir("Music/Exports").string();
  {
    auto lib = Library::open(db);
    ASSERT_TRUE(library::bounces::add_folder(*lib, exports, 0));
  }
  const std::string inside = "That folder is one of your bounce folders, or inside one. Remove that bounce folder first, then add this one.";
  const std::string holds = "That folder holds one of your bounce folders. Project folders are watched for bounces anyway, so remove that bounce folder first.";
  // Three positions are tried against the bounce folder: the same folder, one inside it, and the
  // one that holds it. The first two share a message.
  EXPECT_EQ(sc::add_root_core(db, exports, std::nullopt).error().message(), inside);
  EXPECT_EQ(sc::add_root_core(db, dir.mkdir("Music/Exports/Sub").string(), std::nullopt).error().message(), inside);
  EXPECT_EQ(sc::add_root_core(db, (dir / "Music").string(), std::nullopt).error().message(), holds);
  // The folder just refused as a project root is accepted for samples, so the rule concerns
  // project roots only.
  EXPECT_TRUE(sc::add_root_core(db, (dir / "Music").string(), RootKind::samples));
}

TEST_F(RootCommands, RootsShowDisconnectedDrivesAndRefusedReading) {
  auto lib = std::move(*Library::open(db));
  // None of these three paths needs to exist to be stored. The drive's name is the first part
  // below /Volumes, and this one is unlikely enough not to be mounted where the tests run.
  ASSERT_TRUE(library::query::add_root(lib, "/Volumes/QuorvelleTestAway/Music", RootKind::projects));
  ASSERT_TRUE(library::query::add_root(lib, "/s", RootKind::samples));
  ASSERT_TRUE(library::query::add_root(lib, "/p", RootKind::presets));
  // Both paths are listed as refused, yet only the sample root may show it below, so the kind of
  // the root counts as well as the list.
  ASSERT_TRUE(library::query::set_meta(lib, library::query::keys::roots_refused, R"(["/p","/s"])"));
  const auto all = sc::roots_dto(lib, std::nullopt).value();
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[0].drive_not_connected, "QuorvelleTestAway");
  EXPECT_FALSE(all[1].read_refused);  // presets are never read in a refusable way
  EXPECT_TRUE(all[2].read_refused);
  EXPECT_EQ(sc::roots_dto(lib, RootKind::samples)->size(), 1u);
}

TEST_F(RootCommands, DefaultFoldersSwitchOnAndOff) {
  const auto vst3 = dir.mkdir("sys/Library/Audio/Plug-Ins/VST3");
  // The platform and both base folders are given explicitly, so the list is the macOS one whatever
  // system the test runs on, and it lies inside the temporary folder.
  const auto defaults = library::default_folders::list_for(plugin_db::bundles::Platform::MacOs, dir / "sys",
                                                           dir / "home", std::nullopt);
  const auto it = std::find_if(defaults.begin(), defaults.end(), [&](const auto& f) { return f.path == vst3; });
  ASSERT_NE(it, defaults.end());
  const auto id = it->id;
  // The iterator is used without a check, so the id must be in the list. Switching a folder off
  // keeps its entry and only changes the flag.
  auto enabled_of = [&](const std::vector<dto::DefaultFolderDto>& list) {
    return std::find_if(list.begin(), list.end(), [&](const auto& d) { return d.id == id; })->enabled;
  };
  auto off = folders::set_default_folder_enabled_core(db, defaults, id, false);
  ASSERT_TRUE(off);
  EXPECT_FALSE(enabled_of(*off));
  // Switching it off twice gives the same list as once.
  EXPECT_EQ(folders::set_default_folder_enabled_core(db, defaults, id, false).value(), *off);
  {
    auto lib = Library::open(db);
    // The setting keeps the ids of the folders that are switched off, so a folder that isn't named
    // there is on.
    EXPECT_EQ(library::query::string_list(*lib, library::default_folders::kSetting).value(), (std::vector<std::string>{id}));
  }
  auto unknown = folders::set_default_folder_enabled_core(db, defaults, "plugins.nothing", true);
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().message(), "plugins.nothing is not a default folder on this computer");

  // Adding the switched-off folder as a plug-in root switches it on instead.
  auto roots = folders::add_root_or_default_core(db, vst3.string(), RootKind::plugins, defaults);
  ASSERT_TRUE(roots);
  // No root was stored: the add only took the folder's id back out of the switched-off list.
  EXPECT_TRUE(roots->empty());
  EXPECT_TRUE(enabled_of(folders::default_folders_core(db, defaults).value()));
}

TEST(FolderPreview, PlacesAndProjectCounts) {
  TempDir dir;
  const auto home = dir / "home";
  for (const auto* name : {"A Project", "B Project"}) {
    testing_support::LiveSetBuilder set;
    set.open("Tracks").close();
    set.close();
    // Gives each project a folder of its own with one Live Set in it, such as "A Project/A
    // Project.als", so the preview has two projects to count.
    set.write(home / "Music" / name / (std::string(name) + ".als"));
  }
  // The home folder is passed in and not read from the environment; paths at or below it are
  // shortened to "~".
  const auto music = sc::folder_preview_core((home / "Music").string(), home).value();
  EXPECT_EQ(music.place, "~/Music");
  EXPECT_EQ(music.name, "Music");
  EXPECT_EQ(music.projects, 2u);
  EXPECT_FALSE(music.on_volume);
  EXPECT_EQ(sc::folder_preview_core(home.string(), home)->place, "~");
  const auto drive = sc::folder_preview_core("/Volumes/Drive/Music/Projects", home).value();
  // For a path on a drive, /Volumes is dropped and the drive's name leads the place:
  // /Volumes/Drive/Music/Projects becomes Drive, Music and Projects with arrows between.
  EXPECT_EQ(drive.place, "Drive \u25b8 Music \u25b8 Projects");
  EXPECT_TRUE(drive.on_volume);
  EXPECT_EQ(drive.name, "Projects");
  // Without a home folder there is nothing to shorten, and the path is shown as it is.
  EXPECT_EQ(sc::folder_preview_core("/srv/music", std::nullopt)->place, "/srv/music");
}

// One user scan through the command table: a folder of generated Live Sets is
// added as a root, scanned, and lands in the library; the channel gets
// progress, then done.
TEST(ScanCommands, AddRootThenStartScanFillsTheLibrary) {
  TempDir dir;
  testing_support::ScopedEnv home("HOME", (dir / "home").string());
  for (int i = 0; i < 3; ++i) {
    testing_support::LiveSetBuilder set;
    set.open("Tracks");
    set.open_track("AudioTrack", 1, "Drums " + std::to_string(i)).mixer(0.5).close();
    set.close();
    set.write(dir / "Music" / ("Song " + std::to_string(i) + " Project") / ("Song " + std::to_string(i) + ".als"));
  }
  auto app = state::AppState::make({dir / "library.db", {}});
  auto pool = std::make_shared<BlockingPool>(16, std::chrono::milliseconds(200));
  dispatch::Dispatcher d(commands::table(), dispatch::Context{app, nullptr}, pool);

  struct Recorder : dispatch::Channel {
    std::mutex m;
    std::vector<Json> sent;
    std::promise<void> finished;
    void send(const Json& message) override {
      std::lock_guard l(m);
      sent.push_back(message);
      const auto type = message["type"].get<std::string>();
      // The promise is fulfilled after the event is stored, so whoever waits on it finds the last
      // event in `sent`. It can be set only once, as a second set_value() throws, so one Recorder
      // serves one scan.
      if (type == "done" || type == "cancelled" || type == "failed") finished.set_value();
    }
  };
  auto rec = std::make_shared<Recorder>();
  auto done = rec->finished.get_future();
  const dispatch::ChannelResolver channels = [&](const Json&) -> std::expected<dispatch::ChannelPtr, std::string> {
    return rec;
  };
  auto call = [&](std::string_view name, const std::string& args) {
    std::promise<dispatch::Answer> p;
    auto f = p.get_future();
    EXPECT_TRUE(d.invoke(name, args, channels, [&](dispatch::Answer a) { p.set_value(std::move(a)); }));
    return f.get();
  };
  const auto music = (dir / "Music").string();
  // Names no kind, so the folder becomes a project root, as the answer shows.
  const auto added = call("add_root_cmd", Json{{"path", music}}.dump());
  ASSERT_TRUE(added.ok) << added.json;
  EXPECT_NE(added.json.find("\"kind\":\"projects\""), std::string::npos);

  // Names no roots either, so the scan takes the project root that was just added. The answer
  // comes when the scan has started, not when it is over, which is why the test then waits for the
  // last event.
  const auto started = call("start_scan", R"({"force":false,"onEvent":1})");
  ASSERT_TRUE(started.ok) << started.json;
  EXPECT_EQ(started.json, "null");
  // The time limit makes a stuck scan fail the test here; a plain wait would hang it for good.
  ASSERT_EQ(done.wait_for(std::chrono::seconds(60)), std::future_status::ready);
  std::vector<std::string> types;
  for (const auto& m : rec->sent) types.push_back(m["type"].get<std::string>());
  ASSERT_GE(types.size(), 2u);
  EXPECT_EQ(types.back(), "done") << rec->sent.back().dump();
  // Stops one short of the end, so everything before the final "done" must be progress. How many
  // there are depends on timing and isn't checked.
  for (std::size_t i = 0; i + 1 < types.size(); ++i) EXPECT_EQ(types[i], "progress");
  EXPECT_EQ(rec->sent.front()["phase"], "discover");
  EXPECT_EQ(rec->sent.back()["summary"]["parsed"], 3);

  auto lib = Library::open(dir / "library.db");
  SQLite::Statement s(lib->conn(), "SELECT count(*) FROM projects WHERE status = 'ok'");
  ASSERT_TRUE(s.executeStep());
  EXPECT_EQ(s.getColumn(0).getInt64(), 3);

  // While nothing runs, a scan of no folder at all is refused at once.
  const auto gone = call("start_scan", Json{{"roots", {(dir / "Nowhere").string()}}, {"force", true}, {"onEvent", 1}}.dump());
  EXPECT_FALSE(gone.ok);
  EXPECT_NE(gone.json.find("roots_unreachable"), std::string::npos);
  const auto status = call("background_status", "{}");
  // Compares the whole text, so the names, the order and the idle values of the fields are all
  // fixed here; a new field in the status means changing this line.
  EXPECT_EQ(status.json, R"({"watching":false,"state":"idle","pending":0,"last_pass_at":null,"presences_changed":0})");
}

}  // namespace
