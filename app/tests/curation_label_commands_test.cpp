// The Curation and sample-label commands: their bodies on a generated library,
// their refusals, and, through the command table, the edit claim of removing
// stale copies, the worker woken after a correction and the families answered
// without a library.

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <fstream>
#include <future>
#include <thread>
#include <tuple>

#include "common/json.hpp"
#include "library/playlists/auto_playlists.hpp"
#include "library/store/library.hpp"
#include "quorvelle_app_lib/blocking_pool.hpp"
#include "quorvelle_app_lib/commands/playlists.hpp"
#include "quorvelle_app_lib/commands/table.hpp"
#include "quorvelle_app_lib/dispatch.hpp"
#include "quorvelle_app_lib/state.hpp"
#include "testing/temp_dir.hpp"

namespace {

using namespace quorvelle_app_lib;
using testing_support::TempDir;
namespace pc = commands::playlists;

// The commands under test take the library's path and open it themselves, so the fixture keeps a
// path and no open connection. Each test starts with one labelled sample, id 1, and one ordinary
// playlist, id 50; the automatic playlists are absent until catalogue() is called.
struct CurationCommands : ::testing::Test {
  TempDir dir;
  std::filesystem::path db = dir / "library.db";
  void SetUp() override {
    auto lib = library::Library::open(db);
    ASSERT_TRUE(lib);
    lib->conn().exec(R"(
INSERT INTO samples(id, identity, file_name, resolved_path, exists_on_disk, duration_seconds)
  VALUES (1, 'one', 'a.wav', '/s/a.wav', 1, 1.0);
INSERT INTO sample_folder_files(sample_id, root_path, path, size, mtime, last_seen) VALUES (1, '/s', '/s/a.wav', 1, 1, 1);
INSERT INTO sample_labels(sample_id, identity, engine_version, computed_at) VALUES (1, 'one', '0.1.0', 1);
INSERT INTO playlists(id, name, kind, created_at, updated_at) VALUES (50, 'Mine', 'sample', 0, 0);
)");
  }
  // Finds the id a Curation got in this library. execAndGet throws when no row matches, so
  // catalogue() has to run first; the key goes into the SQL as it stands and must not contain a
  // quote.
  std::int64_t curation(const std::string& key) {
    auto lib = library::Library::open(db);
    return lib->conn().execAndGet("SELECT id FROM playlists WHERE auto_key = '" + key + "'").getInt64();
  }
  // Returns void because the ASSERT macros need it; a failure here leaves this helper, not the
  // test that called it.
  void catalogue() {
    auto lib = library::Library::open(db);
    ASSERT_TRUE(library::auto_playlists::ensure_catalogue(lib->conn()));
  }
};

TEST_F(CurationCommands, ListRulesAndRefusals) {
  // Playlist 50 is already in the library, so an empty list shows that ordinary playlists are not
  // counted among the automatic ones.
  EXPECT_TRUE(pc::auto_playlists_list_core(db)->empty());
  catalogue();
  auto listed = pc::auto_playlists_list_core(db);
  ASSERT_TRUE(listed);
  // Folding the list into one string checks the names, their alphabetical order and the day
  // windows in a single comparison; a playlist without a window gets no parentheses.
  std::string names;
  for (const auto& p : *listed) {
    names += p.name + (p.auto_days ? fmt::format("({})", *p.auto_days) : "") + ", ";
    EXPECT_TRUE(p.auto_limit);
  }
  EXPECT_EQ(names, "Bass, Drums, FX, Melodic, Most used samples, Not sure yet, Recently used(90), Textures, Vocals, ");

  const auto recent = curation("recently_used"), most = curation("most_used");
  // A value left out of a rule is no error: the window stays at 90 days when just the size is
  // given, and the call with neither still answers a size of 500.
  auto set = pc::auto_playlist_set_rule_core(db, recent, 50, std::nullopt);
  ASSERT_TRUE(set);
  EXPECT_EQ(set->auto_limit, 50);
  EXPECT_EQ(set->auto_days, 90);
  EXPECT_EQ(pc::auto_playlist_set_rule_core(db, most, std::nullopt, std::nullopt)->auto_limit, 500);

  // The result is stored by value, so each command has already run by the time the table is built
  // and the loop does nothing but compare.
  struct Case {
    const char* name;
    std::expected<dto::PlaylistDto, AppError> got;
    std::string message;
  };
  // Id 50 exists but is ordinary, and 999 does not exist, which gives a different message. The
  // last case pairs the accepted size 50 with 7 days, so its refusal can come only from the
  // window.
  const std::vector<Case> cases = {
      {"refresh an ordinary playlist", pc::auto_playlist_refresh_core(db, 50), "playlist 50 is not an automatic playlist"},
      {"unexclude from an ordinary playlist", pc::auto_playlist_unexclude_core(db, 50, {"one"}),
       "playlist 50 is not an automatic playlist"},
      {"refresh no playlist", pc::auto_playlist_refresh_core(db, 999), "no playlist with id 999"},
      {"rule of an ordinary playlist", pc::auto_playlist_set_rule_core(db, 50, 50, std::nullopt),
       "playlist 50 is not a Curation"},
      {"exclude from an ordinary playlist", pc::auto_playlist_exclude_core(db, 50, {1}), "playlist 50 is not a Curation"},
      {"size not offered", pc::auto_playlist_set_rule_core(db, most, 75, std::nullopt),
       "a playlist size of 75 is not one Quorvelle offers"},
      {"window not offered", pc::auto_playlist_set_rule_core(db, recent, 50, 7),
       "a window of 7 days is not one Quorvelle offers"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Stops the test before error() is read, which is undefined on an expected that holds a value.
    ASSERT_FALSE(c.got);
    EXPECT_EQ(c.got.error().message(), c.message);
    EXPECT_EQ(dto::Json(c.got.error())["kind"], "invalid");
  }

  // Reading the exclusions of an unknown playlist answers an empty list, where refreshing one is
  // refused.
  EXPECT_TRUE(pc::auto_playlist_exclusions_core(db, 999)->empty());
  EXPECT_TRUE(pc::auto_playlist_stale_copies_core(db, recent)->empty());
  // Ids that match no sample are passed over without an error, and the count stays at 0.
  auto excluded = pc::auto_playlist_exclude_core(db, recent, {77, 78});
  ASSERT_TRUE(excluded);
  EXPECT_EQ(excluded->excluded_count, 0);
  EXPECT_EQ(pc::auto_playlist_refresh_core(db, recent)->id, recent);
}

TEST_F(CurationCommands, LabelsSetAndClear) {
  catalogue();
  auto unknown = pc::sample_label_set_core(db, 42, "vocal", std::nullopt);
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().message(), "no sample with id 42");
  // The slug is "vocal"; the plural is refused even though the sample exists.
  auto vocals = pc::sample_label_set_core(db, 1, "vocals", std::nullopt);
  ASSERT_FALSE(vocals);
  EXPECT_EQ(vocals.error().message(), "unknown family \"vocals\"");

  // Spaces around the slug are dropped. The type is not tied to the family: "kick" is listed under
  // drums, yet it is accepted beside vocal.
  auto typed = pc::sample_label_set_core(db, 1, " vocal ", "kick");
  // There are two levels to check: the outer one says the command worked, the inner one that the
  // sample has a label to show.
  ASSERT_TRUE(typed && *typed);
  EXPECT_EQ((*typed)->family, "vocal");
  EXPECT_EQ((*typed)->family_label, "Vocal");
  EXPECT_EQ((*typed)->type_label, "Kick");
  EXPECT_EQ((*typed)->source, "user");
  // Leaving the type out removes its correction; the family's keeps `corrected`.
  auto untyped = pc::sample_label_set_core(db, 1, "vocal", std::nullopt);
  ASSERT_TRUE(untyped && *untyped);
  EXPECT_TRUE((*untyped)->corrected);
  {
    auto lib = library::Library::open(db);
    // A single "family" means that one override row is left and the type's row is gone.
    EXPECT_EQ(lib->conn().execAndGet("SELECT group_concat(axis) FROM sample_label_overrides").getString(), "family");
    // Called directly, the command has put the sample into the Vocals Curation by the time it
    // returns; through the dispatcher that step comes after the answer.
    EXPECT_EQ(lib->conn()
                  .execAndGet("SELECT count(*) FROM playlist_items i JOIN playlists p ON p.id = i.playlist_id WHERE "
                              "p.auto_key = 'family:vocal' AND i.entity_id = 1")
                  .getInt(),
              1);
  }
  // Clearing removes the user's correction and still answers a label, now from a source other than
  // the user.
  auto cleared = pc::sample_label_clear_core(db, 1);
  ASSERT_TRUE(cleared && *cleared);
  EXPECT_FALSE((*cleared)->corrected);
  EXPECT_NE((*cleared)->source, "user");
  // Reading the label of an unknown sample succeeds with no value, where setting one is an error.
  EXPECT_EQ(pc::sample_label_core(db, 99).value(), std::nullopt);
}

// Runs commands by name through the real table, with a receiver in place of the analysis worker.
struct Through : CurationCommands {
  std::shared_ptr<state::AppState> app;
  std::shared_ptr<BlockingPool> pool = std::make_shared<BlockingPool>(2, std::chrono::milliseconds(200));
  std::unique_ptr<dispatch::Dispatcher> d;
  // Must stay the last member: its initialiser runs install(), which assigns app and d and uses
  // pool, so those have to be constructed before it. This also happens before SetUp, when the
  // library file does not exist yet.
  channel::Receiver<analysis_bg::Wake> woken = install();

  // Replaces the state and the dispatcher with new ones on the given path, or on the fixture's
  // library when none is given, and returns the receiving end of their wake channel.
  channel::Receiver<analysis_bg::Wake> install(std::filesystem::path path = {}) {
    app = state::AppState::make({path.empty() ? db : path, {}});
    auto [sender, receiver] = channel::make<analysis_bg::Wake>();
    app->analysis_wake->set(sender);
    d = std::make_unique<dispatch::Dispatcher>(dispatch::Dispatcher{commands::table(), {app, nullptr}, pool});
    // A structured binding is not moved implicitly on return, so the move is spelled out.
    return std::move(receiver);
  }
  // Blocks until the answer arrives, which keeps the local promise alive for the callback. The
  // name must be in the table, as an unknown one gives no answer to wait for.
  dispatch::Answer call(std::string_view name, std::string_view args) {
    std::promise<dispatch::Answer> p;
    auto f = p.get_future();
    EXPECT_TRUE(d->invoke(name, args, {}, [&p](dispatch::Answer a) { p.set_value(std::move(a)); }));
    return f.get();
  }
};

TEST_F(Through, CorrectionsWakeTheWorkerOnlyWhenTheyWork) {
  struct Case {
    const char* command;
    const char* args;
    bool ok;
  };
  // The order matters: the correction is set before it is cleared. A null type is accepted like
  // one left out.
  const Case cases[] = {
      {"sample_label_set", R"({"sampleId":1,"family":"nope"})", false},
      {"sample_label_set", R"({"sampleId":42,"family":"fx"})", false},
      {"sample_label_set", R"({"sampleId":1,"family":"fx","typeSlug":null})", true},
      {"sample_label_clear", R"({"sampleId":1})", true},
      {"sample_label", R"({"sampleId":1})", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    const auto a = call(c.command, c.args);
    EXPECT_EQ(a.ok, c.ok) << a.json;
    // try_recv does not wait, so the wake has to be sent before the answer. It also takes the wake
    // out, leaving the channel empty for the next case.
    EXPECT_EQ(woken.try_recv().has_value(), c.ok && std::string_view(c.command) != "sample_label");
  }
}

// A correction is answered as soon as it is stored, not after every Curation
// has been ranked again: the Curations follow on the pool right after. With
// one pool thread, the refresh cannot have run when the answer comes.
TEST_F(CurationCommands, CorrectionsAnswerBeforeTheCurationsRefresh) {
  catalogue();
  auto app = state::AppState::make({db, {}});
  auto pool = std::make_shared<BlockingPool>(1, std::chrono::milliseconds(200));
  dispatch::Dispatcher d(commands::table(), {app, nullptr}, pool);
  // Opens its own connection on each call, so it reads what is stored at that moment, from
  // whichever thread the answer comes on.
  const auto in_family = [&](const char* family) {
    auto lib = library::Library::open(db);
    return lib->conn()
        .execAndGet(fmt::format("SELECT count(*) FROM playlist_items i JOIN playlists p ON p.id = i.playlist_id WHERE "
                                "p.auto_key = 'family:{}' AND i.entity_id = 1",
                                family))
        .getInt();
  };
  // The second case builds on the first: setting the family takes the count from 0 to 1, and
  // clearing it takes the count from 1 back to 0.
  for (const auto& [command, args, family, member] :
       {std::tuple{"sample_label_set", R"({"sampleId":1,"family":"vocal"})", "vocal", 1},
        std::tuple{"sample_label_clear", R"({"sampleId":1})", "vocal", 0}}) {
    SCOPED_TRACE(command);
    std::promise<std::pair<bool, int>> answered;
    ASSERT_TRUE(d.invoke(command, args, {}, [&, family = family](dispatch::Answer a) {
      // The count is read inside the callback because the refresh may already have run once get()
      // returns on the test's thread.
      answered.set_value({a.ok, in_family(family)});
    }));
    const auto [ok, at_answer] = answered.get_future().get();
    EXPECT_TRUE(ok);
    // The old membership is expected here: 0 when the correction will add the sample, 1 when it
    // will remove it.
    EXPECT_EQ(at_answer, 1 - member) << "the answer waited for the Curations";
    int now = at_answer;
    // Waits at most 400 times 50 ms, about 20 seconds, and stops as soon as the count changes.
    for (int i = 0; i < 400 && now != member; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      now = in_family(family);
    }
    EXPECT_EQ(now, member) << "the Curations never followed the correction";
  }
}

TEST_F(Through, RemoveStaleWaitsForACopyAndFamiliesNeedNoLibrary) {
  {
    // The claim lasts as long as this object, so the end of the block frees the playlist and the
    // same command then succeeds.
    auto copy = app->playlist_slots->claim_sync(50);
    ASSERT_TRUE(copy);
    const auto refused = call("auto_playlist_remove_stale", R"({"id":50})");
    ASSERT_FALSE(refused.ok);
    const auto error = common::json::read_strict(refused.json).value();
    EXPECT_EQ(error["kind"], "playlist_sync_running");
    EXPECT_EQ(error["message"], "Wait for this playlist's copy to finish.");
  }
  const auto removed = call("auto_playlist_remove_stale", R"({"id":50})");
  EXPECT_TRUE(removed.ok) << removed.json;

  // The text is no SQLite database. The stream sits in its own block so that it is closed, and the
  // bytes written, before a command opens the file.
  const auto broken = dir / "broken.db";
  { std::ofstream(broken) << "not a database at all, not even close to one"; }
  // The first call must fail to prove that this library cannot be used; the families are then
  // answered from the same state.
  auto unused = install(broken);
  EXPECT_FALSE(call("auto_playlists_list", "{}").ok);
  const auto families = call("sample_families", "{}");
  ASSERT_TRUE(families.ok);
  const auto list = common::json::read_strict(families.json).value();
  ASSERT_EQ(list.size(), 6u);
  EXPECT_EQ(list[0]["slug"], "drums");
  EXPECT_EQ(list[0]["types"][0], (dto::Json{{"slug", "kick"}, {"label", "Kick"}}));
}

}  // namespace
