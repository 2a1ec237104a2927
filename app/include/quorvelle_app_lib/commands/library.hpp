#pragma once
// The library's browse and search commands: projects, plug-ins, samples and
// presets. Each body reads through an open library handle and answers a
// transfer object or the refusal; the command table runs them on the blocking
// pool through the shared state's cached reader. The one write here, a
// preset's own tags, opens its own library from the path instead.

#include <cstdint>
#include <filesystem>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "library/store/library.hpp"
#include "quorvelle_app_lib/dto/presets.hpp"
#include "quorvelle_app_lib/dto/projects.hpp"
#include "quorvelle_app_lib/dto/samples.hpp"
#include "quorvelle_app_lib/dto/search.hpp"
#include "quorvelle_app_lib/error.hpp"

namespace quorvelle_app_lib::commands::library {

template <class T>
using Result = std::expected<T, AppError>;

// Rows in lists carry their first three tempo events; the totals still describe all.
inline constexpr std::size_t kListedTempoEvents = 3;
void cap_row_tempo_events(dto::ProjectRowDto& row);

inline constexpr std::uint64_t kMaxLookupRows = 500;  // uses of a sample, projects of a plug-in or preset
inline constexpr std::uint64_t kMaxPresetPage = 500;
inline constexpr std::uint64_t kMaxSearchPerGroup = 50;

Result<dto::ProjectPageDto> projects_page_core(::library::Library& lib, const dto::ProjectFilterDto& filter,
                                               const std::string& sort, const std::string& dir, std::uint64_t limit,
                                               std::uint64_t offset);
Result<std::optional<dto::ProjectDetailDto>> project_detail_core(::library::Library& lib, std::int64_t id);
Result<dto::FacetsDto> facets_core(::library::Library& lib, std::optional<std::int64_t> playlist_id);
Result<dto::StatsDto> stats_core(::library::Library& lib);
Result<dto::SearchResultsDto> search_core(::library::Library& lib, const std::string& text, std::uint64_t per_group);

Result<dto::RankedPluginsPageDto> plugins_core(::library::Library& lib, std::uint64_t limit, bool include_hidden,
                                               std::optional<std::int64_t> playlist_id);
Result<std::optional<dto::RankedPluginDto>> plugin_row_core(::library::Library& lib, std::int64_t plugin_id);
Result<std::vector<dto::ProjectRowDto>> plugin_projects_core(::library::Library& lib, std::int64_t plugin_id);

// The arguments of the samples page, as read.
struct SamplesArgs {
  std::uint64_t limit = 0;
  std::uint64_t offset = 0;
  bool include_hidden = false;
  bool missing_only = false;
  std::int64_t min_projects = 0;
  std::optional<std::int64_t> playlist_id;
  std::optional<std::string> text;
  std::vector<std::string> tags;
  std::string tag_mode;
  std::string sort;
  std::string dir;
  std::optional<std::uint32_t> shuffle_seed;
  std::optional<std::string> scope;
};
// Checks in order (playlist kind, text, sort, seed, direction, tag mode,
// scope), stopping at the first refusal, then reads the ranked page.
Result<dto::SamplePageDto> samples_with(::library::Library& lib, const SamplesArgs& args);
Result<std::vector<dto::SampleUseDto>> sample_uses_core(::library::Library& lib, std::int64_t sample_id);

Result<dto::RankedPresetsPageDto> presets_page_core(::library::Library& lib, const dto::PresetQueryDto& query,
                                                    std::uint64_t limit, std::uint64_t offset);
Result<dto::PresetSummaryDto> preset_summary_core(::library::Library& lib);
Result<dto::PresetFilterOptionsDto> preset_filter_options_core(::library::Library& lib);
Result<std::optional<dto::RankedPresetDto>> preset_row_core(::library::Library& lib, std::int64_t preset_id);
Result<std::vector<dto::ProjectRowDto>> preset_projects_core(::library::Library& lib, std::int64_t preset_id);
Result<std::int64_t> preset_locked_count_core(::library::Library& lib);
// Replaces the user's tags of the preset `preset_id` and answers the tags it
// shows afterwards; an id without a preset is refused.
Result<dto::PresetTagsDto> preset_tags_set_core(const std::filesystem::path& db, std::int64_t preset_id,
                                                const std::vector<std::string>& tags);

// The user's marks. Each opens its own library on `db`. A kind is one of
// "project", "plugin", "sample", "preset", or the same with one "s"; the
// refusals name the kind as it was sent.
Result<void> set_star_core(const std::filesystem::path& db, const std::string& kind, std::int64_t id, bool on);
Result<void> set_hidden_core(const std::filesystem::path& db, const std::string& kind, std::int64_t id, bool on);
Result<void> set_finished_core(const std::filesystem::path& db, std::int64_t project_id, bool on);

}  // namespace quorvelle_app_lib::commands::library
