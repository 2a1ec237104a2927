// The analysis store: which samples the queue holds and in what order, the
// re-offers and the one-off re-read that put rows back on it, how files are
// judged for them, the counts of the status views and the worker count.
#include <SQLiteCpp/Transaction.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixtures.hpp"
#include "library/analysis/analysis.hpp"
#include "library/query/meta.hpp"
#include "platform/host.hpp"
#include "testing/fs_hooks.hpp"
#include "testing/temp_dir.hpp"

namespace {

using library_test::scalar;
using library_test::text;
namespace analysis = library::analysis;
namespace fs = std::filesystem;

// The statements as the database sees them, with every constant filled in.
TEST(AnalysisStatements, FilledTemplatesArePinned) {
  const std::string source =
      "FROM samples s LEFT JOIN sample_analysis a ON a.sample_id = s.id WHERE s.exists_on_disk = 1 AND "
      "s.resolved_path IS NOT NULL AND (a.analysis_version IS NULL OR a.analysis_version < ?1 OR a.status = 4";
  EXPECT_EQ(analysis::queue_source(false), source + ")");
  EXPECT_EQ(analysis::queue_source(true), source + " OR (a.status = 0 AND a.embedding_version < 1))");
  EXPECT_EQ(analysis::queue_sql(false, false),
            "SELECT s.id, s.identity, s.file_name, s.resolved_path " + source + ") ORDER BY (a.status IS 4), s.id");
  EXPECT_EQ(analysis::queue_sql(true, true), "SELECT s.id, s.identity, s.file_name, s.resolved_path " + source +
                                                 " OR (a.status = 0 AND a.embedding_version < 1)) ORDER BY (a.status "
                                                 "IS 4), s.id LIMIT ?2");
  EXPECT_EQ(analysis::outstanding_sql(false), "SELECT count(*) " + source + ")");
  EXPECT_EQ(analysis::reoffer_one_sql(),
            "UPDATE sample_analysis SET analysis_version = 0 WHERE sample_id = ?1 AND sample_analysis.status = 5 AND "
            "sample_analysis.analysis_version >= 3");

  const auto c = analysis::coverage_sql();
  const std::string joined =
      "SELECT count(*) FROM samples s LEFT JOIN sample_analysis a ON a.sample_id = s.id WHERE s.exists_on_disk = 1 "
      "AND s.resolved_path IS NOT NULL AND ";
  EXPECT_EQ(c.samples, "SELECT count(*) FROM samples s WHERE s.exists_on_disk = 1 AND s.resolved_path IS NOT NULL");
  EXPECT_EQ(c.filed_not_sure,
            "SELECT coalesce(sum(l.family IS NOT NULL), 0), coalesce(sum(l.family IS NULL), 0) FROM samples s JOIN "
            "sample_labels l ON l.sample_id = s.id WHERE s.exists_on_disk = 1 AND s.resolved_path IS NOT NULL");
  EXPECT_EQ(c.by_status, "SELECT count(*) FROM sample_analysis WHERE status = ?1");
  EXPECT_EQ(c.cloud_skipped, joined + "a.status = 4");
  EXPECT_EQ(c.no_access, joined + "a.status = 5 AND a.analysis_version >= 3");
  EXPECT_EQ(c.not_analysed,
            joined + "(a.analysis_version IS NULL OR a.analysis_version < 3 ) AND coalesce(a.status, -1) <> 4");
}

struct AnalysisStore : ::testing::Test {
  library::Library lib = library_test::fresh();
  SQLite::Database& db = lib.conn();

  // A sample "s<id>"; an empty path is NULL.
  void sample(std::int64_t id, bool on_disk = true, const std::string& path = "/s") {
    SQLite::Statement s(db,
                        "INSERT INTO samples(id, identity, file_name, resolved_path, exists_on_disk) VALUES (?1, ?2, ?3, "
                        "?4, ?5)");
    s.bind(1, static_cast<int64_t>(id));
    s.bind(2, "s" + std::to_string(id));
    s.bind(3, "f" + std::to_string(id) + ".wav");
    if (!path.empty()) s.bind(4, path == "/s" ? "/s/" + std::to_string(id) + ".wav" : path);
    s.bind(5, on_disk ? 1 : 0);
    s.exec();
  }
  void row(std::int64_t id, int version, int status, int embedding_version = 0) {
    SQLite::Statement s(db,
                        "INSERT INTO sample_analysis(sample_id, analysis_version, analysed_at, status, "
                        "embedding_version) VALUES (?1, ?2, 0, ?3, ?4)");
    s.bind(1, static_cast<int64_t>(id));
    s.bind(2, version);
    s.bind(3, status);
    s.bind(4, embedding_version);
    s.exec();
  }
  std::string queue(bool sorter, std::optional<std::int64_t> limit = std::nullopt) {
    auto r = analysis::read_queue(db, sorter, limit);
    EXPECT_TRUE(r) << r.error().message();
    std::string out;
    for (const auto& q : r.value_or(std::vector<analysis::QueueRow>{})) out += (out.empty() ? "" : " ") + q.identity;
    return out;
  }
  std::int64_t version(std::int64_t id) {
    return scalar(db, "SELECT analysis_version FROM sample_analysis WHERE sample_id = " + std::to_string(id));
  }
};

// Who is due, with and without the sorter, and in what order: placeholders
// after everything else, each part by id.
TEST_F(AnalysisStore, QueueHoldsTheDueSamplesInOrder) {
  struct Case {
    std::int64_t id;
    bool on_disk;
    std::string path;
    std::optional<int> version, status;
    int embedding;
    bool without_sorter, with_sorter;
  };
  const std::vector<Case> cases = {
      {1, true, "/s", std::nullopt, std::nullopt, 0, true, true},  // never analysed
      {2, false, "/s", std::nullopt, std::nullopt, 0, false, false},  // gone from disk
      {3, true, "", std::nullopt, std::nullopt, 0, false, false},  // no resolved path
      {4, false, "/s", 0, 5, 0, false, false},  // re-offered, but gone
      {5, true, "", 4, 4, 0, false, false},  // a placeholder without a path
      {6, true, "/s", 4, 4, 0, true, true},  // placeholders come back every run
      {7, true, "/s", 3, 4, 0, true, true},
      {8, true, "/s", 2, 0, 1, true, true},  // stale
      {9, true, "/s", 0, 5, 0, true, true},  // re-offered
      {10, true, "/s", 3, 0, 0, false, true},  // measured, no embedding
      {11, true, "/s", 3, 0, 1, false, false},
      {12, true, "/s", 3, 1, 0, false, false},  // current results of other kinds
      {13, true, "/s", 3, 3, 0, false, false},
      {14, true, "/s", 3, 5, 0, false, false},
      {15, true, "/s", 3, 2, 0, false, false},
  };
  for (const auto& c : cases) {
    sample(c.id, c.on_disk, c.path);
    if (c.version) row(c.id, *c.version, *c.status, c.embedding);
  }
  EXPECT_EQ(queue(false), "s1 s8 s9 s6 s7");
  EXPECT_EQ(queue(true), "s1 s8 s9 s10 s6 s7");
  for (const bool sorter : {false, true}) {
    std::int64_t due = 0;
    for (const auto& c : cases) due += (sorter ? c.with_sorter : c.without_sorter) ? 1 : 0;
    EXPECT_EQ(analysis::outstanding_count(db, sorter).value(), due) << sorter;
  }
  auto rows = analysis::read_queue(db, false, 1).value();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].sample_id, 1);
  EXPECT_EQ(rows[0].file_name, "f1.wav");
  EXPECT_EQ(rows[0].resolved_path, "/s/1.wav");
  EXPECT_TRUE(rows[0].project_tempos.empty());
  EXPECT_FALSE(rows[0].live_tags);
}

// 600 fresh samples after 50 placeholders of lower ids: a run of 500 takes
// none of the placeholders; the count still reports every due sample.
TEST_F(AnalysisStore, ALimitReachesPlaceholdersLast) {
  SQLite::Transaction tx(db);
  for (int id = 1; id <= 650; ++id) {
    sample(id);
    if (id <= 50) row(id, 3, analysis::kStatusCloudPlaceholder);
  }
  tx.commit();
  const auto rows = analysis::read_queue(db, false, 500).value();
  ASSERT_EQ(rows.size(), 500u);
  EXPECT_EQ(rows.front().sample_id, 51);
  EXPECT_EQ(rows.back().sample_id, 550);
  EXPECT_EQ(analysis::outstanding_count(db, false).value(), 650);
  const auto all = analysis::read_queue(db, false, 1000).value();
  ASSERT_EQ(all.size(), 650u);
  EXPECT_EQ(all[600].sample_id, 1);
  EXPECT_EQ(all.back().sample_id, 50);
}

TEST_F(AnalysisStore, AQueueRowThatCannotBeReadFailsTheRead) {
  sample(1);
  sample(2);
  db.exec("UPDATE samples SET file_name = x'00ff' WHERE id = 2");
  EXPECT_FALSE(analysis::read_queue(db, false, std::nullopt));
  EXPECT_EQ(queue(false, 1), "s1");
}

// Only a row refused access by the current analysis is re-offered.
TEST_F(AnalysisStore, ReofferSampleOnlyForNoAccessAtTheCurrentVersion) {
  struct Case {
    int version, status;
    bool reoffered;
  };
  const std::vector<Case> cases = {{3, 5, true}, {4, 5, true}, {2, 5, false}, {0, 5, false}, {3, 0, false},
                                   {3, 1, false}, {3, 4, false}};
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const auto id = static_cast<std::int64_t>(i + 1);
    sample(id);
    row(id, cases[i].version, cases[i].status);
    EXPECT_EQ(analysis::reoffer_sample(db, id).value(), cases[i].reoffered) << i;
    EXPECT_EQ(version(id), cases[i].reoffered ? 0 : cases[i].version) << i;
  }
  EXPECT_FALSE(analysis::reoffer_sample(db, 99).value());  // no row
}

// Files are judged through the file-system layer, whose hooks stand in for
// the refusals and placeholder flags this system cannot produce itself.
TEST(AnalysisFiles, ReadsNowAndTheSidecarGate) {
  testing_support::TempDir dir;
  const auto plain = dir.write("plain.wav", "RIFF");
  const auto locked = dir.write("locked.wav", "RIFF");
  const auto unlisted = dir.write("unlisted.wav", "RIFF");
  const auto evicted = dir.write("evicted.wav", "RIFF");
  const auto legacy = dir.write("legacy.wav", "");
  const auto folder = dir.mkdir("folder.wav");
  const auto gone = dir / "gone.wav";
  platform::fs::Hooks hooks;
  hooks.fail = [&](platform::fs::Op op, const fs::path& p) -> std::optional<std::error_code> {
    // A placeholder must never be opened: reading it would download it.
    if (op == platform::fs::Op::OpenRead && (p == locked || p == evicted || p == legacy))
      return platform::fs::errno_code(EACCES);
    if (op == platform::fs::Op::Stat && p == unlisted) return platform::fs::errno_code(EACCES);
    return std::nullopt;
  };
  hooks.adjust = [&](const fs::path& p, platform::fs::Metadata& m) {
    if (p == evicted) m.flags |= platform::fs::kFlagDataless;
  };
  hooks.xattr = [&](const fs::path& p, std::string_view name) -> std::optional<std::string> {
    if (p == legacy && name == "com.dropbox.placeholder") return std::string("1");
    return std::nullopt;
  };
  testing_support::FsHookScope scope(hooks);
  struct Case {
    fs::path path;
    bool reads_now, sidecar;
  };
  const std::vector<Case> cases = {
      {plain, true, true},     {locked, false, true},  {unlisted, false, false}, {evicted, true, false},
      {legacy, true, false},   {folder, false, true},  {gone, false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(analysis::reads_now(c.path), c.reads_now) << c.path;
    EXPECT_EQ(analysis::sidecar_is_not_a_placeholder(c.path), c.sidecar) << c.path;
  }
}

// The files are tried before any transaction: with nothing that reads now,
// none is opened (so it works inside the caller's own), and with something
// it takes the files that read and only those.
TEST_F(AnalysisStore, ReofferReadableOpensNoTransactionForNothing) {
  testing_support::TempDir dir;
  const auto readable = dir.write("ok.wav", "RIFF");
  const auto locked = dir.write("locked.wav", "RIFF");
  testing_support::FsHookScope scope(testing_support::fail_where(
      platform::fs::Op::OpenRead, EACCES, [&](const fs::path& p) { return p == locked; }));
  sample(1, true, locked.string());
  row(1, 3, analysis::kStatusNoAccess);
  sample(2, true, readable.string());
  row(2, 3, analysis::kStatusOk);
  {
    SQLite::Transaction outer(db);
    EXPECT_EQ(analysis::reoffer_readable(db).value(), 0);
  }
  db.exec("UPDATE sample_analysis SET status = 5 WHERE sample_id = 2");
  {
    // Now one transaction is needed, which cannot nest in the caller's.
    SQLite::Transaction outer(db);
    EXPECT_FALSE(analysis::reoffer_readable(db));
  }
  EXPECT_EQ(analysis::reoffer_readable(db).value(), 1);
  EXPECT_EQ(version(1), 3);
  EXPECT_EQ(version(2), 0);
}

// The undecodable rows of the current analysis go back on the queue once per
// library, and the marker alone decides, whatever its value.
TEST_F(AnalysisStore, LegacyRereadRunsOncePerLibrary) {
  const auto key = std::string(library::query::keys::analysis_legacy_undecodable_reread);
  const auto seed = [&] {
    db.exec("DELETE FROM sample_analysis; DELETE FROM samples; DELETE FROM meta WHERE key = '" + key + "'");
    for (int id = 1; id <= 4; ++id) sample(id);
    row(1, 3, analysis::kStatusUndecodable);
    row(2, 4, analysis::kStatusUndecodable);
    row(3, 2, analysis::kStatusUndecodable);  // stale: queued already
    row(4, 3, analysis::kStatusOk);
  };
  seed();
  EXPECT_EQ(analysis::reread_legacy_undecodable(db).value(), 2);
  EXPECT_EQ(text(db, "SELECT group_concat(analysis_version) FROM (SELECT * FROM sample_analysis ORDER BY sample_id)"),
            "0,0,2,3");
  EXPECT_EQ(text(db, "SELECT value FROM meta WHERE key = '" + key + "'"), "1");
  db.exec("UPDATE sample_analysis SET analysis_version = 3 WHERE sample_id = 1");
  EXPECT_EQ(analysis::reread_legacy_undecodable(db).value(), 0);
  EXPECT_EQ(version(1), 3);

  for (const char* stored : {"", "0", "no"}) {
    seed();
    db.exec("INSERT INTO meta(key, value) VALUES ('" + key + "', '" + stored + "')");
    EXPECT_EQ(analysis::reread_legacy_undecodable(db).value(), 0) << stored;
    EXPECT_EQ(version(1), 3) << stored;
  }

  // Nothing to re-read still leaves the marker.
  db.exec("DELETE FROM sample_analysis; DELETE FROM meta WHERE key = '" + key + "'");
  EXPECT_EQ(analysis::reread_legacy_undecodable(db).value(), 0);
  EXPECT_EQ(scalar(db, "SELECT count(*) FROM meta WHERE key = '" + key + "'"), 1);

  // A marker that cannot be written takes the re-offers back with it.
  seed();
  db.exec("CREATE TEMP TRIGGER refuse BEFORE INSERT ON meta BEGIN SELECT RAISE(ABORT, 'refused'); END");
  EXPECT_FALSE(analysis::reread_legacy_undecodable(db));
  EXPECT_EQ(version(1), 3);
  EXPECT_EQ(scalar(db, "SELECT count(*) FROM meta WHERE key = '" + key + "'"), 0);
}

// Every count of the coverage on one seeded library, then the same library
// without its label table.
TEST_F(AnalysisStore, CoverageCountsAndALibraryWithoutLabels) {
  // On disk: 1 ok, 2 placeholder, 3 refused, 4 refused but re-offered, 5 never
  // analysed, 6 stale silent, 7 undecodable, 8 render left out of "Drums".
  for (int id = 1; id <= 8; ++id) sample(id);
  row(1, 3, analysis::kStatusOk);
  row(2, 3, analysis::kStatusCloudPlaceholder);
  row(3, 3, analysis::kStatusNoAccess);
  row(4, 0, analysis::kStatusNoAccess);
  row(6, 2, analysis::kStatusSilent);
  row(7, 3, analysis::kStatusUndecodable);
  row(8, 3, analysis::kStatusOk);
  // Gone from disk, yet in the status counts.
  sample(9, false);
  row(9, 3, analysis::kStatusMissing);
  sample(10, false);
  row(10, 3, analysis::kStatusCloudPlaceholder);
  db.exec(R"(
INSERT INTO sample_labels(sample_id, identity, family, engine_version, computed_at) VALUES
  (1, 's1', 'drums', '0.1.0', 0), (2, 's2', NULL, '0.1.0', 0), (9, 's9', 'bass', '0.1.0', 0),
  (5, 's5', NULL, '0.1.0', 0), (10, 's10', NULL, '0.1.0', 0);
INSERT INTO sample_labels(sample_id, identity, family, generated_kind, engine_version, computed_at) VALUES
  (8, 's8', 'drums', 'freeze', '0.1.0', 0);
INSERT INTO sample_folder_files(sample_id, root_path, path, size, mtime, last_seen) VALUES (8, '/r', '/r/8.wav', 1, 0, 0);
INSERT INTO playlists(kind, name, auto_key, created_at, updated_at) VALUES ('sample', 'Drums', 'family:drums', 0, 0);
INSERT INTO playlists(id, kind, name, auto_key, created_at, updated_at) VALUES (7, 'sample', 'Not sure yet', 'not_sure', 0, 0);
INSERT INTO playlist_items(playlist_id, entity_id, entity_key, label, position, added_at) VALUES
  (7, 2, 's2', 'x', 0, 0), (7, 10, 's10', 'x', 1, 0);
)");
  // "Not sure yet" counts what its Curation holds and can be heard: s2, not
  // s10 (gone) nor s5 (labelled without a family, not in it).
  const analysis::Coverage expected{.samples = 8,
                                    .filed = 2,
                                    .not_sure = 1,
                                    .analysed_ok = 2,
                                    .cloud_skipped = 1,
                                    .no_access = 1,
                                    .undecodable = 1,
                                    .missing = 1,
                                    .silent = 1,
                                    .not_analysed = 3,
                                    .renders_excluded = 1};
  EXPECT_EQ(analysis::coverage(db).value(), expected);
  // The samples behind the undecodable and missing counts, named, by file name.
  row(5, 3, analysis::kStatusUndecodable);
  auto list = analysis::unanalysable(db, 10).value();
  EXPECT_EQ(list.total, 3);
  EXPECT_EQ(list.rows, (std::vector<analysis::Unanalysable>{{5, "f5.wav", "/s/5.wav", analysis::kStatusUndecodable},
                                                             {7, "f7.wav", "/s/7.wav", analysis::kStatusUndecodable},
                                                             {9, "f9.wav", "/s/9.wav", analysis::kStatusMissing}}));
  list = analysis::unanalysable(db, 1).value();
  EXPECT_EQ(list.total, 3);
  ASSERT_EQ(list.rows.size(), 1u);
  EXPECT_EQ(list.rows[0].sample_id, 5);
  db.exec("DELETE FROM sample_analysis WHERE sample_id = 5");
  EXPECT_TRUE(analysis::labels_table_present(db));
  EXPECT_EQ(analysis::analysis_counts(db).value(), (std::pair<std::int64_t, std::int64_t>{2, 1}));

  db.exec("DROP TABLE sample_labels");
  EXPECT_FALSE(analysis::labels_table_present(db));
  auto without = expected;
  without.filed = without.not_sure = without.renders_excluded = 0;
  EXPECT_EQ(analysis::coverage(db).value(), without);
  EXPECT_EQ(analysis::analysis_counts(db).value(), (std::pair<std::int64_t, std::int64_t>{2, 0}));

  // Any other failure ends the coverage with it.
  db.exec("DROP TABLE sample_analysis");
  EXPECT_FALSE(analysis::coverage(db));
}

TEST(AnalysisJobs, DefaultJobsFromTheHostValues) {
  struct Case {
    std::optional<std::uint64_t> levels, performance, physical;
    int jobs;
  };
  const std::vector<Case> cases = {
      {2, 8, 12, 6},                        // performance cores, capped
      {2, 4, 12, 4},
      {std::nullopt, std::nullopt, 4, 4},   // no performance levels
      {1, 8, 4, 4},                         // one level: all cores are alike
      {2, std::nullopt, 5, 5},              // the performance count unreadable
      {2, 0, 5, 1},                         // a count of 0 still runs one
      {std::nullopt, std::nullopt, std::nullopt, 1},
  };
  for (const auto& c : cases) {
    platform::host::set_values_for_tests([&](std::string_view name) -> std::optional<std::uint64_t> {
      if (name == "hw.nperflevels") return c.levels;
      if (name == "hw.perflevel0.physicalcpu") return c.performance;
      if (name == "hw.physicalcpu") return c.physical;
      return std::nullopt;
    });
    EXPECT_EQ(analysis::default_jobs(), c.jobs) << c.levels.value_or(0) << " " << c.performance.value_or(0);
  }
  platform::host::set_values_for_tests({});
  const auto jobs = analysis::default_jobs();
  EXPECT_GE(jobs, 1);
  EXPECT_LE(jobs, 6);
}

}  // namespace
