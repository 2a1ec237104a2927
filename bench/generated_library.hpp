/*
 * Opens a library file and, unless a kept one is reused, fills it with rows whose values are
 * worked out from row numbers by modular arithmetic, with no randomness and no clock, so each run
 * builds the same rows. open_generated picks the path and hands the library to generate, which
 * runs five steps on one connection inside one transaction. The steps depend on their order: the
 * first makes the projects and the temporary word table, and later ones select from these and from
 * each other's rows. The caller receives the open library by value, ready to query.
 */
#pragma once
// The generated library the query and upkeep benchmarks measure: 20,000
// projects, 100,000 samples and 20,000 presets used across them, made by SQL
// alone so generation takes seconds.
//
// QUORVELLE_QUERIES_DB keeps the generated library at that path for a look at
// its plans; with QUORVELLE_QUERIES_REUSE=1 a library kept there before is
// measured again as it is.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "library/store/library.hpp"
#include "testing/temp_dir.hpp"

namespace bench_library {

// These three counts only feed the progress message. The SQL spells the same numbers out in its
// recursion limits, in the moduli that pick sample and preset ids, and in the scan_log row, so a
// change of size has to be made in all of those places too.
constexpr int kProjects = 20000;
constexpr int kSamples = 100000;
constexpr int kPresets = 20000;

// The word and key tables the names are made of, and the projects with their set files and tracks.
inline void generate_projects(SQLite::Database& db) {
  // Temporary tables belong to the connection, so the later steps can read words only on this same
  // db. Rows are picked by remainder, so words needs every wi from 0 to 15. Project 17 takes word
  // 1 twice (17 % 16 and 17 / 16) and is named "Drive Drive 17". The first matching CASE wins:
  // project 1150 divides by both 50 and 23 and is 'missing'. Tempo stays within 70 to 179; project
  // 20 gets 70 + 140 % 110 = 100. The mtime product peaks at 158,380,000, below its modulus, so
  // mtimes are distinct and fall as ids rise.
  db.exec(R"(
CREATE TEMP TABLE words(wi INTEGER PRIMARY KEY, w TEXT);
INSERT INTO words(wi, w) VALUES (0,'Night'),(1,'Drive'),(2,'Song'),(3,'Bass'),(4,'Dream'),(5,'Loop'),(6,'Kick'),
  (7,'Vocal'),(8,'Pad'),(9,'Groove'),(10,'Sketch'),(11,'Final'),(12,'Remix'),(13,'Idea'),(14,'Deep'),(15,'House');
CREATE TEMP TABLE keys(ki INTEGER PRIMARY KEY, k TEXT);
INSERT INTO keys(ki, k) VALUES (0,'C Major'),(1,'A Minor'),(2,'G Major'),(3,'E Minor'),(4,'D Major'),(5,'B Minor'),
  (6,'F Major'),(7,'D Minor'),(8,'A# Major'),(9,'G Minor'),(10,'F# Minor'),(11,'C# Minor'),(12,'Db Major');

WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 20000)
INSERT INTO projects(id, root_path, name, main_set_path, status, live_version, tempo, tempo_at_start, time_signature,
  typed_key, typed_key_is_default, midi_key, midi_key_agreement, track_count, device_count, plugin_count,
  sample_count, missing_count, mtime, finished, finished_hint, scanned_at, engine_version, tempo_events_json, size)
SELECT i,
  '/Users/me/Music/Projects/' || (i % 40) || '/' || (SELECT w FROM words WHERE words.wi = i % 16) || ' ' || i || ' Project',
  (SELECT w FROM words WHERE words.wi = i % 16) || ' ' || (SELECT w FROM words WHERE words.wi = (i / 16) % 16) || ' ' || i,
  '/Users/me/Music/Projects/' || (i % 40) || '/' || (SELECT w FROM words WHERE words.wi = i % 16) || ' ' || i || ' Project/Main.als',
  CASE WHEN i % 50 = 0 THEN 'missing' WHEN i % 23 = 0 THEN 'cloud_only' ELSE 'ok' END,
  CASE i % 5 WHEN 0 THEN '9.7.7' WHEN 1 THEN '10.1.30' WHEN 2 THEN '11.3.21' WHEN 3 THEN '12.0.5' ELSE NULL END,
  70 + (i * 7) % 110, CASE WHEN i % 9 = 0 THEN NULL ELSE 70 + (i * 7) % 110 END,
  CASE i % 4 WHEN 0 THEN '3/4' WHEN 3 THEN '6/8' ELSE '4/4' END,
  (SELECT k FROM keys WHERE keys.ki = i % 13), i % 3 = 0, (SELECT k FROM keys WHERE keys.ki = (i * 5) % 12), i % 11,
  1 + i % 40, 5 + i % 60, i % 20, 25, i % 7 = 0, 1700000000 - (i * 7919) % 160000000, i % 17 = 0, i % 29 = 0,
  0, CASE WHEN i % 10 = 0 THEN '0.1.0+pre-v9' ELSE '0.1.0' END,
  '{"events":[{"t":0,"bpm":120},{"t":16,"bpm":124.5}],"total":2}', 1000000 + i
FROM n;

INSERT INTO set_files(project_id, path, file_name, is_backup, is_main, size, mtime, status, backup_stamp)
SELECT id, main_set_path, 'Main.als', 0, 1, 100000, mtime, 'ok', NULL FROM projects;
INSERT INTO set_files(project_id, path, file_name, is_backup, is_main, size, mtime, status, backup_stamp)
SELECT id, root_path || '/Backup/Main [2024-01-01 120000].als', 'Main [2024-01-01 120000].als', 1, 0, 100000,
  mtime - 3600, 'ok', '2024-01-01 120000' FROM projects;
INSERT INTO tracks(project_id, idx, kind, name, device_count, clip_count)
SELECT p.id, t.i, CASE WHEN t.i % 2 THEN 'audio' ELSE 'midi' END, 'Track ' || t.i, 2, 4
FROM projects p JOIN (WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 7) SELECT i FROM n) t;
)");
}

// The samples, their uses in the projects, the sample folder, the scan roots, labels and tags.
inline void generate_samples(SQLite::Database& db) {
  // Every 13th sample has no resolved path and is marked absent. The sample_count of 25 set on
  // each project matches the 25 uses made here, 500,000 in all. Slots 0 to 4 draw from ids 1 to
  // 500, which gives each of those samples 200 uses on top of its share of the spread-out ones;
  // slots 5 to 24 range over all ids. For project 1, slot 0 gives 1 + 131 % 500 = 132 and slot 5
  // gives 1 + 531564 % 100000 = 31565. The 40 numbered scan roots are the i % 40 folders of the
  // project paths and lie inside the first root.
  db.exec(R"(
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 100000)
INSERT INTO samples(id, identity, file_name, size, duration_seconds, resolved_path, exists_on_disk)
SELECT i, 'sample:' || i, (SELECT w FROM words WHERE words.wi = i % 16) || ' ' || (SELECT w FROM words WHERE words.wi = (i / 16) % 16) || ' ' || i || '.wav',
  10000 + i, 0.5 + (i % 20), CASE WHEN i % 13 = 0 THEN NULL ELSE '/Users/me/Samples/' || (i % 200) || '/s' || i || '.wav' END,
  CASE WHEN i % 13 = 0 THEN 0 ELSE 1 END FROM n;

-- 25 sample uses per project: five from a popular pool, the rest spread out.
INSERT INTO sample_uses(sample_id, project_id, track_idx, role, raw_path, exists_on_disk, resolve_method)
SELECT CASE WHEN k.i < 5 THEN 1 + (p.id * 131 + k.i * 37) % 500 ELSE 1 + (p.id * 7919 + k.i * 104729) % 100000 END,
  p.id, k.i % 8, 'clip', '/Users/me/Samples/x' || k.i || '.wav', (p.id + k.i) % 19 <> 0, 'path'
FROM projects p JOIN (WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 24) SELECT i FROM n) k;

INSERT INTO sample_folder_files(sample_id, root_path, path, size, mtime, last_seen)
SELECT id, '/Users/me/Samples', '/Users/me/Samples/folder/' || id || '.wav', 1, 1, 1 FROM samples WHERE id % 5 = 0;
INSERT INTO scan_roots(path, kind) VALUES ('/Users/me/Music/Projects', 'projects'), ('/Users/me/Samples', 'samples');
INSERT INTO scan_roots(path, kind)
  WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 39)
  SELECT '/Users/me/Music/Projects/' || i, 'projects' FROM n;

INSERT INTO sample_labels(sample_id, identity, family, family_source, engine_version, computed_at, key_root, key_mode, bpm)
SELECT id, identity, CASE id % 4 WHEN 0 THEN 'drums' WHEN 1 THEN 'bass' WHEN 2 THEN 'melodic' ELSE NULL END,
  CASE WHEN id % 8 = 0 THEN 'sorter' ELSE 'name' END, '1', 0,
  CASE WHEN id % 3 = 0 THEN NULL ELSE id % 12 END, CASE WHEN id % 2 = 0 THEN 'major' ELSE 'minor' END,
  CASE WHEN id % 5 = 0 THEN NULL ELSE 80 + id % 90 END
FROM samples WHERE id % 2 = 0;
INSERT INTO sample_tags(entity_key, slug, tier, source, engine_version, computed_at)
SELECT identity, CASE id % 3 WHEN 0 THEN 'kick' WHEN 1 THEN 'loop' ELSE 'dark' END, 'word', 'engine', '1', 0
FROM samples WHERE id % 4 = 0;
)");
}

// The plug-ins and their devices in the projects, the presets, their uses and tags.
inline void generate_plugins_and_presets(SQLite::Database& db) {
  // Each project gets ten devices spread over the 500 plug-ins: for project 1, device 0 uses
  // plug-in 1 + 31 = 32 and device 1 uses 1 + 48 = 49. A CASE without ELSE yields NULL, so only
  // device 0 carries a preset family, and only in every third project a route. Presets divisible
  // by 3 are of kind 'plugin' and alone have a plugin_family: 6 gets 'serum2', 3 gets 'vital'.
  // Every 7th preset keeps its file_path but has no resolved path. OR IGNORE drops a preset use
  // that would break a uniqueness rule instead of failing the whole batch.
  db.exec(R"(
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 500)
INSERT INTO plugins(id, dev_identifier, name, vendor, format, is_instrument, installed)
SELECT i, 'device:vst3:instr:' || i, (SELECT w FROM words WHERE words.wi = i % 16) || ' Synth ' || i, 'Vendor ' || (i % 30),
  CASE i % 4 WHEN 0 THEN 'au' WHEN 1 THEN 'vst3' WHEN 2 THEN 'vst' ELSE 'native' END, i % 2, 1 FROM n;
INSERT INTO devices(project_id, idx, class, kind, plugin_id, plugin_preset_family, plugin_preset_route)
SELECT p.id, k.i, 'PluginDevice', 'plugin', 1 + (p.id * 31 + k.i * k.i * 17) % 500,
  CASE WHEN k.i = 0 THEN 'serum2' END, CASE WHEN k.i = 0 AND p.id % 3 = 0 THEN 'locked' END
FROM projects p JOIN (WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 9) SELECT i FROM n) k;

WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 20000)
INSERT INTO presets(id, identity, name, kind, device_class, vendor, source, file_path, resolved_path, exists_on_disk,
  name_source, confidence, preset_form, plugin_family, author, library)
SELECT i, 'preset:' || i, (SELECT w FROM words WHERE words.wi = i % 16) || ' Preset ' || i,
  CASE i % 3 WHEN 0 THEN 'plugin' WHEN 1 THEN 'device' ELSE 'rack' END,
  CASE i % 3 WHEN 1 THEN 'Operator' WHEN 2 THEN 'InstrumentGroupDevice' END, NULL,
  CASE i % 4 WHEN 0 THEN 'user' WHEN 1 THEN 'factory' WHEN 2 THEN 'pack' ELSE 'other' END,
  '/Users/me/Presets/User/p' || i || '.adv', CASE WHEN i % 7 = 0 THEN NULL ELSE '/Users/me/Presets/User/p' || i || '.adv' END,
  i % 7 <> 0, 'file', 1.0, CASE WHEN i % 50 = 0 THEN 'default' ELSE 'file' END,
  CASE WHEN i % 3 = 0 THEN CASE i % 2 WHEN 0 THEN 'serum2' ELSE 'vital' END END,
  CASE WHEN i % 5 = 0 THEN 'Author ' || (i % 40) END, CASE WHEN i % 6 = 0 THEN 'Library ' || (i % 9) END FROM n;
INSERT OR IGNORE INTO preset_uses(preset_id, project_id, track_idx, device_idx, edited)
SELECT 1 + (p.id * 131 + k.i * 7907) % 20000, p.id, k.i, k.i, (p.id + k.i) % 3 = 0
FROM projects p JOIN (WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 4) SELECT i FROM n) k;
INSERT INTO preset_tags(entity_key, origin, slug, tier, ord, computed_at)
SELECT identity, 'engine', CASE id % 3 WHEN 0 THEN 'bass' WHEN 1 THEN 'lead' ELSE 'pad' END, 'word', 0, 0 FROM presets;
)");
}

// The producer's stars, hidden items, notes and playlists.
inline void generate_marks_and_playlists(SQLite::Database& db) {
  // Only marked items get a row, and an item with both marks gets one row, not two: project 9797
  // is 97 * 101, so it is starred and hidden at once. The playlists hold 500 projects, 500
  // samples, 50 plug-ins and 200 presets. Position is the entity's id, so it rises with gaps
  // instead of counting from zero. The entity_key differs by kind: root_path for projects,
  // dev_identifier for plug-ins, identity for samples and presets.
  db.exec(R"(
INSERT INTO user_marks(entity_type, entity_id, starred, hidden, updated_at)
SELECT 'project', id, id % 97 = 0, id % 101 = 0, 0 FROM projects WHERE id % 97 = 0 OR id % 101 = 0;
INSERT INTO user_marks(entity_type, entity_id, starred, hidden, updated_at)
SELECT 'sample', id, id % 89 = 0, id % 83 = 0, 0 FROM samples WHERE id % 89 = 0 OR id % 83 = 0;
INSERT INTO user_marks(entity_type, entity_id, starred, hidden, updated_at)
SELECT 'preset', id, id % 89 = 0, id % 83 = 0, 0 FROM presets WHERE id % 89 = 0 OR id % 83 = 0;
INSERT INTO notes(entity_kind, entity_key, body, created_at, updated_at)
SELECT 'project', root_path, 'Needs a better mix ' || id, 0, 0 FROM projects WHERE id % 37 = 0;

INSERT INTO playlists(id, kind, name, created_at, updated_at) VALUES (1, 'project', 'Favourites', 0, 0),
  (2, 'sample', 'Drums', 0, 0), (3, 'plugin', 'Synths', 0, 0), (4, 'preset', 'Leads', 0, 0);
INSERT INTO playlist_items(playlist_id, entity_id, entity_key, label, position, added_at)
SELECT 1, id, root_path, name, id, 0 FROM projects WHERE id % 40 = 0;
INSERT INTO playlist_items(playlist_id, entity_id, entity_key, label, position, added_at)
SELECT 2, id, identity, file_name, id, 0 FROM samples WHERE id % 200 = 0;
INSERT INTO playlist_items(playlist_id, entity_id, entity_key, label, position, added_at)
SELECT 3, id, dev_identifier, name, id, 0 FROM plugins WHERE id % 10 = 0;
INSERT INTO playlist_items(playlist_id, entity_id, entity_key, label, position, added_at)
SELECT 4, id, identity, name, id, 0 FROM presets WHERE id % 100 = 0;
)");
}

// The bounces beside the projects and the last scan.
inline void generate_bounces_and_scans(SQLite::Database& db) {
  // A bounce's own id is known only once its row exists, so session_id starts as 0 and the UPDATE
  // then makes each bounce a session of its own. Every third project has one bounce, dated a
  // minute after the project's mtime.
  db.exec(R"(
INSERT INTO bounces(path, file_name, format, size, mtime, head_hash, exported_at, session_id, project_root, state, created_at, updated_at)
SELECT '/Users/me/Bounces/' || id || '.wav', id || '.wav', 'wav', 1, 1, 'h', mtime + 60, 0, root_path, 'present', 0, 0
FROM projects WHERE id % 3 = 0;
UPDATE bounces SET session_id = id;
INSERT INTO scan_log(started_at, finished_at, roots, projects_seen, parsed, skipped_unchanged) VALUES (1700000000, 1700000100, '[]', 20000, 20000, 0);
)");
}

// Deterministic data made by SQL alone, so generation takes seconds.
inline void generate(library::Library& lib) {
  auto& db = lib.conn();
  // One transaction around all the steps spares a commit per statement, which would dominate the
  // time. If a step throws, COMMIT is never reached and closing the connection rolls the rows
  // back.
  db.exec("BEGIN");
  // Has to come first: the other steps read its projects, and two of them its word table.
  generate_projects(db);
  generate_samples(db);
  generate_plugins_and_presets(db);
  // Needs the projects, samples, plug-ins and presets in place, since marks and playlist items are
  // selected from them; run earlier, it would quietly insert fewer rows.
  generate_marks_and_playlists(db);
  generate_bounces_and_scans(db);
  db.exec("COMMIT");
  // Gathers table and index statistics for SQLite's query planner, after the rows are in. They are
  // stored in the file, so a reused library keeps them and its plans.
  db.exec("ANALYZE");
}

// The generated library in `tmp`, or where QUORVELLE_QUERIES_DB says. `program`
// names the benchmark in messages.
inline library::Library open_generated(const testing_support::TempDir& tmp, const char* program) {
  const char* keep = std::getenv("QUORVELLE_QUERIES_DB");
  const char* reuse = std::getenv("QUORVELLE_QUERIES_REUSE");
  const auto path = keep ? std::filesystem::path(keep) : tmp / "library.db";
  // Reuse needs all of it: a kept path, the value exactly "1", and a file already there. Without a
  // kept path the reuse variable has no effect.
  const bool reused = keep && reuse && std::string_view(reuse) == "1" && std::filesystem::exists(path);
  // Whatever file is at the kept path is deleted here. The generated rows have fixed ids starting
  // at 1, so they would collide with those of an earlier run.
  if (keep && !reused) std::filesystem::remove(path);
  auto lib = library::Library::open(path);
  if (!lib) {
    std::fprintf(stderr, "%s: %s\n", program, lib.error().to_string().c_str());
    std::exit(1);
  }
  // A reused library is taken as found: its row counts are not compared with the constants above.
  if (!reused) {
    const auto gen_start = std::chrono::steady_clock::now();
    generate(*lib);
    // Goes to stderr, so the benchmark's own output on stdout stays free of it.
    std::fprintf(stderr, "generated %d projects, %d samples, %d presets in %.1f s\n", kProjects, kSamples, kPresets,
                 std::chrono::duration<double>(std::chrono::steady_clock::now() - gen_start).count());
  }
  // The library sits inside the result object, so it has to be moved out explicitly; a plain
  // return of *lib would ask for a copy.
  return std::move(*lib);
}

}  // namespace bench_library
