// Every write a producer makes by hand succeeds while another connection is
// writing: each waits for the other writer (the busy timeout) instead of
// failing at once. A write that first reads in a transaction of its own and
// then writes cannot wait: SQLite refuses the upgrade from reading to writing
// at once while another connection holds the write lock.

#include <gtest/gtest.h>

#include <SQLiteCpp/Database.h>

#include <functional>
#include <future>
#include <thread>

#include "library/store/library.hpp"
#include "quorvelle_app_lib/commands/analysis.hpp"
#include "quorvelle_app_lib/commands/library.hpp"
#include "quorvelle_app_lib/commands/notes.hpp"
#include "quorvelle_app_lib/commands/playlists.hpp"
#include "quorvelle_app_lib/commands/settings.hpp"
#include "quorvelle_app_lib/commands/tags.hpp"
#include "testing/temp_dir.hpp"

namespace {

using namespace quorvelle_app_lib;
using testing_support::TempDir;
namespace fs = std::filesystem;
namespace lc = commands::library;
namespace nc = commands::notes;
namespace pc = commands::playlists;
namespace tc = commands::tags;

// The error's text of a failed outcome, or "" for a success.
template <class R>
std::string failure(const R& r) {
  // An empty string stands for success, so the test can compare against "" and a failure prints
  // the error's own words.
  if (r) return "";
  return r.error().message();
}

// One write under the name shown when it fails. `run` is given only the database's path, not a
// connection, so the write cannot share the connection that holds the lock.
struct Write {
  const char* name;
  std::function<std::string(const fs::path& db)> run;
};

// Each test gets a database of its own in a temporary folder. `dir` must stay declared before
// `db`, whose initializer uses it.
struct WriteContention : ::testing::Test {
  TempDir dir;
  fs::path db = dir / "library.db";
  std::int64_t playlist = 0;
  std::int64_t curation = 0;

  void SetUp() override {
    auto lib = library::Library::open(db);
    ASSERT_TRUE(lib);
    // These rows are what the writes act on: project 1, samples 1 and 2, preset 1, and the tag
    // "dusty" on sample 'two', which tag_rename needs to find.
    lib->conn().exec(R"(
INSERT INTO projects(id, root_path, name, status, scanned_at, engine_version) VALUES (1, '/p1', 'Song', 'ok', 0, '0');
INSERT INTO samples(id, identity, file_name, resolved_path, exists_on_disk) VALUES (1, 'one', 'a.wav', '/s/a.wav', 1);
INSERT INTO samples(id, identity, file_name, resolved_path, exists_on_disk) VALUES (2, 'two', 'b.wav', '/s/b.wav', 1);
INSERT INTO presets(id, identity, name, kind, device_class, source, file_path, exists_on_disk, name_source, confidence,
  preset_form) VALUES (1, 'k1', 'Keys', 'device', 'Operator', 'user', '/u/a.adv', 1, 'file', 1.0, 'file');
INSERT INTO sample_tags(entity_key, slug, tier, confidence, source, engine_version, computed_at)
  VALUES ('two', 'dusty', 'user', NULL, 'user', '0.1.0', 1);
)");
    // Made before any contention, because the rename, add, remove and delete cases all need the id
    // of an existing playlist.
    auto created = pc::playlist_create_core(db, dto::PlaylistKindDto::Samples, "Picks");
    ASSERT_TRUE(created) << created.error().message();
    playlist = created->id;
    auto curations = pc::auto_playlists_list_core(db);
    ASSERT_TRUE(curations) << curations.error().message();
    // Stays 0 when the library lists no automatic playlist, and the test then leaves out the cases
    // that need one.
    if (!curations->empty()) curation = curations->front().id;
  }

  // Runs `write` while another connection holds the write lock, releasing
  // it a moment later with a change of its own committed.
  std::string against_a_writer(const Write& write, int round) {
    SQLite::Database other(db.string(), SQLite::OPEN_READWRITE);
    // IMMEDIATE takes the write lock here, not at the first change, so the lock is held before the
    // write under test starts.
    other.exec("BEGIN IMMEDIATE");
    // The round number keeps the identity different in each call, since all rounds insert into the
    // same database.
    other.exec("INSERT INTO samples(identity, file_name) VALUES ('other-" + std::to_string(round) + "', 'o.wav')");
    // The async policy matters: a deferred call would run only inside get(), after the commit, and
    // would never meet the lock. Capturing by reference holds because get() returns before the
    // locals go.
    auto outcome = std::async(std::launch::async, [&] { return write.run(db); });
    // The write is under way (or waiting) by now; either way it must succeed.
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    // Must come before get(). The other way round, the write would wait for a lock that this
    // thread releases only after the write has ended.
    other.exec("COMMIT");
    return outcome.get();
  }
};

// The cases share one database and run in the listed order, and some build on earlier ones:
// sample_tag_set puts "airy" on sample 1 before sample_tag_remove takes it off, and tag_rename
// turns "dusty" into "grainy" before tag_delete removes "grainy".
TEST_F(WriteContention, EveryHandWriteWaitsForAnotherWriter) {
  const std::int64_t list = playlist;
  const std::vector<Write> writes = {
      {"sample_tag_add", [](const fs::path& d) { return failure(tc::sample_tag_add_core(d, 1, "warm")); }},
      {"sample_tag_set", [](const fs::path& d) { return failure(tc::sample_tag_set_core(d, 1, {"warm", "airy"})); }},
      {"sample_tag_remove", [](const fs::path& d) { return failure(tc::sample_tag_remove_core(d, 1, "airy")); }},
      {"tag_rename", [](const fs::path& d) { return failure(tc::tag_rename_core(d, "dusty", "grainy")); }},
      {"tag_delete", [](const fs::path& d) { return failure(tc::tag_delete_core(d, "grainy")); }},
      {"note_set", [](const fs::path& d) { return failure(nc::note_set_core(d, "project", "/p1", "mix it")); }},
      {"sample_note_set", [](const fs::path& d) { return failure(nc::sample_note_set_core(d, 1, "kick")); }},
      {"set_star", [](const fs::path& d) { return failure(lc::set_star_core(d, "sample", 1, true)); }},
      {"set_hidden", [](const fs::path& d) { return failure(lc::set_hidden_core(d, "project", 1, true)); }},
      {"set_finished", [](const fs::path& d) { return failure(lc::set_finished_core(d, 1, true)); }},
      {"preset_tags_set", [](const fs::path& d) { return failure(lc::preset_tags_set_core(d, 1, {"pad"})); }},
      {"playlist_create",
       [](const fs::path& d) { return failure(pc::playlist_create_core(d, dto::PlaylistKindDto::Samples, "More")); }},
      {"playlist_rename", [list](const fs::path& d) { return failure(pc::playlist_rename_core(d, list, "Best")); }},
      {"playlist_add", [list](const fs::path& d) { return failure(pc::playlist_add_core(d, list, {1, 2})); }},
      {"playlist_remove", [list](const fs::path& d) { return failure(pc::playlist_remove_core(d, list, {2})); }},
      {"sample_label_set",
       [](const fs::path& d) { return failure(pc::sample_label_set_core(d, 1, std::string("drums"), std::nullopt)); }},
      {"sample_label_clear", [](const fs::path& d) { return failure(pc::sample_label_clear_core(d, 1)); }},
      {"set_setting",
       [this](const fs::path& d) { return failure(commands::settings::set_setting_core(d, dir / "Apps", "background_scan", "off")); }},
      {"curations_include_renders_set",
       [](const fs::path& d) { return failure(commands::analysis::set_include_renders_core(d, true)); }},
  };
  // A copy that can grow, since the next cases depend on what the library holds and the playlist's
  // deletion has to follow them.
  std::vector<Write> all = writes;
  if (curation != 0) {
    const std::int64_t c = curation;
    all.push_back({"auto_playlist_set_rule",
                   [c](const fs::path& d) { return failure(pc::auto_playlist_set_rule_core(d, c, 20, std::nullopt)); }});
    // Exclusion names the sample by its id, 1, while the case after it brings the same sample back
    // by its identity, 'one'.
    all.push_back({"auto_playlist_exclude",
                   [c](const fs::path& d) { return failure(pc::auto_playlist_exclude_core(d, c, {1})); }});
    all.push_back({"auto_playlist_unexclude",
                   [c](const fs::path& d) { return failure(pc::auto_playlist_unexclude_core(d, c, {"one"})); }});
  }
  // Kept last because the rename, add and remove cases need this playlist to exist.
  all.push_back({"playlist_delete", [list](const fs::path& d) { return failure(pc::playlist_delete_core(d, list, false)); }});
  int round = 0;
  for (const auto& w : all) {
    SCOPED_TRACE(w.name);
    // EXPECT lets the remaining writes run after one fails, and the trace names the one that did.
    // Each round lasts at least the 150 ms for which the lock is held.
    EXPECT_EQ(against_a_writer(w, round++), "");
  }
}

}  // namespace
