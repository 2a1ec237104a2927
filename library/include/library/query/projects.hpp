#pragma once
// Projects as every list shows them: the one column list and row reader, the
// filtered and sorted projects page, projects by id, filtered ids, and the
// project detail of the inspector.

#include <SQLiteCpp/Statement.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "library/store/library.hpp"
#include "library/query/filter.hpp"

namespace library::query {

struct TempoEventRow {
  double t = 0;
  double bpm = 0;
  bool operator==(const TempoEventRow&) const = default;
};

// The stored tempo-events document: {"events": [{"t", "bpm"}, ...], "total": n}.
struct TempoEventsJson {
  std::vector<TempoEventRow> events;
  std::int64_t total = 0;
};
// None for anything but a well-formed document.
std::optional<TempoEventsJson> parse_tempo_events(std::string_view text);
// Adjacent events whose tempos differ at a tenth of a BPM, plus the events not
// stored when the list was truncated.
std::int64_t tempo_changes(std::span<const TempoEventRow> events, bool truncated, std::int64_t total);

struct ProjectRow {
  std::int64_t id = 0;
  std::string name;
  std::string root_path;
  std::optional<std::string> main_set_path;
  std::string status;
  std::optional<double> tempo;
  std::optional<std::string> time_signature;
  std::optional<std::string> typed_key;
  std::optional<std::string> midi_key;
  std::optional<double> midi_key_conf;
  std::optional<std::string> live_version;
  std::int64_t track_count = 0;
  std::int64_t device_count = 0;
  std::int64_t plugin_count = 0;
  std::int64_t sample_count = 0;
  std::int64_t missing_count = 0;
  std::int64_t backups = 0;
  std::optional<std::int64_t> mtime;
  bool finished = false;
  bool finished_hint = false;
  bool typed_key_is_default = false;
  std::optional<std::int64_t> midi_key_agreement;
  bool tempo_automated = false;
  std::vector<TempoEventRow> tempo_events;
  bool tempo_events_truncated = false;
  std::int64_t tempo_events_total = 0;
  std::int64_t tempo_changes = 0;
  bool has_note = false;
  std::optional<std::string> cloud_kind;
  bool read_before = false;
  bool hidden = false;
  std::int64_t bounce_count = 0;
  std::optional<std::int64_t> newest_bounce_id;
  bool needs_rebounce = false;
};

enum class ProjectSort { modified, name, tempo, tracks, plugins, samples, missing, live_version, key, time_signature };
std::optional<ProjectSort> parse_project_sort(std::string_view word);
std::string_view project_sort_name(ProjectSort sort);

// The 32 column expressions every project query selects (alias "p").
const std::string& project_cols();
Result<ProjectRow> row_to_project(SQLite::Statement& s);

inline constexpr std::uint64_t kMaxProjectPage = 1000;

struct ProjectPage {
  std::vector<ProjectRow> rows;
  std::int64_t total = 0;
};
Result<ProjectPage> list_projects_filtered(Library& lib, const ProjectFilter& filter, ProjectSort sort,
                                           bool descending, std::uint64_t limit, std::int64_t offset);
// The rows of the given ids in the order given; unknown ids are skipped.
Result<std::vector<ProjectRow>> projects_by_ids(Library& lib, std::span<const std::int64_t> ids);
// (id, mtime) of every unhidden project that passes the filter and every extra
// condition (fixed SQL over "p" from the caller), ascending by id.
Result<std::vector<std::pair<std::int64_t, std::optional<std::int64_t>>>> filtered_project_ids(
    Library& lib, const ProjectFilter& filter, std::span<const std::string> extra_conditions);

struct SetFileRow {
  std::string path;
  std::string file_name;
  bool is_backup = false;
  bool is_main = false;
  std::int64_t size = 0;
  std::optional<std::int64_t> mtime;
  std::string status;
  std::optional<std::string> backup_stamp;
};

struct TrackRow {
  std::int64_t idx = 0;
  std::string kind;
  std::string name;
  std::int64_t device_count = 0;
  std::int64_t clip_count = 0;
};

// One plug-in row a project's devices use: a plug-in saved in two formats is
// two rows of one name, told apart by the format ("vst3", "vst2", "au", ...).
struct PluginUse {
  std::string name;
  std::string format;
  std::int64_t instances = 0;  // device instances
};

struct ProjectDetail {
  ProjectRow project;
  std::vector<SetFileRow> set_files;
  std::vector<TrackRow> tracks;
  std::vector<PluginUse> plugins;
  std::vector<std::string> missing_samples;  // at most 200
};
Result<std::optional<ProjectDetail>> project_detail(Library& lib, std::int64_t id);

}  // namespace library::query
