// The bounce commands: their transfer objects, the conversion of stored
// bounces, the lists, and the commands as the dispatcher runs them.

#include <SQLiteCpp/Statement.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <cmath>
#include <future>
#include <limits>
#include <map>
#include <mutex>
#include <thread>

#include "golden.hpp"
#include "library/bounce_match/records.hpp"
#include "library/store/library.hpp"
#include "library/query/meta.hpp"
#include "library/query/roots.hpp"
#include "platform/fs.hpp"
#include "quorvelle_app_lib/bounce_match_job.hpp"
#include "quorvelle_app_lib/commands/bounces.hpp"
#include "quorvelle_app_lib/commands/table.hpp"
#include "quorvelle_app_lib/dispatch.hpp"
#include "quorvelle_app_lib/dto/bounces.hpp"
#include "quorvelle_app_lib/state.hpp"
#include "quorvelle_app_lib/crash_log.hpp"
#include "testing/fake_open.hpp"
#include "testing/fs_hooks.hpp"
#include "testing/match_library.hpp"
#include "testing/temp_dir.hpp"

namespace {

using namespace quorvelle_app_lib;
using namespace quorvelle_app_lib::dto;
using common::json::Value;
using library::bounce_match::Reason;
using library::bounce_match::SignalKind;
namespace bc = quorvelle_app_lib::commands::bounces;

// The arguments stay at their defaults, so a test that needs words or `same` sets them on the
// result, as name_reason does.
Reason reason(SignalKind k, double points) {
  Reason r;
  r.signal = k;
  r.points = points;
  return r;
}

// A value that cannot be written becomes an empty string, so the failure shows up as a mismatch in
// the comparison that follows.
std::string text_of(const Value& v) { return common::json::write(v).value_or(""); }

// ---- Transfer objects

MatchReasonDto name_reason() {
  // 1.235 has one decimal more than the transfer object keeps, so the JSON built from it carries
  // 1.24 and the golden comparison covers the rounding too.
  Reason r = reason(SignalKind::name, 1.235);
  r.args.words = std::vector<std::string>{"night", "drive"};
  r.args.same = false;
  return MatchReasonDto::from(r);
}

// The bounce is embedded in the project, unlinked, suggestion and answer values as well, so
// changing a field here changes the JSON of those goldens and not only of BounceDto.
BounceDto bounce_fixture() {
  BounceDto b;
  b.id = 7;
  b.file_name = "Night Drive.wav";
  b.format = "wav";
  b.duration_seconds = 184.5;
  b.exported_at = 1700000000;
  b.session_id = 3;
  b.project_id = 12;
  b.link_kind = "matched_later";
  b.link_route = "log_open";
  b.confidence = 0.75;
  b.state = "present";
  b.on_disk_status = SamplePreviewStatusDto::Ready;
  b.reasons = {name_reason()};
  // Set by hand, since the fixture does not go through bc::to_dto. It agrees with the rule tested
  // there: an engine link at 0.75, below 0.8, in state "present".
  b.asks_confirm = true;
  b.version = 2;
  return b;
}

BounceSuggestionDto suggestion_fixture() {
  BounceSuggestionDto s;
  s.bounce = bounce_fixture();
  s.group_size = 2;
  s.project_id = 12;
  s.project_name = "Night Drive";
  s.confidence = 0.66;
  s.reasons = {name_reason()};
  return s;
}

// The values are positional, so reordering the members of the struct moves the numbers to other
// names. Only the two 1s could trade places without a change in the JSON.
BounceMatchResultDto result_fixture() { return {4, 2, 1, 0, 1, 9, 1250}; }

// Each transfer object is turned to JSON and compared under its own name. The event type has one
// name per alternative, with the alternative after a dot, because a single value can show only one
// of them.
TEST(BounceDtos, GoldenFiles) {
  using golden::expect_matches;
  using golden::json_of;
  expect_matches("MatchReasonDto", json_of(name_reason()));
  expect_matches("BounceDto", json_of(bounce_fixture()));
  expect_matches("BounceFolderDto", json_of(BounceFolderDto{"/Users/u/Exports", true, true, false}));
  expect_matches("BounceFolderAddedDto", json_of(BounceFolderAddedDto{{{"/Users/u/Exports", true, true, false}}, true}));
  expect_matches("BouncePreviewDto", json_of(BouncePreviewDto{7, SamplePreviewStatusDto::Missing, true}));
  ProjectBouncesDto pb;
  pb.bounces = {bounce_fixture()};
  pb.newest_at = 1700000000;
  pb.needs_rebounce = true;
  pb.set_saved_at = 1700000500;
  pb.suggested = {suggestion_fixture()};
  // Counts the suggestions beyond the listed ones: here one is listed and one more is announced.
  pb.suggested_more = 1;
  expect_matches("ProjectBouncesDto", json_of(pb));
  expect_matches("BounceUnlinkedPageDto", json_of(BounceUnlinkedPageDto{{bounce_fixture()}, 1, 4}));
  expect_matches("BounceSuggestionDto", json_of(suggestion_fixture()));
  expect_matches("BounceSuggestionPageDto", json_of(BounceSuggestionPageDto{{suggestion_fixture()}, 5}));
  expect_matches("BounceCandidateDto",
                 json_of(BounceCandidateDto{12, "Night Drive", 0.4,
                                            reasons_for_and_against({reason(SignalKind::live_closed, -0.7)})}));
  expect_matches("BounceAnswerDto", json_of(BounceAnswerDto{bounce_fixture(), suggestion_fixture(), 3}));
  expect_matches("BounceWatchStatusDto", json_of(BounceWatchStatusDto{true, true, LiveLogStateDto::Recognised,
                                                                      "/Users/u/Library/Preferences/Ableton/Live 12.1",
                                                                      1700000000, 3, 2, 1}));
  expect_matches("BounceMatchResultDto", json_of(result_fixture()));
  expect_matches("BounceMatchEvent.walking", json_of(BounceMatchEvent{BounceMatchEvent::Walking{1, 3}}));
  expect_matches("BounceMatchEvent.checking", json_of(BounceMatchEvent{BounceMatchEvent::Checking{5, 40, 2, 1}}));
  expect_matches("BounceMatchEvent.done", json_of(BounceMatchEvent{BounceMatchEvent::Done{result_fixture()}}));
  expect_matches("BounceMatchEvent.stopped",
                 json_of(BounceMatchEvent{BounceMatchEvent::Stopped{result_fixture(), true}}));
  expect_matches("BounceMatchEvent.failed",
                 json_of(BounceMatchEvent{BounceMatchEvent::Failed{bounce_match_job::kSlotTaken}}));
  const BounceMatchLastRunDto last{1700000000, 4, 2, 1, 0, 1, false};
  expect_matches("BounceMatchLastRunDto", json_of(last));
  BounceMatchStatusDto st;
  st.running = true;
  st.progress = BounceMatchEvent{BounceMatchEvent::Checking{5, 40, 2, 1}};
  st.last_run = last;
  st.live_export_folder = "/Users/u/Music/Renders";
  st.learned_from = 6;
  st.suggested = 2;
  st.no_match = 3;
  expect_matches("BounceMatchStatusDto", json_of(st));
}

// Covers two separate steps: how points are rounded for display, and which reasons are kept. The
// second works on the unrounded points.
TEST(BounceDtos, ReasonPointsRoundAndListsFilterBeforeRounding) {
  const struct {
    double points;
    double shown;
  } rounding[] = {{1.235, 1.24}, {-0.125, -0.13}, {0.5, 0.5}, {1.005, 1.0}, {1.234, 1.23}};
  // Halves go away from zero: -0.125 is exact in binary and becomes -0.13. 1.005 becomes 1.0 and
  // not 1.01, because the nearest double lies just below 1.005. The comparison is exact, so the
  // result must be the very double that the literal denotes.
  for (const auto& c : rounding)
    EXPECT_EQ(MatchReasonDto::from(reason(SignalKind::bars, c.points)).points, c.shown) << c.points;

  // Absent arguments are still all written.
  EXPECT_EQ(text_of(golden::json_of(MatchReasonDto::from(reason(SignalKind::identity, 1)).args)),
            R"({"minutes":null,"before":null,"hours":null,"words":null,"count":null,"bpm":null,)"
            R"("length_seconds":null,"place":null,"same":null})");

  // The points lie around the 0.5 bar: 1.2 and exactly 0.5 pass, 0.49 and 0.496 do not. -0.7
  // speaks against a match and appears only in the list that holds both sides. NaN compares false
  // with every number and is in neither list.
  const std::vector<Reason> stored = {reason(SignalKind::name, 1.2),  reason(SignalKind::tracks, 0.49),
                                      reason(SignalKind::place, 0.5), reason(SignalKind::live_closed, -0.7),
                                      reason(SignalKind::bars, 0.496), reason(SignalKind::duration,
                                                                              std::numeric_limits<double>::quiet_NaN())};
  // Reduces a list to its signals, so the comparisons below check which reasons stay and in what
  // order, without their points or arguments.
  auto signals = [](const std::vector<MatchReasonDto>& v) {
    std::vector<MatchSignalDto> out;
    for (const auto& r : v) out.push_back(r.signal);
    return out;
  };
  // 0.496 would round to 0.5 but is judged before rounding.
  EXPECT_EQ(signals(reasons_for(stored)), (std::vector{MatchSignalDto::Name, MatchSignalDto::Place}));
  EXPECT_EQ(signals(reasons_for_and_against(stored)),
            (std::vector{MatchSignalDto::Name, MatchSignalDto::Place, MatchSignalDto::LiveClosed}));
}

// A scope is either the plain string "all" or an object with exactly one key: "all" with null, or
// "folder" with a string. A bare "folder" is refused because it has no path, two keys together are
// refused, and so is a different letter case.
TEST(BounceDtos, ScopeArgument) {
  const struct {
    const char* json;
    bool accepted;
  } cases[] = {{R"("all")", true},          {R"({"all":null})", true},   {R"({"folder":"/x/"})", true},
               {R"("folder")", false},      {R"({"folder":5})", false},  {R"({"folder":null})", false},
               {R"({})", false},            {R"({"folder":"/x","all":null})", false},
               {R"({"other":"/x"})", false}, {R"(null)", false},         {R"("All")", false}};
  for (const auto& c : cases) {
    // value() throws on text that is not JSON, so a refused case is refused by read_arg for its
    // shape and not by the parser.
    const auto v = common::json::read_strict(c.json).value();
    EXPECT_EQ(BounceMatchScopeDto::read_arg(v).has_value(), c.accepted) << c.json;
  }
  // The folder text is taken over as it stands, with its trailing slash. That matters later, since
  // bounce_match_start_core refuses "/x/" when the stored folder is "/x".
  EXPECT_EQ(BounceMatchScopeDto::from_arg(common::json::read_strict(R"({"folder":"/x/"})").value()),
            (BounceMatchScopeDto{BounceMatchScopeDto::Folder{"/x/"}}));
  EXPECT_EQ(BounceMatchScopeDto::from_arg(common::json::read_strict(R"({"all":null})").value()),
            (BounceMatchScopeDto{BounceMatchScopeDto::All{}}));
}

// ---- The conversion of a stored bounce

library::bounces::Bounce stored(const std::string& path) {
  // The smallest bounce the conversion takes here: no project, link, confidence or reasons, so
  // each test adds just what it checks. The BounceLinks fixture has a member function with the
  // same name, which hides this one inside its tests.
  library::bounces::Bounce b;
  b.id = 1;
  b.path = path;
  b.file_name = library::bounces::file_name_of(path);
  b.format = "wav";
  b.state = "present";
  return b;
}

// The base bounce meets every condition for asking: an engine link, a confidence below 0.8, state
// "present", no confirmation yet and a project that still has an id. Each further case breaks one
// of them, and that alone must turn the question off.
TEST(BounceToDto, AsksConfirmOnlyForAWeakLinkOfTheEngine) {
  testing_support::TempDir tmp;
  const auto base = [&] {
    auto b = stored((tmp / "a.wav").string());
    b.project_root = "/m/Song";
    b.project_id = 4;
    b.link_kind = "matched_later";
    b.confidence = 0.75;
    return b;
  };
  const struct {
    const char* name;
    // Changes a fresh copy of the base bounce, so no case sees the changes of the one before it.
    std::function<void(library::bounces::Bounce&)> change;
    bool asks;
  } cases[] = {
      {"weak engine link", [](auto&) {}, true},
      {"exactly 0.8", [](auto& b) { b.confidence = 0.8; }, false},
      {"manual", [](auto& b) { b.link_kind = "manual"; }, false},
      {"dismissed", [](auto& b) { b.state = "dismissed"; }, false},
      {"NaN", [](auto& b) { b.confidence = std::numeric_limits<double>::quiet_NaN(); }, false},
      {"confirmed", [](auto& b) { b.confirmed_at = 5; }, false},
      {"project gone", [](auto& b) { b.project_id.reset(); }, false},
      {"no project", [](auto& b) { b.project_root.reset(); b.project_id.reset(); }, false},
  };
  for (const auto& c : cases) {
    auto b = base();
    c.change(b);
    // Neither the audio file nor the Volumes folder is created in this test. The weak link still
    // asks for confirmation, so the answer does not depend on the file being on disk.
    const auto d = bc::to_dto(b, tmp / "Volumes");
    EXPECT_EQ(d.asks_confirm, c.asks) << c.name;
    // A project is gone when the bounce still names its root but no id is known for it. That is
    // true for "project gone" and false for "no project", where the root is cleared as well.
    EXPECT_EQ(d.project_gone, b.project_root && !b.project_id) << c.name;
  }
}

// The Volumes folder under the temporary directory plays the part of the system's mount folder. A
// subfolder that exists there, such as Here, counts as a mounted drive, and one that does not,
// such as Gone, as a drive that is away.
TEST(BounceToDto, LooksAtTheFileSystemAndNeverFails) {
  testing_support::TempDir tmp;
  const auto volumes = tmp.mkdir("Volumes");
  tmp.mkdir("Volumes/Here");
  const auto file = tmp.write("Exports/a.wav", "RIFF....");
  const auto set = tmp.write("Song Project/Song.als", "x");

  // The set still there; gone without a root (moved); gone with a root (not moved).
  auto b = stored(file.string());
  b.set_path = set.string();
  EXPECT_FALSE(bc::to_dto(b, volumes).set_moved);
  // Old/Song.als was not created, so the lookup finds nothing at this path. The lines that follow
  // keep the path and vary only the project root and the result of the lookup.
  b.set_path = (tmp / "Old/Song.als").string();
  EXPECT_TRUE(bc::to_dto(b, volumes).set_moved);
  b.project_root = "/m/Song";
  EXPECT_FALSE(bc::to_dto(b, volumes).set_moved);
  // Without the root this bounce reports a moved set again, as it did above. That makes the next
  // block meaningful: only the failing lookup can turn the result to false.
  b.project_root.reset();
  {
    // A lookup that errs tells nothing.
    testing_support::FsHookScope hooks(testing_support::fail_where(
        platform::fs::Op::Stat, EACCES, [](const std::filesystem::path& p) { return p.filename() == "Song.als"; }));
    // The hook makes the lookup fail with EACCES, which says nothing about whether the file
    // exists. Only a lookup that finds no file may count as moved.
    EXPECT_FALSE(bc::to_dto(b, volumes).set_moved);
  }

  auto d = bc::to_dto(b, volumes);
  EXPECT_EQ(d.on_disk_status, SamplePreviewStatusDto::Ready);
  EXPECT_FALSE(d.drive_away);

  // A drive that is not mounted: missing, whatever the state.
  auto away = stored((volumes / "Gone/Renders/a.wav").string());
  // A dismissed state must not hide that the drive is away, nor change the status of the file.
  away.state = "dismissed";
  d = bc::to_dto(away, volumes);
  EXPECT_TRUE(d.drive_away);
  EXPECT_EQ(d.on_disk_status, SamplePreviewStatusDto::Missing);
  // A mounted drive where the file is not.
  d = bc::to_dto(stored((volumes / "Here/a.wav").string()), volumes);
  EXPECT_FALSE(d.drive_away);
  EXPECT_EQ(d.on_disk_status, SamplePreviewStatusDto::Missing);

  {
    platform::fs::Hooks h;
    h.adjust = [&](const std::filesystem::path& p, platform::fs::Metadata& m) {
      // The file keeps its real size and contents; only the flag is added, and only for this one
      // path. The flag therefore has to win over the size check, or the status would be Ready.
      if (p == file) m.flags |= platform::fs::kFlagDataless;
    };
    testing_support::FsHookScope hooks(std::move(h));
    EXPECT_EQ(bc::to_dto(stored(file.string()), volumes).on_disk_status, SamplePreviewStatusDto::CloudOnly);
  }
  // The hook ended with its block, so this reads real metadata. A file of zero bytes gets a status
  // of its own and is neither Ready nor Missing.
  EXPECT_EQ(bc::to_dto(stored(tmp.write("Exports/empty.wav", "").string()), volumes).on_disk_status,
            SamplePreviewStatusDto::Empty);

  // Reasons: unreadable text gives none; the list is filtered.
  b.link_reasons = "not json";
  EXPECT_TRUE(bc::to_dto(b, volumes).reasons.empty());
  // Only the name reason survives: 0.4 lies below the 0.5 bar, and -0.9 speaks against the link. A
  // bounce thus carries the list of reasons_for, without the reasons against.
  const std::vector<Reason> rs = {reason(SignalKind::name, 1.2), reason(SignalKind::tracks, 0.4),
                                  reason(SignalKind::live_closed, -0.9)};
  b.link_reasons = library::bounce_match::write_reasons(rs);
  d = bc::to_dto(b, volumes);
  ASSERT_EQ(d.reasons.size(), 1u);
  EXPECT_EQ(d.reasons[0].signal, MatchSignalDto::Name);
}

// ---- The lists, on a seeded library

struct BounceLists : ::testing::Test {
  // Has to stay ahead of db, whose initialiser uses it, because members are built in the order of
  // their declaration. Derived fixtures make their folders under it too.
  testing_support::TempDir tmp;
  std::filesystem::path db = tmp / "library.db";
  std::int64_t song = 0, other = 0;

  // Creates the database and seeds two projects, then closes it on return. The functions under
  // test take the path of the database and not this handle, so tests open it again for their own
  // rows.
  void SetUp() override {
    auto lib = library::Library::open(db);
    ASSERT_TRUE(lib);
    testing_support::MatchLibrary m(*lib);
    song = m.project({.root = "/m/Song", .name = "Song"});
    other = m.project({.root = "/m/Other", .name = "Other"});
    // The saved time of 1000 is what ProjectBounces expects back as set_saved_at for this project.
    // The other project gets no set file.
    m.set_file(song, "/m/Song/Song.als", 1000);
  }

  // Every call opens the same database anew, and value() throws if that fails. Tests mostly hold
  // the result in a block of its own, so their rows are written and the handle is closed before
  // the code under test opens the path.
  library::Library open() { return std::move(library::Library::open(db).value()); }

  // An open bounce of `session` suggesting `root` first.
  std::int64_t suggested(library::Library& lib, std::int64_t session, std::int64_t mtime, const std::string& root,
                         double confidence) {
    testing_support::MatchLibrary m(lib);
    // The path is made of session and mtime, such as /e/s1-10.wav for session 1 and mtime 10.
    // Callers pass a different pair for each bounce to get different paths.
    const auto id = m.bounce({.path = "/e/s" + std::to_string(session) + "-" + std::to_string(mtime) + ".wav",
                              .mtime = mtime,
                              .session = session});
    // There is no column list, so the values follow the order and number of the table's columns,
    // and a change of that table must be repeated here. The bind numbers count question marks, not
    // columns: bind 3 fills the fourth value.
    SQLite::Statement q(lib.conn(), "INSERT INTO bounce_suggestions VALUES (?, ?, 1, ?, '{}', ?, 1, 0)");
    q.bind(1, id);
    q.bind(2, root);
    q.bind(3, confidence);
    // 0.8 clears the 0.5 bar, so the reason is still there after filtering and the suggestion list
    // can expect exactly one.
    q.bind(4, library::bounce_match::write_reasons(std::vector{reason(SignalKind::name, 0.8)}));
    q.exec();
    return id;
  }
};

// Linked bounces are listed even when their files are missing, but newest_at counts only those
// that are present. An unknown project id is an error and not an empty result.
TEST_F(BounceLists, ProjectBouncesAndTheirSuggestions) {
  {
    auto lib = open();
    testing_support::MatchLibrary m(lib);
    m.bounce({.path = "/e/a.wav", .mtime = 500, .project_root = "/m/Song", .state = "missing", .session = 1});
    m.bounce({.path = "/e/b.wav", .mtime = 700, .project_root = "/m/Song", .state = "missing", .session = 1});
    // Five suggestions in sessions 10 to 14, with confidences from 0.50 to 0.54. The project view
    // lists three of them and reports the other two in suggested_more.
    for (int s = 0; s < 5; ++s) suggested(lib, 10 + s, 100 + s, "/m/Song", 0.5 + s * 0.01);
  }
  auto r = bc::bounces_for_project_core(db, song);
  ASSERT_TRUE(r) << r.error().message();
  ASSERT_EQ(r->bounces.size(), 2u);
  EXPECT_EQ(r->bounces[0].file_name, "b.wav");  // newest first
  EXPECT_FALSE(r->newest_at);                    // none is present
  EXPECT_EQ(r->suggested.size(), 3u);
  EXPECT_EQ(r->suggested_more, 2);
  EXPECT_EQ(r->set_saved_at, 1000);

  r = bc::bounces_for_project_core(db, other);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->suggested_more, 0);
  EXPECT_EQ(bc::bounces_for_project_core(db, 99).error().message(), "no project with id 99");
  // The project filter is checked before the list is read for it: an unknown id is refused here
  // too, while a missing filter means every project.
  EXPECT_EQ(bc::bounce_suggestions_core(db, 99, 0, 50).error().message(), "no project with id 99");
}

TEST_F(BounceLists, PagingIsClampedNeverRefused) {
  {
    auto lib = open();
    // 205 rows are just more than the largest page of 200, so the clamp shows. The export time
    // rises with i, which makes n205 the newest and n1 the oldest, and each row has a session of
    // its own.
    lib.conn().exec(
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 205) "
        "INSERT INTO bounces (path, file_name, format, size, mtime, head_hash, exported_at, session_id, state, "
        "confidence, created_at, updated_at) SELECT '/e/n' || i || '.wav', 'n' || i || '.wav', 'wav', 1, i, 'h', i, "
        "i, 'present', 0, 0, 0 FROM n");
    // Sessions 900 and 901 lie outside the 1 to 205 used above, so these two count as suggested
    // and leave the 205 without a match as they are.
    suggested(lib, 900, 1, "/m/Song", 0.6);
    suggested(lib, 901, 2, "/m/Other", 0.7);
  }
  // A limit of 1000 is cut to 200, and an offset of -5 starts at 0. A limit of 0 or -3 gives an
  // empty page without an error. Offset 204 skips all but the oldest row, so a limit of 10 returns
  // just n1.
  const struct {
    std::int64_t offset, limit;
    std::size_t rows;
    const char* first;
  } cases[] = {{0, 1000, 200, "n205.wav"}, {-5, 2, 2, "n205.wav"}, {1, 0, 0, ""}, {0, -3, 0, ""}, {204, 10, 1, "n1.wav"}};
  for (const auto& c : cases) {
    auto page = bc::bounces_unlinked_page_core(db, c.offset, c.limit);
    ASSERT_TRUE(page) << page.error().message();
    EXPECT_EQ(page->no_match.size(), c.rows) << c.offset << "," << c.limit;
    // An empty page has no first element to look at.
    if (c.rows) {
      EXPECT_EQ(page->no_match[0].file_name, c.first);
    }
    // The counts cover the whole library and stay the same whatever part the page shows, even for
    // an empty page.
    EXPECT_EQ(page->no_match_count, 205);
    EXPECT_EQ(page->suggested_count, 2);
  }
  // Without a project, both suggestions come back, and offset and limit are clamped as in the
  // other list. 0.7 for Other sorts ahead of 0.6 for Song.
  auto all = bc::bounce_suggestions_core(db, std::nullopt, -5, 1000);
  ASSERT_TRUE(all);
  ASSERT_EQ(all->entries.size(), 2u);
  EXPECT_EQ(all->entries[0].project_name, "Other");  // best first
  EXPECT_EQ(all->entries[0].reasons.size(), 1u);
  auto one = bc::bounce_suggestions_core(db, song, 0, 50);
  ASSERT_TRUE(one);
  EXPECT_EQ(one->total, 1);
  EXPECT_EQ(one->entries[0].project_id, song);
}

// The result has two layers: the outer one tells whether the lookup worked, the inner one whether
// anything is left to ask about. Nothing has been answered yet, so the bounce itself is still the
// open suggestion of its session.
TEST_F(BounceLists, NextSuggestionStaysInTheSession) {
  std::int64_t a = 0, b = 0, lone = 0;
  {
    auto lib = open();
    a = suggested(lib, 1, 10, "/m/Song", 0.6);
    b = suggested(lib, 2, 20, "/m/Song", 0.9);
    testing_support::MatchLibrary m(lib);
    lone = m.bounce({.path = "/e/lone.wav", .session = 3});
  }
  auto lib = open();
  auto next = bc::next_dto(lib, a);
  ASSERT_TRUE(next);
  ASSERT_TRUE(*next);
  EXPECT_EQ((*next)->bounce.id, a);  // not the better group of another session
  next = bc::next_dto(lib, b);
  ASSERT_TRUE(next && *next);
  EXPECT_EQ((*next)->bounce.id, b);
  // This bounce has no suggestion in its session, which is an ordinary empty answer and not an
  // error, even though other sessions still have some.
  next = bc::next_dto(lib, lone);
  ASSERT_TRUE(next);
  EXPECT_FALSE(*next);
}

// ---- Through the dispatcher

struct BounceCommands : BounceLists {
  std::shared_ptr<state::AppState> app;
  std::shared_ptr<BlockingPool> pool = std::make_shared<BlockingPool>(4, std::chrono::milliseconds(200));
  std::unique_ptr<dispatch::Dispatcher> d;

  void SetUp() override {
    BounceLists::SetUp();
    // Runs after the base has created and seeded the database, so the application state starts on
    // a library with both projects.
    app = state::AppState::make({db, {}});
    d = std::make_unique<dispatch::Dispatcher>(commands::table(), dispatch::Context{app, nullptr}, pool);
  }

  // Turns the callback of the dispatcher into a plain return value. The callback refers to the
  // promise on this stack frame, and f.get() keeps the frame in place until the answer has been
  // set.
  dispatch::Answer call(std::string_view name, std::string_view args) {
    std::promise<dispatch::Answer> p;
    auto f = p.get_future();
    EXPECT_TRUE(d->invoke(name, args, {}, [&p](dispatch::Answer a) { p.set_value(std::move(a)); })) << name;
    return f.get();
  }
  // A failed command is recorded with its name, arguments and answer, but does not end the test.
  // An answer that does not parse becomes a default Value, which the caller's comparison then
  // sees.
  Value ok(std::string_view name, std::string_view args) {
    const auto a = call(name, args);
    EXPECT_TRUE(a.ok) << name << " " << args << ": " << a.json;
    return common::json::read_strict(a.json).value_or(Value());
  }
};

// Runs the lists with arguments left out. An absent argument and an explicit null must mean the
// same: offset 0, limit 50, and every project.
TEST_F(BounceCommands, ListDefaults) {
  {
    auto lib = open();
    // 60 rows are more than the default page, so a result of 50 shows that the default limit was
    // used. n60 is the newest and comes first.
    lib.conn().exec(
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 60) "
        "INSERT INTO bounces (path, file_name, format, size, mtime, head_hash, exported_at, session_id, state, "
        "confidence, created_at, updated_at) SELECT '/e/n' || i || '.wav', 'n' || i || '.wav', 'wav', 1, i, 'h', i, "
        "i, 'present', 0, 0, 0 FROM n");
    suggested(lib, 900, 1, "/m/Song", 0.6);
    suggested(lib, 901, 2, "/m/Other", 0.7);
  }
  EXPECT_EQ(ok("bounces_unlinked", "{}")["no_match"].size(), 50u);
  EXPECT_EQ(ok("bounces_unlinked", R"({"offset":null,"limit":null})")["no_match"].size(), 50u);
  EXPECT_EQ(ok("bounces_unlinked", R"({"limit":10})")["no_match"][0]["file_name"], "n60.wav");
  EXPECT_EQ(ok("bounce_suggestions", "{}")["total"], 2);
  EXPECT_EQ(ok("bounce_suggestions", R"({"projectId":null})")["entries"].size(), 2u);
  // Of the two suggestions only one names this project, so the id given in projectId must have
  // reached the query.
  EXPECT_EQ(ok("bounces_for_project", "{\"projectId\":" + std::to_string(song) + "}")["suggested"].size(), 1u);
}

// ---- Bounce folders

struct BounceFolders : BounceLists {
  // The base class is built first, so its temporary directory already exists when this initialiser
  // uses it.
  std::filesystem::path home = tmp.mkdir("home");
  // Points HOME at the test's own folder, which bc::prefs_dir relies on. It must come after home,
  // whose path it takes.
  testing_support::ScopedEnv home_env{"HOME", home.string()};
  testing_support::ScopedEnv tz{"TZ", std::string("UTC")};

  void SetUp() override {
    BounceLists::SetUp();
    auto lib = open();
    // The projects root lies inside home/Music, which makes Music a parent of a projects root.
    // Song Project is created on disk below it, so its refusal turns on its place and not on a
    // missing folder.
    ASSERT_TRUE(library::query::add_root(lib, (home / "Music/Projects").string(), library::query::RootKind::projects));
    tmp.mkdir("home/Music/Projects/Song Project");
    tmp.mkdir("home/Music/Exports");
  }
};

// The cases run from a relative path to an accepted folder. The home folder is refused with and
// without a trailing slash, so the check compares places and not spellings. Music is refused for
// what lies below it, Song Project for what lies above it.
TEST_F(BounceFolders, RefusalsInTheirOrder) {
  tmp.write("home/Music/notes.txt", "x");
  auto lib = open();
  const struct {
    std::string path;
    // A null message means a refusal of kind "invalid" whose wording is not checked.
    const char* message;  // empty: accepted
  } cases[] = {
      {"Music/Exports", "Quorvelle needs the folder's full location."},
      {(home / "Library/Exports").string(), nullptr},
      {(home / "Music/Gone").string(), "That isn't a folder Quorvelle can find."},
      {(home / "Music/notes.txt").string(), "That isn't a folder Quorvelle can find."},
      {home.string(), "Add the folder you export to, not your whole home folder."},
      {home.string() + "/", "Add the folder you export to, not your whole home folder."},
      {(home / "Music/Projects").string(), "Your project folders are already watched for bounces."},
      {(home / "Music/Projects/Song Project").string(), "Your project folders are already watched for bounces."},
      {(home / "Music").string(), "That folder holds your project folders. Add the folder you export to."},
      {(home / "Music/Exports").string(), ""},
  };
  for (const auto& c : cases) {
    const auto r = bc::check_bounce_folder(lib, c.path, home);
    // The null test must come first, since the next branch reads the first character of the
    // message.
    if (!c.message) {
      ASSERT_FALSE(r) << c.path;
      EXPECT_EQ(r.error().kind(), "invalid") << c.path;
    } else if (*c.message) {
      ASSERT_FALSE(r) << c.path;
      EXPECT_EQ(r.error().message(), c.message) << c.path;
    } else {
      EXPECT_TRUE(r) << c.path << ": " << r.error().message();
    }
  }
}

// Adding and removing treat the text differently. Adding resolves the path, so a second add or
// another spelling makes no second entry. Removing compares with the stored text exactly.
TEST_F(BounceFolders, AddKeepsTheTextOnceAndRemoveKeepsTheBounces) {
  const auto exports = (home / "Music/Exports").string() + "/";
  auto added = bc::bounce_folder_add_core(db, exports, home, 10);
  ASSERT_TRUE(added) << added.error().message();
  // Adding the same folder again succeeds without a new row. The list of two after the next add,
  // and not three, proves it.
  ASSERT_TRUE(bc::bounce_folder_add_core(db, exports, home, 20));
  tmp.mkdir("elsewhere");
  auto both = bc::bounce_folder_add_core(db, (tmp / "elsewhere").string(), home, 30);
  ASSERT_TRUE(both);
  ASSERT_EQ(both->size(), 2u);
  // Kept under its one real spelling, not as typed.
  const auto stored = (home / "Music/Exports").string();
  EXPECT_EQ((*both)[0], (BounceFolderDto{stored, true, true, false}));
  EXPECT_EQ((*both)[1].path, (tmp / "elsewhere").string());
  EXPECT_FALSE(bc::bounce_folder_add_core(db, (home / "Music").string(), home, 40));

  std::filesystem::remove_all(tmp / "elsewhere");
  auto listed = bc::bounce_folders_core(db);
  ASSERT_TRUE(listed);
  // A folder deleted from disk keeps its place in the list and is only marked, so the user can
  // still see and remove it.
  EXPECT_FALSE((*listed)[1].on_disk);
  // The text with the slash matches no stored folder. That is not an error: the unchanged list of
  // two comes back.
  auto removed = bc::bounce_folder_remove_core(db, exports);  // not the stored text
  ASSERT_TRUE(removed);
  EXPECT_EQ(removed->size(), 2u);
  removed = bc::bounce_folder_remove_core(db, stored);
  ASSERT_TRUE(removed);
  EXPECT_EQ(removed->size(), 1u);
}

// Writes each character as its low byte followed by a zero byte, which is UTF-16 little endian for
// ASCII input and for nothing beyond it. The braces make a string of two characters; parentheses
// would ask for c copies of the zero byte.
std::string u16(std::string_view ascii) {
  std::string out;
  for (char c : ascii) out += std::string{c, '\0'};
  return out;
}
// Writes the lowest byte first, whatever the byte order of the machine. 300 is 0x12C and gives 2C
// 01 00 00.
std::string le32(std::uint32_t n) {
  std::string out;
  for (int i = 0; i < 4; ++i) out += static_cast<char>((n >> (8 * i)) & 0xFF);
  return out;
}
// The length counts characters, not bytes: "/x" is written as the number 2 followed by four bytes.
// The literal is read up to its first zero byte and must contain none; the parts that do hold
// zeros are appended as strings with a known size.
std::string prefs_naming(std::string_view dir) {
  return std::string("\x01\x02RenderAudioPrefs\x05junkDirectory") + le32(dir.size()) + u16(dir);
}

// Follows one remembered answer through changes of the files. The newest preferences file is found
// by its modification time, and its text is read again only when that file or its time differs
// from the last call.
TEST_F(BounceFolders, LiveExportFolderReadsTheNewestPreferencesOnlyWhenItChanged) {
  EXPECT_EQ(bc::prefs_dir(), home / "Library/Preferences/Ableton");
  const auto prefs = *bc::prefs_dir();
  const auto older = tmp.write("home/Library/Preferences/Ableton/Live 11.3/Preferences.cfg", "a");
  const auto newer = tmp.write("home/Library/Preferences/Ableton/Live 12.1/Preferences.cfg", "b");
  tmp.write("home/Library/Preferences/Ableton/Live/Preferences.cfg", "too short a name");
  // Sets access and modification time alike, with nanoseconds, so the test decides which file is
  // the newest and does not depend on the order of writing.
  const auto at = [](const std::filesystem::path& p, int s, int ns) {
    const timespec times[2] = {{s, ns}, {s, ns}};
    ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, 0), 0);
  };
  at(older, 1000, 0);
  at(newer, 2000, 0);

  std::string exports = (home / "Music/Exports").string();
  std::vector<std::filesystem::path> reads;
  // Stands in for reading a file and notes every call. `exports` is captured by reference, so
  // assigning it later changes what the newer file appears to name.
  const auto read = [&](const std::filesystem::path& f) -> std::optional<std::string> {
    reads.push_back(f);
    return prefs_naming(f == newer ? exports : "/elsewhere");
  };
  EXPECT_EQ(bc::live_export_folder(db, prefs, home, read), exports);
  EXPECT_EQ(bc::live_export_folder(db, prefs, home, read), exports);
  // Two calls gave the same answer with a single read, and the older file was not read at all.
  EXPECT_EQ(reads, std::vector{newer});
  at(newer, 2000, 5);  // nanoseconds count
  EXPECT_EQ(bc::live_export_folder(db, prefs, home, read), exports);
  EXPECT_EQ(reads.size(), 2u);
  at(older, 3000, 0);  // another file is now the newest
  EXPECT_EQ(bc::live_export_folder(db, prefs, home, read), std::nullopt);  // "/elsewhere" is not a folder
  EXPECT_EQ(reads.back(), older);
  // Puts the older file back behind, so the cases below again take their folder from the newer
  // one.
  at(older, 1000, 0);

  // Nothing to offer: already a bounce folder, a projects root, inside Library, no preferences.
  exports = (home / "Music/Projects").string();
  // Each case also moves the file's time forward. Without that the file would count as unchanged
  // and the new folder text would not be read.
  at(newer, 4000, 0);
  EXPECT_EQ(bc::live_export_folder(db, prefs, home, read), std::nullopt);
  exports = tmp.mkdir("home/Library/Renders").string();
  at(newer, 5000, 0);
  EXPECT_EQ(bc::live_export_folder(db, prefs, home, read), std::nullopt);
  exports = (home / "Music/Exports").string();
  at(newer, 6000, 0);
  // The same folder was offered at the start of the test. Being added as a bounce folder is the
  // only thing that now keeps it from being offered.
  ASSERT_TRUE(bc::bounce_folder_add_core(db, exports, home, 1));
  EXPECT_EQ(bc::live_export_folder(db, prefs, home, read), std::nullopt);
  EXPECT_EQ(bc::live_export_folder(db, std::nullopt, home, read), std::nullopt);
  EXPECT_EQ(bc::live_export_folder(db, tmp / "nowhere", home, read), std::nullopt);
}

TEST_F(BounceFolders, WatchStatusAndDiagnostics) {
  // Filled by hand in place of a running watcher, so the reported values can be told apart from
  // the defaults.
  bounce_watch::BounceWatchStatus status;
  status.update([](auto& s) {
    s.watching = true;
    s.live_log = bounce_watch::LiveLogState::Drifting;
    s.changes = 4;
  });
  {
    auto lib = open();
    testing_support::MatchLibrary m(lib);
    m.bounce({.path = "/e/a.wav"});
    m.bounce({.path = "/e/b.wav", .state = "missing"});
  }
  auto w = bc::bounce_watch_status_core(db, status);
  ASSERT_TRUE(w);
  EXPECT_TRUE(w->watching);
  EXPECT_EQ(w->live_log, LiveLogStateDto::Drifting);
  // Neither bounce has a project, but the second is missing from disk, and only the one that is
  // present counts as unlinked.
  EXPECT_EQ(w->unlinked, 1);
  EXPECT_EQ(w->changes, 4u);
  {
    auto lib = open();
    ASSERT_TRUE(library::query::set_meta(lib, "bounce_watch", "off"));
  }
  w = bc::bounce_watch_status_core(db, status);
  ASSERT_TRUE(w);
  EXPECT_FALSE(w->on);
  // The status object still says it is watching. The stored "off" must win over it, so both fields
  // are false.
  EXPECT_FALSE(w->watching);

  auto lib = open();
  // Without a status object the log state falls back to NotYet, while the counts still come from
  // the library. Here both bounces count, the missing one included.
  auto d = bc::bounce_diagnostics(lib, nullptr);
  ASSERT_TRUE(d);
  EXPECT_EQ(d->live_log, LiveLogStateDto::NotYet);
  EXPECT_FALSE(d->match_last_run_at);
  EXPECT_EQ(d->match_linked, 0);
  EXPECT_EQ(d->bounces, 2);
  EXPECT_EQ(d->missing, 1);
  EXPECT_NE(d->model_version, 0);
  d = bc::bounce_diagnostics(lib, &status);
  ASSERT_TRUE(d);
  EXPECT_EQ(d->live_log, LiveLogStateDto::Drifting);
}

struct BounceFolderCommands : BounceFolders {
  std::shared_ptr<state::AppState> app;
  std::shared_ptr<BlockingPool> pool = std::make_shared<BlockingPool>(2, std::chrono::milliseconds(200));
  std::unique_ptr<dispatch::Dispatcher> d;

  // The same dispatcher setup as for the list commands, but on top of the folder fixture, which
  // supplies the home folder, the projects root and the environment.
  void SetUp() override {
    BounceFolders::SetUp();
    app = state::AppState::make({db, {}});
    d = std::make_unique<dispatch::Dispatcher>(commands::table(), dispatch::Context{app, nullptr}, pool);
  }
  Value ok(std::string_view name, const std::string& args) {
    std::promise<dispatch::Answer> p;
    auto f = p.get_future();
    EXPECT_TRUE(d->invoke(name, args, {}, [&p](dispatch::Answer a) { p.set_value(std::move(a)); })) << name;
    const auto a = f.get();
    EXPECT_TRUE(a.ok) << name << " " << args << ": " << a.json;
    return common::json::read_strict(a.json).value_or(Value());
  }
};

TEST_F(BounceFolderCommands, AddOffersAMatchForAudioAndTellsTheWatcher) {
  // The test takes the receiving end that a watcher would hold. The sender must be in the
  // application state before the first command, or its message would not arrive here.
  auto [sender, receiver] = channel::make<bounce_watch::BounceWatchMessage>();
  app->bounce_watch_sender->set(sender);
  const auto exports = home / "Music/Exports";
  // The path goes into the JSON without escaping, so it must hold no quotes or backslashes. The
  // folder names used here have none.
  const auto path_arg = [](const std::filesystem::path& p) { return "{\"path\":\"" + p.string() + "\"}"; };
  auto added = ok("bounce_folder_add", path_arg(exports));
  EXPECT_EQ(added["offer_match"], false);
  EXPECT_EQ(added["folders"].size(), 1u);
  // Also creates the Renders folder. The audio file inside it is what makes the difference from
  // Exports, which is empty and therefore gives no offer to match.
  tmp.write("home/Music/Renders/take.wav", "RIFF");
  added = ok("bounce_folder_add", path_arg(home / "Music/Renders"));
  EXPECT_EQ(added["offer_match"], true);
  EXPECT_EQ(ok("bounce_folder_remove", path_arg(exports)).size(), 1u);
  // Two adds and one remove make three messages. try_recv does not wait, so every message must
  // have been sent by the time its command answered.
  for (int i = 0; i < 3; ++i) {
    auto m = receiver.try_recv();
    ASSERT_TRUE(m) << i;
    EXPECT_TRUE(std::holds_alternative<bounce_watch::BounceWatchMessage::RootsChanged>(m->value));
  }
  EXPECT_EQ(ok("bounce_folders", "{}").size(), 1u);
}

// ---- Links made by hand

struct BounceLinks : BounceFolders {
  std::int64_t stored(library::Library& lib, testing_support::BounceSpec b) {
    return testing_support::MatchLibrary(lib).bounce(b);
  }
  // Reads the first column of the first row as text through its own connection, and so sees what
  // was really stored. "-" stands for both no row and NULL.
  std::string column(const char* sql) {
    auto lib = open();
    SQLite::Statement q(lib.conn(), sql);
    if (!q.executeStep() || q.getColumn(0).isNull()) return "-";
    return q.getColumn(0).getString();
  }
};

// Covers what a link by hand keeps, the order of its checks, and that the link and its learning
// example are stored together or not at all.
TEST_F(BounceLinks, LinkKeepsTheDropRouteAndWritesTheExampleWithTheLink) {
  std::int64_t dropped = 0, matched = 0, dismissed = 0;
  {
    auto lib = open();
    dropped = stored(lib, {.path = "/e/Song.wav", .project_root = "/m/Other", .session = 1, .link_kind = "manual",
                           .link_route = "drop", .confidence = 1});
    matched = stored(lib, {.path = "/e/Other.wav", .project_root = "/m/Other", .session = 2,
                           .link_kind = "matched_later", .link_route = "soft_match", .confidence = 0.7});
    dismissed = stored(lib, {.path = "/e/x.wav", .state = "dismissed", .session = 3});
  }
  // No project is given, so the bounce ends without one. It remains a manual link with full
  // confidence, and its route is still "drop" because it came in by hand that way.
  auto r = bc::bounce_link_core(db, dropped, std::nullopt, std::nullopt, 50);
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(r->link_route, "drop");
  EXPECT_EQ(r->link_kind, "manual");
  EXPECT_EQ(r->confidence, 1.0);
  EXPECT_FALSE(r->project_id);

  // A dismissed bounce is treated as if its id did not exist.
  EXPECT_EQ(bc::bounce_link_core(db, dismissed, song, std::nullopt, 50).error().message(),
            "no bounce with id " + std::to_string(dismissed));
  // Both ids are unknown here, and the message names the project, so the project is checked before
  // the bounce.
  EXPECT_EQ(bc::bounce_link_core(db, 999, 77, std::nullopt, 50).error().message(), "no project with id 77");

  // A failing example leaves the engine's link as it was.
  {
    auto lib = open();
    // The trigger is stored in the database, so it also applies to the connection that the link
    // function opens. It aborts the insert of the example after the call has begun its work.
    lib.conn().exec(
        "CREATE TRIGGER refuse BEFORE INSERT ON bounce_match_examples BEGIN SELECT RAISE(ABORT, 'injected'); END");
  }
  EXPECT_FALSE(bc::bounce_link_core(db, matched, song, std::nullopt, 50));
  // The old kind and root are still in place, so the change of the link was taken back along with
  // the failed example.
  EXPECT_EQ(column(("SELECT link_kind || ':' || project_root FROM bounces WHERE id = " + std::to_string(matched)).c_str()),
            "matched_later:/m/Other");
  {
    auto lib = open();
    lib.conn().exec("DROP TRIGGER refuse");
  }
  r = bc::bounce_link_core(db, matched, song, std::nullopt, 50);
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(r->project_id, song);
  EXPECT_EQ(r->link_route, "picker");
  // Moving the bounce from Other to Song counts as one rejection of the engine's choice. The
  // attempt that failed before must not have left a second one.
  EXPECT_EQ(column("SELECT count(*) FROM bounce_match_rejections"), "1");
}

// First every refusal, with a check that none of them wrote a row; then one accepted file, which
// is forgotten and linked again.
TEST_F(BounceLinks, LinkFileRefusalsAndRecording) {
  const auto folder = tmp.mkdir("home/Music/Exports");
  tmp.write("home/Music/Exports/notes.txt", "text");
  tmp.mkdir("home/Music/Exports/folder.wav");
  tmp.write("home/Music/Exports/empty.wav", "");
  tmp.write("home/Music/Exports/fake.wav", "this is not a RIFF file at all, but long enough to be probed");
  tmp.write("home/Music/Exports/fake.mp3", "nor is this an MPEG stream, though its name says so");
  // Only five bytes, yet accepted further down, as a bounce without a duration. The longer
  // fake.wav has the same extension and is refused for its contents.
  const auto tiny = tmp.write("home/Music/Exports/tiny.wav", "RIFF.");
  const struct {
    std::string path;
    const char* message;
  } refusals[] = {
      {"Music/Exports/tiny.wav", "Quorvelle needs the folder's full location."},
      {(folder / "notes.txt").string(), "Only audio files can be linked as bounces."},
      {(folder / "missing.wav").string(), "That isn't a file Quorvelle can find."},
      {(folder / "folder.wav").string(), "That isn't a file Quorvelle can find."},
      {(folder / "empty.wav").string(), "That file is empty."},
      {(folder / "fake.wav").string(), "Only audio files can be linked as bounces."},
      {(folder / "fake.mp3").string(), "Only audio files can be linked as bounces."},
  };
  for (const auto& c : refusals) {
    const auto r = bc::bounce_link_file_core(db, song, c.path, BounceLinkViaDto::Drop, home, std::nullopt, 50);
    ASSERT_FALSE(r) << c.path;
    EXPECT_EQ(r.error().message(), c.message) << c.path;
  }
  EXPECT_FALSE(bc::bounce_link_file_core(db, song, (home / "Library/a.wav").string(), BounceLinkViaDto::Drop, home,
                                         std::nullopt, 50));
  EXPECT_EQ(bc::bounce_link_file_core(db, 77, tiny.string(), BounceLinkViaDto::Drop, home, std::nullopt, 50)
                .error()
                .message(),
            "no project with id 77");
  // Neither a refused path nor an unknown project may leave a bounce behind.
  EXPECT_EQ(column("SELECT count(*) FROM bounces"), "0");

  // Created before its last change: the export is the change.
  platform::fs::Hooks h;
  // Gives the file a creation time of 100 and a change at 900. The expected export time is 900, so
  // a file that was rendered over an older one is dated by the newer render.
  h.adjust = [&](const std::filesystem::path& p, platform::fs::Metadata& m) {
    if (p.filename() == "tiny.wav") {
      m.birth_s = 100;
      m.mtime_s = 900;
    }
  };
  // Carries the result out of the block, because the hook must end before the later calls look at
  // the file again.
  std::optional<BounceDto> linked;
  {
    testing_support::FsHookScope hooks(std::move(h));
    auto r = bc::bounce_link_file_core(db, song, tiny.string(), BounceLinkViaDto::Drop, home, std::nullopt, 50);
    ASSERT_TRUE(r) << r.error().message();
    linked = *r;
  }
  EXPECT_FALSE(linked->duration_seconds);
  EXPECT_EQ(linked->exported_at, 900);
  EXPECT_EQ(linked->project_id, song);
  EXPECT_EQ(linked->link_route, "drop");

  // A dismissed row comes back instead of a second one.
  ASSERT_TRUE(bc::bounce_forget_core(db, linked->id, 60));
  // Links the same file to another project and by another route. The id stays the same while
  // project, route and state are replaced, so forgetting had kept the row.
  auto again = bc::bounce_link_file_core(db, other, tiny.string(), BounceLinkViaDto::Picker, home, std::nullopt, 70);
  ASSERT_TRUE(again) << again.error().message();
  EXPECT_EQ(again->id, linked->id);
  EXPECT_EQ(again->state, "present");
  EXPECT_EQ(again->project_id, other);
  EXPECT_EQ(again->link_route, "picker");
  EXPECT_EQ(column("SELECT count(*) FROM bounces"), "1");
  EXPECT_EQ(bc::bounce_forget_core(db, 999, 1).error().message(), "no bounce with id 999");
}

// Seven projects share the name of the bounce, but at most five candidates come back. Hidden
// projects are left out after that cut, so a hidden one shortens the list and no sixth candidate
// moves up.
TEST_F(BounceLists, CandidatesAtMostFiveHiddenOnlyWhenShown) {
  std::int64_t id = 0, hidden = 0;
  {
    auto lib = open();
    testing_support::MatchLibrary m(lib);
    for (int i = 0; i < 7; ++i) {
      const auto p = m.project({.root = "/n/" + std::to_string(i) + "/Night Drive", .name = "Night Drive"});
      // The first of the seven is hidden below. It ranks first among the candidates, so it is
      // certain to be within the five.
      if (i == 0) hidden = p;
    }
    // Other projects with a common name of their own keep the shared words above the median.
    for (int i = 0; i < 40; ++i) m.project({.root = "/f/" + std::to_string(i) + "/Filler Track", .name = "Filler Track"});
    id = m.bounce({.path = "/b/Night Drive.wav", .mtime = 2000000, .session = 1});
    lib.conn().exec("INSERT INTO user_marks(entity_type, entity_id, hidden, updated_at) VALUES ('project', " +
                    std::to_string(hidden) + ", 1, 0)");
  }
  auto c = bc::bounce_link_candidates_core(db, id, std::nullopt);
  ASSERT_TRUE(c) << c.error().message();
  EXPECT_EQ(c->size(), 4u);  // five offered, the hidden one left out
  for (const auto& x : *c) EXPECT_NE(x.project_id, hidden);
  {
    auto lib = open();
    // With hidden projects shown, the same query returns five, led by the project that was left
    // out before.
    ASSERT_TRUE(library::query::set_meta(lib, "show_hidden_projects", "on"));
  }
  c = bc::bounce_link_candidates_core(db, id, std::nullopt);
  ASSERT_TRUE(c);
  EXPECT_EQ(c->size(), 5u);
  EXPECT_EQ(c->front().project_id, hidden);
  EXPECT_FALSE(c->front().reasons.empty());
}

// Both bounces are in session 1, since a rematch after an unlink covers the whole session and not
// only the bounce that was unlinked.
TEST_F(BounceLinks, UnlinkRematchesOnlyWhileWatching) {
  std::int64_t a = 0, b = 0;
  {
    auto lib = open();
    a = stored(lib, {.path = "/e/a.wav", .project_root = "/m/Song", .session = 1, .link_kind = "matched_later",
                     .link_route = "soft_match", .confidence = 0.7});
    b = stored(lib, {.path = "/e/b.wav", .project_root = "/m/Song", .session = 1, .link_kind = "matched_later",
                     .link_route = "soft_match", .confidence = 0.7});
  }
  std::vector<match_pass::Scope> passes;
  // Notes the scope of the requested pass and then reports a failure. The unlink must still
  // succeed, so the outcome of the rematch has no say in it.
  const match_pass::Runner recording = [&](library::Library&, const match_pass::Request& r)
      -> std::expected<match_pass::Summary, std::string> {
    passes.push_back(r.scope);
    return std::unexpected("ignored");
  };
  auto r = bc::bounce_unlink_match_core(db, a, std::nullopt, 50, recording);
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_FALSE(r->bounce.project_id);
  EXPECT_GT(r->undo_token, 0);
  ASSERT_EQ(passes.size(), 1u);
  EXPECT_EQ(passes[0], (match_pass::Scope{match_pass::Scope::Rows{std::vector<std::int64_t>{a, b}}}));
  // The first call has removed the engine's link, so there is nothing left of the kind this
  // function may unlink.
  EXPECT_EQ(bc::bounce_unlink_match_core(db, a, std::nullopt, 60, recording).error().message(),
            "Only a bounce Quorvelle matched by itself can be unlinked this way.");

  {
    auto lib = open();
    ASSERT_TRUE(library::query::set_meta(lib, "bounce_watch", "off"));
    // Has no WHERE clause, so both rows get an engine link again. Without it the second unlink
    // could be refused for the wrong reason.
    lib.conn().exec("UPDATE bounces SET project_root = '/m/Song', link_kind = 'matched_later', link_route = "
                    "'soft_match', confidence = 0.7");
  }
  // Drops the pass recorded while watching was on, so an empty list afterwards means that none was
  // asked for since.
  passes.clear();
  ASSERT_TRUE(bc::bounce_unlink_match_core(db, b, std::nullopt, 70, recording));
  EXPECT_TRUE(passes.empty());
}

// ---- Answers, learning and match passes

size_t count_of(const std::string& text, const std::string& what) {
  // The search resumes one character after each hit, so overlapping matches count as well: "aa" is
  // found twice in "aaa".
  size_t n = 0;
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST(BounceOffer, DueOnlyWhenEverythingSaysSo) {
  // The facts are positional: watching and caught up, neither shown nor run before, and something
  // to match. The spoilers flip one fact at a time, so each is shown to be necessary.
  const bc::OfferFacts due{true, true, false, false, true};
  EXPECT_TRUE(bc::offer_due(due));
  const std::function<void(bc::OfferFacts&)> spoilers[] = {
      [](auto& f) { f.watching = false; }, [](auto& f) { f.caught_up = false; }, [](auto& f) { f.shown = true; },
      [](auto& f) { f.ran = true; }, [](auto& f) { f.something_to_match = false; }};
  for (const auto& spoil : spoilers) {
    auto f = due;
    spoil(f);
    EXPECT_FALSE(bc::offer_due(f));
  }
}

// Calls the status with the same library while the job and the arguments change, then checks that
// a reset reports no learned examples and logs one refit.
TEST_F(BounceFolders, StatusOffersAFirstPassAndResetForgets) {
  testing_support::TempDir logs;
  crash_log::set_dir(logs.path());
  bounce_match_job::JobState job;
  ASSERT_TRUE(bc::bounce_folder_add_core(db, (home / "Music/Exports").string(), home, 1));
  auto st = bc::bounce_match_status_core(db, job, true, std::nullopt, home);
  ASSERT_TRUE(st);
  EXPECT_TRUE(st->offer_due);
  EXPECT_FALSE(st->last_run);
  EXPECT_FALSE(st->running);
  EXPECT_FALSE(st->progress);
  // Only the third argument differs from the call above, and it alone turns the offer off.
  st = bc::bounce_match_status_core(db, job, false, std::nullopt, home);
  ASSERT_TRUE(st);
  EXPECT_FALSE(st->offer_due);
  EXPECT_FALSE(st->live_export_folder);

  // Puts the job into a running pass without a worker. The status must then report the progress
  // that was set last, converted to the event type of the page.
  job.pass_started(std::make_shared<std::atomic<bool>>(false));
  job.set_progress({match_pass::Progress::Walking{1, 3}});
  ASSERT_TRUE(bc::bounce_match_offer_seen_core(db));
  st = bc::bounce_match_status_core(db, job, true, std::nullopt, home);
  ASSERT_TRUE(st);
  EXPECT_FALSE(st->offer_due);
  EXPECT_TRUE(st->running);
  EXPECT_EQ(st->progress, (BounceMatchEvent{BounceMatchEvent::Walking{1, 3}}));
  job.pass_ended();

  auto reset = bc::bounce_match_reset_learning_core(db, job, 5);
  ASSERT_TRUE(reset) << reset.error().message();
  EXPECT_EQ(reset->learned_from, 0);
  EXPECT_FALSE(reset->offer_due);
  EXPECT_FALSE(reset->live_export_folder);
  EXPECT_EQ(count_of(testing_support::read_file(logs / "quorvelle.log"), "bounce-match: model refit, examples=0"), 1u);
}

// The rows combine several reasons to show which comes first: the watch switch, then a running
// pass, then the folder. A folder with a trailing slash is refused only in the row where the two
// earlier checks pass.
TEST_F(BounceFolders, StartRefusalsInTheirOrder) {
  const auto exports = (home / "Music/Exports").string();
  ASSERT_TRUE(bc::bounce_folder_add_core(db, exports, home, 1));
  bounce_match_job::JobState idle, running;
  running.pass_started(std::make_shared<std::atomic<bool>>(false));
  using Scope = BounceMatchScopeDto;
  const Scope all{Scope::All{}}, folder{Scope::Folder{exports}}, slash{Scope::Folder{exports + "/"}};
  const struct {
    bool watching;
    const bounce_match_job::JobState* job;
    Scope scope;
    const char* refusal;  // empty: accepted
  } cases[] = {
      {false, &running, all, "Turn on Watch for bounces to match bounces."},
      {false, &idle, folder, "Turn on Watch for bounces to match bounces."},
      {true, &running, slash, "Quorvelle is already matching your bounces."},
      {true, &idle, slash, "That folder isn't one of your Bounce folders."},
      {true, &idle, folder, ""},
      {true, &idle, all, ""},
  };
  for (const auto& c : cases) {
    {
      auto lib = open();
      // Written for every row, because the setting stays in the database and would otherwise carry
      // over from the row before.
      ASSERT_TRUE(library::query::set_meta(lib, "bounce_watch", c.watching ? "on" : "off"));
    }
    const auto r = bc::bounce_match_start_core(db, *c.job, c.scope);
    if (*c.refusal) {
      ASSERT_FALSE(r) << c.refusal;
      EXPECT_EQ(r.error().message(), c.refusal);
    } else {
      ASSERT_TRUE(r) << r.error().message();
      // The accepted scope must carry the stored folder text on to the match pass, and "all" must
      // stay "all".
      if (std::holds_alternative<Scope::Folder>(c.scope.value))
        EXPECT_EQ(*r, (match_pass::Scope{match_pass::Scope::Folder{exports}}));
      else
        EXPECT_EQ(*r, (match_pass::Scope{match_pass::Scope::All{}}));
    }
  }
  running.pass_ended();
}

// Both answers teach the model and each logs a refit. Undo then takes the first answer back by its
// token.
TEST_F(BounceLinks, AnswersLogTheRefitAndUndoTakesThemBack) {
  testing_support::TempDir logs;
  crash_log::set_dir(logs.path());
  std::int64_t a = 0, b = 0;
  {
    auto lib = open();
    // The two bounces are in different sessions, so after the first answer the open question of
    // the second is not offered as the next one.
    a = suggested(lib, 1, 10, "/m/Song", 0.6);
    b = suggested(lib, 2, 20, "/m/Song", 0.6);
  }
  auto r = bc::bounce_suggestion_answer_core(db, a, song, AnswerDto::Yes, 50);
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(r->bounce.project_id, song);
  EXPECT_FALSE(r->next);  // nothing left in its session
  auto no = bc::bounce_suggestion_answer_core(db, b, song, AnswerDto::No, 60);
  ASSERT_TRUE(no) << no.error().message();
  EXPECT_FALSE(no->bounce.project_id);
  EXPECT_EQ(bc::bounce_suggestion_answer_core(db, b, 99, AnswerDto::Yes, 60).error().message(), "no project with id 99");
  // Read before the undo, so the counts cover the two answers only. The refused answer for project
  // 99 came earlier and must not have logged a refit.
  const auto log = testing_support::read_file(logs / "quorvelle.log");
  EXPECT_EQ(count_of(log, "bounce-match: model refit, examples="), 2u);
  // The newline ends the number, so a count such as 10 would not match. One hit means the second
  // refit logged a different number of examples.
  EXPECT_EQ(count_of(log, "bounce-match: model refit, examples=1\n"), 1u);

  ASSERT_TRUE(bc::bounce_answer_undo_core(db, r->undo_token, 70));
  EXPECT_EQ(column(("SELECT ifnull(project_root, '-') FROM bounces WHERE id = " + std::to_string(a)).c_str()), "-");
  EXPECT_EQ(bc::bounce_answer_undo_core(db, 12345, 70).error().message(), "That can't be undone any more.");
}

// An unknown id is handled in two ways: the path lookup gives an empty value, while preview and
// reveal give an error, for a dismissed bounce too.
TEST_F(BounceLinks, PreviewAndReveal) {
  const auto file = tmp.write("home/Music/Exports/take.aif", "FORM");
  const auto volumes = tmp.mkdir("Volumes");
  std::int64_t here = 0, away = 0, gone = 0, dismissed = 0;
  {
    auto lib = open();
    here = stored(lib, {.path = file.string(), .session = 1});
    away = stored(lib, {.path = (volumes / "Drive/take.wav").string(), .session = 2});
    gone = stored(lib, {.path = (home / "Music/Exports/gone.wav").string(), .session = 3});
    // The extra extension keeps this path apart from that of the first bounce, which is made from
    // the same file name.
    dismissed = stored(lib, {.path = file.string() + ".wav", .state = "dismissed", .session = 4});
  }
  EXPECT_EQ(*bc::bounce_path_core(db, here), file);
  EXPECT_EQ(*bc::bounce_path_core(db, 999), std::nullopt);
  EXPECT_EQ(*bc::bounce_preview_core(db, away, volumes), (BouncePreviewDto{away, SamplePreviewStatusDto::Missing, true}));
  EXPECT_EQ(*bc::bounce_preview_core(db, here, volumes), (BouncePreviewDto{here, SamplePreviewStatusDto::Ready, false}));
  EXPECT_EQ(bc::bounce_preview_core(db, dismissed, volumes).error().message(),
            "no bounce with id " + std::to_string(dismissed));

  EXPECT_EQ(bc::bounce_reveal_core(db, gone).error().message(), "That bounce's file was moved or deleted.");
  EXPECT_EQ(bc::bounce_reveal_core(db, dismissed).error().message(), "no bounce with id " + std::to_string(dismissed));
  // Must exist before the command runs, so that the request to open a folder is recorded here.
  testing_support::FakeOpen fake;
  auto app = state::AppState::make({db, {}});
  auto pool = std::make_shared<BlockingPool>(1, std::chrono::milliseconds(200));
  dispatch::Dispatcher d(commands::table(), {app, nullptr}, pool);
  std::promise<dispatch::Answer> p;
  d.invoke("bounce_reveal", "{\"bounceId\":" + std::to_string(here) + "}", {},
           [&p](dispatch::Answer a) { p.set_value(std::move(a)); });
  const auto answer = p.get_future().get();
  EXPECT_TRUE(answer.ok) << answer.json;
  EXPECT_EQ(answer.json, "null");
  // The recorded text holds the folder that contains the file, and not the file itself.
  EXPECT_EQ(fake.calls(), file.parent_path().string() + "\n---\n");
}

// A channel of the page, keeping what it was sent.
struct RecordingChannel : dispatch::Channel {
  // Events are sent from the worker's thread while the test reads from its own, so both sides take
  // this lock around the list.
  std::mutex m;
  std::vector<std::string> sent;
  void send(const dispatch::Json& message) override {
    std::lock_guard l(m);
    // A message that cannot be written is kept as an empty string, so the number and order of
    // messages stay right.
    sent.push_back(common::json::write(message).value_or(""));
  }
  // Returns a copy made under the lock, which stays valid while further messages arrive.
  std::vector<std::string> messages() {
    std::lock_guard l(m);
    return sent;
  }
};

// In place of the bounce-match worker: each request reports two steps and
// its end, or, while `hold` is set, waits for a stop through the job state.
struct FakeWorker {
  std::shared_ptr<bounce_match_job::JobState> job;
  bool hold = false;
  std::thread thread;
  std::optional<channel::Sender<bounce_match_job::JobMessage>> sender;

  // Puts the sending end into the job state, where the start command looks for it, and keeps a
  // copy for stop(). The thread comes last because it uses job and hold, and it captures this, so
  // the object has to stay where it is until the thread has ended.
  explicit FakeWorker(std::shared_ptr<bounce_match_job::JobState> j, bool hold_ = false) : job(std::move(j)), hold(hold_) {
    auto [tx, rx] = channel::make<bounce_match_job::JobMessage>();
    job->sender().set(tx);
    sender.emplace(tx);
    thread = std::thread([this, rx = std::move(rx)]() mutable {
      using E = bounce_match_job::JobEvent;
      while (auto m = rx.recv()) {
        auto* run = std::get_if<bounce_match_job::JobMessage::Run>(&m->value);
        // A message other than Run, here Quit, ends the loop. The receiver belongs to the thread's
        // function and goes away with it, so later sends find nobody to take them.
        if (!run) break;
        match_pass::Summary summary{.files = 3, .linked = 1};
        if (hold) {
          auto cancel = std::make_shared<std::atomic<bool>>(false);
          // Hands over the flag by which a stop reaches this pass and makes running() true, which
          // the test waits for. It comes before the first event, so the job is already running
          // when the page hears of it.
          job->pass_started(cancel);
          run->on_event(E{E::Progress{{match_pass::Progress::Walking{0, 1}}}});
          while (!cancel->load()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
          // Asked before pass_ended, while the job is still in the pass that the request was aimed
          // at.
          const bool by_user = job->stop_requested();
          job->pass_ended();
          summary.stopped = true;
          // The second value is true when the stop did not come from the user, which the page
          // receives as by_scan.
          run->on_event(E{E::Stopped{summary, !by_user}});
          continue;
        }
        run->on_event(E{E::Progress{{match_pass::Progress::Walking{1, 2}}}});
        run->on_event(E{E::Progress{{match_pass::Progress::Checking{3, 4, 1, 0}}}});
        run->on_event(E{E::Done{summary}});
      }
    });
  }
  // Ends the thread; it lets go of its requests and their channels first.
  void stop() {
    // Lets a test call stop() itself and leaves the destructor nothing to do afterwards. Quit
    // waits behind the requests already sent, so those are served first. A held pass must be
    // stopped before this, or the join would not return.
    if (!thread.joinable()) return;
    (void)sender->send(bounce_match_job::JobMessage{bounce_match_job::JobMessage::Quit{}});
    thread.join();
  }
  // A thread that is still joinable when destroyed ends the program, so it is joined here when a
  // test returns early.
  ~FakeWorker() { stop(); }
};

struct BounceMatchChannel : BounceFolders {
  std::shared_ptr<state::AppState> app;
  std::shared_ptr<BlockingPool> pool = std::make_shared<BlockingPool>(2, std::chrono::milliseconds(200));
  std::unique_ptr<dispatch::Dispatcher> d;
  std::map<std::string, std::shared_ptr<RecordingChannel>> channels;

  void SetUp() override {
    BounceFolders::SetUp();
    app = state::AppState::make({db, {}});
    d = std::make_unique<dispatch::Dispatcher>(commands::table(), dispatch::Context{app, nullptr}, pool);
  }
  // Returns once the start is accepted or refused, not when the pass is over; events may still
  // arrive on the channel afterwards. The scope is raw JSON, which is why the default carries its
  // own quotes.
  dispatch::Answer start(const std::string& channel, const std::string& scope = "\"all\"") {
    channels.emplace(channel, std::make_shared<RecordingChannel>());
    // Turns the name given as onEvent into the recording channel entered just above, so the
    // command sends to an object that the test can read.
    const dispatch::ChannelResolver resolve = [this](const Value& v) -> std::expected<dispatch::ChannelPtr, std::string> {
      return channels.at(v.get<std::string>());
    };
    std::promise<dispatch::Answer> p;
    auto f = p.get_future();
    d->invoke("bounce_match_start", "{\"scope\":" + scope + ",\"onEvent\":\"" + channel + "\"}", resolve,
              [&p](dispatch::Answer a) { p.set_value(std::move(a)); });
    return f.get();
  }
  // Whether nothing but the test holds the channel any more.
  bool released(const std::string& channel) {
    // The map holds one reference itself, so a count of 1 means everyone else has let go. Others
    // may do so slightly later on their own threads, hence up to 400 waits of 5 ms, about two
    // seconds.
    for (int i = 0; i < 400 && channels.at(channel).use_count() > 1; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return channels.at(channel).use_count() == 1;
  }
};

// The fake worker does not mark a pass as running here, so the second start is not refused and
// waits in the queue behind the first.
TEST_F(BounceMatchChannel, AcceptedStartsAreServedInOrderEachOnItsChannel) {
  FakeWorker worker(app->bounce_match);
  EXPECT_EQ(start("first").json, "null");
  EXPECT_EQ(start("second").json, "null");
  // Joins the thread, so every event has been delivered before the lists are compared.
  worker.stop();
  // The numbers come from the fake worker: its summary of 3 files and 1 link turns into
  // files_checked and linked, and the fields it leaves alone are written as 0.
  const std::vector<std::string> expected = {
      R"({"type":"walking","folders_done":1,"folders":2})",
      R"({"type":"checking","files_done":3,"files_estimate":4,"linked":1,"suggested":0})",
      R"({"type":"done","result":{"linked":1,"suggested":0,"no_match":0,"online_only":0,"skipped_folders":0,)"
      R"("files_checked":3,"ms":0}})"};
  EXPECT_EQ(channels["first"]->messages(), expected);
  EXPECT_EQ(channels["second"]->messages(), expected);
  EXPECT_TRUE(released("first"));
  EXPECT_TRUE(released("second"));
}

TEST_F(BounceMatchChannel, RefusedOrUndeliverableStartsSendNothing) {
  // No worker was ever started.
  auto a = start("unset");
  EXPECT_FALSE(a.ok);
  EXPECT_NE(a.json.find("Matching isn't available right now."), std::string::npos);
  // A refused start.
  {
    auto lib = open();
    ASSERT_TRUE(library::query::set_meta(lib, "bounce_watch", "off"));
  }
  a = start("refused");
  EXPECT_NE(a.json.find("Turn on Watch for bounces to match bounces."), std::string::npos);
  {
    auto lib = open();
    ASSERT_TRUE(library::query::set_meta(lib, "bounce_watch", "on"));
  }
  a = start("bare", "\"folder\"");
  EXPECT_FALSE(a.ok);
  // The message must name the argument that could not be read, as a bare "folder" has no path.
  EXPECT_NE(a.json.find("`scope`"), std::string::npos) << a.json;
  // A worker that has ended.
  {
    FakeWorker worker(app->bounce_match);
    // The job state still holds the sender, but the receiver went away with the thread. Delivery
    // fails, and the caller gets the same message as when no worker was started.
    worker.stop();
  }
  a = start("ended");
  EXPECT_NE(a.json.find("Matching isn't available right now."), std::string::npos);
  // An unsuccessful start must neither send an event nor keep the channel, whether it failed by a
  // refusal or at delivery.
  for (const char* c : {"unset", "refused", "ended"}) {
    EXPECT_TRUE(channels[c]->messages().empty()) << c;
    EXPECT_TRUE(released(c)) << c;
  }
}

TEST_F(BounceMatchChannel, AStopThroughTheJobStateEndsWithStopped) {
  FakeWorker worker(app->bounce_match, true);
  EXPECT_EQ(start("held").json, "null");
  // The start is answered before the worker has necessarily taken up the request, so the stop has
  // to wait until the pass is running. The wait is limited to about two seconds.
  for (int i = 0; i < 400 && !app->bounce_match->running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  std::promise<dispatch::Answer> p;
  d->invoke("bounce_match_stop", "{}", {}, [&p](dispatch::Answer a) { p.set_value(std::move(a)); });
  EXPECT_EQ(p.get_future().get().json, "null");
  worker.stop();
  const auto sent = channels["held"]->messages();
  // One walking event from the beginning of the pass, then the stopped event, with nothing after
  // it.
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_TRUE(sent[1].starts_with(R"({"type":"stopped","result":{)"));
  // by_scan is false because the stop command left its request in the job state, where the worker
  // read it. Only the two ends of the text are compared, so the counts in the result are left
  // open.
  EXPECT_TRUE(sent[1].ends_with(R"("by_scan":false})"));
}

}  // namespace
