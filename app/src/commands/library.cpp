/*
 * Answers the browse and search requests over the library: each function checks its arguments,
 * runs a query from the library layer and turns the rows into records for the interface. The reads
 * work on a library the caller has already opened, while the one write here, the preset tags,
 * opens its own. A record that does not exist is a successful empty answer in the single-row
 * reads, and errors are kept for bad arguments and failed queries. Names from the library layer
 * start with :: because this namespace is itself called library.
 */
#include "quorvelle_app_lib/commands/library.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <limits>

#include "common/text.hpp"
#include "library/marks/preset_tags.hpp"
#include "library/presets/presets.hpp"
#include "library/query/lookups.hpp"
#include "library/query/projects.hpp"
#include "library/query/stats.hpp"
#include "library/rank/rank.hpp"
#include "library/search/search.hpp"
#include "quorvelle_app_lib/commands/playlists.hpp"

namespace quorvelle_app_lib::commands::library {
namespace {

using ::library::playlists::PlaylistKind;

// Carries the error of a failed query over to the app's error type, whatever the query would have
// returned. Call it only after the result has tested false, since reading the error of a good
// result is undefined.
template <class T>
std::unexpected<AppError> fail(const ::library::Result<T>& r) {
  return std::unexpected(AppError(r.error()));
}

// Only the exact word sorts ascending; anything else, the empty text too, descends.
bool descending(std::string_view dir) { return dir != "asc"; }

// Text that holds only white space sets no condition; any other goes on as sent.
std::optional<std::string> text_condition(const std::optional<std::string>& text) {
  // Trimming is used for the test only: "  kick " goes on with its spaces, while "   " becomes no
  // condition.
  if (!text || common::text::trim_view(*text).empty()) return std::nullopt;
  return text;
}

// Takes the rows by value so that each can be moved into its record. The project page, the plug-in
// lookup and the preset lookup all build their rows here, which gives them the same cap on tempo
// events.
std::vector<dto::ProjectRowDto> listed_rows(std::vector<::library::query::ProjectRow> rows) {
  std::vector<dto::ProjectRowDto> out;
  out.reserve(rows.size());
  for (auto& r : rows) {
    out.push_back(dto::ProjectRowDto::from(std::move(r)));
    cap_row_tempo_events(out.back());
  }
  return out;
}

}  // namespace

// Keeps the first kListedTempoEvents entries and drops the rest; a shorter list is left as it is.
void cap_row_tempo_events(dto::ProjectRowDto& row) {
  if (row.tempo_events.size() > kListedTempoEvents) row.tempo_events.resize(kListedTempoEvents);
}

// The total comes from the query beside the rows, so the caller can page through a list longer
// than the one returned.
Result<dto::ProjectPageDto> projects_page_core(::library::Library& lib, const dto::ProjectFilterDto& filter,
                                               const std::string& sort, const std::string& dir, std::uint64_t limit,
                                               std::uint64_t offset) {
  // Checked before anything else, so a playlist refused for this kind of list ends in an error and
  // not in an odd or empty page.
  if (auto r = commands::playlists::refuse_wrong_playlist(lib, filter.playlist_id, PlaylistKind::project); !r)
    return std::unexpected(r.error());
  const bool desc = descending(dir);
  const auto order = ::library::query::parse_project_sort(sort);
  if (!order) return std::unexpected(AppError::invalid(fmt::format("unknown sort field {}", sort)));
  // An offset past every row gives an empty page, however large it is.
  const auto skip = static_cast<std::int64_t>(std::min<std::uint64_t>(offset, std::numeric_limits<std::int64_t>::max()));
  auto page = ::library::query::list_projects_filtered(lib, filter.to_filter(), *order, desc, limit, skip);
  if (!page) return fail(page);
  return dto::ProjectPageDto{listed_rows(std::move(page->rows)), page->total};
}

// The answer has two layers: the outer one fails when the query fails, the inner one is empty when
// there is no project with this id. The tempo events are not capped here, unlike in the lists.
Result<std::optional<dto::ProjectDetailDto>> project_detail_core(::library::Library& lib, std::int64_t id) {
  auto detail = ::library::query::project_detail(lib, id);
  if (!detail) return fail(detail);
  if (!*detail) return std::nullopt;
  return dto::ProjectDetailDto::from(std::move(**detail));
}

// The playlist must be one of projects, as for the project page, so both accept the same ids.
Result<dto::FacetsDto> facets_core(::library::Library& lib, std::optional<std::int64_t> playlist_id) {
  if (auto r = commands::playlists::refuse_wrong_playlist(lib, playlist_id, PlaylistKind::project); !r)
    return std::unexpected(r.error());
  auto facets = ::library::query::facets(lib, playlist_id);
  if (!facets) return fail(facets);
  return dto::FacetsDto::from(std::move(*facets));
}

Result<dto::StatsDto> stats_core(::library::Library& lib) {
  auto stats = ::library::query::stats(lib);
  if (!stats) return fail(stats);
  return dto::StatsDto::from(std::move(*stats));
}

// The count for each group is capped at kMaxSearchPerGroup and a smaller one is used as sent, so
// an oversized request gets fewer hits and no error.
Result<dto::SearchResultsDto> search_core(::library::Library& lib, const std::string& text, std::uint64_t per_group) {
  auto groups = ::library::search::search_within(lib, text, std::min(per_group, kMaxSearchPerGroup));
  if (!groups) return fail(groups);
  dto::SearchResultsDto out;
  out.groups.reserve(groups->size());
  for (auto& g : *groups) out.groups.push_back(dto::SearchGroupDto::from(std::move(g)));
  return out;
}

// The limit goes to the query as sent; no cap is applied here.
Result<dto::RankedPluginsPageDto> plugins_core(::library::Library& lib, std::uint64_t limit, bool include_hidden,
                                               std::optional<std::int64_t> playlist_id) {
  if (auto r = commands::playlists::refuse_wrong_playlist(lib, playlist_id, PlaylistKind::plugin); !r)
    return std::unexpected(r.error());
  auto page = ::library::rank::rank_plugins_page(lib, limit, include_hidden, playlist_id);
  if (!page) return fail(page);
  dto::RankedPluginsPageDto out;
  out.total = page->total;
  out.rows.reserve(page->rows.size());
  for (auto& r : page->rows) out.rows.push_back(dto::RankedPluginDto::from(std::move(r)));
  return out;
}

// An unknown id gives an empty answer, and only a failed query gives an error.
Result<std::optional<dto::RankedPluginDto>> plugin_row_core(::library::Library& lib, std::int64_t plugin_id) {
  auto row = ::library::rank::ranked_plugin(lib, plugin_id);
  if (!row) return fail(row);
  if (!*row) return std::nullopt;
  return dto::RankedPluginDto::from(std::move(**row));
}

// Asks for at most kMaxLookupRows rows. The answer is a plain list without a total, so it does not
// say whether more exist.
Result<std::vector<dto::ProjectRowDto>> plugin_projects_core(::library::Library& lib, std::int64_t plugin_id) {
  auto rows = ::library::query::projects_for_plugin(lib, plugin_id, kMaxLookupRows);
  if (!rows) return fail(rows);
  return listed_rows(std::move(*rows));
}

// Every word in the arguments is checked before the query is built, so a bad sort, tag mode or
// scope is reported by name and never reaches the database. The order of the checks decides which
// error is seen when several arguments are wrong.
Result<dto::SamplePageDto> samples_with(::library::Library& lib, const SamplesArgs& a) {
  if (auto r = commands::playlists::refuse_wrong_playlist(lib, a.playlist_id, PlaylistKind::sample); !r)
    return std::unexpected(r.error());
  const auto text = text_condition(a.text);
  const auto sort = ::library::rank::sample_sort::parse(a.sort);
  if (!sort) return std::unexpected(AppError::invalid(fmt::format("unknown sample sort field {}", a.sort)));
  // Only a missing seed is refused; zero is a seed like any other. For the other sorts the seed is
  // optional and is passed along as it came.
  if (*sort == ::library::rank::SampleSort::shuffle && !a.shuffle_seed)
    return std::unexpected(AppError::invalid("a shuffle needs a seed"));
  const bool desc = descending(a.dir);
  // Checked even when no tags are given, so the caller must always send one of the two words.
  if (a.tag_mode != "all" && a.tag_mode != "any")
    return std::unexpected(AppError::invalid(fmt::format("unknown tag mode {}", a.tag_mode)));
  // No scope means projects. A scope that is given but unknown is an error and does not fall back
  // to this default.
  auto scope = ::library::rank::SampleScope::projects;
  if (a.scope) {
    const auto s = ::library::rank::sample_scope::parse(*a.scope);
    if (!s) return std::unexpected(AppError::invalid(fmt::format("unknown sample scope {}", *a.scope)));
    scope = *s;
  }
  ::library::rank::SampleQuery query;
  query.scope_all = scope == ::library::rank::SampleScope::all;
  query.include_hidden = a.include_hidden;
  query.missing_only = a.missing_only;
  query.min_projects = a.min_projects;
  query.playlist = a.playlist_id;
  query.text = text;
  query.tags = a.tags;
  query.any_tag = a.tag_mode == "any";
  query.sort = *sort;
  query.descending = desc;
  query.shuffle_seed = a.shuffle_seed;
  auto page = ::library::rank::rank_samples_page_in(lib, query, a.limit, a.offset);
  if (!page) return fail(page);
  dto::SamplePageDto out;
  out.total = page->total;
  out.rows.reserve(page->rows.size());
  for (auto& r : page->rows) out.rows.push_back(dto::RankedSampleDto::from(std::move(r)));
  return out;
}

Result<std::vector<dto::SampleUseDto>> sample_uses_core(::library::Library& lib, std::int64_t sample_id) {
  auto rows = ::library::query::uses_of_sample(lib, sample_id, kMaxLookupRows);
  if (!rows) return fail(rows);
  std::vector<dto::SampleUseDto> out;
  out.reserve(rows->size());
  for (auto& r : *rows) out.push_back(dto::SampleUseDto::from(std::move(r)));
  return out;
}

// The query record is converted first, and a conversion that fails returns its own error before
// the database is read.
Result<dto::RankedPresetsPageDto> presets_page_core(::library::Library& lib, const dto::PresetQueryDto& query,
                                                    std::uint64_t limit, std::uint64_t offset) {
  auto q = query.to_query();
  if (!q) return std::unexpected(q.error());
  // Only the page size is capped. A caller that steps its offset by a larger limit than
  // kMaxPresetPage would skip rows.
  auto page = ::library::rank::presets_page(lib, *q, std::min(limit, kMaxPresetPage), offset);
  if (!page) return fail(page);
  dto::RankedPresetsPageDto out;
  out.total = page->total;
  out.edited_defaults_hidden = page->hidden_defaults;
  out.rows.reserve(page->rows.size());
  for (auto& r : page->rows) out.rows.push_back(dto::RankedPresetDto::from(std::move(r)));
  // The locked families are shown above the first page only; later pages skip the query.
  if (offset == 0) {
    // A failure here fails the whole request, although the page itself has been read. On later
    // pages the list stays empty, which does not mean that nothing is locked.
    auto locked = ::library::query::locked_plugin_instances(lib);
    if (!locked) return fail(locked);
    for (const auto& l : *locked) out.locked.push_back(dto::LockedPluginDto::from(l));
  }
  return out;
}

Result<dto::PresetSummaryDto> preset_summary_core(::library::Library& lib) {
  auto s = ::library::query::preset_summary(lib);
  if (!s) return fail(s);
  return dto::PresetSummaryDto::from(*s);
}

// Runs two queries and needs both: if either fails, no options are returned.
Result<dto::PresetFilterOptionsDto> preset_filter_options_core(::library::Library& lib) {
  auto plugins = ::library::rank::preset_plugins(lib);
  if (!plugins) return fail(plugins);
  auto tags = ::library::preset_tags::tag_counts(lib);
  if (!tags) return fail(tags);
  dto::PresetFilterOptionsDto out;
  for (const auto& p : *plugins) out.plugins.push_back(dto::PresetPluginOptionDto::from(p));
  // The fields are filled by position, so their order has to match the declaration of the tag
  // record.
  for (auto& t : *tags) out.tags.push_back({std::move(t.slug), std::move(t.label), t.count, t.vocabulary});
  return out;
}

// Works as plugin_row_core does: empty for an unknown id, an error only for a failed query.
Result<std::optional<dto::RankedPresetDto>> preset_row_core(::library::Library& lib, std::int64_t preset_id) {
  auto row = ::library::rank::ranked_preset(lib, preset_id);
  if (!row) return fail(row);
  if (!*row) return std::nullopt;
  return dto::RankedPresetDto::from(std::move(**row));
}

// Shares the row limit and the tempo cap of plugin_projects_core.
Result<std::vector<dto::ProjectRowDto>> preset_projects_core(::library::Library& lib, std::int64_t preset_id) {
  auto rows = ::library::query::projects_for_preset(lib, preset_id, kMaxLookupRows);
  if (!rows) return fail(rows);
  return listed_rows(std::move(*rows));
}

// Passes on the query's candidate count unchanged.
Result<std::int64_t> preset_locked_count_core(::library::Library& lib) {
  auto n = ::library::query::plugin_preset_candidate_count(lib);
  if (!n) return fail(n);
  return *n;
}

Result<dto::PresetTagsDto> preset_tags_set_core(const std::filesystem::path& db, std::int64_t preset_id,
                                                const std::vector<std::string>& tags) {
  // A write: it goes through a handle of its own, never the cached reader the
  // browse commands share.
  auto lib = ::library::Library::open(db);
  if (!lib) return std::unexpected(AppError(lib.error()));
  // The tags are stored against the preset's identity, not its row id, so the id is looked up
  // first. An id without a preset is refused here, before anything is written.
  const auto identity = ::library::presets::identity_of(*lib, preset_id);
  if (!identity) return std::unexpected(AppError(identity.error()));
  if (!*identity) return std::unexpected(AppError::invalid(fmt::format("no preset with id {}", preset_id)));
  // The answer is built from what the write returns and not from the tags that were sent, so the
  // caller should show the answer.
  auto shown = ::library::preset_tags::set_user_tags(*lib, **identity, tags);
  if (!shown) return std::unexpected(AppError(shown.error()));
  return dto::PresetTagsDto::from(*shown);
}

}  // namespace quorvelle_app_lib::commands::library
