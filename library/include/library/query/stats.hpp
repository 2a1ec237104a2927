#pragma once
// Library and playlist statistics, and the value lists of the project filter.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "library/store/library.hpp"
#include "library/store/sql_value.hpp"

namespace library::query {

using CountList = std::vector<std::pair<std::string, std::int64_t>>;

struct LibraryStats {
  std::int64_t projects = 0;
  std::int64_t projects_hidden = 0;
  std::int64_t projects_ok = 0;
  std::int64_t projects_online_only = 0;
  std::int64_t online_only_downloadable = 0;
  std::int64_t online_only_legacy = 0;
  std::int64_t online_only_set_bytes = 0;
  std::optional<double> avg_tempo;
  CountList key_distribution;
  CountList live_versions;
  std::int64_t plugins = 0;
  std::int64_t presets = 0;
  std::int64_t samples = 0;
  std::int64_t sample_folder_only = 0;
  std::int64_t sample_uses = 0;
  std::int64_t missing_sample_uses = 0;
  std::int64_t stale_projects = 0;
  std::int64_t samples_analysed = 0;
  std::int64_t samples_not_sure = 0;
  std::optional<std::int64_t> last_scan_started_at;
  std::optional<std::int64_t> last_scan_finished_at;
  std::optional<std::int64_t> last_scan_parsed;
  std::optional<std::int64_t> last_scan_skipped_unchanged;
};

struct Facets {
  CountList keys;
  CountList live_versions;
  CountList statuses;
  CountList roots;
};

Result<LibraryStats> stats(Library& lib);
Result<Facets> facets(Library& lib, std::optional<std::int64_t> playlist_id);
// Rows of (text, count) of one statement, parameters bound to ?1, ?2 ...
Result<CountList> counts(Library& lib, std::string_view sql, std::span<const SqlValue> params);
Result<LibraryStats> playlist_stats(Library& lib, std::int64_t playlist_id);
// Whether the library holds a projects folder to scan or any project at all.
Result<bool> has_projects(Library& lib);

}  // namespace library::query
