// The project writer, shared sample rows, set files and plugins rows.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <limits>
#include <thread>
#include <utility>
#include <vector>

#include "common/text.hpp"
#include "fixtures.hpp"
#include "library/playlists/playlists.hpp"
#include "library/scan/write.hpp"
#include "testing/temp_dir.hpp"

namespace {

using library::Library;
using library_test::scalar;
using library_test::text;
namespace model = als_core::model;
namespace write = library::write;
using plugin_db::catalog::PluginCatalog;

model::SampleUse use_of(std::optional<std::string> path, std::optional<std::int64_t> size = std::nullopt,
                        std::optional<std::int64_t> crc = std::nullopt) {
  model::SampleUse u;
  u.file.path = std::move(path);
  u.file.original_file_size = size;
  u.file.original_crc = crc;
  return u;
}

model::Resolution found_at(std::string path) {
  model::Resolution r;
  r.path = std::move(path);
  r.exists = true;
  r.method = model::ResolveMethod::absolute;
  return r;
}

// A signature needs a size above zero and a checksum. A checksum of 0 is valid, so size 1 gives
// sig:1:0, while size 0, size -4 or no checksum fall back to the path. That path is the resolved
// one if the file was found, else the stored path, else the bare name, lowered in each case.
TEST(WriteSamples, Identity) {
  struct Case {
    model::SampleUse use;
    const char* identity;
  };
  model::SampleUse resolved = use_of("/Old/Kick.wav");
  resolved.resolution = found_at("/New/KICK.wav");
  model::SampleUse unresolved = use_of("/Old/Kick.wav");
  unresolved.resolution = model::Resolution{};
  // The resolution carries a path, but exists was not set, so this path must not enter the
  // identity; the stored one does and gives path:/old/kick.wav.
  unresolved.resolution->path = "/Shown/Elsewhere.wav";
  model::SampleUse by_name;
  by_name.file.relative_path = std::nullopt;
  by_name.file.name = "Snare.WAV";
  // Each capital is lowered on its own: the sigma that ends ΟΔΟΣ becomes σ, not the final form ς.
  // A use without path and name still gets an identity, the bare prefix, so all such uses share
  // one.
  const Case cases[] = {
      {use_of("/x/a.wav", 10, 99), "sig:10:99"},
      {use_of("/x/a.wav", 1, 0), "sig:1:0"},
      {use_of("/x/A.wav", 0, 5), "path:/x/a.wav"},
      {use_of("/x/A.wav", 5, std::nullopt), "path:/x/a.wav"},
      {use_of("/x/a.wav", -4, 5), "path:/x/a.wav"},
      {use_of("/Übung/ÇA MARCHE.WAV"), "path:/übung/ça marche.wav"},
      {use_of("/Σ/ΟΔΟΣ.wav"), "path:/σ/οδοσ.wav"},
      {resolved, "path:/new/kick.wav"},
      {unresolved, "path:/old/kick.wav"},
      {by_name, "path:snare.wav"},
      {model::SampleUse{}, "path:"},
  };
  for (const auto& c : cases) EXPECT_EQ(write::sample_identity(c.use), c.identity);
}

TEST(WriteSamples, MergeAndPresence) {
  auto lib = Library::in_memory();
  ASSERT_TRUE(lib);
  auto& db = lib->conn();
  db.exec("INSERT INTO projects(id, root_path, name, status, scanned_at, engine_version) VALUES "
          "(1, '/p', 'p', 'ok', 0, '0.1.0')");
  model::SampleUse first = use_of("/a/Loop.WAV");
  first.duration_seconds = 2.5;
  write::SampleCache cache;
  const auto id = write::upsert_sample(*lib, cache, first);
  ASSERT_TRUE(id) << id.error().message();
  EXPECT_EQ(text(db, "SELECT file_name FROM samples"), "Loop.WAV");
  EXPECT_EQ(scalar(db, "SELECT exists_on_disk FROM samples"), 0);

  // Another project's use finds it, in another letter case: the same row rises.
  model::SampleUse found = use_of("/A/loop.wav");
  found.resolution = found_at("/A/loop.wav");
  found.duration_seconds = 9;
  // An empty cache knows nothing of the first write, so the match has to come from the stored row:
  // both uses lower to path:/a/loop.wav.
  write::SampleCache other;
  EXPECT_EQ(write::upsert_sample(*lib, other, found).value(), *id);
  // What the row already holds stays, so the name keeps its first spelling and the duration
  // remains 2.5 instead of 9. Only the empty path is filled and the presence raised from 0 to 1.
  EXPECT_EQ(text(db, "SELECT file_name FROM samples"), "Loop.WAV");
  EXPECT_EQ(scalar(db, "SELECT exists_on_disk FROM samples"), 1);
  EXPECT_EQ(text(db, "SELECT resolved_path FROM samples"), "/A/loop.wav");
  EXPECT_EQ(text(db, "SELECT duration_seconds FROM samples"), "2.5");

  // A later use that does not find it changes neither presence nor path.
  write::SampleCache third;
  EXPECT_TRUE(write::upsert_sample(*lib, third, first));
  EXPECT_EQ(scalar(db, "SELECT exists_on_disk FROM samples"), 1);
  EXPECT_EQ(text(db, "SELECT resolved_path FROM samples"), "/A/loop.wav");

  // Presence settles to what the uses say; unused samples keep theirs.
  db.exec("INSERT INTO sample_uses(sample_id, project_id, role, exists_on_disk, resolve_method) VALUES (" +
          std::to_string(*id) + ", 1, 'clip', 0, 'unresolved')");
  db.exec("INSERT INTO samples(identity, file_name, exists_on_disk) VALUES ('path:unused', 'unused', 1)");
  // The sample's only use says 0, so the row falls from 1 to 0 and one change is counted. The
  // upserts above only raised a presence; lowering it is left to this step. A second run has
  // nothing left to change.
  EXPECT_EQ(write::refresh_sample_presence(db).value(), 1);
  EXPECT_EQ(scalar(db, "SELECT exists_on_disk FROM samples WHERE id = " + std::to_string(*id)), 0);
  EXPECT_EQ(scalar(db, "SELECT exists_on_disk FROM samples WHERE identity = 'path:unused'"), 1);
  EXPECT_EQ(write::refresh_sample_presence(db).value(), 0);
}

// A project that uses one sound first where it is missing, then where it is
// found: the row, new or stored without a path, gets the found path and its
// presence, written together or one use after another.
TEST(WriteSamples, LaterUseThatFindsGivesThePath) {
  // Equal size and checksum give both uses the identity sig:1234:48213 although their folders and
  // names differ, so they must end in one row.
  model::SampleUse missing = use_of("/Old/Crop/Snaps [2021-06-13 124825].wav", 1234, 48213);
  model::SampleUse present = use_of("/Old/Drums/Snaps.wav", 1234, 48213);
  present.resolution = found_at("/Music/Snaps Project/Samples/Imported/Drums/Snaps.wav");
  for (const bool stored : {false, true}) {
    for (const bool together : {false, true}) {
      SCOPED_TRACE(testing::Message() << "stored " << stored << ", together " << together);
      auto lib = Library::in_memory().value();
      auto& db = lib.conn();
      if (stored)  // as an earlier scan left it: on disk, no path
        db.exec("INSERT INTO samples(identity, file_name, size, crc, exists_on_disk) VALUES "
                "('sig:1234:48213', 'Snaps [2021-06-13 124825].wav', 1234, 48213, 1)");
      std::vector<std::int64_t> ids;
      if (together) {
        library::StatementSet statements(db);
        ids = write::upsert_samples(statements, {missing, present}).value();
      } else {
        write::SampleCache cache;
        for (const auto* u : {&missing, &present}) ids.push_back(write::upsert_sample(lib, cache, *u).value());
      }
      EXPECT_EQ(ids.at(0), ids.at(1));
      EXPECT_EQ(scalar(db, "SELECT count(*) FROM samples"), 1);
      EXPECT_EQ(scalar(db, "SELECT exists_on_disk FROM samples"), 1);
      EXPECT_EQ(text(db, "SELECT resolved_path FROM samples"), *present.resolution->path);
    }
  }
}

// A sample known by its path is keyed by the path lowered, ASCII or not.
TEST(WriteSamples, PathIdentityLowersEveryPath) {
  EXPECT_EQ(write::path_identity("/Pack/Loop 1.WAV"), "path:/pack/loop 1.wav");
  EXPECT_EQ(write::path_identity(""), "path:");
  EXPECT_EQ(write::path_identity("/Åudio/KICK Ü.wav"), "path:" + common::text::to_lower("/Åudio/KICK Ü.wav"));
  EXPECT_EQ(write::path_identity("/Åudio/KICK Ü.wav"), "path:/åudio/kick ü.wav");
  // A component that is not UTF-8 keeps its bytes, its ASCII letters lowered;
  // the others are lowered as text. Names that differ there stay apart.
  EXPECT_EQ(write::path_identity("/Åudio/Caf\xc9 Pack/Ni\xf1o.WAV"), "path:/åudio/caf\xc9 pack/ni\xf1o.wav");
  // Neither byte is valid UTF-8 here. Replacing them by a common substitute would give the two
  // files one identity and merge their rows. The o after each escape is no hex digit, so the
  // escape ends after its two digits.
  EXPECT_NE(write::path_identity("/Ni\xf1o.wav"), write::path_identity("/Ni\xf3o.wav"));
}

// A project's samples written together give the rows, ids and merges that
// writing them one use after another gives: more uses than one statement
// takes, repeated samples, stored rows that merge and stored rows that stay.
TEST(WriteSamples, TogetherAsOneAfterAnother) {
  std::deque<model::SampleUse> uses;
  for (int i = 0; i < 160; ++i) {
    const int n = i % 140;  // some samples used twice; distinct ones for more than two statements
    // The kinds of identity are mixed: n = 3 gives sig:103:3, n = 1 gives path:/pack/loop 1.wav,
    // and n = 8, found elsewhere, gives path:/found/loop 8.wav. Where n is a multiple of 3 the
    // signature wins over a found path.
    model::SampleUse u = n % 3 == 0 ? use_of("/Pack/Hit " + std::to_string(n) + ".WAV", 100 + n, n)
                                    : use_of("/Pack/Loop " + std::to_string(n) + ".wav");
    if (n % 4 == 0) u.resolution = found_at("/Found/Loop " + std::to_string(n) + ".wav");
    if (n % 5 == 0) u.duration_seconds = 0.5 * n;
    if (n % 7 == 0) u.sample_rate = 48000;
    uses.push_back(std::move(u));
  }
  // Every library starts from the same five rows in the same order, so the ids given out later can
  // be compared. The stored loop 4 is left alone because sample 4 is found under /Found and so
  // gets another identity.
  auto prepare = [](Library& lib) {
    // Stored before: rows the uses merge into, rows they leave, another sample.
    lib.conn().exec(
        "INSERT INTO samples(identity, file_name, duration_seconds, resolved_path, exists_on_disk) VALUES "
        "('path:/pack/loop 1.wav', 'Loop 1.wav', NULL, NULL, 0), ('path:/pack/loop 4.wav', 'Loop 4.wav', 9.0, "
        "'/Old/Loop 4.wav', 0), ('sig:103:3', 'Hit 3.WAV', NULL, NULL, NULL), ('path:/pack/loop 2.wav', 'Loop 2.wav', "
        "NULL, NULL, 0), ('path:/other.wav', 'other.wav', NULL, NULL, 1)");
  };
  // quote() turns NULL into the word NULL and puts text in quotes. Without it one empty column
  // would make the whole joined row NULL, and group_concat would skip it unnoticed. The inner
  // query fixes the order, and the id is part of the text, so differing ids show too.
  const char* rows = "SELECT group_concat(id || quote(identity) || quote(file_name) || quote(size) || quote(crc) || "
                     "quote(duration_seconds) || quote(sample_rate) || quote(resolved_path) || quote(exists_on_disk), "
                     "';') FROM (SELECT * FROM samples ORDER BY id)";

  auto one_by_one = Library::in_memory().value();
  prepare(one_by_one);
  std::vector<std::int64_t> expected;
  write::SampleCache cache;
  for (const auto& u : uses) expected.push_back(write::upsert_sample(one_by_one, cache, u).value());

  auto together = Library::in_memory().value();
  prepare(together);
  library::StatementSet statements(together.conn());
  const auto ids = write::upsert_samples(statements, uses);
  ASSERT_TRUE(ids) << ids.error().message();
  EXPECT_EQ(*ids, expected);
  EXPECT_EQ(text(together.conn(), rows), text(one_by_one.conn(), rows));
  // 5 stored rows and 140 distinct samples, less the 3 that meet a stored row: loop 1, loop 2 and
  // sig:103:3.
  EXPECT_EQ(scalar(together.conn(), "SELECT count(*) FROM samples"), 5 + 140 - 3);
  EXPECT_EQ(text(together.conn(), "SELECT group_concat(rowid) FROM samples_fts WHERE samples_fts MATCH 'loop'"),
            text(one_by_one.conn(), "SELECT group_concat(rowid) FROM samples_fts WHERE samples_fts MATCH 'loop'"));

  // As a writer writes them: project after project, the samples met before
  // checked against what it kept of them instead of being looked up again.
  auto kept = Library::in_memory().value();
  prepare(kept);
  library::StatementSet kept_statements(kept.conn());
  // states outlives the single calls and carries what was learned of the rows. With 9 uses to a
  // project, 160 uses make 17 full projects and one of 7. Use 140 repeats sample 0 in the
  // sixteenth project, long after the first one stored it.
  write::SampleStates states;
  std::vector<std::int64_t> kept_ids;
  for (std::size_t start = 0; start < uses.size(); start += 9) {
    const std::deque<model::SampleUse> project(uses.begin() + start, uses.begin() + std::min(uses.size(), start + 9));
    const auto part = write::upsert_samples(kept_statements, project, &states);
    ASSERT_TRUE(part) << part.error().message();
    kept_ids.insert(kept_ids.end(), part->begin(), part->end());
  }
  EXPECT_EQ(kept_ids, expected);
  EXPECT_EQ(text(kept.conn(), rows), text(one_by_one.conn(), rows));
}

// Presence settles as the statement that looks each sample's uses up twice
// would settle it: unused samples keep theirs, NULL and stale values change,
// the rows changed are counted alike.
TEST(WriteSamples, PresenceMatchesThePerSampleLookups) {
  auto lib = Library::in_memory().value();
  auto& db = lib.conn();
  db.exec("INSERT INTO projects(id, root_path, name, status, scanned_at, engine_version) VALUES "
          "(1, '/p', 'p', 'ok', 0, '0.1.0'), (2, '/q', 'q', 'ok', 0, '0.1.0')");
  // The patterns cross each other: presence goes by i % 3, the number of uses by i % 4, and the
  // values of the uses alternate. Sample 6 starts with NULL and has two uses, 1 and 0, so it
  // settles at 1; sample 4 has no use and keeps its 0.
  for (int i = 1; i <= 60; ++i) {
    const char* presence[] = {"NULL", "0", "1"};
    db.exec("INSERT INTO samples(id, identity, file_name, exists_on_disk) VALUES (" + std::to_string(i) + ", 's" +
            std::to_string(i) + "', 'f', " + presence[i % 3] + ")");
    for (int u = 0; u < i % 4; ++u)  // no use at all for every fourth
      db.exec("INSERT INTO sample_uses(sample_id, project_id, role, exists_on_disk, resolve_method) VALUES (" +
              std::to_string(i) + ", " + std::to_string(1 + u % 2) + ", 'clip', " +
              std::to_string((i / 4 + u) % 2) + ", 'x')");
  }
  const char* rows = "SELECT group_concat(id || ':' || quote(exists_on_disk), ' ') FROM (SELECT * FROM samples ORDER BY id)";
  // The reference statement runs inside a savepoint and is undone again, so the function under
  // test starts from the same rows.
  db.exec("SAVEPOINT per_sample");
  // IS NOT treats NULL as a value, so a NULL presence counts as different from 0 or 1. With <> the
  // comparison would give NULL and the row would be left out.
  const int expected_changes = db.exec(
      "UPDATE samples SET exists_on_disk = (SELECT max(u.exists_on_disk) FROM sample_uses u WHERE u.sample_id = "
      "samples.id) WHERE id IN (SELECT sample_id FROM sample_uses) AND exists_on_disk IS NOT (SELECT "
      "max(u.exists_on_disk) FROM sample_uses u WHERE u.sample_id = samples.id)");
  const std::string expected = text(db, rows);
  db.exec("ROLLBACK TO per_sample");
  // ROLLBACK TO undoes the changes but keeps the savepoint open; RELEASE ends it, and with it the
  // transaction it began.
  db.exec("RELEASE per_sample");
  ASSERT_GT(expected_changes, 10);
  EXPECT_EQ(write::refresh_sample_presence(db).value(), expected_changes);
  EXPECT_EQ(text(db, rows), expected);
  EXPECT_EQ(write::refresh_sample_presence(db).value(), 0);
}

als_core::project::SetFile set_file(std::string path, std::uint64_t size = 100) {
  als_core::project::SetFile f;
  // Taken before path is moved from on the next line; the other way round the name would come from
  // a string with unspecified content.
  f.file_name = std::filesystem::path(path).filename().string();
  f.path = std::move(path);
  f.size = size;
  f.mtime = 1700000000;
  return f;
}

// Nothing of this exists on disk; the writer gets the facts ready made. /music/Song Project gives
// the name Song Project and the main set Song.als in it. The root must not end in a slash, since
// filename() of such a path is empty.
als_core::project::ProjectFolder folder_at(std::string root) {
  als_core::project::ProjectFolder f;
  f.root_path = root;
  f.name = std::filesystem::path(root).filename().string();
  f.main_set = set_file(root + "/Song.als");
  f.sets = {set_file(root + "/Song Mix.als")};
  f.creation_date = 1600000000;
  return f;
}

// A small set: a MIDI track holding the same plug-in twice, a native device,
// a rack, the main track, and samples.
model::ProjectModel small_model() {
  model::ProjectModel m;
  m.set.tempo = 120;
  m.set.time_signature = model::TimeSignature{.numerator = 7, .denominator = 8, .encoded = 0};
  model::ScaleInfo scale;
  scale.root_name = "C";
  scale.scale_name = "Major";
  m.set.scale = scale;
  m.version.creator = "Ableton Live 12.1";
  m.midi.note_count = 42;
  for (auto kind : {model::TrackKind::Midi, model::TrackKind::Audio, model::TrackKind::Main}) {
    model::Track t;
    t.idx = m.tracks.size();
    t.kind = kind;
    t.name = "T" + std::to_string(t.idx);
    m.tracks.push_back(t);
  }
  m.tracks[1].group_path = {0};
  // The returned pointer refers into the device list, so it is used up before the next device is
  // added: a list that grows may move its elements.
  auto device = [&](model::DeviceKind kind, std::string cls, std::optional<std::size_t> track) {
    model::Device d;
    d.idx = m.devices.size();
    d.kind = kind;
    d.class_name = std::move(cls);
    d.track_idx = track;
    m.devices.push_back(d);
    return &m.devices.back();
  };
  // Two devices with one identifier: the writer must make a single plugins row that both point to,
  // and count one plug-in but two devices.
  for (int i = 0; i < 2; ++i) {
    auto* d = device(model::DeviceKind::Plugin, "PluginDevice", 0);
    d->plugin = model::PluginInfo{};
    d->plugin->format = model::PluginFormat::Vst2;
    d->plugin->unique_id = 1234;
    d->plugin->name = "Synth";
    d->plugin->dev_identifier = "device:vst:instr:1234?n=Synth";
    d->plugin->instrument = 1;
  }
  device(model::DeviceKind::Native, "OriginalSimpler", 1);
  device(model::DeviceKind::Rack, "AudioEffectGroupDevice", 1);
  model::Clip clip;
  clip.track_idx = 1;
  m.clips.push_back(clip);
  auto kick = use_of("/s/Kick.wav", 10, 1);
  kick.clip_idx = 0;
  kick.role.kind = model::SampleRole::Kind::Clip;
  kick.resolution = found_at("/s/Kick.wav");
  // Clip 7 does not exist, so the track has to come from device 2, the Simpler on track 1. Size
  // and checksum equal those of kick, so both uses share one samples row.
  auto again = kick;  // the same file from a second clip
  again.clip_idx = 7;  // beyond the clip list: the device's track is used
  again.device_idx = 2;
  // Neither a clip nor a device is given, so the use has no track, and with no resolution it
  // counts as missing.
  auto lost = use_of("/gone/Snare.wav");
  lost.role = model::SampleRole::other("InstrumentImpulse");
  m.sample_uses = {kick, again, lost};
  return m;
}

PluginCatalog empty_catalog() { return PluginCatalog::from_parts(nullptr, {}, {}, false); }

// A parsed set's write, as the scan asks for it.
write::ProjectWrite ok_write(const model::ProjectModel& m, const als_core::project::ProjectFolder& folder,
                             const PluginCatalog& catalog) {
  // The request holds only pointers to the three arguments, so they must live until the write has
  // returned.
  write::ProjectWrite r;
  r.status = "ok";
  r.project_model = &m;
  r.project_folder = &folder;
  r.plugin_catalogue = &catalog;
  r.live_found = true;
  return r;
}

// googletest builds a new fixture for each test, so every test has its own library in memory and
// may change folder and model before it writes without touching another test.
struct ProjectFixture : ::testing::Test {
  Library lib = std::move(Library::in_memory().value());
  PluginCatalog catalog = empty_catalog();
  als_core::project::ProjectFolder folder = folder_at("/music/Song Project");
  model::ProjectModel model = small_model();

  // A null m stands for a project without a parsed set. The request points to the fixture's own
  // folder and catalog, so a change to folder is seen by the next write. parse_ms is a fixed 3.5
  // that a later failed parse must leave in the row.
  std::expected<std::int64_t, library::LibraryError> write_with(const model::ProjectModel* m, std::string status = "ok",
                                                                std::int64_t at = 1000) {
    write::ProjectWrite r;
    r.status = std::move(status);
    r.project_model = m;
    r.parse_ms = 3.5;
    r.project_folder = &folder;
    r.plugin_catalogue = &catalog;
    r.live_found = true;
    return write::upsert_project(lib, r, at);
  }
  std::int64_t count(const char* table) { return scalar(lib.conn(), std::string("SELECT count(*) FROM ") + table); }
};

TEST_F(ProjectFixture, WritesEveryDerivedRow) {
  const auto id = write_with(&model);
  ASSERT_TRUE(id) << id.error().message();
  auto& db = lib.conn();
  // The main track is not counted, the doubled plug-in counts once, and sample_count counts uses,
  // not files: three uses of two samples, one of them not found.
  EXPECT_EQ(text(db, "SELECT track_count || ',' || device_count || ',' || plugin_count || ',' || sample_count || ',' "
                     "|| missing_count FROM projects"),
            "2,4,1,3,1");
  EXPECT_EQ(text(db, "SELECT time_signature || ' ' || typed_key || ' ' || typed_key_is_default FROM projects"),
            "7/8 C Major 1");
  EXPECT_EQ(text(db, "SELECT tempo_min || ' ' || tempo_max || ' ' || tempo_automated FROM projects"), "120.0 120.0 0");
  EXPECT_EQ(text(db, "SELECT live_version || ' ' || engine_version || ' ' || note_count FROM projects"),
            "Ableton Live 12.1 0.1.0 42");
  EXPECT_EQ(text(db, "SELECT group_path FROM tracks WHERE idx = 1"), "[0]");
  EXPECT_EQ(count("tracks"), 2);  // no row for the main track
  EXPECT_EQ(count("samples"), 2);
  EXPECT_EQ(text(db, "SELECT group_concat(coalesce(track_idx, 'null') || ':' || role, ' ') FROM sample_uses"),
            "1:clip 1:clip null:other:InstrumentImpulse");
  // Devices 0 and 1 share plugin 1, the native Simpler gets row 2, and the rack has none, being no
  // plug-in itself.
  EXPECT_EQ(text(db, "SELECT group_concat(coalesce(plugin_id, 'null'), ' ') FROM devices ORDER BY idx"),
            "1 1 2 null");
  EXPECT_EQ(text(db, "SELECT installed FROM plugins WHERE format = 'native'"), "1");
  // The empty catalog cannot say whether the plug-in is installed; that is kept as NULL, apart
  // from a known 0.
  EXPECT_EQ(text(db, "SELECT name || ' ' || format || ' ' || is_instrument || ' ' || coalesce(installed, 'null') "
                     "FROM plugins WHERE format = 'vst2'"),
            "Synth vst2 1 null");
  EXPECT_EQ(count("set_files"), 2);
}

TEST_F(ProjectFixture, RewriteKeepsIdentityAndFailedParseKeepsContent) {
  const auto id = write_with(&model).value();
  auto& db = lib.conn();
  // The mark is set past the writer, which has to update the project row in place: deleting and
  // inserting it again would lose the mark and could change the id.
  db.exec("UPDATE projects SET finished = 1");
  model.tracks.pop_back();
  model.tracks.pop_back();
  EXPECT_EQ(write_with(&model).value(), id);
  EXPECT_EQ(count("tracks"), 1);
  EXPECT_EQ(scalar(db, "SELECT finished FROM projects"), 1);

  // The set no longer reads: new folder facts and status, old content.
  folder.main_set->size = 7;
  // This request has no model and no parse_ms. The writer takes status, error and the size 7 from
  // it and leaves track_count 1, parse_ms 3.5 and tempo 120.0 as the last good write set them.
  write::ProjectWrite r;
  r.status = "error";
  r.error = "not a gzip file";
  r.project_folder = &folder;
  r.plugin_catalogue = &catalog;
  EXPECT_EQ(write::upsert_project(lib, r, 2000).value(), id);
  EXPECT_EQ(text(db, "SELECT status || ' ' || error || ' ' || size || ' ' || track_count || ' ' || parse_ms || ' ' "
                     "|| tempo FROM projects"),
            "error not a gzip file 7 1 3.5 120.0");
  EXPECT_EQ(count("tracks"), 1);
}

TEST_F(ProjectFixture, UnparsedNewProject) {
  folder.main_set.reset();
  folder.sets.clear();
  ASSERT_TRUE(write_with(nullptr, "no_set"));
  EXPECT_EQ(text(lib.conn(), "SELECT status || ' ' || coalesce(main_set_path, 'null') || ' ' || coalesce(tempo, 'null') "
                             "|| ' ' || tempo_automated || ' ' || track_count FROM projects"),
            "no_set null null 0 0");
}

TEST_F(ProjectFixture, FailureOnTheLastSampleUseLeavesTheProjectAsBefore) {
  ASSERT_TRUE(write_with(&model));
  auto& db = lib.conn();
  const std::string before = text(db, "SELECT group_concat(scanned_at || status || track_count) FROM projects");
  // The temporary trigger fails only the insert of the renamed last use, by which time other rows
  // of the project may be written. RAISE(ABORT) undoes just its own statement; the rest has to be
  // rolled back by the writer.
  db.exec("CREATE TEMP TRIGGER boom BEFORE INSERT ON sample_uses WHEN NEW.raw_path = '/gone/Other.wav' "
          "BEGIN SELECT RAISE(ABORT, 'injected'); END");
  model.tracks.pop_back();
  model.sample_uses.back().file.path = "/gone/Other.wav";
  const auto r = write_with(&model, "ok", 5000);
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().message().find("injected"), std::string::npos);
  // scanned_at would read 5000 had the project row been kept, and samples would hold a third row
  // for Other.wav. Neither may show, so the whole write has to be one unit.
  EXPECT_EQ(text(db, "SELECT group_concat(scanned_at || status || track_count) FROM projects"), before);
  EXPECT_EQ(count("tracks"), 2);
  EXPECT_EQ(count("sample_uses"), 3);
  EXPECT_EQ(count("samples"), 2);
  // The connection is usable again.
  db.exec("DROP TRIGGER boom");
  EXPECT_TRUE(write_with(&model));
}

// Tracks, devices and sample uses go several rows to a statement: across
// chunk boundaries every row keeps its order, its id and its own values in
// every column, the last ones included.
TEST_F(ProjectFixture, ManyRowsKeepTheirOrderAndValues) {
  constexpr std::size_t kRows = 133;  // two full chunks and a part
  model::ProjectModel m = small_model();
  m.tracks.clear();
  m.devices.clear();
  m.clips.clear();
  m.sample_uses.clear();
  std::string tracks, devices, uses;
  for (std::size_t i = 0; i < kRows; ++i) {
    const std::string n = std::to_string(i);
    model::Track t;
    t.idx = i;
    t.kind = i % 2 ? model::TrackKind::Audio : model::TrackKind::Midi;
    t.name = "Track " + n;
    // The numbers have different offsets from i, so a value bound to the wrong column or taken
    // from a neighbouring row does not pass by chance.
    t.color = static_cast<int>(i + 3);
    t.muted = i % 3 == 0;
    t.volume_db = -1.0 - static_cast<double>(i);
    t.device_count = i + 1;
    t.clip_count = i + 2;
    m.tracks.push_back(t);
    // std::to_string writes a double with six decimals, as printf('%f') does in the query, so both
    // texts agree. For i = 1 the row reads 1|audio|Track 1|4|0|-2.000000|2|3;
    tracks += n + "|" + (i % 2 ? "audio" : "midi") + "|Track " + n + "|" + std::to_string(i + 3) + "|" +
              (i % 3 == 0 ? "1" : "0") + "|" + std::to_string(-1.0 - static_cast<double>(i)) + "|" + std::to_string(i + 1) +
              "|" + std::to_string(i + 2) + ";";

    model::Device d;
    d.idx = i;
    d.kind = model::DeviceKind::Native;
    d.class_name = "Class" + n;
    d.track_idx = i;
    d.user_name = "Mine " + n;
    d.enabled = i % 2 == 0;
    d.chain_idx = i + 5;
    m.devices.push_back(d);
    devices += n + "|Class" + n + "|" + n + "|Mine " + n + "|" + (i % 2 == 0 ? "1" : "0") + "|" + std::to_string(i + 5) +
               "|" + (i == kRows - 1 ? "x" : "") + ";";

    // A size without a checksum gives no signature, so each sample is known by its path. The track
    // is not given directly: use i names device i, which sits on track i, and the query expects
    // that number.
    auto u = use_of("/s/Loop " + n + ".wav", 100 + static_cast<std::int64_t>(i));
    u.device_idx = i;
    u.role.kind = model::SampleRole::Kind::Clip;
    if (i % 4 == 0) u.resolution = found_at("/s/Loop " + n + ".wav");
    m.sample_uses.push_back(u);
    uses += n + "|/s/Loop " + n + ".wav|" + (i % 4 == 0 ? "1" : "0") + ";";
  }
  // The last device of the last chunk carries a preset reference: its
  // columns are among the last of the statement's parameters.
  m.devices.back().preset_ref = model::PresetRef{};
  m.devices.back().preset_ref->is_default_ref = false;
  m.devices.back().preset_ref->file.relative_path = "x";
  ASSERT_TRUE(write_with(&m));
  auto& db = lib.conn();
  EXPECT_EQ(text(db, "SELECT group_concat(idx || '|' || kind || '|' || name || '|' || color || '|' || muted || '|' || "
                     "printf('%f', volume_db) || '|' || device_count || '|' || clip_count, ';') || ';' FROM "
                     "(SELECT * FROM tracks ORDER BY id)"),
            tracks);
  EXPECT_EQ(text(db, "SELECT group_concat(idx || '|' || class || '|' || track_idx || '|' || user_name || '|' || "
                     "enabled || '|' || chain_idx || '|' || coalesce(preset_rel_path, ''), ';') || ';' FROM (SELECT * "
                     "FROM devices ORDER BY id)"),
            devices);
  EXPECT_EQ(text(db, "SELECT group_concat(track_idx || '|' || raw_path || '|' || exists_on_disk, ';') || ';' FROM "
                     "(SELECT * FROM sample_uses ORDER BY id)"),
            uses);
  // The join checks that each use points to its own sample and not to a neighbour's. SQLite's
  // lower() changes ASCII letters only, which is enough for these paths.
  EXPECT_EQ(scalar(db, "SELECT count(*) FROM sample_uses u JOIN samples s ON s.id = u.sample_id WHERE s.identity = "
                       "'path:' || lower(u.raw_path)"),
            static_cast<std::int64_t>(kRows));
}

// A library file, for writes that other connections meet.
struct WriteTransactions : ::testing::Test {
  // The order of the members matters: path needs dir and lib needs path, and destruction in
  // reverse closes the library before dir goes. It is a file so that library_test::raw can open
  // the same data as a second connection.
  testing_support::TempDir dir;
  const std::filesystem::path path = dir.path() / "library.db";
  Library lib = Library::open(path).value();
  const PluginCatalog catalog = empty_catalog();
  const model::ProjectModel m = small_model();
};

// A writer keeps what it read of the samples rows from one project to the
// next, until another connection commits: a row changed there is looked up
// again, so the next project's use repairs it as a lookup would.
TEST_F(WriteTransactions, AnotherConnectionsCommitIsSeenByTheNextProject) {
  const auto first = folder_at("/music/First Project");
  const auto second = folder_at("/music/Second Project");
  write::ProjectWriter writer(lib);
  ASSERT_TRUE(writer.upsert(ok_write(m, first, catalog), 1000));
  const char* kick = "SELECT quote(resolved_path) || ' ' || exists_on_disk FROM samples WHERE identity = 'sig:10:1'";
  ASSERT_EQ(text(lib.conn(), kick), "'/s/Kick.wav' 1");
  {
    auto other = library_test::raw(path);
    other.exec("UPDATE samples SET resolved_path = NULL, exists_on_disk = 0 WHERE identity = 'sig:10:1'");
  }
  // The use of Kick.wav is the same in both projects. Had the writer relied on its kept copy, path
  // and presence would look right already and the row would stay at NULL and 0.
  ASSERT_TRUE(writer.upsert(ok_write(m, second, catalog), 1000));
  EXPECT_EQ(text(lib.conn(), kick), "'/s/Kick.wav' 1");
}

// Another connection holds the write lock (a background pass over a folder
// just added, the analysis run) while a write that reads before it writes
// begins: the write waits for the other to commit instead of failing at once,
// which lost a scan's projects and failed the user's edits.
TEST_F(WriteTransactions, WaitForAnotherConnectionsWrite) {
  const auto folder = folder_at("/music/Song Project");
  const auto project_write = [&](std::int64_t at) {
    const auto id = write::upsert_project(lib, ok_write(m, folder, catalog), at);
    return id ? library::Result<void>() : std::unexpected(id.error());
  };
  ASSERT_TRUE(project_write(1000));
  const auto playlist = library::playlists::create_playlist(lib, library::playlists::PlaylistKind::project, "Finals");
  ASSERT_TRUE(playlist) << playlist.error().message();
  const std::int64_t project = scalar(lib.conn(), "SELECT id FROM projects");

  const std::vector<std::pair<const char*, std::function<library::Result<void>()>>> writes = {
      {"a project rewrite", [&] { return project_write(2000); }},
      {"adding to a playlist",
       [&] {
         const std::int64_t ids[] = {project};
         const auto added = library::playlists::add_items(lib, playlist->id, ids);
         return added ? library::Result<void>() : std::unexpected(added.error());
       }},
  };
  for (const auto& [what, run] : writes) {
    // The other connection commits once this one is seen waiting (or after
    // ten seconds, should it never wait).
    std::atomic<bool> waiting{false};
    // The handler runs when this connection meets a lock, which makes the waiting visible to the
    // other thread. It is a plain C callback, so the lambda captures nothing and gets the flag
    // through the pointer. It sleeps 1 ms a try and gives up after 10000, so a lock that is not
    // released fails the write instead of hanging the test.
    sqlite3_busy_handler(
        lib.conn().getHandle(),
        [](void* flag, int tries) -> int {
          static_cast<std::atomic<bool>*>(flag)->store(true);
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
          return tries < 10000;
        },
        &waiting);
    auto other = library_test::raw(path);
    other.exec("BEGIN IMMEDIATE");
    other.exec("UPDATE projects SET name = name");
    // The main thread leaves other alone from here until the join, so the connection is used by
    // one thread at a time.
    std::thread committer([&] {
      for (int i = 0; i < 10000 && !waiting; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      other.exec("COMMIT");
    });
    const auto r = run();
    // If the write came back without waiting, this releases the committer from its loop. The join
    // must come before other and waiting go out of scope.
    waiting = true;
    committer.join();
    // A connection has one busy handler, and setting a timeout replaces it. That has to happen
    // before the round ends, because the old handler points to waiting, a local of this round.
    sqlite3_busy_timeout(lib.conn().getHandle(), 5000);
    EXPECT_TRUE(r) << what << ": " << r.error().message();
  }
  EXPECT_EQ(scalar(lib.conn(), "SELECT scanned_at FROM projects"), 2000);
  EXPECT_EQ(scalar(lib.conn(), "SELECT count(*) FROM playlist_items"), 1);
}

TEST(WriteProject, TempoColumns) {
  auto lib = Library::in_memory().value();
  auto catalog = empty_catalog();
  auto folder = folder_at("/t");
  model::ProjectModel m;
  m.set.tempo = 100;
  // min, max and count are set by hand and do not follow from the events, so the result shows
  // which column comes from where. The infinite max must end as NULL, since it is no usable tempo.
  auto write_tempo = [&](std::vector<model::TempoEvent> events) {
    model::TempoAutomation a;
    a.events = std::move(events);
    a.min = 90;
    a.max = std::numeric_limits<double>::infinity();
    a.count = 9;
    m.set.tempo_automation = a;
    write::ProjectWrite r;
    r.status = "ok";
    r.project_model = &m;
    r.project_folder = &folder;
    r.plugin_catalogue = &catalog;
    EXPECT_TRUE(write::upsert_project(lib, r, 0));
    return text(lib.conn(), "SELECT tempo_automated || ' ' || coalesce(tempo_at_start, 'null') || ' ' || "
                            "coalesce(tempo_min, 'null') || ' ' || coalesce(tempo_max, 'null') || ' ' || "
                            "coalesce(tempo_events_json, 'null') FROM projects");
  };
  // Of the two events at time 0 the later one, 122, is the tempo at the start. total is the count
  // of 9, not the number of events listed.
  EXPECT_EQ(write_tempo({{0, 120}, {0, 122}, {16, 140}}),
            "1 122.0 90.0 null {\"events\":[{\"t\":0.0,\"bpm\":120.0},{\"t\":0.0,\"bpm\":122.0},{\"t\":16.0,\"bpm\":140.0}],"
            "\"total\":9}");
  // With no event at 0 the first one, 130 at time 4, gives the start. The first 18 characters
  // cover the four columns before the JSON.
  EXPECT_EQ(write_tempo({{4, 130}, {8, 131.5}}).substr(0, 18), "1 130.0 90.0 null ");
  // A time that is NaN and a tempo that is infinite make both events unusable, so the set counts
  // as not automated, with no start and no JSON; min is still stored.
  EXPECT_EQ(write_tempo({{std::nan(""), 120}, {4, std::numeric_limits<double>::infinity()}}), "0 null 90.0 null null");
}

TEST(WriteSetFiles, MainFromBackupsAndMovingBetweenProjects) {
  auto lib = Library::in_memory().value();
  auto& db = lib.conn();
  db.exec("INSERT INTO projects(id, root_path, name, status, scanned_at, engine_version) VALUES "
          "(1, '/a', 'a', 'ok', 0, '0.1.0'), (2, '/b', 'b', 'ok', 0, '0.1.0')");
  als_core::project::ProjectFolder a;
  a.main_set = set_file("/a/Backup/S [2024-01-01 101010].als");
  a.main_is_backup = true;
  // The main set is also in the list of backups. It must end as one row with both flags, hence 2
  // rows and the text 11.
  a.backups = {set_file("/a/Backup/S [2023-01-01 101010].als"), *a.main_set};
  ASSERT_TRUE(write::refresh_set_files(lib, 1, a));
  EXPECT_EQ(scalar(db, "SELECT count(*) FROM set_files"), 2);
  EXPECT_EQ(text(db, "SELECT is_main || is_backup FROM set_files WHERE path LIKE '%2024%'"), "11");

  als_core::project::ProjectFolder b;
  // Project 2 now lists the 2023 file as a normal set. The row for that path moves over instead of
  // being doubled, and loses its backup flag.
  b.sets = {a.backups[0]};
  ASSERT_TRUE(write::refresh_set_files(lib, 2, b));
  EXPECT_EQ(scalar(db, "SELECT project_id FROM set_files WHERE path LIKE '%2023%'"), 2);
  EXPECT_EQ(text(db, "SELECT is_backup FROM set_files WHERE path LIKE '%2023%'"), "0");
}

// ---- plugins rows ----

plugin_db::scan_db::ScanDbPlugin live_plugin(std::string id, std::int64_t module, std::string name = "Synth") {
  plugin_db::scan_db::ScanDbPlugin p;
  p.dev_identifier = std::move(id);
  p.module_id = module;
  p.name = std::move(name);
  p.vendor = "Maker";
  p.version = "2.0";
  p.subcategories = {"Synth"};
  return p;
}

TEST(WritePlugins, CatalogueIdentityAndNoDowngrade) {
  testing_support::TempDir dir;
  // The module file is really created, so the catalog finds it at its path and the row gets
  // installed 1.
  const auto module = dir.write("VST/Synth.vst", "");
  plugin_db::scan_db::ScanDb db;
  db.modules = {{.module_id = 1, .path = module.string(), .arch = 0, .processor = 0, .scan_state = "", .fingerprint = ""}};
  db.plugins = {live_plugin("device:vst:instr:1234?n=Synth%20Pro", 1)};
  auto catalog = PluginCatalog::from_parts(&db, {}, {}, false);
  catalog.probe_locations_in(0, 0, {}, dir / "Volumes");
  auto lib = Library::in_memory().value();
  auto& conn = lib.conn();

  // The set and the catalog disagree on the kind, audiofx against instr, and on the name. Format
  // and the id 1234 still make them the same plug-in, and the row takes the identifier and the
  // facts of the catalog.
  model::PluginInfo set_plugin;
  set_plugin.format = model::PluginFormat::Vst2;
  set_plugin.unique_id = 1234;
  set_plugin.name = "Old Name";
  set_plugin.dev_identifier = "device:vst:audiofx:1234?n=Old%20Name";
  write::IdentifierCache cache;
  ASSERT_TRUE(write::upsert_plugin(conn, cache, set_plugin, catalog).value());
  EXPECT_EQ(text(conn, "SELECT dev_identifier || '|' || name || '|' || vendor || '|' || version || '|' || category || "
                       "'|' || installed || '|' || catalog_source FROM plugins"),
            "device:vst:instr:1234?n=Synth%20Pro|Synth|Maker|2.0|Synth|1|scan_db");

  // Another machine's catalog does not know it: only empty columns would be filled.
  auto elsewhere = empty_catalog();
  set_plugin.vendor = "Someone";
  set_plugin.dev_identifier = "device:vst:instr:1234?n=Synth%20Pro";
  write::IdentifierCache fresh;
  ASSERT_TRUE(write::upsert_plugin(conn, fresh, set_plugin, elsewhere));
  EXPECT_EQ(text(conn, "SELECT name || '|' || vendor || '|' || installed || '|' || catalog_source FROM plugins"),
            "Synth|Maker|1|scan_db");

  // Unknown everywhere and without an identifier: not stored.
  model::PluginInfo anonymous;
  write::IdentifierCache third;
  EXPECT_EQ(write::upsert_plugin(conn, third, anonymous, elsewhere).value(), std::nullopt);
}

TEST(WritePlugins, UnknownPluginOnDisconnectedDriveKeepsFacts) {
  testing_support::TempDir dir;
  // Volumes exists but Away in it does not, as with a drive that is unplugged. The catalog then
  // cannot tell a removed plug-in from an unreachable one, so installed stays 1 and the version
  // stays 1.0 instead of 2.0.
  dir.mkdir("Volumes");
  plugin_db::scan_db::ScanDb db;
  db.modules = {{.module_id = 1, .path = (dir / "Volumes/Away/Synth.vst3").string(), .arch = 0, .processor = 0,
                 .scan_state = "", .fingerprint = ""}};
  db.plugins = {live_plugin("device:vst3:instr:aaaa", 1)};
  auto catalog = PluginCatalog::from_parts(&db, {}, {}, false);
  catalog.probe_locations_in(0, 0, {}, dir / "Volumes");
  // All three sources count as complete, so it is the absent drive that keeps reconcile_plugins
  // from marking the row.
  catalog.scan_db_complete = catalog.au_complete = catalog.bundles_complete = true;
  auto lib = Library::in_memory().value();
  auto& conn = lib.conn();
  conn.exec("INSERT INTO plugins(dev_identifier, name, vendor, version, format, installed, catalog_source) VALUES "
            "('device:vst3:instr:aaaa', 'Synth', 'Maker', '1.0', 'vst3', 1, 'scan_db')");
  model::PluginInfo p;
  p.format = model::PluginFormat::Vst3;
  p.name = "Set Name";
  p.dev_identifier = "device:vst3:instr:aaaa";
  write::IdentifierCache cache;
  ASSERT_TRUE(write::upsert_plugin(conn, cache, p, catalog));
  EXPECT_EQ(text(conn, "SELECT name || '|' || version || '|' || installed FROM plugins"), "Synth|1.0|1");
  EXPECT_EQ(write::reconcile_plugins(conn, catalog).value(), (write::ReconcileOutcome{0, 0}));
  EXPECT_EQ(scalar(conn, "SELECT installed FROM plugins"), 1);
}

TEST(WritePlugins, ReconcileGuardsAgainstMassRemoval) {
  auto lib = Library::in_memory().value();
  auto& conn = lib.conn();
  for (int i = 0; i < 30; ++i)
    conn.exec("INSERT INTO plugins(dev_identifier, name, format, installed, catalog_source) VALUES "
              "('device:vst:instr:" + std::to_string(i) + "', 'P', 'vst2', 1, 'scan_db')");
  // One row comes from another source and one is native without a source. They show that the limit
  // is kept per source and that native devices are not marked for being absent from the catalog.
  conn.exec("INSERT INTO plugins(dev_identifier, name, format, installed, catalog_source) VALUES "
            "('device:vst3:audiofx:gone', 'B', 'vst3', 1, 'bundle_scan'), "
            "('device:ableton:instr:Simpler', 'Simpler', 'native', 1, NULL)");
  testing_support::TempDir dir;
  const auto module = dir.write("P.vst", "");
  auto catalog_without = [&](int gone) {
    plugin_db::scan_db::ScanDb db;
    db.modules = {{.module_id = 1, .path = module.string(), .arch = 0, .processor = 0, .scan_state = "", .fingerprint = ""}};
    // The first plug-ins are left out, so catalog_without(7) lists 7 to 29 and rows 0 to 6 look
    // removed.
    for (int i = gone; i < 30; ++i) db.plugins.push_back(live_plugin("device:vst:instr:" + std::to_string(i), 1, "P"));
    auto c = PluginCatalog::from_parts(&db, {}, {}, false);
    c.probe_locations_in(0, 0, {}, dir / "Volumes");
    c.scan_db_complete = c.au_complete = c.bundles_complete = true;
    return c;
  };
  // 7 of 30 gone is more than max(5, 30 / 5): none is marked; the bundle row is.
  auto seven = catalog_without(7);
  auto r = write::reconcile_plugins(conn, seven).value();
  EXPECT_EQ(r.held_back, 7);
  EXPECT_EQ(scalar(conn, "SELECT count(*) FROM plugins WHERE installed = 0"), 1);
  EXPECT_EQ(scalar(conn, "SELECT installed FROM plugins WHERE format = 'native'"), 1);

  // Malformed rows hold the whole scan-database source back.
  auto six = catalog_without(6);
  six.scan_db_complete = false;
  EXPECT_EQ(write::reconcile_plugins(conn, six).value().held_back, 0);
  EXPECT_EQ(scalar(conn, "SELECT count(*) FROM plugins WHERE installed = 0"), 1);

  six.scan_db_complete = true;
  r = write::reconcile_plugins(conn, six).value();
  EXPECT_EQ(r.held_back, 0);
  EXPECT_GE(r.changed, 6);  // the six, plus the facts the catalog adds to the others
  EXPECT_EQ(scalar(conn, "SELECT count(*) FROM plugins WHERE installed = 0"), 7);
  EXPECT_EQ(write::reconcile_plugins(conn, six).value(), (write::ReconcileOutcome{0, 0}));
}

// The shared rows (samples, plugins, presets) are only updated when a write
// would change them. A rewrite of the same project updates none of them, and
// a rewrite after any one of their columns was changed behind the writer's
// back brings that column back to what a write gives.
TEST(WriteProject, SharedRowsChangeOnlyWhenAWriteWouldChangeThem) {
  testing_support::TempDir dir;
  const auto module = dir.write("VST/Synth.vst", "");
  // The catalog knows 777 but not 1234, so one vst2 row has a catalog_source and the other is
  // filled from the set alone. The tampering statements tell them apart by that column.
  plugin_db::scan_db::ScanDb scan_db;
  scan_db.modules = {{.module_id = 1, .path = module.string(), .arch = 0, .processor = 0, .scan_state = "", .fingerprint = ""}};
  scan_db.plugins = {live_plugin("device:vst:instr:777?n=Known", 1, "Known")};
  auto catalog = PluginCatalog::from_parts(&scan_db, {}, {}, false);
  catalog.probe_locations_in(0, 0, {}, dir / "Volumes");
  auto lib = Library::in_memory().value();
  auto& db = lib.conn();

  model::ProjectModel m = small_model();
  // The 1234 row can get a vendor only from the set. Without one, setting the column to NULL
  // further down would change nothing.
  for (auto& d : m.devices)
    if (d.plugin) d.plugin->vendor = "Synth Maker";
  m.sample_uses[0].duration_seconds = 1.25;
  m.sample_uses[0].sample_rate = 44100;
  auto add = [&](model::DeviceKind kind, std::string cls) -> model::Device& {
    model::Device d;
    d.idx = m.devices.size();
    d.kind = kind;
    d.class_name = std::move(cls);
    d.track_idx = 0;
    m.devices.push_back(std::move(d));
    return m.devices.back();
  };
  auto& known = add(model::DeviceKind::Plugin, "PluginDevice");
  known.plugin = model::PluginInfo{};
  known.plugin->format = model::PluginFormat::Vst2;
  known.plugin->unique_id = 777;
  known.plugin->name = "Known";
  known.plugin->dev_identifier = "device:vst:instr:777?n=Known";
  auto& rack = add(model::DeviceKind::Native, "Reverb");
  rack.preset_path = "/Presets/Warm Room.adv";
  rack.preset_ref = model::PresetRef{};
  rack.preset_ref->source = "user";
  rack.preset_ref->resolution = model::PresetResolution{};
  rack.preset_ref->resolution->value = model::PresetResolution::Resolved{"/Presets/Warm Room.adv"};
  auto& synth = m.devices[0];
  synth.plugin_preset = als_core::plugin_preset::PluginPreset{};
  synth.plugin_preset->route = als_core::plugin_preset::Route::serum1_vst2_chunk;
  synth.plugin_preset->name = "Growl";
  synth.plugin_preset->author = "Someone";
  synth.plugin_preset->description = "Low";
  synth.plugin_preset->category = "Bass";
  synth.plugin_preset->tags = {"dark"};
  synth.plugin_preset->path = "/Serum/Growl.fxp";

  auto folder = folder_at("/music/Song Project");
  // The time is 1000 on each call, so a repeat is the same write in every respect. A failing
  // ASSERT_TRUE leaves only this lambda, and it is allowed here because the lambda returns void.
  auto write_it = [&] {
    const auto id = write::upsert_project(lib, ok_write(m, folder, catalog), 1000);
    ASSERT_TRUE(id) << id.error().message();
  };
  // Covers the content of the three tables but not their ids. quote() keeps a NULL column from
  // turning the whole text into NULL and shows NULL and an empty string as different.
  const std::string shared =
      "SELECT (SELECT group_concat(quote(identity) || quote(file_name) || quote(size) || quote(crc) || "
      "quote(duration_seconds) || quote(sample_rate) || quote(resolved_path) || quote(exists_on_disk), ';') FROM "
      "(SELECT * FROM samples ORDER BY id)) || '#' || (SELECT group_concat(quote(dev_identifier) || quote(name) || "
      "quote(vendor) || quote(version) || quote(format) || quote(category) || quote(is_instrument) || quote(installed) "
      "|| quote(catalog_source), ';') FROM (SELECT * FROM plugins ORDER BY id)) || '#' || (SELECT "
      "group_concat(quote(identity) || quote(name) || quote(kind) || quote(device_class) || quote(plugin_id) || "
      "quote(vendor) || quote(source) || quote(file_path) || quote(path_relative) || quote(exists_on_disk) || "
      "quote(name_source) || quote(resolved_path) || quote(preset_form) || quote(author) || quote(description) || "
      "quote(category) || quote(vendor_tags), ';') FROM (SELECT * FROM presets ORDER BY id))";
  write_it();
  const std::string written = text(db, shared);
  // Makes sure that the text holds a plug-in preset, a device preset and a catalog plug-in, so
  // that the comparisons below cover all three.
  ASSERT_NE(written.find("'Growl'"), std::string::npos);
  ASSERT_NE(written.find("'Warm Room'"), std::string::npos);
  ASSERT_NE(written.find("'scan_db'"), std::string::npos);

  // The triggers fire for each updated row, even when the new values equal the old ones. A count
  // of 0 therefore means that no UPDATE touched a row, not merely that the text is the same.
  db.exec("CREATE TEMP TABLE updates(n INTEGER)");
  for (const char* table : {"samples", "plugins", "presets"})
    db.exec(std::string("CREATE TEMP TRIGGER count_") + table + " AFTER UPDATE ON main." + table +
            " BEGIN INSERT INTO updates VALUES (1); END");
  write_it();
  EXPECT_EQ(scalar(db, "SELECT count(*) FROM updates"), 0);
  EXPECT_EQ(text(db, shared), written);

  // Each statement spoils one column, in rows picked by their kind: signature or path sample,
  // catalog or set plug-in, native device, device or plug-in preset. A column added to these
  // tables needs its statement here and its place in the query above.
  const char* tampering[] = {
      "UPDATE samples SET duration_seconds = NULL WHERE identity LIKE 'sig:%'",
      "UPDATE samples SET sample_rate = NULL WHERE identity LIKE 'sig:%'",
      "UPDATE samples SET resolved_path = '/elsewhere.wav' WHERE identity LIKE 'sig:%'",
      "UPDATE samples SET exists_on_disk = 0 WHERE identity LIKE 'sig:%'",
      "UPDATE samples SET exists_on_disk = NULL WHERE identity LIKE 'path:%'",
      "UPDATE plugins SET name = 'x' WHERE catalog_source IS NOT NULL",
      "UPDATE plugins SET vendor = 'x' WHERE catalog_source IS NOT NULL",
      "UPDATE plugins SET version = NULL WHERE catalog_source IS NOT NULL",
      "UPDATE plugins SET category = 'x' WHERE catalog_source IS NOT NULL",
      "UPDATE plugins SET is_instrument = 0 WHERE catalog_source IS NOT NULL",
      "UPDATE plugins SET installed = 0 WHERE catalog_source IS NOT NULL",
      "UPDATE plugins SET catalog_source = 'au_plist' WHERE catalog_source IS NOT NULL",
      "UPDATE plugins SET vendor = NULL WHERE format = 'vst2' AND catalog_source IS NULL",
      "UPDATE plugins SET is_instrument = NULL WHERE format = 'vst2' AND catalog_source IS NULL",
      "UPDATE plugins SET name = 'x' WHERE format = 'native'",
      "UPDATE plugins SET vendor = 'x' WHERE format = 'native'",
      "UPDATE plugins SET is_instrument = 1 WHERE dev_identifier LIKE '%Reverb%'",
      "UPDATE plugins SET installed = NULL WHERE format = 'native'",
      "UPDATE presets SET name = 'x' WHERE kind = 'device'",
      "UPDATE presets SET kind = 'rack' WHERE kind = 'device'",
      "UPDATE presets SET source = 'x' WHERE kind = 'device'",
      "UPDATE presets SET file_path = 'x' WHERE kind = 'device'",
      "UPDATE presets SET path_relative = 1 WHERE kind = 'device'",
      "UPDATE presets SET exists_on_disk = 0 WHERE kind = 'device'",
      "UPDATE presets SET device_class = NULL WHERE kind = 'device'",
      "UPDATE presets SET resolved_path = 'x' WHERE kind = 'device'",
      "UPDATE presets SET preset_form = 'default' WHERE kind = 'device'",
      "UPDATE presets SET name = 'x' WHERE kind = 'plugin'",
      "UPDATE presets SET name_source = 'x' WHERE kind = 'plugin'",
      "UPDATE presets SET plugin_id = NULL WHERE kind = 'plugin'",
      "UPDATE presets SET vendor = '' WHERE kind = 'plugin'",
      "UPDATE presets SET file_path = 'x' WHERE kind = 'plugin'",
      "UPDATE presets SET author = 'x' WHERE kind = 'plugin'",
      "UPDATE presets SET description = NULL WHERE kind = 'plugin'",
      "UPDATE presets SET category = 'x' WHERE kind = 'plugin'",
      "UPDATE presets SET vendor_tags = 'x' WHERE kind = 'plugin'",
  };
  for (const char* tamper : tampering) {
    db.exec(tamper);
    // Without a visible change the rest of the round would pass without testing anything.
    ASSERT_NE(text(db, shared), written) << tamper;
    // The spoiling update has set off the trigger itself, so its entry is removed before the write
    // that is to be counted.
    db.exec("DELETE FROM updates");
    write_it();
    EXPECT_EQ(text(db, shared), written) << tamper;
    EXPECT_GE(scalar(db, "SELECT count(*) FROM updates"), 1) << tamper;
  }
}

}  // namespace
