// Scan roots, the per-item lookups, the library and playlist statistics and
// the project filter's facets, over small seeded libraries.
#include "fixtures.hpp"
#include "library/analysis/analysis.hpp"
#include "library/playlists/playlists.hpp"
#include "library/query/meta.hpp"
#include "library/query/lookups.hpp"
#include "library/query/roots.hpp"
#include "library/query/stats.hpp"
#include "library/scan/sample_folders.hpp"
#include "library/query/filter.hpp"
#include "testing/temp_dir.hpp"

#include <fmt/format.h>

#include <functional>

namespace {

using library::Library;
using library_test::scalar;
namespace q = library::query;

// Hands the caller an in-memory library of its own, so no test sees another's rows. The check is
// EXPECT because GoogleTest's ASSERT macros return without a value and so need a void function.
// The library is moved out of the result that held it.
Library fresh() {
  auto lib = Library::in_memory();
  EXPECT_TRUE(lib);
  return std::move(*lib);
}

TEST(Roots, ListAddKindAndSets) {
  auto lib = fresh();
  ASSERT_TRUE(q::add_root(lib, "/b/music", q::RootKind::projects));
  // This path and the next differ in case alone and stay two separate roots, which is why the
  // samples list below has two entries.
  ASSERT_TRUE(q::add_root(lib, "/a/Samples", q::RootKind::samples));
  ASSERT_TRUE(q::add_root(lib, "/a/samples", q::RootKind::samples));
  ASSERT_TRUE(q::add_root(lib, "/b/music", q::RootKind::samples));  // stays a projects root
  // The same folder spelt otherwise: still the one projects root.
  ASSERT_TRUE(q::add_root(lib, "/b/music/", q::RootKind::presets));
  ASSERT_TRUE(q::add_root(lib, "/b/x/../music/.", q::RootKind::presets));
  ASSERT_TRUE(q::add_root(lib, "/usr/lib/vst3", q::RootKind::plugins));  // plug-ins live in the system's trees
  const auto all = q::list_roots(lib, std::nullopt).value();
  std::vector<std::string> paths;
  for (const auto& r : all) paths.push_back(r.path);
  // Seven successful adds leave four rows, because adding a known folder again is no error. The
  // order is by bytes: capital 'S' sorts before 's', so '/a/Samples' comes first and '/b/music'
  // lands at index 2, which the next check relies on.
  EXPECT_EQ(paths, (std::vector<std::string>{"/a/Samples", "/a/samples", "/b/music", "/usr/lib/vst3"}));
  EXPECT_EQ(all[2].kind, q::RootKind::projects);
  EXPECT_EQ(q::list_roots(lib, q::RootKind::plugins).value().size(), 1u);
  EXPECT_EQ(q::list_roots(lib, q::RootKind::samples).value().size(), 2u);
  EXPECT_EQ(q::root_kind(lib, "/b/music").value(), q::RootKind::projects);
  // A lookup by another spelling returns the path as it is stored, here without the doubled
  // trailing slash.
  EXPECT_EQ(q::stored_root(lib, "/b/music//").value(), "/b/music");
  // An unknown path is a successful call with an empty optional, not an error.
  EXPECT_EQ(q::root_kind(lib, "/nope").value(), std::nullopt);

  // The rows are written straight into the tables, so no such set has to exist on disk. The set is
  // marked as a backup and still has to be recognised.
  lib.conn().exec(R"(
INSERT INTO projects(id, root_path, name, status, scanned_at, engine_version) VALUES (1, '/b/music/p', 'p', 'ok', 0, '0.1.0');
INSERT INTO set_files(project_id, path, file_name, is_backup, size, status) VALUES (1, '/b/music/p/Backup/x.als', 'x.als', 1, 1, 'ok');
)");
  EXPECT_TRUE(q::is_scanned_set(lib, "/b/music/p/Backup/x.als").value());
  EXPECT_FALSE(q::is_scanned_set(lib, "/elsewhere/x.als").value());
}

TEST(Roots, RemovingASamplesRootHandsFilesToNestedRoots) {
  auto lib = fresh();
  // Every sample is here for one reason: 1 lies under the nested root, 2 is starred and in a
  // playlist but has just the outer root, 3 already belongs to the nested root, 4 is used by a
  // project, and 5 lies under 'INNER', which is not 'inner'. '/s_x' begins with the same
  // characters as '/s' without being inside it.
  lib.conn().exec(R"(
INSERT INTO scan_roots(path, kind) VALUES ('/s', 'samples'), ('/s/inner/', 'samples'), ('/s_x', 'samples');
INSERT INTO samples(id, identity, file_name) VALUES (1, 'a', 'a'), (2, 'b', 'b'), (3, 'c', 'c'), (4, 'd', 'd'), (5, 'e', 'e');
INSERT INTO sample_folder_files(sample_id, root_path, path, size, mtime, last_seen) VALUES
  (1, '/s', '/s/inner/deep/1.wav', 1, 1, 1), (2, '/s', '/s/top.wav', 1, 1, 1), (3, '/s/inner/', '/s/inner/3.wav', 1, 1, 1),
  (4, '/s', '/s/used.wav', 1, 1, 1), (5, '/s', '/s/INNER/5.wav', 1, 1, 1);
INSERT INTO projects(id, root_path, name, status, scanned_at, engine_version) VALUES (1, '/p', 'p', 'ok', 0, '0.1.0');
INSERT INTO sample_uses(sample_id, project_id, role, exists_on_disk, resolve_method) VALUES (4, 1, 'c', 1, 'x');
INSERT INTO user_marks(entity_type, entity_id, starred, updated_at) VALUES ('sample', 2, 1, 0);
INSERT INTO playlists(id, kind, name, created_at, updated_at) VALUES (1, 'sample', 'pl', 0, 0);
INSERT INTO playlist_items(playlist_id, entity_id, entity_key, label, position, added_at) VALUES (1, 2, 'b', 'x', 0, 0), (1, 99, 'c', 'x', 1, 0);
)");
  // Removing the outer root: the inner root takes what lies under it (case matters).
  ASSERT_TRUE(q::remove_root(lib, "/s"));
  auto& db = lib.conn();
  // The file takes the nested root's path exactly as scan_roots stores it, trailing slash
  // included, so the two columns still match as text.
  EXPECT_EQ(library_test::text(db, "SELECT root_path FROM sample_folder_files WHERE sample_id = 1"), "/s/inner/");
  // A star or a playlist entry does not keep a sample alive: 2 had both and goes. 5 goes as well,
  // because '/s/INNER/5.wav' is not below '/s/inner/' when case counts.
  EXPECT_EQ(scalar(db, "SELECT count(*) FROM samples WHERE id IN (2, 5)"), 0);  // nothing holds them now
  EXPECT_EQ(scalar(db, "SELECT count(*) FROM samples WHERE id = 4"), 1);        // a project still uses it
  // The star of sample 2 must go with its sample, or the mark would point at an id that has no
  // row.
  EXPECT_EQ(scalar(db, "SELECT count(*) FROM user_marks WHERE entity_type = 'sample'"), 0);
  EXPECT_EQ(scalar(db, "SELECT count(*) FROM scan_roots WHERE path = '/s'"), 0);
  // Playlist items point at the current rows, or at their own rowid negated.
  EXPECT_EQ(scalar(db, "SELECT entity_id FROM playlist_items WHERE entity_key = 'c'"), 3);
  // Item 'b' outlives its sample and stays in the playlist. A negative id can match none of the
  // sample rows, while entity_key still says what the item meant. Item 'c' was seeded with the
  // wrong id 99 and was led back to sample 3 through its key.
  EXPECT_LT(scalar(db, "SELECT entity_id FROM playlist_items WHERE entity_key = 'b'"), 0);

  // Removing the inner root instead hands its files to the outer one.
  auto lib2 = fresh();
  // The one file lies under both roots but is recorded for the inner one, so removing that root
  // has to move the row and not delete it.
  lib2.conn().exec(R"(
INSERT INTO scan_roots(path, kind) VALUES ('/s', 'samples'), ('/s/inner', 'samples');
INSERT INTO samples(id, identity, file_name) VALUES (1, 'a', 'a');
INSERT INTO sample_folder_files(sample_id, root_path, path, size, mtime, last_seen) VALUES (1, '/s/inner', '/s/inner/1.wav', 1, 1, 1);
)");
  ASSERT_TRUE(q::remove_root(lib2, "/s/inner"));
  EXPECT_EQ(library_test::text(lib2.conn(), "SELECT root_path FROM sample_folder_files"), "/s");
  // A path that is no root still succeeds.
  EXPECT_TRUE(q::remove_root(lib2, "/never"));
}

TEST(Lookups, UsesPreviewPathsProjectsAndPresets) {
  auto lib = fresh();
  // Project 3 is hidden and project 4 is missing and has no mtime, so the lookups below show how
  // each treats the two. Sample 1 has three uses in project 1 and one in project 2, sample 2 is
  // used by the hidden project alone, and preset 3 is used twice by project 1.
  lib.conn().exec(R"(
INSERT INTO projects(id, root_path, name, status, scanned_at, engine_version, mtime) VALUES
  (1, '/p1', 'one', 'ok', 0, '0.1.0', 10), (2, '/p2', 'two', 'ok', 0, '0.1.0', 20), (3, '/p3', 'hidden', 'ok', 0, '0.1.0', 30),
  (4, '/p4', 'gone', 'missing', 0, '0.1.0', NULL);
INSERT INTO user_marks(entity_type, entity_id, hidden, updated_at) VALUES ('project', 3, 1, 0);
INSERT INTO samples(id, identity, file_name, size, resolved_path) VALUES (1, 's1', 'a.wav', 5, '/x/a.wav'), (2, 's2', 'b.wav', NULL, NULL);
INSERT INTO sample_uses(sample_id, project_id, track_idx, role, raw_path, exists_on_disk, resolve_method) VALUES
  (1, 1, 2, 'clip', '/r', 1, 'x'), (1, 1, 0, 'clip', NULL, 0, 'x'), (1, 1, NULL, 'freeze', NULL, 1, 'x'),
  (1, 2, 1, 'clip', NULL, 1, 'x'), (2, 3, 0, 'clip', NULL, 1, 'x');
INSERT INTO plugins(id, dev_identifier, name, vendor, format) VALUES (1, 'd1', 'Syn', 'Acme', 'vst3'), (2, 'd2', 'EQ', NULL, 'native');
INSERT INTO devices(project_id, idx, class, kind, plugin_id, plugin_preset_family, plugin_preset_route) VALUES
  (1, 0, 'x', 'p', 1, 'serum2', 'locked'), (2, 0, 'x', 'p', 1, 'serum2', 'locked'), (3, 0, 'x', 'p', 1, 'zeta', 'locked'),
  (3, 1, 'x', 'p', 1, 'alpha', 'locked'), (4, 0, 'x', 'p', 1, 'serum2', 'locked'), (1, 1, 'x', 'p', 2, NULL, NULL);
INSERT INTO presets(id, identity, name, kind, device_class, source, resolved_path, name_source, confidence, preset_form, plugin_family) VALUES
  (1, 'k1', 'a', 'plugin', NULL, 'other', '/y', 'state', 1, 'plugin', 'serum2'),
  (2, 'k2', 'b', 'plugin', NULL, 'other', NULL, 'state', 1, 'plugin', 'serum2'),
  (3, 'k3', 'c', 'device', 'Operator', 'user', NULL, 'file', 1, 'file', NULL),
  (4, 'k4', 'd', 'device', 'Operator', 'user', NULL, 'file', 1, 'default', NULL);
INSERT INTO preset_uses(preset_id, project_id, device_idx) VALUES (3, 1, 0), (3, 1, 1), (3, 2, 0), (3, 3, 0), (1, 1, 5);
)");
  auto uses = q::uses_of_sample(lib, 1, 5000).value();
  ASSERT_EQ(uses.size(), 4u);
  EXPECT_EQ(uses[0].project_id, 2);  // newest project first
  // Project 1's uses follow in ascending track order, and SQLite sorts NULL before numbers, so the
  // use without a track comes before tracks 0 and 2.
  EXPECT_EQ(uses[1].track_idx, std::nullopt);
  EXPECT_EQ(uses[2].track_idx, 0);
  EXPECT_EQ(uses[3].track_idx, 2);
  // A limit of 0 means no rows; it does not stand for "no limit".
  EXPECT_TRUE(q::uses_of_sample(lib, 1, 0).value().empty());
  // The sample's one use is in hidden project 3, so the list is empty although sample_uses has a
  // row.
  EXPECT_TRUE(q::uses_of_sample(lib, 2, 10).value().empty());
  ASSERT_TRUE(q::set_meta(lib, "show_hidden_projects", "on"));
  EXPECT_EQ(q::uses_of_sample(lib, 2, 10).value().size(), 1u);
  // The setting is stored in the library and would carry on into the checks below, which expect
  // project 3 to be left out.
  ASSERT_TRUE(q::set_meta(lib, "show_hidden_projects", "off"));

  // There are two layers to unwrap: the result tells whether the query worked, the optional inside
  // it whether the sample exists.
  EXPECT_EQ(q::sample_preview_row(lib, 1).value()->size, 5);
  EXPECT_EQ(q::sample_preview_row(lib, 9).value(), std::nullopt);
  // The variant keeps two cases apart that one empty value would merge: no sample with this id,
  // and a sample whose path was never resolved.
  EXPECT_TRUE(std::holds_alternative<q::NoSample>(q::sample_resolved_path(lib, 9).value()));
  EXPECT_TRUE(std::holds_alternative<q::NoResolvedPath>(q::sample_resolved_path(lib, 2).value()));
  EXPECT_EQ(std::get<std::string>(q::sample_resolved_path(lib, 1).value()), "/x/a.wav");

  auto ids = [](const std::vector<q::ProjectRow>& rows) {
    std::vector<std::int64_t> out;
    for (const auto& r : rows) out.push_back(r.id);
    return out;
  };
  // Newest first by mtime: 2 (20), then 1 (10), then the missing project 4, whose NULL mtime puts
  // it last. Being missing does not drop a project here, but being hidden does, so 3 is absent.
  EXPECT_EQ(ids(q::projects_for_plugin(lib, 1, 10).value()), (std::vector<std::int64_t>{2, 1, 4}));
  // Preset 3 has two uses in project 1, yet the project is listed once.
  EXPECT_EQ(ids(q::projects_for_preset(lib, 3, 10).value()), (std::vector<std::int64_t>{2, 1}));
  EXPECT_EQ(q::plugin_vendor(lib, 1).value(), "Acme");
  EXPECT_EQ(q::plugin_vendor(lib, 2).value(), std::nullopt);
  // An unknown plug-in gives the same empty value as a plug-in without a vendor, so a caller
  // cannot tell the two apart from this result.
  EXPECT_EQ(q::plugin_vendor(lib, 9).value(), std::nullopt);

  EXPECT_EQ(q::preset_summary(lib).value(), (q::PresetSummary{3, 2, 1, 1, 0, 1}));
  // Three 'serum2' devices are seeded, but the one in missing project 4 does not count, which
  // leaves 2. Both devices of hidden project 3 do count. The larger count comes first and equal
  // counts go by name, so 'alpha' precedes 'zeta'. A family with no display name of its own shows
  // its raw name.
  EXPECT_EQ(q::locked_plugin_instances(lib).value(),
            (std::vector<q::LockedCount>{{"serum2", "Serum 2", 2}, {"alpha", "alpha", 1}, {"zeta", "zeta", 1}}));
  EXPECT_EQ(q::plugin_preset_candidate_count(lib).value(), 5);
}

// Every lookup stops at 1,000 rows, whatever limit is asked: at the cap and
// one past it, in a library with as many rows as the cap and one more.
TEST(Lookups, EachStopsAtOneThousandRows) {
  // The three lookups return different row types, so each is wrapped to give just its row count
  // and one loop can check them together.
  struct Lookup {
    const char* name;
    std::function<std::size_t(Library&, std::uint64_t)> rows;
  };
  const Lookup lookups[] = {
      {"uses of a sample", [](Library& lib, std::uint64_t n) { return q::uses_of_sample(lib, 1, n).value().size(); }},
      {"projects of a plug-in",
       [](Library& lib, std::uint64_t n) { return q::projects_for_plugin(lib, 1, n).value().size(); }},
      {"projects of a preset",
       [](Library& lib, std::uint64_t n) { return q::projects_for_preset(lib, 1, n).value().size(); }},
  };
  // One expectation: how many projects the library has, the limit asked for, and the rows that
  // must come back.
  struct Case {
    int projects;
    std::uint64_t limit;
    std::size_t rows;
  };
  // The expected count is the smallest of projects, limit and 1,000. With 1,001 projects, a limit
  // of 999 gives 999, while 1,001 and 5,000 both give 1,000.
  const Case cases[] = {{1000, 1000, 1000}, {1000, 1001, 1000}, {1001, 999, 999}, {1001, 1000, 1000},
                        {1001, 1001, 1000}, {1001, 5000, 1000}};
  for (const int projects : {1000, 1001}) {
    auto lib = fresh();
    // The recursive query counts i from 1 to the number of projects. Each project then gets one
    // sample use, one device and one preset use, all of entity 1, so each lookup has exactly that
    // many rows to choose from and a shorter answer can come from the limit or the cap alone.
    lib.conn().exec(fmt::format(R"(
INSERT INTO samples(id, identity, file_name) VALUES (1, 's1', 'a.wav');
INSERT INTO plugins(id, dev_identifier, name, format) VALUES (1, 'd1', 'Syn', 'vst3');
INSERT INTO presets(id, identity, name, kind, device_class, source, name_source, confidence, preset_form) VALUES
  (1, 'k1', 'a', 'device', 'Operator', 'user', 'file', 1, 'file');
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < {0})
INSERT INTO projects(id, root_path, name, status, scanned_at, engine_version, mtime)
  SELECT i, '/p' || i, 'p' || i, 'ok', 0, '0.1.0', i FROM n;
INSERT INTO sample_uses(sample_id, project_id, track_idx, role, exists_on_disk, resolve_method)
  SELECT 1, id, 0, 'clip', 1, 'x' FROM projects;
INSERT INTO devices(project_id, idx, class, kind, plugin_id) SELECT id, 0, 'x', 'p', 1 FROM projects;
INSERT INTO preset_uses(preset_id, project_id, device_idx) SELECT 1, id, 0 FROM projects;
)",
                                projects));
    for (const auto& c : cases) {
      // Cases for the other library size are passed over here and run in the other turn of the
      // outer loop.
      if (c.projects != projects) continue;
      for (const auto& l : lookups)
        EXPECT_EQ(l.rows(lib, c.limit), c.rows) << l.name << ", " << c.projects << " rows, limit " << c.limit;
    }
  }
}

// The project rows behind the literal figures in the tests below; a row added or changed here
// shifts them. Projects a, b and c are 'ok', with c under the nested root and b carrying a
// different engine version. d and e are 'cloud_only', and d lies outside both roots. f is missing
// and g is hidden. Tests that add projects of their own use ids from 20 up to stay clear of 1 to
// 7.
void seed_stats(Library& lib) {
  // Sample 1 is used by a and, as a file not on disk, by hidden g. Samples 2 and 3 are used by
  // missing f alone, and 3 and 4 have scan folder files. The plug-in in g is a vst3 and the one in
  // a is native. Playlists 1 to 4 cover one entity kind each, 5 is empty, and 6 carries the
  // auto_key 'not_sure'.
  lib.conn().exec(R"(
INSERT INTO scan_roots(path, kind) VALUES ('/m', 'projects'), ('/m/inner', 'projects');
INSERT INTO projects(id, root_path, name, status, scanned_at, engine_version, tempo, tempo_at_start, typed_key,
  typed_key_is_default, midi_key, midi_key_agreement, live_version, cloud_kind, size) VALUES
  (1, '/m/a', 'a', 'ok', 0, '0.1.0', 120, NULL, 'C Major', 0, NULL, NULL, '9.7.7', NULL, NULL),
  (2, '/m/b', 'b', 'ok', 0, '0.1.0+pre-v9', 90, 0, 'C Major', 1, NULL, NULL, '10.1.30', NULL, NULL),
  (3, '/m/inner/c', 'c', 'ok', 0, '0.1.0', NULL, NULL, 'C Major', 1, 'A Minor', 8, '10.1.30', NULL, NULL),
  (4, '/x/d', 'd', 'cloud_only', 0, '0.1.0', 100, NULL, 'D Major', 0, NULL, NULL, NULL, 'dropbox_legacy', 50),
  (5, '/m/e', 'e', 'cloud_only', 0, '0.1.0', NULL, NULL, 'E Minor', 0, NULL, NULL, NULL, 'dataless', 70),
  (6, '/m/f', 'f', 'missing', 0, '0.1.0+pre-v9', 140, NULL, 'F Major', 0, NULL, NULL, '9.7.7', NULL, NULL),
  (7, '/m/g', 'g', 'ok', 0, '0.1.0', 80, NULL, 'G Major', 0, NULL, NULL, '11.0', NULL, NULL);
INSERT INTO user_marks(entity_type, entity_id, hidden, updated_at) VALUES ('project', 7, 1, 0);
INSERT INTO samples(id, identity, file_name, resolved_path, exists_on_disk) VALUES (1, 's1', 'a', '/s/a', 1),
  (2, 's2', 'b', NULL, NULL), (3, 's3', 'c', NULL, NULL), (4, 's4', 'd', NULL, NULL);
INSERT INTO sample_uses(sample_id, project_id, role, exists_on_disk, resolve_method) VALUES
  (1, 1, 'c', 1, 'x'), (1, 7, 'c', 0, 'x'), (2, 6, 'c', 1, 'x'), (3, 6, 'c', 1, 'x');
INSERT INTO sample_folder_files(sample_id, root_path, path, size, mtime, last_seen) VALUES (3, '/s', '/s/3', 1, 1, 1), (4, '/s', '/s/4', 1, 1, 1);
INSERT INTO plugins(id, dev_identifier, name, format) VALUES (1, 'd1', 'x', 'vst3'), (2, 'd2', 'y', 'native');
INSERT INTO devices(project_id, idx, class, kind, plugin_id) VALUES (7, 0, 'x', 'p', 1), (1, 0, 'x', 'p', 2);
INSERT INTO presets(id, identity, name, kind, source, name_source, confidence) VALUES (1, 'k1', 'a', 'device', 'user', 'file', 1);
INSERT INTO preset_uses(preset_id, project_id, device_idx) VALUES (1, 7, 0);
INSERT INTO sample_analysis(sample_id, analysis_version, analysed_at, status) VALUES (1, 1, 0, 0), (2, 1, 0, 3);
INSERT INTO sample_labels(sample_id, identity, family, engine_version, computed_at) VALUES (1, 's1', NULL, '1', 0),
  (2, 's2', NULL, '1', 0);
INSERT INTO scan_log(started_at, finished_at, roots, parsed, skipped_unchanged) VALUES (1, 2, '[]', 3, 4), (10, NULL, '[]', 5, 6);
INSERT INTO playlists(id, kind, name, created_at, updated_at) VALUES (1, 'project', 'pp', 0, 0), (2, 'plugin', 'pg', 0, 0),
  (3, 'sample', 'ps', 0, 0), (4, 'preset', 'pr', 0, 0), (5, 'project', 'empty', 0, 0);
INSERT INTO playlists(id, kind, name, auto_key, created_at, updated_at) VALUES (6, 'sample', 'Not sure yet', 'not_sure', 0, 0);
INSERT INTO playlist_items(playlist_id, entity_id, entity_key, label, position, added_at) VALUES
  (1, 1, '/m/a', 'x', 0, 0), (1, 7, '/m/g', 'x', 1, 0), (2, 1, 'd1', 'x', 0, 0), (2, 99, 'dz', 'x', 1, 0),
  (3, 1, 's1', 'x', 0, 0), (4, 1, 'k1', 'x', 0, 0), (6, 1, 's1', 'x', 0, 0);
)");
}

using CL = q::CountList;

TEST(Stats, WholeLibrary) {
  auto empty = fresh();
  const auto none = q::stats(empty).value();
  EXPECT_EQ(none.projects, 0);
  // With nothing to average the figure is empty and not 0, which would read as a real tempo.
  EXPECT_EQ(none.avg_tempo, std::nullopt);
  EXPECT_TRUE(none.key_distribution.empty() && none.live_versions.empty());
  EXPECT_EQ(none.last_scan_started_at, std::nullopt);
  EXPECT_EQ(none.last_scan_finished_at, std::nullopt);

  auto lib = fresh();
  seed_stats(lib);
  auto s = q::stats(lib).value();
  // Six of the seven seeded projects: hidden g is left out, while missing f and the two online
  // ones count.
  EXPECT_EQ(s.projects, 6);
  EXPECT_EQ(s.projects_hidden, 1);
  EXPECT_EQ(s.projects_ok, 3);
  EXPECT_EQ(s.projects_online_only, 2);
  EXPECT_EQ(s.online_only_legacy, 1);
  EXPECT_EQ(s.online_only_downloadable, 1);
  // Just the 70 bytes of e. The 50 bytes of d, the legacy one, are left out.
  EXPECT_EQ(s.online_only_set_bytes, 70);
  // 120 (a), 100 (d); b has tempo_at_start 0, c and e no tempo, f is missing.
  EXPECT_DOUBLE_EQ(*s.avg_tempo, 110.0);
  // b's default key is left out; c's differing MIDI key counts. Equal counts by key text.
  EXPECT_EQ(s.key_distribution, (CL{{"A Minor", 1}, {"C Major", 1}, {"D Major", 1}, {"E Minor", 1}}));
  // Missing f still counts for 9.7.7, and hidden g's 11.0 does not appear. Equal counts are
  // ordered as text and not as version numbers, so "10.1.30" comes before "9.7.7".
  EXPECT_EQ(s.live_versions, (CL{{"10.1.30", 2}, {"9.7.7", 2}}));
  // The native plug-in is left out. The one that counts is used by hidden g alone, so hiding a
  // project does not hide its plug-ins from this figure.
  EXPECT_EQ(s.plugins, 1);
  EXPECT_EQ(s.presets, 1);
  EXPECT_EQ(s.sample_folder_only, 2);  // 3 (used only by a missing project) and 4
  EXPECT_EQ(s.samples, 3);             // 1 used by present projects (hidden counts) + 2
  // Each row of sample_uses counts, including those of hidden g and missing f.
  EXPECT_EQ(s.sample_uses, 4);
  EXPECT_EQ(s.missing_sample_uses, 1);
  EXPECT_EQ(s.stale_projects, 1);  // b; f is missing
  EXPECT_EQ(s.samples_analysed, 1);
  EXPECT_EQ(s.samples_not_sure, 1);  // what "Not sure yet" holds: s2 has no label family but is not there
  // The figures come from the scan that started last, even though it has no end time. All four are
  // taken from that one row; they do not fall back to the finished scan with 3 parsed and 4
  // skipped.
  EXPECT_EQ(s.last_scan_started_at, 10);
  EXPECT_EQ(s.last_scan_finished_at, std::nullopt);
  EXPECT_EQ(s.last_scan_parsed, 5);
  EXPECT_EQ(s.last_scan_skipped_unchanged, 6);

  ASSERT_TRUE(q::set_meta(lib, "show_hidden_projects", "on"));
  s = q::stats(lib).value();
  EXPECT_EQ(s.projects, 7);
  // The figure counts projects kept out of view and not marks: g still has its hidden mark, but
  // nothing is kept out once hidden projects are shown.
  EXPECT_EQ(s.projects_hidden, 0);
  EXPECT_EQ(s.projects_ok, 4);

  // Thirteen keys give twelve entries.
  auto many = fresh();
  // The keys run from K00 to K12, padded to two digits so that text order is number order. Each
  // occurs once, so the tie is broken by key and K12 is the one cut off.
  many.conn().exec(R"(
WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 12)
INSERT INTO projects(id, root_path, name, status, scanned_at, engine_version, typed_key)
SELECT i + 1, '/p' || i, 'p', 'ok', 0, '0.1.0', 'K' || printf('%02d', i) FROM n;
)");
  const auto keys = q::stats(many).value().key_distribution;
  ASSERT_EQ(keys.size(), 12u);
  EXPECT_EQ(keys.front().first, "K00");
  EXPECT_EQ(keys.back().first, "K11");

  auto analysis = library::analysis::analysis_counts(lib.conn()).value();
  EXPECT_EQ(analysis, (std::pair<std::int64_t, std::int64_t>{1, 1}));
  // Without the label table the second count has to be 0 and the call must still succeed. The drop
  // comes last because it changes the library for good.
  lib.conn().exec("DROP TABLE sample_labels");
  EXPECT_EQ(library::analysis::analysis_counts(lib.conn()).value().second, 0);
}

TEST(Stats, Facets) {
  auto lib = fresh();
  seed_stats(lib);
  auto f = q::facets(lib, std::nullopt).value();
  // C Major counts a and also b, whose key is marked as a default; the statistics leave b out, the
  // facet does not. c counts under its MIDI key A Minor. F Major is absent because f is missing,
  // and G Major because g is hidden.
  EXPECT_EQ(f.keys, (CL{{"A Minor", 1}, {"C Major", 2}, {"D Major", 1}, {"E Minor", 1}}));
  EXPECT_EQ(f.live_versions, (CL{{"10.1.30", 2}, {"9.7.7", 2}}));
  EXPECT_EQ(f.statuses, (CL{{"cloud_only", 2}, {"missing", 1}, {"ok", 3}}));
  // A project counts once, for the innermost root that holds it: c goes to '/m/inner', and a, b, e
  // and f to '/m'. d lies under neither root, so the counts add up to 5 and not 6.
  EXPECT_EQ(f.roots, (CL{{"/m", 4}, {"/m/inner", 1}}));
  f = q::facets(lib, 1).value();
  // Playlist 1 holds a and g; g stays out because it is hidden, even though it is an item of the
  // playlist.
  EXPECT_EQ(f.statuses, (CL{{"ok", 1}}));
  // A playlist that does not exist gives empty facets, whereas playlist_stats reports it as an
  // error.
  f = q::facets(lib, 42).value();
  EXPECT_TRUE(f.keys.empty() && f.live_versions.empty() && f.statuses.empty() && f.roots.empty());
  const library::SqlValue one[] = {std::int64_t{1}};
  // The statement has no placeholder for the value passed, and the failure has to come back in the
  // result.
  EXPECT_FALSE(q::counts(lib, "SELECT 'a', 1", one));
}

TEST(Stats, Playlists) {
  auto lib = fresh();
  seed_stats(lib);
  EXPECT_EQ(q::playlist_stats(lib, 77).error().to_string(), "no playlist with id 77");

  auto p = q::playlist_stats(lib, 1).value();  // projects a and hidden g
  EXPECT_EQ(p.projects, 1);
  EXPECT_EQ(p.projects_hidden, 1);
  EXPECT_EQ(p.projects_ok, 1);
  // The tempo is a's alone; g's 80 is left out because g is hidden.
  EXPECT_DOUBLE_EQ(*p.avg_tempo, 120.0);
  EXPECT_EQ(p.key_distribution, (CL{{"C Major", 1}}));
  EXPECT_EQ(p.plugins, 1);   // g's plug-in counts although g is hidden; native ones do not
  EXPECT_EQ(p.presets, 1);
  // The uses in a and g are of the same sample, so there is one sample but two uses. As in the
  // library figures, the uses of a hidden project count, and the file not on disk is g's.
  EXPECT_EQ(p.samples, 1);
  EXPECT_EQ(p.sample_uses, 2);
  EXPECT_EQ(p.missing_sample_uses, 1);
  EXPECT_EQ(p.online_only_set_bytes, 0);
  EXPECT_EQ(p.stale_projects, 0);
  // The scan figures are those of the whole library, whichever playlist is asked about.
  EXPECT_EQ(p.last_scan_started_at, 10);

  auto g = q::playlist_stats(lib, 2).value();  // plug-in 1 is used by g only (hidden)
  EXPECT_EQ(g.projects, 0);
  EXPECT_EQ(g.projects_hidden, 1);
  EXPECT_EQ(g.plugins, 2);  // its items, the unused one included
  // g uses sample 1, yet the figure is 0: a plug-in playlist does not count samples through the
  // projects that use its plug-ins, as a project playlist does.
  EXPECT_EQ(g.samples, 0);

  auto s = q::playlist_stats(lib, 3).value();  // sample 1: used by a and g
  EXPECT_EQ(s.projects, 1);
  EXPECT_EQ(s.samples, 1);
  EXPECT_EQ(s.sample_uses, 2);
  EXPECT_EQ(s.missing_sample_uses, 1);

  auto r = q::playlist_stats(lib, 4).value();  // preset 1: used by g
  EXPECT_EQ(r.projects_hidden, 1);
  EXPECT_EQ(r.presets, 1);
  // The same holds for a preset playlist: g is found through the preset, but its sample use is not
  // counted.
  EXPECT_EQ(r.sample_uses, 0);

  // An empty playlist is a valid one: the call succeeds with zero counts, an empty tempo and the
  // library's scan figures.
  auto e = q::playlist_stats(lib, 5).value();
  EXPECT_EQ(e.projects, 0);
  EXPECT_EQ(e.avg_tempo, std::nullopt);
  EXPECT_TRUE(e.key_distribution.empty());
  EXPECT_EQ(e.last_scan_parsed, 5);
}

// The figures as the plain statements count them, one statement per figure,
// the project roots by the per-project sub-select.
struct Plain {
  q::Facets facets;
  // Just some of the fields are filled by plain(); the rest keep their initial values and must not
  // be compared. Its samples field also means less than in q::stats: used samples without the
  // folder-only ones.
  q::LibraryStats stats;
};

// Takes the expressions for key, presence and root from q and does the grouping and counting in
// separate statements. The playlist narrows the facets alone; the statistics are for the whole
// library whatever is passed.
Plain plain(Library& lib, std::optional<std::int64_t> playlist) {
  // A piece of SQL for the alias p, so each statement that uses it has to name the projects table
  // p.
  const auto listed = q::project_listed(lib, "p").value();
  // The text starts with AND, so it can only follow an existing condition. That is why statements
  // with no condition of their own say WHERE 1=1.
  const auto narrowing =
      playlist ? fmt::format(" AND EXISTS (SELECT 1 FROM playlist_items i WHERE i.playlist_id = {} AND i.entity_id = "
                             "p.id) AND {}",
                             *playlist, listed)
               : " AND " + listed;
  auto list = [&](const std::string& sql) { return q::counts(lib, sql, {}).value(); };
  auto one = [&](const std::string& sql) { return scalar(lib.conn(), sql); };
  Plain out;
  // The key is worked out in an inner select so that the outer one can drop projects without a key
  // and group by the result.
  out.facets.keys = list(fmt::format("SELECT k, count(*) FROM (SELECT {} AS k FROM projects p WHERE {}{}) WHERE k IS "
                                     "NOT NULL GROUP BY k ORDER BY k",
                                     q::effective_key_sql(), q::present_sql(), narrowing));
  out.facets.live_versions = list(fmt::format("SELECT live_version, count(*) FROM projects p WHERE live_version IS NOT "
                                              "NULL{} GROUP BY live_version ORDER BY live_version",
                                              narrowing));
  out.facets.statuses =
      list(fmt::format("SELECT status, count(*) FROM projects p WHERE 1=1{} GROUP BY status ORDER BY status", narrowing));
  out.facets.roots = list(fmt::format("SELECT r, count(*) FROM (SELECT {} AS r FROM projects p WHERE 1=1{}) WHERE r IS "
                                      "NOT NULL GROUP BY r ORDER BY r",
                                      q::root_of_sql(), narrowing));
  auto& s = out.stats;
  s.projects = one("SELECT count(*) FROM projects p WHERE " + listed);
  s.projects_hidden = one("SELECT count(*) FROM projects p WHERE NOT (" + listed + ")");
  s.projects_ok = one("SELECT count(*) FROM projects p WHERE p.status = 'ok' AND " + listed);
  s.projects_online_only = one("SELECT count(*) FROM projects p WHERE p.status = 'cloud_only' AND " + listed);
  // This differs from the key facet in three ways: default keys are left out, the largest count
  // comes first, and the list stops at twelve.
  s.key_distribution = list(fmt::format("SELECT k, count(*) AS n FROM (SELECT {} AS k FROM projects p WHERE {} AND NOT "
                                        "{} AND {}) WHERE k IS NOT NULL GROUP BY k ORDER BY n DESC, k LIMIT 12",
                                        q::effective_key_sql(), q::present_sql(), q::default_key_sql(), listed));
  s.live_versions = list("SELECT p.live_version, count(*) AS n FROM projects p WHERE p.live_version IS NOT NULL AND " +
                         listed + " GROUP BY p.live_version ORDER BY n DESC, p.live_version");
  // There is no listed condition here, so the samples of hidden projects count, and DISTINCT keeps
  // a sample shared by several projects at one.
  s.samples = one(fmt::format("SELECT count(DISTINCT u.sample_id) FROM sample_uses u JOIN projects p ON p.id = "
                              "u.project_id WHERE {}",
                              q::present_sql()));
  // Hidden projects are included here too; just missing ones are left out.
  s.stale_projects = one(fmt::format("SELECT count(*) FROM projects WHERE engine_version <> '{}' AND status <> 'missing'",
                                     library::kEngineVersion));
  return out;
}

// Libraries on which a one-pass count could part from the plain statements:
// roots nested, written with trailing slashes or backslashes, of equal length
// in either order, a drive root, a root of slashes only, names beyond ASCII,
// samples shared between present and missing projects, hidden projects shown.
TEST(Stats, OnePassCountsAsThePlainStatements) {
  // Each case adds its own rows to the seeded library, and the expected figures come from plain(),
  // so a new case needs a name and SQL but no numbers. The added projects have engine version 'x',
  // which makes those not missing count as stale too.
  const struct {
    const char* name;
    // In the equal-length cases '/t//' and '/t/u' are both four characters long as written, but
    // without its trailing slashes the first is just '/t', so '/t/u/p' lies under both and raw
    // length cannot tell which root is deeper. '/t/uv', 'D:\musicx' and '/müx' begin with a root's
    // text without lying inside that root. 'ü' is one character but two bytes in UTF-8, so lengths
    // in bytes and in characters differ.
    const char* sql;
  } cases[] = {
      {"as seeded", ""},
      {"trailing separators",
       "UPDATE scan_roots SET path = '/m/' WHERE path = '/m'; INSERT INTO scan_roots(path, kind) VALUES "
       "('/m/inner//', 'projects'), ('/m/a\\', 'samples');"},
      {"equal lengths, shorter first",
       "INSERT INTO scan_roots(path, kind) VALUES ('/t//', 'projects'), ('/t/u', 'projects'); INSERT INTO "
       "projects(id, root_path, name, status, scanned_at, engine_version) VALUES (20, '/t/u/p', 'p', 'ok', 0, 'x'), "
       "(21, '/t/v', 'v', 'ok', 0, 'x'), (22, '/t', 't', 'ok', 0, 'x');"},
      {"equal lengths, longer first",
       "INSERT INTO scan_roots(path, kind) VALUES ('/t/u', 'projects'), ('/t//', 'projects'); INSERT INTO "
       "projects(id, root_path, name, status, scanned_at, engine_version) VALUES (20, '/t/u/p', 'p', 'ok', 0, 'x'), "
       "(21, '/t/uv', 'v', 'ok', 0, 'x');"},
      {"drive, backslashes and slashes only",
       "INSERT INTO scan_roots(path, kind) VALUES ('C:', 'projects'), ('D:\\music\\', 'projects'), ('/', 'projects'); "
       "INSERT INTO projects(id, root_path, name, status, scanned_at, engine_version) VALUES (20, 'C:\\a', 'a', "
       "'ok', 0, 'x'), (21, 'D:\\music', 'm', 'ok', 0, 'x'), (22, 'D:\\music\\b', 'b', 'missing', 0, 'x'), (23, "
       "'D:\\musicx', 'x', 'ok', 0, 'x'), (24, '/', 'r', 'ok', 0, 'x'), (25, '//n', 'n', 'ok', 0, 'x');"},
      {"beyond ASCII",
       "INSERT INTO scan_roots(path, kind) VALUES ('/mü', 'projects'), ('/mü/ß/', 'projects'); INSERT INTO "
       "projects(id, root_path, name, status, scanned_at, engine_version, typed_key, live_version) VALUES (20, "
       "'/mü/x', 'x', 'ok', 0, 'x', 'Ä', 'é'), (21, '/müx', 'y', 'ok', 0, 'x', 'Z', 'e'), (22, '/mü/ß/z', 'z', "
       "'ok', 0, 'x', 'ä', 'é');"},
      {"samples shared with missing projects",
       "INSERT INTO sample_uses(sample_id, project_id, role, exists_on_disk, resolve_method) VALUES (2, 1, 'c', 1, "
       "'x'), (3, 6, 'c', 0, 'x'), (4, 6, 'c', 1, 'x'), (4, 4, 'c', 1, 'x');"},
      {"hidden shown", "INSERT INTO meta(key, value) VALUES ('show_hidden_projects', 'on');"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto lib = fresh();
    seed_stats(lib);
    // This runs after seeding because some cases change or refer to seeded rows, such as the root
    // '/m'.
    lib.conn().exec(c.sql);
    // Once for the whole library and once for playlist 1, since the facets can be narrowed and the
    // narrowed counts must agree as well.
    for (std::optional<std::int64_t> playlist : {std::optional<std::int64_t>(), std::optional<std::int64_t>(1)}) {
      const auto want = plain(lib, playlist).facets;
      const auto got = q::facets(lib, playlist).value();
      EXPECT_EQ(got.keys, want.keys);
      EXPECT_EQ(got.live_versions, want.live_versions);
      EXPECT_EQ(got.statuses, want.statuses);
      EXPECT_EQ(got.roots, want.roots);
    }
    const auto want = plain(lib, std::nullopt).stats;
    const auto got = q::stats(lib).value();
    EXPECT_EQ(got.projects, want.projects);
    EXPECT_EQ(got.projects_hidden, want.projects_hidden);
    EXPECT_EQ(got.projects_ok, want.projects_ok);
    EXPECT_EQ(got.projects_online_only, want.projects_online_only);
    EXPECT_EQ(got.key_distribution, want.key_distribution);
    EXPECT_EQ(got.live_versions, want.live_versions);
    // The library figure adds folder-only samples to the used ones, so they are taken off before
    // comparing. As seeded that is 3 - 2 = 1. With the shared samples, 1, 2 and 4 are used by
    // present projects and 3 is folder-only, so 4 - 1 = 3.
    EXPECT_EQ(got.samples - got.sample_folder_only, want.samples);
    EXPECT_EQ(got.stale_projects, want.stale_projects);
  }
}

// The kept figures answer again only while nothing changed: a write from this
// connection or another, or a change of the tables, is seen by the next call;
// figures read inside a transaction that is rolled back are not kept, and a
// transaction that only reads sees the figures of its own snapshot.
TEST(Stats, KeptFiguresFollowEveryWrite) {
  // Two connections can share a database on disk, while each plain in-memory one has its own. The
  // directory is declared first so that it is destroyed last, after both libraries.
  testing_support::TempDir dir;
  auto lib = Library::open(dir / "library.db").value();
  auto other = Library::open(dir / "library.db").value();
  seed_stats(lib);
  // Adds an 'ok' project that is not hidden directly under '/m', so each call raises the project
  // count and the '/m' facet by one.
  const auto add_project = [](Library& to, int id) {
    to.conn().exec(fmt::format("INSERT INTO projects(id, root_path, name, status, scanned_at, engine_version, "
                               "live_version) VALUES ({0}, '/m/n{0}', 'n', 'ok', 0, '0.1.0', '12.0')",
                               id));
  };
  // These first calls give the library figures to keep; without them the checks after each write
  // could not show an outdated answer.
  EXPECT_EQ(q::stats(lib).value().projects, 6);
  EXPECT_EQ(q::facets(lib, std::nullopt).value().roots, (CL{{"/m", 4}, {"/m/inner", 1}}));
  EXPECT_EQ(q::playlist_stats(lib, 1).value().projects, 1);

  add_project(other, 30);
  EXPECT_EQ(q::stats(lib).value().projects, 7);
  EXPECT_EQ(q::facets(lib, std::nullopt).value().roots, (CL{{"/m", 5}, {"/m/inner", 1}}));
  other.conn().exec("INSERT INTO playlist_items(playlist_id, entity_id, entity_key, label, position, added_at) "
                    "VALUES (1, 30, '/m/n30', 'n', 2, 0)");
  // a and the new project 30; g is still hidden at this point.
  EXPECT_EQ(q::playlist_stats(lib, 1).value().projects, 2);

  add_project(lib, 31);
  EXPECT_EQ(q::stats(lib).value().projects, 8);
  ASSERT_TRUE(q::set_meta(lib, "show_hidden_projects", "on"));
  // The setting lives in a table like other data, so changing it must renew the figures too. The
  // six 'ok' projects are a, b, c, g, 30 and 31.
  EXPECT_EQ(q::facets(lib, std::nullopt).value().statuses, (CL{{"cloud_only", 2}, {"missing", 1}, {"ok", 6}}));

  lib.conn().exec("BEGIN");
  add_project(lib, 32);
  // Inside its own open transaction the connection sees project 32, which makes 10.
  EXPECT_EQ(q::stats(lib).value().projects, 10);
  lib.conn().exec("ROLLBACK");
  // Had the 10 read inside the transaction been kept, it would come back here although project 32
  // no longer exists.
  EXPECT_EQ(q::stats(lib).value().projects, 9);
  // Inside a transaction that only reads, the figures are those of its snapshot.
  lib.conn().exec("BEGIN");
  // BEGIN alone takes no snapshot in SQLite; the first read does. This call therefore has to come
  // before the other connection's write.
  EXPECT_EQ(q::stats(lib).value().projects, 9);
  add_project(other, 33);
  // Project 33 is committed by now, but this transaction still reads its older snapshot, so 10
  // would be wrong here.
  EXPECT_EQ(q::stats(lib).value().projects, 9);
  lib.conn().exec("COMMIT");
  // COMMIT ends the snapshot, and the next call must notice the write made in the meantime.
  EXPECT_EQ(q::stats(lib).value().projects, 10);

  // Dropping a table changes the schema and not a row, and must still renew the figures. Playlist
  // 6 keeps its item, yet the count becomes 0 once the label table is gone.
  lib.conn().exec("DROP TABLE sample_labels");
  EXPECT_EQ(q::stats(lib).value().samples_not_sure, 0);
}

}  // namespace
