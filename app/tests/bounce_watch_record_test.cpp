// Recording bounces: file events up to a settled file on a clock the test
// moves, with real files in temporary folders; the recording rules, export
// sessions, the launch catch-up and seen-until; the watcher's thread and its
// switch.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <fstream>
#include <map>
#include <thread>

#include "library/bounces/bounces.hpp"
#include "library/query/meta.hpp"
#include "library/query/roots.hpp"
#include "quorvelle_app_lib/bounce_watch.hpp"
#include "quorvelle_app_lib/state.hpp"
#include "testing/audio.hpp"
#include "testing/fs_hooks.hpp"
#include "testing/temp_dir.hpp"

namespace {

using namespace quorvelle_app_lib;
using namespace quorvelle_app_lib::bounce_watch;
using namespace std::chrono_literals;
namespace fs = std::filesystem;
using testing_support::FsHookScope;
using testing_support::TempDir;

// A mono 16-bit WAV of `seconds` of silence at 8 kHz; `cut` bytes short of
// what its header announces.
std::string wav(double seconds, std::size_t cut = 0) {
  // Frames are counted as whole numbers before doubling, so the byte count stays even for 16-bit
  // samples whatever the length: wav(11) gives 88,000 frames and 176,000 bytes of silence.
  const auto bytes = static_cast<std::size_t>(seconds * 8000) * 2;
  std::string out = testing_support::audio::wav_file(1, 16, 8000, 1, std::string(bytes, '\0'));
  // The header is already built for the full length, so cutting the tail leaves it announcing more
  // than the file holds, which is how a render still being written looks. `cut` must not exceed
  // the file's size, as the subtraction is unsigned.
  out.resize(out.size() - cut);
  return out;
}

// Each test gets its own folders and library file. The engine opens that library by path, while
// `lib` is the test's own handle on the same file, so rows are checked as they were stored. Events
// and ticks carry their instant as an argument. `clock` is what the engine reads when it asks for
// the time itself, and it stands at t0 until a test moves it.
struct Record : ::testing::Test {
  TempDir dir;
  fs::path db = dir / "library.db";
  fs::path bounces = dir.mkdir("Bounces");
  fs::path music = dir.mkdir("Music");
  Instant t0 = std::chrono::steady_clock::now();
  Instant clock = t0;
  std::vector<std::string> lines;
  std::vector<std::vector<std::int64_t>> passes;
  std::shared_ptr<BounceWatchStatus> status = std::make_shared<BounceWatchStatus>();
  live_apps::LiveRunning running = live_apps::LiveRunning::Running;
  // Declared after `db` because members are initialised in order and this opens that path.
  std::shared_ptr<library::Library> lib =
      std::make_shared<library::Library>(std::move(*library::Library::open(db)));

  Env env() {
    Env e;  // no Live preferences: no Live facts
    e.live_running = [this] { return running; };
    e.steady_now = [this] { return clock; };
    e.log = [this](std::string_view l) { lines.emplace_back(l); };
    // Only notes which row ids it was handed and returns an all-zero summary, so nothing gets
    // linked here. A request scoped by anything but rows makes std::get throw, which fails the
    // test.
    e.match_pass = [this](library::Library&, const match_pass::Request& r) -> std::expected<match_pass::Summary, std::string> {
      passes.push_back(*std::get<match_pass::Scope::Rows>(r.scope.value).ids);
      return match_pass::Summary{};
    };
    return e;
  }
  Engine engine() {
    return Engine(db, {{music, RootKind::ProjectRoot}, {bounces, RootKind::BounceRoot}}, env(), status);
  }
  // An absent row comes back as nullopt, and tests use that to show nothing was recorded. A failed
  // query throws out of value() instead of passing for an absent row.
  std::optional<library::bounces::Bounce> row(const fs::path& p) {
    return library::bounces::by_path(*lib, p.native()).value();
  }
  // Joins the outcomes in order into one string such as "caught,caught,no live". An empty string
  // stands for a tick that finished no file.
  static std::string word(const std::vector<Outcome>& out) {
    std::string s;
    for (const auto& o : out) {
      if (!s.empty()) s += ",";
      if (std::holds_alternative<Outcome::Caught>(o.value)) s += "caught";
      else if (std::holds_alternative<Outcome::Moved>(o.value)) s += "moved";
      else if (std::holds_alternative<Outcome::NotReady>(o.value)) s += "not ready";
      else s += o.skipped();
    }
    return s;
  }
  // Sets access and modification time alike. Creation time is not among what utimensat takes, so
  // tests that need an old one supply it through the metadata hook. A failed ASSERT leaves only
  // this helper, not the calling test.
  void set_times(const fs::path& p, std::int64_t unix_seconds) {
    const struct timespec times[2] = {{unix_seconds, 0}, {unix_seconds, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, 0), 0);
  }
  std::optional<std::string> meta(std::string_view key) { return library::query::get_meta(*lib, key).value(); }
};

TEST_F(Record, FilesWaitForTheirFormatAndGrowthRestartsTheWait) {
  Engine e = engine();
  const fs::path take = dir.write("Bounces/take.wav", wav(11));
  const fs::path flac = dir.write("Bounces/take.flac", "fLaC not really");
  e.on_path(take, t0);
  e.on_path(flac, t0);
  EXPECT_EQ(status->snapshot().settling, 2u);
  // The WAV is due 1.5 s after its event and the FLAC after 3 s. Each is probed 100 ms early and
  // then exactly on time, so the limit itself counts as settled.
  EXPECT_EQ(word(e.tick(t0 + 1400ms)), "");
  EXPECT_EQ(word(e.tick(t0 + 1500ms)), "caught");
  EXPECT_EQ(word(e.tick(t0 + 2900ms)), "");
  EXPECT_EQ(word(e.tick(t0 + 3000ms)), "caught");  // unreadable as audio: recorded without a length
  EXPECT_EQ(status->snapshot().settling, 0u);
  EXPECT_EQ(row(take)->link_route, "no_live");
  EXPECT_EQ(lines.back(), "bounce: caught, route=no_live, confidence=0.00, session of 2");
  EXPECT_EQ(row(flac)->duration_seconds, std::nullopt);

  // Still being written: a header that announces more than is there settles again.
  const fs::path growing = dir.write("Bounces/growing.wav", wav(11, 4000));
  e.on_path(growing, t0);
  EXPECT_EQ(word(e.tick(t0 + 1s)), "");
  dir.write("Bounces/growing.wav", wav(11, 2000));
  // Two seconds have passed since the event, more than a WAV needs, but the size differs from the
  // last look. The wait now runs from t0 + 2s to t0 + 3.5s.
  EXPECT_EQ(word(e.tick(t0 + 2s)), "");     // it grew: the wait starts again
  EXPECT_EQ(word(e.tick(t0 + 3500ms)), "");  // settled, yet incomplete: back into the table
  EXPECT_EQ(status->snapshot().settling, 1u);
  dir.write("Bounces/growing.wav", wav(11));
  EXPECT_EQ(word(e.tick(t0 + 4s)), "");
  // The final write was noticed at t0 + 4s, so the file is due 1.5 s later. Now that the header
  // and the length agree, it is recorded.
  EXPECT_EQ(word(e.tick(t0 + 5500ms)), "caught");

  // A file that never settles is given up after half an hour.
  const fs::path endless = dir.write("Bounces/endless.wav", wav(11, 10));
  e.on_path(endless, t0);
  dir.write("Bounces/endless.wav", wav(11, 5));
  // 1801 s is one second past the half hour. The entry leaves the table without an outcome or a
  // row, even though the file has grown since its event.
  EXPECT_EQ(word(e.tick(t0 + 1801s)), "");
  EXPECT_EQ(status->snapshot().settling, 0u);
  EXPECT_FALSE(row(endless));
  // Empty files never settle.
  e.on_path(dir.write("Bounces/empty.wav", ""), t0);
  // The event itself is turned away, so no tick is needed to clear the table.
  EXPECT_EQ(status->snapshot().settling, 0u);
}

TEST_F(Record, AMovedFileKeepsItsRowAndAReturningOneIsPresentAgain) {
  Engine e = engine();
  const fs::path take = dir.write("Bounces/take.wav", wav(11));
  e.on_path(take, t0);
  ASSERT_EQ(word(e.tick(t0 + 2s)), "caught");
  const auto recorded = row(take);
  dir.mkdir("Bounces/Album");
  const fs::path moved = bounces / "Album" / "take.wav";
  fs::rename(take, moved);
  // An event for a path with no file behind it marks the row missing at once, without settling.
  // This comes before the event for the new path, so the row is already missing when the same
  // contents turn up there.
  e.on_path(take, t0 + 3s);
  EXPECT_EQ(row(take)->state, "missing");
  e.on_path(moved, t0 + 3s);
  // The new path settles like any other file, two seconds after its event. The outcome is a move
  // rather than a catch, and the id checked next shows that the old row was carried over.
  EXPECT_EQ(word(e.tick(t0 + 5s)), "moved");
  EXPECT_EQ(row(moved)->id, recorded->id);

  // Back unchanged at a path whose row was missing: present again, nothing new.
  const fs::path other = dir.write("Bounces/other.wav", wav(12));
  e.on_path(other, t0 + 6s);
  ASSERT_EQ(word(e.tick(t0 + 8s)), "caught");
  const std::string bytes = wav(12);
  fs::remove(other);
  e.on_path(other, t0 + 9s);
  ASSERT_EQ(row(other)->state, "missing");
  dir.write("Bounces/other.wav", bytes);
  // Rewriting the file gave it a fresh modification time. Putting back the one stored in the row
  // makes it look unchanged, so the event restores the row directly and nothing enters the table.
  set_times(other, row(other)->mtime);
  e.on_path(other, t0 + 10s);
  EXPECT_EQ(row(other)->state, "present");
  EXPECT_EQ(status->snapshot().settling, 0u);
}

TEST_F(Record, RecordingRulesForOldFilesProjectFoldersAndDismissedRows) {
  Engine e = engine();
  const fs::path old_take = dir.write("Bounces/old.wav", wav(11));
  set_times(old_take, background::unix_now() - 7200);
  // The file was really created a moment ago, so the hook reports a creation time two hours back
  // to match the modification time set above.
  std::map<fs::path, std::int64_t> births{{old_take, background::unix_now() - 7200}};
  FsHookScope hooks([&] {
    platform::fs::Hooks h;
    h.adjust = [&](const fs::path& p, platform::fs::Metadata& m) {
      if (const auto it = births.find(p); it != births.end()) m.birth_s = it->second;
    };
    return h;
  }());
  // In these calls the second argument says whether the file counts as lying in a bounce folder,
  // and the last is true for a live event and false for the catch-up.
  EXPECT_EQ(e.handle(old_take, true, false, true).skipped(), "old");   // a live event
  EXPECT_EQ(e.handle(old_take, true, false, false).skipped(), "");     // the catch-up has no such limit
  EXPECT_TRUE(row(old_take));

  // Without a Live document open, a render in a project folder is recorded
  // only when fresh and Live runs; in a bounce folder always.
  const fs::path song = dir.write("Music/song.wav", wav(11));
  running = live_apps::LiveRunning::NotRunning;
  // These engines have no preferences folder, so they find no Live document. What decides is
  // whether Live runs and whether the file comes from a live event: neither one alone is enough
  // for a project folder.
  Engine quiet(db, e.roots, env(), status);
  EXPECT_EQ(quiet.handle(song, false, false, true).skipped(), "no live");
  running = live_apps::LiveRunning::Running;
  Engine loud(db, e.roots, env(), status);
  EXPECT_EQ(loud.handle(song, false, false, false).skipped(), "no live");
  EXPECT_EQ(loud.handle(song, false, false, true).skipped(), "");

  // Three seconds is under the shortest length recorded, while the eleven used elsewhere is above
  // it.
  const fs::path short_take = dir.write("Bounces/short.wav", wav(3));
  EXPECT_EQ(e.handle(short_take, true, false, true).skipped(), "short");

  // A dismissed row is never recorded again.
  ASSERT_TRUE(library::bounces::forget(*lib, row(song)->id, 1));
  EXPECT_EQ(e.handle(song, false, false, true).skipped(), "dismissed");
  // The dismissal also holds at the event, so the file never reaches the table.
  e.on_path(song, t0);
  EXPECT_EQ(status->snapshot().settling, 0u);

  Engine nowhere(dir / "blocker/library.db", e.roots, env(), status);
  // A plain file now stands where the library's parent folder would have to be, so the library
  // cannot be opened and handle reports that instead of recording.
  dir.write("blocker", "x");
  EXPECT_EQ(nowhere.handle(song, true, false, true).skipped(), "library");
}

TEST_F(Record, RendersWithinThirtySecondsShareASessionMatchedAfterTheLast) {
  Engine e = engine();
  const fs::path one = dir.write("Bounces/one.wav", wav(11)), two = dir.write("Bounces/two.wav", wav(12));
  ASSERT_EQ(e.handle(one, true, false, true).skipped(), "");
  // Moves the time the engine reads for itself. The second render comes 10 s after the first,
  // inside the thirty-second window.
  clock = t0 + 10s;
  ASSERT_EQ(e.handle(two, true, false, true).skipped(), "");
  const auto a = row(one), b = row(two);
  EXPECT_EQ(a->session_id, b->session_id);
  // One entry, not two: the second render moved the session's deadline from t0 + 30s to t0 + 40s,
  // thirty seconds after the last render. The pass is due at that instant exactly, and both rows
  // go to it together.
  EXPECT_EQ(e.match_due_at, (std::map<std::int64_t, Instant>{{a->session_id, t0 + 40s}}));
  EXPECT_EQ(lines.back(), "bounce: caught, route=no_live, confidence=0.00, session of 2");
  e.match_due(t0 + 39s);
  EXPECT_TRUE(passes.empty());
  e.match_due(t0 + 40s);
  EXPECT_EQ(passes, (std::vector<std::vector<std::int64_t>>{{a->id, b->id}}));
  EXPECT_TRUE(status->snapshot().last_caught_at.has_value());
}

TEST_F(Record, CatchUpAndSeenUntil) {
  const fs::path before = dir.write("Bounces/before.wav", wav(11));
  const fs::path nested = dir.write("Bounces/Deep/er/nested.wav", wav(11));
  dir.write("Bounces/.hidden/skip.wav", wav(11));
  dir.write("Bounces/Thing.app/skip.wav", wav(11));
  const fs::path in_project = dir.write("Music/mix.wav", wav(11));
  ASSERT_TRUE(library::query::add_root(*lib, music.native(), library::query::RootKind::projects));
  lib->conn().exec("INSERT INTO projects(root_path, name, status, scanned_at, engine_version) VALUES ('" + music.native() +
                     "', 'mix', 'ok', 0, '0.1.0')");

  // The first launch ever only notes where it stands.
  {
    Engine e = engine();
    // With no seen-until stored there is no telling which files are new, so the files already
    // there are left alone and only the mark is written.
    EXPECT_TRUE(e.catch_up().empty());
    EXPECT_TRUE(meta("bounce_watch_seen_until"));
    EXPECT_FALSE(row(before));
  }
  // A later launch takes every file made since.
  ASSERT_TRUE(library::bounces::set_seen_until(*lib, background::unix_now() - 100));
  // The folder's time is thus later than both the seen-until set above and the project's
  // scanned_at of 0.
  set_times(music, background::unix_now());
  {
    Engine e = engine();
    // Two files from the bounce folder, then the one from the project folder. The files under
    // .hidden and Thing.app yield no outcome at all, not even a skipped one, because those folders
    // are not entered.
    EXPECT_EQ(word(e.catch_up()), "caught,caught,no live");
    EXPECT_TRUE(row(before));
    EXPECT_TRUE(row(nested));
    EXPECT_FALSE(row(dir / "Bounces/.hidden/skip.wav"));
    EXPECT_FALSE(row(dir / "Bounces/Thing.app/skip.wav"));
    EXPECT_FALSE(row(in_project));  // no Live: not a bounce of a project folder
    EXPECT_FALSE(status->snapshot().checking);
  }

  // Seen-until never passes a file still settling, and stands still once events were lost.
  Engine e = engine();
  // The entry's last value, 1000, holds the mark back to 999, one second before it, so a launch
  // after a sudden quit would still find this file.
  e.settling["/b/x.wav"] = SettlingEntry{library::bounce_watch::AudioFormat::Wav, RootKind::BounceRoot, false, 1000};
  e.publish_settling();
  e.mark_seen();
  EXPECT_EQ(meta("bounce_watch_seen_until"), "999");
  e.on_rescan();
  // With the table empty nothing else holds the mark back, so its staying at 999 is due to the
  // lost events alone.
  e.settling.clear();
  e.publish_settling();
  e.mark_seen();
  EXPECT_EQ(meta("bounce_watch_seen_until"), "999");
  EXPECT_EQ(lines.back(), "bounce: the watcher lost events. The next launch's catch-up covers them");
}

TEST_F(Record, TheCatchUpNeverReadsAPlaceholder) {
  ASSERT_TRUE(library::bounces::set_seen_until(*lib, background::unix_now() - 100));
  const fs::path cloud = dir.write("Bounces/cloud.wav", wav(11));
  int reads = 0;
  platform::fs::Hooks h;
  // Only the metadata is changed. The file really holds its bytes, so a read would succeed and be
  // counted by the other hook, which lets every operation go on.
  h.adjust = [&](const fs::path& p, platform::fs::Metadata& m) {
    if (p == cloud) m.flags |= platform::fs::kFlagDataless;
  };
  h.fail = [&](platform::fs::Op op, const fs::path& p) -> std::optional<std::error_code> {
    if (op == platform::fs::Op::OpenRead && p == cloud) ++reads;
    return std::nullopt;
  };
  FsHookScope hooks(std::move(h));
  Engine e = engine();
  EXPECT_EQ(word(e.catch_up()), "unreadable");
  EXPECT_EQ(reads, 0);
  EXPECT_FALSE(row(cloud));
}

// The thread over a real channel: each change of the switch sets seen-until.
TEST_F(Record, EachSwitchChangeSetsSeenUntil) {
  // Atomic because the watcher's thread reads it while the test changes it.
  std::atomic<std::int64_t> now{5000};
  Env e = env();
  // The thread waits in real time, so it gets the real clock in place of the fixture's, which
  // stands still and is not made for use across threads.
  e.steady_now = [] { return std::chrono::steady_clock::now(); };
  e.unix_now = [&] { return now.load(); };
  // An hour's delay keeps the catch-up, which writes seen-until too, out of this test.
  e.catch_up_delay = 3600s;
  auto [tx, rx] = channel::make<BounceWatchMessage>();
  std::thread thread([&, rx = std::move(rx)]() mutable { run(db, e, status, rx, tx); });
  // Nothing signals that the thread has written, so the stored value is polled every 20 ms for up
  // to a minute. The closing check then reports the value actually found.
  const auto wait_for = [&](const std::string& value) {
    const auto give_up = std::chrono::steady_clock::now() + 60s;
    while (meta("bounce_watch_seen_until") != value && std::chrono::steady_clock::now() < give_up)
      std::this_thread::sleep_for(20ms);
    EXPECT_EQ(meta("bounce_watch_seen_until"), value);
  };
  // The setting is stored before the message goes out, since SettingChanged carries no value and
  // the thread has to read it from the library.
  ASSERT_TRUE(library::query::set_meta(*lib, "bounce_watch", "off"));
  (void)tx.send(BounceWatchMessage{BounceWatchMessage::SettingChanged{}});
  wait_for("5000");
  // A different time for the second change, so 6000 can only come from switching on and not from
  // the earlier write.
  now = 6000;
  ASSERT_TRUE(library::query::set_meta(*lib, "bounce_watch", "on"));
  (void)tx.send(BounceWatchMessage{BounceWatchMessage::SettingChanged{}});
  wait_for("6000");
  (void)tx.send(BounceWatchMessage{BounceWatchMessage::Stop{}});
  // Joined before the locals that the thread holds by reference go out of scope.
  thread.join();
  EXPECT_FALSE(status->snapshot().watching);
}

}  // namespace
