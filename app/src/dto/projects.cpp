/*
 * Converts project rows, project details and key counts from the library into transfer objects for
 * JSON, and turns a project filter request into the library's filter. Outgoing records are taken
 * by value and their strings and lists moved across. An incoming filter passes through read_arg,
 * then from_arg, then to_filter, and the last step has no error result because the word it depends
 * on is already restricted by the reader. The reader is the only state that outlives a call.
 */
#include "quorvelle_app_lib/dto/projects.hpp"

#include "common/json.hpp"
#include "library/query/filter.hpp"
#include "library/query/projects.hpp"
#include "quorvelle_app_lib/dispatch.hpp"

namespace quorvelle_app_lib::dto {

QUORVELLE_JSON_TO(TempoEventDto, time_beats, bpm)
QUORVELLE_JSON_TO(ProjectRowDto, id, name, root_path, main_set_path, status, tempo, time_signature, typed_key,
                  typed_key_is_default, midi_key, midi_key_conf, midi_key_agreement, live_version, track_count,
                  device_count, plugin_count, sample_count, missing_count, backups, mtime, finished, finished_hint,
                  tempo_automated, tempo_events, tempo_events_truncated, tempo_events_total, tempo_changes, has_note,
                  cloud_kind, read_before, hidden, bounce_count, newest_bounce_id, needs_rebounce)
QUORVELLE_JSON_TO(ProjectPageDto, rows, total)
QUORVELLE_JSON_TO(SetFileDto, path, file_name, is_backup, is_main, size, mtime, status, backup_stamp)
QUORVELLE_JSON_TO(TrackDto, idx, kind, name, device_count, clip_count)
QUORVELLE_JSON_TO(PluginCountDto, name, format, instances)
QUORVELLE_JSON_TO(ProjectDetailDto, project, set_files, tracks, plugins, missing_samples)
QUORVELLE_JSON_TO(KeyCountDto, key, count)

ProjectRowDto ProjectRowDto::from(library::query::ProjectRow r) {
  ProjectRowDto d;
  d.id = r.id;
  d.name = std::move(r.name);
  d.root_path = std::move(r.root_path);
  d.main_set_path = std::move(r.main_set_path);
  d.status = std::move(r.status);
  d.tempo = r.tempo;
  d.time_signature = std::move(r.time_signature);
  d.typed_key = std::move(r.typed_key);
  d.typed_key_is_default = r.typed_key_is_default;
  d.midi_key = std::move(r.midi_key);
  d.midi_key_conf = r.midi_key_conf;
  d.midi_key_agreement = r.midi_key_agreement;
  d.live_version = std::move(r.live_version);
  d.track_count = r.track_count;
  d.device_count = r.device_count;
  d.plugin_count = r.plugin_count;
  d.sample_count = r.sample_count;
  d.missing_count = r.missing_count;
  d.backups = r.backups;
  d.mtime = r.mtime;
  d.finished = r.finished;
  d.finished_hint = r.finished_hint;
  d.tempo_automated = r.tempo_automated;
  d.tempo_events.reserve(r.tempo_events.size());
  // Each event is rebuilt by position: the library's t becomes time_beats and bpm keeps its name.
  // The two values must stay in this order, because swapping them could still compile.
  for (const auto& e : r.tempo_events) d.tempo_events.push_back({e.t, e.bpm});
  d.tempo_events_truncated = r.tempo_events_truncated;
  d.tempo_events_total = r.tempo_events_total;
  d.tempo_changes = r.tempo_changes;
  d.has_note = r.has_note;
  d.cloud_kind = std::move(r.cloud_kind);
  d.read_before = r.read_before;
  d.hidden = r.hidden;
  d.bounce_count = r.bounce_count;
  d.newest_bounce_id = r.newest_bounce_id;
  d.needs_rebounce = r.needs_rebounce;
  return d;
}

ProjectDetailDto ProjectDetailDto::from(library::query::ProjectDetail detail) {
  ProjectDetailDto d;
  // Only the project member is moved from here, so the other members of detail are still whole for
  // the loops below.
  d.project = ProjectRowDto::from(std::move(detail.project));
  // The loop variable is a non-const reference because the strings are moved out of detail's own
  // elements. With a const reference the moves would quietly become copies.
  for (auto& f : detail.set_files)
    d.set_files.push_back({std::move(f.path), std::move(f.file_name), f.is_backup, f.is_main, f.size, f.mtime,
                           std::move(f.status), std::move(f.backup_stamp)});
  for (auto& t : detail.tracks)
    d.tracks.push_back({t.idx, std::move(t.kind), std::move(t.name), t.device_count, t.clip_count});
  for (auto& p : detail.plugins) d.plugins.push_back({std::move(p.name), std::move(p.format), p.instances});
  d.missing_samples = std::move(detail.missing_samples);
  return d;
}

// Keeps the order of the pairs and does not merge equal keys, so two entries for one key stay two
// entries. The facet and statistics conversions use it too. A pair of Am and 3 becomes an entry
// with key Am and count 3.
std::vector<KeyCountDto> key_counts(std::vector<std::pair<std::string, std::int64_t>> pairs) {
  std::vector<KeyCountDto> out;
  out.reserve(pairs.size());
  // The names k and n refer to the parts of the pair itself, so the move takes the string out of
  // the vector passed in by value.
  for (auto& [k, n] : pairs) out.push_back({std::move(k), n});
  return out;
}

namespace {

// Describes the filter's fields. The list fields default to empty arrays and missing_only to
// false, while text, the tempo bounds, finished and playlist_id may be without a value. The
// finished field therefore has three states: true, false and not asked for. The reader is built on
// the first call and reused.
const dispatch::DtoReader& filter_reader() {
  using dispatch::ArgType;
  static const dispatch::DtoReader reader = dispatch::record({
      {"text", ArgType::string(), true},
      {"keys", ArgType::array_of(ArgType::string()), false, Json::array()},
      {"live_versions", ArgType::array_of(ArgType::string()), false, Json::array()},
      {"statuses", ArgType::array_of(ArgType::string()), false, Json::array()},
      {"roots", ArgType::array_of(ArgType::string()), false, Json::array()},
      {"bpm_min", ArgType::dto("f64", dispatch::float64()), true},
      {"bpm_max", ArgType::dto("f64", dispatch::float64()), true},
      {"finished", ArgType::boolean(), true},
      {"missing_only", ArgType::boolean(), false, Json(false)},
      {"playlist_id", ArgType::integer(), true},
      {"bounces", ArgType::dto("BounceFilterDto", dispatch::enumeration({"any", "some", "none", "stale"})), false,
       Json("any")},
  });
  return reader;
}

}  // namespace

std::expected<Json, std::string> ProjectFilterDto::read_arg(const Json& value) { return filter_reader()(value); }

// Works on the result of read_arg, because it looks fields up by name without testing that they
// are present. Names and types here must stay in step with the rows of filter_reader.
ProjectFilterDto ProjectFilterDto::from_arg(const Json& v) {
  ProjectFilterDto f;
  f.text = dispatch::optional_value<std::string>(v["text"]);
  f.keys = v["keys"].get<std::vector<std::string>>();
  f.live_versions = v["live_versions"].get<std::vector<std::string>>();
  f.statuses = v["statuses"].get<std::vector<std::string>>();
  f.roots = v["roots"].get<std::vector<std::string>>();
  f.bpm_min = dispatch::optional_value<double>(v["bpm_min"]);
  f.bpm_max = dispatch::optional_value<double>(v["bpm_max"]);
  f.finished = dispatch::optional_value<bool>(v["finished"]);
  f.missing_only = v["missing_only"].get<bool>();
  f.playlist_id = dispatch::optional_value<std::int64_t>(v["playlist_id"]);
  // Binds to the string held inside v instead of copying it, so the reference is good only while v
  // lives, which covers its use just below.
  const auto& b = v["bounces"].get_ref<const std::string&>();
  // The reader lists four words, and the last branch takes the one not compared here, any. A word
  // added to the reader without a branch here would also be treated as any.
  f.bounces = b == "some" ? BounceFilterDto::Some
              : b == "none" ? BounceFilterDto::None
              : b == "stale" ? BounceFilterDto::Stale
                             : BounceFilterDto::Any;
  return f;
}

// Copies the fields instead of moving them, so the request object stays usable after the call.
library::query::ProjectFilter ProjectFilterDto::to_filter() const {
  library::query::ProjectFilter f;
  f.text = text;
  f.keys = keys;
  f.live_versions = live_versions;
  f.statuses = statuses;
  f.roots = roots;
  f.bpm_min = bpm_min;
  f.bpm_max = bpm_max;
  f.finished = finished;
  f.missing_only = missing_only;
  f.playlist_id = playlist_id;
  using library::bounces::BounceCondition;
  // There is no default case, which lets a compiler with switch warnings point out an enumerator
  // that has no mapping yet.
  switch (bounces) {
    case BounceFilterDto::Any: f.bounces = BounceCondition::any; break;
    case BounceFilterDto::Some: f.bounces = BounceCondition::some; break;
    case BounceFilterDto::None: f.bounces = BounceCondition::none; break;
    case BounceFilterDto::Stale: f.bounces = BounceCondition::stale; break;
  }
  return f;
}

}  // namespace quorvelle_app_lib::dto
