#pragma once
// Device presets, plug-in presets and plug-ins as the browsers list them, the
// choices of the presets page's filters, and the presets page's query.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "quorvelle_app_lib/dto.hpp"

namespace library::rank {
struct RankedPreset;
struct RankedPlugin;
struct PresetPluginOption;
struct PresetQuery;
}  // namespace library::rank
namespace library::preset_tags {
struct ShownTag;
struct PresetTags;
}  // namespace library::preset_tags
namespace library::query {
struct PresetSummary;
struct LockedCount;
}  // namespace library::query
namespace quorvelle_app_lib::error {
class AppError;
}

namespace quorvelle_app_lib::dto {

struct PresetTagDto {
  std::string slug;
  std::string label;
  std::string tier;  // "user", "serum", "code", "folder" or "word"

  static PresetTagDto from(const library::preset_tags::ShownTag& tag);
  bool operator==(const PresetTagDto&) const = default;
};
void to_json(Json& j, const PresetTagDto& v);

struct PresetTagsDto {
  std::vector<PresetTagDto> tags;
  std::string tags_from;

  static PresetTagsDto from(const library::preset_tags::PresetTags& tags);
};
void to_json(Json& j, const PresetTagsDto& v);

struct RankedPresetDto {
  std::int64_t preset_id = 0;
  std::string identity;
  std::string name;
  std::string kind;
  std::optional<std::string> device_class;
  std::string plugin_key;
  std::string plugin_label;
  std::optional<std::string> vendor;
  std::optional<std::string> author;
  std::optional<std::string> description;
  std::optional<std::string> category;
  std::vector<std::string> vendor_tags;
  std::string source;
  std::string place;
  std::optional<std::string> file_path;
  std::optional<std::string> resolved_path;
  std::string preset_form;
  std::optional<bool> exists_on_disk;
  std::string file_state;
  std::optional<std::string> file_found;
  std::optional<std::int64_t> file_candidates;
  std::string name_source;
  double confidence = 0;
  std::int64_t project_count = 0;
  std::int64_t instance_count = 0;
  std::int64_t edited_uses = 0;
  std::int64_t edit_known_uses = 0;
  double score = 0;
  std::optional<std::int64_t> last_used;
  bool starred = false;
  bool hidden = false;
  bool has_note = false;
  std::vector<PresetTagDto> tags;
  std::string tags_from;
  std::optional<std::string> library;
  std::optional<std::int64_t> multi_part;
  std::optional<std::string> multi_name;

  static RankedPresetDto from(library::rank::RankedPreset row);
};
void to_json(Json& j, const RankedPresetDto& v);

struct LockedPluginDto {
  std::string plugin_key;  // "plugin:" and the family text
  std::string label;
  std::int64_t instances = 0;

  static LockedPluginDto from(const library::query::LockedCount& count);
  bool operator==(const LockedPluginDto&) const = default;
};
void to_json(Json& j, const LockedPluginDto& v);

struct RankedPresetsPageDto {
  std::vector<RankedPresetDto> rows;
  std::int64_t total = 0;
  std::int64_t edited_defaults_hidden = 0;
  std::vector<LockedPluginDto> locked;  // the first page only
};
void to_json(Json& j, const RankedPresetsPageDto& v);

struct PresetPluginOptionDto {
  std::string key;
  std::string label;
  std::int64_t count = 0;
  bool live = false;

  static PresetPluginOptionDto from(const library::rank::PresetPluginOption& o);
};
void to_json(Json& j, const PresetPluginOptionDto& v);

struct PresetTagCountDto {
  std::string slug;
  std::string label;
  std::int64_t count = 0;
  bool vocabulary = false;
};
void to_json(Json& j, const PresetTagCountDto& v);

struct PresetFilterOptionsDto {
  std::vector<PresetPluginOptionDto> plugins;
  std::vector<PresetTagCountDto> tags;
};
void to_json(Json& j, const PresetFilterOptionsDto& v);

struct PresetSummaryDto {
  std::int64_t presets = 0;
  std::int64_t devices = 0;
  std::int64_t on_this_mac = 0;
  std::int64_t in_three_or_more = 0;
  std::int64_t in_ten_or_more = 0;
  std::int64_t user_library = 0;

  static PresetSummaryDto from(const library::query::PresetSummary& s);
};
void to_json(Json& j, const PresetSummaryDto& v);

struct RankedPluginDto {
  std::int64_t plugin_id = 0;
  std::string dev_identifier;
  std::string name;
  std::optional<std::string> vendor;
  std::optional<std::string> version;
  std::string format;
  bool is_native = false;  // the format is exactly "native"
  std::optional<bool> is_instrument;
  std::optional<bool> installed;
  std::int64_t project_count = 0;
  std::int64_t instance_count = 0;
  double score = 0;
  std::optional<std::int64_t> last_used;
  bool starred = false;
  bool hidden = false;
  bool has_note = false;
  std::optional<std::string> note;

  static RankedPluginDto from(library::rank::RankedPlugin row);
};
void to_json(Json& j, const RankedPluginDto& v);

struct RankedPluginsPageDto {
  std::vector<RankedPluginDto> rows;
  std::int64_t total = 0;
};
void to_json(Json& j, const RankedPluginsPageDto& v);

// The presets page's query, as the page sends it.
struct PresetQueryDto {
  bool include_hidden = false;
  std::optional<std::int64_t> playlist_id;
  std::optional<std::string> text;
  std::optional<std::string> plugin;
  std::vector<std::string> tags;
  std::optional<std::string> tag_mode;
  std::optional<std::string> file;
  bool show_edited_defaults = false;
  std::optional<std::string> sort;
  std::optional<std::string> dir;

  // An object of the snake_case keys (unknown ones skipped) or an array of the
  // ten values in key order; the value with every key present, or the reason.
  static std::expected<Json, std::string> read_arg(const Json& value);
  static PresetQueryDto from_arg(const Json& read);
  // Checks the words in order (sort, file, tag mode, plug-in filter) and
  // answers the ranked page's query, or the first refusal.
  std::expected<library::rank::PresetQuery, error::AppError> to_query() const;
};

}  // namespace quorvelle_app_lib::dto
