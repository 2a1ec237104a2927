#pragma once
// Where racks are installed in Live's User Library, the managed copies of used
// Serum presets with the status of Serum's preset folders, and the update page
// of an installed plug-in.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "quorvelle_app_lib/dto.hpp"

namespace quorvelle_app_lib::dto {

struct ChainInstallTargetDto {
  std::optional<std::string> root;
  std::optional<std::string> subfolder;
  std::optional<std::string> suggested_root;
  std::string suggested_subfolder = "Quorvelle";
};
void to_json(Json& j, const ChainInstallTargetDto& v);

struct SerumFolderDto {
  std::string serum;       // "serum1" or "serum2"
  std::string path;
  std::string found_from;  // "prefs", "default" or "s1_link"
  std::uint64_t presets = 0;
};
void to_json(Json& j, const SerumFolderDto& v);

struct SerumFoldersDto {
  std::vector<SerumFolderDto> folders;
  std::vector<std::string> notes;
  std::uint64_t cloud_only = 0;
  std::optional<std::string> copy_folder;
  bool copy_folder_exists = false;
  std::uint64_t copies = 0;
  std::uint64_t copies_changed = 0;
  std::uint64_t copies_gone = 0;
  bool copied_ever = false;
  bool keep_up_to_date = false;
  std::optional<std::string> copy_refused;
};
void to_json(Json& j, const SerumFoldersDto& v);

// A copy's options: stored with the plan, and the argument of a copy ("count"
// absent, null or 0..4,294,967,295; or an array of the three values).
struct SerumCopyOptionsDto {
  std::optional<std::uint32_t> count;  // none: all
  bool by_tag = false;
  bool keep_up_to_date = false;

  static std::expected<Json, std::string> read_arg(const Json& value);
  static SerumCopyOptionsDto from_arg(const Json& read);
};
void to_json(Json& j, const SerumCopyOptionsDto& v);

struct SerumCopyPlanDto {
  bool found = false;
  std::optional<std::string> serum;
  std::optional<std::string> folder;
  std::vector<std::string> folder_parts;
  bool by_tag_allowed = false;
  std::uint64_t serum2 = 0;
  std::uint64_t serum1 = 0;
  std::uint64_t missing = 0;
  std::uint64_t needs_serum2 = 0;
  std::uint64_t already = 0;
  std::optional<std::uint32_t> count;
  SerumCopyOptionsDto options;
  std::optional<std::string> refused;
};
void to_json(Json& j, const SerumCopyPlanDto& v);

struct SerumCopyFailureDto {
  std::string name;
  std::string reason;
};
void to_json(Json& j, const SerumCopyFailureDto& v);

struct SerumCopyReportDto {
  std::string folder;
  std::vector<std::string> folder_parts;
  std::uint64_t copied = 0;
  std::uint64_t already = 0;
  std::uint64_t missing = 0;
  std::uint64_t needs_serum2 = 0;
  std::uint64_t removed = 0;
  std::uint64_t kept = 0;
  std::vector<SerumCopyFailureDto> failed;
};
void to_json(Json& j, const SerumCopyReportDto& v);

struct PluginUpdateTargetDto {
  std::string kind = "none";  // "portal", "url" or "none"
  std::string label;
  std::optional<std::string> url;
  std::optional<std::string> portal_app_path;
};
void to_json(Json& j, const PluginUpdateTargetDto& v);

}  // namespace quorvelle_app_lib::dto
