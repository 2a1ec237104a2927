// The sound sorter's filing: the ten nearest example sounds, their votes, and
// a sort over a library that stores its fills and its inputs stamp.
#include <SQLiteCpp/Statement.h>
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "fixtures.hpp"
#include "library/sorter.hpp"

namespace {

namespace sorter = library::sorter;
using sample_analysis::embed::Embedding;
using sample_analysis::taxonomy::Family;

// An embedding whose cosine with `along(0, 1)` is `cos`: a unit mix of the
// first two axes (`axis` picks the second when several must differ).
Embedding along(double cos, std::size_t axis = 1) {
  std::vector<float> mean(sample_analysis::embed::kHalfSize, 0.0f), max(sample_analysis::embed::kHalfSize, 0.0f);
  mean[0] = static_cast<float>(cos);
  mean[axis] = static_cast<float>(std::sqrt(std::max(0.0, 1.0 - cos * cos)));
  if (mean[0] == 0.0f && mean[axis] == 0.0f) mean[axis] = 1.0f;
  return *Embedding::from_mean_max(mean, max);
}

std::vector<sorter::Example> examples(const std::vector<std::pair<double, std::optional<Family>>>& list) {
  std::vector<sorter::Example> out;
  for (std::size_t i = 0; i < list.size(); ++i)
    out.push_back({"k" + std::to_string(10 + i), along(list[i].first, 1 + i), list[i].second});
  return out;
}

TEST(SorterVote, NeighboursAndVotes) {
  const auto q = along(1.0);
  const std::vector<Family> allowed = {Family::fx, Family::vocal};
  const auto v = Family::vocal;
  const auto b = Family::bass;
  struct Case {
    const char* name;
    std::vector<std::pair<double, std::optional<Family>>> list;
    std::vector<Family> refused;
    std::optional<std::pair<Family, std::uint8_t>> want;
  };
  const std::vector<Case> cases = {
      {"nine examples", {{.9, v}, {.9, v}, {.9, v}, {.9, v}, {.9, v}, {.9, v}, {.9, v}, {.9, v}, {.9, v}}, {}, {}},
      {"eight of ten", {{.9, v}, {.9, v}, {.9, v}, {.9, v}, {.9, v}, {.9, v}, {.9, v}, {.9, v}, {.5, b}, {.5, {}}},
       {}, std::pair{v, std::uint8_t{8}}},
      {"family not allowed", {{.9, b}, {.9, b}, {.9, b}, {.9, b}, {.9, b}, {.9, b}, {.9, b}, {.9, b}, {.9, b}, {.9, v}},
       {}, {}},
      {"refused family", {{.9, v}, {.9, v}, {.9, v}, {.9, v}, {.9, v}, {.9, v}, {.9, v}, {.9, v}, {.9, v}, {.9, v}},
       {v}, {}},
      {"orthogonal neighbours do not vote",
       {{.9, v}, {.9, v}, {.9, v}, {.9, v}, {.9, v}, {.9, v}, {.9, v}, {0.0, v}, {.5, b}, {.5, b}}, {}, {}},
      // Four examples tie for the last three places: the smaller keys take them.
      {"tie leaves the larger key out",
       {{.9, v}, {.9, v}, {.9, v}, {.9, v}, {.9, v}, {.9, v}, {.9, v}, {.5, b}, {.5, b}, {.5, b}, {.5, v}}, {}, {}},
      {"tie keeps the smaller key",
       {{.9, v}, {.9, v}, {.9, v}, {.9, v}, {.9, v}, {.9, v}, {.9, v}, {.5, v}, {.5, b}, {.5, b}, {.5, b}}, {},
       std::pair{v, std::uint8_t{8}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto ex = examples(c.list);
    EXPECT_EQ(sorter::vote(q, "query", ex, allowed, c.refused), c.want);
  }
  // A sample is never its own neighbour.
  auto ten = examples({{.9, v}, {.9, v}, {.9, v}, {.9, v}, {.9, v}, {.9, v}, {.9, v}, {.9, v}, {.9, v}, {.9, v}});
  EXPECT_TRUE(sorter::nearest(q, "other", ten));
  EXPECT_FALSE(sorter::nearest(q, ten[3].entity_key, ten));
}

struct SorterRun : ::testing::Test {
  library::Library lib = library_test::fresh();
  SQLite::Database& db = lib.conn();

  // A sample in a sample folder with an embedding and a stored family label.
  void sample(int id, const Embedding& e, const std::string& family, const std::string& source,
              const std::string& name = "x.wav") {
    db.exec("INSERT INTO samples(id, identity, file_name, resolved_path, exists_on_disk, duration_seconds) VALUES (" +
            std::to_string(id) + ", 'i" + std::to_string(id) + "', '" + name + "', '/x/" + std::to_string(id) +
            ".wav', 1, 1.0)");
    db.exec("INSERT INTO sample_folder_files(sample_id, root_path, path, size, mtime, last_seen) VALUES (" +
            std::to_string(id) + ", '/x', '/x/" + std::to_string(id) + ".wav', 1, 1, 1)");
    const auto bytes = e.to_bytes();
    SQLite::Statement a(db,
                        "INSERT INTO sample_analysis(sample_id, analysis_version, analysed_at, status, embedding, "
                        "embedding_version) VALUES (?1, 3, 1, 0, ?2, 1)");
    a.bind(1, id);
    a.bind(2, bytes.data(), static_cast<int>(bytes.size()));
    a.exec();
    db.exec("INSERT INTO sample_labels(sample_id, identity, family, family_source, engine_version, computed_at) "
            "VALUES (" + std::to_string(id) + ", 'i" + std::to_string(id) + "', " + family + ", " + source +
            ", '0.1.0', 1)");
  }
};

TEST_F(SorterRun, SortStoresFillsAndSkipsUnchangedInputs) {
  // Named so that the label refresh a changed filing starts keeps them vocal.
  for (int i = 1; i <= 10; ++i)
    sample(i, along(0.9, static_cast<std::size_t>(i)), "'vocal'", "'filename'", "Vocal Chop " + std::to_string(i) + ".wav");
  sample(100, along(1.0), "NULL", "NULL");

  auto first = sorter::sort_if_inputs_changed(lib);
  ASSERT_TRUE(first) << first.error().to_string();
  EXPECT_EQ(*first, (sorter::SortReport{10, 1, 1, 1, false}));
  EXPECT_EQ(library_test::text(db, "SELECT family || neighbours FROM sorter_fills WHERE sample_id = 100"), "vocal10");
  const auto stamp = library_test::text(db, "SELECT value FROM meta WHERE key = 'sorter.inputs'");
  EXPECT_EQ(stamp.size(), 64u);

  auto again = sorter::sort_if_inputs_changed(lib);
  ASSERT_TRUE(again);
  EXPECT_TRUE(again->skipped);

  // A refusal through the vocal Curation changes the inputs; the fill goes.
  db.exec("INSERT INTO playlists(id, name, kind, auto_key, created_at, updated_at) VALUES (7, 'Vocal', 'sample', "
          "'family:vocal', 0, 0)");
  db.exec("INSERT INTO auto_playlist_exclusions(playlist_id, entity_key, created_at) VALUES (7, 'i100', 5)");
  auto third = sorter::sort_if_inputs_changed(lib);
  ASSERT_TRUE(third);
  EXPECT_EQ(*third, (sorter::SortReport{10, 1, 0, 1, false}));
  EXPECT_EQ(library_test::scalar(db, "SELECT count(*) FROM sorter_fills"), 0);
  EXPECT_NE(library_test::text(db, "SELECT value FROM meta WHERE key = 'sorter.inputs'"), stamp);
}

}  // namespace
