// The 31 schema steps. Their order and the order of statements inside each is
// part of the file format: a library written by any earlier build reaches the
// same tables, columns (in the same order), indexes and triggers as a new one.

#include <SQLiteCpp/Statement.h>
#include <fmt/format.h>

#include <array>
#include <map>
#include <string>
#include <vector>

#include "als_core/plugin_preset.hpp"
#include "common/text.hpp"
#include "library/store/library.hpp"
#include "library/marks/preset_tags.hpp"
#include "library/presets/presets.hpp"
#include "library/store/schema.hpp"
#include "library/scan/write.hpp"
#include "store/sql_util.hpp"

namespace library {
namespace {

// ---------------------------------------------------------------- full text

constexpr const char* kProjectsFts = R"(
CREATE VIRTUAL TABLE IF NOT EXISTS projects_fts USING fts5(name, root_path, content='projects', content_rowid='id');
CREATE TRIGGER IF NOT EXISTS projects_ai AFTER INSERT ON projects BEGIN
  INSERT INTO projects_fts(rowid, name, root_path) VALUES (new.id, new.name, new.root_path);
END;
CREATE TRIGGER IF NOT EXISTS projects_ad AFTER DELETE ON projects BEGIN
  INSERT INTO projects_fts(projects_fts, rowid, name, root_path) VALUES ('delete', old.id, old.name, old.root_path);
END;
CREATE TRIGGER IF NOT EXISTS projects_au AFTER UPDATE ON projects BEGIN
  INSERT INTO projects_fts(projects_fts, rowid, name, root_path) VALUES ('delete', old.id, old.name, old.root_path);
  INSERT INTO projects_fts(rowid, name, root_path) VALUES (new.id, new.name, new.root_path);
END;
)";

// With content='samples' the index keeps no copy of the text and reads it from the table by rowid,
// so the triggers must repeat each change to samples. The special 'delete' row has to carry the
// old values, because FTS5 works out from them which entries to take away. An update is therefore
// a delete with the old values followed by an insert with the new ones.
constexpr const char* kSamplesFts = R"(
CREATE VIRTUAL TABLE IF NOT EXISTS samples_fts USING fts5(file_name, resolved_path, content='samples', content_rowid='id');
CREATE TRIGGER IF NOT EXISTS samples_ai AFTER INSERT ON samples BEGIN
  INSERT INTO samples_fts(rowid, file_name, resolved_path) VALUES (new.id, new.file_name, new.resolved_path);
END;
CREATE TRIGGER IF NOT EXISTS samples_ad AFTER DELETE ON samples BEGIN
  INSERT INTO samples_fts(samples_fts, rowid, file_name, resolved_path) VALUES ('delete', old.id, old.file_name, old.resolved_path);
END;
CREATE TRIGGER IF NOT EXISTS samples_au AFTER UPDATE ON samples BEGIN
  INSERT INTO samples_fts(samples_fts, rowid, file_name, resolved_path) VALUES ('delete', old.id, old.file_name, old.resolved_path);
  INSERT INTO samples_fts(rowid, file_name, resolved_path) VALUES (new.id, new.file_name, new.resolved_path);
END;
)";

// Follows the same pattern over plugins, so a plug-in can be found by name or vendor. Renaming a
// column here would mean changing the three triggers with it, since they name the columns one by
// one.
constexpr const char* kPluginsFts = R"(
CREATE VIRTUAL TABLE IF NOT EXISTS plugins_fts USING fts5(name, vendor, content='plugins', content_rowid='id');
CREATE TRIGGER IF NOT EXISTS plugins_ai AFTER INSERT ON plugins BEGIN
  INSERT INTO plugins_fts(rowid, name, vendor) VALUES (new.id, new.name, new.vendor);
END;
CREATE TRIGGER IF NOT EXISTS plugins_ad AFTER DELETE ON plugins BEGIN
  INSERT INTO plugins_fts(plugins_fts, rowid, name, vendor) VALUES ('delete', old.id, old.name, old.vendor);
END;
CREATE TRIGGER IF NOT EXISTS plugins_au AFTER UPDATE ON plugins BEGIN
  INSERT INTO plugins_fts(plugins_fts, rowid, name, vendor) VALUES ('delete', old.id, old.name, old.vendor);
  INSERT INTO plugins_fts(rowid, name, vendor) VALUES (new.id, new.name, new.vendor);
END;
)";

// device_class may be NULL in presets, so it is indexed as an empty text. The insert, the 'delete'
// rows and kStep13Fill all use the same COALESCE; a 'delete' with other text than was indexed
// would leave the index out of step with the table. This index comes with step 13, because presets
// itself first appears in step 7.
constexpr const char* kPresetsFts = R"(
CREATE VIRTUAL TABLE IF NOT EXISTS presets_fts USING fts5(name, device_class, content='presets', content_rowid='id');
CREATE TRIGGER IF NOT EXISTS presets_ai AFTER INSERT ON presets BEGIN
  INSERT INTO presets_fts(rowid, name, device_class) VALUES (new.id, new.name, COALESCE(new.device_class, ''));
END;
CREATE TRIGGER IF NOT EXISTS presets_ad AFTER DELETE ON presets BEGIN
  INSERT INTO presets_fts(presets_fts, rowid, name, device_class) VALUES ('delete', old.id, old.name, COALESCE(old.device_class, ''));
END;
CREATE TRIGGER IF NOT EXISTS presets_au AFTER UPDATE ON presets BEGIN
  INSERT INTO presets_fts(presets_fts, rowid, name, device_class) VALUES ('delete', old.id, old.name, COALESCE(old.device_class, ''));
  INSERT INTO presets_fts(rowid, name, device_class) VALUES (new.id, new.name, COALESCE(new.device_class, ''));
END;
)";

// Needs no COALESCE, as both name and rack_type are NOT NULL in chains. Like kPresetsFts it is
// used twice: step 13 runs it, and schema::finder_indexes hands it out with its object names.
constexpr const char* kChainsFts = R"(
CREATE VIRTUAL TABLE IF NOT EXISTS chains_fts USING fts5(name, rack_type, content='chains', content_rowid='id');
CREATE TRIGGER IF NOT EXISTS chains_ai AFTER INSERT ON chains BEGIN
  INSERT INTO chains_fts(rowid, name, rack_type) VALUES (new.id, new.name, new.rack_type);
END;
CREATE TRIGGER IF NOT EXISTS chains_ad AFTER DELETE ON chains BEGIN
  INSERT INTO chains_fts(chains_fts, rowid, name, rack_type) VALUES ('delete', old.id, old.name, old.rack_type);
END;
CREATE TRIGGER IF NOT EXISTS chains_au AFTER UPDATE ON chains BEGIN
  INSERT INTO chains_fts(chains_fts, rowid, name, rack_type) VALUES ('delete', old.id, old.name, old.rack_type);
  INSERT INTO chains_fts(rowid, name, rack_type) VALUES (new.id, new.name, new.rack_type);
END;
)";

// ---------------------------------------------------------------- steps 1 to 6

constexpr const char* kStep1 = R"(
CREATE TABLE IF NOT EXISTS meta (key TEXT PRIMARY KEY, value TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS scan_roots (
  id INTEGER PRIMARY KEY,
  path TEXT NOT NULL UNIQUE,
  enabled INTEGER NOT NULL DEFAULT 1,
  last_scan_at INTEGER
);
CREATE TABLE IF NOT EXISTS projects (
  id INTEGER PRIMARY KEY,
  root_path TEXT NOT NULL UNIQUE,
  name TEXT NOT NULL,
  main_set_path TEXT,
  main_is_backup INTEGER NOT NULL DEFAULT 0,
  status TEXT NOT NULL,
  error TEXT,
  live_version TEXT,
  translator TEXT,
  tempo REAL,
  tempo_min REAL,
  tempo_max REAL,
  time_signature TEXT,
  typed_key TEXT,
  midi_key TEXT,
  midi_key_conf REAL,
  length_beats REAL,
  length_seconds REAL,
  track_count INTEGER NOT NULL DEFAULT 0,
  device_count INTEGER NOT NULL DEFAULT 0,
  plugin_count INTEGER NOT NULL DEFAULT 0,
  sample_count INTEGER NOT NULL DEFAULT 0,
  missing_count INTEGER NOT NULL DEFAULT 0,
  note_count INTEGER NOT NULL DEFAULT 0,
  creation_date INTEGER,
  mtime INTEGER,
  size INTEGER,
  finished INTEGER NOT NULL DEFAULT 0,
  finished_hint INTEGER NOT NULL DEFAULT 0,
  is_temp_recording INTEGER NOT NULL DEFAULT 0,
  parse_ms REAL,
  scanned_at INTEGER NOT NULL,
  engine_version TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS set_files (
  id INTEGER PRIMARY KEY,
  project_id INTEGER NOT NULL REFERENCES projects(id) ON DELETE CASCADE,
  path TEXT NOT NULL UNIQUE,
  file_name TEXT NOT NULL,
  is_backup INTEGER NOT NULL,
  is_main INTEGER NOT NULL DEFAULT 0,
  size INTEGER NOT NULL,
  mtime INTEGER,
  status TEXT NOT NULL,
  backup_stamp TEXT
);
CREATE INDEX IF NOT EXISTS set_files_project ON set_files(project_id);
CREATE TABLE IF NOT EXISTS tracks (
  id INTEGER PRIMARY KEY,
  project_id INTEGER NOT NULL REFERENCES projects(id) ON DELETE CASCADE,
  idx INTEGER NOT NULL,
  kind TEXT NOT NULL,
  name TEXT NOT NULL,
  color INTEGER,
  group_path TEXT,
  muted INTEGER,
  soloed INTEGER,
  volume_db REAL,
  pan REAL,
  device_count INTEGER NOT NULL,
  clip_count INTEGER NOT NULL
);
CREATE INDEX IF NOT EXISTS tracks_project ON tracks(project_id);
CREATE TABLE IF NOT EXISTS plugins (
  id INTEGER PRIMARY KEY,
  dev_identifier TEXT NOT NULL UNIQUE,
  name TEXT NOT NULL,
  vendor TEXT,
  version TEXT,
  format TEXT NOT NULL,
  category TEXT,
  is_instrument INTEGER,
  installed INTEGER,
  catalog_source TEXT
);
CREATE TABLE IF NOT EXISTS devices (
  id INTEGER PRIMARY KEY,
  project_id INTEGER NOT NULL REFERENCES projects(id) ON DELETE CASCADE,
  track_idx INTEGER,
  idx INTEGER NOT NULL,
  class TEXT NOT NULL,
  kind TEXT NOT NULL,
  enabled INTEGER,
  user_name TEXT,
  plugin_id INTEGER REFERENCES plugins(id) ON DELETE SET NULL,
  placeholder INTEGER NOT NULL DEFAULT 0,
  preset_name TEXT,
  preset_path TEXT,
  program_number INTEGER,
  parent_idx INTEGER,
  chain_idx INTEGER
);
CREATE INDEX IF NOT EXISTS devices_project ON devices(project_id);
CREATE INDEX IF NOT EXISTS devices_plugin ON devices(plugin_id);
CREATE TABLE IF NOT EXISTS samples (
  id INTEGER PRIMARY KEY,
  identity TEXT NOT NULL UNIQUE,
  file_name TEXT NOT NULL,
  size INTEGER,
  crc INTEGER,
  duration_seconds REAL,
  sample_rate INTEGER,
  resolved_path TEXT,
  exists_on_disk INTEGER
);
CREATE TABLE IF NOT EXISTS sample_uses (
  id INTEGER PRIMARY KEY,
  sample_id INTEGER NOT NULL REFERENCES samples(id) ON DELETE CASCADE,
  project_id INTEGER NOT NULL REFERENCES projects(id) ON DELETE CASCADE,
  track_idx INTEGER,
  role TEXT NOT NULL,
  raw_path TEXT,
  exists_on_disk INTEGER NOT NULL,
  resolve_method TEXT NOT NULL
);
CREATE INDEX IF NOT EXISTS sample_uses_sample ON sample_uses(sample_id);
CREATE INDEX IF NOT EXISTS sample_uses_project ON sample_uses(project_id);
CREATE TABLE IF NOT EXISTS user_marks (
  entity_type TEXT NOT NULL,
  entity_id INTEGER NOT NULL,
  starred INTEGER NOT NULL DEFAULT 0,
  hidden INTEGER NOT NULL DEFAULT 0,
  note TEXT,
  updated_at INTEGER NOT NULL,
  PRIMARY KEY (entity_type, entity_id)
);
CREATE TABLE IF NOT EXISTS scan_log (
  id INTEGER PRIMARY KEY,
  started_at INTEGER NOT NULL,
  finished_at INTEGER,
  roots TEXT NOT NULL,
  projects_seen INTEGER NOT NULL DEFAULT 0,
  parsed INTEGER NOT NULL DEFAULT 0,
  skipped_unchanged INTEGER NOT NULL DEFAULT 0,
  failed INTEGER NOT NULL DEFAULT 0,
  cancelled INTEGER NOT NULL DEFAULT 0
);
CREATE TABLE IF NOT EXISTS scan_issues (
  id INTEGER PRIMARY KEY,
  scan_id INTEGER NOT NULL REFERENCES scan_log(id) ON DELETE CASCADE,
  path TEXT NOT NULL,
  kind TEXT NOT NULL,
  message TEXT NOT NULL
);
CREATE INDEX IF NOT EXISTS scan_issues_scan ON scan_issues(scan_id);
)";

// SQLite accepts a NOT NULL column in ALTER TABLE only with a non-null default. Existing rows take
// that default, so every root stored before this step becomes a 'projects' root, which also
// satisfies the CHECK.
constexpr const char* kStep2 =
    "ALTER TABLE scan_roots ADD COLUMN kind TEXT NOT NULL DEFAULT 'projects' "
    "CHECK (kind IN ('projects', 'samples', 'presets', 'plugins'));";

// Names are unique per kind and ignore ASCII case: "Drums" and "drums" clash among sample
// playlists, but a project playlist may share the name. entity_id has no foreign key, since the
// playlist's kind decides which table it points into. The item also stores entity_key and label,
// so it stays identifiable if that row goes away. Deleting a playlist deletes its items.
constexpr const char* kStep3 = R"(
CREATE TABLE IF NOT EXISTS playlists (
  id INTEGER PRIMARY KEY,
  kind TEXT NOT NULL CHECK (kind IN ('project', 'plugin', 'sample')),
  name TEXT NOT NULL,
  folder_path TEXT,
  created_at INTEGER NOT NULL,
  updated_at INTEGER NOT NULL
);
CREATE UNIQUE INDEX IF NOT EXISTS playlists_kind_name ON playlists(kind, name COLLATE NOCASE);
CREATE UNIQUE INDEX IF NOT EXISTS playlists_folder ON playlists(folder_path) WHERE folder_path IS NOT NULL;
CREATE TABLE IF NOT EXISTS playlist_items (
  playlist_id INTEGER NOT NULL REFERENCES playlists(id) ON DELETE CASCADE,
  entity_id INTEGER NOT NULL,
  entity_key TEXT NOT NULL,
  label TEXT NOT NULL,
  position INTEGER NOT NULL,
  added_at INTEGER NOT NULL,
  copy_path TEXT,
  copy_status TEXT CHECK (copy_status IS NULL OR copy_status IN ('pending', 'copied', 'missing_source', 'failed', 'orphaned')),
  copy_size INTEGER,
  copy_mtime INTEGER,
  copy_error TEXT,
  PRIMARY KEY (playlist_id, entity_key)
);
CREATE INDEX IF NOT EXISTS playlist_items_order ON playlist_items(playlist_id, position);
CREATE INDEX IF NOT EXISTS playlist_items_entity ON playlist_items(entity_id);
CREATE INDEX IF NOT EXISTS playlist_items_key ON playlist_items(entity_key);
)";

// The UPDATE marks the projects stored before these columns existed: an engine_version of '1.2'
// becomes '1.2+pre-v4' and no longer equals the version that wrote it. In a new library the table
// is empty at this point, so nothing is marked.
constexpr const char* kStep4 = R"(
ALTER TABLE projects ADD COLUMN midi_key_agreement INTEGER;
ALTER TABLE projects ADD COLUMN typed_key_is_default INTEGER NOT NULL DEFAULT 0;
UPDATE projects SET engine_version = engine_version || '+pre-v4';
)";

// Marks add up when a library passes several steps in one go: '1.2' leaves step 4 as '1.2+pre-v4'
// and this one as '1.2+pre-v4+pre-v5'. The two flags start at 0 for existing rows, while
// tempo_at_start and tempo_events_json start as NULL.
constexpr const char* kStep5 = R"(
ALTER TABLE projects ADD COLUMN tempo_automated INTEGER NOT NULL DEFAULT 0;
ALTER TABLE projects ADD COLUMN tempo_at_start REAL;
ALTER TABLE projects ADD COLUMN tempo_events_json TEXT;
ALTER TABLE projects ADD COLUMN tempo_events_truncated INTEGER NOT NULL DEFAULT 0;
UPDATE projects SET engine_version = engine_version || '+pre-v5';
)";

// The primary key of playlist_items leads from a playlist to an entity_key. This index serves the
// same question asked with an entity_id.
constexpr const char* kStep6 =
    "CREATE INDEX IF NOT EXISTS playlist_items_playlist_entity ON playlist_items(playlist_id, entity_id);";

// ---------------------------------------------------------------- step 7

constexpr const char* kStep7Presets = R"(
CREATE TABLE IF NOT EXISTS presets (
  id INTEGER PRIMARY KEY,
  identity TEXT NOT NULL UNIQUE,
  name TEXT NOT NULL,
  kind TEXT NOT NULL,
  device_class TEXT,
  plugin_id INTEGER REFERENCES plugins(id) ON DELETE SET NULL,
  vendor TEXT,
  source TEXT NOT NULL,
  file_path TEXT,
  path_relative INTEGER NOT NULL DEFAULT 0,
  exists_on_disk INTEGER,
  name_source TEXT NOT NULL,
  confidence REAL NOT NULL,
  state_hash TEXT,
  edited INTEGER
);
CREATE TABLE IF NOT EXISTS preset_uses (
  id INTEGER PRIMARY KEY,
  preset_id INTEGER NOT NULL REFERENCES presets(id) ON DELETE CASCADE,
  project_id INTEGER NOT NULL REFERENCES projects(id) ON DELETE CASCADE,
  track_idx INTEGER,
  device_idx INTEGER NOT NULL,
  UNIQUE (preset_id, project_id, device_idx)
);
CREATE INDEX IF NOT EXISTS preset_uses_preset ON preset_uses(preset_id);
CREATE INDEX IF NOT EXISTS preset_uses_project ON preset_uses(project_id);
)";

// The playlists table is rebuilt to widen its kind check; ids are kept, and
// with foreign keys off the drop leaves playlist_items alone.
constexpr const char* kStep7Playlists = R"(
CREATE TABLE playlists_v7 (
  id INTEGER PRIMARY KEY,
  kind TEXT NOT NULL CHECK (kind IN ('project', 'plugin', 'sample', 'preset')),
  name TEXT NOT NULL,
  folder_path TEXT,
  created_at INTEGER NOT NULL,
  updated_at INTEGER NOT NULL
);
INSERT INTO playlists_v7 (id, kind, name, folder_path, created_at, updated_at)
  SELECT id, kind, name, folder_path, created_at, updated_at FROM playlists;
DROP TABLE playlists;
ALTER TABLE playlists_v7 RENAME TO playlists;
CREATE UNIQUE INDEX IF NOT EXISTS playlists_kind_name ON playlists(kind, name COLLATE NOCASE);
CREATE UNIQUE INDEX IF NOT EXISTS playlists_folder ON playlists(folder_path) WHERE folder_path IS NOT NULL;
)";

// ---------------------------------------------------------------- steps 9 to 22

constexpr const char* kStep9 = R"(
ALTER TABLE presets ADD COLUMN resolved_path TEXT;
ALTER TABLE presets ADD COLUMN preset_form TEXT NOT NULL DEFAULT 'file';
ALTER TABLE devices ADD COLUMN preset_form TEXT;
ALTER TABLE devices ADD COLUMN preset_rel_type INTEGER;
ALTER TABLE devices ADD COLUMN preset_rel_path TEXT;
ALTER TABLE devices ADD COLUMN preset_pack_name TEXT;
ALTER TABLE devices ADD COLUMN preset_device_id TEXT;
ALTER TABLE devices ADD COLUMN preset_resolved_path TEXT;
ALTER TABLE devices ADD COLUMN preset_source TEXT;
UPDATE presets SET resolved_path = file_path WHERE exists_on_disk = 1 AND file_path IS NOT NULL;
UPDATE presets SET source = 'unknown' WHERE exists_on_disk IS NULL;
UPDATE projects SET engine_version = engine_version || '+pre-v9';
)";

// A chain owns its chain_plugins rows, which go when it is deleted. The link to plugins is looser:
// deleting a plug-in sets plugin_id to NULL and keeps the row, which still identifies the plug-in
// through its own format and id columns. The full-text index over chains follows in step 13.
constexpr const char* kStep10 = R"(
CREATE TABLE IF NOT EXISTS chains (
  id INTEGER PRIMARY KEY,
  identity TEXT NOT NULL UNIQUE,
  name TEXT NOT NULL,
  rack_type TEXT NOT NULL,
  origin TEXT NOT NULL,
  pack_name TEXT,
  pack_vendor TEXT,
  file_path TEXT NOT NULL,
  file_size INTEGER NOT NULL,
  file_mtime INTEGER,
  sha256 TEXT NOT NULL,
  chain_count INTEGER NOT NULL,
  device_count INTEGER NOT NULL,
  nested_rack_count INTEGER NOT NULL,
  native_devices_json TEXT NOT NULL,
  chains_json TEXT NOT NULL,
  creator TEXT,
  minor_version TEXT,
  source TEXT NOT NULL,
  installed_at INTEGER,
  scanned_at INTEGER NOT NULL,
  engine_version TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS chain_plugins (
  id INTEGER PRIMARY KEY,
  chain_id INTEGER NOT NULL REFERENCES chains(id) ON DELETE CASCADE,
  format TEXT NOT NULL,
  vst3_uid TEXT,
  vst2_id INTEGER,
  au_subtype INTEGER,
  au_manufacturer INTEGER,
  au_type INTEGER,
  is_instrument INTEGER,
  plugin_id INTEGER REFERENCES plugins(id) ON DELETE SET NULL,
  UNIQUE (chain_id, format, vst3_uid, vst2_id, au_subtype, au_manufacturer, au_type)
);
CREATE INDEX IF NOT EXISTS chain_plugins_chain ON chain_plugins(chain_id);
CREATE INDEX IF NOT EXISTS chains_origin ON chains(origin);
)";

// The new column has no default, so existing devices hold NULL, which stays distinct from a stored
// 0. All projects present at this step are marked, as in the earlier steps that add scanned
// columns.
constexpr const char* kStep11 = R"(
ALTER TABLE devices ADD COLUMN preset_modified INTEGER;
UPDATE projects SET engine_version = engine_version || '+pre-v11';
)";

// A preset without a resolved path loses its source and its exists_on_disk value, unless its form
// is 'default'. For instance, a 'file' preset with resolved_path NULL ends as source 'unknown'
// with exists_on_disk NULL. This relies on step 9, which adds resolved_path and preset_form and
// fills the path for files known to exist. Native plug-ins are set to installed, whether they held
// NULL or 0.
constexpr const char* kStep12 = R"(
UPDATE presets SET source = 'unknown', exists_on_disk = NULL
  WHERE resolved_path IS NULL AND preset_form <> 'default' AND source <> 'unknown';
UPDATE plugins SET installed = 1 WHERE format = 'native' AND (installed IS NULL OR installed = 0);
)";

// The triggers only see changes made after they exist, so rows already in presets and chains are
// indexed here. Running it a second time would index the same rows twice, as nothing in it checks
// for entries already there.
constexpr const char* kStep13Fill = R"(
INSERT INTO presets_fts(rowid, name, device_class) SELECT id, name, COALESCE(device_class, '') FROM presets;
INSERT INTO chains_fts(rowid, name, rack_type) SELECT id, name, rack_type FROM chains;
)";

// playlists_kind_name is dropped first because its name is reused for a narrower index. From here
// on names are unique only among playlists without an auto_key, so a hand-made "Vocals" and an
// automatic one can stand side by side, while auto_key is unique among the automatic ones.
// Exclusions go with their playlist. Label overrides are tied to an entity_key instead of a sample
// id, so deleting a sample row doesn't cascade to them.
constexpr const char* kStep14 = R"(
ALTER TABLE playlists ADD COLUMN auto_key TEXT;
ALTER TABLE playlists ADD COLUMN auto_rule TEXT;
ALTER TABLE playlists ADD COLUMN auto_refreshed_at INTEGER;
ALTER TABLE playlist_items ADD COLUMN pinned INTEGER NOT NULL DEFAULT 0;
ALTER TABLE playlist_items ADD COLUMN origin TEXT;
DROP INDEX IF EXISTS playlists_kind_name;
CREATE UNIQUE INDEX playlists_kind_name ON playlists(kind, name COLLATE NOCASE) WHERE auto_key IS NULL;
CREATE UNIQUE INDEX playlists_auto_key ON playlists(auto_key) WHERE auto_key IS NOT NULL;
CREATE TABLE IF NOT EXISTS auto_playlist_exclusions (
  playlist_id INTEGER NOT NULL REFERENCES playlists(id) ON DELETE CASCADE,
  entity_key TEXT NOT NULL,
  created_at INTEGER NOT NULL,
  PRIMARY KEY (playlist_id, entity_key)
);
CREATE TABLE IF NOT EXISTS sample_labels (
  sample_id INTEGER PRIMARY KEY REFERENCES samples(id) ON DELETE CASCADE,
  identity TEXT NOT NULL UNIQUE,
  form TEXT,
  form_conf REAL,
  form_source TEXT,
  family TEXT,
  family_conf REAL,
  family_source TEXT,
  type_slug TEXT,
  type_conf REAL,
  type_source TEXT,
  engine_version TEXT NOT NULL,
  computed_at INTEGER NOT NULL
);
CREATE INDEX IF NOT EXISTS sample_labels_family ON sample_labels(family);
CREATE INDEX IF NOT EXISTS sample_labels_type ON sample_labels(type_slug);
CREATE TABLE IF NOT EXISTS sample_label_overrides (
  entity_key TEXT NOT NULL,
  axis TEXT NOT NULL,
  value TEXT NOT NULL,
  updated_at INTEGER NOT NULL,
  PRIMARY KEY (entity_key, axis)
);
)";

// sample_id is both primary key and foreign key, so a sample has at most one analysis, and it goes
// with the sample. analysis_version and features_version are separate numbers, so the feature
// blob's layout can change independently. The two indexes let rows be picked by version or by
// status without reading through the blobs.
constexpr const char* kStep15 = R"(
CREATE TABLE IF NOT EXISTS sample_analysis (
  sample_id INTEGER PRIMARY KEY REFERENCES samples(id) ON DELETE CASCADE,
  analysis_version INTEGER NOT NULL,
  analysed_at INTEGER NOT NULL,
  status INTEGER NOT NULL,
  duration_ms INTEGER,
  sample_rate INTEGER,
  channels INTEGER,
  peak_dbfs REAL,
  truncated INTEGER NOT NULL DEFAULT 0,
  features BLOB,
  features_version INTEGER NOT NULL DEFAULT 1
);
CREATE INDEX IF NOT EXISTS sample_analysis_stale ON sample_analysis(analysis_version);
CREATE INDEX IF NOT EXISTS sample_analysis_status ON sample_analysis(status);
)";

// The index has the order in which a chain is laid out, so its devices can be read by chain_index
// and position without sorting. Deleting a plug-in only empties plugin_id; the device keeps its
// place and name.
constexpr const char* kStep16 = R"(
CREATE TABLE IF NOT EXISTS chain_devices (
  id INTEGER PRIMARY KEY,
  chain_id INTEGER NOT NULL REFERENCES chains(id) ON DELETE CASCADE,
  chain_index INTEGER NOT NULL,
  position INTEGER NOT NULL,
  depth INTEGER NOT NULL,
  kind TEXT NOT NULL,
  name TEXT,
  plugin_id INTEGER REFERENCES plugins(id) ON DELETE SET NULL,
  rack_type TEXT
);
CREATE INDEX IF NOT EXISTS chain_devices_chain ON chain_devices(chain_id, chain_index, position);
)";

// The composite key allows one note per thing. With a kind and a text key in place of a row id, no
// cascade reaches a note, and it still matches if the thing is stored again under the same key
// with a new id.
constexpr const char* kStep17 = R"(
CREATE TABLE IF NOT EXISTS notes (
  entity_kind TEXT NOT NULL CHECK (entity_kind IN ('project', 'sample', 'plugin', 'preset', 'chain')),
  entity_key TEXT NOT NULL,
  body TEXT NOT NULL,
  created_at INTEGER NOT NULL,
  updated_at INTEGER NOT NULL,
  PRIMARY KEY (entity_kind, entity_key)
);
)";

// A sample can carry a slug once, whatever tier or source it came from. The primary key answers
// which tags a sample has, and the slug index answers the reverse. The columns added to
// sample_labels and sample_analysis are nullable, so earlier rows show NULL until they are written
// again.
constexpr const char* kStep18 = R"(
CREATE TABLE IF NOT EXISTS sample_tags (
  entity_key TEXT NOT NULL,
  slug TEXT NOT NULL,
  tier TEXT NOT NULL,
  confidence REAL,
  source TEXT NOT NULL,
  engine_version TEXT NOT NULL,
  computed_at INTEGER NOT NULL,
  PRIMARY KEY (entity_key, slug)
);
CREATE INDEX IF NOT EXISTS sample_tags_slug ON sample_tags(slug);
ALTER TABLE sample_labels ADD COLUMN generated_kind TEXT;
CREATE INDEX IF NOT EXISTS sample_labels_generated ON sample_labels(generated_kind);
ALTER TABLE sample_analysis ADD COLUMN live_keywords TEXT;
)";

// Existing analyses get chroma_version 0 and a NULL chroma, which sets them apart from rows
// written later with a higher version. Key and tempo each have their own confidence and source
// columns, so one can be known while the other stays NULL.
constexpr const char* kStep19 = R"(
ALTER TABLE sample_analysis ADD COLUMN chroma BLOB;
ALTER TABLE sample_analysis ADD COLUMN chroma_version INTEGER NOT NULL DEFAULT 0;
ALTER TABLE sample_labels ADD COLUMN key_root INTEGER;
ALTER TABLE sample_labels ADD COLUMN key_mode TEXT;
ALTER TABLE sample_labels ADD COLUMN key_conf REAL;
ALTER TABLE sample_labels ADD COLUMN key_source TEXT;
ALTER TABLE sample_labels ADD COLUMN bpm REAL;
ALTER TABLE sample_labels ADD COLUMN bpm_conf REAL;
ALTER TABLE sample_labels ADD COLUMN bpm_source TEXT;
CREATE INDEX IF NOT EXISTS sample_labels_bpm ON sample_labels(bpm);
CREATE INDEX IF NOT EXISTS sample_labels_key ON sample_labels(key_root);
)";

// What describes the preset itself goes to presets, and what depends on the place it is used goes
// to preset_uses: the same preset can be edited in one project and untouched in another. Devices
// hold what was read from the project, so the projects are marked here as well.
constexpr const char* kStep20 = R"(
ALTER TABLE devices ADD COLUMN plugin_preset_family TEXT;
ALTER TABLE devices ADD COLUMN plugin_preset_route TEXT;
ALTER TABLE devices ADD COLUMN plugin_preset_name TEXT;
ALTER TABLE devices ADD COLUMN plugin_preset_author TEXT;
ALTER TABLE devices ADD COLUMN plugin_preset_description TEXT;
ALTER TABLE devices ADD COLUMN plugin_preset_category TEXT;
ALTER TABLE devices ADD COLUMN plugin_preset_tags TEXT;
ALTER TABLE devices ADD COLUMN plugin_preset_path TEXT;
ALTER TABLE devices ADD COLUMN plugin_preset_edited INTEGER;
ALTER TABLE devices ADD COLUMN plugin_preset_init INTEGER;
ALTER TABLE presets ADD COLUMN author TEXT;
ALTER TABLE presets ADD COLUMN plugin_family TEXT;
ALTER TABLE presets ADD COLUMN description TEXT;
ALTER TABLE presets ADD COLUMN category TEXT;
ALTER TABLE presets ADD COLUMN vendor_tags TEXT;
ALTER TABLE preset_uses ADD COLUMN edited INTEGER;
ALTER TABLE preset_uses ADD COLUMN recorded_path TEXT;
UPDATE projects SET engine_version = engine_version || '+pre-v20';
)";

// Leaves engine_version alone, unlike the steps that mark projects. Rows from before simply hold
// NULL in the new column.
constexpr const char* kStep21 = "ALTER TABLE projects ADD COLUMN cloud_kind TEXT;";

// The partial index permits one install of an item outside the downloads. An item may be in
// 'user_library' once and in 'downloads' any number of times, but 'user_library' and 'folder'
// together would fail. Each path belongs to one install in either case.
constexpr const char* kStep22 = R"(
CREATE TABLE IF NOT EXISTS catalogue_installs (
  id INTEGER PRIMARY KEY,
  item_id TEXT NOT NULL,
  version INTEGER NOT NULL,
  sha256 TEXT NOT NULL,
  path TEXT NOT NULL,
  destination TEXT NOT NULL CHECK (destination IN ('collections', 'user_library', 'folder', 'downloads')),
  installed_at INTEGER NOT NULL,
  updated_at INTEGER
);
CREATE UNIQUE INDEX IF NOT EXISTS catalogue_installs_one_per_item ON catalogue_installs(item_id) WHERE destination <> 'downloads';
CREATE UNIQUE INDEX IF NOT EXISTS catalogue_installs_path ON catalogue_installs(path);
)";

// ---------------------------------------------------------------- steps 23 to 31

constexpr const char* kStep23 = R"(
CREATE TABLE IF NOT EXISTS preset_tags (
  entity_key TEXT NOT NULL,
  origin TEXT NOT NULL CHECK (origin IN ('user', 'engine')),
  slug TEXT NOT NULL,
  tier TEXT NOT NULL CHECK (tier IN ('user', 'serum', 'code', 'folder', 'word')),
  ord INTEGER NOT NULL,
  computed_at INTEGER NOT NULL,
  PRIMARY KEY (entity_key, origin, slug)
);
CREATE INDEX IF NOT EXISTS preset_tags_slug ON preset_tags(slug, entity_key);
)";

// identity here is plain text without a foreign key or a unique index: several copies of one
// preset may be recorded, and they aren't removed with its row. The path is unique, so recording a
// second copy at the same place fails unless the writer handles the conflict.
constexpr const char* kStep24 = R"(
ALTER TABLE presets ADD COLUMN file_found TEXT;
ALTER TABLE presets ADD COLUMN file_candidates INTEGER;
CREATE TABLE IF NOT EXISTS preset_copies (
  id INTEGER PRIMARY KEY,
  identity TEXT NOT NULL,
  source_path TEXT NOT NULL,
  path TEXT NOT NULL,
  sha256 TEXT NOT NULL,
  serum TEXT NOT NULL CHECK (serum IN ('serum2', 'serum1')),
  copied_at INTEGER NOT NULL
);
CREATE UNIQUE INDEX IF NOT EXISTS preset_copies_path ON preset_copies(path);
CREATE INDEX IF NOT EXISTS preset_copies_identity ON preset_copies(identity);
)";

// Seeds the sorter from choices the library already holds: a family override becomes an 'is'
// example, and an exclusion from a family playlist a 'not'. The key is (entity_key, family) and
// both inserts ignore conflicts, so the 'is' rows, inserted first, win when both exist. 'family:'
// has 7 characters, so substr from 8 turns 'family:vocal' into 'vocal'. Depends on step 14 for the
// override and exclusion tables and for auto_key.
constexpr const char* kStep25 = R"(
ALTER TABLE sample_analysis ADD COLUMN embedding BLOB;
ALTER TABLE sample_analysis ADD COLUMN embedding_version INTEGER NOT NULL DEFAULT 0;
CREATE TABLE IF NOT EXISTS sorter_examples (
  entity_key TEXT NOT NULL,
  family TEXT NOT NULL,
  verdict TEXT NOT NULL CHECK (verdict IN ('is', 'not')),
  created_at INTEGER NOT NULL,
  PRIMARY KEY (entity_key, family)
);
CREATE TABLE IF NOT EXISTS sorter_families (
  family TEXT PRIMARY KEY
);
INSERT OR IGNORE INTO sorter_families(family) VALUES ('vocal');
INSERT OR IGNORE INTO sorter_families(family) VALUES ('fx');
CREATE TABLE IF NOT EXISTS sorter_fills (
  sample_id INTEGER PRIMARY KEY REFERENCES samples(id) ON DELETE CASCADE,
  family TEXT NOT NULL,
  neighbours INTEGER NOT NULL,
  computed_at INTEGER NOT NULL
);
INSERT OR IGNORE INTO sorter_examples(entity_key, family, verdict, created_at)
  SELECT entity_key, value, 'is', updated_at FROM sample_label_overrides WHERE axis = 'family';
INSERT OR IGNORE INTO sorter_examples(entity_key, family, verdict, created_at)
  SELECT e.entity_key, substr(p.auto_key, 8), 'not', e.created_at
  FROM auto_playlist_exclusions e JOIN playlists p ON p.id = e.playlist_id
  WHERE p.auto_key LIKE 'family:%';
)";

// A device can hold several parts, so their presets get a table of their own, keyed by project,
// device index and part. It refers to the index and not to devices.id, and goes with the project.
// devices_locked holds only devices whose route is 'locked', which keeps it small. The projects
// are marked in migrate_to_v26, because SQL alone can't choose them.
constexpr const char* kStep26 = R"(
ALTER TABLE devices ADD COLUMN plugin_preset_library TEXT;
ALTER TABLE devices ADD COLUMN plugin_preset_part INTEGER;
ALTER TABLE devices ADD COLUMN plugin_preset_multi TEXT;
ALTER TABLE presets ADD COLUMN library TEXT;
ALTER TABLE preset_uses ADD COLUMN part INTEGER;
ALTER TABLE preset_uses ADD COLUMN multi TEXT;
CREATE TABLE IF NOT EXISTS device_plugin_parts (
  project_id INTEGER NOT NULL REFERENCES projects(id) ON DELETE CASCADE,
  device_idx INTEGER NOT NULL,
  part INTEGER NOT NULL,
  name TEXT NOT NULL,
  author TEXT,
  description TEXT,
  category TEXT,
  tags TEXT,
  path TEXT,
  library TEXT,
  PRIMARY KEY (project_id, device_idx, part)
);
CREATE INDEX IF NOT EXISTS devices_locked ON devices(project_id) WHERE plugin_preset_route = 'locked';
)";

// An index on (sample_id, project_id) also serves lookups by sample_id alone, since that is its
// leading column. The single-column index is then extra work on every insert, so it goes.
constexpr const char* kStep27 = R"(
CREATE INDEX IF NOT EXISTS sample_uses_sample_project ON sample_uses(sample_id, project_id);
DROP INDEX IF EXISTS sample_uses_sample;
)";

// A bounce is tied to its project by root path and not by id, so the link outlasts the project's
// row. session_id can't be NULL; the triggers of step 30 treat 0 as belonging to no session. The
// fingerprint index finds files by size and head_hash, which don't depend on the path. The partial
// indexes leave out rows their queries don't want, such as dismissed bounces.
constexpr const char* kStep28 = R"(
CREATE TABLE IF NOT EXISTS bounces (
  id INTEGER PRIMARY KEY,
  path TEXT NOT NULL UNIQUE,
  file_name TEXT NOT NULL,
  format TEXT NOT NULL,
  size INTEGER NOT NULL,
  mtime INTEGER NOT NULL,
  head_hash TEXT NOT NULL,
  duration_seconds REAL,
  sample_rate INTEGER,
  channels INTEGER,
  live_signature INTEGER,
  exported_at INTEGER NOT NULL,
  session_id INTEGER NOT NULL,
  project_root TEXT,
  set_path TEXT,
  link_kind TEXT CHECK (link_kind IN ('live_log', 'manual', 'matched_later')),
  link_route TEXT,
  confidence REAL NOT NULL DEFAULT 0,
  pending_session TEXT,
  state TEXT NOT NULL DEFAULT 'present' CHECK (state IN ('present', 'missing', 'dismissed')),
  created_at INTEGER NOT NULL,
  updated_at INTEGER NOT NULL
);
CREATE INDEX IF NOT EXISTS bounces_project ON bounces(project_root, exported_at DESC) WHERE state <> 'dismissed';
CREATE INDEX IF NOT EXISTS bounces_unlinked ON bounces(exported_at DESC) WHERE project_root IS NULL AND state = 'present';
CREATE INDEX IF NOT EXISTS bounces_fingerprint ON bounces(size, head_hash);
CREATE INDEX IF NOT EXISTS bounces_pending ON bounces(pending_session) WHERE pending_session IS NOT NULL;
CREATE TABLE IF NOT EXISTS bounce_folders (
  path TEXT PRIMARY KEY,
  enabled INTEGER NOT NULL DEFAULT 1,
  added_at INTEGER NOT NULL
);
)";

// Deleting a bounce removes its suggestions and rejections, but an example stays with bounce_id
// set to NULL: its features and label are stored in the row itself and remain usable. The partial
// index covers rank 1 alone, so finding the top suggestions for a project doesn't read the
// lower-ranked ones.
constexpr const char* kStep29 = R"(
ALTER TABLE bounces ADD COLUMN link_reasons TEXT;
ALTER TABLE bounces ADD COLUMN confirmed_at INTEGER;
ALTER TABLE bounces ADD COLUMN asked_at INTEGER;
CREATE TABLE IF NOT EXISTS bounce_suggestions (
  bounce_id INTEGER NOT NULL REFERENCES bounces(id) ON DELETE CASCADE,
  project_root TEXT NOT NULL,
  rank INTEGER NOT NULL,
  confidence REAL NOT NULL,
  features TEXT NOT NULL,
  reasons TEXT NOT NULL,
  model_version INTEGER NOT NULL,
  computed_at INTEGER NOT NULL,
  PRIMARY KEY (bounce_id, project_root)
);
CREATE INDEX IF NOT EXISTS bounce_suggestions_asked ON bounce_suggestions(project_root, confidence DESC) WHERE rank = 1;
CREATE TABLE IF NOT EXISTS bounce_match_rejections (
  bounce_id INTEGER NOT NULL REFERENCES bounces(id) ON DELETE CASCADE,
  project_root TEXT NOT NULL,
  rejected_at INTEGER NOT NULL,
  PRIMARY KEY (bounce_id, project_root)
);
CREATE TABLE IF NOT EXISTS bounce_match_examples (
  id INTEGER PRIMARY KEY,
  bounce_id INTEGER REFERENCES bounces(id) ON DELETE SET NULL,
  project_root TEXT NOT NULL,
  label INTEGER NOT NULL CHECK (label IN (0, 1)),
  source TEXT NOT NULL CHECK (source IN ('confirm', 'reject', 'manual', 'moved', 'implicit')),
  features TEXT NOT NULL,
  created_at INTEGER NOT NULL
);
)";

// Versions number the Live sessions of one project 1, 2, 3 ... by their first
// export; a session's renders share one number.
constexpr const char* kStep30 = R"(
ALTER TABLE bounces ADD COLUMN version INTEGER;
ALTER TABLE bounces ADD COLUMN version_root TEXT;
WITH sessions AS (
  SELECT project_root, session_id, min(exported_at) AS first_at, min(id) AS first_id
  FROM bounces
  WHERE project_root IS NOT NULL AND state <> 'dismissed'
  GROUP BY project_root, session_id
), numbered AS (
  SELECT project_root, session_id,
         row_number() OVER (PARTITION BY project_root ORDER BY first_at, first_id) AS n
  FROM sessions
)
UPDATE bounces SET
  version = (SELECT g.n FROM numbered g WHERE g.project_root = bounces.project_root AND g.session_id = bounces.session_id),
  version_root = project_root
WHERE project_root IS NOT NULL AND state <> 'dismissed';
CREATE TRIGGER IF NOT EXISTS bounces_version_on_insert AFTER INSERT ON bounces
FOR EACH ROW WHEN new.project_root IS NOT NULL AND new.version IS NULL
BEGIN
  UPDATE bounces SET
    version = COALESCE(
      (SELECT s.version FROM bounces s
        WHERE new.session_id <> 0 AND s.id <> new.id AND s.session_id = new.session_id
          AND s.project_root = new.project_root AND s.version_root = new.project_root AND s.version IS NOT NULL
        LIMIT 1),
      (SELECT COALESCE(max(o.version), 0) + 1 FROM bounces o WHERE o.id <> new.id AND o.version_root = new.project_root)),
    version_root = new.project_root
  WHERE id = new.id;
END;
CREATE TRIGGER IF NOT EXISTS bounces_version_on_link AFTER UPDATE OF project_root ON bounces
FOR EACH ROW WHEN new.project_root IS NOT NULL AND NOT (new.version IS NOT NULL AND new.version_root IS new.project_root)
BEGIN
  UPDATE bounces SET
    version = CASE
      WHEN old.project_root IS NOT NULL AND old.version IS NOT NULL AND old.version_root IS old.project_root
        AND NOT EXISTS (SELECT 1 FROM projects p WHERE p.root_path = old.project_root)
        AND NOT EXISTS (SELECT 1 FROM bounces o
                         WHERE o.id <> new.id AND o.session_id <> new.session_id
                           AND o.version_root = new.project_root AND o.version = old.version)
      THEN old.version
      ELSE COALESCE(
        (SELECT s.version FROM bounces s
          WHERE new.session_id <> 0 AND s.id <> new.id AND s.session_id = new.session_id
            AND s.project_root = new.project_root AND s.version_root = new.project_root AND s.version IS NOT NULL
          LIMIT 1),
        (SELECT COALESCE(max(o.version), 0) + 1 FROM bounces o WHERE o.id <> new.id AND o.version_root = new.project_root))
    END,
    version_root = new.project_root
  WHERE id = new.id;
END;
)";

// Several files may belong to one sample, but a path appears once. Rows also record the root they
// were found under, and the root index finds them by it. The last index is on samples itself, for
// looking up a sample by its resolved path.
constexpr const char* kStep31 = R"(
CREATE TABLE IF NOT EXISTS sample_folder_files (
  id INTEGER PRIMARY KEY,
  sample_id INTEGER NOT NULL REFERENCES samples(id) ON DELETE CASCADE,
  root_path TEXT NOT NULL,
  path TEXT NOT NULL UNIQUE,
  size INTEGER NOT NULL,
  mtime INTEGER NOT NULL,
  last_seen INTEGER NOT NULL
);
CREATE INDEX IF NOT EXISTS sample_folder_files_sample ON sample_folder_files(sample_id);
CREATE INDEX IF NOT EXISTS sample_folder_files_root ON sample_folder_files(root_path);
CREATE INDEX IF NOT EXISTS samples_resolved_path ON samples(resolved_path);
)";

// A body that runs one constant batch.
Library::StepBody batch(const char* sql) {
  // Captures the pointer, not the text, so sql must outlive the returned body. The string
  // constants above do, as they last for the whole run.
  return [sql](SQLite::Database& conn) -> Result<void> {
    // Runs the statements in the order written and throws at the first that fails, so the success
    // below is reached only after the last one.
    conn.exec(sql);
    return {};
  };
}

// The name is a family's display name, alone or followed by one blank and a
// version number ("kontakt 7", "vital 1.5"); both already lower-cased.
bool names_family(std::string_view name, std::string_view family) {
  if (name == family) return true;
  // The length test comes first: it keeps name[family.size()] in range and demands at least one
  // character after the blank. With the family "abc", "abc 7" goes on to the digit check, while
  // "abcd", "abc " and "abc-7" stop here.
  if (name.size() < family.size() + 2 || name.substr(0, family.size()) != family || name[family.size()] != ' ')
    return false;
  // Digits and dots may follow, nothing else: "abc 1.5" passes, and "abc pro" doesn't.
  for (char c : name.substr(family.size() + 1))
    if (!((c >= '0' && c <= '9') || c == '.')) return false;
  return true;
}

// Whether the saved states of this plug-in can name their presets: a reader for
// its identifier (Serum's are read from files, not states), or else a name that
// is one of the families known by name, Kontakt to Rift.
bool readable_plugin(std::string_view dev_identifier, std::string_view name) {
  using als_core::plugin_preset::Family;
  // If a reader exists for the identifier, its family settles the answer and the name isn't looked
  // at. The name counts only when there is no reader.
  if (const auto reader = als_core::plugin_preset::Reader::for_dev_identifier(dev_identifier)) {
    const auto family = reader->family();
    return family != Family::serum1 && family != Family::serum2;
  }
  // names_family compares characters exactly, so both sides are lower-cased, and the plug-in's
  // name is trimmed as well.
  const auto lowered = common::text::to_lower(common::text::trim(name));
  for (const auto value : Family::all()) {
    const Family family(value);
    // Keeps these two out here too, or a plug-in without a known identifier could get in by its
    // name although the branch above refuses that family.
    if (family == Family::serum1 || family == Family::serum2) continue;
    if (names_family(lowered, common::text::to_lower(family.display_name()))) return true;
  }
  return false;
}

}  // namespace

namespace schema {
// Pairs each finder index with the SQL that makes it, using the very text step 13 runs, so both
// ways lead to the same tables and triggers. Every statement in it says IF NOT EXISTS, so running
// it again creates only what is absent. It doesn't fill the index: rows already in the table need
// the work of kStep13Fill.
const std::array<FinderIndex, 2>& finder_indexes() {
  // Each entry lists the full-text table first and then its insert, delete and update triggers.
  // The names must match those inside the SQL. The array is static, so the returned reference
  // stays valid.
  static const std::array<FinderIndex, 2> kIndexes{{
      {{"presets_fts", "presets_ai", "presets_ad", "presets_au"}, kPresetsFts},
      {{"chains_fts", "chains_ai", "chains_ad", "chains_au"}, kChainsFts},
  }};
  return kIndexes;
}
}  // namespace schema

// Lists the steps in rising order, each number beside the function that performs it. The span
// points into a static array and stays valid for the whole run. A new step goes at the end: later
// steps build on tables and columns of earlier ones, as step 25 does on step 14.
std::span<const Library::StepEntry> Library::steps() {
  // The size is written out, so adding an entry without raising 31 fails to compile.
  static constexpr std::array<StepEntry, 31> kSteps{{
      {1, &Library::migrate_v1},       {2, &Library::migrate_v2},       {3, &Library::migrate_v3},
      {4, &Library::migrate_v4},       {5, &Library::migrate_v5},       {6, &Library::migrate_to_v6},
      {7, &Library::migrate_to_v7},    {8, &Library::migrate_to_v8},    {9, &Library::migrate_to_v9},
      {10, &Library::migrate_to_v10},  {11, &Library::migrate_to_v11},  {12, &Library::migrate_to_v12},
      {13, &Library::migrate_to_v13},  {14, &Library::migrate_to_v14},  {15, &Library::migrate_to_v15},
      {16, &Library::migrate_to_v16},  {17, &Library::migrate_to_v17},  {18, &Library::migrate_to_v18},
      {19, &Library::migrate_to_v19},  {20, &Library::migrate_to_v20},  {21, &Library::migrate_to_v21},
      {22, &Library::migrate_to_v22},  {23, &Library::migrate_to_v23},  {24, &Library::migrate_to_v24},
      {25, &Library::migrate_to_v25},  {26, &Library::migrate_to_v26},  {27, &Library::migrate_to_v27},
      {28, &Library::migrate_to_v28},  {29, &Library::migrate_to_v29},  {30, &Library::migrate_to_v30},
      {31, &Library::migrate_to_v31},
  }};
  return kSteps;
}

// Creates the first tables, their full-text indexes and two meta rows in one step. The indexes
// need no filling, unlike those of step 13, since the tables are created here and rows added later
// pass through the triggers.
Result<void> Library::migrate_v1() {
  return step(1, [](SQLite::Database& conn) -> Result<void> {
    // Has to run first: a trigger can't be created on a table that doesn't exist, and the inserts
    // below need meta.
    conn.exec(kStep1);
    conn.exec(kProjectsFts);
    conn.exec(kSamplesFts);
    conn.exec(kPluginsFts);
    // Records which engine version created the file. Later steps don't touch this row.
    SQLite::Statement created(conn, "INSERT OR REPLACE INTO meta(key, value) VALUES ('created_by_engine', ?1)");
    created.bind(1, std::string(kEngineVersion));
    created.exec();
    // This build reads the names of Live 8 tracks from the start: the one-off
    // re-read for the libraries of earlier builds has nothing to do in one it
    // makes, in the same transaction as the tables, so no first scan (nor a
    // kill during one) marks projects for it.
    SQLite::Statement live8(conn, "INSERT OR REPLACE INTO meta(key, value) VALUES (?1, 'on')");
    live8.bind(1, std::string(write::kLive8TrackNamesRead));
    live8.exec();
    return {};
  });
}

// Like the other one-line steps, this wraps a constant batch and hands it to step with its own
// number, which must agree with the entry in steps().
Result<void> Library::migrate_v2() { return step(2, batch(kStep2)); }
Result<void> Library::migrate_v3() { return step(3, batch(kStep3)); }
Result<void> Library::migrate_v4() { return step(4, batch(kStep4)); }
Result<void> Library::migrate_v5() { return step(5, batch(kStep5)); }
Result<void> Library::migrate_to_v6() { return step(6, batch(kStep6)); }

// Adds presets and fills it from devices already stored, then rebuilds playlists so that its CHECK
// accepts 'preset', as SQLite can't alter a CHECK in place. With foreign keys on, dropping the old
// table would first delete its rows and so cascade into playlist_items, emptying every playlist.
Result<void> Library::migrate_to_v7() {
  // SQLite ignores this pragma inside a transaction, so it goes around the step.
  if (auto off = detail::guarded([&] { conn_->exec("PRAGMA foreign_keys = OFF"); }); !off) return off;
  auto outcome = step(7, [](SQLite::Database& conn) -> Result<void> {
    // The preset tables must exist before upsert_from_devices runs below.
    conn.exec(kStep7Presets);
    conn.exec(kStep7Playlists);
    // The ids are gathered first and the query closed at the end of the block, so no read of
    // devices is open while the loop writes.
    std::vector<std::int64_t> projects;
    {
      SQLite::Statement ids(conn, "SELECT DISTINCT project_id FROM devices");
      while (ids.executeStep()) projects.push_back(ids.getColumn(0).getInt64());
    }
    for (const auto id : projects) {
      if (auto r = presets::upsert_from_devices(conn, id); !r) return std::unexpected(r.error());
    }
    SQLite::Statement check(conn, "PRAGMA foreign_key_check(playlist_items)");
    if (check.executeStep()) {
      return std::unexpected(LibraryError::message("presets migration (v7) left a dangling foreign key"));
    }
    return {};
  });
  // Runs whether the step succeeded or failed, so the connection isn't left without foreign keys.
  // If this itself fails, its error is returned in place of the step's outcome.
  if (auto on = detail::guarded([&] { conn_->exec("PRAGMA foreign_keys = ON"); }); !on) return on;
  return outcome;
}

// Gives native devices a row in plugins and links them to it. Each distinct class is looked up
// once and stored in a temporary table, and a single UPDATE then links the devices, however many
// share a class.
Result<void> Library::migrate_to_v8() {
  return step(8, [](SQLite::Database& conn) -> Result<void> {
    // A temporary table belongs to this connection and isn't written to the library's own schema.
    // It is dropped again below.
    conn.exec("CREATE TEMP TABLE IF NOT EXISTS migrate_v8_class_plugin (class TEXT PRIMARY KEY, plugin_id INTEGER NOT NULL)");
    std::vector<std::string> classes;
    {
      SQLite::Statement read(conn, "SELECT DISTINCT class FROM devices WHERE kind = 'native'");
      while (read.executeStep()) classes.push_back(read.getColumn(0).getString());
    }
    write::IdentifierCache cache;
    SQLite::Statement pair(conn, "INSERT INTO migrate_v8_class_plugin(class, plugin_id) VALUES (?1, ?2)");
    for (const auto& cls : classes) {
      auto id = write::upsert_native_device_by_class(conn, cache, cls, true);
      if (!id) return std::unexpected(id.error());
      // A class without an id gets no row in the map. The IN condition of the UPDATE then passes
      // over its devices, which keep the plugin_id they had.
      if (!*id) continue;
      // A statement that has run must be reset before new values can be bound to it.
      pair.reset();
      pair.bind(1, cls);
      pair.bind(2, static_cast<int64_t>(**id));
      pair.exec();
    }
    // The links come first, since the recount reads them. Native devices now have a plugin_id too,
    // so plugin_count has to leave them out: a project with devices on plug-ins 5, 5 and 8 and two
    // native ones counts 2. Devices without a plug-in drop out through the join.
    conn.exec(R"(
UPDATE devices SET plugin_id = (SELECT m.plugin_id FROM migrate_v8_class_plugin m WHERE m.class = devices.class)
  WHERE kind = 'native' AND class IN (SELECT class FROM migrate_v8_class_plugin);
DROP TABLE migrate_v8_class_plugin;
UPDATE projects SET plugin_count = (
  SELECT count(DISTINCT d.plugin_id) FROM devices d JOIN plugins p ON p.id = d.plugin_id
  WHERE d.project_id = projects.id AND p.format <> 'native');
)");
    return {};
  });
}

Result<void> Library::migrate_to_v9() { return step(9, batch(kStep9)); }
Result<void> Library::migrate_to_v10() { return step(10, batch(kStep10)); }
Result<void> Library::migrate_to_v11() { return step(11, batch(kStep11)); }
// Has to follow step 9, which introduces the columns this repair looks at.
Result<void> Library::migrate_to_v12() { return step(12, batch(kStep12)); }

// Builds the full-text indexes for presets and chains, whose tables came with steps 7 and 10 and
// may hold rows by now.
Result<void> Library::migrate_to_v13() {
  return step(13, [](SQLite::Database& conn) -> Result<void> {
    conn.exec(kPresetsFts);
    conn.exec(kChainsFts);
    // The fill writes to the index tables and not to presets or chains, so the new triggers don't
    // fire and each row is indexed once.
    conn.exec(kStep13Fill);
    return {};
  });
}

// Must come after step 7, whose rebuild copies a fixed list of six columns: anything step 14 adds
// to playlists would be lost if the order were reversed.
Result<void> Library::migrate_to_v14() { return step(14, batch(kStep14)); }
Result<void> Library::migrate_to_v15() { return step(15, batch(kStep15)); }
Result<void> Library::migrate_to_v16() { return step(16, batch(kStep16)); }
Result<void> Library::migrate_to_v17() { return step(17, batch(kStep17)); }
Result<void> Library::migrate_to_v18() { return step(18, batch(kStep18)); }
Result<void> Library::migrate_to_v19() { return step(19, batch(kStep19)); }
Result<void> Library::migrate_to_v20() { return step(20, batch(kStep20)); }
Result<void> Library::migrate_to_v21() { return step(21, batch(kStep21)); }
Result<void> Library::migrate_to_v22() { return step(22, batch(kStep22)); }

// Creates the tag table and fills it at once for the presets already stored.
Result<void> Library::migrate_to_v23() {
  return step(23, [](SQLite::Database& conn) -> Result<void> {
    conn.exec(kStep23);
    // The version is written only after all tags are in place, so it can't vouch for tags that a
    // failed run left out. Its result is the result of the step.
    if (auto r = preset_tags::retag_all(conn); !r) return std::unexpected(r.error());
    return preset_tags::write_version(conn);
  });
}

Result<void> Library::migrate_to_v24() { return step(24, batch(kStep24)); }
// The seeding makes this step depend on the data and not just on the tables, so moving it ahead of
// step 14 would break it.
Result<void> Library::migrate_to_v25() { return step(25, batch(kStep25)); }

// Adds the columns for parts, then marks just the projects that could gain from being read again:
// those with a device whose plug-in readable_plugin accepts. Earlier steps such as 20 mark all
// projects instead.
Result<void> Library::migrate_to_v26() {
  return step(26, [](SQLite::Database& conn) -> Result<void> {
    conn.exec(kStep26);
    // Collected before any project is changed, so the query over plugins is closed by the time the
    // updates run.
    std::vector<std::int64_t> kept;
    {
      SQLite::Statement plugins(conn, "SELECT id, dev_identifier, name FROM plugins");
      while (plugins.executeStep()) {
        if (readable_plugin(plugins.getColumn(1).getString(), plugins.getColumn(2).getString()))
          kept.push_back(plugins.getColumn(0).getInt64());
      }
    }
    // A project may use several of the chosen plug-ins and is then met more than once. The NOT
    // LIKE condition keeps it at one mark: '1.2' becomes '1.2+pre-v26' for the first plug-in, and
    // the second leaves it alone.
    SQLite::Statement mark(conn,
                           "UPDATE projects SET engine_version = engine_version || '+pre-v26' WHERE id IN "
                           "(SELECT DISTINCT project_id FROM devices WHERE plugin_id = ?1) "
                           "AND engine_version NOT LIKE '%+pre-v26%'");
    for (const auto id : kept) {
      mark.reset();
      mark.bind(1, static_cast<int64_t>(id));
      mark.exec();
    }
    return {};
  });
}

// Changes indexes and no data, so query results stay the same and just the way they are found
// differs.
Result<void> Library::migrate_to_v27() { return step(27, batch(kStep27)); }
Result<void> Library::migrate_to_v28() { return step(28, batch(kStep28)); }
Result<void> Library::migrate_to_v29() { return step(29, batch(kStep29)); }
// If a project has session 7 with exports at 100 and 160 and session 9 with one at 120, session 7
// gets version 1 for both and session 9 gets 2. Afterwards the triggers number new links: a bounce
// joins its session's number, or takes the highest plus one. When a bounce moves from a root that
// has no project any more, as after a folder rename, it keeps its number unless another session in
// the new root holds it.
Result<void> Library::migrate_to_v30() { return step(30, batch(kStep30)); }
// The last step, so a library that has passed it holds all the tables and indexes defined above.
Result<void> Library::migrate_to_v31() { return step(31, batch(kStep31)); }

}  // namespace library
