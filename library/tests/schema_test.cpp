// The library file is a persisted format: a new library, an in-memory one and
// one brought up from any older version must all have exactly the shape kept
// in tests/data/schema_v31.txt.
#include <cstdlib>
#include <fstream>

#include "fixtures.hpp"
#include "testing/temp_dir.hpp"

namespace {

using library_test::build_at;
using library_test::raw;
using library_test::schema_dump;

const std::filesystem::path kGolden = std::filesystem::path(QUORVELLE_TEST_DATA) / "schema_v31.txt";

std::string golden() { return testing_support::read_file(kGolden); }

TEST(Schema, FreshLibraryMatchesGoldenDump) {
  testing_support::TempDir tmp;
  const auto path = tmp / "library.db";
  auto lib = library::Library::open(path);
  ASSERT_TRUE(lib) << lib.error().to_string();
  const auto dump = schema_dump(lib->conn());
  if (std::getenv("QUORVELLE_UPDATE_GOLDEN")) {
    std::ofstream(kGolden, std::ios::binary) << dump;
  }
  EXPECT_EQ(dump, golden());
}

TEST(Schema, InMemoryLibraryHasTheSameShape) {
  auto lib = library::Library::in_memory();
  ASSERT_TRUE(lib) << lib.error().to_string();
  EXPECT_FALSE(lib->path());
  EXPECT_EQ(lib->schema_version().value(), 31);
  EXPECT_EQ(schema_dump(lib->conn()), golden());
}

TEST(Schema, EveryOlderVersionReachesTheSameShape) {
  // Stopping after any step and finishing later must not change the result:
  // columns added by later steps land at the end, indexes re-made, nothing extra left.
  for (int stop = 0; stop <= 31; ++stop) {
    SCOPED_TRACE(stop);
    testing_support::TempDir tmp;
    const auto path = tmp / "library.db";
    build_at(path, stop);
    {
      auto db = raw(path);
      EXPECT_EQ(library_test::scalar(db, "PRAGMA user_version"), stop);
    }
    auto lib = library::Library::open(path);
    ASSERT_TRUE(lib) << lib.error().to_string();
    EXPECT_EQ(schema_dump(lib->conn()), golden());
  }
}

TEST(Schema, NoLeftoversOfTheSteps) {
  auto lib = library::Library::in_memory();
  ASSERT_TRUE(lib);
  auto& db = lib->conn();
  for (const char* name : {"sample_uses_sample", "playlists_v7", "migrate_v8_class_plugin"}) {
    SQLite::Statement s(db, "SELECT count(*) FROM sqlite_master WHERE name = ?1");
    s.bind(1, name);
    s.executeStep();
    EXPECT_EQ(s.getColumn(0).getInt(), 0) << name;
  }
  EXPECT_EQ(library_test::scalar(db, "SELECT count(*) FROM sqlite_temp_master"), 0);
}

}  // namespace
