/*
 * Carries the state and results of sample analysis from the library's own types into transfer
 * objects and writes those as JSON. The from() functions copy or move values out of library
 * structs, and the macros then write the named members. Enumerations go out as words looked up by
 * numeric value in the tables below, and the two crate dig settings can also be parsed back from
 * the same words. Nothing is kept between calls: the caller passes in the worker state, the flags
 * and the current time.
 */
#include "quorvelle_app_lib/dto/analysis.hpp"

#include "common/json.hpp"
#include "library/marks/sample_labels.hpp"
#include "library/analysis/sorter.hpp"
#include "enum_words.hpp"

namespace quorvelle_app_lib::dto {
namespace {

// Each table is indexed by the enumeration's value, so the words must stand in the order of the
// enumerators. A value past the end is written as the first word of its table, here "preparing".
constexpr std::array<std::string_view, 2> kPhase = {"preparing", "analysing"};
constexpr std::array<std::string_view, 3> kSorter = {"on", "not_this_mac", "unavailable"};
constexpr std::array<std::string_view, 2> kStyle = {"basic", "cinematic"};
constexpr std::array<std::string_view, 3> kQuality = {"auto", "high", "low"};

}  // namespace

std::string_view to_string(AnalysisPhaseDto v) { return words::of(v, kPhase); }
void to_json(Json& j, AnalysisPhaseDto v) { j = std::string(to_string(v)); }
std::string_view to_string(SorterStateDto v) { return words::of(v, kSorter); }
void to_json(Json& j, SorterStateDto v) { j = std::string(to_string(v)); }
std::string_view to_string(CrateDigStyleDto v) { return words::of(v, kStyle); }
// Matches the whole word exactly; "Basic" or an empty word gives nullopt, which the caller must
// handle.
std::optional<CrateDigStyleDto> parse_crate_dig_style(std::string_view w) {
  return words::parse<CrateDigStyleDto>(w, kStyle);
}
void to_json(Json& j, CrateDigStyleDto v) { j = std::string(to_string(v)); }
std::string_view to_string(CrateDigQualityDto v) { return words::of(v, kQuality); }
std::optional<CrateDigQualityDto> parse_crate_dig_quality(std::string_view w) {
  return words::parse<CrateDigQualityDto>(w, kQuality);
}
void to_json(Json& j, CrateDigQualityDto v) { j = std::string(to_string(v)); }

QUORVELLE_JSON_TO(SorterStatusDto, state, reason)
QUORVELLE_JSON_TO(AnalysisStatusDto, running, phase, done, total, last_pass_at, scan_running, pending, stopped, ready,
                  last_error, sorter, waiting_for_macos)
QUORVELLE_JSON_TO(CoverageDto, samples, filed, not_sure, analysed_ok, cloud_skipped, no_access, undecodable, missing,
                  silent, not_analysed, renders_excluded)
QUORVELLE_JSON_TO(UnanalysableSampleDto, sample_id, file_name, resolved_path, reason)
QUORVELLE_JSON_TO(UnanalysableListDto, total, rows)
QUORVELLE_JSON_TO(SorterSummaryDto, heard, can_hear, taught, to_review, families)
QUORVELLE_JSON_TO(ReviewItemDto, sample_id, file_name, resolved_path, project_count, guess, guess_label, guess_votes,
                  heard)
QUORVELLE_JSON_TO(SampleTypeDto, slug, label)
QUORVELLE_JSON_TO(SampleFamilyDto, slug, label, types)
QUORVELLE_JSON_TO(CrateDigDto, pool, win_index, reel)

AnalysisStatusDto AnalysisStatusDto::from(const analysis_bg::AnalysisStatus::State& s,
                                          std::optional<std::string> last_error, bool slot_taken, bool started,
                                          SorterStatusDto sorter, std::chrono::steady_clock::time_point now) {
  AnalysisStatusDto d;
  d.running = s.running;
  const bool preparing = s.phase == analysis_bg::Phase::Preparing;
  // Analysing is reported only for a running worker that has left preparation. An idle worker
  // therefore shows Preparing, and readers have to look at running before they trust the phase.
  d.phase = s.running && !preparing ? AnalysisPhaseDto::Analysing : AnalysisPhaseDto::Preparing;
  // The counters are zeroed while idle, so figures left in the state by a finished pass are not
  // shown as current progress.
  d.done = s.running ? static_cast<std::int64_t>(s.done) : 0;
  d.total = s.running ? static_cast<std::int64_t>(s.total) : 0;
  d.last_pass_at = s.last_run_at;
  // The flag says the worker waits for another job, which it cannot while it runs a cycle.
  d.scan_running = slot_taken && !s.running;
  d.pending = s.pending;
  d.stopped = s.stopped;
  d.ready = started;
  d.last_error = std::move(last_error);
  d.sorter = std::move(sorter);
  // True once preparation has lasted at least kWaitingForSystemAfter, the limit itself included.
  // The test of preparing_since must stay before the subtraction, which dereferences it. The time
  // comes in as a parameter, on the same steady clock as the start, so changes to the wall clock
  // have no effect.
  d.waiting_for_macos =
      s.running && preparing && s.preparing_since && now - *s.preparing_since >= kWaitingForSystemAfter;
  return d;
}

CoverageDto CoverageDto::from(const library::analysis::Coverage& c) {
  // The values are matched by position, not by name, so this list must follow the member order of
  // CoverageDto.
  return {c.samples,   c.filed,   c.not_sure, c.analysed_ok,  c.cloud_skipped,   c.no_access,
          c.undecodable, c.missing, c.silent,   c.not_analysed, c.renders_excluded};
}

UnanalysableSampleDto UnanalysableSampleDto::from(library::analysis::Unanalysable u) {
  // Two words cover all statuses: whatever is not kStatusMissing is written as "undecodable".
  return {u.sample_id, std::move(u.file_name), std::move(u.resolved_path),
          u.status == library::analysis::kStatusMissing ? "missing" : "undecodable"};
}

SorterSummaryDto summary_of(const library::sorter::SorterSummary& s) {
  SorterSummaryDto d{s.heard, s.can_hear, s.taught, s.to_review, {}};
  // Families travel as slugs, in the order of the summary, so readers don't depend on the numbers
  // of the taxonomy.
  for (const auto f : s.families) d.families.emplace_back(sample_analysis::taxonomy::slug(f));
  return d;
}

ReviewItemDto ReviewItemDto::from(library::sorter::ReviewItem item) {
  ReviewItemDto d;
  d.sample_id = item.sample_id;
  d.file_name = std::move(item.file_name);
  d.resolved_path = std::move(item.resolved_path);
  d.project_count = item.project_count;
  // The guess, its label and its votes are set together or not at all. The label is looked up from
  // the slug stored just before, so the assignment to d.guess has to come first.
  if (item.guess) {
    d.guess = std::string(sample_analysis::taxonomy::slug(*item.guess));
    d.guess_label = library::sample_labels::family_label(*d.guess);
    d.guess_votes = item.guess_votes;
  }
  d.heard = item.heard;
  return d;
}

}  // namespace quorvelle_app_lib::dto
