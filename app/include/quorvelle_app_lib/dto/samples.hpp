/*
 * Carries sample data from the library layer towards JSON in plain structs. Where a static from()
 * exists it takes the library row by value, so a caller can move the row in, and the matching
 * to_json then writes the struct out. The other structs have no from(), so the code that builds
 * them must set each field itself. The library types are only forward declared, so calling from()
 * needs the header that defines them, while holding or writing a struct does not.
 */
#pragma once
// Samples as the samples browser lists them, their uses in projects, their
// tags, the library's tag vocabulary, and notes.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "quorvelle_app_lib/dto.hpp"

namespace library::rank {
struct RankedSample;
}
namespace library::query {
struct SampleUseRow;
}
namespace library::sample_labels {
struct SampleTag;
}
namespace library::sample_tags {
struct TagVocabEntry;
}

namespace quorvelle_app_lib::dto {

struct RankedSampleDto {
  std::int64_t sample_id = 0;
  std::string identity;
  std::string file_name;
  std::optional<std::string> resolved_path;
  // Separate from resolved_path: a path being present does not by itself say that the file is
  // there.
  bool exists_on_disk = false;
  std::optional<double> duration_seconds;
  std::int64_t project_count = 0;
  std::int64_t use_count = 0;
  double score = 0;
  std::optional<std::int64_t> last_used;
  bool starred = false;
  bool hidden = false;
  bool has_note = false;
  std::optional<std::string> key_label;
  std::optional<double> bpm;
  std::optional<std::string> sorter_family;
  std::optional<std::string> sorter_family_label;
  std::optional<std::int64_t> sorter_neighbours;

  // Moves every field; the family's label is looked up from its slug.
  static RankedSampleDto from(library::rank::RankedSample row);
};
void to_json(Json& j, const RankedSampleDto& v);

struct SamplePageDto {
  std::vector<RankedSampleDto> rows;
  // Held apart from rows and not derived from their number, so whoever fills a page must set both.
  std::int64_t total = 0;
};
void to_json(Json& j, const SamplePageDto& v);

struct SampleUseDto {
  std::int64_t project_id = 0;
  std::string project_name;
  // Zero is a possible index, so test for presence and not for truth.
  std::optional<std::int64_t> track_idx;
  std::string role;
  std::optional<std::string> raw_path;
  bool exists_on_disk = false;

  static SampleUseDto from(library::query::SampleUseRow row);
};
void to_json(Json& j, const SampleUseDto& v);

struct SampleTagDto {
  std::string slug;
  std::string tier;
  std::optional<double> confidence;  // none for the user's own tags
  std::string source;

  // Drops the engine version and the time.
  static SampleTagDto from(library::sample_labels::SampleTag tag);
};
void to_json(Json& j, const SampleTagDto& v);

struct TagVocabEntryDto {
  std::string slug;
  std::string tier;
  bool renameable = true;
  std::int64_t samples = 0;
  std::int64_t detached = 0;
  std::int64_t user_count = 0;
  std::int64_t engine_count = 0;

  static TagVocabEntryDto from(library::sample_tags::TagVocabEntry entry);
};
void to_json(Json& j, const TagVocabEntryDto& v);

struct NoteDto {
  std::string kind;
  std::string key;
  std::string body;
  // Not optional, so a note whose time was never set reads as 0.
  std::int64_t updated_at = 0;
};
void to_json(Json& j, const NoteDto& v);

}  // namespace quorvelle_app_lib::dto
