/*
 * Builds small in-memory libraries, turns them into a bounce-matching index, and checks the
 * index's lookup tables, candidate lists, pair facts and scores. A test adds its rows through
 * MatchLibrary and only then builds, since the index reads the library and the log timelines at
 * build time. The expected numbers are positions in index.projects, which here follow the order of
 * insertion from 0, while database ids start at 1. Save and export times are UTC seconds but log
 * intervals run on local time, so kOffset must be added to an export time before it is compared
 * with a log.
 */
#include "library/bounce_match/index.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "library/store/library.hpp"
#include "testing/match_library.hpp"

namespace {

using namespace library::bounce_match;
using namespace library::bounce_match::index;
using als_core::live_log::Doc;
using als_core::live_log::Interval;
using als_core::live_log::Timeline;
using names::NameTokens;
using testing_support::BounceSpec;
using testing_support::MatchLibrary;
using testing_support::ProjectSpec;
using Numbers = std::vector<ProjectNumber>;

// Tests run an hour east of UTC, so a mix-up of UTC and local time shows.
constexpr std::int64_t kOffset = 3600;
// The closing time the index gives to an interval that has not ended, so window checks need no
// special case for it.
constexpr double kInf = std::numeric_limits<double>::infinity();

// Ignores its argument, so results depend neither on the machine's time zone nor on daylight
// saving.
std::int64_t fixed_offset(std::int64_t) { return kOffset; }

// Throws on failure because there is no library to hand back, and GoogleTest reports the exception
// as a failure of the running test.
library::Library fresh() {
  auto lib = library::Library::in_memory();
  if (!lib) throw std::runtime_error(lib.error().to_string());
  return std::move(*lib);
}

// A failed build is recorded with ADD_FAILURE, because the fatal ASSERT macros cannot be used in a
// function that returns a value. The caller then goes on with an empty index, so it should check
// sizes before it reads projects by position.
Index build(library::Library& lib, const std::vector<Timeline>& logs = {}) {
  auto r = Index::build(lib, logs, fixed_offset);
  if (!r) {
    ADD_FAILURE() << r.error().to_string();
    return Index{};
  }
  return std::move(*r);
}

// Both times are on the logs' local clock. Pass nullopt as the end for a document that is still
// open.
Interval interval(double from, std::optional<double> to, Doc doc) {
  Interval i;
  i.opened_at = from;
  i.closed_at = to;
  i.doc = std::move(doc);
  return i;
}
Doc set_doc(const std::string& path) { return Doc{Doc::Set{path}}; }
Doc template_doc() { return Doc{Doc::Unnamed{als_core::live_log::UnnamedKind::Template}}; }

// A timeline from intervals oldest first; the last one open when it has no end.
Timeline timeline(std::vector<Interval> intervals) {
  Timeline t;
  for (auto& i : intervals) {
    // A timeline holds a single open interval, so give at most one without an end: a second would
    // replace the first.
    if (i.closed_at)
      t.intervals.push_back(std::move(i));
    else
      t.open_interval = std::move(i);
  }
  return t;
}

// The parameters are ordered by how often tests set them, not in FileRef's own order of path,
// hash, size, time. The default hash and size match no bounce row stored in these tests, so a
// plain file(path) is judged by its path alone.
FileRef file(std::string path, std::int64_t mtime = 0, std::string hash = "none", std::int64_t size = 1) {
  return {std::move(path), std::move(hash), size, mtime};
}

BounceFacts facts_at(std::int64_t at, std::vector<NameTokens> names = {}, std::vector<NameTokens> folders = {}) {
  BounceFacts f;
  f.at = at;
  f.name_sets = std::move(names);
  f.folder_sets = std::move(folders);
  return f;
}

// Compares with exact equality, which suits the whole-number times used here, and infinity equals
// itself, so open ends compare too.
bool same(const std::vector<LogInterval>& a, const std::vector<LogInterval>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (a[i].opening != b[i].opening || a[i].closing != b[i].closing) return false;
  return true;
}

TEST(BounceMatchIndex, EmptyLibraryKeepsTheLogs) {
  auto lib = fresh();
  const std::vector<Timeline> logs = {
      timeline({interval(100, 200, template_doc()), interval(300, std::nullopt, set_doc("/x/a.als"))}),
      timeline({}),
  };
  const auto index = build(lib, logs);
  EXPECT_TRUE(index.projects.empty());
  EXPECT_TRUE(index.roots.empty());
  EXPECT_TRUE(index.word_projects.empty());
  EXPECT_TRUE(index.sample_projects.empty());
  EXPECT_TRUE(index.identity_refs.empty());
  EXPECT_TRUE(index.parent_counts.empty());
  EXPECT_TRUE(index.save_moments.empty());
  EXPECT_TRUE(index.project_intervals.empty());
  // With no projects there is nothing to count words over, so the weights must come out as zero
  // and not as a division by zero.
  EXPECT_EQ(index.idf.projects(), 0.0f);
  EXPECT_EQ(index.idf.median(), 0.0f);
  // The document intervals are kept even though no project claims them, and the open one ends at
  // infinity.
  EXPECT_TRUE(same(index.document_intervals, {{100, 200}, {300, kInf}}));
  // A span runs from a timeline's first opening to its last closing, across the gap from 200 to
  // 300. The empty timeline adds no span.
  EXPECT_TRUE(same(index.log_spans, {{100, kInf}}));
  EXPECT_TRUE(index.candidates_capped(facts_at(0, {{{"song"}, {}}}), std::vector{file("/x/b.wav")}).projects.empty());
}

TEST(BounceMatchIndex, ProjectFactsFromTheLibrary) {
  auto lib = fresh();
  MatchLibrary m(lib);
  const auto a = m.project({.root = "/music/Night Drive Project",
                            .name = "Night Drive",
                            .main_set = "/music/Night Drive Project/Sunset Run.als",
                            .tempo = 124.0,
                            .tempo_automated = true,
                            .time_signature = "6/8",
                            .length_seconds = 200.0,
                            .creation_date = 5000});
  // Covers two edge cases at once: a root with no folder name, and a creation date of 0, which is
  // read as not known.
  m.project({.root = "/", .name = "Rooted Song", .creation_date = 0});
  m.set_file(a, "/music/Night Drive Project/Sunset Run.als", 1000);
  m.set_file(a, "/music/Night Drive Project/Backup/Sunset Run [2024-03-05 141530].als", std::nullopt,
             "2024-03-05 141530");
  // A time of 0 is no save moment, so this file must leave no trace in the lists checked below.
  m.set_file(a, "/music/Night Drive Project/Old.als", 0);

  const auto index = build(lib);
  ASSERT_EQ(index.projects.size(), 2u);
  const auto& p = index.projects[0];
  EXPECT_EQ(p.root, "/music/Night Drive Project");
  // The words come from the main set's file name and the root's folder name. The stored project
  // name steps in where the root has no folder name, as for "/" below.
  EXPECT_EQ(p.tokens, names::set_side("Sunset Run", "Night Drive Project"));
  EXPECT_EQ(p.tempo, 124.0);
  EXPECT_TRUE(p.tempo_automated);
  // Beats are counted in quarter notes: 6/8 gives 6 * 4 / 8 = 3.
  EXPECT_EQ(p.beats_per_bar, 3.0);
  EXPECT_EQ(p.length_seconds, 200.0);
  EXPECT_EQ(p.creation_date, 5000);
  // The backup has no file time, so its moment comes from the stamp in its name. 2024-03-05
  // 14:15:30 read as UTC is 1,709,648,130; the stamp is local time an hour east, so the true
  // moment is 3600 seconds earlier.
  const std::int64_t stamp = 1'709'648'130 - kOffset;
  EXPECT_EQ(p.save_moments.moments, (std::vector<std::int64_t>{1000, stamp}));

  const auto& root = index.projects[1];
  EXPECT_EQ(root.tokens, names::set_side(std::nullopt, "Rooted Song"));  // "/" has no folder name
  EXPECT_EQ(root.creation_date, std::nullopt);
  EXPECT_FALSE(root.tempo_automated);

  EXPECT_EQ(index.project_of("/music/Night Drive Project"), 0u);
  EXPECT_EQ(index.project_of("/"), 1u);
  EXPECT_EQ(index.project_of("/music/Night Drive Project/"), std::nullopt);  // stored texts compare exactly
  // The library-wide list pairs each moment with its project number, in order of time.
  EXPECT_EQ(index.save_moments, (std::vector<std::pair<std::int64_t, ProjectNumber>>{{1000, 0}, {stamp, 0}}));
  EXPECT_EQ(index.parent_count("/music"), 1u);
  EXPECT_EQ(index.parent_counts.size(), 1u);  // "/" has no parent folder
  // "sunset" occurs only in the main set's file name, which shows that those words reach the word
  // table as well.
  EXPECT_EQ(index.word_projects.at("sunset"), Numbers{0});
  EXPECT_EQ(index.idf.projects(), 2.0f);
}

// The value is the upper number times 4 divided by the lower, so 7/16 gives 1.75. Spaces and a
// leading plus are accepted. Zero, negative, non-numeric, incomplete and over-long texts give no
// value, so they cannot lead to a division by zero or a senseless bar length.
TEST(BounceMatchIndex, TimeSignatures) {
  struct Case {
    std::optional<std::string> text;
    std::optional<double> beats;
  };
  const std::vector<Case> cases = {
      {"4/4", 4.0},  {"3/4", 3.0},          {" 4 / 4 ", 4.0},        {"6/8", 3.0},  {"7/16", 1.75},
      {"+5/4", 5.0}, {"0/4", std::nullopt}, {"4/0", std::nullopt},   {"4", std::nullopt},
      {"x/4", std::nullopt}, {"4/4/4", std::nullopt}, {"-3/4", std::nullopt}, {"nan/4", std::nullopt},
      {"", std::nullopt}, {std::nullopt, std::nullopt},
  };
  auto lib = fresh();
  MatchLibrary m(lib);
  for (std::size_t i = 0; i < cases.size(); ++i)
    m.project({.root = "/ts/" + std::to_string(i), .time_signature = cases[i].text});
  // Case i must be project i. As text "/ts/10" sorts before "/ts/2", so this also relies on
  // projects being numbered by insertion and not by root.
  const auto index = build(lib);
  for (std::size_t i = 0; i < cases.size(); ++i)
    EXPECT_EQ(index.projects[i].beats_per_bar, cases[i].beats) << cases[i].text.value_or("<null>");
}

TEST(BounceMatchIndex, ParentFoldersAndIdentityReferences) {
  auto lib = fresh();
  MatchLibrary m(lib);
  m.project({.root = "/m/One"});
  m.project({.root = "/m/Two"});
  m.project({.root = "/n/Three"});
  m.bounce({.path = "/b/1.wav", .size = 10, .head_hash = "h", .mtime = 100, .project_root = "/m/One"});
  m.bounce({.path = "/b/2.wav", .size = 10, .head_hash = "h", .mtime = 100, .project_root = "/m/One"});  // same pair
  // A second time for the same project and audio gives a reference of its own.
  m.bounce({.path = "/b/3.wav", .size = 10, .head_hash = "h", .mtime = 150, .project_root = "/m/One"});
  m.bounce({.path = "/b/4.wav", .size = 10, .head_hash = "h", .mtime = 100, .project_root = "/m/Two",
            .state = "dismissed"});
  m.bounce({.path = "/b/5.wav", .size = 10, .head_hash = "h", .mtime = 100});  // not linked
  // Names a root that no project has, so there is no number to refer to and the row is dropped.
  m.bounce({.path = "/b/6.wav", .size = 10, .head_hash = "h", .mtime = 100, .project_root = "/m/Gone"});
  // A missing bounce still counts as a reference, unlike a dismissed one: its file is gone, but
  // its link to the project still holds.
  m.bounce({.path = "/b/7.wav", .size = 10, .head_hash = "h", .mtime = 100, .project_root = "/n/Three",
            .state = "missing"});

  const auto index = build(lib);
  EXPECT_EQ(index.parent_count("/m"), 2u);
  EXPECT_EQ(index.parent_count("/m/"), 2u);  // folders compare by components
  EXPECT_EQ(index.parent_count("/n"), 1u);
  EXPECT_EQ(index.parent_count("/"), 0u);
  // References are grouped by size and head hash, which all these rows share, so there is one
  // group.
  ASSERT_EQ(index.identity_refs.size(), 1u);
  const std::vector<std::pair<ProjectNumber, std::int64_t>> refs = {{0, 100}, {0, 150}, {2, 100}};
  EXPECT_EQ(index.identity_refs.begin()->second, refs);

  struct Case {
    FileRef f;
    Numbers hits;
  };
  // Size and hash must be equal, and the times may differ by up to two seconds either way. A file
  // at 102 is two seconds from the references at 100 and hits projects 0 and 2; one at 148 is two
  // seconds from 150 and hits project 0 alone.
  const Case cases[] = {
      {file("/x.wav", 102, "h", 10), {0, 2}},
      {file("/x.wav", 98, "h", 10), {0, 2}},
      {file("/x.wav", 103, "h", 10), {}},  // three seconds apart is other audio
      {file("/x.wav", 148, "h", 10), {0}},
      {file("/x.wav", 100, "h", 11), {}},
      {file("/x.wav", 100, "g", 10), {}},
  };
  for (const auto& c : cases) EXPECT_EQ(index.identity_hits(c.f), c.hits) << c.f.mtime;

  // The same-audio stage lists each project once, in reference order.
  EXPECT_EQ(index.candidates_capped(facts_at(0), std::vector{file("/x.wav", 101, "h", 10)}).projects, (Numbers{0, 2}));
  EXPECT_TRUE(index.pair(0, 0, std::vector{file("/x.wav", 102, "h", 10)}).same_audio);
  EXPECT_FALSE(index.pair(0, 0, std::vector{file("/x.wav", 103, "h", 10)}).same_audio);
  // Project 1 has a row with this very hash, size and time, but it was dismissed, so it proves
  // nothing.
  EXPECT_FALSE(index.pair(1, 0, std::vector{file("/x.wav", 100, "h", 10)}).same_audio);
}

// A track name found in many projects says little about which one a bounce came from, so the index
// marks it as common. Four of 99 projects is just above four per cent and four of 100 is exactly
// four per cent, and the mark flips between the two.
TEST(BounceMatchIndex, CommonTrackNames) {
  const auto shared = names::normalise("Warm Strings").words;
  const auto own = names::normalise("Lead Guitar").words;
  ASSERT_FALSE(shared.empty());
  ASSERT_FALSE(own.empty());
  // Four projects share a track name: common up to 99 projects, not from 100 on.
  for (const auto& [projects, common] : {std::pair{99, true}, std::pair{100, false}}) {
    auto lib = fresh();
    MatchLibrary m(lib);
    for (int i = 0; i < projects; ++i) {
      const auto id = m.project({.root = "/t/" + std::to_string(i)});
      if (i < 4) m.track(id, "Warm Strings");
    }
    // This 1 is a database id, that of the first project in a fresh library, and so the project
    // found at position 0 of the index.
    m.track(1, "Lead Guitar");
    m.track(1, "warm  strings");  // the same words: one entry
    m.track(1, "12");             // no words
    const auto index = build(lib);
    const auto& tracks = index.projects[0].track_names;
    ASSERT_EQ(tracks.size(), 2u) << projects;
    // Track names are stored in order of their words. The test works out which comes first from
    // the normalised words instead of assuming how they are spelled.
    const bool own_first = own < shared;
    const auto& s = tracks[own_first ? 1 : 0];
    const auto& o = tracks[own_first ? 0 : 1];
    EXPECT_EQ(s.tokens, (NameTokens{shared, std::nullopt}));
    EXPECT_EQ(s.common, common) << projects;
    EXPECT_EQ(o.tokens.words, own);
    EXPECT_FALSE(o.common);
    EXPECT_EQ(index.projects[1].track_names.size(), 1u);
    EXPECT_TRUE(index.projects[4].track_names.empty());
  }
}

TEST(BounceMatchIndex, RowsOfUnknownProjectsAreSkippedAndBadValuesFail) {
  auto lib = fresh();
  MatchLibrary m(lib);
  const auto id = m.project({.root = "/u/Song"});
  // With foreign keys enforced, SQLite would refuse the rows for project 999, and the case could
  // not be set up.
  m.db().exec("PRAGMA foreign_keys = OFF");
  m.set_file(999, "/u/Other/Other.als", 50);
  m.track(999, "Lonely Cello");
  m.sample_use(999, "/u/s.wav");
  m.sample_use(id, "/u/s.wav");
  auto index = build(lib);
  EXPECT_TRUE(index.projects[0].save_moments.empty());
  EXPECT_TRUE(index.projects[0].track_names.empty());
  // Both projects use this sample, but only the known one may be listed.
  EXPECT_EQ(index.sample_projects.at("/u/s.wav"), Numbers{0});

  // SQLite can store text or a blob in a column meant for another type. The build must report such
  // a value as an error, because reading it as 0 or as empty text would quietly give wrong
  // matches.
  const char* breakers[] = {
      "UPDATE projects SET tempo = 'fast'",
      "UPDATE projects SET creation_date = 'soon'",
      "UPDATE projects SET main_set_path = x'00'",
      "UPDATE set_files SET mtime = 'late'",
      ("INSERT INTO bounces (path, file_name, format, size, mtime, head_hash, exported_at, session_id, "
       "project_root, created_at, updated_at) VALUES ('/b.wav', 'b.wav', 'wav', 'big', 0, 'h', 0, 0, '/u/Song', 0, 0)"),
  };
  for (const char* sql : breakers) {
    // Each statement gets its own library, so that one bad value cannot hide whether the next is
    // caught.
    auto broken = fresh();
    MatchLibrary b(broken);
    // The main set and the set file must exist, or the UPDATE statements would touch no row and
    // the build would succeed.
    const auto p = b.project({.root = "/u/Song", .main_set = "/u/Song/Song.als"});
    b.set_file(p, "/u/Song/Song.als", 10);
    b.db().exec(sql);
    const auto r = Index::build(broken, {}, fixed_offset);
    EXPECT_FALSE(r) << sql;
  }
  // A dismissed row is not read, so its bad value does no harm.
  auto quiet = fresh();
  MatchLibrary q(quiet);
  q.project({.root = "/u/Song"});
  q.db().exec(
      "INSERT INTO bounces (path, file_name, format, size, mtime, head_hash, exported_at, session_id, project_root, "
      "state, created_at, updated_at) VALUES ('/b.wav', 'b.wav', 'wav', 'big', 0, 'h', 0, 0, '/u/Song', 'dismissed', "
      "0, 0)");
  EXPECT_TRUE(Index::build(quiet, {}, fixed_offset));
}

TEST(BounceMatchIndex, LogDocumentsFindTheirProjects) {
  auto lib = fresh();
  MatchLibrary m(lib);
  const auto a = m.project({.root = "/m/Song A"});
  m.project({.root = "/m/Song B"});
  m.project({.root = "/m/Song B/Sub"});
  m.project({.root = "/other/Song A"});
  m.set_file(a, "/other/Song A/Song A.als", 1);  // a set file outside its root still names its project
  // An exact match with a known set file comes first: the first document lies in project 3's
  // folder but belongs to project 0. Other sets go to the nearest root above them. Templates, base
  // files and sets below no root get no project, even when a base file lies inside one.
  const std::vector<Timeline> logs = {
      timeline({
          interval(1000, 2000, set_doc("/other/Song A/Song A.als")),
          interval(2000, 2500, set_doc("/m/Song B/Renamed.als")),      // not yet scanned: its folder
          interval(2500, 2600, set_doc("/m/Song B/Sub/Deep/x.als")),   // the nearest root
          interval(2600, 2700, template_doc()),
          interval(2700, 2800, Doc{Doc::BaseFile{"/m/Song B/Live Base.als"}}),
          interval(3000, std::nullopt, set_doc("/elsewhere/x.als")),
      }),
      timeline({interval(50, 60, set_doc("/m/Song A/A.als"))}),
  };
  const auto index = build(lib, logs);
  // The intervals keep the order of the timelines, so 50 to 60 stays last although it is the
  // earliest.
  std::vector<std::tuple<double, double, ProjectNumber>> got;
  for (const auto& i : index.project_intervals) got.emplace_back(i.opening, i.closing, i.project);
  const std::vector<std::tuple<double, double, ProjectNumber>> want = {
      {1000, 2000, 0}, {2000, 2500, 1}, {2500, 2600, 2}, {50, 60, 0}};
  EXPECT_EQ(got, want);
  // Unmatched documents are kept here too: six from the first timeline and one from the second.
  EXPECT_EQ(index.document_intervals.size(), 7u);
  EXPECT_TRUE(same(index.log_spans, {{1000, kInf}, {50, 60}}));
}

TEST(BounceMatchIndex, CapOfSixtyFourCandidates) {
  constexpr std::int64_t t = 1'000'000;
  // Every project is named "Orbit" and saved near the bounce: the name stage
  // lists them, the save stage meets them again.
  auto make = [](int projects) {
    auto lib = fresh();
    MatchLibrary m(lib);
    for (int i = 0; i < projects; ++i) {
      // Numbering from 100 keeps the text order of the roots equal to their insertion order. Each
      // project also has its own parent folder.
      const auto id = m.project({.root = "/c/" + std::to_string(100 + i) + "/Orbit"});
      // The saves lie at most 64 seconds after the bounce, well inside the save window, so the
      // save stage finds each project as well.
      m.set_file(id, "/c/" + std::to_string(100 + i) + "/Orbit/Orbit.als", t + i);
    }
    return lib;
  };
  const auto bounce = facts_at(t, {{{"orbit"}, {}}});

  auto full = make(64);
  const auto at64 = build(full).candidates_capped(bounce, {});
  EXPECT_EQ(at64.projects.size(), 64u);
  EXPECT_FALSE(at64.capped);  // every later candidate was already listed

  auto over = make(65);
  const auto index = build(over);
  // The 65th project finds the list full, so it is left out and the result is marked as capped.
  const auto at65 = index.candidates_capped(bounce, {});
  EXPECT_EQ(at65.projects.size(), 64u);
  EXPECT_TRUE(at65.capped);
  EXPECT_EQ(at65.projects.back(), 63u);

  // A rejected root keeps its place: the 65th project still stays out.
  const score::Roots rejected = {index.projects[0].root};
  const auto scored = index.score_capped(bounce, {}, score::Model::default_model(), rejected);
  EXPECT_TRUE(scored.capped);
  // The 64 places are filled before the rejected root is removed, which leaves 63. Filtering first
  // would let the 65th project in.
  ASSERT_EQ(scored.scored.size(), 63u);
  EXPECT_EQ(scored.scored.front().root, index.projects[1].root);
  for (const auto& c : scored.scored) EXPECT_NE(c.root, index.projects[64].root);
}

TEST(BounceMatchIndex, FolderStagesAndPlaces) {
  auto lib = fresh();
  MatchLibrary m(lib);
  m.project({.root = "/b/Parent/Song"});  // 0, alone in its folder
  m.project({.root = "/b/Two/X"});        // 1
  m.project({.root = "/b/Two/Y"});        // 2
  // Lies inside project 0, so a file below it has two roots above it and the nearer one must win.
  m.project({.root = "/b/Parent/Song/Nested"});  // 3
  const auto index = build(lib);

  struct Case {
    const char* path;
    Numbers candidates;
    FilePlace place_of_song;
  };
  // The folder stage looks at the three folders nearest the file for an export folder whose parent
  // holds exactly one project. In the first path these are Mix, 2024 and Bounces, and beside
  // Bounces lies only project 0. In the second, Bounces is the fourth folder up, so the stage
  // misses it, while place() has no such limit and still says Beside.
  const Case cases[] = {
      {"/b/Parent/Bounces/2024/Mix/file.wav", {0}, FilePlace::Beside},   // through D3
      {"/b/Parent/Bounces/a/b/c/file.wav", {}, FilePlace::Beside},       // too deep for the stage
      {"/b/Parent/My Exports/file.wav", {0}, FilePlace::Beside},
      {"/b/Parent/Sketches/file.wav", {}, FilePlace::Elsewhere},
      {"/b/Parent/file.wav", {}, FilePlace::Elsewhere},                  // not below an export folder
      {"/b/Parent/Bounces", {}, FilePlace::Elsewhere},
      {"/b/Song/Bounces/file.wav", {}, FilePlace::Elsewhere},
      {"/b/Parent/Song/Takes/file.wav", {0}, FilePlace::Inside},
      {"/b/Parent/Song/Samples/Processed/file.wav", {0}, FilePlace::ProjectSubfolder},
      {"/b/Parent/Song/Ableton Project Info/file.wav", {0}, FilePlace::ProjectSubfolder},
      {"/b/Parent/Song/samples/file.wav", {0}, FilePlace::Inside},       // names compare exactly
      {"/b/Parent/Song/Nested/Bounces/file.wav", {3}, FilePlace::OtherProject},
      {"/b/Two/Bounces/file.wav", {}, FilePlace::Elsewhere},             // two projects share the folder
  };
  for (const auto& c : cases) {
    EXPECT_EQ(index.candidates_capped(facts_at(0), std::vector{file(c.path)}).projects, c.candidates) << c.path;
    EXPECT_EQ(index.place(0, c.path), c.place_of_song) << c.path;
  }
  // Sharing the parent folder denies Beside to each of the two projects, not just to project 0.
  EXPECT_EQ(index.place(1, "/b/Two/Bounces/file.wav"), FilePlace::Elsewhere);
  EXPECT_EQ(index.container("/b/Parent/Song/Nested/x/y.wav"), 3u);
  EXPECT_EQ(index.container("/b/Parent/Song"), std::nullopt);  // a root does not contain itself
  EXPECT_EQ(index.container("/b/Parent/Song/a.wav"), 0u);

  // The best place over the files wins; no files: elsewhere.
  const std::vector<FileRef> files = {file("/b/Two/X/a.wav"), file("/b/Parent/Bounces/b.wav")};
  // The first file lies in project 1 and says nothing for project 0, so the second file's place
  // decides.
  EXPECT_EQ(index.pair(0, 0, files).file_place, FilePlace::Beside);
  EXPECT_EQ(index.pair(1, 0, files).file_place, FilePlace::Inside);
  EXPECT_EQ(index.pair(0, 0, {}), PairFacts{});
  EXPECT_EQ(index.candidates_capped(facts_at(0), files).projects, (Numbers{1, 0}));
}

TEST(BounceMatchIndex, SaveAndLogWindows) {
  constexpr std::int64_t t = 1'000'000;
  constexpr double x = t + kOffset;  // the export on the logs' clock
  auto lib = fresh();
  MatchLibrary m(lib);
  // The window is three hours, 10,800 seconds, and includes both ends. Projects 0 and 1 sit
  // exactly on its edges, 2 and 3 are one second outside, and 4 is the closest.
  const std::int64_t saves[] = {t - 10'800, t + 10'800, t + 10'801, t - 10'801, t + 5};
  for (std::size_t i = 0; i < std::size(saves); ++i) {
    const auto id = m.project({.root = "/s/" + std::to_string(i)});
    m.set_file(id, "/s/" + std::to_string(i) + "/s.als", saves[i]);
  }
  for (int i = 0; i < 4; ++i) {
    const auto id = m.project({.root = "/l/" + std::to_string(i)});
    // Without a file time there is no save moment, so projects 5 to 8 can be found only through
    // the logs.
    m.set_file(id, "/l/" + std::to_string(i) + "/l.als", std::nullopt);
  }
  // An interval that opens exactly three hours after the export still counts (project 5), but one
  // that closed exactly three hours before does not (project 6). Project 8 opens a second too
  // late, and project 7 is still open.
  const std::vector<Timeline> logs = {
      timeline({interval(x - 20'000, x - 10'800, set_doc("/l/1/l.als")),
                interval(x + 10'800, x + 20'000, set_doc("/l/0/l.als")),
                interval(x + 10'801, x + 20'000, set_doc("/l/3/l.als"))}),
      timeline({interval(x - 100'000, std::nullopt, set_doc("/l/2/l.als"))}),  // still open
  };
  const auto index = build(lib, logs);
  // Log stage first (in interval order), then saves by distance, ties by number.
  EXPECT_EQ(index.candidates_capped(facts_at(t), {}).projects, (Numbers{5, 7, 4, 0, 1}));
  // Much later, only the set still open stays in the window.
  EXPECT_EQ(index.candidates_capped(facts_at(t + 1'000'000), {}).projects, (Numbers{7}));
}

TEST(BounceMatchIndex, MinutesToTheLogInterval) {
  auto lib = fresh();
  MatchLibrary m(lib);
  const auto id = m.project({.root = "/p/Song"});
  m.set_file(id, "/p/Song/Song.als", std::nullopt);
  m.project({.root = "/p/Other"});
  const double open = 100'000, close = 200'000;
  const auto index = build(lib, {timeline({interval(open, close, set_doc("/p/Song/Song.als"))})});
  struct Case {
    double local;
    std::optional<std::int64_t> minutes;
    bool in_log;
  };
  // The opening time is inside the interval and the closing time is not, so at the close the
  // distance is 0 minutes but the set no longer counts as open. Halves round up: 30 seconds gives
  // 1 minute and 90 seconds gives 2. Beyond 10,800 seconds there is no value, though exactly 180
  // minutes is still reported.
  const Case cases[] = {
      {open, 0, true},           {close - 1, 0, true},     {close, 0, false},
      {close + 29, 0, false},    {close + 30, 1, false},   {close + 10'800, 180, false},
      {close + 10'801, std::nullopt, false},               {open - 90, 2, false},
      {open - 10'801, std::nullopt, false},
  };
  for (const auto& c : cases) {
    // The cases are written on the logs' clock, while pair() takes UTC, so the offset is taken off
    // here.
    const auto t = static_cast<std::int64_t>(c.local) - kOffset;
    const auto pair = index.pair(0, t, {});
    EXPECT_EQ(pair.log_minutes, c.minutes) << c.local;
    EXPECT_EQ(pair.open_in_log, c.in_log) << c.local;
    EXPECT_EQ(index.pair(1, t, {}).log_minutes, std::nullopt);
  }
}

// Live counts as closed only in a gap the logs can prove, from 2000 up to 5000 here. Before the
// first interval and from the end of the last one on, nothing shows whether it was running, so the
// answer is false.
TEST(BounceMatchIndex, LiveClosed) {
  auto lib = fresh();
  EXPECT_FALSE(build(lib).live_closed(3000 - kOffset));  // no logs read
  const auto index = build(lib, {timeline({interval(1000, 2000, template_doc()),
                                           interval(5000, 6000, set_doc("/x/a.als"))}),
                                 timeline({})});
  struct Case {
    double local;
    bool closed;
  };
  const Case cases[] = {{500, false}, {1000, false}, {1999, false}, {2000, true},
                        {3000, true}, {5500, false}, {6000, false}, {9000, false}};
  for (const auto& c : cases)
    EXPECT_EQ(index.live_closed(static_cast<std::int64_t>(c.local) - kOffset), c.closed) << c.local;
}

TEST(BounceMatchIndex, NameStageWeighsAndOrdersWords) {
  auto lib = fresh();
  MatchLibrary m(lib);
  m.project({.root = "/n/a/Zebra"});  // 0
  m.project({.root = "/n/b/Apple"});  // 1
  m.project({.root = "/n/c/Other"});  // 2
  const auto index = build(lib);
  // Equal weights: byte order; a word of the name and of a folder is used once.
  const auto bounce = facts_at(0, {{{"apple", "zebra"}, {}}}, {{{"zebra"}, {}}});
  EXPECT_EQ(index.candidates_capped(bounce, {}).projects, (Numbers{1, 0}));

  auto common = fresh();
  MatchLibrary c(common);
  for (const char* root : {"/w/1/Common Alpha", "/w/2/Common Beta", "/w/3/Common Gamma", "/w/4/Delta"})
    c.project({.root = root});
  const auto weighed = build(common);
  // "common" occurs in three of the four projects, so it weighs less than the median word, and the
  // name stage does not use it to list projects.
  EXPECT_LT(weighed.idf.weight("common"), weighed.idf.median());
  EXPECT_TRUE(weighed.candidates_capped(facts_at(0, {{{"common"}, {}}}), {}).projects.empty());
  // The rare word still works beside the skipped one, and the three projects named "Common" stay
  // out.
  EXPECT_EQ(weighed.candidates_capped(facts_at(0, {{{"common", "delta"}, {}}}), {}).projects, Numbers{3});
}

// The last word of the name decides, whatever its case and whatever separators surround it: "2024
// Masters" counts and "Exports 2024" does not. It must match as a whole word, so "stems" counts
// but "Stem" and "Bounced" do not.
TEST(BounceMatchIndex, ExportFolderNames) {
  const std::pair<const char*, bool> cases[] = {
      {"Bounces", true},    {"EXPORTS", true},       {"Renders ", true},     {"My Bounces", true},
      {"_exports_", true},  {"\tmixdown\n", true},   {"2024 Masters", true}, {"Mix", true},
      {"Stem", false},      {"Exports 2024", false}, {"Mixdown-Final", false}, {"Bounced", false},
      {"", false},          {"---", false},          {"Prints·Old", false},  {"Old·Prints", true},
      {"MIXDOWNS", true},   {"stems", true},         {"Mixes (old)", false},
  };
  for (const auto& [name, expected] : cases) EXPECT_EQ(is_export_folder(name), expected) << name;
}

TEST(BounceMatchIndex, FoldersBetween) {
  struct Case {
    const char* file;
    const char* root;
    std::vector<const char*> folders;  // names whose tokens are expected, nearest first
  };
  // At most the two folders nearest the file are looked at, and those left without words are
  // dropped afterwards. In the third case these are Song and Mixes; Mixes drops out, and Album is
  // not taken in its place. A file outside the root gives no folders.
  const Case cases[] = {
      {"/B/file.wav", "/B", {}},
      {"/X/file.wav", "/B", {}},
      {"/B/Album/Mixes/Song/file.wav", "/B", {"Song"}},  // Mixes has only stop words but takes its place
      {"/B/Night Drive/Deep Sea/file.wav", "/B/", {"Deep Sea", "Night Drive"}},
      {"/B/One Thing/Two Things/Three Rivers/file.wav", "/B", {"Three Rivers", "Two Things"}},
  };
  for (const auto& c : cases) {
    std::vector<NameTokens> expected;
    // The expected tokens come from names::folder itself, so this checks which folders are chosen
    // and not how names are split.
    for (const char* f : c.folders) expected.push_back(names::folder(f));
    EXPECT_EQ(folders_between(c.file, c.root), expected) << c.file;
  }
}

TEST(BounceMatchIndex, CappedScoringAndOneProject) {
  constexpr std::int64_t t = 2'000'000;
  auto lib = fresh();
  MatchLibrary m(lib);
  const auto song = m.project({.root = "/e/Night Drive", .length_seconds = 180.0});
  m.set_file(song, "/e/Night Drive/Night Drive.als", t - 60);
  m.sample_use(song, "/e/Night Drive/Samples/Night Drive loop.wav");
  m.project({.root = "/e/Quiet Place"});
  const auto index = build(lib);
  const auto model = score::Model::default_model();

  // A render inside the project, named like it, just after a save.
  const std::vector<FileRef> inside = {file("/e/Night Drive/Night Drive.wav")};
  const auto bounce = facts_at(t, {names::normalise("Night Drive.wav")});
  const auto scored = index.score_capped(bounce, inside, model, {});
  EXPECT_FALSE(scored.capped);
  // Nothing ties the second project to this bounce, so it is not scored at all.
  ASSERT_EQ(scored.scored.size(), 1u);
  EXPECT_EQ(scored.scored[0].root, "/e/Night Drive");
  const auto features = scored.scored[0].scored.features();
  EXPECT_EQ(features.at(SignalKind::place), 1.0);
  EXPECT_EQ(features.at(SignalKind::name), 1.0);
  EXPECT_EQ(features.at(SignalKind::save_near), 1.0);
  // Scoring a single project must agree with the capped run, or the same match would show two
  // different scores.
  EXPECT_EQ(index.score_one(bounce, inside, 0, model), scored.scored[0].scored);
  EXPECT_TRUE(std::holds_alternative<score::Link>(score::decide(scored.scored, {}, true)));
  EXPECT_TRUE(index.score_capped(bounce, inside, model, {"/e/Night Drive"}).scored.empty());

  // A file in another project's Samples folder: a candidate without evidence
  // is left out, though it can still be scored on its own.
  const std::vector<FileRef> used = {file("/e/Quiet Place/Samples/x.wav")};
  const auto quiet = facts_at(0);
  EXPECT_EQ(index.candidates_capped(quiet, used).projects, Numbers{1});
  EXPECT_TRUE(index.score_capped(quiet, used, model, {}).scored.empty());
  const auto alone = index.score_one(quiet, used, 1, model);
  EXPECT_TRUE(alone.reasons.empty());
  // With no reasons to add, the score is just the model's starting value.
  EXPECT_EQ(alone.logit, model.bias);

  // The project uses the render as a sample: counter-evidence.
  const std::vector<FileRef> sample = {file("/e/Night Drive/Samples/Night Drive loop.wav")};
  // The path equals the recorded sample use exactly. The file also lies in the project's Samples
  // folder, so both facts hold for the pair.
  const auto pair = index.pair(0, t, sample);
  EXPECT_TRUE(pair.sample_use);
  EXPECT_EQ(pair.file_place, FilePlace::ProjectSubfolder);
  // The value is negative, so being used as a sample counts against the link even though the
  // bounce's name and save time fit the project.
  EXPECT_EQ(index.score_one(bounce, sample, 0, model).features().at(SignalKind::used_as_sample), -1.0);
}

}  // namespace
