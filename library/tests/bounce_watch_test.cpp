/*
 * Checks the steps that lead from a file seen on disk to a decision about which set it was
 * rendered from. Settle holds a path until its size stops changing, candidate and is_package judge
 * paths, Sessions groups renders of one document that lie close in time, and decide picks a route,
 * a set and a confidence from collected facts. Times and facts are passed in as arguments, so the
 * tests never sleep and can check both sides of a limit. The document key from decide has the same
 * form, such as "set:/a.als", as the keys used in the session test.
 */
#include "library/bounces/bounce_watch.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

using namespace library::bounce_watch;
using namespace std::chrono_literals;
using std::filesystem::path;

// An arbitrary zero point; the tests use it only as the base that offsets are added to.
const Instant t0{};

TEST(BounceSettle, WaitsForTheSizeToSettle) {
  // Each path has two times: the first sight, which is returned and limits the total wait, and the
  // last size change, from which the settling wait is counted.
  Settle s;
  s.on_seen("/b/mix.wav", AudioFormat::Wav, 100, t0);
  s.on_seen("/b/mix.wav", AudioFormat::Wav, 100, t0 + 1s);  // same size: the wait does not restart
  EXPECT_TRUE(s.due(t0 + 1499ms).empty());
  // The wait is inclusive: at 1499 ms nothing is due, at 1500 ms the file is. due() also removes
  // what it returns, so a file is handed out once.
  auto due = s.due(t0 + 1500ms);
  ASSERT_EQ(due.size(), 1u);
  EXPECT_EQ(due[0].first, path("/b/mix.wav"));
  EXPECT_EQ(due[0].second, t0);
  EXPECT_TRUE(s.paths().empty());

  // A changed size restarts the wait and keeps the first sight.
  s.on_seen("/b/song.mp3", AudioFormat::Mp3, 10, t0);
  s.on_seen("/b/song.mp3", AudioFormat::Mp3, 20, t0 + 2s);
  EXPECT_EQ(s.find("/b/song.mp3")->first_seen, t0);
  EXPECT_EQ(s.find("/b/song.mp3")->changed, t0 + 2s);
  // The size changed at 2 s and MP3 waits 3 s, so the file is due at 5 s and not at 3 s. The time
  // handed out is still the first sight.
  EXPECT_TRUE(s.due(t0 + 4999ms).empty());
  due = s.due(t0 + 5s);
  ASSERT_EQ(due.size(), 1u);
  EXPECT_EQ(due[0].second, t0);

  // Waits by format: WAV and AIFF 1.5 s, FLAC and MP3 3 s.
  EXPECT_EQ(settle_wait(AudioFormat::Wav), 1500ms);
  EXPECT_EQ(settle_wait(AudioFormat::Aiff), 1500ms);
  EXPECT_EQ(settle_wait(AudioFormat::Flac), 3000ms);
  EXPECT_EQ(settle_wait(AudioFormat::Mp3), 3000ms);
}

TEST(BounceSettle, EmptyFilesAndGivingUp) {
  Settle s;
  s.on_seen("/b/empty.wav", AudioFormat::Wav, 0, t0);
  // A file of size zero never settles, however long its size stays the same; it stays in the list
  // until the limit is passed.
  EXPECT_TRUE(s.due(t0 + 1000s).empty());
  EXPECT_EQ(s.paths().size(), 1u);
  EXPECT_TRUE(s.due(t0 + 1800s).empty());
  EXPECT_EQ(s.paths().size(), 1u);  // exactly 30 minutes: still waiting
  EXPECT_TRUE(s.due(t0 + 1800s + 1ms).empty());
  EXPECT_TRUE(s.paths().empty());  // given up, not returned

  // `again` puts a path back with its first sight, so the limit keeps counting.
  s.again("/b/x.flac", AudioFormat::Flac, 5, t0 + 1790s, t0);
  EXPECT_TRUE(s.due(t0 + 1792s).empty());
  EXPECT_TRUE(s.due(t0 + 1801s).empty());
  EXPECT_TRUE(s.paths().empty());

  s.on_seen("/b/y.wav", AudioFormat::Wav, 5, t0);
  // Without forget this file would be due after 1.5 s.
  s.forget("/b/y.wav");
  EXPECT_TRUE(s.due(t0 + 10s).empty());
}

TEST(BounceSettle, DueInPathOrder) {
  Settle s;
  for (const char* p : {"/b/z.wav", "/b/a/b.wav", "/b/a.wav", "/b/B.wav", "/b/a b.wav"})
    s.on_seen(p, AudioFormat::Wav, 1, t0);
  // Paths compare element by element, not as plain text. Folder "a" sorts before the file "a
  // b.wav" because "a" is a prefix of that name, while in plain text the space would sort before
  // the slash. Capital B comes before small a.
  const std::vector<path> want = {"/b/B.wav", "/b/a/b.wav", "/b/a b.wav", "/b/a.wav", "/b/z.wav"};
  // Has to be read before due(), which takes the settled paths out.
  EXPECT_EQ(s.paths(), want);
  auto due = s.due(t0 + 2s);
  std::vector<path> got;
  for (auto& [p, at] : due) got.push_back(p);
  EXPECT_EQ(got, want);
}

TEST(BounceCandidate, Paths) {
  const path root = "/Users/me/Bounces";
  struct Case {
    std::string rel;
    std::optional<AudioFormat> want;
  };
  // Folder names to skip are matched by exact case: "Backup" is refused, "backup" accepted.
  // Extensions ignore case, both for audio files and for packages. A name starting with a dot
  // refuses the path, whether it is a file or a folder. "a/../mix.wav" is refused although it
  // would resolve to a file inside the root.
  const std::vector<Case> cases = {
      {"", std::nullopt},  // the root itself
      {"mix.wav", AudioFormat::Wav},
      {".take.wav", std::nullopt},
      {"Backup/mix.wav", std::nullopt},
      {"backup/mix.wav", AudioFormat::Wav},
      {"Mix.band/Audio.wav", std::nullopt},
      {"Samples/kick.wav", std::nullopt},
      {"Ableton Project Info/x.wav", std::nullopt},
      {".cache/mix.wav", std::nullopt},
      {"x.ogg", std::nullopt},
      {"Exports/mix.WAV", AudioFormat::Wav},
      {"x.aif", AudioFormat::Aiff},
      {"deep/er/song.flac", AudioFormat::Flac},
      {"a/../mix.wav", std::nullopt},
      {"caf/loop.caf", std::nullopt},
      {"Plug.COMPONENT/x.mp3", std::nullopt},
      {std::string("caf\xff/loop.wav"), std::nullopt},  // Linux names are bytes: not UTF-8 refuses
      {std::string("loop\xff.wav"), std::nullopt},
  };
  for (const auto& c : cases) {
    // Appending an empty path would add a trailing separator, so the root itself is passed
    // unchanged.
    const path p = c.rel.empty() ? root : root / c.rel;
    auto got = candidate(p, root, RootKind::BounceRoot);
    // Stops the test on a mismatch, because the checks below dereference the expected format.
    ASSERT_EQ(got.has_value(), c.want.has_value()) << c.rel;
    if (got) {
      EXPECT_EQ(got->format, *c.want) << c.rel;
      EXPECT_EQ(got->path, p);
      EXPECT_EQ(got->root_kind, RootKind::BounceRoot);
    }
  }
  EXPECT_FALSE(candidate("/Users/me/Other/mix.wav", root, RootKind::ProjectRoot));
  // The root must match as whole path elements: "BouncesX" starts with the same text as "Bounces"
  // but is a different folder.
  EXPECT_FALSE(candidate("/Users/me/BouncesX/mix.wav", root, RootKind::ProjectRoot));
  // The root itself may hold any bytes; only what lies below it is judged.
  const path odd_root = std::string("/Users/me/\xff");
  auto inside = candidate(odd_root / "mix.wav", odd_root, RootKind::ProjectRoot);
  ASSERT_TRUE(inside);
  EXPECT_EQ(inside->root_kind, RootKind::ProjectRoot);
}

TEST(BounceCandidate, Packages) {
  // Only the last extension counts, and its case does not matter: "x.app.old" is no package,
  // "y.Bundle" is. In ".app" the whole string is the name, so there is no extension to match.
  const std::vector<std::pair<std::string, bool>> cases = {
      {"Plug.COMPONENT", true}, {"Folder", false},     {"notes.txt", false}, {"Live.app", true},
      {"x.vst3", true},         {"x.clap", true},      {"y.Bundle", true},   {"Song.logicx", true},
      {"a.aaxplugin", true},    {"Music.musiclibrary", true}, {".app", false}, {std::string("x.app\xff"), false},
      {"x.app.old", false},
  };
  for (const auto& [name, want] : cases) EXPECT_EQ(is_package(name), want) << name;
}

TEST(BounceSessions, JoinWindow) {
  Sessions s;
  // Nothing has been recorded yet, so there is no session to join.
  EXPECT_FALSE(s.join("set:/a.als", 100));
  s.record(7, "set:/a.als", 100);
  // A render joins from 1 s before the recorded time up to 30 s after it, both ends included: 99
  // and 130 join, 98.5 and 130.5 do not. The join at 130 does not move the window, or 130.5 would
  // have joined as well.
  const std::vector<std::pair<double, bool>> cases = {
      {100, true}, {130, true}, {130.5, false}, {99, true}, {98.5, false}, {115, true},
  };
  for (auto [at, joins] : cases) EXPECT_EQ(s.join("set:/a.als", at), joins ? std::optional<std::int64_t>(7) : std::nullopt) << at;
  // Documents are kept apart by key: a matching time is not enough without a record for the same
  // document.
  EXPECT_FALSE(s.join("set:/b.als", 100));
  s.record(9, "set:/b.als", 200);
  EXPECT_EQ(s.join("set:/b.als", 205), 9);
  EXPECT_FALSE(s.join("set:/a.als", 205));
}

// Builds the answer of one log for a document that has a file. The default opening time of 1000 is
// what the times of recent files further down are compared with.
OpenAnswer saved(std::string log, std::optional<double> log_time, path p, double opened = 1000) {
  OpenAnswer a;
  a.log = std::move(log);
  a.log_time = log_time;
  a.kind = DocKind::Saved;
  a.path = std::move(p);
  a.opened_at = opened;
  return a;
}

TEST(BounceDecide, Decisions) {
  const double at = 10000;
  struct Case {
    const char* what;
    Facts facts;
    Route route;
    std::optional<path> set;
    double confidence;
  };
  // The facts build on one another by copying, so a later set carries all settings of the one it
  // starts from, and changing an early one changes several cases.
  Facts two_recent;
  two_recent.at = at;
  two_recent.answers = {saved("live11", at - 10, "/p/A.als"), saved("live12", at - 200, "/p/B.als")};

  // The second log is 400 s older than the render and the first is 390 s newer than it. Both
  // exceed 300 s, so the older answer is dropped and A.als is left as the only one.
  Facts old_and_new = two_recent;
  old_and_new.answers[1].log_time = at - 400;
  old_and_new.live_running = LiveRunning::Yes;
  Facts old_and_new_unknown = old_and_new;
  old_and_new_unknown.live_running = LiveRunning::Unknown;
  Facts old_and_new_no = old_and_new;
  old_and_new_no.live_running = LiveRunning::No;
  // Alone, an old log still answers while Live runs or may run.
  Facts old_alone = old_and_new;
  old_alone.answers = {old_and_new.answers[1]};

  // At the edges of the five-minute rule both answers stand.
  Facts edge_at = two_recent;
  edge_at.answers[1].log_time = at - 300;  // written exactly five minutes before the render
  Facts edge_gap = old_and_new;
  edge_gap.answers[0].log_time = at - 100;  // the other log exactly 300 s newer, not more
  edge_gap.answers[1].log_time = at - 400;

  // A fresh render while live_running says No cannot come from a document that still looks open,
  // so the log is not believed. If the document was closed, the program may have ended since the
  // render, and the answer stands.
  Facts fresh_no_live;
  fresh_no_live.at = at;
  fresh_no_live.fresh = true;
  fresh_no_live.live_running = LiveRunning::No;
  fresh_no_live.answers = {saved("live12", at - 1, "/p/A.als")};
  Facts fresh_no_live_closed = fresh_no_live;
  fresh_no_live_closed.answers[0].closed = true;

  Facts gone;
  gone.at = at;
  gone.answers = {saved("live12", at - 1, "/p/A.als")};
  gone.answers[0].file_exists = false;
  Facts present = gone;
  present.answers[0].file_exists = true;

  // A recent file with another path, made no earlier than the document was opened, means the set
  // was saved under a new name. The time 1000.0 equals the opening time and still counts, while
  // 999.5 is too early.
  Facts save_as = present;
  save_as.fresh = true;
  save_as.live_running = LiveRunning::Yes;
  save_as.answers[0].preferences_saved = true;
  save_as.recent = Recent{1000.0, "/p/A copy.als"};
  Facts same_recent = save_as;
  // The doubled slash is deliberate: paths are compared by element, so this is the same set and
  // not a save under another name.
  same_recent.recent = Recent{1000.0, "/p//A.als"};
  Facts recent_before_open = save_as;
  recent_before_open.recent = Recent{999.5, "/p/A copy.als"};

  // A restored document has no path of its own here, so the set comes from crashed_set.
  Facts crash;
  crash.at = at;
  crash.answers = {saved("live12", at - 1, "")};
  crash.answers[0].kind = DocKind::Restored;
  crash.crashed_set = path("/p/Crashed.als");
  Facts restored_no_set = crash;
  restored_no_set.crashed_set.reset();

  Facts unsaved_saved_as = restored_no_set;
  unsaved_saved_as.answers[0].kind = DocKind::Unsaved;
  unsaved_saved_as.fresh = true;
  // Made 200 s after the opening, so the document that had no file when the log was read is taken
  // to be this one.
  unsaved_saved_as.recent = Recent{1200.0, "/p/New.als"};

  // Confidences are compared exactly as doubles. With the set file gone the value is the next
  // double above 0.6, which is also what 0.9 - 0.3 gives; writing 0.6 would fail.
  const std::vector<Case> cases = {
      {"no answers", Facts{}, Route::NoLive, std::nullopt, 0},
      {"two logs within five minutes", two_recent, Route::Ambiguous, std::nullopt, 0},
      {"log written exactly 300 s before", edge_at, Route::Ambiguous, std::nullopt, 0},
      {"other log exactly 300 s newer", edge_gap, Route::Ambiguous, std::nullopt, 0},
      {"older log dropped, Live running", old_and_new, Route::LogOpen, path("/p/A.als"), 0.9},
      {"older log dropped, Live unknown", old_and_new_unknown, Route::LogOpen, path("/p/A.als"), 0.9},
      {"older log dropped, Live not running", old_and_new_no, Route::LogOpen, path("/p/A.als"), 0.9},
      {"old log alone", old_alone, Route::LogOpen, path("/p/B.als"), 0.9},
      {"fresh render, Live not running", fresh_no_live, Route::NoLive, std::nullopt, 0},
      {"fresh render, Live not running, closed document", fresh_no_live_closed, Route::LogOpen, path("/p/A.als"), 0.9},
      {"set file gone", gone, Route::LogOpen, path("/p/A.als"), 0.6000000000000001},
      {"set file present", present, Route::LogOpen, path("/p/A.als"), 0.9},
      {"saved as another set", save_as, Route::SaveAs, path("/p/A copy.als"), 0.8},
      {"recent is the same set", same_recent, Route::LogOpen, path("/p/A.als"), 0.9},
      {"recent made before the open", recent_before_open, Route::LogOpen, path("/p/A.als"), 0.9},
      {"crash restore", crash, Route::CrashRestore, path("/p/Crashed.als"), 0.75},
      {"unsaved new document saved since", unsaved_saved_as, Route::SaveAs, path("/p/New.als"), 0.7},
  };
  for (const auto& c : cases) {
    const Decision d = decide(c.facts);
    EXPECT_EQ(d.route, c.route) << c.what;
    EXPECT_EQ(d.set_path, c.set) << c.what;
    EXPECT_EQ(d.confidence, c.confidence) << c.what;
    if (d.route != Route::Unsaved) {
      EXPECT_FALSE(d.pending_key) << c.what;
    }
  }
  EXPECT_EQ(std::nextafter(0.6, 1.0), 0.6000000000000001);
  EXPECT_NE(0.6000000000000001, 0.6);

  // An unsaved document still open waits under a pending key; a closed one does not.
  Facts open_unsaved = restored_no_set;
  open_unsaved.answers[0].kind = DocKind::Unsaved;
  open_unsaved.answers[0].log = "/Users/me/Library/Preferences/Ableton/Live 12.1/Log.txt";
  open_unsaved.answers[0].opened_at = 1700000000.5;
  Decision d = decide(open_unsaved);
  EXPECT_EQ(d.route, Route::Unsaved);
  EXPECT_EQ(d.confidence, 0);
  // The key joins the log path and the opening time with three decimals. doc_key puts "pending:"
  // in front of it. Once the document is closed there is no pending key, and doc_key falls back to
  // the name of the route.
  EXPECT_EQ(d.pending_key, "/Users/me/Library/Preferences/Ableton/Live 12.1/Log.txt|1700000000.500");
  EXPECT_EQ(d.doc_key(), "pending:/Users/me/Library/Preferences/Ableton/Live 12.1/Log.txt|1700000000.500");
  open_unsaved.answers[0].closed = true;
  d = decide(open_unsaved);
  EXPECT_EQ(d.route, Route::Unsaved);
  EXPECT_FALSE(d.pending_key);
  EXPECT_EQ(d.doc_key(), "route:unsaved");
  EXPECT_EQ(decide(present).doc_key(), "set:/p/A.als");
}

TEST(BounceDecide, PendingKeys) {
  EXPECT_EQ(pending_key("log", 12.0), "log|12.000");
  EXPECT_EQ(pending_key("log", 12.3456), "log|12.346");
  // Split at the last bar, because the log part may contain bars itself. A missing bar, an empty
  // number or text that is not a number gives no result.
  EXPECT_EQ(parse_pending_key("a|b|12.500"), (std::pair<std::string, double>{"a|b", 12.5}));
  EXPECT_FALSE(parse_pending_key("a|b|x12"));
  EXPECT_FALSE(parse_pending_key("no bar"));
  EXPECT_FALSE(parse_pending_key("log|"));
  const std::vector<std::string_view> names = {"log_open", "save_as", "crash_restore", "saved_later",
                                               "unsaved",  "no_live", "ambiguous"};
  // The index is cast to Route, so this list must keep the order of the enum; a route inserted in
  // the middle shifts the names after it.
  for (std::size_t i = 0; i < names.size(); ++i) EXPECT_EQ(route_name(static_cast<Route>(i)), names[i]);
}

TEST(BounceDecide, PendingSavedAs) {
  const double opened = 1000;
  // Made 12 s after the opening, so the cases below can vary the closing time around it.
  const std::optional<Recent> recent = Recent{1012.0, "/p/Saved.als"};
  struct Case {
    const char* what;
    std::optional<double> closed_at;
    bool prefs;
    std::optional<Recent> recent;
    bool saved;
  };
  // A recent file counts if it was made no earlier than the opening and at most 2 s after the
  // closing: closed at 1010 passes for a file made at 1012, closed at 1009.5 does not. An open
  // document has no upper limit. Without written preferences or without a known time for the
  // recent file, nothing is concluded.
  const std::vector<Case> cases = {
      {"open document", std::nullopt, true, recent, true},
      {"made exactly 2 s after closing", 1010.0, true, recent, true},
      {"made 2.5 s after closing", 1009.5, true, recent, false},
      {"preferences not written", std::nullopt, false, recent, false},
      {"no recent list", std::nullopt, true, std::nullopt, false},
      {"recent file unexamined", std::nullopt, true, Recent{std::nullopt, "/p/Saved.als"}, false},
      {"recent made before opening", std::nullopt, true, Recent{999.0, "/p/Saved.als"}, false},
      {"recent made at the opening", std::nullopt, true, Recent{1000.0, "/p/Saved.als"}, true},
  };
  for (const auto& c : cases) {
    auto got = pending_saved_as(c.closed_at, c.prefs, c.recent, opened);
    EXPECT_EQ(got.has_value(), c.saved) << c.what;
    if (got) {
      EXPECT_EQ(*got, c.recent->path) << c.what;
    }
  }
}

}  // namespace
