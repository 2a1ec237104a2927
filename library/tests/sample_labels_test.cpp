// Sample labels: the refresh that recomputes every sample's labels from the
// stored evidence, what it carries over while a re-analysis is pending, the
// user's corrections written over it, and the sorter's fills laid over it.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "fixtures.hpp"
#include "library/analysis/analysis.hpp"
#include "library/marks/sample_labels.hpp"
#include "library/analysis/sorter.hpp"
#include "sample_analysis/classify.hpp"
#include "sample_analysis/dsp.hpp"
#include "sample_analysis/key.hpp"
#include "testing/temp_dir.hpp"

namespace {

using library::Library;
using library_test::scalar;
using library_test::text;
namespace labels = library::sample_labels;
namespace taxonomy = sample_analysis::taxonomy;
using Blob = std::vector<std::uint8_t>;

// Stored descriptors whose pitched fraction (24) and pitch clarity (25) are
// given, every other descriptor at its mean.
Blob descriptors(float pitched, float clarity) {
  auto raw = sample_analysis::dsp::kMeans;
  raw[24] = pitched;
  raw[25] = clarity;
  const auto stored = sample_analysis::dsp::quantise(sample_analysis::classify::features_for_storage(raw));
  Blob out(stored.size());
  std::memcpy(out.data(), stored.data(), stored.size());
  return out;
}

// A clear C major chord.
Blob chroma(float strength) {
  sample_analysis::key::Measured m;
  m.chroma = {0.4, 0, 0.02, 0, 0.25, 0.03, 0, 0.3, 0, 0, 0, 0};
  m.strength = strength;
  const auto bytes = m.to_bytes();
  return Blob(bytes.begin(), bytes.end());
}

struct Labels : ::testing::Test {
  Library lib = std::move(*Library::in_memory());
  SQLite::Database& db = lib.conn();

  void sample(std::int64_t id, const std::string& name, std::optional<double> duration,
              std::optional<std::string> path = std::string()) {
    SQLite::Statement s(db,
                        "INSERT INTO samples(id, identity, file_name, duration_seconds, resolved_path, exists_on_disk) "
                        "VALUES (?1, ?2, ?3, ?4, ?5, 1)");
    s.bind(1, static_cast<int64_t>(id));
    s.bind(2, "id" + std::to_string(id));
    s.bind(3, name);
    if (duration) s.bind(4, *duration);
    if (path) s.bind(5, path->empty() ? "/Users/me/Samples/" + name : *path);
    s.exec();
  }
  void used_at(std::int64_t sample_id, double tempo) {
    const auto project = scalar(db, "SELECT coalesce(max(id), 0) + 1 FROM projects");
    db.exec("INSERT INTO projects(id, root_path, name, status, tempo, scanned_at, engine_version) VALUES (" +
            std::to_string(project) + ", '/p" + std::to_string(project) + "', 'P', 'ok', " + std::to_string(tempo) +
            ", 0, '0.1.0')");
    db.exec("INSERT INTO sample_uses(sample_id, project_id, role, exists_on_disk, resolve_method) VALUES (" +
            std::to_string(sample_id) + ", " + std::to_string(project) + ", 'clip', 1, 'exact')");
  }
  void analysis(std::int64_t id, int status, int features_version, std::optional<Blob> features,
                int chroma_version = 0, std::optional<Blob> chroma_bytes = std::nullopt) {
    SQLite::Statement s(db,
                        "INSERT INTO sample_analysis(sample_id, analysis_version, analysed_at, status, features, "
                        "features_version, chroma, chroma_version) VALUES (?1, 3, 0, ?2, ?3, ?4, ?5, ?6)");
    s.bind(1, static_cast<int64_t>(id));
    s.bind(2, status);
    if (features) s.bind(3, features->data(), static_cast<int>(features->size()));
    s.bind(4, features_version);
    if (chroma_bytes) s.bind(5, chroma_bytes->data(), static_cast<int>(chroma_bytes->size()));
    s.bind(6, chroma_version);
    s.exec();
  }
  // A label row as an earlier run left it; `extra` sets further columns.
  void previous(std::int64_t id, const std::string& extra) {
    db.exec("INSERT INTO sample_labels(sample_id, identity, engine_version, computed_at) VALUES (" +
            std::to_string(id) + ", 'id" + std::to_string(id) + "', '0.1.0', 1)");
    if (!extra.empty()) db.exec("UPDATE sample_labels SET " + extra + " WHERE sample_id = " + std::to_string(id));
  }
  void override_label(std::int64_t id, const std::string& axis, const std::string& value) {
    db.exec("INSERT INTO sample_label_overrides(entity_key, axis, value, updated_at) VALUES ('id" +
            std::to_string(id) + "', '" + axis + "', '" + value + "', 5)");
  }
  // The stored columns, each as SQLite's quote() writes it.
  std::string row(std::int64_t id, const std::string& columns) {
    std::string expr;
    std::size_t start = 0;
    while (start <= columns.size()) {
      const auto end = std::min(columns.find(' ', start), columns.size());
      if (!expr.empty()) expr += " || ' ' || ";
      // Reals rounded, so that a single-precision value reads as written.
      const auto c = columns.substr(start, end - start);
      expr += "quote(CASE WHEN typeof(" + c + ") = 'real' THEN round(" + c + ", 6) ELSE " + c + " END)";
      start = end + 1;
    }
    return text(db, "SELECT " + expr + " FROM sample_labels WHERE sample_id = " + std::to_string(id));
  }
  double real(std::int64_t id, const std::string& column) {
    SQLite::Statement s(db, "SELECT " + column + " FROM sample_labels WHERE sample_id = ?1");
    s.bind(1, static_cast<int64_t>(id));
    return s.executeStep() ? s.getColumn(0).getDouble() : -1.0;
  }
  labels::LabelCounts refresh() {
    auto r = labels::refresh_in_chunks(lib);
    EXPECT_TRUE(r) << r.error().message();
    return r.value_or(labels::LabelCounts{});
  }
};

int count_commit(void* n) {
  ++*static_cast<int*>(n);
  return 0;
}

// Chunks of 2,000 in one transaction each; an empty library still runs one,
// so the corrections are applied, and the counts cover the whole table.
TEST_F(Labels, ChunksOfTwoThousandAndAnEmptyOne) {
  sample(1, "Kept.wav", std::nullopt);
  previous(1, "family = 'drums'");
  override_label(1, "family", "vocal");
  int commits = 0;
  sqlite3_commit_hook(db.getHandle(), count_commit, &commits);
  EXPECT_EQ(refresh(), (labels::LabelCounts{0, 1, 0, 0}));
  EXPECT_EQ(commits, 1);
  EXPECT_EQ(row(1, "family family_conf family_source"), "'vocal' 1.0 'user'");

  db.exec("WITH RECURSIVE n(i) AS (SELECT 2 UNION ALL SELECT i + 1 FROM n WHERE i < 4002) "
          "INSERT INTO samples(id, identity, file_name, duration_seconds) SELECT i, 'id' || i, 'Take ' || i || "
          "'.wav', 4.0 FROM n");
  commits = 0;
  const auto counts = refresh();
  sqlite3_commit_hook(db.getHandle(), nullptr, nullptr);
  EXPECT_EQ(counts.processed, 4001u);
  EXPECT_EQ(commits, 3);
  EXPECT_EQ(scalar(db, "SELECT count(*) FROM sample_labels"), 4002);
  EXPECT_EQ(counts.with_family + counts.without_family, 4002u);
}

// The tempo of a using project whose beat grid the length fits wins over the
// name; a one-shot, even one only the user calls so, has no tempo.
TEST_F(Labels, TempoFromTheProjectsGridAndNoneForOneShots) {
  sample(1, "Groove 90bpm.wav", 4.0);
  used_at(1, 120);
  sample(2, "Groove 90bpm.wav", 4.0);
  used_at(2, 120);
  override_label(2, "form", "one_shot");
  refresh();
  EXPECT_EQ(row(1, "form bpm bpm_source"), "'loop' 120.0 'project_grid'");
  EXPECT_EQ(real(1, "bpm_conf"), static_cast<double>(0.9f));
  EXPECT_EQ(row(2, "form form_conf form_source bpm bpm_conf bpm_source"), "'one_shot' 1.0 'user' NULL NULL NULL");
}

// The tempos a sample's projects give it: each distinct one once, in the
// order of the projects, the tempo at the start where one is stored, and
// none from a project that is gone or has no tempo.
TEST_F(Labels, ProjectTemposOfEachSample) {
  for (int id = 1; id <= 3; ++id) sample(id, "Loop.wav", 4.0);
  used_at(1, 120);                // project 1
  used_at(1, 120);                // 2: the same tempo again
  used_at(2, 90);                 // 3
  used_at(1, 95);                 // 4
  used_at(2, 140);                // 5: gone
  used_at(3, 0);                  // 6: no tempo
  used_at(2, 100);                // 7: starts at 128
  db.exec("UPDATE projects SET status = 'missing' WHERE id = 5");
  db.exec("UPDATE projects SET tempo_at_start = 128 WHERE id = 7");
  // A second use of one sample in one project adds nothing.
  db.exec("INSERT INTO sample_uses(sample_id, project_id, role, exists_on_disk, resolve_method) VALUES (1, 4, 'clip', "
          "1, 'exact')");
  std::map<std::int64_t, std::vector<double>> seen;
  ASSERT_TRUE(labels::each_project_tempo(db, [&](std::int64_t id, double tempo) { seen[id].push_back(tempo); }));
  EXPECT_EQ(seen, (std::map<std::int64_t, std::vector<double>>{{1, {120, 95}}, {2, {90, 128}}}));
}

// Keys: a name's key stands without audio; drums and textures take no key
// from the chroma; a one-shot's key is its root alone; failing strength
// gates silence even the name.
TEST_F(Labels, KeysFromTheNameAndTheChroma) {
  struct Case {
    const char* name;
    double seconds;
    std::optional<float> strength;  // current descriptors and chroma of that strength
    const char* family_override;
    const char* expected;  // the columns below
    const char* columns = "key_root key_mode key_conf key_source";
  };
  const Case cases[] = {
      {"Kick Am.wav", 4.0, std::nullopt, "", "9 'minor' 0.85 'filename'"},
      {"Kick.wav", 4.0, 0.9f, "", "NULL NULL NULL NULL"},
      {"Pad Loop.wav", 4.0, 0.9f, "", "0 'major' 'chroma'", "key_root key_mode key_source"},
      {"Pad Loop Am.wav", 4.0, 0.9f, "", "9 'minor' 0.85 'filename'"},
      {"Pad Loop.wav", 4.0, 0.9f, "texture", "NULL NULL NULL NULL"},
      {"Hit Am.wav", 0.3, std::nullopt, "", "9 NULL 0.85 'filename'"},
      {"Hit Am.wav", 0.3, 0.2f, "", "NULL NULL NULL NULL"},
  };
  std::int64_t id = 0;
  for (const auto& c : cases) {
    sample(++id, c.name, c.seconds);
    if (c.strength) analysis(id, 0, 2, descriptors(0.9f, 12.0f), 1, chroma(*c.strength));
    if (*c.family_override) override_label(id, "family", c.family_override);
  }
  refresh();
  id = 0;
  for (const auto& c : cases) {
    EXPECT_EQ(row(++id, c.columns), c.expected) << c.name << " " << c.family_override;
  }
}

// While a sample's stored analysis waits for a re-analysis, the audio verdicts
// and chroma key of the previous run are kept; a silent sample is not waiting.
TEST_F(Labels, PendingReAnalysisKeepsThePreviousAudioVerdicts) {
  const std::string dsp_row = "form = 'loop', form_conf = 0.7, form_source = 'dsp', family = 'fx', family_conf = "
                              "0.6, family_source = 'dsp'";
  // 4 seconds fit no single grid length, and "Thing" says nothing.
  sample(1, "Thing.wav", 4.0);  // old descriptor layout
  analysis(1, 0, 1, descriptors(0.5f, 1.0f));
  previous(1, dsp_row);
  sample(2, "Thing.wav", 4.0);  // a blob one byte short
  auto short_blob = descriptors(0.5f, 1.0f);
  short_blob.pop_back();
  analysis(2, 0, 2, short_blob);
  previous(2, dsp_row);
  sample(3, "Thing.wav", 4.0);  // silent: nothing is waiting
  analysis(3, 3, 1, std::nullopt);
  previous(3, dsp_row);
  sample(4, "Thing.wav", 4.0);  // pending, its old form no form at all
  analysis(4, 0, 1, std::nullopt);
  previous(4, "form = 'wobble', form_conf = 0.7, form_source = 'dsp', family = 'fx', family_conf = 0.6, "
              "family_source = 'dsp'");
  sample(5, "Thing.wav", 4.0);  // pending without a previous verdict
  analysis(5, 0, 1, std::nullopt);
  refresh();
  for (int id : {1, 2})
    EXPECT_EQ(row(id, "form form_conf form_source family family_conf family_source"),
              "'loop' 0.7 'dsp' 'fx' 0.6 'dsp'")
        << id;
  EXPECT_EQ(row(3, "form_source family family_source"), "NULL NULL NULL");
  EXPECT_EQ(row(4, "form family family_source"), "NULL 'fx' 'dsp'");
  EXPECT_EQ(row(5, "form family"), "NULL NULL");
}

// An undecided form is the text "unknown" after an analysis write and NULL
// after a refresh; the reader of kept audio verdicts takes both as no form.
TEST_F(Labels, AnUnknownFormReadsAsNoFormWhicheverWayItWasStored) {
  sample(1, "a.wav", 4.0);
  previous(1, "form = 'unknown', form_conf = 0.5, form_source = 'dsp', family = 'fx', family_conf = 0.6, "
              "family_source = 'dsp'");
  sample(2, "b.wav", 4.0);
  previous(2, "form = NULL, form_conf = NULL, form_source = 'dsp', family = 'fx', family_conf = 0.6, "
              "family_source = 'dsp'");
  sample(3, "c.wav", 4.0);
  previous(3, "form = 'unknown', form_conf = 0.5, form_source = 'dsp'");
  sample(4, "d.wav", 4.0);
  previous(4, "form = 'loop', form_conf = 0.7, form_source = 'dsp'");
  const auto kept = labels::previous_dsp_labels(db);
  ASSERT_TRUE(kept) << kept.error().message();
  for (std::int64_t id : {1, 2}) {
    ASSERT_TRUE(kept->contains(id)) << id;
    EXPECT_FALSE(kept->at(id).form) << id;
    ASSERT_TRUE(kept->at(id).family) << id;
    EXPECT_EQ(kept->at(id).family->value, taxonomy::Family::fx) << id;
  }
  EXPECT_FALSE(kept->contains(3));
  ASSERT_TRUE(kept->contains(4));
  EXPECT_EQ(kept->at(4).form->value, taxonomy::Form::loop);
}

// Current descriptors with chroma of an older version: only a previous key
// measured from the chroma, with a readable root and mode, is carried over.
TEST_F(Labels, PendingChromaKeepsOnlyReadablePreviousChromaKeys) {
  struct Case {
    const char* previous;
    const char* expected;
  };
  const Case cases[] = {
      {"key_root = 4, key_mode = 'major', key_conf = 0.7, key_source = 'chroma'", "4 'major' 0.7 'chroma'"},
      {"key_root = 4, key_mode = NULL, key_conf = 0.7, key_source = 'chroma'", "4 NULL 0.7 'chroma'"},
      {"key_root = 4, key_mode = 'major', key_conf = 0.85, key_source = 'filename'", "NULL NULL NULL NULL"},
      {"key_root = 12, key_mode = 'major', key_conf = 0.7, key_source = 'chroma'", "NULL NULL NULL NULL"},
      {"key_root = 4, key_mode = 'Major', key_conf = 0.7, key_source = 'chroma'", "NULL NULL NULL NULL"},
  };
  std::int64_t id = 0;
  for (const auto& c : cases) {
    sample(++id, "Pad.wav", 4.0);
    analysis(id, 0, 2, descriptors(0.9f, 12.0f), 0, chroma(0.9f));
    previous(id, c.previous);
  }
  refresh();
  id = 0;
  for (const auto& c : cases)
    EXPECT_EQ(row(++id, "key_root key_mode key_conf key_source"), c.expected) << c.previous;
}

// A corrected family drops a computed type of another family, unless the user
// chose the type too.
TEST_F(Labels, CorrectedFamilyDropsAContradictingType) {
  sample(1, "Kick 01.wav", 0.4);
  override_label(1, "family", "bass");
  sample(2, "Kick 01.wav", 0.4);
  override_label(2, "family", "bass");
  override_label(2, "type", "kick");
  sample(3, "Kick 01.wav", 0.4);
  refresh();
  EXPECT_EQ(row(1, "family family_source type_slug type_conf type_source"), "'bass' 'user' NULL NULL NULL");
  EXPECT_EQ(row(2, "family type_slug type_source"), "'bass' 'kick' 'user'");
  EXPECT_EQ(row(3, "family type_slug type_source"), "'drums' 'kick' 'filename'");
}

// Engine tags are rewritten with every refresh; the user's own tags, a user
// tag of the same slug included, and samples without a duration are left
// alone. Live's own renders are recognised by their path.
TEST_F(Labels, EngineTagsAndRenderKinds) {
  sample(1, "808 Kick.wav", 0.4, "/Music/Song Project/Samples/Processed/Consolidate/808 Kick.wav");
  sample(2, "808 Kick.wav", 0.4, std::nullopt);
  sample(3, "808 Kick.wav", std::nullopt);
  previous(3, "family = 'fx'");
  db.exec("INSERT INTO sample_tags(entity_key, slug, tier, source, engine_version, computed_at) VALUES "
          "('id1', 'stale', 'gear', 'filename', '0.1.0', 0), ('id1', 'mine', 'user', 'user', '0.1.0', 0), "
          "('id2', '808', 'user', 'user', '0.1.0', 0), ('id3', 'stale', 'gear', 'filename', '0.1.0', 0)");
  refresh();
  EXPECT_EQ(text(db, "SELECT group_concat(slug || ':' || tier || ':' || source || ':' || quote(round(confidence, 6)), ' ') FROM "
                     "(SELECT * FROM sample_tags WHERE entity_key = 'id1' ORDER BY slug)"),
            "808:gear:filename:0.95 mine:user:user:NULL");
  EXPECT_EQ(text(db, "SELECT group_concat(slug || ':' || source, ' ') FROM sample_tags WHERE entity_key = 'id2'"),
            "808:user");
  EXPECT_EQ(text(db, "SELECT group_concat(slug, ' ') FROM sample_tags WHERE entity_key = 'id3'"), "stale");
  EXPECT_EQ(row(1, "generated_kind engine_version"), "'consolidate' '0.1.0'");
  EXPECT_EQ(row(2, "generated_kind"), "NULL");
  EXPECT_EQ(row(3, "family computed_at"), "'fx' 1");
}

// The sorter's fill takes the place of a family only the audio or nobody
// decided; a name's family stays.
TEST_F(Labels, SorterFillsAreLaidOverOpenFamilies) {
  sample(1, "Thing.wav", 4.0);
  sample(2, "Vocal Chop.wav", 4.0);
  sample(3, "Thing.wav", 4.0);
  db.exec("INSERT INTO sorter_fills(sample_id, family, neighbours, computed_at) VALUES (1, 'fx', 8, 0), "
          "(2, 'fx', 9, 0), (3, 'noise', 9, 0)");
  refresh();
  EXPECT_EQ(row(1, "family family_source"), "'fx' 'sorter'");
  EXPECT_EQ(real(1, "family_conf"), static_cast<double>(0.8f));
  EXPECT_EQ(row(2, "family family_source"), "'vocal' 'filename'");
  EXPECT_EQ(row(3, "family"), "NULL");
}

// Labels are decided on other threads a piece at a time while the pieces
// before are written: across pieces and chunks, each row holds its own
// sample's labels, as deciding them one by one gives.
TEST_F(Labels, ManyChunksEachRowItsOwnSample) {
  // Three names: a chunk's length is no multiple of three, so a row given
  // the labels of a sample a chunk away would show.
  const char* names[] = {"Kick", "Bass", "Pad"};
  const std::int64_t n = 2 * static_cast<std::int64_t>(labels::kChunkSize) + 301;
  db.exec("BEGIN");
  for (std::int64_t id = 1; id <= n; ++id) sample(id, std::string(names[id % 3]) + " " + std::to_string(id) + ".wav", 0.5);
  // Every sample carries an old engine tag, and every seventh a producer's.
  db.exec("INSERT INTO sample_tags(entity_key, slug, tier, source, engine_version, computed_at) SELECT identity, 'stale', "
          "'gear', 'filename', '0.1.0', 0 FROM samples");
  db.exec("INSERT INTO sample_tags(entity_key, slug, tier, source, engine_version, computed_at) SELECT identity, 'mine', "
          "'user', 'user', '0.1.0', 0 FROM samples WHERE id % 7 = 0");
  db.exec("COMMIT");
  int commits = 0;
  sqlite3_commit_hook(db.getHandle(), count_commit, &commits);
  EXPECT_EQ(refresh().processed, static_cast<std::uint64_t>(n));
  sqlite3_commit_hook(db.getHandle(), nullptr, nullptr);
  EXPECT_EQ(commits, 3);
  // One family per name, and each row's family is its own name's.
  const auto families = text(db,
                             "SELECT group_concat(f, ' ') FROM (SELECT DISTINCT substr(s.file_name, 1, instr(s.file_name, "
                             "' ') - 1) || ':' || coalesce(l.family, '-') AS f FROM samples s JOIN sample_labels l ON "
                             "l.sample_id = s.id ORDER BY f)");
  EXPECT_EQ(families, "Bass:bass Kick:drums Pad:melodic");
  EXPECT_EQ(scalar(db, "SELECT count(*) FROM sample_tags WHERE slug = 'stale'"), 0);
  EXPECT_EQ(scalar(db, "SELECT count(*) FROM sample_tags WHERE slug = 'mine'"), n / 7);
  EXPECT_EQ(scalar(db, "SELECT count(*) FROM sample_labels l JOIN samples s ON s.id = l.sample_id AND s.identity = "
                       "l.identity"),
            n);
}

// A failing write rolls back its whole chunk: the engine tags it deleted come
// back and no label of the chunk stays.
TEST_F(Labels, AFailingChunkLeavesNothingOfItself) {
  sample(1, "808 Kick.wav", 0.4);
  sample(2, "Snare.wav", 0.4);
  db.exec("INSERT INTO sample_tags(entity_key, slug, tier, source, engine_version, computed_at) VALUES "
          "('id1', 'stale', 'gear', 'filename', '0.1.0', 0)");
  db.exec("CREATE TEMP TRIGGER refuse BEFORE INSERT ON sample_labels WHEN NEW.sample_id = 2 BEGIN SELECT "
          "RAISE(ABORT, 'refused'); END");
  const auto r = labels::refresh_in_chunks(lib);
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().message().find("refused"), std::string::npos);
  EXPECT_EQ(scalar(db, "SELECT count(*) FROM sample_labels"), 0);
  EXPECT_EQ(text(db, "SELECT group_concat(slug) FROM sample_tags"), "stale");
}

// The evidence read ahead on a connection of its own gives the rows the
// caller's own reading would; a commit of another connection since it began
// makes the refresh read the evidence again.
TEST(LabelsAhead, SameLabelsUnlessAnotherConnectionCommitted) {
  testing_support::TempDir dir;
  const auto path = dir.path() / "library.db";
  auto lib = std::move(*Library::open(path));
  auto& db = lib.conn();
  db.exec("INSERT INTO projects(id, root_path, name, status, tempo, scanned_at, engine_version) VALUES (1, '/p', 'P', "
          "'ok', 120, 0, '0.1.0')");
  const char* names[] = {"Kick 01.wav", "Groove 90bpm.wav", "Pad Loop Am.wav", "Vox Chop.wav"};
  for (int i = 0; i < 4; ++i) {
    db.exec(fmt::format("INSERT INTO samples(id, identity, file_name, duration_seconds, resolved_path, "
                        "exists_on_disk) VALUES ({0}, 'id{0}', '{1}', {2}, '/Users/me/Samples/{1}', 1)",
                        i + 1, names[i], i == 0 ? 0.4 : 4.0));
    db.exec(fmt::format("INSERT INTO sample_uses(sample_id, project_id, role, exists_on_disk, resolve_method) "
                        "VALUES ({}, 1, 'clip', 1, 'exact')",
                        i + 1));
  }
  const auto rows = [&] {
    return text(db, "SELECT group_concat(r, ' | ') FROM (SELECT quote(sample_id) || ' ' || quote(form) || ' ' || "
                    "quote(family) || ' ' || quote(type_slug) || ' ' || quote(key_root) || ' ' || quote(key_mode) || "
                    "' ' || quote(bpm) || ' ' || quote(bpm_source) AS r FROM sample_labels ORDER BY sample_id)");
  };
  ASSERT_TRUE(labels::refresh_in_chunks(lib));
  const auto own = rows();
  ASSERT_NE(own.find("120"), std::string::npos);
  db.exec("DELETE FROM sample_labels");

  {
    labels::EvidenceAhead ahead(db, path);
    db.exec("UPDATE samples SET exists_on_disk = 1");  // this connection's own writes leave it as it was
    ASSERT_TRUE(labels::refresh_in_chunks(lib, &ahead));
    EXPECT_TRUE(ahead.taken());
    EXPECT_EQ(rows(), own);
  }

  labels::EvidenceAhead ahead(db, path);
  {
    auto other = std::move(*Library::open(path));
    other.conn().exec("UPDATE samples SET file_name = 'Snare 01.wav' WHERE id = 1");
  }
  ASSERT_TRUE(labels::refresh_in_chunks(lib, &ahead));
  EXPECT_FALSE(ahead.taken());
  EXPECT_NE(rows(), own);
  db.exec("UPDATE samples SET file_name = 'Kick 01.wav' WHERE id = 1");
  ASSERT_TRUE(labels::refresh_in_chunks(lib));
  EXPECT_EQ(rows(), own);
}

TEST(SampleLabelParts, ParsersCountsAndOverrideReading) {
  EXPECT_EQ(labels::family_from_slug("texture"), taxonomy::Family::texture);
  for (const char* bad : {"Bass", " bass", "", "kick"}) EXPECT_FALSE(labels::family_from_slug(bad)) << bad;
  EXPECT_EQ(labels::form_from_slug("unknown"), taxonomy::Form::unknown);
  EXPECT_FALSE(labels::form_from_slug("oneshot"));

  auto lib = std::move(*Library::in_memory());
  auto& db = lib.conn();
  const auto empty = labels::recount(db);
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->with_family + empty->with_type + empty->without_family, 0u);

  db.exec("INSERT INTO sample_label_overrides(entity_key, axis, value, updated_at) VALUES ('a', 'type', 'kick', 0), "
          "('a', 'family', 'drums', 0), ('b', 'family', x'07', 0)");
  const auto overrides = library::analysis::load_overrides(db);
  EXPECT_EQ(overrides, (library::analysis::Overrides{{{"a", "family"}, "drums"}, {{"a", "type"}, "kick"}}));
  db.exec("DROP TABLE sample_label_overrides");
  EXPECT_TRUE(library::analysis::load_overrides(db).empty());
}

TEST(Sorter, StoredFillsSkipUnreadableRows) {
  auto lib = std::move(*Library::in_memory());
  auto& db = lib.conn();
  db.exec("INSERT INTO samples(id, identity, file_name) VALUES (1, 'a', 'a'), (2, 'b', 'b'), (3, 'c', 'c'), "
          "(4, 'd', 'd');"
          "INSERT INTO sorter_fills(sample_id, family, neighbours, computed_at) VALUES (1, 'vocal', 8, 0), "
          "(2, 'Vocal', 9, 0), (3, 'fx', 256, 0), (4, 'fx', 0, 0)");
  const auto fills = library::sorter::stored_fills(db);
  ASSERT_TRUE(fills);
  EXPECT_EQ(*fills, (std::unordered_map<std::int64_t, library::sorter::Fill>{
                        {1, {taxonomy::Family::vocal, 8}}, {4, {taxonomy::Family::fx, 0}}}));
}

TEST(Sorter, LayOverReplacesOnlyAudioOrSorterFamilies) {
  using library::sorter::FamilyVerdict;
  using library::sorter::TypeVerdict;
  using taxonomy::Family;
  using taxonomy::LabelSource;
  const library::sorter::Fill vocal{Family::vocal, 8};
  const FamilyVerdict by_name{Family::bass, 0.6f, {}, LabelSource::filename};
  const FamilyVerdict by_audio{Family::fx, 0.9f, {}, LabelSource::dsp};
  const FamilyVerdict by_sorter{Family::fx, 0.9f, {}, LabelSource::sorter};
  const TypeVerdict kick{"kick", 0.9f, {}, LabelSource::filename};
  const TypeVerdict vocal_type{"acapella", 0.9f, {}, LabelSource::filename};
  const TypeVerdict unknown_type{"no_such_type", 0.9f, {}, LabelSource::filename};
  const FamilyVerdict laid{Family::vocal, 0.8f, {std::string(library::sorter::kLaidOverReason)}, LabelSource::sorter};
  struct Case {
    std::optional<FamilyVerdict> current;
    std::optional<TypeVerdict> type;
    std::optional<library::sorter::Fill> fill;
    std::optional<FamilyVerdict> expected;
  };
  const Case cases[] = {
      {by_audio, std::nullopt, std::nullopt, by_audio},
      {by_name, std::nullopt, vocal, by_name},
      {by_audio, std::nullopt, vocal, laid},
      {by_sorter, std::nullopt, vocal, laid},
      {std::nullopt, std::nullopt, vocal, laid},
      {by_audio, kick, vocal, by_audio},
      {std::nullopt, vocal_type, vocal, laid},
      {std::nullopt, unknown_type, vocal, laid},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(library::sorter::lay_over(cases[i].current, cases[i].type, cases[i].fill), cases[i].expected) << i;
}

}  // namespace
