// Figures kept on a handle: answered again until something they read changes,
// whoever changed it, and always equal to the plain statement.
#include <fmt/format.h>

#include <map>
#include <string>

#include "fixtures.hpp"
#include "library/store/library.hpp"
#include "testing/temp_dir.hpp"

namespace {

using library::Library;

struct Figures {
  testing_support::TempDir dir;
  Library reader = open();
  Library writer = open();
  std::map<std::string, int> computed;

  Library open() {
    auto lib = Library::open(dir / "library.db");
    EXPECT_TRUE(lib) << lib.error().to_string();
    return std::move(*lib);
  }

  // The figure `key`: the plain statement's answer, kept on the reader.
  std::int64_t figure(const std::string& key, const std::string& sql) {
    auto r = reader.derived<std::int64_t>(key, [&]() -> library::Result<std::int64_t> {
      ++computed[key];
      return library_test::scalar(reader.conn(), sql);
    });
    EXPECT_TRUE(r) << r.error().to_string();
    return r.value_or(-1);
  }
};

constexpr const char* kStars = "SELECT coalesce(sum(starred), 0) FROM user_marks";
constexpr const char* kNotes = "SELECT count(*) FROM notes";
constexpr const char* kNamed = "SELECT count(*) FROM projects_fts WHERE projects_fts MATCH 'night'";

void add_project(Library& lib, int id, const char* name) {
  lib.conn().exec(fmt::format("INSERT INTO projects(id, root_path, name, status, scanned_at, engine_version) "
                              "VALUES ({0}, '/m/p{0}', '{1}', 'ok', 0, '0.1.0')",
                              id, name));
}

// Each row: a write, then which of the three figures it must drop.
TEST(KeptFigures, AWriteDropsOnlyTheFiguresThatReadWhatItChanged) {
  Figures f;
  add_project(f.writer, 1, "Night Drive");
  f.writer.conn().exec("INSERT INTO user_marks(entity_type, entity_id, starred, hidden, updated_at) "
                       "VALUES ('project', 1, 1, 0, 0)");
  f.writer.conn().exec("INSERT INTO notes(entity_kind, entity_key, body, created_at, updated_at) "
                       "VALUES ('project', '/m/p1', 'mix', 0, 0)");
  struct Case {
    const char* what;
    bool by_reader;
    const char* sql;
    bool stars, notes, named;
  };
  const Case cases[] = {
      {"a mark's time", false, "UPDATE user_marks SET updated_at = 5", false, false, false},
      {"a star", false, "UPDATE user_marks SET starred = 0", true, false, false},
      {"a star set to what it was", false, "UPDATE user_marks SET starred = 0", false, false, false},
      {"a note's text", false, "UPDATE notes SET body = 'louder'", false, false, false},
      {"a new note", true, "INSERT INTO notes(entity_kind, entity_key, body, created_at, updated_at) "
                           "VALUES ('sample', 'k', 'b', 0, 0)", false, true, false},
      // Any change of a project writes its full-text row again.
      {"a project's status", false, "UPDATE projects SET status = 'missing'", false, false, true},
      {"a project renamed", false, "UPDATE projects SET name = 'Night Ride'", false, false, true},
      {"a new mark", true, "INSERT INTO user_marks(entity_type, entity_id, starred, hidden, updated_at) "
                           "VALUES ('sample', 3, 1, 0, 0)", true, false, false},
      {"a mark removed", false, "DELETE FROM user_marks WHERE entity_type = 'sample'", true, false, false},
      {"a project added", false, "INSERT INTO projects(id, root_path, name, status, scanned_at, engine_version) "
                                 "VALUES (2, '/m/p2', 'Night Two', 'ok', 0, '0.1.0')", false, false, true},
  };
  const auto check = [&](const std::string& what) {
    EXPECT_EQ(f.figure("stars", kStars), library_test::scalar(f.writer.conn(), kStars)) << what;
    EXPECT_EQ(f.figure("notes", kNotes), library_test::scalar(f.writer.conn(), kNotes)) << what;
    EXPECT_EQ(f.figure("named", kNamed), library_test::scalar(f.writer.conn(), kNamed)) << what;
  };
  check("first");
  for (const auto& c : cases) {
    const auto before = f.computed;
    (c.by_reader ? f.reader : f.writer).conn().exec(c.sql);
    check(c.what);
    EXPECT_EQ(f.computed["stars"] - before.at("stars"), c.stars ? 1 : 0) << c.what;
    EXPECT_EQ(f.computed["notes"] - before.at("notes"), c.notes ? 1 : 0) << c.what;
    EXPECT_EQ(f.computed["named"] - before.at("named"), c.named ? 1 : 0) << c.what;
  }
}

// A step the process cannot account for drops every figure: a write by a
// connection that is not a library handle (another program's), a schema
// change. A write rolled back is forgotten.
TEST(KeptFigures, ChangesOfUnknownKindDropEveryFigure) {
  Figures f;
  add_project(f.writer, 1, "Night Drive");
  const auto both = [&] {
    f.figure("stars", kStars);
    f.figure("notes", kNotes);
  };
  both();
  {
    auto other = library_test::raw(f.dir / "library.db");
    other.exec("UPDATE projects SET scanned_at = 9");  // read by neither figure
  }
  both();
  EXPECT_EQ(f.computed["stars"], 2);
  EXPECT_EQ(f.computed["notes"], 2);

  f.writer.conn().exec("CREATE TABLE IF NOT EXISTS scratch(x)");
  both();
  EXPECT_EQ(f.computed["stars"], 3);
  f.writer.conn().exec("DROP TABLE scratch");

  // Changes rolled back are forgotten; only what was committed counts.
  both();
  const auto before = f.computed;
  f.writer.conn().exec("BEGIN");
  f.writer.conn().exec("INSERT INTO notes(entity_kind, entity_key, body, created_at, updated_at) "
                       "VALUES ('sample', 'k', 'b', 0, 0)");
  f.writer.conn().exec("ROLLBACK");
  f.writer.conn().exec("UPDATE projects SET scanned_at = 10");
  both();
  EXPECT_EQ(f.computed, before);
  EXPECT_EQ(f.figure("notes", kNotes), 0);
}

// Inside a read transaction a commit since the last look cannot be told
// apart from any other change; settled before the transaction begins, a
// write drops only what it touched, and a write in between still drops all.
TEST(KeptFigures, SettledBeforeAReadTransaction) {
  Figures f;
  const auto in_read = [&](bool settle) {
    if (settle) {
      EXPECT_TRUE(f.reader.settle_before_read());
    }
    f.reader.conn().exec("SAVEPOINT look");
    library_test::scalar(f.reader.conn(), "SELECT count(*) FROM sqlite_schema");  // the snapshot starts here
    EXPECT_EQ(f.figure("stars", kStars), library_test::scalar(f.writer.conn(), kStars));
    EXPECT_EQ(f.figure("notes", kNotes), library_test::scalar(f.writer.conn(), kNotes));
    // Inside the transaction it settles nothing.
    EXPECT_TRUE(f.reader.settle_before_read());
    f.reader.conn().exec("RELEASE look");
  };
  in_read(true);
  f.writer.conn().exec("INSERT INTO notes(entity_kind, entity_key, body, created_at, updated_at) "
                       "VALUES ('sample', 'k', 'b', 0, 0)");
  in_read(true);
  EXPECT_EQ(f.computed["stars"], 1);
  EXPECT_EQ(f.computed["notes"], 2);
  f.writer.conn().exec("UPDATE notes SET body = 'c'");  // read by neither figure
  in_read(false);
  EXPECT_EQ(f.computed["stars"], 2);
  EXPECT_EQ(f.computed["notes"], 3);
}

// A figure computed from another kept figure is dropped with it, even when
// it found the other one kept.
TEST(KeptFigures, AFigureUsingAnotherFollowsItsReads) {
  Figures f;
  f.writer.conn().exec("INSERT INTO user_marks(entity_type, entity_id, starred, hidden, updated_at) "
                       "VALUES ('project', 1, 1, 0, 0)");
  const auto twice = [&] {
    auto r = f.reader.derived<std::int64_t>("twice", [&]() -> library::Result<std::int64_t> {
      ++f.computed["twice"];
      return 2 * f.figure("stars", kStars);
    });
    return r.value_or(-1);
  };
  f.figure("stars", kStars);
  EXPECT_EQ(twice(), 2);
  EXPECT_EQ(twice(), 2);
  EXPECT_EQ(f.computed["twice"], 1);
  f.writer.conn().exec("UPDATE user_marks SET updated_at = 3");
  EXPECT_EQ(twice(), 2);
  EXPECT_EQ(f.computed["twice"], 1);
  f.writer.conn().exec("UPDATE user_marks SET starred = 0");
  EXPECT_EQ(twice(), 0);
  EXPECT_EQ(f.computed["twice"], 2);
}

}  // namespace
