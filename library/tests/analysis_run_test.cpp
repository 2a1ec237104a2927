// The analysis run: what one run stores for each kind of file, its batches and
// progress, its stop points, a failing write, the sorter at its end, and
// agreement between the writer's labels and the label refresh.
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Transaction.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "fixtures.hpp"
#include "library/analysis/analysis.hpp"
#include "library/query/meta.hpp"
#include "library/marks/sample_labels.hpp"
#include "testing/audio.hpp"
#include "testing/fs_hooks.hpp"
#include "testing/temp_dir.hpp"

namespace {

namespace analysis = library::analysis;
namespace audio = testing_support::audio;
namespace fs = std::filesystem;
using library_test::scalar;
using library_test::text;

// Gives every measured file the same embedding, none, or a failure.
struct FakeEmbed : sample_analysis::embed::Embed {
  enum class Mode { embedding, none, failure } mode = Mode::embedding;
  std::atomic<int> calls{0};
  std::expected<std::optional<sample_analysis::embed::Embedding>, std::string> embed(std::span<const float>,
                                                                                      std::uint32_t) override {
    ++calls;
    if (mode == Mode::failure) return std::unexpected("engine failed");
    if (mode == Mode::none) return std::nullopt;
    std::vector<float> half(sample_analysis::embed::kHalfSize, 1.0f);
    return sample_analysis::embed::Embedding::from_mean_max(half, half);
  }
};

// Options with only the named fields set.
analysis::AnalysisOptions options(std::optional<std::size_t> jobs, analysis::Sorter sorter = nullptr,
                                  std::optional<std::size_t> limit = std::nullopt,
                                  std::optional<std::size_t> batch_size = std::nullopt) {
  analysis::AnalysisOptions o;
  o.jobs = jobs;
  o.sorter = std::move(sorter);
  o.limit = limit;
  o.batch_size = batch_size;
  return o;
}

struct AnalysisRun : ::testing::Test {
  testing_support::TempDir dir;
  fs::path db_path = dir / "library.db";
  std::optional<SQLite::Database> db;

  void SetUp() override {
    auto lib = library::Library::open(db_path);
    ASSERT_TRUE(lib) << lib.error().to_string();
    db.emplace(db_path.native(), SQLite::OPEN_READWRITE, 5000);
  }

  // A sample row for `path`; `duration` NULL when negative.
  std::int64_t sample(const fs::path& path, double duration = -1.0) {
    SQLite::Statement s(*db,
                        "INSERT INTO samples(identity, file_name, resolved_path, exists_on_disk, duration_seconds) "
                        "VALUES (?1, ?2, ?3, 1, ?4)");
    s.bind(1, "id:" + path.string());
    s.bind(2, path.filename().string());
    s.bind(3, path.string());
    if (duration >= 0) s.bind(4, duration);
    s.exec();
    return db->getLastInsertRowid();
  }
  // `n` rows for files that do not exist, under the folder "gone".
  void missing_samples(int n) {
    SQLite::Transaction tx(*db);
    for (int i = 0; i < n; ++i) sample(dir / "gone" / (std::to_string(i) + ".wav"));
    tx.commit();
  }
  fs::path wav(const std::string& name, const std::vector<float>& mono, int rate) {
    const auto p = dir / "samples" / name;
    fs::create_directories(p.parent_path());
    audio::write_file(p, audio::wav_float(mono, static_cast<std::uint32_t>(rate), 1));
    return p;
  }
  void exec(const std::string& sql) { db->exec(sql); }
  std::int64_t count(const std::string& sql) { return scalar(*db, sql); }
  std::string at(std::int64_t id, const std::string& column, const std::string& table = "sample_analysis") {
    return text(*db, "SELECT " + column + " FROM " + table + " WHERE sample_id = " + std::to_string(id));
  }

  library::Result<analysis::AnalysisReport> run(analysis::AnalysisOptions opts = {},
                                                 std::vector<analysis::AnalysisProgress>* seen = nullptr,
                                                 std::function<void(const analysis::AnalysisProgress&)> also = {}) {
    if (!opts.jobs) opts.jobs = 2;
    return analysis::analyse(db_path, opts, stop, [&](const analysis::AnalysisProgress& p) {
      if (seen) seen->push_back(p);
      if (also) also(p);
    });
  }
  std::atomic<bool> stop{false};
};


// One table over generated files and seeded rows: what each kind of file leaves behind.
TEST_F(AnalysisRun, StoredRowsFollowTheFile) {
  const int rate = 8000;
  const auto long_tone = sample(wav("long.wav", audio::sine(220, 45.0, rate), rate), 45.0);
  const auto zeros = sample(wav("zeros.wav", std::vector<float>(rate, 0.0f), rate), 1.0);
  const auto at_floor = sample(wav("floor.wav", audio::sine(440, 0.5, rate, 1, 0.001), rate), 0.5);
  const auto below_floor = sample(wav("below.wav", audio::sine(440, 0.5, rate, 1, 0.0005), rate), 0.5);
  const auto folder = sample(dir.mkdir("samples/folder.wav"));
  const auto missing = sample(dir / "samples" / "gone.wav");
  const auto refused = sample(wav("refused.wav", audio::sine(330, 0.5, rate), rate), 0.5);
  const auto unopenable = sample(wav("unopenable.wav", audio::sine(330, 0.5, rate), rate), 0.5);
  const auto placeholder = sample(wav("cloud.wav", audio::sine(330, 0.5, rate), rate), 0.5);
  // Measured earlier, refused now: its measurements, embedding and labels stay.
  const auto earlier = sample(wav("earlier.wav", audio::sine(330, 0.5, rate), rate), 0.5);
  exec("INSERT INTO sample_analysis(sample_id, analysis_version, analysed_at, status, duration_ms, sample_rate, "
       "channels, peak_dbfs, features, features_version, chroma, chroma_version, embedding, embedding_version) VALUES (" +
       std::to_string(earlier) + ", 1, 5, 0, 500, 8000, 1, -6.0, x'01', 2, x'02', 1, x'03', 1)");
  exec("INSERT INTO sample_labels(sample_id, identity, form, engine_version, computed_at) VALUES (" +
       std::to_string(earlier) + ", 'id:old', 'loop', '0.1.0', 5)");

  const auto name_of = [&](const fs::path& p) { return p.filename().string(); };
  testing_support::FsHookScope hooks({
      .fail = [&](platform::fs::Op op, const fs::path& p) -> std::optional<std::error_code> {
        const auto n = name_of(p);
        if (op == platform::fs::Op::Stat && (n == "refused.wav" || n == "earlier.wav"))
          return platform::fs::errno_code(EACCES);
        if (op == platform::fs::Op::OpenRead && (n == "unopenable.wav" || n == "cloud.wav"))
          return platform::fs::errno_code(EACCES);
        return std::nullopt;
      },
      .adjust = [&](const fs::path& p, platform::fs::Metadata& m) {
        if (name_of(p) == "cloud.wav") m.flags |= platform::fs::kFlagDataless;
      },
      .xattr = {},
  });
  auto report = run();
  ASSERT_TRUE(report) << report.error().to_string();

  struct Case {
    std::int64_t id;
    int status;
    std::string duration_ms, truncated, peak;
  };
  const std::vector<Case> cases = {
      {long_tone, analysis::kStatusOk, "30000", "1", "<any>"},
      {zeros, analysis::kStatusSilent, "1000", "0", "-160.0"},
      {at_floor, analysis::kStatusOk, "500", "0", "<any>"},
      {below_floor, analysis::kStatusSilent, "500", "0", "<any>"},
      {folder, analysis::kStatusUndecodable, "<null>", "0", "<null>"},
      {missing, analysis::kStatusMissing, "<null>", "0", "<null>"},
      {refused, analysis::kStatusNoAccess, "<null>", "0", "<null>"},
      {unopenable, analysis::kStatusNoAccess, "<null>", "0", "<null>"},
      {placeholder, analysis::kStatusCloudPlaceholder, "<null>", "0", "<null>"},
      {earlier, analysis::kStatusNoAccess, "500", "0", "-6.0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(at(c.id, "status"), std::to_string(c.status));
    EXPECT_EQ(at(c.id, "analysis_version"), "3");
    EXPECT_EQ(at(c.id, "duration_ms"), c.duration_ms);
    EXPECT_EQ(at(c.id, "truncated"), c.truncated);
    if (c.peak != "<any>") {
      EXPECT_EQ(at(c.id, "peak_dbfs"), c.peak);
    }
    const bool measured = c.status == analysis::kStatusOk;
    EXPECT_EQ(at(c.id, "length(features)"), measured ? "32" : c.id == earlier ? "1" : "<null>");
    EXPECT_EQ(at(c.id, "length(chroma)"), measured ? "13" : c.id == earlier ? "1" : "<null>");
    // Every file gets a label row, except that a row it had stays as it was.
    EXPECT_EQ(at(c.id, "engine_version", "sample_labels"), "0.1.0");
  }
  // Without the engine: a new row gets version 0, an existing embedding stays.
  EXPECT_EQ(at(long_tone, "embedding_version"), "0");
  EXPECT_EQ(at(earlier, "hex(embedding)"), "03");
  EXPECT_EQ(at(earlier, "embedding_version"), "1");
  EXPECT_EQ(at(earlier, "form", "sample_labels"), "loop");
  EXPECT_EQ(at(earlier, "identity", "sample_labels"), "id:old");

  EXPECT_EQ(report->queued, 10u);
  EXPECT_EQ(report->ok, 2u);
  EXPECT_EQ(report->silent, 2u);
  EXPECT_EQ(report->no_access, 3u);
  EXPECT_EQ(report->undecodable + report->missing + report->cloud_placeholder, 3u);
  EXPECT_EQ(report->labels_written, 10u);
  EXPECT_FALSE(report->stopped);
  // Only the placeholder stays due, behind everything else.
  EXPECT_EQ(*analysis::outstanding_count(*db, false), 1);
}

// With the engine: an embedding, none, or a failure; a silent file keeps its
// old embedding; none of them is queued again for one.
TEST_F(AnalysisRun, EmbeddingsWithTheEngine) {
  const int rate = 16000;
  const auto tone = sample(wav("tone.wav", audio::sine(220, 1.0, rate), rate), 1.0);
  const auto quiet = sample(wav("quiet.wav", std::vector<float>(rate, 0.0f), rate), 1.0);
  exec("INSERT INTO sample_analysis(sample_id, analysis_version, analysed_at, status, embedding, embedding_version) "
       "VALUES (" + std::to_string(quiet) + ", 1, 5, 3, x'07', 0)");
  struct Case {
    FakeEmbed::Mode mode;
    std::string length, version;
  };
  for (const auto& c : std::vector<Case>{{FakeEmbed::Mode::embedding, "1536", "1"},
                                         {FakeEmbed::Mode::none, "<null>", "1"},
                                         {FakeEmbed::Mode::failure, "<null>", "1"}}) {
    exec("UPDATE sample_analysis SET analysis_version = 0");
    auto engine = std::make_shared<FakeEmbed>();
    engine->mode = c.mode;
    auto report = run(options(2, engine));
    ASSERT_TRUE(report) << report.error().to_string();
    EXPECT_EQ(at(tone, "length(embedding)"), c.length);
    EXPECT_EQ(at(tone, "embedding_version"), c.version);
    EXPECT_EQ(at(tone, "status"), "0");
    EXPECT_EQ(at(quiet, "hex(embedding)"), "07");
    EXPECT_EQ(at(quiet, "embedding_version"), "0");
    EXPECT_EQ(engine->calls.load(), 1);
    EXPECT_EQ(*analysis::outstanding_count(*db, true), 0);
    // The sorter ran at the end of the run.
    EXPECT_NE(text(*db, "SELECT value FROM meta WHERE key = 'sorter.inputs'"), "<null>");
  }
}

// 600 results in batches of 256: progress after the first two only, then the final one.
TEST_F(AnalysisRun, BatchesAndProgress) {
  missing_samples(600);
  std::vector<analysis::AnalysisProgress> seen;
  auto report = run(options(3), &seen);
  ASSERT_TRUE(report) << report.error().to_string();
  using P = analysis::AnalysisPhase;
  const std::vector<analysis::AnalysisProgress> expected = {
      {0, 600, 600, P::preparing}, {0, 600, 600, P::analysing}, {256, 600, 600, P::analysing},
      {512, 600, 600, P::analysing}, {600, 600, 600, P::analysing}};
  EXPECT_EQ(seen, expected);
  EXPECT_EQ(report->missing, 600u);

  // A limited run counts every due sample in its total.
  exec("UPDATE sample_analysis SET analysis_version = 0 WHERE sample_id <= 100");
  seen.clear();
  report = run(options(2, nullptr, 40, 0), &seen);
  ASSERT_TRUE(report);
  EXPECT_EQ(report->queued, 40u);
  EXPECT_EQ(report->total, 100u);
  EXPECT_EQ(seen.size(), 2u + 40u + 1u);  // a batch of one reports after every result
  EXPECT_EQ(*analysis::outstanding_count(*db, false), 60);
}

// Stops raised from the progress callback: before the Live tags, after them,
// and after the first batch. A stopped run skips the sorter and leaves
// every unwritten sample due.
TEST_F(AnalysisRun, StopPoints) {
  missing_samples(600);
  struct Case {
    analysis::AnalysisPhase phase;
    std::uint64_t done;
    std::int64_t written;
    std::size_t reports;
  };
  using P = analysis::AnalysisPhase;
  for (const auto& c : std::vector<Case>{{P::preparing, 0, 0, 1}, {P::analysing, 0, 0, 3}, {P::analysing, 256, 256, 4}}) {
    exec("DELETE FROM sample_analysis");
    exec("DELETE FROM meta WHERE key = 'sorter.inputs'");
    stop = false;
    std::vector<analysis::AnalysisProgress> seen;
    auto report = run(options(1, std::make_shared<FakeEmbed>()), &seen, [&](const auto& p) {
      if (p.phase == c.phase && p.done == c.done) stop = true;
    });
    ASSERT_TRUE(report) << report.error().to_string();
    EXPECT_TRUE(report->stopped);
    EXPECT_EQ(report->queued, 600u);
    EXPECT_EQ(seen.size(), c.reports);
    // What was collected when the stop came is written; nothing after it.
    EXPECT_GE(count("SELECT count(*) FROM sample_analysis"), c.written);
    EXPECT_LT(count("SELECT count(*) FROM sample_analysis"), c.written + 256);
    EXPECT_EQ(*analysis::outstanding_count(*db, true), 600 - count("SELECT count(*) FROM sample_analysis"));
    EXPECT_EQ(text(*db, "SELECT value FROM meta WHERE key = 'sorter.inputs'"), "<null>");
  }
}

// An empty queue starts no worker, but the sorter check still runs.
TEST_F(AnalysisRun, EmptyQueueStillChecksTheSorter) {
  std::vector<analysis::AnalysisProgress> seen;
  auto report = run(options(2, std::make_shared<FakeEmbed>()), &seen);
  ASSERT_TRUE(report);
  EXPECT_EQ(report->queued, 0u);
  EXPECT_FALSE(report->stopped);
  EXPECT_EQ(seen.size(), 2u);
  EXPECT_NE(text(*db, "SELECT value FROM meta WHERE key = 'sorter.inputs'"), "<null>");
}

// A failing batch write ends the run with its error once the workers have
// left, without measuring the rest of the queue; earlier batches stay.
TEST_F(AnalysisRun, FailingWriteEndsTheRunPromptly) {
  constexpr int kSamples = 3000;
  missing_samples(kSamples);
  // The write of the second batch fails; the trigger tells the test when.
  static std::mutex m;
  static std::condition_variable cv;
  static bool failed = false;
  failed = false;
  auto signal = [](sqlite3_context* ctx, int, sqlite3_value**) {
    {
      std::lock_guard l(m);
      failed = true;
    }
    cv.notify_all();
    sqlite3_result_null(ctx);
  };
  static void (*signal_fn)(sqlite3_context*, int, sqlite3_value**) = signal;
  auto registrar = +[](sqlite3* conn, char**, const sqlite3_api_routines*) -> int {
    return sqlite3_create_function(conn, "test_signal", 0, SQLITE_UTF8, nullptr, signal_fn, nullptr, nullptr);
  };
  sqlite3_auto_extension(reinterpret_cast<void (*)()>(registrar));
  exec("CREATE TRIGGER fail_second BEFORE INSERT ON sample_analysis WHEN NEW.sample_id = 300 BEGIN SELECT "
       "test_signal(); SELECT RAISE(ABORT, 'disk gone'); END");

  // Past the second batch the worker waits until the write has failed, so
  // only the run's own stop can end it before the queue's end.
  std::atomic<int> looked_up{0};
  testing_support::FsHookScope hooks({
      .fail = [&](platform::fs::Op op, const fs::path& p) -> std::optional<std::error_code> {
        if (op != platform::fs::Op::Stat || p.parent_path().filename() != "gone") return std::nullopt;
        if (++looked_up > 520) {
          std::unique_lock l(m);
          cv.wait_for(l, std::chrono::seconds(30), [] { return failed; });
        }
        return std::nullopt;
      },
      .adjust = {},
      .xattr = {},
  });
  auto report = run(options(1));
  sqlite3_cancel_auto_extension(reinterpret_cast<void (*)()>(registrar));
  ASSERT_FALSE(report);
  EXPECT_NE(report.error().to_string().find("disk gone"), std::string::npos);
  EXPECT_EQ(count("SELECT count(*) FROM sample_analysis"), 256);
  EXPECT_LT(looked_up.load(), kSamples / 2);
}

// The user's form decides the stored form and how the tempo is read.
TEST_F(AnalysisRun, FormOverrideStoredAsUser) {
  const auto hit = sample(wav("kick 120bpm.wav", audio::sine(60, 0.3, 22050), 22050), 0.3);
  const auto plain = sample(wav("snare 120bpm.wav", audio::sine(60, 0.3, 22050), 22050), 0.3);
  exec("INSERT INTO sample_label_overrides(entity_key, axis, value, updated_at) VALUES ('id:" +
       (dir / "samples" / "kick 120bpm.wav").string() + "', 'form', 'loop', 1)");
  auto report = run();
  ASSERT_TRUE(report) << report.error().to_string();
  EXPECT_EQ(at(hit, "form || '|' || form_conf || '|' || form_source", "sample_labels"), "loop|1.0|user");
  EXPECT_EQ(at(hit, "bpm", "sample_labels"), "120.0");
  EXPECT_NE(at(plain, "form", "sample_labels"), "loop");
  EXPECT_EQ(at(plain, "bpm", "sample_labels"), "<null>");
}

// The writer and the label refresh start from the same stored bytes, so a
// refresh right after a run changes no label (only "unknown" becomes NULL).
TEST_F(AnalysisRun, RefreshAgreesWithTheWriter) {
  const int rate = 22050;
  std::vector<float> noise(static_cast<std::size_t>(rate) * 2);
  std::uint32_t seed = 7;
  for (auto& x : noise) x = static_cast<float>((seed = seed * 1664525u + 1013904223u) >> 8) / 16777216.0f - 0.5f;
  sample(wav("Bass C minor 4.wav", audio::sine(65.4, 4.0, rate), rate), 4.0);
  sample(wav("pad A 90bpm.wav", audio::sine(440, 8.0, rate), rate), 8.0);
  sample(wav("hat.wav", noise, rate), 2.0);
  sample(wav("tone_e.wav", audio::sine(329.6, 1.5, rate), rate), 1.5);
  ASSERT_TRUE(run());
  const std::string columns =
      "SELECT sample_id, nullif(form, 'unknown'), family, type_slug, key_root, key_mode, bpm, family_source, "
      "CASE WHEN form <> 'unknown' THEN form_source || form_conf END FROM sample_labels ORDER BY sample_id";
  auto snapshot = [&] {
    std::vector<std::string> rows;
    SQLite::Statement s(*db, columns);
    while (s.executeStep()) {
      std::string row;
      for (int i = 0; i < s.getColumnCount(); ++i) row += (s.getColumn(i).isNull() ? "-" : s.getColumn(i).getString()) + "|";
      rows.push_back(row);
    }
    return rows;
  };
  const auto written = snapshot();
  ASSERT_EQ(written.size(), 4u);
  auto lib = library::Library::open(db_path);
  ASSERT_TRUE(lib);
  ASSERT_TRUE(library::sample_labels::refresh_in_chunks(*lib));
  EXPECT_EQ(snapshot(), written);
}

}  // namespace
