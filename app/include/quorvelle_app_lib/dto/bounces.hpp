/*
 * Carries bounce data between the program's core and its page, as plain structs filled from
 * library and worker types and written out by a to_json overload each. BounceDto is the shared
 * building block: project, unlinked, suggestion and answer replies nest it, so a member added
 * there shows up in all of them. Match reasons are shared the same way by bounces, suggestions and
 * candidates. Data comes in from the page through the two readable word enumerations and
 * BounceMatchScopeDto, where read_arg has to accept a value before from_arg converts it. The
 * core's types are only forward declared, so code that looks inside them needs their own headers.
 */
#pragma once
// Bounces, their links and suggestions, bounce folders, watching and match
// passes as the interface receives them.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "quorvelle_app_lib/dto.hpp"
#include "quorvelle_app_lib/dto/bounce.hpp"
#include "quorvelle_app_lib/dto/cloud.hpp"

namespace library::bounce_match {
struct Reason;
}
namespace quorvelle_app_lib::bounce_watch {
// An opaque enum declaration fixes the underlying type as int and makes the type complete, which
// lets live_log_dto take it by value. The definition has to keep int, or the two declarations
// conflict.
enum class LiveLogState;
}
namespace quorvelle_app_lib::match_pass {
struct Progress;
struct Summary;
}  // namespace quorvelle_app_lib::match_pass
namespace quorvelle_app_lib::bounce_match_job {
struct JobEvent;
}

namespace quorvelle_app_lib::dto {

// The matcher's seventeen kinds of evidence, in the matcher's own order.
enum class MatchSignalDto {
  Identity,
  LogOpen,
  LogDay,
  SaveNear,
  Session,
  CreatedSoonAfter,
  CreatedAfter,
  Name,
  FolderName,
  Tracks,
  Place,
  Duration,
  Bars,
  BpmToken,
  UsedAsSample,
  LiveLayout,
  LiveClosed,
};
// Declares to_string and to_json but no parser, so a signal goes out in replies and cannot be read
// as a command argument.
QUORVELLE_DTO_WORDS_DECL(MatchSignalDto)

// The values a reason's sentence needs; all nine are always written.
struct MatchReasonArgsDto {
  std::optional<std::int64_t> minutes;
  std::optional<bool> before;
  std::optional<std::int64_t> hours;
  // None and an empty list are different values here, and the defaulted comparison keeps them
  // apart.
  std::optional<std::vector<std::string>> words;
  std::optional<std::uint32_t> count;
  std::optional<double> bpm;
  std::optional<double> length_seconds;
  std::optional<std::string> place;
  std::optional<bool> same;
  // Doubles are compared exactly, without a tolerance, and a NaN makes a value unequal to itself.
  bool operator==(const MatchReasonArgsDto&) const = default;
};
// The JSON library finds this overload through the namespace of its argument, so it has to stay
// beside the type; the same holds for the other to_json functions here.
void to_json(Json& j, const MatchReasonArgsDto& v);

struct MatchReasonDto {
  MatchSignalDto signal = MatchSignalDto::Identity;
  // For example, 0.125 becomes 0.13 and -0.125 becomes -0.13.
  double points = 0;  // two decimals, halves away from zero
  MatchReasonArgsDto args;

  static MatchReasonDto from(const library::bounce_match::Reason& r);
  bool operator==(const MatchReasonDto&) const = default;
};
void to_json(Json& j, const MatchReasonDto& v);

// Which reasons a list shows, judged on the unrounded points: a bounce's or a
// suggestion's lists only reasons for (0.5 or more); a candidate's also those
// against (magnitude 0.5 or more).
std::vector<MatchReasonDto> reasons_for(const std::vector<library::bounce_match::Reason>& reasons);
// A reason with -0.7 points is listed here but not by reasons_for. One with 0.496 points is left
// out by both, although it would round to 0.50, because the limit is applied before rounding.
std::vector<MatchReasonDto> reasons_for_and_against(const std::vector<library::bounce_match::Reason>& reasons);

struct BounceDto {
  std::int64_t id = 0;
  std::string file_name;
  std::string format;
  std::optional<double> duration_seconds;
  std::int64_t exported_at = 0;
  std::int64_t session_id = 0;
  std::optional<std::int64_t> project_id;
  std::optional<std::string> link_kind;
  // For a manual link this tells how the user chose the file, see BounceLinkViaDto.
  std::optional<std::string> link_route;
  double confidence = 0;
  bool pending = false;
  bool set_moved = false;
  bool project_gone = false;
  std::string state;
  // The default already says ready, so code that fills a bounce has to set this for a file in any
  // other condition.
  SamplePreviewStatusDto on_disk_status = SamplePreviewStatusDto::Ready;
  bool drive_away = false;
  std::vector<MatchReasonDto> reasons;
  bool confirmed = false;
  bool asks_confirm = false;
  std::optional<std::int64_t> version;
  bool operator==(const BounceDto&) const = default;
};
void to_json(Json& j, const BounceDto& v);

struct BounceFolderDto {
  std::string path;
  bool enabled = true;
  bool on_disk = false;
  bool read_refused = false;
  bool operator==(const BounceFolderDto&) const = default;
};
void to_json(Json& j, const BounceFolderDto& v);

struct BounceFolderAddedDto {
  std::vector<BounceFolderDto> folders;
  bool offer_match = false;
};
void to_json(Json& j, const BounceFolderAddedDto& v);

struct BouncePreviewDto {
  std::int64_t bounce_id = 0;
  SamplePreviewStatusDto status = SamplePreviewStatusDto::Ready;
  bool drive_away = false;
  bool operator==(const BouncePreviewDto&) const = default;
};
void to_json(Json& j, const BouncePreviewDto& v);

struct BounceSuggestionDto {
  BounceDto bounce;
  std::int64_t group_size = 1;
  std::int64_t project_id = 0;
  std::string project_name;
  // The nested bounce has a confidence and reasons of its own; these two belong to the suggestion,
  // so take care which level is read.
  double confidence = 0;
  std::vector<MatchReasonDto> reasons;
  bool operator==(const BounceSuggestionDto&) const = default;
};
void to_json(Json& j, const BounceSuggestionDto& v);

struct ProjectBouncesDto {
  std::vector<BounceDto> bounces;
  std::optional<std::int64_t> newest_at;
  bool needs_rebounce = false;
  std::optional<std::int64_t> set_saved_at;
  std::vector<BounceSuggestionDto> suggested;
  std::int64_t suggested_more = 0;
};
void to_json(Json& j, const ProjectBouncesDto& v);

struct BounceUnlinkedPageDto {
  std::vector<BounceDto> no_match;
  // Kept apart from the vector, so the count does not depend on how many rows the page carries; do
  // not take one from the other.
  std::int64_t no_match_count = 0;
  std::int64_t suggested_count = 0;
};
void to_json(Json& j, const BounceUnlinkedPageDto& v);

struct BounceSuggestionPageDto {
  std::vector<BounceSuggestionDto> entries;
  std::int64_t total = 0;
};
void to_json(Json& j, const BounceSuggestionPageDto& v);

struct BounceCandidateDto {
  std::int64_t project_id = 0;
  std::string project_name;
  double confidence = 0;
  std::vector<MatchReasonDto> reasons;
  bool operator==(const BounceCandidateDto&) const = default;
};
void to_json(Json& j, const BounceCandidateDto& v);

struct BounceAnswerDto {
  BounceDto bounce;
  std::optional<BounceSuggestionDto> next;
  std::int64_t undo_token = 0;
};
void to_json(Json& j, const BounceAnswerDto& v);

struct BounceWatchStatusDto {
  bool on = false;
  bool watching = false;
  LiveLogStateDto live_log = LiveLogStateDto::NotYet;
  std::optional<std::string> live_folder;
  std::optional<std::int64_t> last_caught_at;
  std::uint32_t changes = 0;
  std::int64_t unlinked = 0;
  std::int64_t pending = 0;
};
void to_json(Json& j, const BounceWatchStatusDto& v);

// The watcher's state of Live's log; a watcher with no state yet gives NotYet.
LiveLogStateDto live_log_dto(bounce_watch::LiveLogState s);

// How the user chose a file to link; stored as the manual link's route.
enum class BounceLinkViaDto { Picker, Drop };
// Adds parse_link_via, which gives an optional so that an unknown word can come back as none, and
// link_via_words, a list in the form dispatch::enumeration takes.
QUORVELLE_DTO_WORDS_READ_DECL(BounceLinkViaDto, link_via)

enum class AnswerDto { Yes, No };
// The second macro argument becomes part of the function names, here parse_answer and
// answer_words, so it must be unique among the enumerations of this namespace.
QUORVELLE_DTO_WORDS_READ_DECL(AnswerDto, answer)

struct BounceMatchResultDto {
  std::uint32_t linked = 0;
  std::uint32_t suggested = 0;
  std::uint32_t no_match = 0;
  std::uint32_t online_only = 0;
  std::uint32_t skipped_folders = 0;
  std::uint32_t files_checked = 0;
  std::uint64_t ms = 0;

  static BounceMatchResultDto from(const match_pass::Summary& s);
  bool operator==(const BounceMatchResultDto&) const = default;
};
void to_json(Json& j, const BounceMatchResultDto& v);

// One message on a match pass's channel, tagged by "type".
struct BounceMatchEvent {
  struct Walking {
    std::uint32_t folders_done = 0;
    std::uint32_t folders = 0;
    bool operator==(const Walking&) const = default;
  };
  struct Checking {
    std::uint32_t files_done = 0;
    // Only an estimate, so files_done may pass it, say 120 against 100, and it starts at 0; a
    // fraction made from the two has to allow for both.
    std::uint32_t files_estimate = 0;
    std::uint32_t linked = 0;
    std::uint32_t suggested = 0;
    bool operator==(const Checking&) const = default;
  };
  struct Done {
    BounceMatchResultDto result;
    bool operator==(const Done&) const = default;
  };
  struct Stopped {
    BounceMatchResultDto result;
    bool by_scan = false;
    bool operator==(const Stopped&) const = default;
  };
  struct Failed {
    std::string message;
    bool operator==(const Failed&) const = default;
  };
  // A default-made event holds the first alternative, Walking with 0 of 0 folders, so reordering
  // the list changes what an unset event says.
  std::variant<Walking, Checking, Done, Stopped, Failed> value;

  static BounceMatchEvent from(const match_pass::Progress& p);
  static BounceMatchEvent from(const bounce_match_job::JobEvent& e);
  bool operator==(const BounceMatchEvent&) const = default;
};
void to_json(Json& j, const BounceMatchEvent& v);

// Lacks the files_checked and ms of BounceMatchResultDto, so those two are known only from the
// pass's own closing event.
struct BounceMatchLastRunDto {
  std::int64_t at = 0;  // as stored: when the pass started
  std::uint32_t linked = 0;
  std::uint32_t suggested = 0;
  std::uint32_t no_match = 0;
  std::uint32_t online_only = 0;
  std::uint32_t skipped_folders = 0;
  bool stopped = false;
  bool operator==(const BounceMatchLastRunDto&) const = default;
};
void to_json(Json& j, const BounceMatchLastRunDto& v);

struct BounceMatchStatusDto {
  bool running = false;
  std::optional<BounceMatchEvent> progress;
  std::optional<BounceMatchLastRunDto> last_run;
  bool offer_due = false;
  std::optional<std::string> live_export_folder;
  std::int64_t learned_from = 0;
  std::int64_t suggested = 0;
  std::int64_t no_match = 0;
};
void to_json(Json& j, const BounceMatchStatusDto& v);

// What a requested pass covers: everything watched, or one bounce folder.
struct BounceMatchScopeDto {
  struct All {
    bool operator==(const All&) const = default;
  };
  struct Folder {
    std::string folder;
    bool operator==(const Folder&) const = default;
  };
  // A default-made scope is All and so covers everything watched. Since read_arg hands its JSON on
  // unchanged, from_arg meets both "all" and {"all": null} for All, while {"folder": "/a/b"} gives
  // a Folder holding "/a/b".
  std::variant<All, Folder> value;

  // The argument reader: "all", {"all": null} or {"folder": "<path>"}; hands
  // on the same JSON.
  static std::expected<Json, std::string> read_arg(const Json& v);
  // The value of an argument the reader accepted.
  static BounceMatchScopeDto from_arg(const Json& v);
  // Folders are compared as text, so "/a" and "/a/" count as different scopes.
  bool operator==(const BounceMatchScopeDto&) const = default;
};

}  // namespace quorvelle_app_lib::dto
