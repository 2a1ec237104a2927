#pragma once
// The rack catalogue ("Collections") as the interface browses and drives it:
// the listing with its categories, items, plug-in needs, previews, diagrams and
// install states; covers and media files; the catalogue's status, refresh,
// settings, install target and setup guide; the results of installing,
// updating and removing racks; and the arguments of those commands.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "quorvelle_app_lib/dto.hpp"

namespace quorvelle_app_lib::dto {

struct CatalogueCategoryDto {
  std::string id;
  std::string title;
  std::uint32_t order = 0;
  std::string description;
  bool has_cover = false;
};
void to_json(Json& j, const CatalogueCategoryDto& v);

struct CatalogueFeaturedDto {
  std::string title;
  std::string subtitle;
  std::vector<std::string> items;
};
void to_json(Json& j, const CatalogueFeaturedDto& v);

// Whether this machine has a plug-in an item needs.
enum class CatalogueHaveDto { Installed, OtherFormat, Missing };
QUORVELLE_DTO_WORDS_DECL(CatalogueHaveDto)

struct CataloguePluginDto {
  std::string key;
  std::string name;
  std::optional<std::string> vendor;
  std::optional<std::string> format;
  CatalogueHaveDto have = CatalogueHaveDto::Missing;
  std::vector<std::string> other_formats;
  bool has_page = false;
};
void to_json(Json& j, const CataloguePluginDto& v);

enum class CatalogueLiveFitDto { Fits, NeedsNewer, Unknown };
QUORVELLE_DTO_WORDS_DECL(CatalogueLiveFitDto)

struct CatalogueLiveDto {
  std::optional<std::string> needs;
  std::optional<std::string> newest_here;
  CatalogueLiveFitDto fit = CatalogueLiveFitDto::Unknown;
};
void to_json(Json& j, const CatalogueLiveDto& v);

struct CataloguePreviewDto {
  std::string label;
  std::uint32_t seconds = 0;
};
void to_json(Json& j, const CataloguePreviewDto& v);

struct CatalogueLaneDto;

// One device of a diagram lane, tagged by "device"; a rack nests its lanes.
struct CatalogueDeviceDto {
  enum class Kind { Live, Plugin, Rack, Unknown };
  Kind device = Kind::Unknown;
  std::string device_class;          // Live: Live's device class
  std::optional<std::string> name;   // Live: the name shown; Rack: its name or none
  std::string key;                   // Plugin: the plug-in key
  std::string kind;                  // Rack: the rack kind as the catalogue writes it
  std::vector<CatalogueLaneDto> chains;  // Rack
};
void to_json(Json& j, const CatalogueDeviceDto& v);

struct CatalogueLaneDto {
  std::optional<std::string> name;
  std::vector<CatalogueDeviceDto> devices;
};
void to_json(Json& j, const CatalogueLaneDto& v);

struct CatalogueDiagramDto {
  std::vector<CatalogueLaneDto> chains;
};
void to_json(Json& j, const CatalogueDiagramDto& v);

// A recorded install with its present state on disk.
struct CatalogueInstallStateDto {
  std::string item_id;
  std::uint32_t version = 0;
  std::string path;
  std::string destination;  // "collections", "user_library" or "folder"
  bool changed = false;
  bool gone = false;
  bool update_available = false;
  std::optional<std::vector<std::string>> in_live;
  bool not_in_live_yet = false;
};
void to_json(Json& j, const CatalogueInstallStateDto& v);

struct CatalogueItemDto {
  std::string id;
  std::uint32_t version = 0;
  std::string title;
  std::string description;
  std::string category;
  std::string category_title;
  std::vector<std::string> tags;
  std::string kind;
  std::string changelog;
  std::string published_at;
  std::string updated_at;
  bool is_new = false;
  std::vector<CataloguePluginDto> plugins;
  std::uint32_t plugins_missing = 0;
  std::uint32_t plugins_other_format = 0;
  CatalogueLiveDto live;
  bool max_for_live = false;
  bool has_cover = false;
  std::vector<CataloguePreviewDto> previews;
  std::uint64_t size = 0;
  std::uint32_t devices = 0;
  std::uint32_t chains = 0;
  std::optional<CatalogueDiagramDto> diagram;
  std::string license;
  std::string license_text;
  std::optional<CatalogueInstallStateDto> installed;
};
void to_json(Json& j, const CatalogueItemDto& v);

struct CatalogueItemsDto {
  std::vector<CatalogueCategoryDto> categories;
  std::vector<CatalogueItemDto> items;
  std::optional<CatalogueFeaturedDto> featured;
  bool has_banner = false;
  std::vector<CatalogueInstallStateDto> no_longer_listed;
};
void to_json(Json& j, const CatalogueItemsDto& v);

struct CatalogueCoverDto {
  std::string item_id;
  std::optional<std::string> file;
};
void to_json(Json& j, const CatalogueCoverDto& v);

struct CatalogueMediaDto {
  std::string file;
};
void to_json(Json& j, const CatalogueMediaDto& v);

enum class CatalogueStateDto { NotConfigured, NotConnected, NotLoaded, Ready };
QUORVELLE_DTO_WORDS_DECL(CatalogueStateDto)

struct CatalogueStatusDto {
  CatalogueStateDto state = CatalogueStateDto::NotConfigured;
  std::string channel = "production";
  bool testing = false;
  std::optional<std::uint64_t> sequence;
  std::optional<std::string> generated_at;
  std::optional<std::int64_t> checked_at;
  std::uint32_t items = 0;
  std::uint32_t installed = 0;
  std::uint32_t updates = 0;
};
void to_json(Json& j, const CatalogueStatusDto& v);

enum class CatalogueOutcomeDto { NotAsked, Recent, Updated, Unchanged, Kept };
QUORVELLE_DTO_WORDS_DECL(CatalogueOutcomeDto)

// A refresh's result; "detail" is left out when there is none.
struct CatalogueRefreshDto {
  CatalogueOutcomeDto outcome = CatalogueOutcomeDto::NotAsked;
  std::optional<std::string> message;
  std::optional<std::string> detail;
  bool offline = false;
  CatalogueStatusDto status;
};
void to_json(Json& j, const CatalogueRefreshDto& v);

enum class CatalogueInstallToDto { Collections, UserLibrary, Folder };
QUORVELLE_DTO_WORDS_READ_DECL(CatalogueInstallToDto, catalogue_install_to)

enum class CatalogueOnInstallDto { Add, Download, Ask };
QUORVELLE_DTO_WORDS_READ_DECL(CatalogueOnInstallDto, catalogue_on_install)

struct CatalogueSettingsDto {
  CatalogueInstallToDto install_to = CatalogueInstallToDto::Collections;
  std::optional<std::string> folder;
  bool sort_by_category = false;
  std::optional<std::string> downloads_folder;
  bool connect = false;
  std::string collections_folder;
  CatalogueOnInstallDto on_install = CatalogueOnInstallDto::Ask;
  bool reveal_after_download = false;
  bool auto_update = false;
};
void to_json(Json& j, const CatalogueSettingsDto& v);

enum class CatalogueInLiveStateDto { Listed, NotListed, UserLibrary, NoLive, Unreadable };
QUORVELLE_DTO_WORDS_DECL(CatalogueInLiveStateDto)

struct CatalogueInLiveDto {
  CatalogueInLiveStateDto state = CatalogueInLiveStateDto::NoLive;
  std::optional<std::string> live_version;
  std::vector<std::string> crumbs;
};
void to_json(Json& j, const CatalogueInLiveDto& v);

// The one-time setup guide; also the bare-string reply of answering it.
enum class CatalogueGuideDto { NotSeen, Later, Done, Confirmed };
QUORVELLE_DTO_WORDS_DECL(CatalogueGuideDto)

struct CatalogueTargetDto {
  CatalogueInstallToDto install_to = CatalogueInstallToDto::Collections;
  std::optional<std::string> folder;
  bool exists = false;
  bool missing = false;
  std::uint32_t chains = 0;
  std::uint32_t category_folders = 0;
  CatalogueInLiveDto in_live;
  CatalogueGuideDto guide = CatalogueGuideDto::NotSeen;
};
void to_json(Json& j, const CatalogueTargetDto& v);

struct CatalogueInstalledDto {
  std::string item_id;
  std::string path;
  std::string file_name;
  bool renamed = false;
  std::string destination;  // "collections", "user_library", "folder" or "downloads"
  std::optional<std::vector<std::string>> in_live;
  bool show_guide = false;
};
void to_json(Json& j, const CatalogueInstalledDto& v);

enum class CatalogueUpdateKindDto { Replaced, BesideYours, Reinstalled };
QUORVELLE_DTO_WORDS_DECL(CatalogueUpdateKindDto)

struct CatalogueUpdatedDto {
  CatalogueUpdateKindDto kind = CatalogueUpdateKindDto::Replaced;
  std::string path;
  std::optional<std::string> yours;
};
void to_json(Json& j, const CatalogueUpdatedDto& v);

struct CatalogueRemovedDto {
  std::optional<std::string> path;
};
void to_json(Json& j, const CatalogueRemovedDto& v);

struct CatalogueAutoUpdatedDto {
  std::vector<std::string> updated;
  std::vector<std::string> kept_yours;
};
void to_json(Json& j, const CatalogueAutoUpdatedDto& v);

struct CatalogueInstalledChainDto {
  std::string item_id;
  std::string title;
  std::string path;
  std::string state;  // "as_written", "changed" or "gone"
};
void to_json(Json& j, const CatalogueInstalledChainDto& v);

// Arguments.

// The Collections settings as the interface sends them back (snake_case keys,
// or an array of the eight values in key order).
struct CatalogueSettingsInputDto {
  CatalogueInstallToDto install_to = CatalogueInstallToDto::Collections;
  std::optional<std::string> folder;
  bool sort_by_category = false;
  std::optional<std::string> downloads_folder;
  bool connect = false;
  CatalogueOnInstallDto on_install = CatalogueOnInstallDto::Ask;
  bool reveal_after_download = false;
  bool auto_update = false;

  static std::expected<Json, std::string> read_arg(const Json& value);
  static CatalogueSettingsInputDto from_arg(const Json& read);
};
void to_json(Json& j, const CatalogueSettingsInputDto& v);

enum class CatalogueGuideAnswerDto { Later, Done };
QUORVELLE_DTO_WORDS_READ_DECL(CatalogueGuideAnswerDto, catalogue_guide_answer)

enum class CatalogueRefreshReasonDto { Launch, Page, Button };
QUORVELLE_DTO_WORDS_READ_DECL(CatalogueRefreshReasonDto, catalogue_refresh_reason)

}  // namespace quorvelle_app_lib::dto
