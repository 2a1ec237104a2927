/*
 * Shapes the library-wide answers as plain structs, each with a to_json. Search data nests: from()
 * on a group or hit converts the library's type, and groups are then gathered in a results struct
 * that has no from() of its own. Facets and statistics reuse KeyCountDto from the projects header
 * for their lists of a key with its count. The library and application types are forward declared,
 * so only code that calls or defines a from() needs their full definitions.
 */
#pragma once
// Library-wide replies: search results, the project list's facets, library
// statistics, installed Live applications and the result of opening a set.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "quorvelle_app_lib/dto.hpp"
#include "quorvelle_app_lib/dto/projects.hpp"

namespace library::search {
struct SearchHit;
struct SearchGroup;
}  // namespace library::search
namespace library::query {
struct LibraryStats;
struct Facets;
}  // namespace library::query
namespace quorvelle_app_lib::live_apps {
struct LiveApp;
}

namespace quorvelle_app_lib::dto {

struct SearchHitDto {
  std::string kind;  // "project", "plugin", "sample", "preset" or "playlist"
  std::int64_t id = 0;
  std::string title;
  std::string subtitle;
  std::optional<std::string> detail;
  std::optional<std::string> reveal_path;
  bool edited_default = false;

  static SearchHitDto from(library::search::SearchHit hit);
};
void to_json(Json& j, const SearchHitDto& v);

struct SearchGroupDto {
  std::string kind;
  // A count of its own, not tied to hits.size(), so a group can report more matches than it
  // carries.
  std::int64_t total = 0;
  std::vector<SearchHitDto> hits;

  static SearchGroupDto from(library::search::SearchGroup group);
};
void to_json(Json& j, const SearchGroupDto& v);

struct SearchResultsDto {
  std::vector<SearchGroupDto> groups;
};
void to_json(Json& j, const SearchResultsDto& v);

// The four lists bear the same names as the list fields of ProjectFilterDto, so a key picked here
// has a filter field of that name; rename them together.
struct FacetsDto {
  std::vector<KeyCountDto> keys;
  std::vector<KeyCountDto> live_versions;
  std::vector<KeyCountDto> statuses;
  std::vector<KeyCountDto> roots;

  static FacetsDto from(library::query::Facets facets);
};
void to_json(Json& j, const FacetsDto& v);

struct StatsDto {
  std::int64_t projects = 0;
  std::int64_t projects_hidden = 0;
  std::int64_t projects_ok = 0;
  std::int64_t projects_online_only = 0;
  std::int64_t online_only_downloadable = 0;
  std::int64_t online_only_legacy = 0;
  std::int64_t online_only_set_bytes = 0;
  // None and 0 are different answers: an empty value says there is no average to show.
  std::optional<double> avg_tempo;
  std::vector<KeyCountDto> key_distribution;
  std::vector<KeyCountDto> live_versions;
  std::int64_t plugins = 0;
  std::int64_t presets = 0;
  std::int64_t samples = 0;
  std::int64_t sample_folder_only = 0;
  std::int64_t sample_uses = 0;
  std::int64_t missing_sample_uses = 0;
  std::int64_t stale_projects = 0;
  std::int64_t samples_analysed = 0;
  std::int64_t samples_not_sure = 0;
  // These four are optional one by one, so a start without a finish can be expressed; check each
  // before use.
  std::optional<std::int64_t> last_scan_started_at;
  std::optional<std::int64_t> last_scan_finished_at;
  std::optional<std::int64_t> last_scan_parsed;
  std::optional<std::int64_t> last_scan_skipped_unchanged;

  static StatsDto from(library::query::LibraryStats stats);
};
void to_json(Json& j, const StatsDto& v);

struct LiveAppDto {
  std::string name;
  std::string path;
  std::optional<std::string> version;
  bool is_beta = false;

  // Takes a const reference, unlike the other conversions here, so the caller keeps its LiveApp
  // and the strings are copied.
  static LiveAppDto from(const live_apps::LiveApp& app);
};
void to_json(Json& j, const LiveAppDto& v);

struct OpenResultDto {
  // The Live application asked to open the set; none when the system's
  // default application for the file was used.
  std::optional<std::string> launched_with;
};
void to_json(Json& j, const OpenResultDto& v);

}  // namespace quorvelle_app_lib::dto
