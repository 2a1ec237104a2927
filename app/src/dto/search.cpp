/*
 * Converts search results, filter facets, library statistics and installed Live applications into
 * transfer objects for JSON. Search results are nested: a group converts its own kind and then
 * each of its hits through SearchHitDto. Facets and statistics turn their pairs of key and count
 * into lists with the key_counts helper that belongs to the project conversions. Apart from the
 * application entry, the records are taken by value so their contents can be moved.
 */
#include "quorvelle_app_lib/dto/search.hpp"

#include "common/json.hpp"
#include "common/paths.hpp"
#include "library/query/stats.hpp"
#include "library/search/search.hpp"
#include "quorvelle_app_lib/live_apps.hpp"

namespace quorvelle_app_lib::dto {

QUORVELLE_JSON_TO(SearchHitDto, kind, id, title, subtitle, detail, reveal_path, edited_default)
QUORVELLE_JSON_TO(SearchGroupDto, kind, total, hits)
QUORVELLE_JSON_TO(SearchResultsDto, groups)
QUORVELLE_JSON_TO(FacetsDto, keys, live_versions, statuses, roots)
QUORVELLE_JSON_TO(StatsDto, projects, projects_hidden, projects_ok, projects_online_only, online_only_downloadable,
                  online_only_legacy, online_only_set_bytes, avg_tempo, key_distribution, live_versions, plugins,
                  presets, samples, sample_folder_only, sample_uses, missing_sample_uses, stale_projects,
                  samples_analysed, samples_not_sure, last_scan_started_at, last_scan_finished_at, last_scan_parsed,
                  last_scan_skipped_unchanged)
QUORVELLE_JSON_TO(LiveAppDto, name, path, version, is_beta)
QUORVELLE_JSON_TO(OpenResultDto, launched_with)

SearchHitDto SearchHitDto::from(library::search::SearchHit h) {
  // The kind goes through kind_name, as it does for the group, so a hit and a group of the same
  // kind carry the same word. The rest is matched by position and must follow the order of
  // SearchHitDto.
  return {std::string(library::search::kind_name(h.kind)), h.id, std::move(h.title), std::move(h.subtitle),
          std::move(h.detail), std::move(h.reveal_path), h.edited_default};
}

SearchGroupDto SearchGroupDto::from(library::search::SearchGroup g) {
  SearchGroupDto d;
  d.kind = std::string(library::search::kind_name(g.kind));
  // The total is taken from the library and not counted from the hits, so it does not depend on
  // how many hits the group holds.
  d.total = g.total;
  d.hits.reserve(g.hits.size());
  // Hits keep their order. Each one is moved out of g, which is this function's own copy, so the
  // caller's group is untouched unless it was moved in.
  for (auto& h : g.hits) d.hits.push_back(SearchHitDto::from(std::move(h)));
  return d;
}

FacetsDto FacetsDto::from(library::query::Facets f) {
  return {key_counts(std::move(f.keys)), key_counts(std::move(f.live_versions)), key_counts(std::move(f.statuses)),
          key_counts(std::move(f.roots))};
}

StatsDto StatsDto::from(library::query::LibraryStats s) {
  StatsDto d;
  d.projects = s.projects;
  d.projects_hidden = s.projects_hidden;
  d.projects_ok = s.projects_ok;
  d.projects_online_only = s.projects_online_only;
  d.online_only_downloadable = s.online_only_downloadable;
  d.online_only_legacy = s.online_only_legacy;
  d.online_only_set_bytes = s.online_only_set_bytes;
  d.avg_tempo = s.avg_tempo;
  // This list and the one below are the only fields here that need converting. The others are
  // assigned straight across.
  d.key_distribution = key_counts(std::move(s.key_distribution));
  d.live_versions = key_counts(std::move(s.live_versions));
  d.plugins = s.plugins;
  d.presets = s.presets;
  d.samples = s.samples;
  d.sample_folder_only = s.sample_folder_only;
  d.sample_uses = s.sample_uses;
  d.missing_sample_uses = s.missing_sample_uses;
  d.stale_projects = s.stale_projects;
  d.samples_analysed = s.samples_analysed;
  d.samples_not_sure = s.samples_not_sure;
  d.last_scan_started_at = s.last_scan_started_at;
  d.last_scan_finished_at = s.last_scan_finished_at;
  d.last_scan_parsed = s.last_scan_parsed;
  d.last_scan_skipped_unchanged = s.last_scan_skipped_unchanged;
  return d;
}

LiveAppDto LiveAppDto::from(const live_apps::LiveApp& a) {
  // The source is const, so the strings are copied and the application entry stays usable. The
  // path is turned into text because the transfer object holds it as a JSON-ready string.
  return {a.name, common::paths::to_text(a.path), a.version, a.is_beta};
}

}  // namespace quorvelle_app_lib::dto
