#pragma once
// The project filter of the projects page, and the fixed SQL pieces that every
// project query shares. All pieces are for the projects alias "p" unless they
// take an alias; user values are always bound parameters.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "library/bounces/bounces.hpp"
#include "library/store/error.hpp"
#include "library/store/sql_value.hpp"

namespace library::query {

struct ProjectFilter {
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
  bounces::BounceCondition bounces = bounces::BounceCondition::any;
};

// The clause ("" or "WHERE ...") and its parameters, numbered ?1, ?2 ... in order.
struct FilterSql {
  std::string clause;
  std::vector<SqlValue> params;
};

// The most values one list of the filter (keys, Live versions, statuses,
// roots) may name. The projects page offers each list's values from the
// library's own facets: 24 keys, a few dozen Live versions, a handful of
// statuses and the producer's project folders, so no page comes near it; a
// longer list is a script's mistake and is refused rather than searched.
inline constexpr std::size_t kMaxFilterValues = 4096;
// Refuses a filter whose list names more than kMaxFilterValues values, with
// a sentence that names the list and the bound.
std::expected<void, LibraryError> check_filter_lists(const ProjectFilter& filter);

// `base` is "1" for none, or a condition that becomes the first one.
FilterSql filter_sql(const ProjectFilter& filter, std::string_view base);
// The same filter, with the same parameters and the same matches, for
// statements that visit every project: the tests that would look something up
// per project (the note text, the projects root) are computed once per
// statement as sets instead, and the text is matched against the name and the
// folder path by a function of the library's connections.
FilterSql filter_sql_set_form(const ProjectFilter& filter, std::string_view base);

// "!" -> "!!", then "%" -> "!%", then "_" -> "!_" (LIKE ... ESCAPE '!').
std::string escape_like(std::string_view text);
// "?4, ?5, ?6" for (4, 3); "" for a count of 0.
std::string placeholders(std::size_t first, std::size_t count);

// The typed key unless it is Live's default, else a MIDI key with agreement of
// at least 8, else the default typed key, else NULL.
const std::string& effective_key_sql();
// "COALESCE(p.tempo_at_start, p.tempo)"
const std::string& tempo_sql();
// "p.status IN ('ok', 'cloud_only')"
const std::string& present_sql();
// The typed key is Live's default and no differing MIDI key of agreement 8 exists.
const std::string& default_key_sql();
// The stored path of the longest projects root that holds the project, or NULL.
const std::string& root_of_sql();
// A scan root's path (alias "r") as `root_of_sql` compares it with a project's folder.
const std::string& normalised_root_sql();
// Rank of a key name: 'C Major' 0 ... 'B Minor' 23, anything else 99.
std::string key_order_sql(std::string_view key_expr);

}  // namespace library::query
