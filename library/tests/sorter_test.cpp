// The sound sorter's filing: the ten nearest example sounds, their votes, and
// a sort over a library that stores its fills and its inputs stamp.
#include <SQLiteCpp/Statement.h>
#include <gtest/gtest.h>
#include <tbb/task_arena.h>

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <span>
#include <string>
#include <vector>

#include "fixtures.hpp"
#include "library/query/meta.hpp"
#include "library/analysis/sorter.hpp"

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

TEST(SorterVote, NearestKeepsTenByTheTieRule) {
  const auto q = along(1.0);
  const auto v = Family::vocal;
  auto keyed = [](std::vector<std::pair<std::string, double>> list) {
    std::vector<sorter::Example> out;
    for (std::size_t i = 0; i < list.size(); ++i) out.push_back({list[i].first, along(list[i].second, 1 + i), Family::vocal});
    std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.entity_key < b.entity_key; });
    return out;
  };
  auto keys = [](const std::optional<std::vector<sorter::Neighbour>>& n) {
    std::string out;
    if (!n) return std::string("none");
    for (const auto& [sim, e] : *n) out += e->entity_key + " ";
    return out;
  };
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, double>> list;
    const char* query;
    const char* want;
  };
  const std::vector<Case> cases = {
      // Three tie for the tenth place: the key that the others begin with wins.
      {"tie at the tenth place",
       {{"a", .9}, {"b", .9}, {"c", .9}, {"d", .9}, {"e", .9}, {"f", .9}, {"g", .8}, {"h", .8}, {"i", .7},
        {"z10", .5}, {"z2", .5}, {"z1", .5}},
       "q", "a b c d e f g h i z1 "},
      {"ten examples, one the sample itself",
       {{"a", .9}, {"b", .9}, {"c", .9}, {"d", .9}, {"e", .9}, {"f", .9}, {"g", .8}, {"h", .8}, {"i", .7}, {"q", .5}},
       "q", "none"},
      {"most similar first", {{"a", .1}, {"b", .2}, {"c", .3}, {"d", .4}, {"e", .5}, {"f", .6}, {"g", .7}, {"h", .8},
                              {"i", .9}, {"j", .95}, {"k", 0.0}},
       "q", "j i h g f e d c b a "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto ex = keyed(c.list);
    EXPECT_EQ(keys(sorter::nearest(q, c.query, ex)), c.want);
  }
  // Neighbours at 0 or below are kept but do not vote.
  const auto ex = keyed({{"a", .9}, {"b", .9}, {"c", .9}, {"d", .9}, {"e", .9}, {"f", .9}, {"g", .9}, {"h", 0.0},
                         {"i", -0.5}, {"j", -0.9}});
  const auto near = sorter::nearest(q, "q", ex);
  ASSERT_TRUE(near);
  EXPECT_EQ(sorter::family_votes(*near), (std::vector<std::pair<Family, std::size_t>>{{v, 7}}));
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

// A unit embedding of `cos` on axis `cluster` and the rest on its own axis
// `own`: `cos` to the cluster's centre, 0 to every other cluster.
Embedding in_cluster(std::size_t cluster, double cos, std::size_t own) {
  std::vector<float> v(sample_analysis::embed::kSize, 0.0f);
  v[cluster] = static_cast<float>(cos);
  v[own] = static_cast<float>(std::sqrt(std::max(0.0, 1.0 - cos * cos)));
  const std::span<const float> all(v);
  return *Embedding::from_mean_max(all.first(sample_analysis::embed::kHalfSize),
                                   all.subspan(sample_analysis::embed::kHalfSize));
}

struct SorterTeach : SorterRun {
  std::size_t next_axis = 100;
  // A sample with an embedding but no label, so only the user's examples make it an example.
  void bare(int id, const Embedding& e) {
    db.exec("INSERT INTO samples(id, identity, file_name, resolved_path, exists_on_disk) VALUES (" + std::to_string(id) +
            ", 'i" + std::to_string(id) + "', 'n" + std::to_string(id) + ".wav', '/x', 1)");
    const auto bytes = e.to_bytes();
    SQLite::Statement a(db,
                        "INSERT INTO sample_analysis(sample_id, analysis_version, analysed_at, status, embedding, "
                        "embedding_version) VALUES (?1, 3, 1, 0, ?2, 1)");
    a.bind(1, id);
    a.bind(2, bytes.data(), static_cast<int>(bytes.size()));
    a.exec();
  }
  // `n` examples the user filed under `family`, at `cos` to cluster `cluster`.
  void taught(int& id, std::size_t cluster, const char* family, int n, double cos) {
    for (int k = 0; k < n; ++k, ++id) {
      bare(id, in_cluster(cluster, cos, next_axis++));
      db.exec("INSERT INTO sorter_examples VALUES ('i" + std::to_string(id) + "', '" + family + "', 'is', 1)");
    }
  }
  std::string fills() {
    return library_test::text(db, "SELECT group_concat(sample_id || family || neighbours, ' ') FROM (SELECT * FROM "
                                  "sorter_fills ORDER BY sample_id)");
  }
};

TEST_F(SorterTeach, ReviewQueueGuessesAndOrder) {
  int id = 1000;
  taught(id, 0, "vocal", 7, 0.9);  // cluster 0: 7 vocal, 3 fx
  taught(id, 0, "fx", 3, 0.8);
  taught(id, 1, "fx", 5, 0.9);  // cluster 1: 5 fx closer, 5 vocal: the closer family wins the tie
  taught(id, 1, "vocal", 5, 0.8);
  bare(1, in_cluster(0, 1.0, 700));
  bare(2, in_cluster(1, 1.0, 701));
  bare(3, in_cluster(2, 1.0, 702));  // no example near: no guess
  bare(5, in_cluster(0, 1.0, 703));  // excluded from the vocal Curation: fx has only 3
  db.exec("INSERT INTO samples(id, identity, file_name) VALUES (4, 'i4', 'unheard.wav')");  // no known file
  bare(6, in_cluster(0, 1.0, 704));
  db.exec("UPDATE samples SET exists_on_disk = 0 WHERE id = 6");  // gone from disk
  db.exec("INSERT INTO playlists(id, name, kind, auto_key, created_at, updated_at) VALUES (1, 'Not sure', 'sample', "
          "'not_sure', 0, 0), (2, 'Vocal', 'sample', 'family:vocal', 0, 0)");
  db.exec("INSERT INTO auto_playlist_exclusions(playlist_id, entity_key, created_at) VALUES (2, 'i5', 1)");
  // Curation order: 4, 2, 3, 5, 1.
  db.exec("INSERT INTO playlist_items(playlist_id, entity_id, entity_key, label, position, added_at) VALUES "
          "(1, 4, 'i4', 'x', 0, 0), (1, 2, 'i2', 'x', 1, 0), (1, 3, 'i3', 'x', 2, 0), (1, 5, 'i5', 'x', 3, 0), "
          "(1, 1, 'i1', 'x', 4, 0), (1, 6, 'i6', 'x', 5, 0)");
  auto queue = sorter::review_queue(lib);
  ASSERT_TRUE(queue) << queue.error().to_string();
  std::string got;
  for (const auto& item : *queue)
    got += fmt::format("{}:{}{}{} ", item.sample_id, item.heard ? "h" : "-",
                       item.guess ? sample_analysis::taxonomy::slug(*item.guess) : "",
                       item.guess ? std::to_string(item.guess_votes) : "");
  // What cannot be heard (4 and 6) is not offered, nor counted as to review.
  EXPECT_EQ(got, "1:hvocal7 2:hfx5 3:h 5:h ");

  auto summary = sorter::summary(db);
  ASSERT_TRUE(summary);
  EXPECT_EQ(summary->to_review, 4);
  EXPECT_EQ(summary->taught, 20);
  EXPECT_EQ(summary->families, (std::vector<Family>{Family::fx, Family::vocal}));
}

TEST_F(SorterTeach, SummaryCountsPresentSamplesOnly) {
  bare(1, along(1.0));                                                     // heard
  bare(2, along(0.5));
  db.exec("UPDATE sample_analysis SET status = 1 WHERE sample_id = 2");  // failed: neither
  bare(3, along(0.5));
  db.exec("UPDATE samples SET exists_on_disk = 0 WHERE id = 3");          // gone: neither
  bare(4, along(0.5));
  db.exec("UPDATE samples SET resolved_path = NULL WHERE id = 4");        // unresolved: neither
  db.exec("INSERT INTO samples(id, identity, file_name, resolved_path, exists_on_disk) VALUES (5, 'i5', 'a', '/a', 1)");
  auto summary = sorter::summary(db);
  ASSERT_TRUE(summary);
  EXPECT_EQ(summary->heard, 1);
  EXPECT_EQ(summary->can_hear, 2);
}

TEST_F(SorterTeach, FilingsRefusalsAndReset) {
  auto examples_of = [&] {
    return library_test::text(db, "SELECT group_concat(family || ':' || verdict, ' ') FROM (SELECT * FROM "
                                  "sorter_examples WHERE entity_key = 's' ORDER BY family)");
  };
  db.exec("INSERT INTO sorter_examples VALUES ('s', 'vocal', 'not', 1), ('s', 'fx', 'is', 1), ('s', 'bass', 'is', 1)");
  ASSERT_TRUE(sorter::learn_filing(db, "s", std::nullopt, 5));
  EXPECT_EQ(examples_of(), "vocal:not");
  ASSERT_TRUE(sorter::learn_filing(db, "s", "vocal", 6));
  EXPECT_EQ(examples_of(), "vocal:is");

  auto deleted = sorter::reset_examples(lib);
  ASSERT_TRUE(deleted);
  EXPECT_EQ(*deleted, 1u);
  const auto reset_at = std::stoll(library_test::text(db, "SELECT value FROM meta WHERE key = 'sorter.reset_at'"));
  EXPECT_GT(reset_at, 0);
  db.exec("INSERT INTO playlists(id, name, kind, auto_key, created_at, updated_at) VALUES (7, 'Vocal', 'sample', "
          "'family:vocal', 0, 0), (8, 'FX', 'sample', 'family:fx', 0, 0), (9, 'Kick', 'sample', 'type:kick', 0, 0)");
  db.exec("INSERT INTO auto_playlist_exclusions(playlist_id, entity_key, created_at) VALUES (7, 's', " +
          std::to_string(reset_at - 10) + "), (8, 's', " + std::to_string(reset_at + 10) + "), (9, 's', " +
          std::to_string(reset_at + 10) + ")");
  EXPECT_EQ(sorter::relearn_refusals(db, "s").value(), 1u);
  EXPECT_EQ(examples_of(), "fx:not");
}

TEST_F(SorterRun, RefusingATrustedFamilyKeepsTheNeighbourWithoutItsVote) {
  sample(1, along(0.9), "'vocal'", "'filename'");
  sample(2, along(0.9, 2), "'vocal'", "'filename'");
  db.exec("INSERT INTO sorter_examples VALUES ('i1', 'vocal', 'not', 1), ('i2', 'fx', 'not', 1), ('i3', 'fx', 'not', 1)");
  auto ex = sorter::examples(db);
  ASSERT_TRUE(ex);
  ASSERT_EQ(ex->size(), 2u);  // i3 has no sample
  EXPECT_EQ((*ex)[0].family, std::nullopt);
  EXPECT_EQ((*ex)[1].family, Family::vocal);
}

TEST_F(SorterTeach, FillsStampAndThreads) {
  int id = 1000;
  taught(id, 0, "vocal", 9, 0.9);
  // Nine examples: no sample can have ten neighbours, so the stale fill goes.
  sample(1, in_cluster(0, 1.0, 700), "NULL", "NULL");
  sample(2, in_cluster(1, 1.0, 701), "NULL", "NULL");
  db.exec("INSERT INTO sorter_fills VALUES (2, 'vocal', 9, 1)");
  auto first = sorter::sort(lib);
  ASSERT_TRUE(first) << first.error().to_string();
  EXPECT_EQ(*first, (sorter::SortReport{9, 2, 0, 1, false}));

  // Eight vocal of ten fill; eight of a family the sorter may not fill do not.
  taught(id, 0, "bass", 1, 0.5);
  for (int k = 0; k < 3; ++k) sample(10 + k, in_cluster(0, 1.0 - 0.01 * k, 710 + k), "NULL", "NULL");
  taught(id, 1, "bass", 8, 0.9);
  taught(id, 1, "fx", 2, 0.5);
  // Many samples, so the votes spread over the pool's threads.
  for (int k = 0; k < 200; ++k) sample(100 + k, in_cluster(k % 2, 0.9, 300 + k), "NULL", "NULL");
  std::string one_thread;
  tbb::task_arena(1).execute([&] {
    ASSERT_TRUE(sorter::sort(lib));
    one_thread = fills();
  });
  db.exec("DELETE FROM sorter_fills");
  ASSERT_TRUE(sorter::sort(lib));
  EXPECT_EQ(fills(), one_thread);
  EXPECT_NE(one_thread.find("1vocal9 10vocal9"), std::string::npos) << one_thread;
  EXPECT_EQ(one_thread.find("bass"), std::string::npos);
  EXPECT_EQ(one_thread.find(" 2vocal"), std::string::npos);

  // Labels the audio or the sorter decided stay out of the stamp; examples do not.
  const auto stamp = sorter::inputs_stamp(db).value();
  db.exec("UPDATE sample_labels SET family = 'fx', family_source = 'dsp' WHERE sample_id = 2");
  EXPECT_EQ(sorter::inputs_stamp(db).value(), stamp);
  EXPECT_TRUE(sorter::sort_if_inputs_changed(lib).value().skipped);
  db.exec("DELETE FROM sorter_examples WHERE rowid = (SELECT max(rowid) FROM sorter_examples)");
  EXPECT_NE(sorter::inputs_stamp(db).value(), stamp);

  // A failure after the fills are stored leaves them and no stamp, so the next call sorts again.
  db.exec("DELETE FROM meta WHERE key = 'sorter.inputs'");
  db.exec("DELETE FROM sorter_fills");
  db.exec("CREATE TEMP TRIGGER boom BEFORE INSERT ON sample_labels BEGIN SELECT RAISE(ABORT, 'boom'); END");
  EXPECT_FALSE(sorter::sort_if_inputs_changed(lib));
  db.exec("DROP TRIGGER boom");
  EXPECT_GT(library_test::scalar(db, "SELECT count(*) FROM sorter_fills"), 0);
  EXPECT_EQ(library_test::text(db, "SELECT value FROM meta WHERE key = 'sorter.inputs'"), "<null>");
}

}  // namespace
