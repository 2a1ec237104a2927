/*
 * Runs the matching passes against in-memory libraries and checks what they leave behind: rows in
 * `bounces` and `bounce_suggestions`, the counts in a `PassSummary` and the progress reports. Each
 * library test starts from a fresh library, most of them seeded through `MatchLibrary`. From there
 * a test either re-checks stored bounces through `Recheck`, which builds the index and the walk
 * roots before matching, or hands probed files to `write_batch`. Later tests query candidates for
 * one bounce and drive `Throttle` with a clock set by hand.
 */
#include <gtest/gtest.h>

#include <SQLiteCpp/Statement.h>
#include <sqlite3.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <vector>

#include "library/bounce_match/pass.hpp"
#include "library/bounce_match/store.hpp"
#include "library/store/library.hpp"
#include "testing/match_library.hpp"

namespace {

using namespace library::bounce_match;
using namespace library::bounce_match::pass;
using library::bounce_watch::RootKind;
using testing_support::BounceSpec;
using testing_support::MatchLibrary;
using testing_support::ProjectSpec;

// The moment most renders here are dated. Saves and other renders are placed by adding or
// subtracting seconds from it.
constexpr std::int64_t t = 2'000'000;

// Unwraps a result inside an expression. It throws because gtest's ASSERT macros need a function
// returning void; the exception fails the running test and carries the error text.
template <class T>
T ok(library::Result<T> r) {
  if (!r) throw std::runtime_error(r.error().to_string());
  return std::move(*r);
}
// Gives the first column of the first row. A query without rows and a NULL both come back as
// "<null>", so use ifnull in the SQL where the two must be told apart.
std::string text(library::Library& lib, const std::string& sql) {
  SQLite::Statement s(lib.conn(), sql);
  if (!s.executeStep() || s.getColumn(0).isNull()) return "<null>";
  return s.getColumn(0).getString();
}

// Makes local time equal UTC, so no result depends on the time zone of the machine.
std::int64_t no_offset(std::int64_t) { return 0; }

// A project saved a minute before `t`: a render inside it, named like it, links.
void night_drive(MatchLibrary& m, const std::string& root = "/e/Night Drive") {
  // The project name stays the same whatever root is passed, so a caller can choose a folder that
  // says more than the name.
  const auto id = m.project(ProjectSpec{.root = root, .name = "Night Drive", .length_seconds = 180.0});
  m.set_file(id, root + "/Night Drive.als", t - 60);
}

index::Index build(library::Library& lib) { return ok(index::Index::build(lib, {}, no_offset)); }

// One re-check of stored bounces, with its inputs and results kept as fields so that a test can
// reach `stop` before the run and read the rest after it. Nothing here resets them between runs,
// so tests make a new one for each run. It holds only a reference, so the library must outlive it.
struct Recheck {
  explicit Recheck(library::Library& l) : lib(l) {}
  library::Library& lib;
  std::atomic<bool> stop{false};
  PassSummary summary{};
  Throttle throttle{};
  std::vector<Progress> reports{};

  // Without `ids` the run is not narrowed to chosen bounces; an empty list is different and
  // selects none. A failed ASSERT returns from this method only, and the calling test goes on to
  // its own checks.
  void run(std::optional<std::vector<std::int64_t>> ids = std::nullopt, bool allow_link = true) {
    const auto index = build(lib);
    const auto roots = ok(walk_roots(lib));
    ASSERT_TRUE(match_rows_with(lib, index, score::Model::default_model(), ids, roots, allow_link, stop, 500, summary,
                                throttle, [&](const Progress& p) { reports.push_back(p); }));
  }
};

// The number only sets the path apart. Folder and time are the same for each render, so the
// session passed in decides what is matched together.
std::int64_t render(MatchLibrary& m, std::int64_t session, int n) {
  return m.bounce(BounceSpec{.path = "/e/Night Drive/Night Drive " + std::to_string(n) + ".wav", .mtime = t,
                             .session = session});
}

TEST(BounceMatchRows, HandledBouncesAreNeverLinkedAutomatically) {
  struct Case {
    const char* what;
    const char* before;  // SQL on bounce 1, or null
    bool allow_link;
    bool linked;
  };
  // The earlier suggestion and the rejection name /e/Other, not the project that matches. What
  // holds back the link is that the bounce was handled before, whichever project that concerned.
  const std::vector<Case> cases = {
      {"fresh", nullptr, true, true},
      {"not allowed", nullptr, false, false},
      {"asked", "UPDATE bounces SET asked_at = 3 WHERE id = 1", true, false},
      {"suggested",
       "INSERT INTO bounce_suggestions VALUES (1, '/e/Other', 1, 0.7, '{}', '[]', 1, 1)", true, false},
      {"rejected", "INSERT INTO bounce_match_rejections VALUES (1, '/e/Other', 1)", true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The SQL of the cases names bounce 1, which holds only because each case starts with an empty
    // library and adds a single render.
    auto lib = ok(library::Library::in_memory());
    MatchLibrary m(lib);
    night_drive(m);
    render(m, 1, 1);
    if (c.before) lib.conn().exec(c.before);
    Recheck r{lib};
    r.run(std::nullopt, c.allow_link);
    EXPECT_EQ(r.summary.linked, c.linked ? 1u : 0u);
    EXPECT_EQ(r.summary.suggested, c.linked ? 0u : 1u);
    EXPECT_EQ(text(lib, "SELECT ifnull(project_root, '-') || ':' || ifnull(link_kind, '-') FROM bounces"),
              c.linked ? "/e/Night Drive:matched_later" : "-:-");
    // With no link the match is stored as a suggestion instead. In the "suggested" case this must
    // read the new root at rank 1, not the seeded /e/Other.
    EXPECT_EQ(text(lib, "SELECT project_root FROM bounce_suggestions WHERE rank = 1"),
              c.linked ? "<null>" : "/e/Night Drive");
    // One bounce in one session gives one report: one checked of one, with the same linked and
    // suggested counts as the summary.
    ASSERT_EQ(r.reports.size(), 1u);
    EXPECT_EQ(r.reports[0], (Progress{Progress::Checking{1, 1, r.summary.linked, r.summary.suggested}}));
  }
}

TEST(BounceMatchRows, LargeSessionsAreMatchedBounceByBounce) {
  // One render of each session was asked about before: in a group that holds
  // the whole group back, alone it holds back only itself.
  for (const int size : {64, 65}) {
    SCOPED_TRACE(size);
    auto lib = ok(library::Library::in_memory());
    MatchLibrary m(lib);
    night_drive(m);
    for (int i = 0; i < size; ++i) render(m, 1, i);
    lib.conn().exec("UPDATE bounces SET asked_at = 3 WHERE id = 1");
    Recheck r{lib};
    r.run();
    // A session of 64 is still matched as one group, so bounce 1 turns all 64 into suggestions. At
    // 65 no group is formed: 64 renders link on their own and only bounce 1 is suggested.
    EXPECT_EQ(r.summary.linked, size == 64 ? 0u : 64u);
    EXPECT_EQ(r.summary.suggested, size == 64 ? 64u : 1u);
  }
}

TEST(BounceMatchRows, NothingToRecheckWritesAndReportsNothing) {
  auto lib = ok(library::Library::in_memory());
  MatchLibrary m(lib);
  night_drive(m);
  const auto open = render(m, 1, 1);
  const auto dismissed = render(m, 2, 2);
  lib.conn().exec("UPDATE bounces SET state = 'dismissed' WHERE id = " + std::to_string(dismissed));
  // Two ways to have no work: an empty list, and a list holding only a dismissed bounce and an id
  // that does not exist.
  for (const auto& ids : {std::vector<std::int64_t>{}, std::vector<std::int64_t>{dismissed, 99}}) {
    Recheck r{lib};
    r.run(ids);
    EXPECT_EQ(r.summary, PassSummary{});
    EXPECT_TRUE(r.reports.empty());
  }
  // The open bounce was in neither list, so it must still be without a project although it would
  // match.
  EXPECT_EQ(text(lib, "SELECT count(*) FROM bounces WHERE project_root IS NOT NULL"), "0");
  Recheck r{lib};
  // Asked for by id, the same bounce links. The earlier runs therefore passed it by because of
  // their lists, not for want of a match.
  r.run(std::vector<std::int64_t>{open});
  EXPECT_EQ(r.summary.linked, 1u);
}

TEST(BounceMatchRows, AStopCommitsTheSessionsWritten) {
  auto lib = ok(library::Library::in_memory());
  MatchLibrary m(lib);
  night_drive(m);
  // Three sessions of one render each, so the pass has two boundaries at which it can notice the
  // stop.
  for (int s = 1; s <= 3; ++s) render(m, s, s);
  Recheck r{lib};
  // The first outcome written raises the stop, as another thread would.
  const auto on_update = [](void* stop, int, const char*, const char* table, sqlite3_int64) {
    // SQLite calls the hook for row changes in other tables too, so the name is checked to raise
    // the stop only once an outcome reaches `bounces`.
    if (std::string_view(table) == "bounces") static_cast<std::atomic<bool>*>(stop)->store(true);
  };
  // The hook gets the address of the flag inside `r`, which is the same flag the pass reads.
  sqlite3_update_hook(lib.conn().getHandle(), on_update, &r.stop);
  r.run();
  // Taken off before `r` goes away, as a later write on this connection would otherwise store into
  // a dead flag.
  sqlite3_update_hook(lib.conn().getHandle(), nullptr, nullptr);
  EXPECT_TRUE(r.summary.stopped);
  // Session 1 was being written when the stop rose, and its link is kept. Sessions 2 and 3 stay
  // untouched, and no report goes out.
  EXPECT_EQ(r.summary.linked, 1u);
  EXPECT_TRUE(r.reports.empty());
  EXPECT_EQ(text(lib, "SELECT group_concat(ifnull(project_root, '-'), ',') FROM bounces"), "/e/Night Drive,-,-");
}

// Stands for a file found on disk. Its root is simply the parent folder, and its head hash is made
// from the path, so two different paths never share one.
Probed probe(std::string path, std::int64_t at, RootKind kind = RootKind::BounceRoot,
             std::optional<double> duration = 30.0) {
  Probed p;
  p.path = path;
  p.root = std::filesystem::path(path).parent_path();
  p.kind = kind;
  p.duration = duration;
  p.head_hash = "h" + path;
  p.size = 1000;
  p.mtime = at;
  p.created = at;
  return p;
}

TEST(BounceMatchRows, ACappedListNeverLinks) {
  auto lib = ok(library::Library::in_memory());
  MatchLibrary m(lib);
  night_drive(m, "/e/Orbit Night Drive");
  // Sixty-five projects saved within the window but far from the render: weak
  // candidates that only fill the list.
  for (int i = 0; i < 65; ++i) {
    const auto id = m.project(ProjectSpec{.root = "/c/" + std::to_string(100 + i) + "/Zed"});
    // The saves lie 9,000 to 9,064 s after the render, inside the 10,800 s within which a save
    // still counts as near. Each project thus becomes a candidate, but a weak one.
    m.set_file(id, "/c/" + std::to_string(100 + i) + "/Zed/Zed.als", t + 9000 + i);
  }
  const std::string path = "/e/Orbit Night Drive/Orbit Night Drive.wav";
  // The render would link were its list not capped.
  const auto index = build(lib);
  const auto facts = facts_of("Orbit Night Drive.wav", path, "/e/Orbit Night Drive", std::nullopt, t, false);
  const std::vector<index::FileRef> files = {{path, "hash", 1000, t}};
  const auto scored = index.score_capped(facts, files, score::Model::default_model(), {});
  // Both checks are preconditions of the test: the list really was cut, and `decide` alone would
  // link. The missing links below can then only come from the cut.
  ASSERT_TRUE(scored.capped);
  ASSERT_TRUE(std::holds_alternative<score::Link>(score::decide(scored.scored, {}, true)));

  m.bounce(BounceSpec{.path = path, .mtime = t, .session = 1});
  Recheck r{lib};
  r.run();
  EXPECT_EQ(r.summary.linked, 0u);
  EXPECT_EQ(r.summary.suggested, 1u);

  // The same rule must hold for newly found files, which take the other way in through
  // `write_batch`.
  PassSummary summary;
  ASSERT_TRUE(write_batch(lib, index, score::Model::default_model(),
                          {probe("/b/Orbit Night Drive.wav", t)},
                          600, 10.0, summary));
  EXPECT_EQ(summary.linked, 0u);
}

TEST(BounceMatchRows, BatchesGroupRendersIntoSessions) {
  struct Case {
    const char* what;
    std::vector<Probed> batch;
    const char* sessions;  // per recorded path in id order, the first path's number of its session
  };
  std::vector<Probed> ten, gap, two_folders;
  // The first and last render are 270 s apart, yet all ten share a session: the gap is measured
  // from the previous render, not from the first.
  for (int i = 0; i < 10; ++i) ten.push_back(probe("/b/x" + std::to_string(i) + ".wav", t + 30 * i));
  gap = {probe("/b/x0.wav", t), probe("/b/x1.wav", t + 30), probe("/b/x2.wav", t + 61)};
  // The file of the other folder sits in the middle of the batch but gets the last id. Rows are
  // written session by session, so the expected ids read 1,1,3 rather than 1,2,1.
  two_folders = {probe("/b/one/x0.wav", t), probe("/b/two/x0.wav", t), probe("/b/one/x1.wav", t + 1)};
  const std::vector<Case> cases = {
      {"each under 31 s after the last", ten, "1,1,1,1,1,1,1,1,1,1"},
      {"a 31 s gap", gap, "1,1,3"},
      {"two folders", two_folders, "1,1,3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto lib = ok(library::Library::in_memory());
    PassSummary summary;
    ASSERT_TRUE(write_batch(lib, build(lib), score::Model::default_model(), c.batch, 600, 10.0, summary));
    // The inner query fixes the row order, since group_concat by itself promises none.
    EXPECT_EQ(text(lib, "SELECT group_concat(session_id, ',') FROM (SELECT session_id FROM bounces ORDER BY id)"),
              c.sessions);
    EXPECT_EQ(summary.no_match, c.batch.size());
  }
}

TEST(BounceMatchRows, WhatABatchRecords) {
  auto lib = ok(library::Library::in_memory());
  MatchLibrary m(lib);
  night_drive(m);
  PassSummary summary;
  // Moments 100,000 s apart keep the unmatched files in sessions of their own. The 5 s file is not
  // recorded, while one of unknown length is. An unmatched file is recorded under a bounce root
  // but not under a project root.
  const std::vector<Probed> batch = {
      probe("/b/short.wav", t, RootKind::BounceRoot, 5.0),
      probe("/b/unknown length.wav", t + 100'000, RootKind::BounceRoot, std::nullopt),
      probe("/e/Other/Bounces/unmatched.wav", t + 200'000, RootKind::ProjectRoot),
      probe("/b/elsewhere/unmatched.wav", t + 300'000),
      probe("/e/Night Drive/Night Drive.wav", t, RootKind::ProjectRoot),
  };
  ASSERT_TRUE(write_batch(lib, build(lib), score::Model::default_model(), batch, 600, 10.0, summary));
  EXPECT_EQ(text(lib, "SELECT group_concat(path || ':' || ifnull(project_root, '-'), ' | ') FROM (SELECT * FROM "
                      "bounces ORDER BY path)"),
            "/b/elsewhere/unmatched.wav:- | /b/unknown length.wav:- | /e/Night Drive/Night Drive.wav:/e/Night Drive");
  EXPECT_EQ(summary.linked, 1u);
  // Three are counted though only two rows lack a project, so a file can count as unmatched
  // without being recorded.
  EXPECT_EQ(summary.no_match, 3u);

  // A batch whose insert fails records none of its renders.
  lib.conn().exec(
      "CREATE TEMP TRIGGER refuse BEFORE INSERT ON bounces WHEN NEW.path LIKE '%late%' BEGIN SELECT "
      "RAISE(ABORT, 'injected'); END");
  // The two renders are 500 s apart and so form two sessions. The early one would be stored by
  // itself, and its absence shows that the batch is written as a whole.
  const std::vector<Probed> failing = {probe("/b/new/early.wav", t), probe("/b/new/late.wav", t + 500)};
  EXPECT_FALSE(write_batch(lib, build(lib), score::Model::default_model(), failing, 600, 10.0, summary));
  EXPECT_EQ(text(lib, "SELECT count(*) FROM bounces"), "3");
}

TEST(BounceMatchRows, BestMatchesAndFeatures) {
  auto lib = ok(library::Library::in_memory());
  MatchLibrary m(lib);
  // Added in the order C, A, B, so that a result in order of insertion would show.
  for (const char* root : {"/e/C/Night Drive", "/e/A/Night Drive", "/e/B/Night Drive"})
    m.project(ProjectSpec{.root = root, .name = "Night Drive"});
  m.project(ProjectSpec{.root = "/e/Quiet"});
  const auto id = m.bounce(BounceSpec{.path = "/b/Night Drive.wav", .mtime = t, .project_root = "/e/A/Night Drive",
                                      .session = 1});
  const auto roots = [&](std::size_t n) {
    std::vector<std::string> out;
    for (const auto& c : ok(best_matches(lib, id, n, {}, no_offset))) out.push_back(c.root);
    return out;
  };
  // The bounce's own project A is left out, and so is the unrelated one. B and C match equally
  // well and come in order of root.
  EXPECT_EQ(roots(5), (std::vector<std::string>{"/e/B/Night Drive", "/e/C/Night Drive"}));
  EXPECT_EQ(roots(1), (std::vector<std::string>{"/e/B/Night Drive"}));
  const auto missing = best_matches(lib, 99, 5, {}, no_offset);
  // An unknown bounce is an error here, whereas `features_for` below answers it with an empty
  // optional.
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().to_string(), "no bounce with id 99");

  // Two layers: the result fails when the work itself fails, and the optional inside is empty when
  // the bounce or the project is unknown.
  const auto features = ok(features_for(lib, id, "/e/C/Night Drive", {}, no_offset));
  ASSERT_TRUE(features);
  EXPECT_EQ(features->at(SignalKind::name), 1.0);
  EXPECT_EQ(ok(features_for(lib, 99, "/e/C/Night Drive", {}, no_offset)), std::nullopt);
  EXPECT_EQ(ok(features_for(lib, id, "/e/Nowhere", {}, no_offset)), std::nullopt);
}

TEST(BounceMatchRows, ThrottleReadsItsClock) {
  auto now = std::chrono::steady_clock::time_point{};
  Throttle th;
  // The clock reads `now` by reference, so moving the variable moves the time the throttle sees.
  th.clock = [&] { return now; };
  EXPECT_TRUE(th.due(false));
  now += std::chrono::milliseconds(249);
  EXPECT_FALSE(th.due(false));
  // A forced call is due at once and also restarts the wait. That is why 498 ms after the start,
  // but 249 ms after this call, the next one is refused, and one more millisecond makes it due.
  EXPECT_TRUE(th.due(true));
  now += std::chrono::milliseconds(249);
  EXPECT_FALSE(th.due(false));
  now += std::chrono::milliseconds(1);
  EXPECT_TRUE(th.due(false));
}

}  // namespace
