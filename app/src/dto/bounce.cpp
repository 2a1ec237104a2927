/*
 * Writes the bounce diagnostics record as JSON, with the state of the live log as a word picked
 * from a table by its value.
 */
#include "quorvelle_app_lib/dto/bounce.hpp"

#include "common/json.hpp"
#include "enum_words.hpp"

namespace quorvelle_app_lib::dto {
namespace {

// The order follows LiveLogStateDto; a value beyond the table is written as "not_yet".
constexpr std::array<std::string_view, 5> kLiveLog = {"not_yet", "recognised", "unrecognised", "drifting", "absent"};

}  // namespace

QUORVELLE_DTO_WORDS(LiveLogStateDto, kLiveLog)

QUORVELLE_JSON_TO(BounceDiagnosticsDto, on, live_log, live_folder, bounces, unlinked, missing, pending, folders,
                  last_caught_at, match_last_run_at, match_linked, match_suggested_last_run, match_no_match,
                  match_online_only, suggested, rejected, learned_from, model_version)

}  // namespace quorvelle_app_lib::dto
