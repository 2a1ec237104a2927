/*
 * Carries playlist data from the library's records to the interface as plain values. Where a type
 * has a static from, that function turns a library record into the value, and the matching to_json
 * then writes it out; types without one are filled field by field. Larger answers nest smaller
 * ones, as a detail holds its playlist and items. The values keep no link to the library, so they
 * show its state at the moment they were built.
 */
#pragma once
// Playlists, Curations, their items and copies, and the labels of one sample,
// as the playlist and sample-label commands answer them.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "library/playlists/playlists.hpp"
#include "quorvelle_app_lib/dto.hpp"
#include "quorvelle_app_lib/dto/samples.hpp"

namespace quorvelle_app_lib::dto {

// What a playlist holds: "projects", "plugins", "samples", "presets", in the
// order of the library's kinds.
enum class PlaylistKindDto { Projects, Plugins, Samples, Presets };
std::string_view word_of(PlaylistKindDto kind);
// The word comes from outside the type system, so the result is optional and must be tested before
// use.
std::optional<PlaylistKindDto> playlist_kind_of(std::string_view word);
// Pairs with from_library; a new kind has to be added to both directions and to both word
// functions, or it cannot make the round trip.
library::playlists::PlaylistKind to_library(PlaylistKindDto kind);
PlaylistKindDto from_library(library::playlists::PlaylistKind kind);
void to_json(Json& j, const PlaylistKindDto& v);

struct PlaylistDto {
  std::int64_t id = 0;
  PlaylistKindDto kind = PlaylistKindDto::Projects;
  std::string name;
  std::optional<std::string> folder_path;
  std::int64_t item_count = 0;
  std::int64_t copied = 0;
  std::int64_t pending = 0;
  std::int64_t needs_attention = 0;
  std::int64_t updated_at = 0;
  std::optional<std::string> auto_key;
  std::optional<std::int64_t> auto_limit;
  std::optional<std::int64_t> auto_days;
  std::optional<std::int64_t> auto_refreshed_at;
  std::int64_t excluded_count = 0;

  // A Curation's limit and window come from its key's defaults and its stored rule.
  static PlaylistDto from(library::playlists::Playlist p);
  // Compares every member, timestamps and counts included, so two readings of one playlist differ
  // as soon as updated_at does.
  bool operator==(const PlaylistDto&) const = default;
};
void to_json(Json& j, const PlaylistDto& v);

// "pending", "copied", "missing_source", "failed", "orphaned".
using CopyStatusDto = library::playlists::CopyStatus;

// Holds no kind of its own: what entity_id refers to has to be read from the playlist the item
// belongs to.
struct PlaylistItemDto {
  std::int64_t entity_id = 0;
  std::string label;
  std::int64_t position = 0;
  bool in_library = false;
  std::optional<std::string> source_path;
  // Starts false, so read it together with source_path to tell an absent path from a path without
  // a file.
  bool source_exists = false;
  std::optional<std::string> copy_path;
  // None is a separate case from "pending", so test for a value before comparing.
  std::optional<CopyStatusDto> copy_status;
  std::optional<std::string> copy_error;
  bool pinned = false;
  std::optional<std::string> origin;

  static PlaylistItemDto from(library::playlists::PlaylistItem item);
};
void to_json(Json& j, const PlaylistItemDto& v);

struct PlaylistDetailDto {
  PlaylistDto playlist;
  std::vector<PlaylistItemDto> items;
  // Kept apart from the size of items; do not derive one from the other.
  std::int64_t total = 0;
};
void to_json(Json& j, const PlaylistDetailDto& v);

struct PlaylistRefDto {
  std::int64_t id = 0;
  std::string name;
};
void to_json(Json& j, const PlaylistRefDto& v);

struct MembershipDto {
  std::int64_t entity_id = 0;
  std::vector<PlaylistRefDto> playlists;
};
void to_json(Json& j, const MembershipDto& v);

struct PlaylistsRootDto {
  std::string path;
  bool exists = false;
};
void to_json(Json& j, const PlaylistsRootDto& v);

// A source a copy left out on purpose, and why: "not_audio" or "private_place".
struct PlaylistLeftOutDto {
  std::string file;
  std::string reason;
  bool operator==(const PlaylistLeftOutDto&) const = default;
};
void to_json(Json& j, const PlaylistLeftOutDto& v);

struct PlaylistSyncSummaryDto {
  std::int64_t copied = 0;
  std::int64_t reused = 0;
  std::int64_t missing = 0;
  std::int64_t failed = 0;
  std::int64_t bytes = 0;
  // A flag beside the counters, not in place of them: a cancelled run can still report copied
  // files.
  bool cancelled = false;
  std::vector<PlaylistLeftOutDto> left_out;

  static PlaylistSyncSummaryDto from(const library::playlists::SyncSummary& s);
};
void to_json(Json& j, const PlaylistSyncSummaryDto& v);

// Adding five ids, three new, one already in the playlist and one the library lacks, reads 3, 1
// and 1.
struct AddReportDto {
  std::int64_t added = 0;
  std::int64_t already_present = 0;
  std::int64_t unknown = 0;  // how many ids the library does not have
};
void to_json(Json& j, const AddReportDto& v);

struct RemoveReportDto {
  std::int64_t deleted = 0;
  std::int64_t left_alone = 0;
  std::int64_t not_found = 0;

  static RemoveReportDto from(const library::playlists::RemoveReport& r);
  bool operator==(const RemoveReportDto&) const = default;
};
void to_json(Json& j, const RemoveReportDto& v);

struct AutoExclusionDto {
  // A text key, unlike the numeric entity_id of a playlist item, so the two cannot be compared
  // directly.
  std::string entity_key;
  std::string label;
};
void to_json(Json& j, const AutoExclusionDto& v);

// Nearly every label is optional, and none means no value, which differs from a confidence of 0.
// Form, family, type, key and tempo each have their own confidence, so one may be present without
// the others.
struct SampleLabelDto {
  std::int64_t sample_id = 0;
  std::optional<std::string> form;
  std::optional<double> form_conf;
  std::optional<std::string> family;
  std::optional<std::string> family_label;
  std::optional<double> family_conf;
  std::optional<std::string> type_slug;
  std::optional<std::string> type_label;
  std::optional<double> type_conf;
  std::optional<std::string> source;
  std::optional<std::string> type_source;
  bool corrected = false;
  std::optional<std::string> key_label;
  std::optional<double> key_conf;
  std::optional<double> bpm;
  std::optional<double> bpm_conf;
  std::optional<std::string> key_source;
  std::optional<std::string> bpm_source;
  std::vector<SampleTagDto> tags;
  std::optional<std::int64_t> sorter_neighbours;
};
void to_json(Json& j, const SampleLabelDto& v);

}  // namespace quorvelle_app_lib::dto
