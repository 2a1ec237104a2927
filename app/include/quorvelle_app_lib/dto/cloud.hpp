#pragma once
// Files held by cloud services: a project's cloud status, the plan, start and
// messages of a project download, the download scope argument, a sample
// fetch's result and progress, and a sample's preview.

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "quorvelle_app_lib/dto.hpp"

namespace quorvelle_app_lib::dto {

enum class CloudStatusKindDto { None, Dataless, DropboxLegacy };
std::string_view to_string(CloudStatusKindDto v);
void to_json(Json& j, CloudStatusKindDto v);

struct CloudStatusDto {
  std::int64_t project_id = 0;
  std::string name;
  std::string root_path;
  CloudStatusKindDto kind = CloudStatusKindDto::None;
  std::uint32_t placeholder_count = 0;
};
void to_json(Json& j, const CloudStatusDto& v);

// Which projects a download takes.
struct DownloadScopeDto {
  enum class Kind { One, All, Ids };
  Kind kind = Kind::All;
  std::int64_t id = 0;            // One
  std::vector<std::int64_t> ids;  // Ids

  // An object tagged by "kind" ("one" with "id", "all", "ids" with "ids"),
  // members in any order, others ignored. Answers the value to hand on.
  static std::expected<Json, std::string> read_arg(const Json& value);
  static DownloadScopeDto from_arg(const Json& read);
};

enum class DownloadFetchesDto { Sets, Folders };
std::string_view to_string(DownloadFetchesDto v);
std::optional<DownloadFetchesDto> parse_download_fetches(std::string_view word);
void to_json(Json& j, DownloadFetchesDto v);

// The space that must stay free after a download, and the size from which a
// download counts as big.
inline constexpr std::uint64_t kDownloadFloorBytes = 2000000000;
inline constexpr std::uint64_t kDownloadAskOverBytes = 10000000000;

// Whether `bytes` fit into the free space with the floor kept free (the sum
// saturates); true when the free space is unknown.
bool download_fits(std::optional<std::uint64_t> free_bytes, std::uint64_t bytes);

struct DownloadPlanDto {
  std::uint64_t projects = 0;
  std::uint64_t sets_files = 0;
  std::uint64_t sets_bytes = 0;
  std::uint64_t folders_files = 0;
  std::uint64_t folders_bytes = 0;
  std::uint64_t already_here = 0;
  std::uint64_t legacy = 0;
  std::vector<std::string> legacy_roots;  // at most 50
  std::uint64_t missing = 0;
  std::optional<std::uint64_t> free_bytes;
  std::uint64_t floor_bytes = kDownloadFloorBytes;
  bool sets_fit = true;
  bool folders_fit = true;
  DownloadFetchesDto fetches = DownloadFetchesDto::Sets;
  bool ask_before_big = true;
  std::uint64_t ask_over_bytes = kDownloadAskOverBytes;
  std::optional<std::string> provider;
  bool running = false;
};
void to_json(Json& j, const DownloadPlanDto& v);

// The cloud service of a project's folder: "Dropbox" for a legacy Dropbox
// placeholder; for a dataless one the provider named after the folder's
// "CloudStorage" component ("Box", "Google Drive", or the name itself), else
// "iCloud Drive"; none for a project whose set is not a placeholder.
std::optional<std::string> cloud_provider(std::string_view root_path, CloudStatusKindDto set_kind);

struct DownloadStartDto {
  std::uint64_t run = 0;
  bool appended = false;
  std::vector<std::int64_t> queued;
  std::uint64_t legacy = 0;
};
void to_json(Json& j, const DownloadStartDto& v);

enum class DownloadItemStateDto { Queued, Downloading, Reading, Read, Failed };
std::string_view to_string(DownloadItemStateDto v);
void to_json(Json& j, DownloadItemStateDto v);
enum class DownloadReasonDto { NoSpace, TimedOut, Offline, Refused, Missing, Unreadable };
std::string_view to_string(DownloadReasonDto v);
void to_json(Json& j, DownloadReasonDto v);
enum class DownloadOutcomeDto { Done, Cancelled, Stopped };
std::string_view to_string(DownloadOutcomeDto v);
void to_json(Json& j, DownloadOutcomeDto v);

// The estimated time left of a run: elapsed × (total − done) ÷ done, truncated
// (the largest value when it does not fit); none until bytes have landed or
// once all have.
std::optional<std::uint64_t> download_eta_ms(std::uint64_t elapsed_ms, std::uint64_t bytes_done,
                                             std::uint64_t bytes_total);

// One message of a project download run, tagged by "type".
struct ProjectDownloadEvent {
  struct Queued {
    std::uint64_t run = 0;
    std::vector<std::int64_t> ids;
    DownloadFetchesDto fetches = DownloadFetchesDto::Sets;
  };
  struct Item {
    std::uint64_t run = 0;
    std::int64_t id = 0;
    DownloadItemStateDto state = DownloadItemStateDto::Queued;
    std::optional<DownloadReasonDto> reason;
    std::optional<double> fraction;
  };
  struct Progress {
    std::uint64_t run = 0;
    std::uint64_t projects_done = 0;
    std::uint64_t projects_total = 0;
    std::uint64_t files_done = 0;
    std::uint64_t files_total = 0;
    std::uint64_t bytes_done = 0;
    std::uint64_t bytes_total = 0;
    std::string current;
    std::optional<std::uint64_t> eta_ms;
  };
  struct Finished {
    std::uint64_t run = 0;
    DownloadOutcomeDto outcome = DownloadOutcomeDto::Done;
    std::optional<DownloadReasonDto> reason;
    std::uint64_t read = 0;
    std::uint64_t unreadable = 0;
    std::uint64_t failed = 0;
    std::vector<std::int64_t> remaining;
  };
  std::variant<Queued, Item, Progress, Finished> value;
};
void to_json(Json& j, const ProjectDownloadEvent& v);

enum class SamplePreviewStatusDto { Ready, Unresolved, Missing, CloudOnly, CloudLegacy, Empty, NoAccess, Unreadable };
std::string_view to_string(SamplePreviewStatusDto v);
void to_json(Json& j, SamplePreviewStatusDto v);
enum class FetchOutcomeDto { Done, Cancelled, TimedOut, Failed };
std::string_view to_string(FetchOutcomeDto v);
void to_json(Json& j, FetchOutcomeDto v);
enum class FetchReasonDto { NoSpace, NotAudio };
std::string_view to_string(FetchReasonDto v);
void to_json(Json& j, FetchReasonDto v);

struct FetchResultDto {
  FetchOutcomeDto outcome = FetchOutcomeDto::Done;
  SamplePreviewStatusDto status = SamplePreviewStatusDto::Ready;
  std::optional<FetchReasonDto> reason;
};
void to_json(Json& j, const FetchResultDto& v);

struct FetchProgressDto {
  std::uint64_t elapsed_ms = 0;
  std::optional<std::uint64_t> total_bytes;
};
void to_json(Json& j, const FetchProgressDto& v);

struct SamplePreviewDto {
  std::int64_t sample_id = 0;
  std::string file_name;
  std::optional<std::string> extension;  // without the dot, ASCII lower case
  std::optional<std::int64_t> size;
  std::optional<double> duration_seconds;
  SamplePreviewStatusDto status = SamplePreviewStatusDto::Ready;
};
void to_json(Json& j, const SamplePreviewDto& v);

// What the program's own player says of one play (the page's "quorvelle:preview"
// event). `kind`: "loaded", "playing", "paused", "time", "ended", "error" or
// "stalled" (told once: the sound's drive keeps the play waiting, and it goes
// on once the drive answers); `error`: 0, or the media-error code the page
// knows (2: no output to reach at all, 3: the file broke off while playing,
// 4: it cannot be played at all) or the player's own (5: the sound server is
// there and stopped answering, 6: the sound's drive stopped answering while
// it played);
// `low`, `mid`, `high`: the band levels of what is heard now.
struct PreviewEventDto {
  std::uint64_t play = 0;
  std::string kind;
  double time = 0;
  double duration = 0;
  std::uint32_t error = 0;
  double low = 0;
  double mid = 0;
  double high = 0;
};
void to_json(Json& j, const PreviewEventDto& v);

}  // namespace quorvelle_app_lib::dto
