#pragma once
// Transfer objects of the commands built so far. Each serialises in the member
// order it declares (see common/json.hpp for the JSON form).

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvelle_app_lib::dto {

using Json = nlohmann::ordered_json;

// An enumeration written as one of its fixed words.
#define QUORVELLE_DTO_WORDS_DECL(Type) \
  std::string_view to_string(Type v);  \
  void to_json(Json& j, Type v);

// An enumeration that is also read as a command argument: its words for the
// argument reader, and the value of one word.
#define QUORVELLE_DTO_WORDS_READ_DECL(Type, name)      \
  QUORVELLE_DTO_WORDS_DECL(Type)                       \
  std::optional<Type> parse_##name(std::string_view w); \
  std::vector<std::string> name##_words();

// Why a crash is reported: our own crash log, or a system crash report.
struct CrashNoticeDto {
  std::int64_t at = 0;
  std::string source;  // "crash_log" or "macos_report"
  bool operator==(const CrashNoticeDto&) const = default;
};
void to_json(Json& j, const CrashNoticeDto& v);

struct ScanStatusDto {
  bool running = false;
  std::optional<std::uint64_t> started_ms_ago;
};
void to_json(Json& j, const ScanStatusDto& v);

struct AppInfoDto {
  std::string name;
  std::string version;
  std::string build = "release";
  std::string os = "macos";
  std::string arch = "x86_64";
  std::string shell_version;
  std::optional<std::string> copyright;
};
void to_json(Json& j, const AppInfoDto& v);

enum class SkippedRootReasonDto { NotConnected, NotFound, Unreadable };
const char* to_string(SkippedRootReasonDto r);

struct SkippedRootDto {
  std::string path;
  SkippedRootReasonDto reason = SkippedRootReasonDto::NotFound;
  std::optional<std::string> volume;
  bool operator==(const SkippedRootDto&) const = default;
};
void to_json(Json& j, const SkippedRootDto& v);

enum class CrateDigFallbackDto { NoWebgl, Software, LoadFailed, ContextLost, SceneError };

}  // namespace quorvelle_app_lib::dto
