// The tag commands' bodies on a generated library: the per-sample edits answer
// the sample's tags, the vocabulary edits the vocabulary, refusals keep their text.

#include <gtest/gtest.h>

#include "library/store/library.hpp"
#include "quorvelle_app_lib/commands/tags.hpp"
#include "testing/temp_dir.hpp"

namespace {

using namespace quorvelle_app_lib;
using testing_support::TempDir;
namespace tc = commands::tags;

// The library handle opened in SetUp goes out of scope before a test body runs, so the commands
// open the database themselves by its path.
struct TagCommands : ::testing::Test {
  TempDir dir;
  std::filesystem::path db = dir / "library.db";
  void SetUp() override {
    auto lib = library::Library::open(db);
    ASSERT_TRUE(lib);
    // The tag hangs on the sample's identity 'one', not on its id, and carries a confidence, which
    // the test's own tags will lack.
    lib->conn().exec(R"(
INSERT INTO samples(id, identity, file_name) VALUES (1, 'one', 'a.wav');
INSERT INTO sample_tags(entity_key, slug, tier, confidence, source, engine_version, computed_at)
  VALUES ('one', '808', 'gear', 0.95, 'filename', '0.1.0', 1);
)");
  }
};

// A star marks a tag with a confidence, so "808* hip-hop " is the seeded tag followed by an added
// one.
std::string slugs(const std::vector<dto::SampleTagDto>& tags) {
  std::string out;
  for (const auto& t : tags) out += t.slug + (t.confidence ? "*" : "") + " ";
  return out;
}

TEST_F(TagCommands, EditsAnswerTheSampleOrTheVocabulary) {
  auto added = tc::sample_tag_add_core(db, 1, "  Hip Hop ");
  ASSERT_TRUE(added) << added.error().message();
  EXPECT_EQ(slugs(*added), "808* hip-hop ");
  // Setting replaces the added tags and keeps the seeded one: hip-hop goes, 808 stays. The answer
  // is in slug order, not in the order given.
  auto set = tc::sample_tag_set_core(db, 1, {"Rock & Roll!", "Lo.Fi/Dusty"});
  ASSERT_TRUE(set);
  EXPECT_EQ(slugs(*set), "808* lo-fi-dusty rock-roll ");
  // Removing the seeded tag succeeds but changes nothing.
  auto removed = tc::sample_tag_remove_core(db, 1, "808");
  ASSERT_TRUE(removed);
  EXPECT_EQ(slugs(*removed), "808* lo-fi-dusty rock-roll ");

  auto renamed = tc::tag_rename_core(db, "rock-roll", "Rock");
  ASSERT_TRUE(renamed);
  ASSERT_EQ(renamed->size(), 3u);
  EXPECT_EQ((*renamed)[0].slug, "808");
  EXPECT_FALSE((*renamed)[0].renameable);
  EXPECT_EQ((*renamed)[2].slug, "rock");
  auto deleted = tc::tag_delete_core(db, "ROCK");
  ASSERT_TRUE(deleted);
  EXPECT_EQ(deleted->size(), 2u);
  EXPECT_EQ(tc::tag_vocabulary_core(db)->size(), 2u);
}

TEST_F(TagCommands, RefusalsAreInvalidWithTheirText) {
  // The calls run while this list is built. The 33 equal names are refused by their count, before
  // duplicates are folded.
  const std::vector<std::pair<std::expected<std::vector<dto::SampleTagDto>, AppError>, std::string>> cases = {
      {tc::sample_tag_add_core(db, 42, "pad"), "no sample with id 42"},
      {tc::sample_tag_add_core(db, 1, "!!!"), "a tag needs at least one letter or number in it"},
      {tc::sample_tag_set_core(db, 1, std::vector<std::string>(33, "x")),
       "A sample can carry at most 32 of your own tags. This is 33."},
  };
  for (const auto& [r, text] : cases) {
    ASSERT_FALSE(r);
    EXPECT_EQ(dto::Json(r.error())["kind"], "invalid");
    EXPECT_EQ(r.error().message(), text);
  }
  auto rename = tc::tag_rename_core(db, "808", "bass");
  ASSERT_FALSE(rename);
  EXPECT_EQ(dto::Json(rename.error())["kind"], "invalid");
}

}  // namespace
