/*
 * Stores one scanned project folder, with the set parsed from it when there is one, as a projects
 * row and its track, device, plug-in part and sample use rows. ProjectWriter::upsert finds the row
 * by root path, flattens the model into columns and counts, writes the row, then replaces the
 * derived rows under its id. Each write is a transaction of its own or, between begin_batch and
 * commit_batch, a savepoint in a shared one. The writer carries its statements and its memory of
 * the samples rows from call to call, and that memory is dropped on every rollback here. Helpers
 * report errors as std::expected; inside the transaction take turns them into exceptions, so that
 * one path undoes the work.
 */
#include <SQLiteCpp/Statement.h>
#include <sqlite3.h>

#include <cmath>
#include <nlohmann/json.hpp>
#include <unordered_set>

#include "common/text.hpp"
#include "library/presets/presets.hpp"
#include "library/scan/write.hpp"
#include "store/sql_util.hpp"

namespace library::write {
namespace {

using als_core::model::ProjectModel;

// Turns NaN and the infinities into none, so that such a value reaches its column as NULL.
std::optional<double> finite(std::optional<double> v) {
  if (v && std::isfinite(*v)) return v;
  return std::nullopt;
}

// The bind without a value stores NULL. It is made explicitly because SQLite keeps a parameter's
// binding across a reset, so a skipped parameter could repeat an earlier row's value.
void bind_f64(SQLite::Statement& s, int index, std::optional<double> v) {
  if (v) s.bind(index, *v);
  else s.bind(index);
}

// Keeps three states apart: NULL when nothing is known, 0 for false, 1 for true.
void bind_flag(SQLite::Statement& s, int index, std::optional<bool> v) {
  if (v) s.bind(index, *v ? 1 : 0);
  else s.bind(index);
}

// Widens any integer type to the signed 64 bits that SQLite stores, with none as NULL.
template <class T>
void bind_num(SQLite::Statement& s, int index, const std::optional<T>& v) {
  if (v) s.bind(index, static_cast<int64_t>(*v));
  else s.bind(index);
}

// A JSON array of strings, or none when empty or not valid as JSON text.
std::optional<std::string> tags_json(const std::vector<std::string>& tags) {
  if (tags.empty()) return std::nullopt;
  try {
    // dump() throws on a string that is not valid UTF-8. One such tag drops the whole list, and
    // the project is still written.
    return nlohmann::json(tags).dump();
  } catch (const nlohmann::json::exception&) {
    return std::nullopt;
  }
}

// Holds only numbers, so nothing needs escaping: {3, 7} gives [3,7]. An empty path gives none,
// stored as NULL, not an empty array.
std::optional<std::string> group_path_json(const std::vector<std::size_t>& path) {
  if (path.empty()) return std::nullopt;
  std::string out = "[";
  for (std::size_t i = 0; i < path.size(); ++i) {
    if (i) out += ',';
    out += std::to_string(path[i]);
  }
  return out + "]";
}

// The projects columns that come from the parsed set; their empty values
// when there is none.
struct ModelColumns {
  std::optional<std::string> live_version, translator;
  std::optional<double> tempo, tempo_min, tempo_max, tempo_at_start;
  bool tempo_automated = false, tempo_events_truncated = false;
  std::optional<std::string> tempo_events_json, time_signature, typed_key, midi_key;
  bool typed_key_is_default = false;
  std::optional<double> midi_key_conf, length_beats, length_seconds;
  std::optional<std::int64_t> midi_key_agreement;
  std::int64_t note_count = 0;

  // A null model yields the defaults: NULL for the optional columns, false for the flags and 0
  // notes. That is what a new project without a readable set is stored with.
  static ModelColumns of(const ProjectModel* model) {
    ModelColumns c;
    if (!model) return c;
    const auto& set = model->set;
    if (!model->version.creator.empty()) c.live_version = model->version.creator;
    if (model->version.translator) c.translator = model->version.translator->to_string();
    c.tempo = finite(set.tempo);
    if (const auto& automation = set.tempo_automation) {
      // Events with a time or tempo that is not finite are left out, as JSON has no way to write
      // them. If none remains, tempo_automated stays false, though the minimum and maximum below
      // still come from the automation.
      std::vector<als_core::model::TempoEvent> usable;
      for (const auto& e : automation->events)
        if (std::isfinite(e.time) && std::isfinite(e.bpm)) usable.push_back(e);
      if (!usable.empty()) {
        c.tempo_automated = true;
        // The tempo in force at beat 0: the last of the leading events at or before it.
        if (usable.front().time > 0) {
          // With no event at or before beat 0, the first one counts: a single event of 90 at beat
          // 16 gives 90.
          c.tempo_at_start = usable.front().bpm;
        } else {
          // Relies on the events being in time order, since it stops at the first one after beat
          // 0. Events of 120 at -4, 128 at 0 and 140 at 8 give 128.
          for (const auto& e : usable) {
            if (e.time > 0) break;
            c.tempo_at_start = e.bpm;
          }
        }
        // The total is the automation's own count, not the size of the filtered list, so the two
        // can differ.
        c.tempo_events_json = write::tempo_events_json(usable, automation->count);
        c.tempo_events_truncated = automation->truncated;
      }
      c.tempo_min = finite(automation->min);
      c.tempo_max = finite(automation->max);
    } else {
      // A fixed tempo is a range of one value: 120 gives a minimum and a maximum of 120, so a
      // search by range needs no special case.
      c.tempo_min = c.tempo;
      c.tempo_max = c.tempo;
    }
    if (set.time_signature)
      c.time_signature = std::to_string(set.time_signature->numerator) + "/" +
                         std::to_string(set.time_signature->denominator);
    if (set.scale) {
      // A blank scale name leaves the typed key NULL, whatever the root is. Otherwise the parts
      // are joined as they stand, so C and Major give "C Major".
      if (!common::text::trim(set.scale->scale_name).empty())
        c.typed_key = set.scale->root_name + " " + set.scale->scale_name;
      c.typed_key_is_default = set.scale->root_name == "C" && set.scale->scale_name == "Major";
    }
    if (const auto& key = model->midi.key) {
      c.midi_key = key->label;
      c.midi_key_conf = key->confidence;
      c.midi_key_agreement = key->agreement;
    }
    c.length_beats = finite(set.length_beats);
    c.length_seconds = finite(set.length_seconds);
    c.note_count = static_cast<std::int64_t>(model->midi.note_count);
    return c;
  }
};

// The numbers ?2 to ?38 mean the same here as in kFullUpdate, and bind_project and bind_all rely
// on them as literals. A new column has to be given the same number in all of these places.
constexpr const char* kInsertProject =
    "INSERT INTO projects(root_path, name, main_set_path, main_is_backup, status, error, live_version, translator, "
    "tempo, tempo_min, tempo_max, tempo_automated, tempo_at_start, tempo_events_json, tempo_events_truncated, "
    "time_signature, typed_key, typed_key_is_default, midi_key, midi_key_conf, midi_key_agreement, length_beats, "
    "length_seconds, note_count, creation_date, mtime, size, finished_hint, is_temp_recording, parse_ms, scanned_at, "
    "engine_version, cloud_kind, track_count, device_count, plugin_count, sample_count, missing_count) VALUES (?1, ?2, "
    "?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, ?18, ?19, ?20, ?21, ?22, ?23, ?24, ?25, ?26, "
    "?27, ?28, ?29, ?30, ?31, ?32, ?33, ?34, ?35, ?36, ?37, ?38)";

// Binds the same 38 values; the full update takes ?1 as the row id instead of the root path.
// The cloud kind and the counts go with the rest, so that the row is written
// once: every write of a projects row also rewrites its full-text entry.
constexpr const char* kFullUpdate =
    "UPDATE projects SET name = ?2, main_set_path = ?3, main_is_backup = ?4, status = ?5, error = ?6, "
    "live_version = ?7, translator = ?8, tempo = ?9, tempo_min = ?10, tempo_max = ?11, tempo_automated = ?12, "
    "tempo_at_start = ?13, tempo_events_json = ?14, tempo_events_truncated = ?15, time_signature = ?16, "
    "typed_key = ?17, typed_key_is_default = ?18, midi_key = ?19, midi_key_conf = ?20, midi_key_agreement = ?21, "
    "length_beats = ?22, length_seconds = ?23, note_count = ?24, creation_date = ?25, mtime = ?26, size = ?27, "
    "finished_hint = ?28, is_temp_recording = ?29, parse_ms = ?30, scanned_at = ?31, engine_version = ?32, "
    "cloud_kind = ?33, track_count = ?34, device_count = ?35, plugin_count = ?36, sample_count = ?37, "
    "missing_count = ?38 WHERE id = ?1";

// Leaves out every column taken from the model, and also finished_hint and parse_ms. Its numbering
// differs from the full statements after ?6: the creation date is ?7 here and ?25 there.
constexpr const char* kShortUpdate =
    "UPDATE projects SET name = ?2, main_set_path = ?3, main_is_backup = ?4, status = ?5, error = ?6, "
    "creation_date = ?7, mtime = ?8, size = ?9, is_temp_recording = ?10, scanned_at = ?11, engine_version = ?12, "
    "cloud_kind = ?13 WHERE id = ?1";

// Serves both numberings, so the caller passes the positions. name is the first of five
// consecutive parameters: with name = 2, the values 2 to 6 are the name, main set path, backup
// flag, status and error. Needs a non-null project_folder, which upsert checks. Without a main
// set, its path, mtime and size are NULL.
void bind_folder_facts(SQLite::Statement& s, const ProjectWrite& r, int name, int creation, int mtime, int size,
                       int temp) {
  const auto& folder = *r.project_folder;
  s.bind(name, folder.name);
  if (folder.main_set) s.bind(name + 1, folder.main_set->path);
  else s.bind(name + 1);
  s.bind(name + 2, folder.main_is_backup ? 1 : 0);
  s.bind(name + 3, r.status);
  detail::bind_opt(s, name + 4, r.error);
  detail::bind_opt(s, creation, folder.creation_date);
  if (folder.main_set) detail::bind_opt(s, mtime, folder.main_set->mtime);
  else s.bind(mtime);
  if (folder.main_set) s.bind(size, static_cast<int64_t>(folder.main_set->size));
  else s.bind(size);
  s.bind(temp, folder.is_temp_recording ? 1 : 0);
}

// Binds 2 to 32 and leaves ?1 and 33 to 38 to the caller, since ?1 differs between insert and
// update and the rest are not part of the model columns.
void bind_project(SQLite::Statement& s, const ProjectWrite& r, const ModelColumns& c, std::int64_t scanned_at) {
  bind_folder_facts(s, r, 2, 25, 26, 27, 29);
  detail::bind_opt(s, 7, c.live_version);
  detail::bind_opt(s, 8, c.translator);
  bind_f64(s, 9, c.tempo);
  bind_f64(s, 10, c.tempo_min);
  bind_f64(s, 11, c.tempo_max);
  s.bind(12, c.tempo_automated ? 1 : 0);
  bind_f64(s, 13, c.tempo_automated ? c.tempo_at_start : std::nullopt);
  detail::bind_opt(s, 14, c.tempo_events_json);
  s.bind(15, c.tempo_events_truncated ? 1 : 0);
  detail::bind_opt(s, 16, c.time_signature);
  detail::bind_opt(s, 17, c.typed_key);
  s.bind(18, c.typed_key_is_default ? 1 : 0);
  detail::bind_opt(s, 19, c.midi_key);
  bind_f64(s, 20, c.midi_key_conf);
  detail::bind_opt(s, 21, c.midi_key_agreement);
  bind_f64(s, 22, c.length_beats);
  bind_f64(s, 23, c.length_seconds);
  s.bind(24, static_cast<int64_t>(c.note_count));
  s.bind(28, r.finished_hint ? 1 : 0);
  s.bind(30, r.parse_ms);
  s.bind(31, static_cast<int64_t>(scanned_at));
  s.bind(32, std::string(kEngineVersion));
}

// Rethrown inside the transaction so the one rollback path handles it; the
// original error value is kept.
struct Failed {
  LibraryError error;
};

// Unwraps a result or throws its error as Failed. Call it only where upsert's try block is around
// it, directly or further up. For a void result there is only the check.
template <class T>
T take(std::expected<T, LibraryError>&& r) {
  if (!r) throw Failed{std::move(r.error())};
  if constexpr (!std::is_void_v<T>) return std::move(*r);
}

// What the writer keeps of the samples rows holds only while no other
// connection has committed since.
void settle_samples(StatementSet& st, SampleStates& samples) {
  // SQLite changes data_version when another connection commits, but not for commits made on this
  // one, so the writer's own writes do not invalidate what it remembers.
  auto version = st.get("PRAGMA data_version");
  samples.settle(version->executeStep() ? std::optional(version->getColumn(0).getInt64()) : std::nullopt);
}

// Deletes the rows derived from the project's set; returns the samples its
// uses named, one id per use.
std::vector<std::int64_t> delete_model_rows(StatementSet& st, std::int64_t project_id) {
  // The old rows are removed whole and written anew, not matched against the new model, so no row
  // of a track or device that has gone can stay behind.
  for (const char* sql : {"DELETE FROM tracks WHERE project_id = ?1", "DELETE FROM devices WHERE project_id = ?1",
                          "DELETE FROM device_plugin_parts WHERE project_id = ?1"}) {
    auto del = st.get(sql);
    del->bind(1, static_cast<int64_t>(project_id));
    del->exec();
  }
  std::vector<std::int64_t> samples;
  // RETURNING collects the sample ids in the delete itself; afterwards nothing would link them to
  // the project. A sample used twice appears twice.
  auto del = st.get("DELETE FROM sample_uses WHERE project_id = ?1 RETURNING sample_id");
  del->bind(1, static_cast<int64_t>(project_id));
  while (del->executeStep()) samples.push_back(del->getColumn(0).getInt64());
  return samples;
}

// plugins counts distinct plug-in rows, while missing counts uses: one absent sample used three
// times adds 3.
struct Counts {
  std::int64_t tracks = 0, devices = 0, plugins = 0, uses = 0, missing = 0;
};

// The plugins rows of the devices, in device order, and the project's counts:
// all of it known before the project row is written, so that the row is
// written once.
struct DeviceRows {
  // Parallel to model.devices by index, so every device adds an entry, even one without a plugins
  // row. bind_device gets its id by that index.
  std::vector<std::optional<std::int64_t>> plugin_ids;  // one per device
  Counts counts;
  // The sample uses as settle_folded_uses left them, when it changed one.
  std::optional<std::deque<als_core::model::SampleUse>> settled_uses;
  // Their identities as kept_identities gave them, when it changed one.
  std::optional<std::vector<std::string>> kept_identities;

  // Later steps read the uses through here, so that the missing count, the identities and the
  // inserted rows all see the same settled list.
  const std::deque<als_core::model::SampleUse>& uses(const ProjectModel& model) const {
    return settled_uses ? *settled_uses : model.sample_uses;
  }
};

// Needs both the model and the plug-in catalogue, which upsert has checked before the transaction
// starts.
DeviceRows upsert_device_plugins(StatementSet& st, const ProjectWrite& r) {
  const ProjectModel& model = *r.project_model;
  IdentifierCache plugin_cache;
  std::unordered_set<std::int64_t> distinct;
  DeviceRows out;
  out.plugin_ids.reserve(model.devices.size());
  for (const auto& d : model.devices) {
    std::optional<std::int64_t> plugin_id;
    // Native devices get a plugins row too but stay out of the distinct set. Two devices sharing
    // one plug-in and one native device make 3 devices and 1 plug-in.
    if (d.plugin) {
      plugin_id = take(upsert_plugin(st, plugin_cache, *d.plugin, *r.plugin_catalogue));
      if (plugin_id) distinct.insert(*plugin_id);
    } else if (d.kind == als_core::model::DeviceKind::Native) {
      plugin_id = take(upsert_native_device_by_class(st, plugin_cache, d.class_name, r.live_found));
    }
    out.plugin_ids.push_back(plugin_id);
  }
  // The main track is skipped here just as in insert_model_rows, so track_count equals the number
  // of tracks rows.
  for (const auto& t : model.tracks)
    if (t.kind != als_core::model::TrackKind::Main) ++out.counts.tracks;
  out.counts.devices = static_cast<std::int64_t>(model.devices.size());
  out.counts.plugins = static_cast<std::int64_t>(distinct.size());
  // Must come before the loop below, because settling can turn a use into a missing one and the
  // count has to include it.
  out.settled_uses = take(settle_folded_uses(st, model.sample_uses));
  out.counts.uses = static_cast<std::int64_t>(model.sample_uses.size());
  // A use that was never resolved counts as missing too. bind_use applies the same test for
  // exists_on_disk, which keeps the count and the rows in agreement.
  for (const auto& use : out.uses(model))
    if (!(use.resolution && use.resolution->exists)) ++out.counts.missing;
  return out;
}

// Model rows go up to kModelRows to a statement: most projects hold dozens of
// tracks and devices and hundreds of sample uses, and each statement costs
// SQLite the opening of its table and indexes again, and, as one that may
// fail after its first row, a statement journal holding a copy of every
// page it changes.
constexpr std::size_t kModelRows = 64;

// Must equal the number of columns named in the insert and bound by bind_track; the same pairing
// holds for devices and sample uses below.
constexpr std::size_t kTrackColumns = 12;
const detail::MultiRowTexts<kModelRows>& track_inserts() {
  // A function-local static, so the texts are built once, on first use, and shared by all later
  // calls.
  static const auto texts = detail::multi_row_inserts<kModelRows>(
      "INSERT INTO tracks(project_id, idx, kind, name, color, group_path, muted, soloed, volume_db, pan, "
      "device_count, clip_count) ",
      kTrackColumns, "", "");
  return texts;
}

// At 64 rows a statement binds 64 * 35 = 2240 parameters. Adding columns or raising kModelRows has
// to stay within SQLite's limit on parameters.
constexpr std::size_t kDeviceColumns = 35;
const detail::MultiRowTexts<kModelRows>& device_inserts() {
  static const auto texts = detail::multi_row_inserts<kModelRows>(
      "INSERT INTO devices(project_id, track_idx, idx, class, kind, enabled, user_name, plugin_id, placeholder, "
      "preset_name, preset_path, program_number, parent_idx, chain_idx, preset_form, preset_rel_type, "
      "preset_rel_path, preset_pack_name, preset_device_id, preset_resolved_path, preset_source, preset_modified, "
      "plugin_preset_family, plugin_preset_route, plugin_preset_name, plugin_preset_author, "
      "plugin_preset_description, plugin_preset_category, plugin_preset_tags, plugin_preset_path, "
      "plugin_preset_edited, plugin_preset_init, plugin_preset_library, plugin_preset_part, plugin_preset_multi) ",
      kDeviceColumns, "", "");
  return texts;
}

constexpr std::size_t kUseColumns = 7;
const detail::MultiRowTexts<kModelRows>& use_inserts() {
  static const auto texts = detail::multi_row_inserts<kModelRows>(
      "INSERT INTO sample_uses(sample_id, project_id, track_idx, role, raw_path, exists_on_disk, resolve_method) ",
      kUseColumns, "", "");
  return texts;
}

// b is the number of parameters before this row, so column n sits at b + n. With 12 columns a
// second row has b = 12 and fills 13 to 24.
void bind_track(SQLite::Statement& s, int b, std::int64_t project_id, const als_core::model::Track& t) {
  s.bind(b + 1, static_cast<int64_t>(project_id));
  s.bind(b + 2, static_cast<int64_t>(t.idx));
  s.bind(b + 3, std::string(als_core::model::text(t.kind)));
  detail::bind_kept(s, b + 4, t.name);
  bind_num(s, b + 5, t.color);
  detail::bind_opt(s, b + 6, group_path_json(t.group_path));
  bind_flag(s, b + 7, t.muted);
  bind_flag(s, b + 8, t.soloed);
  bind_f64(s, b + 9, t.volume_db);
  bind_f64(s, b + 10, t.pan);
  s.bind(b + 11, static_cast<int64_t>(t.device_count));
  s.bind(b + 12, static_cast<int64_t>(t.clip_count));
}

void bind_device(SQLite::Statement& s, int b, std::int64_t project_id, const als_core::model::Device& d,
                 const std::optional<std::int64_t>& plugin_id) {
  s.bind(b + 1, static_cast<int64_t>(project_id));
  bind_num(s, b + 2, d.track_idx);
  s.bind(b + 3, static_cast<int64_t>(d.idx));
  detail::bind_kept(s, b + 4, d.class_name);
  s.bind(b + 5, std::string(als_core::model::text(d.kind)));
  bind_flag(s, b + 6, d.enabled);
  detail::bind_kept(s, b + 7, d.user_name);
  detail::bind_opt(s, b + 8, plugin_id);
  s.bind(b + 9, d.plugin && d.plugin->placeholder ? 1 : 0);
  detail::bind_opt(s, b + 10, d.plugin ? d.plugin->preset_name : std::nullopt);
  // A preset path on the device itself wins; the plug-in's path is used only when the device has
  // none.
  detail::bind_opt(s, b + 11, d.preset_path ? d.preset_path : (d.plugin ? d.plugin->preset_path : std::nullopt));
  detail::bind_opt(s, b + 12, d.plugin ? d.plugin->program_number : std::nullopt);
  bind_num(s, b + 13, d.parent_idx);
  bind_num(s, b + 14, d.chain_idx);
  if (const auto& ref = d.preset_ref) {
    s.bind(b + 15, ref->is_default_ref ? "default" : "file");
    bind_num(s, b + 16, ref->file.relative_path_type);
    detail::bind_opt(s, b + 17, ref->file.relative_path);
    detail::bind_opt(s, b + 18, ref->file.live_pack_name);
    detail::bind_opt(s, b + 19, ref->device_id);
    // Only the Resolved alternative carries a path. Any other outcome, like no resolution at all,
    // gives a null pointer and a NULL column.
    const auto* resolved =
        ref->resolution ? std::get_if<als_core::model::PresetResolution::Resolved>(&ref->resolution->value) : nullptr;
    if (resolved) s.bind(b + 20, resolved->path);
    else s.bind(b + 20);
    detail::bind_opt(s, b + 21, ref->source);
    // Stored only for a default reference with a value of 0 or 1; a file reference or a larger
    // value gives NULL.
    if (ref->is_default_ref && ref->modified < 2) s.bind(b + 22, static_cast<int>(ref->modified));
    else s.bind(b + 22);
  } else {
    // All eight reference columns are set to NULL one by one, so that this row cannot take over
    // values bound for another device. The range must match the branch above, as must 23 to 35 for
    // the plug-in preset below.
    for (int i = 15; i <= 22; ++i) s.bind(b + i);
  }
  if (const auto& p = d.plugin_preset) {
    s.bind(b + 23, std::string(p->family.key()));
    s.bind(b + 24, std::string(p->route.key()));
    detail::bind_opt(s, b + 25, p->name);
    detail::bind_opt(s, b + 26, p->author);
    detail::bind_opt(s, b + 27, p->description);
    detail::bind_opt(s, b + 28, p->category);
    detail::bind_opt(s, b + 29, tags_json(p->tags));
    detail::bind_opt(s, b + 30, p->path);
    bind_flag(s, b + 31, p->edited);
    s.bind(b + 32, p->init ? 1 : 0);
    detail::bind_opt(s, b + 33, p->library);
    bind_num(s, b + 34, p->part);
    detail::bind_opt(s, b + 35, p->multi);
  } else {
    for (int i = 23; i <= 35; ++i) s.bind(b + i);
  }
}

void bind_use(SQLite::Statement& s, int b, std::int64_t project_id, const ProjectModel& model,
              const als_core::model::SampleUse& use, std::int64_t sample_id) {
  std::optional<std::size_t> track;
  // The clip's track comes first, then the device's. Both indexes are checked against the model
  // before use, and a clip without a track also falls through to the device. With clip 5 of only 3
  // clips and device 0, the track is that of device 0; with neither, it is NULL.
  if (use.clip_idx && *use.clip_idx < model.clips.size() && model.clips[*use.clip_idx].track_idx)
    track = model.clips[*use.clip_idx].track_idx;
  else if (use.device_idx && *use.device_idx < model.devices.size())
    track = model.devices[*use.device_idx].track_idx;
  const bool found = use.resolution && use.resolution->exists;
  s.bind(b + 1, static_cast<int64_t>(sample_id));
  s.bind(b + 2, static_cast<int64_t>(project_id));
  bind_num(s, b + 3, track);
  s.bind(b + 4, role_str(use.role));
  detail::bind_kept(s, b + 5, raw_path(use));
  s.bind(b + 6, found ? 1 : 0);
  s.bind(b + 7, use.resolution ? std::string(als_core::model::label(use.resolution->method))
                               : std::string(als_core::model::kNotAttemptedLabel));
}

// Returns the samples of the uses, one id per use.
std::vector<std::int64_t> insert_model_rows(StatementSet& st, const ProjectWrite& r, std::int64_t project_id,
                                            const DeviceRows& rows, SampleStates& samples) {
  const ProjectModel& model = *r.project_model;
  const auto get = [&](const char* sql) { return st.get(sql); };

  // Collecting pointers first gives insert_rows a gapless index over the tracks it should write.
  // The idx column still holds the track's own idx.
  std::vector<const als_core::model::Track*> tracks;
  tracks.reserve(model.tracks.size());
  for (const auto& t : model.tracks)
    if (t.kind != als_core::model::TrackKind::Main) tracks.push_back(&t);
  detail::insert_rows(get, track_inserts(), kTrackColumns, tracks.size(),
                      [&](SQLite::Statement& s, int b, std::size_t i) { bind_track(s, b, project_id, *tracks[i]); });

  detail::insert_rows(get, device_inserts(), kDeviceColumns, model.devices.size(),
                      [&](SQLite::Statement& s, int b, std::size_t i) {
                        bind_device(s, b, project_id, model.devices[i], rows.plugin_ids[i]);
                      });
  for (const auto& d : model.devices) {
    if (!d.plugin_preset) continue;
    for (const auto& part : d.plugin_preset->parts) {
      // OR IGNORE keeps the row already there when another part would break a uniqueness
      // constraint, so a repeated part does not fail the project.
      auto s = st.get(
          "INSERT OR IGNORE INTO device_plugin_parts(project_id, device_idx, part, name, author, description, "
          "category, tags, path, library) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)");
      s->bind(1, static_cast<int64_t>(project_id));
      s->bind(2, static_cast<int64_t>(d.idx));
      s->bind(3, static_cast<int>(part.part));
      s->bind(4, part.name);
      detail::bind_opt(*s, 5, part.author);
      detail::bind_opt(*s, 6, part.description);
      detail::bind_opt(*s, 7, part.category);
      detail::bind_opt(*s, 8, tags_json(part.tags));
      detail::bind_opt(*s, 9, part.path);
      detail::bind_opt(*s, 10, part.library);
      s->exec();
    }
  }

  // A use settled as missing has the identity of its own spelling, not the
  // one taken beforehand from the file it reached.
  const auto& uses = rows.uses(model);
  // Identities computed for a list of uses fit only that list. Once settling has changed a use,
  // the ones that came with the request are withheld, and null is passed unless kept_identities
  // supplied a new list.
  const std::vector<std::string>* identities = rows.kept_identities ? &*rows.kept_identities
                                               : rows.settled_uses    ? nullptr
                                                                      : r.sample_identities;
  // Runs before the uses are inserted because each use row stores its sample's id. The ids are
  // matched to the uses by index.
  const std::vector<std::int64_t> sample_ids = take(upsert_samples(st, uses, &samples, identities));
  detail::insert_rows(get, use_inserts(), kUseColumns, uses.size(), [&](SQLite::Statement& s, int b, std::size_t i) {
    bind_use(s, b, project_id, model, uses[i], sample_ids[i]);
  });
  return sample_ids;
}

}  // namespace

std::string role_str(const als_core::model::SampleRole& role) { return role.text(); }

// An upper estimate of the rows a write inserts for a model, as it also counts main tracks, which
// are not stored: 5 tracks with one main count as 5 but make 4 rows.
std::size_t model_rows(const ProjectModel& model) {
  std::size_t parts = 0;
  for (const auto& d : model.devices)
    if (d.plugin_preset) parts += d.plugin_preset->parts.size();
  return model.tracks.size() + model.devices.size() + parts + model.sample_uses.size();
}

// Builds an object with an events array of t and bpm pairs and a total. The values should be
// finite, which ModelColumns::of ensures by filtering first.
std::string tempo_events_json(const std::vector<als_core::model::TempoEvent>& events, std::uint32_t total) {
  std::string out = "{\"events\":[";
  for (std::size_t i = 0; i < events.size(); ++i) {
    if (i) out += ',';
    out += "{\"t\":" + common::text::json_double(events[i].time) + ",\"bpm\":" + common::text::json_double(events[i].bpm) +
           "}";
  }
  return out + "],\"total\":" + std::to_string(total) + "}";
}

// For a single project: the temporary writer has no batch, so the write commits by itself, and
// nothing remembered carries over to the next call.
std::expected<std::int64_t, LibraryError> upsert_project(Library& lib, const ProjectWrite& r, std::int64_t scanned_at) {
  ProjectWriter writer(lib);
  return writer.upsert(r, scanned_at);
}

ProjectWriter::ProjectWriter(Library& lib) : conn_(&lib.conn()), statements_(lib.conn()) {}

// Calling it again while a batch is open does nothing and succeeds. BEGIN IMMEDIATE takes the
// write lock at once, so a competing writer shows up here and not halfway through a project.
std::expected<void, LibraryError> ProjectWriter::begin_batch() {
  if (batch_) return {};
  auto begun = detail::guarded([&] { statements_.get("BEGIN IMMEDIATE")->exec(); });
  if (begun) batch_ = true;
  return begun;
}

std::expected<void, LibraryError> ProjectWriter::commit_batch() {
  // A nonzero autocommit means that no transaction is open, so with batch_ set the batch has
  // vanished. This is read before the flags are reset, which readies the writer for a new batch
  // whatever the outcome.
  const bool lost = lost_ || (batch_ && sqlite3_get_autocommit(conn_->getHandle()));
  const bool open = batch_;
  batch_ = false;
  lost_ = false;
  // SQLite itself rolls a transaction back on some errors (a full disk among
  // them); the batch is then gone, and saying so is all that is left.
  if (lost) {
    sample_states_.clear();
    return std::unexpected(LibraryError::message("the batch of project writes was rolled back"));
  }
  // Without a batch there is nothing to commit, and that counts as success.
  if (!open) return {};
  auto committed = detail::guarded([&] { statements_.get("COMMIT")->exec(); });
  // A failed COMMIT can leave the transaction open, and batch_ is already false, so it is rolled
  // back here; otherwise the next BEGIN would fail.
  if (!committed) {
    detail::rollback_quietly(*conn_);
    sample_states_.clear();
  }
  return committed;
}

std::expected<std::int64_t, LibraryError> ProjectWriter::upsert(const ProjectWrite& r, std::int64_t scanned_at) {
  if (!r.project_folder || (r.project_model && !r.plugin_catalogue))
    return std::unexpected(LibraryError::message("a project write needs its folder and the plug-in catalog"));
  // Read once, at the first write that has a model, and kept for later ones. It happens before the
  // transaction starts, so a failure here leaves nothing to undo.
  if (r.project_model && !preset_schema_) {
    auto schema = presets::PresetSchema::read(*conn_);
    if (!schema) return std::unexpected(schema.error());
    preset_schema_ = *schema;
  }
  SQLite::Database& conn = *conn_;
  StatementSet& st = statements_;
  auto result = detail::guarded([&]() -> std::expected<std::int64_t, LibraryError> {
    settle_samples(st, sample_states_);
    // SQLite does not nest BEGIN, so inside a batch a savepoint marks where this project starts.
    st.get(batch_ ? "SAVEPOINT project_write" : "BEGIN IMMEDIATE")->exec();
    // Undoes this project only: in a batch, the projects before it stay.
    const auto undo = [&] {
      // What the samples rows hold may go back with the rest.
      sample_states_.clear();
      if (!batch_) return detail::rollback_quietly(conn);
      // If SQLite has ended the whole transaction, the savepoint and the batch's earlier projects
      // are gone too. lost_ makes commit_batch report that, and with batch_ false later writes
      // commit on their own. Otherwise ROLLBACK TO rewinds but leaves the savepoint open, hence
      // the RELEASE after it.
      if (sqlite3_get_autocommit(conn.getHandle())) {
        batch_ = false;
        lost_ = true;
        return;
      }
      (void)conn.tryExec("ROLLBACK TO project_write");
      (void)conn.tryExec("RELEASE project_write");
    };
    try {
      std::optional<std::int64_t> existing;
      {
        // The root path alone decides between update and insert; a folder under a new path becomes
        // a new project.
        auto find = st.get("SELECT id FROM projects WHERE root_path = ?1");
        find->bind(1, r.project_folder->root_path);
        if (find->executeStep()) existing = find->getColumn(0).getInt64();
      }
      const auto cloud_kind = cloud_kind_text(r);
      if (existing && !r.project_model) {
        // A set that can no longer be read keeps its last good content under its new status.
        auto s = st.get(kShortUpdate);
        s->bind(1, static_cast<int64_t>(*existing));
        bind_folder_facts(*s, r, 2, 7, 8, 9, 10);
        s->bind(11, static_cast<int64_t>(scanned_at));
        s->bind(12, std::string(kEngineVersion));
        detail::bind_opt(*s, 13, cloud_kind);
        s->exec();
      }
      std::int64_t id = existing.value_or(0);
      DeviceRows rows;
      std::vector<std::int64_t> dropped;  // the samples of the uses the rewrite replaces
      // Covers a new row, with or without a model, and an existing row that has one. A new folder
      // without a model gets empty model columns and zero counts.
      if (!existing || r.project_model) {
        if (r.project_model) rows = upsert_device_plugins(st, r);
        const ModelColumns columns = ModelColumns::of(r.project_model);
        // Binds everything but ?1, which each branch adds itself: the row id for the update, the
        // root path for the insert.
        auto bind_all = [&](SQLite::Statement& s) {
          bind_project(s, r, columns, scanned_at);
          detail::bind_opt(s, 33, cloud_kind);
          s.bind(34, static_cast<int64_t>(rows.counts.tracks));
          s.bind(35, static_cast<int64_t>(rows.counts.devices));
          s.bind(36, static_cast<int64_t>(rows.counts.plugins));
          s.bind(37, static_cast<int64_t>(rows.counts.uses));
          s.bind(38, static_cast<int64_t>(rows.counts.missing));
        };
        if (existing) {
          // Comes before delete_model_rows, while the project's old sample uses are still in the
          // table.
          if (r.project_model)
            rows.kept_identities = take(kept_identities(st, id, rows.uses(*r.project_model),
                                                        rows.settled_uses ? nullptr : r.sample_identities));
          dropped = delete_model_rows(st, id);
          auto s = st.get(kFullUpdate);
          bind_all(*s);
          s->bind(1, static_cast<int64_t>(id));
          s->exec();
        } else {
          auto s = st.get(kInsertProject);
          bind_all(*s);
          s->bind(1, r.project_folder->root_path);
          s->exec();
          // Has to be read straight after the insert, as another insert on this connection would
          // replace the value. Until then id is 0 for a new project.
          id = conn.getLastInsertRowid();
        }
      }
      // Runs in every case, also when the set could not be read, because it depends on the folder
      // and not on the model.
      take(refresh_set_files(st, id, *r.project_folder));
      if (r.project_model) {
        const auto kept = insert_model_rows(st, r, id, rows, sample_states_);
        // A sample whose file moved is used under its new path now: its old
        // row, with no use left to say so, must not go on reading on disk.
        take(settle_unused_samples(st, std::move(dropped), kept, &sample_states_));
        // Gets only the project id, so the device rows have to be in place before it runs.
        take(presets::upsert_from_devices(st, *preset_schema_, id));
      }
      // In a batch, RELEASE only merges the project into the open transaction, and nothing is
      // permanent before commit_batch. A failure here still lands in the handlers below and is
      // undone.
      st.get(batch_ ? "RELEASE project_write" : "COMMIT")->exec();
      return id;
    } catch (Failed& f) {
      undo();
      return std::unexpected(std::move(f.error));
    } catch (...) {
      // Any other exception, such as one from SQLite, is undone in the same way and then passed on
      // to guarded.
      undo();
      throw;
    }
  });
  return result;
}

}  // namespace library::write
