/*
 * Converts the state of cloud files, downloads and previews to JSON, and works out a few figures
 * shown with them: whether a download fits on the disk, which provider holds a folder and how long
 * a run still takes. A download scope comes in through read_arg(), which rebuilds it as a checked
 * object, and then from_arg(), which relies on that. Download events leave as flat objects with a
 * "type" member. All functions depend on their arguments alone, apart from constants.
 */
#include "quorvelle_app_lib/dto/cloud.hpp"

#include <fmt/format.h>

#include <cmath>
#include <limits>

#include "common/json.hpp"
#include "common/paths.hpp"
#include "enum_words.hpp"
#include "quorvelle_app_lib/dispatch.hpp"

namespace quorvelle_app_lib::dto {
namespace {

// Words are looked up by enumeration value, so each table has to keep the order of its
// enumerators. A value out of range is written as the first word, here "none".
constexpr std::array<std::string_view, 3> kCloudKind = {"none", "dataless", "dropbox_legacy"};
constexpr std::array<std::string_view, 2> kFetches = {"sets", "folders"};
constexpr std::array<std::string_view, 5> kItemState = {"queued", "downloading", "reading", "read", "failed"};
constexpr std::array<std::string_view, 6> kReason = {"no_space", "timed_out", "offline", "refused", "missing",
                                                     "unreadable"};
constexpr std::array<std::string_view, 3> kOutcome = {"done", "cancelled", "stopped"};
constexpr std::array<std::string_view, 8> kPreview = {"ready", "unresolved", "missing", "cloud_only",
                                                      "cloud_legacy", "empty", "no_access", "unreadable"};
constexpr std::array<std::string_view, 4> kFetchOutcome = {"done", "cancelled", "timed_out", "failed"};
constexpr std::array<std::string_view, 2> kFetchReason = {"no_space", "not_audio"};

}  // namespace

std::string_view to_string(CloudStatusKindDto v) { return words::of(v, kCloudKind); }
void to_json(Json& j, CloudStatusKindDto v) { j = std::string(to_string(v)); }
std::string_view to_string(DownloadFetchesDto v) { return words::of(v, kFetches); }
// Of the enumerations in this group, only this one is also read. An unknown word gives nullopt
// instead of a default.
std::optional<DownloadFetchesDto> parse_download_fetches(std::string_view w) {
  return words::parse<DownloadFetchesDto>(w, kFetches);
}
void to_json(Json& j, DownloadFetchesDto v) { j = std::string(to_string(v)); }
std::string_view to_string(DownloadItemStateDto v) { return words::of(v, kItemState); }
void to_json(Json& j, DownloadItemStateDto v) { j = std::string(to_string(v)); }
std::string_view to_string(DownloadReasonDto v) { return words::of(v, kReason); }
void to_json(Json& j, DownloadReasonDto v) { j = std::string(to_string(v)); }
std::string_view to_string(DownloadOutcomeDto v) { return words::of(v, kOutcome); }
void to_json(Json& j, DownloadOutcomeDto v) { j = std::string(to_string(v)); }
std::string_view to_string(SamplePreviewStatusDto v) { return words::of(v, kPreview); }
void to_json(Json& j, SamplePreviewStatusDto v) { j = std::string(to_string(v)); }
std::string_view to_string(FetchOutcomeDto v) { return words::of(v, kFetchOutcome); }
void to_json(Json& j, FetchOutcomeDto v) { j = std::string(to_string(v)); }
std::string_view to_string(FetchReasonDto v) { return words::of(v, kFetchReason); }
void to_json(Json& j, FetchReasonDto v) { j = std::string(to_string(v)); }

QUORVELLE_JSON_TO(CloudStatusDto, project_id, name, root_path, kind, placeholder_count)
QUORVELLE_JSON_TO(DownloadPlanDto, projects, sets_files, sets_bytes, folders_files, folders_bytes, already_here, legacy,
                  legacy_roots, missing, free_bytes, floor_bytes, sets_fit, folders_fit, fetches, ask_before_big,
                  ask_over_bytes, provider, running)
QUORVELLE_JSON_TO(DownloadStartDto, run, appended, queued, legacy)
QUORVELLE_JSON_TO(FetchResultDto, outcome, status, reason)
QUORVELLE_JSON_TO(FetchProgressDto, elapsed_ms, total_bytes)
QUORVELLE_JSON_TO(PreviewEventDto, play, kind, time, duration, error, low, mid, high)
QUORVELLE_JSON_TO(SamplePreviewDto, sample_id, file_name, extension, size, duration_seconds, status)

std::expected<Json, std::string> DownloadScopeDto::read_arg(const Json& v) {
  // The scope is an object whose "kind" decides which other member is required: "id" for one,
  // "ids" for ids, none for all. The checks run from the outside in, so each lookup works on a
  // type already confirmed.
  if (!v.is_object()) return std::unexpected(std::string("invalid type: expected internally tagged enum DownloadScopeDto"));
  const auto tag = v.find("kind");
  if (tag == v.end()) return std::unexpected(std::string("missing field `kind`"));
  if (!tag->is_string())
    return std::unexpected(std::string("invalid type: expected a variant name of `one`, `all`, `ids`"));
  const auto& kind = tag->get_ref<const std::string&>();
  // The result is built afresh with only the members that count. {"kind": "one", "id": 7, "ids":
  // [1]} comes out as {"kind": "one", "id": 7}.
  Json out = Json::object();
  out["kind"] = kind;
  // This kind needs no further member, so it returns before the lookup that would demand one.
  if (kind == "all") return out;
  const bool one = kind == "one";
  if (!one && kind != "ids")
    return std::unexpected(fmt::format("unknown variant `{}`, expected one of `one`, `all`, `ids`", kind));
  const char* member = one ? "id" : "ids";
  const auto it = v.find(member);
  if (it == v.end()) return std::unexpected(fmt::format("missing field `{}`", member));
  // One id is a single integer, ids an array of integers. The shared reader checks the value, and
  // its error is handed on unchanged.
  const auto type = one ? dispatch::ArgType::integer() : dispatch::ArgType::array_of(dispatch::ArgType::integer());
  auto value = dispatch::read_value(type, *it);
  if (!value) return std::unexpected(value.error());
  out[member] = std::move(*value);
  return out;
}

// Needs the object made by read_arg(). For "all", neither branch runs and the scope keeps the
// defaults of its members, so the default kind matters here.
DownloadScopeDto DownloadScopeDto::from_arg(const Json& v) {
  DownloadScopeDto s;
  const auto& kind = v["kind"].get_ref<const std::string&>();
  if (kind == "one") {
    s.kind = Kind::One;
    s.id = v["id"].get<std::int64_t>();
  } else if (kind == "ids") {
    s.kind = Kind::Ids;
    s.ids = v["ids"].get<std::vector<std::int64_t>>();
  }
  return s;
}

// A download fits if kDownloadFloorBytes would still be free afterwards. Free space of exactly
// bytes plus the floor is enough; one byte less is not. If the free space is unknown the answer is
// true, so a failed measurement doesn't block a download.
bool download_fits(std::optional<std::uint64_t> free_bytes, std::uint64_t bytes) {
  if (!free_bytes) return true;
  const auto max = std::numeric_limits<std::uint64_t>::max();
  // Caps the sum at the largest value. Without this, a huge size would wrap round to a small need
  // and appear to fit.
  const auto need = bytes > max - kDownloadFloorBytes ? max : bytes + kDownloadFloorBytes;
  return *free_bytes >= need;
}

std::optional<std::string> cloud_provider(std::string_view root_path, CloudStatusKindDto set_kind) {
  // The kind alone settles this case, so the path is not looked at. Any kind other than dataless
  // has no provider to name.
  if (set_kind == CloudStatusKindDto::DropboxLegacy) return std::string("Dropbox");
  if (set_kind != CloudStatusKindDto::Dataless) return std::nullopt;
  const std::string text(root_path);
  const auto parts = common::paths::components(text);
  // Writing the bound as i + 1 avoids underflow on an empty list and guarantees that a component
  // follows. A path that ends in CloudStorage thus finds no provider folder and falls through to
  // iCloud Drive.
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    if (parts[i] != "CloudStorage") continue;
    const auto next = parts[i + 1];
    // The name ends at the first dash: "Foo-bar" gives "Foo". Without a dash, find() returns npos
    // and substr() keeps the whole component.
    const auto name = next.substr(0, next.find('-'));
    if (name == "Box" || name == "BoxSync") return std::string("Box");
    if (name == "GoogleDrive") return std::string("Google Drive");
    return std::string(name);
  }
  return std::string("iCloud Drive");
}

// Assumes the rest runs at the average speed so far: 25 of 100 done after 2000 ms gives 2000 * 75
// / 25 = 6000 ms.
std::optional<std::uint64_t> download_eta_ms(std::uint64_t elapsed_ms, std::uint64_t done, std::uint64_t total) {
  // With nothing done there is no speed to go by, and the division would be by zero. The second
  // test covers finished runs and keeps total - done from wrapping when more was done than
  // planned.
  if (done == 0 || total <= done) return std::nullopt;
  // Computed in double because the product of two 64-bit counts could overflow as an integer.
  const double eta = static_cast<double>(elapsed_ms) * static_cast<double>(total - done) / static_cast<double>(done);
  // 2^64 is the first double beyond the unsigned range.
  if (!(eta < 18446744073709551616.0)) return std::numeric_limits<std::uint64_t>::max();
  // The cast drops the fraction, so 2333.3 becomes 2333. It is defined only because larger values
  // have been caught above.
  return static_cast<std::uint64_t>(eta);
}

void to_json(Json& j, const ProjectDownloadEvent& v) {
  j = Json::object();
  // The alternative held decides the members written; "run" is in all of them. The last branch
  // takes whatever is not named before it, so a new event type needs its own branch above that
  // one.
  std::visit(
      [&j](const auto& e) {
        using T = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<T, ProjectDownloadEvent::Queued>) {
          j["type"] = "queued";
          j["run"] = e.run;
          j["ids"] = e.ids;
          j["fetches"] = e.fetches;
        } else if constexpr (std::is_same_v<T, ProjectDownloadEvent::Item>) {
          j["type"] = "item";
          j["run"] = e.run;
          j["id"] = e.id;
          j["state"] = e.state;
          // Written for every item state and not only for "failed", so item events always have the
          // same members.
          j["reason"] = e.reason;
          j["fraction"] = e.fraction;
        } else if constexpr (std::is_same_v<T, ProjectDownloadEvent::Progress>) {
          j["type"] = "progress";
          j["run"] = e.run;
          j["projects_done"] = e.projects_done;
          j["projects_total"] = e.projects_total;
          j["files_done"] = e.files_done;
          j["files_total"] = e.files_total;
          j["bytes_done"] = e.bytes_done;
          j["bytes_total"] = e.bytes_total;
          j["current"] = e.current;
          j["eta_ms"] = e.eta_ms;
        } else {
          j["type"] = "finished";
          j["run"] = e.run;
          j["outcome"] = e.outcome;
          j["reason"] = e.reason;
          j["read"] = e.read;
          j["unreadable"] = e.unreadable;
          j["failed"] = e.failed;
          j["remaining"] = e.remaining;
        }
      },
      v.value);
}

}  // namespace quorvelle_app_lib::dto
