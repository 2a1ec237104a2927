#pragma once
// Bounce watching and matching as the health check reports them.

#include <cstdint>
#include <optional>
#include <string>

#include "quorvelle_app_lib/dto.hpp"

namespace quorvelle_app_lib::dto {

// How the bounce watcher reads Live's log; NotYet before it has read one.
enum class LiveLogStateDto { NotYet, Recognised, Unrecognised, Drifting, Absent };
QUORVELLE_DTO_WORDS_DECL(LiveLogStateDto)

// The bounce counters of the health check.
struct BounceDiagnosticsDto {
  bool on = false;
  LiveLogStateDto live_log = LiveLogStateDto::NotYet;
  std::optional<std::string> live_folder;
  std::int64_t bounces = 0;
  std::int64_t unlinked = 0;
  std::int64_t missing = 0;
  std::int64_t pending = 0;
  std::int64_t folders = 0;
  std::optional<std::int64_t> last_caught_at;
  std::optional<std::int64_t> match_last_run_at;
  std::int64_t match_linked = 0;
  std::int64_t match_suggested_last_run = 0;
  std::int64_t match_no_match = 0;
  std::int64_t match_online_only = 0;
  std::int64_t suggested = 0;
  std::int64_t rejected = 0;
  std::int64_t learned_from = 0;
  std::int64_t model_version = 0;
};
void to_json(Json& j, const BounceDiagnosticsDto& v);

}  // namespace quorvelle_app_lib::dto
