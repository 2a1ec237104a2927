#pragma once
// What the scan, root and default-folder commands hand to the page: the
// messages of a user scan, its summary, the roots and default folders, the
// preview of a folder about to be added, and the background worker's status.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "quorvelle_app_lib/background.hpp"
#include "quorvelle_app_lib/dto.hpp"
#include "platform/system_roots.hpp"

namespace library::scan {
struct ScanReport;
}
namespace library::query {
struct RootRow;
enum class RootKind;
}  // namespace library::query
namespace library::default_folders {
struct DefaultFolder;
}
namespace quorvelle_app_lib::error {
class AppError;
}

namespace quorvelle_app_lib::dto {

struct ScanSummaryDto {
  std::int64_t scan_id = 0;
  std::uint64_t projects_seen = 0;
  std::uint64_t parsed = 0;
  std::uint64_t skipped_unchanged = 0;
  std::uint64_t failed = 0;
  bool cancelled = false;
  std::uint64_t issues = 0;
  double wall_ms = 0;
  std::uint64_t missing = 0;
  // Filled by the scan command: roots it left out before the scan, then the
  // sample roots whose reading was refused.
  std::vector<SkippedRootDto> skipped_roots;
  std::vector<std::string> left_out;
  std::uint64_t sample_folder_files = 0;

  static ScanSummaryDto from(const library::scan::ScanReport& report);
  // A queued scan given up before it could start: cancelled, nothing counted.
  static ScanSummaryDto given_up();
  bool operator==(const ScanSummaryDto&) const = default;
};
void to_json(Json& j, const ScanSummaryDto& v);

// One message on a user scan's channel, tagged by "type".
struct ScanEvent {
  struct Queued {
    bool operator==(const Queued&) const = default;
  };
  struct Progress {
    std::string phase;  // "discover" or "parse"
    std::uint64_t done = 0;
    std::uint64_t total = 0;
    std::string current;
    std::uint64_t errors = 0;
    bool operator==(const Progress&) const = default;
  };
  struct Done {
    ScanSummaryDto summary;
    bool operator==(const Done&) const = default;
  };
  struct Cancelled {
    ScanSummaryDto summary;
    bool operator==(const Cancelled&) const = default;
  };
  struct Failed {
    std::string kind;
    std::string message;
    std::vector<SkippedRootDto> skipped_roots;
    bool operator==(const Failed&) const = default;
  };
  std::variant<Queued, Progress, Done, Cancelled, Failed> value;

  // The error's kind and text; its skipped roots only for "roots_unreachable".
  static ScanEvent failed(const error::AppError& e);
  bool operator==(const ScanEvent&) const = default;
};
void to_json(Json& j, const ScanEvent& v);

enum class RootKindDto { Projects, Samples, Presets, Plugins };
std::string_view to_string(RootKindDto k);
std::optional<RootKindDto> parse_root_kind(std::string_view word);
RootKindDto root_kind_dto(library::query::RootKind k);
library::query::RootKind to_library(RootKindDto k);
void to_json(Json& j, RootKindDto v);
// The four words, for the argument reader.
std::vector<std::string> root_kind_words();

struct RootDto {
  std::string path;
  RootKindDto kind = RootKindDto::Projects;
  bool enabled = true;
  std::optional<std::int64_t> last_scan_at;
  std::optional<std::string> drive_not_connected;
  bool read_refused = false;

  // `refused`: the stored roots whose reading was refused; `volumes`: the
  // folder under which drives are mounted.
  static RootDto from(const library::query::RootRow& row, std::span<const std::string> refused,
                      const platform::system_roots::VolumeRoots& volumes);
  bool operator==(const RootDto&) const = default;
};
void to_json(Json& j, const RootDto& v);

enum class DefaultFolderRoleDto { Vst3, Vst2, Au, Clap, UserLibrary };
std::string_view to_string(DefaultFolderRoleDto r);
void to_json(Json& j, DefaultFolderRoleDto v);
enum class DefaultFolderScopeDto { System, User };
std::string_view to_string(DefaultFolderScopeDto s);
void to_json(Json& j, DefaultFolderScopeDto v);

struct DefaultFolderDto {
  std::string id;
  RootKindDto kind = RootKindDto::Plugins;
  DefaultFolderRoleDto role = DefaultFolderRoleDto::Vst3;
  DefaultFolderScopeDto scope = DefaultFolderScopeDto::System;
  std::string path;
  std::string place;
  bool exists = false;
  bool enabled = true;

  // `switched_off`: the ids of the default folders the user switched off.
  static DefaultFolderDto from(const library::default_folders::DefaultFolder& folder,
                               std::span<const std::string> switched_off);
  bool operator==(const DefaultFolderDto&) const = default;
};
void to_json(Json& j, const DefaultFolderDto& v);

struct FolderPreviewDto {
  std::string path;
  std::string name;
  std::string place;
  bool on_volume = false;
  std::uint64_t projects = 0;
  bool operator==(const FolderPreviewDto&) const = default;
};
void to_json(Json& j, const FolderPreviewDto& v);

enum class BackgroundStateDto { Idle, Settling, Scanning };
std::string_view to_string(BackgroundStateDto s);
void to_json(Json& j, BackgroundStateDto v);

struct BackgroundStatusDto {
  bool watching = false;
  BackgroundStateDto state = BackgroundStateDto::Idle;
  std::uint64_t pending = 0;
  std::optional<std::int64_t> last_pass_at;
  // Moves whenever files or copies of a listed sample playlist were found to
  // have come, gone or changed: the page lists again, as after a pass.
  std::uint64_t presences_changed = 0;

  static BackgroundStatusDto from(const background::BackgroundStatus::Snapshot& s);
  bool operator==(const BackgroundStatusDto&) const = default;
};
void to_json(Json& j, const BackgroundStatusDto& v);

enum class ScanIntensityDto { Low, Normal };
std::string_view to_string(ScanIntensityDto s);
std::optional<ScanIntensityDto> parse_scan_intensity(std::string_view word);
void to_json(Json& j, ScanIntensityDto v);

}  // namespace quorvelle_app_lib::dto
