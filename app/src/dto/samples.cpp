/*
 * Converts ranked samples, sample uses, sample tags and tag vocabulary entries from the library
 * into transfer objects that can be written as JSON. The from functions take their record by value
 * and move its strings across. They hold no state and do not depend on each other.
 */
#include "quorvelle_app_lib/dto/samples.hpp"

#include "common/json.hpp"
#include "library/query/lookups.hpp"
#include "library/rank/rank.hpp"
#include "library/marks/sample_labels.hpp"
#include "library/marks/sample_tags.hpp"

namespace quorvelle_app_lib::dto {

QUORVELLE_JSON_TO(RankedSampleDto, sample_id, identity, file_name, resolved_path, exists_on_disk, duration_seconds,
                  project_count, use_count, score, last_used, starred, hidden, has_note, key_label, bpm, sorter_family,
                  sorter_family_label, sorter_neighbours)
QUORVELLE_JSON_TO(SamplePageDto, rows, total)
QUORVELLE_JSON_TO(SampleUseDto, project_id, project_name, track_idx, role, raw_path, exists_on_disk)
QUORVELLE_JSON_TO(SampleTagDto, slug, tier, confidence, source)
QUORVELLE_JSON_TO(TagVocabEntryDto, slug, tier, renameable, samples, detached, user_count, engine_count)
QUORVELLE_JSON_TO(NoteDto, kind, key, body, updated_at)

RankedSampleDto RankedSampleDto::from(library::rank::RankedSample r) {
  RankedSampleDto d;
  d.sample_id = r.sample_id;
  d.identity = std::move(r.identity);
  d.file_name = std::move(r.file_name);
  d.resolved_path = std::move(r.resolved_path);
  d.exists_on_disk = r.exists_on_disk;
  d.duration_seconds = r.duration_seconds;
  d.project_count = r.project_count;
  d.use_count = r.use_count;
  d.score = r.score;
  d.last_used = r.last_used;
  d.starred = r.starred;
  d.hidden = r.hidden;
  d.has_note = r.has_note;
  d.key_label = std::move(r.key_label);
  d.bpm = r.bpm;
  // The label is looked up from the family, so this has to run before the family is moved on the
  // next line. A sample without a family leaves the label as RankedSampleDto starts it.
  if (r.sorter_family) d.sorter_family_label = library::sample_labels::family_label(*r.sorter_family);
  d.sorter_family = std::move(r.sorter_family);
  d.sorter_neighbours = r.sorter_neighbours;
  return d;
}

SampleUseDto SampleUseDto::from(library::query::SampleUseRow r) {
  // Filled by position, so this order must match the declaration of SampleUseDto. The same holds
  // for the two conversions below.
  return {r.project_id, std::move(r.project_name), r.track_idx, std::move(r.role), std::move(r.raw_path),
          r.exists_on_disk};
}

SampleTagDto SampleTagDto::from(library::sample_labels::SampleTag t) {
  return {std::move(t.slug), std::move(t.tier), t.confidence, std::move(t.source)};
}

TagVocabEntryDto TagVocabEntryDto::from(library::sample_tags::TagVocabEntry e) {
  return {std::move(e.slug), std::move(e.tier), e.renameable, e.samples, e.detached, e.user_count, e.engine_count};
}

}  // namespace quorvelle_app_lib::dto
