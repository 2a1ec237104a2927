/*
 * Writes a handful of records as JSON objects; the skipped root is done by hand so that its reason
 * goes out as a fixed word and not as an enumeration number.
 */
#include "quorvelle_app_lib/dto.hpp"

#include "common/json.hpp"

namespace quorvelle_app_lib::dto {

QUORVELLE_JSON_TO(CrashNoticeDto, at, source)
QUORVELLE_JSON_TO(ScanStatusDto, running, started_ms_ago)
QUORVELLE_JSON_TO(AppInfoDto, name, version, build, os, arch, shell_version, copyright)

const char* to_string(SkippedRootReasonDto r) {
  switch (r) {
    case SkippedRootReasonDto::NotConnected: return "not_connected";
    case SkippedRootReasonDto::NotFound: return "not_found";
    case SkippedRootReasonDto::Unreadable: return "unreadable";
  }
  // Only a value outside the three cases gets here, and it still yields a word.
  return "not_found";
}

void to_json(Json& j, const SkippedRootDto& v) {
  j = Json::object();
  j["path"] = v.path;
  j["reason"] = to_string(v.reason);
  j["volume"] = v.volume;
}

}  // namespace quorvelle_app_lib::dto
