#pragma once
// Settings, the health check, the Full Disk Access probe, the adoption
// notice, application updates and the link to the wheel program; with the
// arguments of those commands.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "quorvelle_app_lib/dto.hpp"
#include "quorvelle_app_lib/dto/analysis.hpp"
#include "quorvelle_app_lib/dto/bounce.hpp"
#include "quorvelle_app_lib/dto/cloud.hpp"
#include "quorvelle_app_lib/dto/scan.hpp"
#include "quorvelle_app_lib/dto/search.hpp"

namespace quorvelle_app_lib::dto {

// Every setting with its current value (the default when none is stored).
struct SettingsDto {
  std::optional<std::string> ableton_app;
  std::optional<std::uint32_t> scan_jobs;
  bool background_scan = true;
  ScanIntensityDto scan_intensity = ScanIntensityDto::Normal;
  bool app_updates = true;
  DownloadFetchesDto download_fetches = DownloadFetchesDto::Sets;
  bool download_ask_before_big = true;
  bool show_hidden_projects = false;
  bool bounce_watch = false;
  bool crate_dig_include_finished = false;
  bool crate_dig_favor_forgotten = false;
  bool crate_dig_sounds = false;
  bool folder_access_card = true;
  CrateDigStyleDto crate_dig_style = CrateDigStyleDto::Basic;
  CrateDigQualityDto crate_dig_quality = CrateDigQualityDto::Auto;
};
void to_json(Json& j, const SettingsDto& v);

// The health check of the program's surroundings.
struct DoctorDto {
  std::string db_path;
  bool db_exists = false;
  std::optional<std::uint64_t> db_size_bytes;
  std::optional<std::string> live_resources_dir;
  std::vector<LiveAppDto> live_apps;
  std::optional<std::string> plugin_scan_db;
  std::int64_t catalog_entries = 0;
  std::vector<std::string> catalog_notes;
  std::vector<std::string> candidate_roots;
  std::optional<std::string> user_library;
  std::string user_library_source;
  bool user_library_exists = false;
  std::optional<std::string> adoption_fallback;
  BounceDiagnosticsDto bounce_watch;
};
void to_json(Json& j, const DoctorDto& v);

// Whether a file only Full Disk Access opens could be read; a bare string.
enum class FolderAccessDto { On, Off, Unknown };
QUORVELLE_DTO_WORDS_DECL(FolderAccessDto)

// Where a legacy library went at start-up, tagged by "kind".
struct AdoptionNoticeDto {
  struct Moved {
    std::string from;
    std::int64_t at = 0;
  };
  struct OpenedInPlace {
    std::string from;
  };
  std::variant<Moved, OpenedInPlace> notice;
};
void to_json(Json& j, const AdoptionNoticeDto& v);

enum class UpdateStateDto { NotConfigured, NotAsked, UpToDate, Available, Failed };
QUORVELLE_DTO_WORDS_DECL(UpdateStateDto)

enum class UpdateFailureDto { Offline, Server, Download, Signature, Install };
QUORVELLE_DTO_WORDS_DECL(UpdateFailureDto)

struct UpdateCheckDto {
  UpdateStateDto state = UpdateStateDto::NotConfigured;
  std::string current;
  std::optional<std::string> version;
  std::optional<std::string> notes;
  std::optional<UpdateFailureDto> failure;
  std::optional<std::int64_t> last_checked_at;
  std::optional<std::string> needs_macos;
};
void to_json(Json& j, const UpdateCheckDto& v);

struct UpdateStatusDto {
  std::string current;
  bool configured = false;
  std::optional<std::int64_t> last_checked_at;
  std::optional<std::string> needs_macos;
};
void to_json(Json& j, const UpdateStatusDto& v);

// One message on an update installation's channel, tagged by "type".
struct UpdateEventDto {
  struct Started {
    std::string version;
  };
  struct Downloading {
    std::uint64_t done = 0;
    std::optional<std::uint64_t> total;
  };
  struct Installing {};
  struct Relaunching {};
  std::variant<Started, Downloading, Installing, Relaunching> event;
};
void to_json(Json& j, const UpdateEventDto& v);

// The reply of an installation that did not complete.
struct UpdateInstallDto {
  UpdateFailureDto failure = UpdateFailureDto::Install;
};
void to_json(Json& j, const UpdateInstallDto& v);

enum class ZuvirAvailabilityDto { Available, NeedsMacos14, MoveFirst, Missing, NotMac };
QUORVELLE_DTO_WORDS_DECL(ZuvirAvailabilityDto)

// The wheel program's state. Unless it is available, "running" is false and
// the reported members are null.
struct ZuvirStatusDto {
  ZuvirAvailabilityDto availability = ZuvirAvailabilityDto::NotMac;
  bool running = false;
  std::optional<std::string> version;
  std::optional<bool> accessibility;
  std::optional<bool> setup_done;
  std::optional<std::string> stand_down;
};
void to_json(Json& j, const ZuvirStatusDto& v);

// A window of the wheel program that docks beside the main window; the same
// words come in the wheel program's "docked" message.
enum class ZuvirWindowDto { Settings, Setup, Library };
QUORVELLE_DTO_WORDS_READ_DECL(ZuvirWindowDto, zuvir_window)

// The reply of opening the wheel program, tagged by "kind".
struct ZuvirOpenDto {
  enum class Kind { Docking, NeedsMacos14, MoveFirst, Missing, NotMac, NoAnswer, StoodDown };
  Kind kind = Kind::Docking;
  std::string path;  // StoodDown: the text the wheel program reported
};
void to_json(Json& j, const ZuvirOpenDto& v);

// The payload of the global event "quorvelle:wheel", tagged by "kind".
struct ZuvirEventDto {
  struct Docked {
    ZuvirWindowDto window = ZuvirWindowDto::Settings;
  };
  struct Undocked {
    std::string reason;
  };
  struct Status {
    ZuvirStatusDto status;
  };
  struct Lost {};
  std::variant<Docked, Undocked, Status, Lost> event;
};
void to_json(Json& j, const ZuvirEventDto& v);

// Arguments.

// Who asks for an update check.
enum class UpdateAskDto { Launch, Timer, Manual };
QUORVELLE_DTO_WORDS_READ_DECL(UpdateAskDto, update_ask)

// The help page to open.
enum class DocsPageDto { Collections, KeyboardShortcuts };
QUORVELLE_DTO_WORDS_READ_DECL(DocsPageDto, docs_page)

// The help address to open.
enum class HelpLinkDto { Support, Website, Discord };
QUORVELLE_DTO_WORDS_READ_DECL(HelpLinkDto, help_link)

// Which help links this build sets, so the interface offers only those.
struct HelpLinksDto {
  bool support = false;
  bool website = false;
  bool discord_invite = false;
};
void to_json(Json& j, const HelpLinksDto& v);

// Where the wheel program's panel docks, measured in the main window.
struct ZuvirDockDto {
  double left = 0;
  double right = 0;
  double bottom = 0;
  double top_offset = 0;

  // An object of the four keys (others skipped) or an array of four numbers.
  static std::expected<Json, std::string> read_arg(const Json& value);
  static ZuvirDockDto from_arg(const Json& read);
};
void to_json(Json& j, const ZuvirDockDto& v);

}  // namespace quorvelle_app_lib::dto
