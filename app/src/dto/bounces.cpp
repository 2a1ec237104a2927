/*
 * Converts the results, progress and settings of bounce matching between library types and JSON.
 * Match reasons are filtered by their points, then copied with the points rounded for display. Job
 * events pass through two variants: from() turns a job event into a BounceMatchEvent, and
 * to_json() flattens that into an object whose "type" member names the alternative. The scope
 * argument travels the other way in two steps, where read_arg() checks the shape and reports
 * errors as text, and from_arg() then builds the scope from a value that passed.
 */
#include "quorvelle_app_lib/dto/bounces.hpp"

#include <cmath>

#include "common/json.hpp"
#include "enum_words.hpp"
#include "library/bounce_match/records.hpp"
#include "quorvelle_app_lib/bounce_match_job.hpp"
#include "quorvelle_app_lib/bounce_watch.hpp"
#include "quorvelle_app_lib/match_pass.hpp"

namespace quorvelle_app_lib::dto {
namespace {

// These words are indexed by MatchSignalDto, whose values are in turn taken by number from the
// library's signal. A new signal therefore needs the same position in both enumerations and in
// this table.
constexpr std::array<std::string_view, 17> kSignals = {
    "identity", "log_open", "log_day", "save_near",  "session",        "created_soon_after",
    "created_after", "name", "folder_name", "tracks", "place",         "duration",
    "bars",     "bpm_token", "used_as_sample", "live_layout", "live_closed"};
constexpr std::array<std::string_view, 2> kVia = {"picker", "drop"};
constexpr std::array<std::string_view, 2> kAnswer = {"yes", "no"};

// Two decimals, halves away from zero, on the double as it is (so 1.005,
// just below 1.005 in binary, gives 1.0).
double two_decimals(double p) { return std::round(p * 100.0) / 100.0; }

// Keeps the given order and tests the raw points, before from() rounds them. With a limit of 0.5,
// a reason of 0.496 points is dropped although it would have been shown as 0.5.
template <class Keep>
std::vector<MatchReasonDto> kept(const std::vector<library::bounce_match::Reason>& reasons, Keep keep) {
  std::vector<MatchReasonDto> out;
  for (const auto& r : reasons)
    if (keep(r.points)) out.push_back(MatchReasonDto::from(r));
  return out;
}

// Names a JSON type for the error messages below. The tests cover everything but objects, which
// fall through to "map".
std::string type_word(const Json& v) {
  if (v.is_null()) return "null";
  if (v.is_boolean()) return "boolean";
  if (v.is_number()) return "number";
  if (v.is_string()) return "string";
  if (v.is_array()) return "array";
  return "map";
}

}  // namespace

QUORVELLE_DTO_WORDS(MatchSignalDto, kSignals)
QUORVELLE_DTO_WORDS_READ(BounceLinkViaDto, link_via, kVia)
QUORVELLE_DTO_WORDS_READ(AnswerDto, answer, kAnswer)

QUORVELLE_JSON_TO(MatchReasonArgsDto, minutes, before, hours, words, count, bpm, length_seconds, place, same)
QUORVELLE_JSON_TO(MatchReasonDto, signal, points, args)

MatchReasonDto MatchReasonDto::from(const library::bounce_match::Reason& r) {
  MatchReasonDto d;
  // Converts by number with no check, so the two signal enumerations must list their members in
  // the same order.
  d.signal = static_cast<MatchSignalDto>(static_cast<int>(r.signal));
  d.points = two_decimals(r.points);
  // Filled by position: the order here must match the member order of MatchReasonArgsDto.
  d.args = {r.args.minutes, r.args.before, r.args.hours,          r.args.words, r.args.count,
            r.args.bpm,     r.args.length_seconds, r.args.place, r.args.same};
  return d;
}

// Gives only the evidence in favour: 0.5 is kept, while 0.49 and -3.0 are left out.
std::vector<MatchReasonDto> reasons_for(const std::vector<library::bounce_match::Reason>& reasons) {
  return kept(reasons, [](double p) { return p > 0 && p >= 0.5; });
}

// Gives the evidence on both sides by comparing magnitudes: -3.0 and 0.5 are kept, -0.49 is left
// out.
std::vector<MatchReasonDto> reasons_for_and_against(const std::vector<library::bounce_match::Reason>& reasons) {
  return kept(reasons, [](double p) { return std::abs(p) >= 0.5; });
}

QUORVELLE_JSON_TO(BounceDto, id, file_name, format, duration_seconds, exported_at, session_id, project_id, link_kind,
                  link_route, confidence, pending, set_moved, project_gone, state, on_disk_status, drive_away, reasons,
                  confirmed, asks_confirm, version)
QUORVELLE_JSON_TO(BounceFolderDto, path, enabled, on_disk, read_refused)
QUORVELLE_JSON_TO(BounceFolderAddedDto, folders, offer_match)
QUORVELLE_JSON_TO(BouncePreviewDto, bounce_id, status, drive_away)
QUORVELLE_JSON_TO(BounceSuggestionDto, bounce, group_size, project_id, project_name, confidence, reasons)
QUORVELLE_JSON_TO(ProjectBouncesDto, bounces, newest_at, needs_rebounce, set_saved_at, suggested, suggested_more)
QUORVELLE_JSON_TO(BounceUnlinkedPageDto, no_match, no_match_count, suggested_count)
QUORVELLE_JSON_TO(BounceSuggestionPageDto, entries, total)
QUORVELLE_JSON_TO(BounceCandidateDto, project_id, project_name, confidence, reasons)
QUORVELLE_JSON_TO(BounceAnswerDto, bounce, next, undo_token)
QUORVELLE_JSON_TO(BounceWatchStatusDto, on, watching, live_log, live_folder, last_caught_at, changes, unlinked, pending)
QUORVELLE_JSON_TO(BounceMatchResultDto, linked, suggested, no_match, online_only, skipped_folders, files_checked, ms)
QUORVELLE_JSON_TO(BounceMatchLastRunDto, at, linked, suggested, no_match, online_only, skipped_folders, stopped)
QUORVELLE_JSON_TO(BounceMatchStatusDto, running, progress, last_run, offer_due, live_export_folder, learned_from,
                  suggested, no_match)

LiveLogStateDto live_log_dto(bounce_watch::LiveLogState s) {
  using S = bounce_watch::LiveLogState;
  switch (s) {
    case S::Recognised: return LiveLogStateDto::Recognised;
    case S::Unrecognised: return LiveLogStateDto::Unrecognised;
    case S::Drifting: return LiveLogStateDto::Drifting;
    case S::Absent: return LiveLogStateDto::Absent;
    // Leaves the switch to share the final return with any value outside the enumeration. With no
    // default label, a compiler that warns about unhandled enumerators can point out a new state.
    case S::NotYet: break;
  }
  return LiveLogStateDto::NotYet;
}

BounceMatchResultDto BounceMatchResultDto::from(const match_pass::Summary& s) {
  // Filled by position; the summary's files becomes files_checked in the result.
  return {s.linked, s.suggested, s.no_match, s.online_only, s.skipped_folders, s.files, s.ms};
}

BounceMatchEvent BounceMatchEvent::from(const match_pass::Progress& p) {
  if (const auto* w = std::get_if<match_pass::Progress::Walking>(&p.value))
    return {Walking{w->done, w->total}};
  // Anything but Walking is taken to be Checking. std::get throws std::bad_variant_access if a
  // further alternative is ever held here.
  const auto& c = std::get<match_pass::Progress::Checking>(p.value);
  return {Checking{c.done, c.estimate, c.linked, c.suggested}};
}

BounceMatchEvent BounceMatchEvent::from(const bounce_match_job::JobEvent& e) {
  using E = bounce_match_job::JobEvent;
  // Picks the branch by type at compile time. The last branch takes each alternative not named
  // before it: a new one without a message member fails to compile, but one that has it would pass
  // as Failed. The explicit return type is needed because the branches return braced lists.
  return std::visit(
      [](const auto& v) -> BounceMatchEvent {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, E::Progress>) return from(v.progress);
        else if constexpr (std::is_same_v<T, E::Done>) return {Done{BounceMatchResultDto::from(v.summary)}};
        else if constexpr (std::is_same_v<T, E::Stopped>)
          return {Stopped{BounceMatchResultDto::from(v.summary), v.by_scan}};
        else return {Failed{v.message}};
      },
      e.value);
}

void to_json(Json& j, const BounceMatchEvent& v) {
  j = Json::object();
  // The "type" word decides which other members the object has, so a reader must look at it first.
  // As in from(), the last branch is the catch-all and writes "failed".
  std::visit(
      [&j](const auto& e) {
        using T = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<T, BounceMatchEvent::Walking>) {
          j["type"] = "walking";
          j["folders_done"] = e.folders_done;
          j["folders"] = e.folders;
        } else if constexpr (std::is_same_v<T, BounceMatchEvent::Checking>) {
          j["type"] = "checking";
          j["files_done"] = e.files_done;
          j["files_estimate"] = e.files_estimate;
          j["linked"] = e.linked;
          j["suggested"] = e.suggested;
        } else if constexpr (std::is_same_v<T, BounceMatchEvent::Done>) {
          j["type"] = "done";
          j["result"] = e.result;
        } else if constexpr (std::is_same_v<T, BounceMatchEvent::Stopped>) {
          j["type"] = "stopped";
          j["result"] = e.result;
          j["by_scan"] = e.by_scan;
        } else {
          j["type"] = "failed";
          j["message"] = e.message;
        }
      },
      v.value);
}

// Accepts three forms: the string "all", {"all": null} and {"folder": "some path"}. An accepted
// value is returned unchanged, so from_arg() has to cope with both spellings of "all". The text of
// the folder isn't examined here, and an empty string passes.
std::expected<Json, std::string> BounceMatchScopeDto::read_arg(const Json& v) {
  constexpr std::string_view expected = "expected one of `all`, `folder`";
  if (v.is_string()) {
    if (v.get_ref<const std::string&>() == "all") return v;
    return std::unexpected("unknown variant `" + v.get<std::string>() + "`, " + std::string(expected));
  }
  if (!v.is_object()) return std::unexpected("invalid type: " + type_word(v) + ", " + std::string(expected));
  // Exactly one member is allowed: {} is refused as a "map of 0 members", and an object with both
  // keys as one of 2. This check also makes it valid to dereference begin() below.
  if (v.size() != 1) return std::unexpected("invalid value: map of " + std::to_string(v.size()) + " members, " +
                                            std::string(expected));
  const auto it = v.begin();
  const std::string key = it.key();
  const Json& value = it.value();
  if (key == "all") {
    // As an object key, "all" carries no data, so any value but null is refused.
    if (!value.is_null()) return std::unexpected("invalid type: " + type_word(value) + ", expected unit variant `all`");
    return v;
  }
  if (key == "folder") {
    if (!value.is_string()) return std::unexpected("invalid type: " + type_word(value) + ", expected a string");
    return v;
  }
  return std::unexpected("unknown variant `" + key + "`, " + std::string(expected));
}

// Expects a value that read_arg() has accepted. It reports no errors itself: whatever is not an
// object with a folder becomes All, and a folder that isn't a string makes get() throw.
BounceMatchScopeDto BounceMatchScopeDto::from_arg(const Json& v) {
  if (v.is_object() && v.contains("folder")) return {Folder{v["folder"].get<std::string>()}};
  return {All{}};
}

}  // namespace quorvelle_app_lib::dto
