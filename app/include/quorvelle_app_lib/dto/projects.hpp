#pragma once
// Projects and their Live Sets as the page receives them, and the project
// filter it sends.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "quorvelle_app_lib/dto.hpp"

namespace library::query {
struct ProjectRow;
struct ProjectDetail;
struct ProjectFilter;
}  // namespace library::query

namespace quorvelle_app_lib::dto {

struct TempoEventDto {
  double time_beats = 0;
  double bpm = 0;
  bool operator==(const TempoEventDto&) const = default;
};
void to_json(Json& j, const TempoEventDto& v);

struct ProjectRowDto {
  std::int64_t id = 0;
  std::string name;
  std::string root_path;
  std::optional<std::string> main_set_path;
  std::string status;
  std::optional<double> tempo;
  std::optional<std::string> time_signature;
  std::optional<std::string> typed_key;
  bool typed_key_is_default = false;
  std::optional<std::string> midi_key;
  std::optional<double> midi_key_conf;
  std::optional<std::int64_t> midi_key_agreement;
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
  bool tempo_automated = false;
  std::vector<TempoEventDto> tempo_events;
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

  static ProjectRowDto from(library::query::ProjectRow row);
  bool operator==(const ProjectRowDto&) const = default;
};
void to_json(Json& j, const ProjectRowDto& v);

struct ProjectPageDto {
  std::vector<ProjectRowDto> rows;
  std::int64_t total = 0;
};
void to_json(Json& j, const ProjectPageDto& v);

struct SetFileDto {
  std::string path;
  std::string file_name;
  bool is_backup = false;
  bool is_main = false;
  std::int64_t size = 0;
  std::optional<std::int64_t> mtime;
  std::string status;
  std::optional<std::string> backup_stamp;
};
void to_json(Json& j, const SetFileDto& v);

struct TrackDto {
  std::int64_t idx = 0;
  std::string kind;
  std::string name;
  std::int64_t device_count = 0;
  std::int64_t clip_count = 0;
};
void to_json(Json& j, const TrackDto& v);

struct PluginCountDto {
  std::string name;
  std::string format;  // "vst3", "vst2", "au", "clap": one name may come in two
  std::int64_t instances = 0;
};
void to_json(Json& j, const PluginCountDto& v);

struct ProjectDetailDto {
  ProjectRowDto project;  // with every stored tempo event
  std::vector<SetFileDto> set_files;
  std::vector<TrackDto> tracks;
  std::vector<PluginCountDto> plugins;
  std::vector<std::string> missing_samples;

  static ProjectDetailDto from(library::query::ProjectDetail detail);
};
void to_json(Json& j, const ProjectDetailDto& v);

struct KeyCountDto {
  std::string key;
  std::int64_t count = 0;
  bool operator==(const KeyCountDto&) const = default;
};
void to_json(Json& j, const KeyCountDto& v);
std::vector<KeyCountDto> key_counts(std::vector<std::pair<std::string, std::int64_t>> pairs);

enum class BounceFilterDto { Any, Some, None, Stale };

// The project list's filter, as the page sends it.
struct ProjectFilterDto {
  std::optional<std::string> text;
  std::vector<std::string> keys;
  std::vector<std::string> live_versions;
  std::vector<std::string> statuses;
  std::vector<std::string> roots;
  std::optional<double> bpm_min;
  std::optional<double> bpm_max;
  std::optional<bool> finished;
  bool missing_only = false;
  std::optional<std::int64_t> playlist_id;
  BounceFilterDto bounces = BounceFilterDto::Any;

  // The argument as sent: an object of the snake_case keys (unknown ones
  // skipped) or an array of the eleven values in key order. Answers the value
  // with every key present, or the reader's reason.
  static std::expected<Json, std::string> read_arg(const Json& value);
  // From a value that read_arg accepted.
  static ProjectFilterDto from_arg(const Json& read);
  library::query::ProjectFilter to_filter() const;
};

}  // namespace quorvelle_app_lib::dto
