/*
 * Turns library playlist records into transfer objects and those into JSON, and maps playlist
 * kinds between the transfer enum, its word and the library's enum. The from functions carry a
 * library record over field by field, and the to_json overloads then write the result. No state is
 * kept between calls, so the order that matters is inside a conversion, where a value has to be
 * read before it is moved away.
 */
#include "quorvelle_app_lib/dto/playlists.hpp"

#include <array>

#include "common/json.hpp"
#include "enum_words.hpp"
#include "library/playlists/auto_playlists.hpp"

namespace quorvelle_app_lib::dto {
namespace {

// One table serves both directions, so the word that word_of writes is the word playlist_kind_of
// accepts. A new kind needs its word added here and the array size raised.
constexpr std::array<std::string_view, 4> kKindWords = {"projects", "plugins", "samples", "presets"};

}  // namespace

std::string_view word_of(PlaylistKindDto kind) { return words::of(kind, kKindWords); }
std::optional<PlaylistKindDto> playlist_kind_of(std::string_view word) {
  return words::parse<PlaylistKindDto>(word, kKindWords);
}
// Both enumerations list the kinds in one order.
library::playlists::PlaylistKind to_library(PlaylistKindDto kind) {
  // The cast carries the bare number across with no check, so a kind added or moved in just one of
  // the enums would silently turn into a different kind on the other side.
  return static_cast<library::playlists::PlaylistKind>(kind);
}
PlaylistKindDto from_library(library::playlists::PlaylistKind kind) { return static_cast<PlaylistKindDto>(kind); }
void to_json(Json& j, const PlaylistKindDto& v) { j = std::string(word_of(v)); }

PlaylistDto PlaylistDto::from(library::playlists::Playlist p) {
  PlaylistDto d;
  d.id = p.id;
  d.kind = from_library(p.kind);
  d.name = std::move(p.name);
  d.folder_path = std::move(p.folder_path);
  d.item_count = p.item_count;
  d.copied = p.copied;
  d.pending = p.pending;
  d.needs_attention = p.needs_attention;
  d.updated_at = p.updated_at;
  // The rule's limit and days are worked out only for a playlist with an auto key. Without one,
  // both fields keep the value PlaylistDto starts with.
  if (p.auto_key) {
    const auto rule = library::auto_playlists::AutoRule::read(*p.auto_key, p.auto_rule);
    d.auto_limit = rule.limit;
    d.auto_days = rule.days;
  }
  // This move has to stay below the block above, because the rule is read through the key in p.
  d.auto_key = std::move(p.auto_key);
  d.auto_refreshed_at = p.auto_refreshed_at;
  d.excluded_count = p.excluded_count;
  return d;
}

PlaylistItemDto PlaylistItemDto::from(library::playlists::PlaylistItem i) {
  // The values are matched to fields by position, so this order must follow the declaration of
  // PlaylistItemDto. Two neighbours of the same type could be swapped without a compile error.
  return PlaylistItemDto{i.entity_id,          std::move(i.label),       i.position,
                         i.in_library,         std::move(i.source_path), i.source_exists,
                         std::move(i.copy_path), i.copy_status,          std::move(i.copy_error),
                         i.pinned,             std::move(i.origin)};
}

PlaylistSyncSummaryDto PlaylistSyncSummaryDto::from(const library::playlists::SyncSummary& s) {
  std::vector<PlaylistLeftOutDto> left_out;
  for (const auto& l : s.left_out) left_out.push_back({l.file, l.reason});
  // List initialisation refuses implicit narrowing, so the counters are cast to the signed 64-bit
  // type by hand.
  return {static_cast<std::int64_t>(s.copied), static_cast<std::int64_t>(s.reused),
          static_cast<std::int64_t>(s.missing), static_cast<std::int64_t>(s.failed),
          static_cast<std::int64_t>(s.bytes),  s.cancelled,
          std::move(left_out)};
}

RemoveReportDto RemoveReportDto::from(const library::playlists::RemoveReport& r) {
  return {static_cast<std::int64_t>(r.deleted), static_cast<std::int64_t>(r.left_alone),
          static_cast<std::int64_t>(r.not_found)};
}

// Written by hand because copy_status goes out as its word. An item without a status still gets
// the key, with null as its value.
void to_json(Json& j, const PlaylistItemDto& v) {
  j = Json::object();
  j["entity_id"] = v.entity_id;
  j["label"] = v.label;
  j["position"] = v.position;
  j["in_library"] = v.in_library;
  j["source_path"] = v.source_path;
  j["source_exists"] = v.source_exists;
  j["copy_path"] = v.copy_path;
  j["copy_status"] = v.copy_status ? Json(std::string(v.copy_status->word())) : Json(nullptr);
  j["copy_error"] = v.copy_error;
  j["pinned"] = v.pinned;
  j["origin"] = v.origin;
}

QUORVELLE_JSON_TO(PlaylistDto, id, kind, name, folder_path, item_count, copied, pending, needs_attention, updated_at,
                  auto_key, auto_limit, auto_days, auto_refreshed_at, excluded_count)
QUORVELLE_JSON_TO(PlaylistDetailDto, playlist, items, total)
QUORVELLE_JSON_TO(PlaylistRefDto, id, name)
QUORVELLE_JSON_TO(MembershipDto, entity_id, playlists)
QUORVELLE_JSON_TO(PlaylistsRootDto, path, exists)
QUORVELLE_JSON_TO(PlaylistLeftOutDto, file, reason)
QUORVELLE_JSON_TO(PlaylistSyncSummaryDto, copied, reused, missing, failed, bytes, cancelled, left_out)
QUORVELLE_JSON_TO(AddReportDto, added, already_present, unknown)
QUORVELLE_JSON_TO(RemoveReportDto, deleted, left_alone, not_found)
QUORVELLE_JSON_TO(AutoExclusionDto, entity_key, label)
QUORVELLE_JSON_TO(SampleLabelDto, sample_id, form, form_conf, family, family_label, family_conf, type_slug, type_label,
                  type_conf, source, type_source, corrected, key_label, key_conf, bpm, bpm_conf, key_source, bpm_source,
                  tags, sorter_neighbours)

}  // namespace quorvelle_app_lib::dto
