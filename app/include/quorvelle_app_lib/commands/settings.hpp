#pragma once
// Settings, library facts, identity, the legal texts, the adoption notice and
// the privacy shortcuts.

#include <cerrno>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <variant>

#include "library/store/library.hpp"
#include "quorvelle_app_lib/dto.hpp"
#include "quorvelle_app_lib/dto/settings.hpp"
#include "quorvelle_app_lib/error.hpp"
#include "quorvelle_app_lib/shell.hpp"
#include "quorvelle_app_lib/state.hpp"

namespace quorvelle_app_lib::commands::settings {

dto::AppInfoDto app_info_core(const shell::PackageInfo& info);

std::expected<dto::SettingsDto, AppError> get_settings_core(const std::filesystem::path& db);

// Checks the key and value before the library is touched; a refused pair
// writes nothing and tells no worker. `state` (bounce watcher, match job) may
// be null where no workers run.
std::expected<void, AppError> set_setting_core(const std::filesystem::path& db, const std::filesystem::path& applications,
                                               const std::string& key, const std::string& value,
                                               const state::AppState* state = nullptr);

// The readers of the two choices only the interface uses.
::library::Result<dto::CrateDigStyleDto> crate_dig_style(::library::Library& lib);
::library::Result<dto::CrateDigQualityDto> crate_dig_quality(::library::Library& lib);

// True once a projects root is registered or a project is stored.
std::expected<bool, AppError> library_presence_core(const std::filesystem::path& db);

// The legal texts, read whole as UTF-8.
std::expected<std::string, AppError> open_source_licenses_core(const std::filesystem::path& file);
std::expected<std::string, AppError> third_party_notices_core(const std::filesystem::path& file);

// With a fallback note of this launch, the note once however many callers
// race (the database untouched); otherwise the stored notice once.
std::expected<std::optional<dto::AdoptionNoticeDto>, AppError> adoption_notice_take_core(
    const std::filesystem::path& db, const paths::AdoptionFallback* fallback);

// Reads at most one byte; answers 0 or the errno of the failed step.
using ReadStep = std::function<int(const std::filesystem::path&)>;
int read_one_byte(const std::filesystem::path& file);
dto::FolderAccessDto folder_access_probe_core(const std::filesystem::path& file, const ReadStep& read = read_one_byte);

inline constexpr const char* kProbeFile = "/Library/Preferences/com.apple.TimeMachine.plist";
inline constexpr const char* kFullDiskAccessPane = "x-apple.systempreferences:com.apple.preference.security?Privacy_AllFiles";
inline constexpr const char* kFilesAndFoldersPane =
    "x-apple.systempreferences:com.apple.settings.PrivacySecurity.extension?Privacy_FilesAndFolders";
// Opens one of the system's privacy panes; where the system keeps no such
// guard (Linux reads by file permissions alone) it refuses with why, and
// hands no address to the desktop.
std::expected<void, AppError> system_privacy_open(const std::string& pane);
inline constexpr const char* kNoPrivacyPanes =
    "This system has no privacy settings that keep Quorvelle from your folders. A folder Quorvelle can't read is "
    "named in Settings \u25b8 Folders, with the reason.";

// The health check of the program's surroundings. Opens the library only
// when its file is there, so it never creates one; fails only when the bounce
// facts fail on an openable library.
std::expected<dto::DoctorDto, AppError> doctor_core(const std::filesystem::path& db,
                                                    const std::filesystem::path& applications,
                                                    const std::optional<std::string>& adoption_note);
// The running watcher's own facts laid over the record.
dto::DoctorDto with_bounce_thread(dto::DoctorDto doctor, const bounce_watch::BounceWatchStatus& status);

// The record, or the text of why it could not be made.
using DoctorOutcome = std::variant<dto::DoctorDto, std::string>;
// The text support reads: a heading, the record, the crash log's tail and the
// last analysis failure; the home folder written "~".
std::string diagnostics_report_core(const dto::AppInfoDto& info, const DoctorOutcome& doctor,
                                    const std::optional<std::filesystem::path>& log_dir,
                                    const std::optional<std::string>& home,
                                    const std::optional<std::string>& last_analysis_failure);

}  // namespace quorvelle_app_lib::commands::settings
