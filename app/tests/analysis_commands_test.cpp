// The analysis, sorter and crate-dig commands: their bodies on a generated
// library, the dig's clock and its retry when a project vanishes, and the
// worker woken only after a successful reset.

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <fstream>
#include <future>

#include "common/json.hpp"
#include "library/store/library.hpp"
#include "quorvelle_app_lib/blocking_pool.hpp"
#include "quorvelle_app_lib/commands/analysis.hpp"
#include "quorvelle_app_lib/commands/table.hpp"
#include "quorvelle_app_lib/dispatch.hpp"
#include "quorvelle_app_lib/state.hpp"
#include "testing/temp_dir.hpp"

namespace {

using namespace quorvelle_app_lib;
using testing_support::TempDir;
namespace cd = commands::crate_dig;
namespace ac = commands::analysis;
namespace sc = commands::sorter;

// Each test gets its own directory and database file. The member order matters, because db is
// built from dir. SetUp opens the library once so that a failure to open stops the test before any
// SQL runs.
struct AnalysisCommands : ::testing::Test {
  TempDir dir;
  std::filesystem::path db = dir / "library.db";
  void SetUp() override { ASSERT_TRUE(library::Library::open(db)); }
  // Opens a new connection for each call and closes it afterwards, so nothing stays open while the
  // commands under test open the same path themselves.
  void exec(const std::string& sql) { library::Library::open(db)->conn().exec(sql); }
  // `n` present projects with a main set, ids 1 to n.
  void projects(int n) {
    for (int i = 1; i <= n; ++i)
      exec(fmt::format("INSERT INTO projects(id, root_path, name, status, scanned_at, engine_version, main_set_path) "
                       "VALUES ({0}, '/p{0}', 'P{0}', 'ok', 0, '0', '/p{0}/s.als')",
                       i));
  }
  // Keeps the reel's order and its repeats, which the tests compare.
  std::vector<std::int64_t> reel(const dto::CrateDigDto& d) {
    std::vector<std::int64_t> out;
    for (const auto& r : d.reel) out.push_back(r.id);
    return out;
  }
};

TEST(CrateDigClock, SecondsAndSeed) {
  using namespace std::chrono;
  // A time before the epoch gives zero for both values and no negative second or wrapped seed.
  EXPECT_EQ(cd::now_and_seed(system_clock::time_point(-seconds(5))), (std::pair<std::int64_t, std::uint64_t>{0, 0}));
  const auto t = system_clock::time_point(duration_cast<system_clock::duration>(seconds(3) + nanoseconds(250)));
  // The first value is whole seconds, the second the full nanosecond count: 3 s and 250 ns give 3
  // and 3000000250.
  EXPECT_EQ(cd::now_and_seed(t), (std::pair<std::int64_t, std::uint64_t>{3, 3'000'000'250u}));
}

TEST_F(AnalysisCommands, CrateDigReels) {
  const dto::ProjectFilterDto all;
  // With no candidate or a single one there is nothing to spin, so the reel is empty, yet the pool
  // size and winning index are still filled in.
  for (int pool : {0, 1}) {
    if (pool == 1) projects(1);
    auto d = cd::crate_dig_core(db, all, {}, 1000, 7);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->pool, pool);
    EXPECT_EQ(d->win_index, 37u);
    EXPECT_TRUE(d->reel.empty());
  }
  // Five tempo events are stored here so that the limit of three per reel row, checked below, has
  // something to cut.
  exec("INSERT INTO projects(id, root_path, name, status, scanned_at, engine_version, main_set_path, tempo_events_json) "
       "VALUES (2, '/p2', 'P2', 'ok', 0, '0', '/p2/s.als', '{\"events\":[{\"t\":0,\"bpm\":120},{\"t\":1,\"bpm\":121},"
       "{\"t\":2,\"bpm\":122},{\"t\":3,\"bpm\":123},{\"t\":4,\"bpm\":124}],\"total\":5}')");
  auto two = cd::crate_dig_core(db, all, {}, 1000, 7);
  ASSERT_TRUE(two);
  ASSERT_EQ(two->reel.size(), 44u);
  const auto ids = reel(*two);
  // Two candidates fill 44 places, so ids must repeat, but never side by side.
  for (std::size_t i = 1; i < ids.size(); ++i) EXPECT_NE(ids[i], ids[i - 1]) << i;
  EXPECT_NE(ids[36], ids[37]);
  // With two ids and no equal neighbours the reel has to alternate, so the places on both sides of
  // the winner at 37 hold the same project.
  EXPECT_EQ(ids[36], ids[38]);
  for (const auto& row : two->reel) EXPECT_LE(row.tempo_events.size(), 3u);

  // Eight candidates with 3, 5 and 9 dug recently: the last two stay out of the pick.
  exec("DELETE FROM projects");
  projects(8);
  // Replacing id 8 with id 9 keeps the count at eight while giving the pool the recently dug id 9.
  exec("INSERT INTO projects(id, root_path, name, status, scanned_at, engine_version, main_set_path) VALUES "
       "(9, '/p9', 'P9', 'ok', 0, '0', '/p9/s.als')");
  exec("DELETE FROM projects WHERE id = 8");
  // Several seeds are tried so that the result does not hang on one draw. Id 3, the first in the
  // recent list, may still win and is not checked.
  for (std::uint64_t seed = 0; seed < 6; ++seed) {
    auto d = cd::crate_dig_core(db, all, {3, 5, 9}, 1000, seed);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->pool, 8);
    EXPECT_NE(d->reel[37].id, 5);
    EXPECT_NE(d->reel[37].id, 9);
  }
}

TEST_F(AnalysisCommands, CrateDigRetriesOnceWhenAProjectVanishes) {
  projects(5);
  const dto::ProjectFilterDto all;
  int calls = 0;
  // Builds a fetch that drops the last row from its first `times` successful calls, as if that
  // project had gone between the pick and the read. The counter is shared by reference, so it is
  // reset before the second case.
  auto vanish = [&calls](int times) {
    return [&calls, times](library::Library& lib, std::span<const std::int64_t> ids) {
      auto rows = library::query::projects_by_ids(lib, ids);
      if (rows && calls++ < times) rows->pop_back();
      return rows;
    };
  };
  auto once = cd::crate_dig_core(db, all, {}, 1000, 41, vanish(1));
  ASSERT_TRUE(once);
  // The retry moves on to the next seed: a dig at 41 that loses a row once ends up with the same
  // reel as an undisturbed dig at 42.
  EXPECT_EQ(reel(*once), reel(*cd::crate_dig_core(db, all, {}, 1000, 42)));
  calls = 0;
  // Two losses in a row use up the single retry, and the user is asked to spin again.
  auto twice = cd::crate_dig_core(db, all, {}, 1000, 41, vanish(2));
  ASSERT_FALSE(twice);
  EXPECT_EQ(twice.error().message(), "Your library just changed. Spin again.");
  EXPECT_EQ(common::json::write_lossy(dto::Json(twice.error())["kind"]), "\"invalid\"");
}

TEST_F(AnalysisCommands, RendersSwitchReviewListAndStatus) {
  EXPECT_EQ(ac::include_renders_core(db), false);
  EXPECT_EQ(ac::set_include_renders_core(db, true), true);
  EXPECT_EQ(ac::include_renders_core(db), true);
  EXPECT_EQ(ac::set_include_renders_core(db, false), false);

  // The switch made the built-in Curations; the not-sure one gets a sample without an embedding.
  exec("INSERT INTO samples(id, identity, file_name, resolved_path, exists_on_disk) VALUES (1, 'a', 'a.wav', '/s/a.wav', "
       "1); INSERT INTO playlist_items(playlist_id, entity_id, entity_key, label, position, added_at) SELECT id, 1, 'a', "
       "'a', 0, 0 FROM playlists WHERE auto_key = 'not_sure'");
  auto queue = sc::sorter_review_queue_core(db);
  ASSERT_TRUE(queue);
  ASSERT_EQ(queue->size(), 1u);
  // Compared as text, so member names, their order and the explicit nulls are all fixed by this
  // check.
  EXPECT_EQ(common::json::write_lossy(dto::Json((*queue)[0])),
            R"({"sample_id":1,"file_name":"a.wav","resolved_path":"/s/a.wav","project_count":0,"guess":null,)"
            R"("guess_label":null,"guess_votes":null,"heard":false})");
  auto summary = sc::sorter_summary_core(db);
  ASSERT_TRUE(summary);
  EXPECT_EQ(summary->families, (std::vector<std::string>{"fx", "vocal"}));
  EXPECT_EQ(summary->to_review, 1);

  analysis_bg::AnalysisStatus status;
  auto ok = ac::analysis_status_core_at(db, status, true, false, {}, std::chrono::steady_clock::now());
  ASSERT_TRUE(ok);
  EXPECT_TRUE(ok->scan_running);
  // The text is no SQLite file, and the inner block closes the stream so that it is on disk before
  // the status call. That call must fail and not report an empty library.
  const auto broken = dir / "broken.db";
  { std::ofstream(broken) << "not a database at all, not even close to one"; }
  EXPECT_FALSE(ac::analysis_status_core_at(broken, status, false, false, {}, std::chrono::steady_clock::now()));
}

TEST_F(AnalysisCommands, ResetWakesTheWorkerOnlyAfterSuccess) {
  // Gives the reset one taught example to remove, so the final count of 0 means something.
  exec("INSERT INTO sorter_examples VALUES ('a', 'vocal', 'is', 1)");
  const auto broken = dir / "broken.db";
  { std::ofstream(broken) << "not a database at all, not even close to one"; }
  // Each path gets its own state, channel and pool, so a wake from one case cannot be counted in
  // the other.
  for (const auto& [path, ok] : std::vector<std::pair<std::filesystem::path, bool>>{{broken, false}, {db, true}}) {
    SCOPED_TRACE(path.string());
    auto app = state::AppState::make({path, {}});
    auto [sender, receiver] = channel::make<analysis_bg::Wake>();
    // The test holds the receiving end in place of the worker, so a wake stays in the channel to
    // be seen.
    ASSERT_TRUE(app->analysis_wake->set(sender));
    auto pool = std::make_shared<BlockingPool>(2, std::chrono::milliseconds(200));
    dispatch::Dispatcher d{commands::table(), {app, nullptr}, pool};
    std::promise<dispatch::Answer> p;
    auto f = p.get_future();
    ASSERT_TRUE(d.invoke("sorter_reset_examples", "{}", {}, [&p](dispatch::Answer a) { p.set_value(std::move(a)); }));
    // Waits for the callback's answer. The channel is polled once without waiting straight after,
    // so the wake has to be sent before the answer is.
    const auto answer = f.get();
    EXPECT_EQ(answer.ok, ok) << answer.json;
    EXPECT_EQ(receiver.try_recv().has_value(), ok);
    if (ok) {
      EXPECT_EQ(common::json::read_strict(answer.json).value()["taught"], 0);
    }
  }
}

}  // namespace
