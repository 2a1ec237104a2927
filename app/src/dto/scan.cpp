/*
 * Converts scan results, scan events, root folders, default folders and background status into
 * transfer objects and JSON, and maps their enums to and from words. Enums are matched case by
 * case, so the library and transfer versions need not share an order. A scan event is a variant
 * whose alternative decides the type word and the other keys. The conversions keep no state, and
 * what they need to know about drives or refused folders is passed in by the caller.
 */
#include "quorvelle_app_lib/dto/scan.hpp"

#include <algorithm>

#include "als_core/volumes.hpp"
#include "common/json.hpp"
#include "common/paths.hpp"
#include "library/scan/default_folders.hpp"
#include "library/query/roots.hpp"
#include "library/scan/scan.hpp"
#include "quorvelle_app_lib/error.hpp"

namespace quorvelle_app_lib::dto {

QUORVELLE_JSON_TO(ScanSummaryDto, scan_id, projects_seen, parsed, skipped_unchanged, failed, cancelled, issues, wall_ms,
                  missing, skipped_roots, left_out, sample_folder_files)

ScanSummaryDto ScanSummaryDto::from(const library::scan::ScanReport& r) {
  ScanSummaryDto d;
  d.scan_id = r.scan_id;
  d.projects_seen = r.projects_seen;
  d.parsed = r.parsed;
  d.skipped_unchanged = r.skipped_unchanged;
  d.failed = r.failed;
  d.cancelled = r.cancelled;
  d.issues = r.issues;
  d.wall_ms = r.wall_ms;
  d.missing = r.missing;
  d.left_out = r.left_out;
  d.sample_folder_files = r.sample_folder_files;
  return d;
}

// Builds a summary for a scan that has no report to convert. Only the cancelled flag is set, and
// the other fields keep their initial values.
ScanSummaryDto ScanSummaryDto::given_up() {
  ScanSummaryDto d;
  d.cancelled = true;
  return d;
}

ScanEvent ScanEvent::failed(const error::AppError& e) {
  Failed f{e.kind(), e.message(), {}};
  // The list of roots is filled for this one variant only. Other errors keep the empty list from
  // the line above, so a reader of the JSON finds the key in every failed event.
  if (e.variant() == error::AppError::Variant::RootsUnreachable) f.skipped_roots = e.skipped_roots();
  return ScanEvent{std::move(f)};
}

// Starts from a fresh object, so keys already in j do not survive. The type key tells the reader
// which other keys to expect.
void to_json(Json& j, const ScanEvent& v) {
  j = Json::object();
  std::visit(
      [&j](const auto& e) {
        using T = std::decay_t<decltype(e)>;
        // The branch is picked at compile time, so each alternative is compiled only against the
        // fields it has. The closing else takes whatever is not named before it, so a new
        // alternative needs its own branch above it or it would be treated as failed.
        if constexpr (std::is_same_v<T, ScanEvent::Queued>) {
          j["type"] = "queued";
        } else if constexpr (std::is_same_v<T, ScanEvent::Progress>) {
          j["type"] = "progress";
          j["phase"] = e.phase;
          j["done"] = e.done;
          j["total"] = e.total;
          j["current"] = e.current;
          j["errors"] = e.errors;
        } else if constexpr (std::is_same_v<T, ScanEvent::Done>) {
          j["type"] = "done";
          // The nested summary is written through its own JSON conversion, so done and cancelled
          // events carry the same shape and differ in their type word.
          j["summary"] = e.summary;
        } else if constexpr (std::is_same_v<T, ScanEvent::Cancelled>) {
          j["type"] = "cancelled";
          j["summary"] = e.summary;
        } else {
          j["type"] = "failed";
          j["kind"] = e.kind;
          j["message"] = e.message;
          j["skipped_roots"] = e.skipped_roots;
        }
      },
      v.value);
}

std::string_view to_string(RootKindDto k) {
  switch (k) {
    case RootKindDto::Projects: return "projects";
    case RootKindDto::Samples: return "samples";
    case RootKindDto::Presets: return "presets";
    case RootKindDto::Plugins: return "plugins";
  }
  // Reached only when k holds a number that is none of the enumerators. The function then still
  // returns a valid word.
  return "projects";
}

// Compares against to_string instead of keeping a second set of words, so the two cannot drift
// apart. The match is exact: samples is found, while Samples gives no value. A new kind must be
// added to this list or its word will not parse.
std::optional<RootKindDto> parse_root_kind(std::string_view word) {
  for (auto k : {RootKindDto::Projects, RootKindDto::Samples, RootKindDto::Presets, RootKindDto::Plugins})
    if (to_string(k) == word) return k;
  return std::nullopt;
}

// A separate list of the words, which has to be kept in step with to_string by hand.
std::vector<std::string> root_kind_words() { return {"projects", "samples", "presets", "plugins"}; }

// Maps by name instead of by number, so reordering either enum does no harm. The last return
// covers a value outside the enumerators.
RootKindDto root_kind_dto(library::query::RootKind k) {
  switch (k) {
    case library::query::RootKind::projects: return RootKindDto::Projects;
    case library::query::RootKind::samples: return RootKindDto::Samples;
    case library::query::RootKind::presets: return RootKindDto::Presets;
    case library::query::RootKind::plugins: return RootKindDto::Plugins;
  }
  return RootKindDto::Projects;
}

library::query::RootKind to_library(RootKindDto k) {
  switch (k) {
    case RootKindDto::Projects: return library::query::RootKind::projects;
    case RootKindDto::Samples: return library::query::RootKind::samples;
    case RootKindDto::Presets: return library::query::RootKind::presets;
    case RootKindDto::Plugins: return library::query::RootKind::plugins;
  }
  return library::query::RootKind::projects;
}

// The JSON library would by default write an enum as its number. This overload makes the kind
// field of RootDto and DefaultFolderDto come out as a word.
void to_json(Json& j, RootKindDto v) { j = std::string(to_string(v)); }

QUORVELLE_JSON_TO(RootDto, path, kind, enabled, last_scan_at, drive_not_connected, read_refused)

RootDto RootDto::from(const library::query::RootRow& row, std::span<const std::string> refused,
                      const platform::system_roots::VolumeRoots& volumes) {
  RootDto d;
  d.path = row.path;
  d.kind = root_kind_dto(row.kind);
  d.enabled = row.enabled;
  d.last_scan_at = row.last_scan_at;
  // The answer rests on the volume list the caller passes in, so one list can serve a whole set of
  // rows.
  d.drive_not_connected = als_core::volumes::volume_not_connected_in(row.path, volumes);
  // Only project and sample roots are read in a way the system can refuse.
  const bool readable_kind = d.kind == RootKindDto::Projects || d.kind == RootKindDto::Samples;
  // The path must equal an entry of refused character for character. If refused holds /a, a sample
  // root at /a is marked, but a preset root at /a is not.
  d.read_refused = readable_kind && std::find(refused.begin(), refused.end(), row.path) != refused.end();
  return d;
}

std::string_view to_string(DefaultFolderRoleDto r) {
  switch (r) {
    case DefaultFolderRoleDto::Vst3: return "vst3";
    case DefaultFolderRoleDto::Vst2: return "vst2";
    case DefaultFolderRoleDto::Au: return "au";
    case DefaultFolderRoleDto::Clap: return "clap";
    case DefaultFolderRoleDto::UserLibrary: return "user_library";
  }
  return "vst3";
}
void to_json(Json& j, DefaultFolderRoleDto v) { j = std::string(to_string(v)); }

std::string_view to_string(DefaultFolderScopeDto s) {
  // Two-way choice: a scope other than User is written as system.
  return s == DefaultFolderScopeDto::User ? "user" : "system";
}
void to_json(Json& j, DefaultFolderScopeDto v) { j = std::string(to_string(v)); }

QUORVELLE_JSON_TO(DefaultFolderDto, id, kind, role, scope, path, place, exists, enabled)

DefaultFolderDto DefaultFolderDto::from(const library::default_folders::DefaultFolder& f,
                                        std::span<const std::string> switched_off) {
  namespace df = library::default_folders;
  DefaultFolderDto d;
  d.id = f.id;
  // The library's enum is mapped by name here and for the role below. With no default case, a
  // compiler that warns on switches can report a kind left out.
  switch (f.kind) {
    case df::Kind::Projects: d.kind = RootKindDto::Projects; break;
    case df::Kind::Samples: d.kind = RootKindDto::Samples; break;
    case df::Kind::Presets: d.kind = RootKindDto::Presets; break;
    case df::Kind::Plugins: d.kind = RootKindDto::Plugins; break;
  }
  switch (f.role) {
    case df::Role::Vst3: d.role = DefaultFolderRoleDto::Vst3; break;
    case df::Role::Vst2: d.role = DefaultFolderRoleDto::Vst2; break;
    case df::Role::Au: d.role = DefaultFolderRoleDto::Au; break;
    case df::Role::Clap: d.role = DefaultFolderRoleDto::Clap; break;
    case df::Role::UserLibrary: d.role = DefaultFolderRoleDto::UserLibrary; break;
  }
  d.scope = f.scope == df::Scope::User ? DefaultFolderScopeDto::User : DefaultFolderScopeDto::System;
  d.path = common::paths::to_text(f.path);
  d.place = f.place;
  d.exists = f.exists;
  // A folder is enabled unless its id is in the switched-off list, so an empty list leaves every
  // folder on. With x in the list, the folder with id x comes out disabled and one with id y
  // enabled.
  d.enabled = std::find(switched_off.begin(), switched_off.end(), f.id) == switched_off.end();
  return d;
}

QUORVELLE_JSON_TO(FolderPreviewDto, path, name, place, on_volume, projects)

std::string_view to_string(BackgroundStateDto s) {
  switch (s) {
    case BackgroundStateDto::Idle: return "idle";
    case BackgroundStateDto::Settling: return "settling";
    case BackgroundStateDto::Scanning: return "scanning";
  }
  return "idle";
}
void to_json(Json& j, BackgroundStateDto v) { j = std::string(to_string(v)); }

QUORVELLE_JSON_TO(BackgroundStatusDto, watching, state, pending, last_pass_at, presences_changed)

BackgroundStatusDto BackgroundStatusDto::from(const background::BackgroundStatus::Snapshot& s) {
  BackgroundStatusDto d;
  d.watching = s.watching;
  switch (s.state) {
    case background::State::Idle: d.state = BackgroundStateDto::Idle; break;
    case background::State::Settling: d.state = BackgroundStateDto::Settling; break;
    case background::State::Scanning: d.state = BackgroundStateDto::Scanning; break;
  }
  d.pending = s.pending;
  d.last_pass_at = s.last_pass_at;
  d.presences_changed = s.presences_changed;
  return d;
}

// Writing treats whatever is not Low as normal, while parsing below is strict and returns no value
// for a word other than the two.
std::string_view to_string(ScanIntensityDto s) { return s == ScanIntensityDto::Low ? "low" : "normal"; }
std::optional<ScanIntensityDto> parse_scan_intensity(std::string_view word) {
  if (word == "low") return ScanIntensityDto::Low;
  if (word == "normal") return ScanIntensityDto::Normal;
  return std::nullopt;
}
void to_json(Json& j, ScanIntensityDto v) { j = std::string(to_string(v)); }

}  // namespace quorvelle_app_lib::dto
