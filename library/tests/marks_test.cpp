// Stars, hidden marks and the finished mark: kind words, which table an id is
// looked up in, and what each write keeps of the row it finds.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "common/time.hpp"
#include "fixtures.hpp"
#include "library/marks/marks.hpp"
#include "testing/temp_dir.hpp"

namespace {

using library::Library;
using library_test::fresh;
using library_test::scalar;
using library_test::text;
namespace marks = library::marks;
using marks::EntityType;

// One row with id 7 in each table a mark can point at.
void seed_items(Library& lib) {
  // The shared id is deliberate: a lookup in the wrong table would still find 7, so telling the
  // tables apart takes another id.
  lib.conn().exec(R"(
INSERT INTO projects(id, root_path, name, status, scanned_at, engine_version) VALUES (7, '/m/a', 'a', 'ok', 0, '0');
INSERT INTO plugins(id, dev_identifier, name, format) VALUES (7, 'device:vst3:instr:x', 'X', 'vst3');
INSERT INTO samples(id, identity, file_name) VALUES (7, 'id:kick', 'kick.wav');
INSERT INTO presets(id, identity, name, kind, source, name_source, confidence) VALUES (7, 'p:1', 'Pad', 'device',
  'user', 'file', 1.0);
)");
}

// At most one final "s" is dropped and the rest must match exactly, with no trimming or case
// folding: "samplesss" leaves "sampless", and "s" leaves an empty word, so neither is a kind.
TEST(MarkKinds, SingularOrOnePluralEndingCaseSensitive) {
  const struct {
    std::string_view text;
    std::optional<EntityType> type;
  } cases[] = {
      {"project", EntityType::project}, {"projects", EntityType::project}, {"plugin", EntityType::plugin},
      {"plugins", EntityType::plugin},  {"sample", EntityType::sample},    {"samples", EntityType::sample},
      {"preset", EntityType::preset},   {"presets", EntityType::preset},   {"Sample", std::nullopt},
      {"PROJECT", std::nullopt},        {"samplesss", std::nullopt},       {"projectss", std::nullopt},
      {"chain", std::nullopt},          {"chains", std::nullopt},          {"", std::nullopt},
      {"s", std::nullopt},              {" sample", std::nullopt},         {"sample ", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(marks::parse_entity_type(c.text), c.type) << c.text;

  // The singular name is what user_marks stores in entity_type; the plural is the table that holds
  // the item itself.
  const struct {
    EntityType type;
    std::string_view name, table;
  } names[] = {{EntityType::project, "project", "projects"},
               {EntityType::plugin, "plugin", "plugins"},
               {EntityType::sample, "sample", "samples"},
               {EntityType::preset, "preset", "presets"}};
  for (const auto& n : names) {
    EXPECT_EQ(marks::entity_type_name(n.type), n.name);
    EXPECT_EQ(marks::entity_table(n.type), n.table);
  }
}

TEST(MarkKinds, ExistenceIsLookedUpInTheTypesOwnTable) {
  auto lib = fresh();
  for (auto t : {EntityType::project, EntityType::plugin, EntityType::sample, EntityType::preset})
    EXPECT_FALSE(marks::entity_exists(lib, t, 7).value()) << marks::entity_type_name(t);
  seed_items(lib);
  // Each table holds id 7; a sample row with id 8 says nothing of a project 8.
  lib.conn().exec("INSERT INTO samples(id, identity, file_name) VALUES (8, 'id:snare', 'snare.wav')");
  for (auto t : {EntityType::project, EntityType::plugin, EntityType::sample, EntityType::preset}) {
    EXPECT_TRUE(marks::entity_exists(lib, t, 7).value()) << marks::entity_type_name(t);
    EXPECT_EQ(marks::entity_exists(lib, t, 8).value(), t == EntityType::sample) << marks::entity_type_name(t);
  }
  // With the table gone the query fails, so the result itself is false. Above, the call succeeded
  // and its value was false.
  lib.conn().exec("DROP TABLE presets");
  EXPECT_FALSE(marks::entity_exists(lib, EntityType::preset, 7));
}

// No items are seeded, so this also shows that a mark can be written for a sample id that has no
// row in samples.
TEST(Marks, EachWriteKeepsTheOtherMarkAndTheNote) {
  auto lib = fresh();
  auto& db = lib.conn();
  EXPECT_EQ(marks::marks_for(lib, EntityType::sample, 7).value(), marks::Marks{});

  const auto before = common::time::now_unix_seconds();
  ASSERT_TRUE(marks::set_star(lib, EntityType::sample, 7, true));
  // Packs the row into one text: starred 1, hidden 0 and "-" for no note. Without ifnull a NULL
  // note would make the whole text NULL.
  EXPECT_EQ(text(db, "SELECT entity_type || ':' || starred || hidden || ifnull(note, '-') FROM user_marks"),
            "sample:10-");
  EXPECT_GE(scalar(db, "SELECT updated_at FROM user_marks"), before);

  ASSERT_TRUE(marks::set_hidden(lib, EntityType::sample, 7, true));
  EXPECT_EQ(marks::marks_for(lib, EntityType::sample, 7).value(), (marks::Marks{true, true, std::nullopt}));
  // The same id of another type is another row.
  EXPECT_EQ(marks::marks_for(lib, EntityType::preset, 7).value(), marks::Marks{});

  // The time is set back to 5 so that the later comparison with before proves a refresh. In the
  // upsert below, nullopt means leave that mark as it is.
  db.exec("UPDATE user_marks SET note = 'old note', updated_at = 5");
  ASSERT_TRUE(marks::set_star(lib, EntityType::sample, 7, false));
  ASSERT_TRUE(marks::set_hidden(lib, EntityType::sample, 7, false));
  ASSERT_TRUE(marks::set_star(lib, EntityType::sample, 7, true));
  ASSERT_TRUE(marks::upsert(lib, EntityType::sample, 7, std::nullopt, std::nullopt));
  EXPECT_EQ(marks::marks_for(lib, EntityType::sample, 7).value(), (marks::Marks{true, false, "old note"}));
  EXPECT_GE(scalar(db, "SELECT updated_at FROM user_marks"), before);
  EXPECT_EQ(scalar(db, "SELECT count(*) FROM user_marks"), 1);

  // Clearing a mark that was never set still leaves a row, with both marks off.
  ASSERT_TRUE(marks::set_star(lib, EntityType::project, 3, false));
  EXPECT_EQ(text(db, "SELECT starred || hidden || ifnull(note, '-') FROM user_marks WHERE entity_type = 'project'"),
            "00-");
}

// Two connections share one file, and a trace hook on the first slips in the second one's write at
// a fixed point, so the interleaving is the same in each run and needs no threads.
TEST(Marks, AStarAndAHideAtTheSameMomentBothStay) {
  testing_support::TempDir dir;
  const auto path = dir.path() / "library.db";
  auto a = Library::open(path);
  auto b = Library::open(path);
  ASSERT_TRUE(a && b);

  // The other connection's write lands after a's mark write read the row and
  // just before it writes, as two commands on their own threads can.
  struct Race {
    std::function<void()> meanwhile;
  } race;
  // SQLite takes a plain function pointer here, so the lambda captures nothing and its state
  // arrives through ctx. For SQLITE_TRACE_STMT the last argument is the statement's SQL text.
  const auto on_statement = [](unsigned, void* ctx, void*, void* sql) -> int {
    auto* r = static_cast<Race*>(ctx);
    // exchange empties meanwhile before the call, so the other write runs once per round. The
    // match depends on how the SQL in marks begins. The inner write can succeed because the first
    // connection holds no write lock yet.
    if (r->meanwhile && std::string_view(static_cast<const char*>(sql)).starts_with("INSERT INTO user_marks"))
      std::exchange(r->meanwhile, nullptr)();
    return 0;
  };
  sqlite3_trace_v2(a->conn().getHandle(), SQLITE_TRACE_STMT, on_statement, &race);

  race.meanwhile = [&] { EXPECT_TRUE(marks::set_hidden(*b, EntityType::project, 1, true)); };
  ASSERT_TRUE(marks::set_star(*a, EntityType::project, 1, true));
  // An empty meanwhile proves that the hook fired. Without this check the test could pass with no
  // overlap at all.
  ASSERT_FALSE(race.meanwhile);
  EXPECT_EQ(marks::marks_for(*a, EntityType::project, 1).value(), (marks::Marks{true, true, std::nullopt}));

  // The first round started without a row; this one starts with both marks on, and each side
  // clears one. Writing back the star value read earlier would turn it on again, giving true and
  // false.
  race.meanwhile = [&] { EXPECT_TRUE(marks::set_star(*b, EntityType::project, 1, false)); };
  ASSERT_TRUE(marks::set_hidden(*a, EntityType::project, 1, false));
  ASSERT_FALSE(race.meanwhile);
  EXPECT_EQ(marks::marks_for(*b, EntityType::project, 1).value(), (marks::Marks{false, false, std::nullopt}));
  // race is declared after the connections and so is destroyed before them; the hook must not keep
  // a pointer to it.
  sqlite3_trace_v2(a->conn().getHandle(), 0, nullptr, nullptr);
}

// The finished mark is a column of projects, apart from finished_hint and from user_marks. The
// value returned tells whether a project was found: the absent id 5 gives false, not an error, and
// creates nothing.
TEST(Marks, FinishedChangesOnlyAnExistingProject) {
  auto lib = fresh();
  seed_items(lib);
  auto& db = lib.conn();
  db.exec("UPDATE projects SET finished_hint = 1");
  EXPECT_TRUE(marks::set_finished(lib, 7, true).value());
  EXPECT_EQ(text(db, "SELECT finished || finished_hint FROM projects"), "11");
  EXPECT_TRUE(marks::set_finished(lib, 7, true).value());  // already finished: still one row changed
  EXPECT_TRUE(marks::set_finished(lib, 7, false).value());
  EXPECT_EQ(text(db, "SELECT finished || finished_hint FROM projects"), "01");
  EXPECT_FALSE(marks::set_finished(lib, 5, true).value());
  EXPECT_EQ(scalar(db, "SELECT count(*) FROM projects WHERE finished = 1"), 0);
  EXPECT_EQ(scalar(db, "SELECT count(*) FROM user_marks"), 0);
}

}  // namespace
