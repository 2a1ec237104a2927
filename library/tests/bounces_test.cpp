// Bounce records: recording, sessions and versions, moved files, links, the
// SQL text the project queries embed, folders and the watch settings.
#include <fstream>

#include "fixtures.hpp"
#include "library/bounces/bounces.hpp"
#include "library/query/meta.hpp"
#include "testing/temp_dir.hpp"

namespace {

using library::Library;
using library::bounces::BounceCondition;
using library::bounces::LinkKind;
using library::bounces::NewBounce;
using library_test::scalar;
namespace b = library::bounces;

// Moves an in-memory library out of its result, so each caller starts with an empty database and
// fixed project ids such as 1 can be used again from test to test.
Library fresh() {
  auto lib = Library::in_memory();
  EXPECT_TRUE(lib);
  return std::move(*lib);
}

// Writes the row by SQL instead of running a scan, so a test picks both id and root. Bounces are
// tied to a project by this root text, set files by the id, which is why the tests need control of
// both.
void add_project(Library& lib, std::int64_t id, const std::string& root) {
  SQLite::Statement s(lib.conn(),
                      "INSERT INTO projects(id, root_path, name, status, scanned_at, engine_version) VALUES (?1, ?2, "
                      "'p', 'ok', 0, '0.1.0')");
  s.bind(1, static_cast<int64_t>(id));
  s.bind(2, root);
  s.exec();
}

// Varies just the owner, path, mtime and backup flag. The stale check reads mtime from rows with
// is_backup = 0, and lookups from a set file to its project go by the path; file name and size are
// filler.
void add_set(Library& lib, std::int64_t project, const std::string& path, std::int64_t mtime, bool backup = false) {
  SQLite::Statement s(lib.conn(),
                      "INSERT INTO set_files(project_id, path, file_name, is_backup, size, mtime, status) VALUES (?1, "
                      "?2, 'x.als', ?3, 1, ?4, 'ok')");
  s.bind(1, static_cast<int64_t>(project));
  s.bind(2, path);
  s.bind(3, backup ? 1 : 0);
  s.bind(4, static_cast<int64_t>(mtime));
  s.exec();
}

// Builds a bounce with no project, link or session, and with one time used for mtime, export and
// now. Size 100 and hash "h" are the same for all renders, so find_moved can confuse two of them
// unless time, state or the disk tells them apart.
NewBounce render(const std::string& path, std::int64_t exported_at = 1000) {
  NewBounce n;
  n.path = path;
  n.format = "wav";
  n.size = 100;
  n.mtime = exported_at;
  n.head_hash = "h";
  n.exported_at = exported_at;
  n.now = exported_at;
  return n;
}

// Returns the row as stored, not the input, so callers can read the id, session and version that
// insert_or_update assigned.
b::Bounce record(Library& lib, const NewBounce& n) {
  auto r = b::insert_or_update(lib, n);
  EXPECT_TRUE(r) << r.error().to_string();
  return *r;
}

// Compares whole strings because other queries paste these fragments in. The alias passed in must
// be the one the outer query gives to projects. The inner aliases end in an underscore, which
// keeps them apart from it. The condition `any` yields no text at all, so there is no clause to
// add.
TEST(BounceSql, FragmentsArePinned) {
  EXPECT_EQ(b::filter_sql(BounceCondition::any, "p"), std::nullopt);
  EXPECT_EQ(b::filter_sql(BounceCondition::some, "p"),
            "EXISTS (SELECT 1 FROM bounces bf_ WHERE bf_.project_root = p.root_path AND bf_.state <> 'dismissed')");
  EXPECT_EQ(b::filter_sql(BounceCondition::none, "q"),
            "NOT EXISTS (SELECT 1 FROM bounces bf_ WHERE bf_.project_root = q.root_path AND bf_.state <> 'dismissed')");
  // MAX over no rows is NULL, and a comparison with NULL is NULL too. COALESCE turns that into 0,
  // so a project lacking either sets or present bounces counts as not stale.
  EXPECT_EQ(b::filter_sql(BounceCondition::stale, "p"),
            "(COALESCE((SELECT MAX(sf_.mtime) FROM set_files sf_ WHERE sf_.project_id = p.id AND sf_.is_backup = 0) > "
            "(SELECT MAX(b_.exported_at) FROM bounces b_ WHERE b_.project_root = p.root_path AND b_.state <> "
            "'dismissed' AND b_.state = 'present') + 120, 0)) = 1");
  // Three columns, read by position: the count of bounces not dismissed, the id of the earliest
  // present bounce in the newest session, and the stale flag. Equal export times are settled by
  // id, which keeps the chosen row stable.
  EXPECT_EQ(b::row_columns_sql("p"),
            "(SELECT count(*) FROM bounces bc_ WHERE bc_.project_root = p.root_path AND bc_.state <> 'dismissed'), "
            "(SELECT bp_.id FROM bounces bp_ WHERE bp_.project_root = p.root_path AND bp_.state <> 'dismissed' AND "
            "bp_.state = 'present' AND bp_.session_id = (SELECT bn_.session_id FROM bounces bn_ WHERE "
            "bn_.project_root = p.root_path AND bn_.state <> 'dismissed' AND bn_.state = 'present' ORDER BY "
            "bn_.exported_at DESC, bn_.id DESC LIMIT 1) ORDER BY bp_.exported_at, bp_.id LIMIT 1), "
            "COALESCE((SELECT MAX(sf_.mtime) FROM set_files sf_ WHERE sf_.project_id = p.id AND sf_.is_backup = 0) > "
            "(SELECT MAX(b_.exported_at) FROM bounces b_ WHERE b_.project_root = p.root_path AND b_.state <> "
            "'dismissed' AND b_.state = 'present') + 120, 0)");
  for (auto c : {BounceCondition::any, BounceCondition::some, BounceCondition::none, BounceCondition::stale})
    EXPECT_EQ(b::parse_condition(b::condition_name(c)), c);
  // Condition names are matched with their letter case, so a capital makes the name unknown.
  EXPECT_EQ(b::parse_condition("Some"), std::nullopt);
}

// The project-row columns and the stale filter on seeded projects.
TEST(BounceSql, RowColumnsAndStaleOnSeededProjects) {
  auto lib = fresh();
  struct Case {
    std::int64_t set_mtime;  // 0: no set file
    bool backup_only;
    std::int64_t expected_stale;
  };
  // With the export at 1000 the limit is 1000 + 120 = 1120. A set at 1120 is not greater, so 0;
  // 1121 is, so 1. The set at 5000 is a backup and is filtered out, and the last project has no
  // set to compare.
  const Case cases[] = {{1120, false, 0}, {1121, false, 1}, {5000, true, 0}, {0, false, 0}};
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const auto root = "/p" + std::to_string(i);
    add_project(lib, static_cast<std::int64_t>(i + 1), root);
    if (cases[i].set_mtime) add_set(lib, static_cast<std::int64_t>(i + 1), root + "/a.als", cases[i].set_mtime, cases[i].backup_only);
    auto n = render(root + "/r.wav", 1000);
    n.project_root = root;
    record(lib, n);
  }
  // A project with sets but only a missing bounce is not stale either.
  add_project(lib, 9, "/p9");
  add_set(lib, 9, "/p9/a.als", 9000);
  auto gone = render("/p9/r.wav", 1000);
  gone.project_root = "/p9";
  record(lib, gone);
  // Takes the bounce out of the 'present' state, so MAX(exported_at) finds no row. Without this
  // step 9000 > 1120 would make the project stale.
  ASSERT_TRUE(b::mark_missing(lib, "/p9/r.wav", 1).value());

  // The filter is a plain boolean expression, so selecting it gives 1 or 0 for a project instead
  // of dropping its row.
  const auto stale = *b::filter_sql(BounceCondition::stale, "p");
  for (std::size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(scalar(lib.conn(), "SELECT " + stale + " FROM projects p WHERE p.id = " + std::to_string(i + 1)),
              cases[i].expected_stale)
        << i;
  EXPECT_EQ(scalar(lib.conn(), "SELECT " + stale + " FROM projects p WHERE p.id = 9"), 0);

  // Newest session: the session of the latest present export; its earliest bounce.
  add_project(lib, 20, "/s");
  auto first = render("/s/1.wav", 100);
  first.project_root = "/s";
  const auto s1 = record(lib, first);
  auto second = render("/s/2.wav", 200);
  second.project_root = "/s";
  const auto s2 = record(lib, second);
  auto joined = render("/s/3.wav", 210);
  joined.project_root = "/s";
  // Puts the latest export, 210, into the session opened at 200. That session is then the newest,
  // and its earliest bounce is the one at 200, so a query that simply took the last export would
  // return the wrong id.
  joined.session_id = s2.id;
  record(lib, joined);
  SQLite::Statement s(lib.conn(), "SELECT " + b::row_columns_sql("p") + " FROM projects p WHERE p.id = 20");
  ASSERT_TRUE(s.executeStep());
  // The count spans both sessions, while the id column looks into the newest one alone.
  EXPECT_EQ(s.getColumn(0).getInt64(), 3);
  EXPECT_EQ(s.getColumn(1).getInt64(), s2.id);
  EXPECT_NE(s1.id, s2.id);
  EXPECT_EQ(s.getColumn(2).getInt64(), 0);
}

// A bounce recorded without a session opens one that carries the bounce's own id. After forget,
// recording the same path again must leave the row as it is until restore brings it back.
TEST(Bounces, RecordingOpensSessionsAndKeepsDismissedRowsAlone) {
  auto lib = fresh();
  add_project(lib, 1, "/proj");
  auto n = render("/b/one.wav");
  n.project_root = "/proj";
  n.link_kind = LinkKind::live_log;
  n.link_route = "log_open";
  n.confidence = 0.9;
  const auto one = record(lib, n);
  EXPECT_EQ(one.session_id, one.id);
  EXPECT_EQ(one.file_name, "one.wav");
  // Only the root was given; the id is found by matching it against the project's root_path.
  EXPECT_EQ(one.project_id, 1);
  EXPECT_EQ(one.version, 1);
  EXPECT_EQ(one.state, "present");

  ASSERT_TRUE(b::forget(lib, one.id, 5).value());
  auto again = n;
  // A later time and another hash make a stray write visible: updated_at would become 99 instead
  // of staying at the 5 that forget set.
  again.now = 99;
  again.head_hash = "other";
  EXPECT_EQ(record(lib, again), *b::get(lib, one.id).value());
  EXPECT_EQ(b::get(lib, one.id).value()->updated_at, 5);
  // A dismissed bounce gives no path, although its row and path are still stored and come back
  // with restore.
  EXPECT_EQ(b::path_of(lib, one.id).value(), std::nullopt);
  EXPECT_TRUE(b::restore(lib, one.id, 6).value());
  // The result tells whether a row changed, so a second restore reports false without being an
  // error.
  EXPECT_FALSE(b::restore(lib, one.id, 7).value());
  EXPECT_EQ(b::path_of(lib, one.id).value(), "/b/one.wav");
}

// An automatic re-recording updates the row's other facts but may not move a link the user made;
// another manual link may. Automatic links have no such protection and are replaced, even by
// nothing.
TEST(Bounces, ReRecordingRewritesLinksButAManualLinkSurvives) {
  auto lib = fresh();
  add_project(lib, 1, "/a");
  add_project(lib, 2, "/c");
  auto n = render("/b/x.wav");
  n.project_root = "/a";
  const auto first = record(lib, n);
  ASSERT_TRUE(b::link(lib, first.id, std::string("/a"), LinkKind::manual, "user", 1.0, 10));

  // Same facts, automatic link elsewhere: the manual link stays, session and version too.
  auto auto_again = n;
  // Project "/c" exists, so the link stays at "/a" because it is manual and not because the new
  // root is unknown.
  auto_again.project_root = "/c";
  auto_again.link_kind = LinkKind::matched_later;
  auto_again.now = 20;
  auto kept = record(lib, auto_again);
  EXPECT_EQ(kept.project_root, "/a");
  EXPECT_EQ(kept.link_kind, "manual");
  EXPECT_EQ(kept.session_id, first.session_id);
  EXPECT_EQ(kept.version, first.version);
  // The time shows that the row was written and that only the link was held back.
  EXPECT_EQ(kept.updated_at, 20);

  auto manual = auto_again;
  manual.link_kind = LinkKind::manual;
  auto replaced = record(lib, manual);
  EXPECT_EQ(replaced.project_root, "/c");
  EXPECT_EQ(replaced.link_kind, "manual");

  // Without a link kind, an automatic re-recording clears the old link.
  auto n2 = render("/b/y.wav");
  n2.project_root = "/a";
  n2.link_kind = LinkKind::live_log;
  record(lib, n2);
  auto n2_again = render("/b/y.wav");
  auto cleared = record(lib, n2_again);
  EXPECT_EQ(cleared.project_root, std::nullopt);
  EXPECT_EQ(cleared.link_kind, std::nullopt);
}

// A session is named by the id of one of its members, so when that member leaves, the rest need a
// new name. The row that leaves gets the next version under its root, or the version of the
// session it joins.
TEST(Bounces, ReRenderedOpenerHandsItsSessionOnAndIsRenumbered) {
  auto lib = fresh();
  add_project(lib, 1, "/a");
  std::vector<b::Bounce> sessions;
  for (int i = 0; i < 3; ++i) {
    // Exports at 100, 200 and 300 without a session id each open a session, which gives versions
    // 1, 2 and 3 under "/a".
    auto n = render("/b/v" + std::to_string(i) + ".wav", 100 + i * 100);
    n.project_root = "/a";
    sessions.push_back(record(lib, n));
  }
  EXPECT_EQ(sessions[2].version, 3);
  // Two more renders join the third session.
  std::vector<std::int64_t> members;
  for (int i = 0; i < 2; ++i) {
    auto n = render("/b/m" + std::to_string(i) + ".wav", 310 + i);
    n.project_root = "/a";
    n.session_id = sessions[2].id;
    members.push_back(record(lib, n).id);
  }
  // The opener is rendered again into a new session: the others take the smallest of their ids.
  auto again = render("/b/v2.wav", 900);
  again.project_root = "/a";
  // The new hash and time make this a fresh render. Recording the same facts again would have kept
  // the old session and version 3.
  again.head_hash = "new";
  const auto moved = record(lib, again);
  EXPECT_EQ(moved.session_id, moved.id);
  // The highest version under "/a" is 3, so the new session gets 4; the number the row held before
  // is not used again.
  EXPECT_EQ(moved.version, 4);
  // members[0] was inserted first and so has the smaller id. Both rows must now carry it, the one
  // it belongs to included.
  for (auto id : members) EXPECT_EQ(b::get(lib, id).value()->session_id, members[0]);

  // Rendered again into a session whose members carry 5 under the same root.
  auto lib2 = fresh();
  add_project(lib2, 1, "/a");
  auto host = render("/b/host.wav", 10);
  host.project_root = "/a";
  const auto h = record(lib2, host);
  // Sets a number that counting two bounces would not reach, so a 5 on the rejoined row can only
  // come from the session it entered.
  lib2.conn().exec("UPDATE bounces SET version = 5 WHERE id = " + std::to_string(h.id));
  auto solo = render("/b/solo.wav", 20);
  solo.project_root = "/a";
  record(lib2, solo);
  auto rejoin = solo;
  rejoin.head_hash = "changed";
  rejoin.session_id = h.id;
  const auto joined = record(lib2, rejoin);
  EXPECT_EQ(joined.session_id, h.id);
  EXPECT_EQ(joined.version, 5);
}

// A version is stored together with the root it was counted under. Reading a bounce hides the
// number when that root differs from its project root, while numbering_of returns the stored pair
// as it is.
TEST(Bounces, VersionIsShownOnlyUnderItsOwnRoot) {
  auto lib = fresh();
  auto n = render("/b/x.wav");
  n.project_root = "/a";
  const auto x = record(lib, n);
  EXPECT_EQ(x.project_id, std::nullopt);  // no project has that root
  lib.conn().exec("UPDATE bounces SET version_root = '/other' WHERE id = " + std::to_string(x.id));
  EXPECT_EQ(b::get(lib, x.id).value()->version, std::nullopt);
  EXPECT_EQ(b::numbering_of(lib, x.id).value(), (b::Numbering{1, "/other"}));
}

// A candidate must have the same size and hash, an export time at most two seconds away, and no
// file at its stored path. Dismissed bounces are passed over.
TEST(Bounces, FindMovedMatchesWithinTwoSecondsAndOnlyGoneFiles) {
  testing_support::TempDir dir;
  auto lib = fresh();
  const auto here = (dir.path() / "here.wav").string();
  // Creates the file for real. Its bounce matches time 1000 exactly, so only the look at the disk
  // keeps it from being taken for a moved one.
  std::ofstream(here) << "x";
  auto present = render(here, 1000);
  const auto still_there = record(lib, present);
  // This file is never created, yet its row still says 'present'. It can be found because the disk
  // decides, not the stored state.
  auto gone_present = record(lib, render((dir.path() / "gone1.wav").string(), 1001));
  auto gone_missing = record(lib, render((dir.path() / "gone2.wav").string(), 1002));
  ASSERT_TRUE(b::mark_missing(lib, gone_missing.path, 1).value());
  auto dismissed = record(lib, render((dir.path() / "gone3.wav").string(), 1000));
  ASSERT_TRUE(b::forget(lib, dismissed.id, 1).value());

  // The missing candidate wins over a present one with a lower id.
  auto found = b::find_moved(lib, 100, "h", 1000).value();
  ASSERT_TRUE(found);
  EXPECT_EQ(found->id, gone_missing.id);
  EXPECT_NE(found->id, still_there.id);
  // 3 seconds from gone2 (1002) and 2 from gone1 (1001): only gone1 is in reach.
  found = b::find_moved(lib, 100, "h", 999).value();
  ASSERT_TRUE(found);
  EXPECT_EQ(found->id, gone_present.id);
  // 1005 is three seconds past gone2 and four past gone1, so neither is in reach.
  EXPECT_EQ(b::find_moved(lib, 100, "h", 1005).value(), std::nullopt);
  EXPECT_EQ(b::find_moved(lib, 100, "other", 1000).value(), std::nullopt);

  // Moving derives the file name from the new path and turns a missing bounce back to present.
  ASSERT_TRUE(b::move_to(lib, gone_missing.id, "/new/place.wav", 77, 3));
  const auto m = b::get(lib, gone_missing.id).value();
  EXPECT_EQ(m->path, "/new/place.wav");
  EXPECT_EQ(m->file_name, "place.wav");
  EXPECT_EQ(m->state, "present");
}

// A set file known from a scan gives its project directly; otherwise the parent folders are tried
// from the nearest upwards. A project rooted at "/" is not accepted by that walk, or it would
// claim "/Top.als" and the file in "/music/Other".
TEST(Bounces, ProjectForSetWalksUpToAProjectRoot) {
  auto lib = fresh();
  add_project(lib, 1, "/music/Song Project");
  add_project(lib, 2, "/");
  // This path lies outside the project's folder, so only the stored set row can lead to
  // "/music/Song Project".
  add_set(lib, 1, "/elsewhere/Scanned.als", 1);
  EXPECT_EQ(b::project_for_set(lib, "/elsewhere/Scanned.als").value(), "/music/Song Project");
  EXPECT_EQ(b::project_for_set(lib, "/music/Song Project/a/b/New.als").value(), "/music/Song Project");
  EXPECT_EQ(b::project_for_set(lib, "/Top.als").value(), std::nullopt);
  EXPECT_EQ(b::project_for_set(lib, "/music/Other/x.als").value(), std::nullopt);
}

// Trailing slashes and a final "." are skipped, so "/a/b/" and "/a/b/." both give "b". Where no
// name is left, or the last part is "..", the whole input comes back, so just an empty path gives
// an empty name.
TEST(Bounces, FileNameOf) {
  const std::pair<const char*, const char*> cases[] = {
      {"/a/b/c.wav", "c.wav"}, {"/", "/"}, {"/a/..", "/a/.."}, {"/a/b/", "b"}, {"c.wav", "c.wav"},
      {"/a/b/.", "b"},         {".", "."}, {"", ""}};
  for (auto [in, out] : cases) EXPECT_EQ(b::file_name_of(in), out) << in;
}

TEST(Bounces, CountsAndListings) {
  auto lib = fresh();
  EXPECT_EQ(b::counts(lib).value(), (b::Counts{0, 0, 0, 0}));
  add_project(lib, 1, "/a");
  auto linked = render("/b/1.wav", 10);
  linked.project_root = "/a";
  record(lib, linked);
  auto orphan = render("/b/2.wav", 20);
  orphan.project_root = "/gone";  // names no project: counts as unlinked
  record(lib, orphan);
  auto waiting = render("/b/3.wav", 30);
  waiting.pending_session = "doc-1";
  const auto w = record(lib, waiting);
  auto lost = record(lib, render("/b/4.wav", 40));
  ASSERT_TRUE(b::mark_missing(lib, lost.path, 1).value());
  EXPECT_FALSE(b::mark_missing(lib, lost.path, 1).value());
  auto dropped = record(lib, render("/b/5.wav", 50));
  ASSERT_TRUE(b::forget(lib, dropped.id, 1).value());

  // Five bounces were recorded; the dismissed one is left out of the first figure, which makes it
  // 4.
  EXPECT_EQ(b::counts(lib).value(), (b::Counts{4, 2, 1, 1}));
  // The missing bounce has no project either but is not listed, which leaves the waiting one at 30
  // and the orphan at 20.
  const auto un = b::unlinked(lib).value();
  ASSERT_EQ(un.size(), 2u);
  EXPECT_EQ(un[0].id, w.id);  // newest first
  EXPECT_EQ(b::for_project(lib, "/a").value().size(), 1u);
  EXPECT_EQ(b::unlinked_in_session(lib, w.session_id).value(), std::vector<std::int64_t>{w.id});
  EXPECT_EQ(b::unlinked_in_session(lib, lost.session_id).value(), std::vector<std::int64_t>{});

  // A parameter count that does not match the tail fails before reading.
  const library::SqlValue one[] = {std::int64_t{1}};
  EXPECT_FALSE(b::query(lib, "WHERE b.id = ?1 AND b.size = ?2", one));
  // A stored value of the wrong type fails the whole read.
  lib.conn().exec("UPDATE bounces SET size = 'big' WHERE path = '/b/1.wav'");
  EXPECT_FALSE(b::query(lib, "", {}));
}

// Settings are stored as text, and a value that cannot be read gives the default instead of an
// error.
TEST(BounceSettings, ValueFormsFallBackToDefaults) {
  auto lib = fresh();
  using library::query::set_meta;
  EXPECT_TRUE(b::watch_enabled(lib).value());
  // Only the exact text "off" turns watching off; a capital or a trailing space leaves it on.
  for (const auto& [value, on] : std::vector<std::pair<std::string, bool>>{{"Off", true}, {"off ", true}, {"off", false}, {"", true}}) {
    ASSERT_TRUE(set_meta(lib, "bounce_watch", value));
    EXPECT_EQ(b::watch_enabled(lib).value(), on) << value;
  }
  EXPECT_EQ(b::min_seconds(lib).value(), 10.0);
  // Accepts whole numbers from 0 to 4294967295, the largest unsigned 32-bit value, with an
  // optional plus sign. A minus, a fraction, a space or one more than the limit gives 10. Zero is
  // a real setting and does not mean unset.
  for (const auto& [value, seconds] : std::vector<std::pair<std::string, double>>{
           {"+15", 15}, {"0", 0}, {"-5", 10}, {"7.5", 10}, {"", 10}, {"4294967296", 10}, {"4294967295", 4294967295.0}, {" 5", 10}}) {
    ASSERT_TRUE(set_meta(lib, "bounce_min_seconds", value));
    EXPECT_EQ(b::min_seconds(lib).value(), seconds) << value;
  }
  EXPECT_EQ(b::seen_until(lib).value(), std::nullopt);
  // Negative times are valid here, unlike negative seconds above.
  ASSERT_TRUE(b::set_seen_until(lib, -3));
  EXPECT_EQ(b::seen_until(lib).value(), -3);
  // Trailing letters spoil the whole value: it is not read as 12, and the earlier -3 is gone
  // because the text was overwritten.
  ASSERT_TRUE(set_meta(lib, "bounce_watch_seen_until", "12abc"));
  EXPECT_EQ(b::seen_until(lib).value(), std::nullopt);
}

// The second add of "/z" succeeds but changes neither its time, still 5, nor its place. "/z" ahead
// of "/a" shows that the list is not sorted by path.
TEST(BounceFolders, AddTwiceKeepsTheFirstAndListsInInsertionOrder) {
  auto lib = fresh();
  ASSERT_TRUE(b::add_folder(lib, "/z", 5));
  ASSERT_TRUE(b::add_folder(lib, "/a", 5));
  ASSERT_TRUE(b::add_folder(lib, "/z", 9));
  EXPECT_EQ(b::folders(lib).value(),
            (std::vector<b::BounceFolder>{{"/z", true, 5}, {"/a", true, 5}}));
  EXPECT_TRUE(b::remove_folder(lib, "/z").value());
  EXPECT_FALSE(b::remove_folder(lib, "/z").value());
}

// Three bounces wait under one key, but only the plain one may be linked; the manual and the
// dismissed one are skipped. The second half covers bounces that know their set file before any
// project does.
TEST(BouncePending, LinkClearAndRelink) {
  auto lib = fresh();
  add_project(lib, 1, "/proj");
  add_set(lib, 1, "/proj/Song.als", 1);
  auto w1 = render("/b/1.wav");
  w1.pending_session = "k";
  const auto a = record(lib, w1);
  auto w2 = render("/b/2.wav");
  w2.pending_session = "k";
  const auto manual = record(lib, w2);
  lib.conn().exec("UPDATE bounces SET link_kind = 'manual' WHERE id = " + std::to_string(manual.id));
  auto w3 = render("/b/3.wav");
  w3.pending_session = "k";
  const auto dismissed = record(lib, w3);
  ASSERT_TRUE(b::forget(lib, dismissed.id, 1));
  // Writes the key after forget, so the dismissed row surely carries one when linking and clearing
  // run.
  lib.conn().exec("UPDATE bounces SET pending_session = 'k' WHERE id = " + std::to_string(dismissed.id));

  EXPECT_TRUE(b::has_pending(lib).value());
  EXPECT_EQ(b::pending_sessions(lib).value(), std::vector<std::string>{"k"});
  EXPECT_EQ(b::link_pending(lib, "k", "/proj/Song.als", 50).value(), 1);
  const auto linked = b::get(lib, a.id).value();
  EXPECT_EQ(linked->project_root, "/proj");
  EXPECT_EQ(linked->link_route, "saved_later");
  EXPECT_EQ(linked->link_kind, "matched_later");
  EXPECT_EQ(linked->confidence, 0.7);
  EXPECT_EQ(linked->version, 1);
  EXPECT_EQ(b::get(lib, manual.id).value()->pending_session, "k");
  // Clearing also takes the key off the dismissed bounce, and counts it.
  EXPECT_EQ(b::clear_pending(lib, "k", 60).value(), 2);
  EXPECT_FALSE(b::has_pending(lib).value());

  // Relink: a saved set that later became part of a scanned project.
  auto later = render("/b/4.wav");
  later.set_path = "/elsewhere/Later.als";
  const auto l = record(lib, later);
  EXPECT_EQ(l.project_root, std::nullopt);
  auto orphan = render("/b/5.wav");
  orphan.set_path = "/elsewhere/Later.als";
  orphan.project_root = "/proj";  // names an existing project: left alone
  record(lib, orphan);
  add_project(lib, 2, "/scanned");
  // The set's path is not below "/scanned", so the relink has to match the stored set row and
  // cannot rely on parent folders.
  add_set(lib, 2, "/elsewhere/Later.als", 1);
  EXPECT_EQ(b::relink_by_set_path(lib).value(), 1);
  const auto relinked = b::get(lib, l.id).value();
  EXPECT_EQ(relinked->project_root, "/scanned");
  EXPECT_EQ(relinked->version, 1);
  // Relinking fills in the root and the version but records no kind of link.
  EXPECT_EQ(relinked->link_kind, std::nullopt);
  EXPECT_EQ(b::by_path(lib, "/b/5.wav").value()->project_root, "/proj");

  EXPECT_EQ(b::project_roots(lib).value(), (std::vector<std::string>{"/proj", "/scanned"}));
  // The newest set has mtime 1 and the project's bounces were exported at 1000. 1 > 1120 is false,
  // so no new bounce is needed.
  const auto facts = b::rebounce_facts(lib, 1).value();
  ASSERT_TRUE(facts);
  EXPECT_EQ(facts->root_path, "/proj");
  EXPECT_EQ(facts->newest_set_mtime, 1);
  EXPECT_FALSE(facts->needs_rebounce);
  EXPECT_EQ(b::rebounce_facts(lib, 99).value(), std::nullopt);
}

}  // namespace
