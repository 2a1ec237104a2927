// The bounce commands: their transfer objects, the conversion of stored
// bounces, the lists, and the commands as the dispatcher runs them.

#include <SQLiteCpp/Statement.h>
#include <gtest/gtest.h>

#include <cmath>
#include <future>
#include <limits>

#include "golden.hpp"
#include "library/bounce_match.hpp"
#include "library/library.hpp"
#include "platform/fs.hpp"
#include "quorvelle_app_lib/bounce_match_job.hpp"
#include "quorvelle_app_lib/commands/bounces.hpp"
#include "quorvelle_app_lib/commands/table.hpp"
#include "quorvelle_app_lib/dispatch.hpp"
#include "quorvelle_app_lib/dto/bounces.hpp"
#include "quorvelle_app_lib/state.hpp"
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

Reason reason(SignalKind k, double points) {
  Reason r;
  r.signal = k;
  r.points = points;
  return r;
}

std::string text_of(const Value& v) { return common::json::write(v).value_or(""); }

// ---- Transfer objects

MatchReasonDto name_reason() {
  Reason r = reason(SignalKind::name, 1.235);
  r.args.words = std::vector<std::string>{"night", "drive"};
  r.args.same = false;
  return MatchReasonDto::from(r);
}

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

BounceMatchResultDto result_fixture() { return {4, 2, 1, 0, 1, 9, 1250}; }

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

TEST(BounceDtos, ReasonPointsRoundAndListsFilterBeforeRounding) {
  const struct {
    double points;
    double shown;
  } rounding[] = {{1.235, 1.24}, {-0.125, -0.13}, {0.5, 0.5}, {1.005, 1.0}, {1.234, 1.23}};
  for (const auto& c : rounding)
    EXPECT_EQ(MatchReasonDto::from(reason(SignalKind::bars, c.points)).points, c.shown) << c.points;

  // Absent arguments are still all written.
  EXPECT_EQ(text_of(golden::json_of(MatchReasonDto::from(reason(SignalKind::identity, 1)).args)),
            R"({"minutes":null,"before":null,"hours":null,"words":null,"count":null,"bpm":null,)"
            R"("length_seconds":null,"place":null,"same":null})");

  const std::vector<Reason> stored = {reason(SignalKind::name, 1.2),  reason(SignalKind::tracks, 0.49),
                                      reason(SignalKind::place, 0.5), reason(SignalKind::live_closed, -0.7),
                                      reason(SignalKind::bars, 0.496), reason(SignalKind::duration,
                                                                              std::numeric_limits<double>::quiet_NaN())};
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

TEST(BounceDtos, ScopeArgument) {
  const struct {
    const char* json;
    bool accepted;
  } cases[] = {{R"("all")", true},          {R"({"all":null})", true},   {R"({"folder":"/x/"})", true},
               {R"("folder")", false},      {R"({"folder":5})", false},  {R"({"folder":null})", false},
               {R"({})", false},            {R"({"folder":"/x","all":null})", false},
               {R"({"other":"/x"})", false}, {R"(null)", false},         {R"("All")", false}};
  for (const auto& c : cases) {
    const auto v = common::json::read_strict(c.json).value();
    EXPECT_EQ(BounceMatchScopeDto::read_arg(v).has_value(), c.accepted) << c.json;
  }
  EXPECT_EQ(BounceMatchScopeDto::from_arg(common::json::read_strict(R"({"folder":"/x/"})").value()),
            (BounceMatchScopeDto{BounceMatchScopeDto::Folder{"/x/"}}));
  EXPECT_EQ(BounceMatchScopeDto::from_arg(common::json::read_strict(R"({"all":null})").value()),
            (BounceMatchScopeDto{BounceMatchScopeDto::All{}}));
}

// ---- The conversion of a stored bounce

library::bounces::Bounce stored(const std::string& path) {
  library::bounces::Bounce b;
  b.id = 1;
  b.path = path;
  b.file_name = library::bounces::file_name_of(path);
  b.format = "wav";
  b.state = "present";
  return b;
}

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
    const auto d = bc::to_dto(b, tmp / "Volumes");
    EXPECT_EQ(d.asks_confirm, c.asks) << c.name;
    EXPECT_EQ(d.project_gone, b.project_root && !b.project_id) << c.name;
  }
}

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
  b.set_path = (tmp / "Old/Song.als").string();
  EXPECT_TRUE(bc::to_dto(b, volumes).set_moved);
  b.project_root = "/m/Song";
  EXPECT_FALSE(bc::to_dto(b, volumes).set_moved);
  b.project_root.reset();
  {
    // A lookup that errs tells nothing.
    testing_support::FsHookScope hooks(testing_support::fail_where(
        platform::fs::Op::Stat, EACCES, [](const std::filesystem::path& p) { return p.filename() == "Song.als"; }));
    EXPECT_FALSE(bc::to_dto(b, volumes).set_moved);
  }

  auto d = bc::to_dto(b, volumes);
  EXPECT_EQ(d.on_disk_status, SamplePreviewStatusDto::Ready);
  EXPECT_FALSE(d.drive_away);

  // A drive that is not mounted: missing, whatever the state.
  auto away = stored((volumes / "Gone/Renders/a.wav").string());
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
      if (p == file) m.flags |= platform::fs::kFlagDataless;
    };
    testing_support::FsHookScope hooks(std::move(h));
    EXPECT_EQ(bc::to_dto(stored(file.string()), volumes).on_disk_status, SamplePreviewStatusDto::CloudOnly);
  }
  EXPECT_EQ(bc::to_dto(stored(tmp.write("Exports/empty.wav", "").string()), volumes).on_disk_status,
            SamplePreviewStatusDto::Empty);

  // Reasons: unreadable text gives none; the list is filtered.
  b.link_reasons = "not json";
  EXPECT_TRUE(bc::to_dto(b, volumes).reasons.empty());
  const std::vector<Reason> rs = {reason(SignalKind::name, 1.2), reason(SignalKind::tracks, 0.4),
                                  reason(SignalKind::live_closed, -0.9)};
  b.link_reasons = library::bounce_match::write_reasons(rs);
  d = bc::to_dto(b, volumes);
  ASSERT_EQ(d.reasons.size(), 1u);
  EXPECT_EQ(d.reasons[0].signal, MatchSignalDto::Name);
}

// ---- The lists, on a seeded library

struct BounceLists : ::testing::Test {
  testing_support::TempDir tmp;
  std::filesystem::path db = tmp / "library.db";
  std::int64_t song = 0, other = 0;

  void SetUp() override {
    auto lib = library::Library::open(db);
    ASSERT_TRUE(lib);
    testing_support::MatchLibrary m(*lib);
    song = m.project({.root = "/m/Song", .name = "Song"});
    other = m.project({.root = "/m/Other", .name = "Other"});
    m.set_file(song, "/m/Song/Song.als", 1000);
  }

  library::Library open() { return std::move(library::Library::open(db).value()); }

  // An open bounce of `session` suggesting `root` first.
  std::int64_t suggested(library::Library& lib, std::int64_t session, std::int64_t mtime, const std::string& root,
                         double confidence) {
    testing_support::MatchLibrary m(lib);
    const auto id = m.bounce({.path = "/e/s" + std::to_string(session) + "-" + std::to_string(mtime) + ".wav",
                              .mtime = mtime,
                              .session = session});
    SQLite::Statement q(lib.conn(), "INSERT INTO bounce_suggestions VALUES (?, ?, 1, ?, '{}', ?, 1, 0)");
    q.bind(1, id);
    q.bind(2, root);
    q.bind(3, confidence);
    q.bind(4, library::bounce_match::write_reasons(std::vector{reason(SignalKind::name, 0.8)}));
    q.exec();
    return id;
  }
};

TEST_F(BounceLists, ProjectBouncesAndTheirSuggestions) {
  {
    auto lib = open();
    testing_support::MatchLibrary m(lib);
    m.bounce({.path = "/e/a.wav", .mtime = 500, .project_root = "/m/Song", .state = "missing", .session = 1});
    m.bounce({.path = "/e/b.wav", .mtime = 700, .project_root = "/m/Song", .state = "missing", .session = 1});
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
  EXPECT_EQ(bc::bounce_suggestions_core(db, 99, 0, 50).error().message(), "no project with id 99");
}

TEST_F(BounceLists, PagingIsClampedNeverRefused) {
  {
    auto lib = open();
    lib.conn().exec(
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 205) "
        "INSERT INTO bounces (path, file_name, format, size, mtime, head_hash, exported_at, session_id, state, "
        "confidence, created_at, updated_at) SELECT '/e/n' || i || '.wav', 'n' || i || '.wav', 'wav', 1, i, 'h', i, "
        "i, 'present', 0, 0, 0 FROM n");
    suggested(lib, 900, 1, "/m/Song", 0.6);
    suggested(lib, 901, 2, "/m/Other", 0.7);
  }
  const struct {
    std::int64_t offset, limit;
    std::size_t rows;
    const char* first;
  } cases[] = {{0, 1000, 200, "n205.wav"}, {-5, 2, 2, "n205.wav"}, {1, 0, 0, ""}, {0, -3, 0, ""}, {204, 10, 1, "n1.wav"}};
  for (const auto& c : cases) {
    auto page = bc::bounces_unlinked_page_core(db, c.offset, c.limit);
    ASSERT_TRUE(page) << page.error().message();
    EXPECT_EQ(page->no_match.size(), c.rows) << c.offset << "," << c.limit;
    if (c.rows) {
      EXPECT_EQ(page->no_match[0].file_name, c.first);
    }
    EXPECT_EQ(page->no_match_count, 205);
    EXPECT_EQ(page->suggested_count, 2);
  }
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
    app = state::AppState::make({db, {}});
    d = std::make_unique<dispatch::Dispatcher>(commands::table(), dispatch::Context{app, nullptr}, pool);
  }

  dispatch::Answer call(std::string_view name, std::string_view args) {
    std::promise<dispatch::Answer> p;
    auto f = p.get_future();
    EXPECT_TRUE(d->invoke(name, args, {}, [&p](dispatch::Answer a) { p.set_value(std::move(a)); })) << name;
    return f.get();
  }
  Value ok(std::string_view name, std::string_view args) {
    const auto a = call(name, args);
    EXPECT_TRUE(a.ok) << name << " " << args << ": " << a.json;
    return common::json::read_strict(a.json).value_or(Value());
  }
};

TEST_F(BounceCommands, ListDefaults) {
  {
    auto lib = open();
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
  EXPECT_EQ(ok("bounces_for_project", "{\"projectId\":" + std::to_string(song) + "}")["suggested"].size(), 1u);
}

}  // namespace
