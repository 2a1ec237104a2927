// The schema steps that move data, each run on a library that stopped just
// before it and holds rows written the way that older build wrote them.
#include "fixtures.hpp"
#include "testing/temp_dir.hpp"

namespace {

using library::Library;
using library::LibraryError;
using library_test::build_at;
using library_test::raw;
using library_test::scalar;
using library_test::text;

// Each test builds a database at an earlier schema version here, fills it through db(), then calls
// open() to run the remaining steps. The member order matters: path is initialised from tmp, so
// tmp has to be declared first, and the constructor body builds the file only once both exist.
struct OldLibrary {
  testing_support::TempDir tmp;
  std::filesystem::path path = tmp / "library.db";
  explicit OldLibrary(int version) { build_at(path, version); }
  // Returns a new connection by value on each call. The tests hold it in an inner block so that it
  // is closed before open() starts migrating the same file.
  SQLite::Database db() { return raw(path); }
  Library open() {
    auto lib = Library::open(path);
    // The error text is only built when the check fails, since a successful result holds no error
    // to read.
    EXPECT_TRUE(lib) << lib.error().to_string();
    return std::move(*lib);
  }
};

// The default engine string is the base that the marker tests look for: steps append suffixes such
// as +pre-v26 to it, so changing it changes their expected strings.
void add_project(SQLite::Database& db, int id, const std::string& root, const std::string& engine = "0.1.0") {
  SQLite::Statement s(db,
                      "INSERT INTO projects(id, root_path, name, status, scanned_at, engine_version) "
                      "VALUES (?1, ?2, ?3, 'ok', 0, ?4)");
  s.bind(1, id);
  s.bind(2, root);
  // The name is what follows the last slash, so "/music/One Project" is stored as "One Project".
  // Without a slash, rfind gives npos, adding 1 wraps to 0, and the whole root becomes the name.
  s.bind(3, root.substr(root.rfind('/') + 1));
  s.bind(4, engine);
  s.exec();
}

// The row always goes on track 0, so idx alone has to tell the devices of one project apart.
// Leaving out preset_path or plugin_id stores NULL, which the steps treat differently from a given
// value.
void add_device(SQLite::Database& db, int project, int idx, const std::string& cls, const std::string& kind,
                const char* preset_path = nullptr, std::optional<int> plugin_id = std::nullopt) {
  SQLite::Statement s(db,
                      "INSERT INTO devices(project_id, track_idx, idx, class, kind, plugin_id, preset_path) "
                      "VALUES (?1, 0, ?2, ?3, ?4, ?5, ?6)");
  s.bind(1, project);
  s.bind(2, idx);
  s.bind(3, cls);
  s.bind(4, kind);
  // Calling bind with only an index binds NULL, so a device without a plugin gets a real NULL and
  // not 0, which would be read as an id.
  if (plugin_id) s.bind(5, *plugin_id);
  else s.bind(5);
  if (preset_path) s.bind(6, preset_path);
  else s.bind(6);
  s.exec();
}

// ---------------------------------------------------------------- step 7

TEST(Step7, PresetsFromStoredDevicesAndPlaylistsRebuiltInPlace) {
  OldLibrary old(6);
  {
    auto db = old.db();
    add_project(db, 1, "/music/One Project");
    add_project(db, 2, "/music/Two Project");
    add_project(db, 3, "/music/Empty Project");
    // Devices 0 and 2 of project 1 differ only in letter case, and so do device 1 and the device
    // of project 2. Together with the relative path of device 3, five devices therefore lead to
    // three presets. The .wav path of device 4 and the missing path of device 5 lead to none.
    add_device(db, 1, 0, "InstrumentGroupDevice", "rack", "/Users/me/Racks/Bass Rack.adg");
    add_device(db, 1, 1, "Reverb", "native", "/Users/me/Presets/Big Hall.ADV");
    add_device(db, 1, 2, "AudioEffectGroupDevice", "rack", "/USERS/me/racks/bass rack.adg");
    add_device(db, 1, 3, "Reverb", "native", "Presets/Small Room.adv");
    add_device(db, 1, 4, "Simpler", "native", "/x/kick.wav");
    add_device(db, 1, 5, "Eq8", "native");
    add_device(db, 2, 0, "Reverb", "native", "/Users/me/Presets/Big Hall.adv");
    db.exec(R"(
INSERT INTO playlists(id, kind, name, folder_path, created_at, updated_at) VALUES
  (5, 'project', 'Faves', NULL, 10, 11), (9, 'plugin', 'Synths', NULL, 12, 13), (12, 'sample', 'Kicks', '/pl/Kicks', 14, 15);
INSERT INTO playlist_items(playlist_id, entity_id, entity_key, label, position, added_at) VALUES
  (5, 1, '/music/One Project', 'One', 0, 20), (12, 3, 'sig:1:2', 'kick', 0, 21), (12, 4, 'sig:3:4', 'snare', 1, 22);
)");
  }
  // The counter has to exist before the library is opened, because it is the opening that runs the
  // steps it counts.
  library_test::StepCounter steps;
  auto lib = old.open();
  EXPECT_EQ(steps[7], 1);
  auto& db = lib.conn();
  // Foreign key enforcement is a setting of the connection, so this checks that the connection is
  // handed over with it on after playlists has been rebuilt.
  EXPECT_EQ(scalar(db, "PRAGMA foreign_keys"), 1);
  // Playlist ids are compared along with names and times because playlist_items refers to them.
  // The gaps in 5, 9 and 12 would show up if the rebuild renumbered the rows.
  EXPECT_EQ(text(db, "SELECT group_concat(id || ':' || kind || ':' || name || ':' || ifnull(folder_path, '-') || ':' || "
                     "created_at || ':' || updated_at, ' ') FROM (SELECT * FROM playlists ORDER BY id)"),
            "5:project:Faves:-:10:11 9:plugin:Synths:-:12:13 12:sample:Kicks:/pl/Kicks:14:15");
  // All three items must outlive the rebuild of the table they point to; a cascading delete during
  // the swap would leave 0.
  EXPECT_EQ(scalar(db, "SELECT count(*) FROM playlist_items"), 3);
  // The kind 'preset' is accepted only after step 7. The same kind is refused at version 6, as the
  // test of the failed step checks.
  db.exec("INSERT INTO playlists(kind, name, created_at, updated_at) VALUES ('preset', 'Pads', 1, 1)");
  db.exec("PRAGMA foreign_key_check");

  // One row per identity; case-folded paths meet, relative ones stay apart.
  EXPECT_EQ(text(db, "SELECT group_concat(identity || '|' || name || '|' || kind || '|' || ifnull(device_class, '-') || "
                     "'|' || path_relative || '|' || source || '|' || ifnull(exists_on_disk, '-'), ' ; ') "
                     "FROM (SELECT * FROM presets ORDER BY identity)"),
            "adg:/users/me/racks/bass rack.adg|Bass Rack|rack|InstrumentGroupDevice|0|unknown|- ; "
            "adv:/users/me/presets/big hall.adv|Big Hall|device|Reverb|0|unknown|- ; "
            "advrel:presets/small room.adv|Small Room|device|Reverb|1|unknown|-");
  // Uses are counted per device, not per preset: devices 0 and 2 of project 1 share one rack
  // preset but keep a row each, which gives five uses for three presets.
  EXPECT_EQ(text(db, "SELECT group_concat(project_id || '/' || device_idx, ' ') FROM "
                     "(SELECT * FROM preset_uses ORDER BY project_id, device_idx)"),
            "1/0 1/1 1/2 1/3 2/0");
  EXPECT_EQ(scalar(db, "SELECT count(*) FROM preset_uses WHERE project_id = 3"), 0);
  // Step 23 tagged what step 7 found.
  EXPECT_EQ(text(db, "SELECT slug || '/' || tier FROM preset_tags WHERE entity_key = 'adg:/users/me/racks/bass rack.adg'"),
            "bass/code");
}

TEST(Step7, DanglingPlaylistItemStopsTheStep) {
  OldLibrary old(6);
  {
    auto db = old.db();
    // Enforcement is turned off on this connection so that an item can be stored for playlist 99,
    // which does not exist. With it on, the insert itself would fail and the step would never meet
    // the bad row.
    db.exec("PRAGMA foreign_keys = OFF");
    db.exec("INSERT INTO playlist_items(playlist_id, entity_id, entity_key, label, position, added_at) "
            "VALUES (99, 1, 'k', 'gone', 0, 0)");
  }
  // Opened directly and not through old.open(), because that helper expects success and this test
  // needs the error.
  auto lib = Library::open(old.path);
  ASSERT_FALSE(lib);
  ASSERT_TRUE(lib.error().is<LibraryError::Message>());
  EXPECT_EQ(lib.error().to_string(), "presets migration (v7) left a dangling foreign key");
  auto db = old.db();
  // The version stays at 6 and neither new table is left behind, so a failed step is undone as a
  // whole and the next open starts from the same state.
  EXPECT_EQ(scalar(db, "PRAGMA user_version"), 6);
  EXPECT_EQ(scalar(db, "SELECT count(*) FROM sqlite_master WHERE name IN ('presets', 'playlists_v7')"), 0);
  // The rebuilt playlists table would take this kind, so the exception shows that the version 6
  // table, with its narrower rule, is still in place.
  EXPECT_THROW(db.exec("INSERT INTO playlists(kind, name, created_at, updated_at) VALUES ('preset', 'x', 0, 0)"),
               SQLite::Exception);
}

// ---------------------------------------------------------------- step 8

TEST(Step8, NativeDevicesPointAtNativePluginRows) {
  OldLibrary old(7);
  {
    auto db = old.db();
    add_project(db, 1, "/music/One");
    add_project(db, 2, "/music/Two");
    // Row 4 already has the identifier of the native Reverb but other details, and plugin_count is
    // set to 7 for both projects. Neither can match the expected values unless the step rewrites
    // it.
    db.exec(R"(
INSERT INTO plugins(id, dev_identifier, name, vendor, format, installed) VALUES
  (3, 'device:vst:instr:1?n=Foo', 'Foo', 'Foo Co', 'vst2', 1),
  (4, 'device:ableton:audiofx:Reverb', 'Old Name', 'Someone', 'native', 0);
UPDATE projects SET plugin_count = 7;
)");
    add_device(db, 1, 0, "Reverb", "native");
    add_device(db, 1, 1, "Operator", "native");
    add_device(db, 1, 2, "FooDevice", "native", nullptr, 3);
    add_device(db, 1, 3, "PluginDevice", "plugin", nullptr, 3);
    add_device(db, 2, 0, "Reverb", "native");
  }
  library_test::StepCounter steps;
  auto lib = old.open();
  EXPECT_EQ(steps[8], 1);
  auto& db = lib.conn();
  // The existing row is updated under its own id: 'Old Name' becomes 'Reverb', the vendor is
  // replaced and installed goes from 0 to 1.
  EXPECT_EQ(text(db, "SELECT name || '|' || vendor || '|' || format || '|' || installed || '|' || is_instrument "
                     "FROM plugins WHERE id = 4"),
            "Reverb|Ableton|native|1|0");
  // Operator had no plugin row, so one is added. It is filed as an instrument both in the
  // identifier (instr) and in is_instrument, while Reverb is an audiofx with 0.
  EXPECT_EQ(text(db, "SELECT dev_identifier || '|' || name || '|' || vendor || '|' || installed || '|' || is_instrument || "
                     "'|' || ifnull(catalog_source, '-') FROM plugins WHERE dev_identifier LIKE '%Operator'"),
            "device:ableton:instr:Operator|Operator|Ableton|1|1|-");
  EXPECT_EQ(scalar(db, "SELECT count(*) FROM devices WHERE class = 'Reverb' AND plugin_id = 4"), 2);
  // A native device that already has a plugin_id keeps it, and no native row is made for its
  // class. Only devices without a link are given one.
  EXPECT_EQ(scalar(db, "SELECT plugin_id FROM devices WHERE class = 'FooDevice'"), 3);
  EXPECT_EQ(scalar(db, "SELECT count(*) FROM plugins WHERE dev_identifier LIKE '%FooDevice%'"), 0);
  // Native plugins do not count. Project 1 has two native devices linked to native rows and two
  // devices on plugin 3, which gives 1; project 2 has only Reverb, which gives 0.
  EXPECT_EQ(text(db, "SELECT group_concat(plugin_count, ',') FROM (SELECT plugin_count FROM projects ORDER BY id)"), "1,0");
}

// ---------------------------------------------------------------- steps 9 and 12

TEST(Steps9And12, PresetFileStateAndNativeInstalledFlags) {
  OldLibrary old(8);
  {
    auto db = old.db();
    // Preset a is the only one with both a path and exists_on_disk = 1. The others each lack one
    // condition: b has NULL, c has 0, and d has no path although it is marked as existing.
    db.exec(R"(
INSERT INTO presets(id, identity, name, kind, source, file_path, exists_on_disk, name_source, confidence) VALUES
  (1, 'a', 'A', 'device', 'user', '/a.adv', 1, 'preset_file', 1.0),
  (2, 'b', 'B', 'device', 'user', '/b.adv', NULL, 'preset_file', 1.0),
  (3, 'c', 'C', 'device', 'factory', '/c.adv', 0, 'preset_file', 1.0),
  (4, 'd', 'D', 'device', 'pack', NULL, 1, 'preset_file', 1.0);
INSERT INTO plugins(dev_identifier, name, format, installed) VALUES
  ('device:ableton:audiofx:Eq8', 'EQ Eight', 'native', NULL),
  ('device:ableton:audiofx:Gate', 'Gate', 'native', 0),
  ('device:vst:audiofx:5?n=X', 'X', 'vst2', 0);
)");
  }
  auto lib = old.open();
  auto& db = lib.conn();
  // The value written as file_path is read back as resolved_path. Only a keeps its path and
  // source; b, c and d fall back to source unknown with NULL for path and existence, even where 0
  // or 1 was stored before.
  EXPECT_EQ(text(db, "SELECT group_concat(identity || ':' || ifnull(resolved_path, '-') || ':' || source || ':' || "
                     "ifnull(exists_on_disk, '-') || ':' || preset_form, ' ') FROM (SELECT * FROM presets ORDER BY id)"),
            "a:/a.adv:user:1:file b:-:unknown:-:file c:-:unknown:-:file d:-:unknown:-:file");
  // Native plugins become installed whether they held NULL or 0, while the vst2 row keeps its 0.
  // The ids follow insertion order, so the result reads Eq8, Gate, X.
  EXPECT_EQ(text(db, "SELECT group_concat(ifnull(installed, '-'), ',') FROM (SELECT * FROM plugins ORDER BY id)"),
            "1,1,0");
}

// ---------------------------------------------------------------- markers

TEST(Markers, AppendedOncePerStepInOrder) {
  OldLibrary old(3);
  {
    auto db = old.db();
    add_project(db, 1, "/music/One");
  }
  auto lib = old.open();
  // Going from version 3 to the current one runs many steps, but only some append a marker. This
  // project has no devices, so step 26, which looks at the plugins in use, adds no +pre-v26.
  EXPECT_EQ(text(lib.conn(), "SELECT engine_version FROM projects"), "0.1.0+pre-v4+pre-v5+pre-v9+pre-v11+pre-v20");
}

// ---------------------------------------------------------------- step 13

TEST(Step13, FullTextFilledFromExistingPresetsAndChains) {
  OldLibrary old(12);
  {
    auto db = old.db();
    db.exec(R"(
INSERT INTO presets(id, identity, name, kind, device_class, source, name_source, confidence) VALUES
  (1, 'x', 'Velvet Keys', 'device', 'OriginalSimpler', 'user', 'preset_file', 1.0),
  (2, 'y', 'Rusty Lead', 'device', NULL, 'user', 'preset_file', 1.0);
INSERT INTO chains(identity, name, rack_type, origin, file_path, file_size, sha256, chain_count, device_count,
  nested_rack_count, native_devices_json, chains_json, source, scanned_at, engine_version) VALUES
  ('c', 'Tape Wobble', 'audio_effect', 'user', '/r.adg', 1, 'h', 1, 1, 0, '[]', '[]', 'scan', 0, '0.1.0');
)");
  }
  auto lib = old.open();
  auto& db = lib.conn();
  // The rowid in the index equals the id of the preset, so a match can be joined back to its row.
  EXPECT_EQ(scalar(db, "SELECT rowid FROM presets_fts WHERE presets_fts MATCH 'velvet'"), 1);
  // The device class is indexed beside the name, and matching ignores case: 'originalsimpler'
  // finds OriginalSimpler.
  EXPECT_EQ(scalar(db, "SELECT rowid FROM presets_fts WHERE presets_fts MATCH 'originalsimpler'"), 1);
  EXPECT_EQ(scalar(db, "SELECT rowid FROM presets_fts WHERE presets_fts MATCH 'rusty'"), 2);
  EXPECT_EQ(scalar(db, "SELECT count(*) FROM chains_fts WHERE chains_fts MATCH 'wobble'"), 1);
  // Only the presets table is touched here, so the index has to follow the delete without help
  // from the caller; otherwise 'rusty' would still match.
  db.exec("DELETE FROM presets WHERE id = 2");
  EXPECT_EQ(scalar(db, "SELECT count(*) FROM presets_fts WHERE presets_fts MATCH 'rusty'"), 0);
  // This special insert stores no row. It makes SQLite check the index structure, and a damaged
  // index makes exec throw, which fails the test.
  db.exec("INSERT INTO presets_fts(presets_fts) VALUES ('integrity-check')");
  db.exec("INSERT INTO chains_fts(chains_fts) VALUES ('integrity-check')");
}

// ---------------------------------------------------------------- step 23

TEST(Step23, EngineTagsForExistingPresets) {
  OldLibrary old(22);
  {
    auto db = old.db();
    // p1 has only a name to go by, while p2 has a category and a name that says nothing. p3 shares
    // the word Growl with p1, so it shows whether that word alone yields a tag.
    db.exec(R"(
INSERT INTO presets(identity, name, kind, source, name_source, confidence, category, vendor_tags) VALUES
  ('p1', 'BS Reese Growl', 'plugin', 'unknown', 'state', 0.9, NULL, NULL),
  ('p2', 'Anything', 'plugin', 'unknown', 'state', 0.9, 'Synth Lead', NULL),
  ('p3', 'Deep Growl', 'plugin', 'unknown', 'state', 0.9, NULL, NULL);
)");
  }
  auto lib = old.open();
  auto& db = lib.conn();
  // The tier tells where a tag came from: p1 gets bass from its name as 'code', p2 gets both words
  // of 'Synth Lead' as 'serum', with ord counting from 0 in each preset. p3 gets no row.
  EXPECT_EQ(text(db, "SELECT group_concat(entity_key || ':' || slug || ':' || tier || ':' || ord, ' ') FROM "
                     "(SELECT * FROM preset_tags ORDER BY entity_key, ord)"),
            "p1:bass:code:0 p2:synth:serum:0 p2:lead:serum:1");
  // The tagger version is stored with the tags, so the tags of this run can be told from those of
  // another rule set.
  EXPECT_EQ(text(db, "SELECT value FROM meta WHERE key = 'preset_tagger_version'"), "1");
}

// ---------------------------------------------------------------- step 25

TEST(Step25, SorterExamplesFromOverridesAndFamilyExclusions) {
  OldLibrary old(24);
  {
    auto db = old.db();
    // Only entries on the family axis can become examples, so the override on type and the
    // exclusion from 'type:kick' should leave nothing. k1 is both labelled bass and excluded from
    // the bass playlist, which makes the two sources disagree.
    db.exec(R"(
INSERT INTO sample_label_overrides(entity_key, axis, value, updated_at) VALUES
  ('k1', 'family', 'bass', 100), ('k2', 'type', 'kick', 110);
INSERT INTO playlists(id, kind, name, created_at, updated_at, auto_key) VALUES
  (1, 'sample', 'Bass', 0, 0, 'family:bass'), (2, 'sample', 'Drums', 0, 0, 'family:drums'),
  (3, 'sample', 'Kicks', 0, 0, 'type:kick');
INSERT INTO auto_playlist_exclusions(playlist_id, entity_key, created_at) VALUES
  (1, 'k1', 200), (2, 'k1', 300), (3, 'k9', 400);
)");
  }
  auto lib = old.open();
  auto& db = lib.conn();
  // The override wins the conflict: k1 stays 'is' for bass with time 100, and the exclusion at 200
  // is dropped. The exclusion from drums has no rival and becomes 'not' at 300. Each example keeps
  // the time of its source row.
  EXPECT_EQ(text(db, "SELECT group_concat(entity_key || ':' || family || ':' || verdict || ':' || created_at, ' ') FROM "
                     "(SELECT * FROM sorter_examples ORDER BY entity_key, family)"),
            "k1:bass:is:100 k1:drums:not:300");
  // No row inserted above mentions fx or vocal, so these entries do not come from the overrides or
  // exclusions; bass and drums do not join the list.
  EXPECT_EQ(text(db, "SELECT group_concat(family, ',') FROM (SELECT family FROM sorter_families ORDER BY family)"),
            "fx,vocal");
}

// ---------------------------------------------------------------- step 26

TEST(Step26, ProjectsUsingReadablePluginsAreMarkedOnce) {
  OldLibrary old(25);
  {
    auto db = old.db();
    add_project(db, 1, "/music/One");
    add_project(db, 2, "/music/Two");
    add_project(db, 3, "/music/Three", "0.1.0+pre-v26");
    add_project(db, 4, "/music/Four");
    // The names differ from one another in leading spaces, version suffixes and spelling, because
    // plugins without a reader for their identifier are judged by name. Row 7 has a name that
    // would match but an identifier that belongs to Serum.
    db.exec(R"(
INSERT INTO plugins(id, dev_identifier, name, format) VALUES
  (1, 'device:vst:instr:901?n=Kontakt%207', 'Kontakt 7', 'vst2'),
  (2, 'device:vst:instr:902?n=Kontakt%20Player', ' Kontakt Player', 'vst2'),
  (3, 'device:vst:instr:903?n=vital', '  vital 1.5.5 ', 'vst2'),
  (4, 'device:vst:instr:904?n=Kontakt7', 'Kontakt7', 'vst2'),
  (5, 'device:vst:instr:905?n=LABS', 'LABS', 'vst2'),
  (6, 'device:vst:instr:906?n=Rift', 'Rift 2.x', 'vst2'),
  (7, 'device:vst:instr:1483109208?n=Serum', 'Vital', 'vst2');
)");
    // A reader found for the identifier decides; Serum's states are not read here.
    add_project(db, 5, "/music/Five");
    add_device(db, 5, 0, "PluginDevice", "plugin", nullptr, 7);
    add_device(db, 1, 0, "PluginDevice", "plugin", nullptr, 1);
    add_device(db, 1, 1, "PluginDevice", "plugin", nullptr, 3);
    add_device(db, 2, 0, "PluginDevice", "plugin", nullptr, 2);
    add_device(db, 2, 1, "PluginDevice", "plugin", nullptr, 4);
    add_device(db, 2, 2, "PluginDevice", "plugin", nullptr, 6);
    add_device(db, 3, 0, "PluginDevice", "plugin", nullptr, 1);
    add_device(db, 4, 0, "PluginDevice", "plugin", nullptr, 5);
  }
  auto lib = old.open();
  // Project 1 uses two of the plugins and gains one marker. Project 2 has only ' Kontakt Player',
  // 'Kontakt7' and 'Rift 2.x', none of which qualify. Project 3 already ends in the marker and
  // does not get a second one. Project 4 is marked through LABS, and project 5 is not, because the
  // identifier outranks the name Vital.
  EXPECT_EQ(text(lib.conn(), "SELECT group_concat(engine_version, ' ') FROM (SELECT * FROM projects ORDER BY id)"),
            "0.1.0+pre-v26 0.1.0 0.1.0+pre-v26 0.1.0+pre-v26 0.1.0");
}

// ---------------------------------------------------------------- step 30 and the version triggers

void add_bounce(SQLite::Database& db, int id, const char* root, int session, int exported,
                const char* state = "present") {
  // version and version_root are not in the column list, so whatever numbers they end up with come
  // from the schema. The path is built from the id to keep it distinct for each row.
  SQLite::Statement s(db,
                      "INSERT INTO bounces(id, path, file_name, format, size, mtime, head_hash, exported_at, session_id, "
                      "project_root, state, created_at, updated_at) VALUES (?1, ?2, 'b.wav', 'wav', 1, 0, 'h', ?3, ?4, ?5, ?6, 0, 0)");
  s.bind(1, id);
  s.bind(2, "/bounces/" + std::to_string(id) + ".wav");
  s.bind(3, exported);
  s.bind(4, session);
  // A null root stands for a bounce not linked to a project, and such a bounce gets no number
  // until it is linked.
  if (root) s.bind(5, root);
  else s.bind(5);
  s.bind(6, state);
  s.exec();
}

// Writes each row as id=version@root in id order, with '-' for NULL, so an unnumbered bounce 7
// reads "7=-@-".
std::string versions(SQLite::Database& db) {
  return text(db, "SELECT group_concat(id || '=' || ifnull(version, '-') || '@' || ifnull(version_root, '-'), ' ') "
                  "FROM (SELECT * FROM bounces ORDER BY id)");
}

TEST(Step30, StoredBouncesNumberedBySessionInExportOrder) {
  OldLibrary old(29);
  {
    auto db = old.db();
    add_bounce(db, 1, "/p/Song", 10, 200);  // A
    add_bounce(db, 2, "/p/Song", 20, 100);  // B, first export
    add_bounce(db, 3, "/p/Song", 30, 300);  // C
    add_bounce(db, 4, "/p/Song", 10, 250);  // A again
    add_bounce(db, 5, "/p/Song", 0, 400);   // no session ...
    add_bounce(db, 6, "/p/Song", 0, 500);   // ... one group per project
    // This row has the earliest export time of session 10. If dismissed bounces took part, that
    // session would come first and get number 1.
    add_bounce(db, 7, "/p/Song", 10, 50, "dismissed");
    add_bounce(db, 8, nullptr, 10, 60);
    add_bounce(db, 9, "/p/Other", 10, 50);
  }
  auto lib = old.open();
  // Sessions of /p/Song are ranked by their first export: 20 at 100, 10 at 200, 30 at 300, then
  // session 0 at 400, giving 1 to 4. Bounce 4 shares number 2 with bounce 1 despite its later
  // export. Numbering starts again at 1 for /p/Other.
  EXPECT_EQ(versions(lib.conn()),
            "1=2@/p/Song 2=1@/p/Song 3=3@/p/Song 4=2@/p/Song 5=4@/p/Song 6=4@/p/Song 7=-@- 8=-@- 9=1@/p/Other");
}

// A new library has no stored rows to migrate, so the triggers do the numbering here. They differ
// from step 30 on session 0: the step gives all such bounces of a project one shared number, the
// triggers give each its own.
TEST(BounceVersions, InsertAndLinkTriggers) {
  auto opened = Library::in_memory();
  ASSERT_TRUE(opened);
  auto& db = opened->conn();
  add_bounce(db, 1, "/p/R", 5, 1);
  add_bounce(db, 2, "/p/R", 5, 2);  // same session, same number
  add_bounce(db, 3, "/p/R", 6, 3);  // new session, next number
  add_bounce(db, 4, "/p/R", 0, 4);  // no session: each render its own number
  add_bounce(db, 5, "/p/R", 0, 5);
  EXPECT_EQ(versions(db), "1=1@/p/R 2=1@/p/R 3=2@/p/R 4=3@/p/R 5=4@/p/R");

  add_bounce(db, 6, nullptr, 7, 6);
  // Linking is what assigns the number. Session 7 is new to /p/R, where 4 is the highest so far,
  // so the bounce gets 5.
  db.exec("UPDATE bounces SET project_root = '/p/R' WHERE id = 6");
  EXPECT_EQ(text(db, "SELECT version || '@' || version_root FROM bounces WHERE id = 6"), "5@/p/R");

  // Unlinking keeps the number; linking again to the same root changes nothing.
  db.exec("UPDATE bounces SET project_root = NULL WHERE id = 6");
  EXPECT_EQ(text(db, "SELECT version || '@' || version_root FROM bounces WHERE id = 6"), "5@/p/R");
  db.exec("UPDATE bounces SET project_root = '/p/R' WHERE id = 6");
  EXPECT_EQ(text(db, "SELECT version || '@' || version_root FROM bounces WHERE id = 6"), "5@/p/R");

  // A row inserted with its own number keeps it.
  db.exec("INSERT INTO bounces(id, path, file_name, format, size, mtime, head_hash, exported_at, session_id, "
          "project_root, version, version_root, created_at, updated_at) "
          "VALUES (7, '/b/7.wav', 'b', 'wav', 1, 0, 'h', 7, 8, '/p/R', 42, '/p/R', 0, 0)");
  // Session 8 is new to this root, so the trigger would have given 6; 42 shows that a supplied
  // number is left alone.
  EXPECT_EQ(text(db, "SELECT version FROM bounces WHERE id = 7"), "42");
}

TEST(BounceVersions, MovedProjectKeepsItsNumberUnlessTaken) {
  auto opened = Library::in_memory();
  ASSERT_TRUE(opened);
  auto& db = opened->conn();
  // No projects row has /p/Old any more: the folder moved to /p/New.
  add_bounce(db, 1, "/p/Old", 8, 1);
  add_bounce(db, 2, "/p/Old", 9, 2);
  // With no projects row for the old root, the change is taken as a move. /p/New is empty, so a
  // fresh number would be 1; the 2 shows that the old one was carried over.
  db.exec("UPDATE bounces SET project_root = '/p/New' WHERE id = 2");
  EXPECT_EQ(text(db, "SELECT version || '@' || version_root FROM bounces WHERE id = 2"), "2@/p/New");
  // Number 1 is held at /p/New2 by another session: the moved bounce takes the next one.
  add_bounce(db, 3, "/p/New2", 10, 3);
  add_bounce(db, 4, "/p/Old2", 11, 4);
  // Bounce 4 arrives with number 1 from /p/Old2, but bounce 3 holds 1 at /p/New2 under session 10,
  // and this is session 11. Keeping it would give two sessions one number.
  db.exec("UPDATE bounces SET project_root = '/p/New2' WHERE id = 4");
  EXPECT_EQ(text(db, "SELECT version || '@' || version_root FROM bounces WHERE id = 4"), "2@/p/New2");
}

TEST(BounceVersions, RelinkBetweenExistingProjects) {
  auto opened = Library::in_memory();
  ASSERT_TRUE(opened);
  auto& db = opened->conn();
  // Both roots need a projects row here, as that is what separates relinking a bounce from moving
  // a project folder.
  add_project(db, 1, "/p/A");
  add_project(db, 2, "/p/B");
  add_bounce(db, 1, "/p/A", 11, 1);  // A v1
  add_bounce(db, 2, "/p/B", 12, 2);  // B v1
  // Number 1 at /p/B belongs to session 12, so the bounce from session 11 takes 2.
  db.exec("UPDATE bounces SET project_root = '/p/B' WHERE id = 1");
  EXPECT_EQ(text(db, "SELECT version FROM bounces WHERE id = 1"), "2");
  add_bounce(db, 3, "/p/A", 13, 3);  // A v2
  add_bounce(db, 4, "/p/B", 13, 4);  // B v3, same session as 3
  // Session 13 already has number 3 at /p/B through bounce 4, so bounce 3 joins it and does not
  // take 4.
  db.exec("UPDATE bounces SET project_root = '/p/B' WHERE id = 3");
  EXPECT_EQ(text(db, "SELECT version || '@' || version_root FROM bounces WHERE id = 3"), "3@/p/B");
}

// ---------------------------------------------------------------- constraints across tables

TEST(Schema, DeletesCascadeOrLeaveNulls) {
  auto opened = Library::in_memory();
  ASSERT_TRUE(opened);
  auto& db = opened->conn();
  add_project(db, 1, "/p/One");
  db.exec(R"(
INSERT INTO plugins(id, dev_identifier, name, format) VALUES (1, 'device:vst:instr:1?n=A', 'A', 'vst2');
INSERT INTO set_files(project_id, path, file_name, is_backup, size, status) VALUES (1, '/p/One/a.als', 'a.als', 0, 1, 'ok');
INSERT INTO devices(project_id, idx, class, kind, plugin_id) VALUES (1, 0, 'PluginDevice', 'plugin', 1);
INSERT INTO device_plugin_parts(project_id, device_idx, part, name) VALUES (1, 0, 1, 'Part');
INSERT INTO presets(id, identity, name, kind, source, name_source, confidence, plugin_id) VALUES (1, 'p', 'P', 'plugin', 'unknown', 'r', 0.9, 1);
INSERT INTO preset_uses(preset_id, project_id, device_idx) VALUES (1, 1, 0);
INSERT INTO bounces(id, path, file_name, format, size, mtime, head_hash, exported_at, session_id, created_at, updated_at)
  VALUES (1, '/b.wav', 'b.wav', 'wav', 1, 0, 'h', 0, 0, 0, 0);
INSERT INTO bounce_suggestions VALUES (1, '/p/One', 1, 0.5, '', '[]', 1, 0);
INSERT INTO bounce_match_rejections VALUES (1, '/p/Two', 0);
INSERT INTO bounce_match_examples(bounce_id, project_root, label, source, features, created_at) VALUES (1, '/p/One', 1, 'confirm', '', 0);
INSERT INTO scan_roots(path) VALUES ('/music');
)");
  // The insert gave no kind, so 'projects' is the default of the column.
  EXPECT_EQ(text(db, "SELECT kind FROM scan_roots"), "projects");
  EXPECT_THROW(db.exec("INSERT INTO scan_roots(path, kind) VALUES ('/b', 'bounces')"), SQLite::Exception);
  // Deleting the plugin has to come before deleting the project, which removes the device row and
  // would leave no plugin_id to look at. The device and the preset both stay and only lose their
  // link. All of this relies on foreign keys being enforced, which SQLite decides per connection.
  db.exec("DELETE FROM plugins WHERE id = 1");
  EXPECT_EQ(text(db, "SELECT ifnull(plugin_id, '-') FROM devices"), "-");
  EXPECT_EQ(text(db, "SELECT ifnull(plugin_id, '-') FROM presets"), "-");
  db.exec("DELETE FROM projects WHERE id = 1");
  for (const char* t : {"set_files", "devices", "device_plugin_parts", "preset_uses"})
    EXPECT_EQ(scalar(db, std::string("SELECT count(*) FROM ") + t), 0) << t;
  db.exec("DELETE FROM bounces WHERE id = 1");
  EXPECT_EQ(scalar(db, "SELECT count(*) FROM bounce_suggestions"), 0);
  EXPECT_EQ(scalar(db, "SELECT count(*) FROM bounce_match_rejections"), 0);
  // Suggestions and rejections mean nothing without their bounce and are removed, but a match
  // example keeps its row with a NULL bounce_id.
  EXPECT_EQ(text(db, "SELECT ifnull(bounce_id, '-') FROM bounce_match_examples"), "-");
  // Playlist names are unique per kind regardless of case, except for Curations.
  db.exec("INSERT INTO playlists(kind, name, created_at, updated_at) VALUES ('sample', 'Kicks', 0, 0)");
  EXPECT_THROW(db.exec("INSERT INTO playlists(kind, name, created_at, updated_at) VALUES ('sample', 'kicks', 0, 0)"),
               SQLite::Exception);
  db.exec("INSERT INTO playlists(kind, name, created_at, updated_at) VALUES ('project', 'Kicks', 0, 0)");
  // The same kind and name as an existing row are accepted because auto_key is set, so the
  // uniqueness rule covers only playlists without one.
  db.exec("INSERT INTO playlists(kind, name, created_at, updated_at, auto_key) VALUES ('sample', 'Kicks', 0, 0, 'type:kick')");
  // Downloads may repeat an item; other destinations may not.
  db.exec("INSERT INTO catalogue_installs(item_id, version, sha256, path, destination, installed_at) VALUES "
          "('i', 1, 's', '/d1', 'downloads', 0), ('i', 1, 's', '/d2', 'downloads', 0), ('i', 1, 's', '/c', 'collections', 0)");
  // Item i already has a row in collections. A second one outside downloads is refused even though
  // both its destination and its path are different.
  EXPECT_THROW(db.exec("INSERT INTO catalogue_installs(item_id, version, sha256, path, destination, installed_at) "
                       "VALUES ('i', 1, 's', '/u', 'user_library', 0)"),
               SQLite::Exception);
}

}  // namespace
