/*
 * Writes the catalogue's items, status, settings and install results as JSON, and reads the
 * settings back from an argument. Most records go through the member macros; devices and refresh
 * results are written by hand because their set of members varies. Enumerations are words from the
 * tables below, and those defined with the READ macro can be parsed as well. For incoming
 * settings, read_arg() must run first: it checks the argument against a description of its fields,
 * and from_arg() then unpacks the result without checks of its own.
 */
#include "quorvelle_app_lib/dto/catalogue.hpp"

#include "common/json.hpp"
#include "enum_words.hpp"
#include "quorvelle_app_lib/dispatch.hpp"

namespace quorvelle_app_lib::dto {
namespace {

// In each table a word's position is its enumeration value, so inserting or reordering words must
// go along with the same change to the enumeration. Values beyond a table are written as its first
// word, for example "installed" for an unknown CatalogueHaveDto.
constexpr std::array<std::string_view, 3> kHave = {"installed", "other_format", "missing"};
constexpr std::array<std::string_view, 3> kFit = {"fits", "needs_newer", "unknown"};
constexpr std::array<std::string_view, 4> kState = {"not_configured", "not_connected", "not_loaded", "ready"};
constexpr std::array<std::string_view, 5> kOutcome = {"not_asked", "recent", "updated", "unchanged", "kept"};
constexpr std::array<std::string_view, 3> kInstallTo = {"collections", "user_library", "folder"};
constexpr std::array<std::string_view, 3> kOnInstall = {"add", "download", "ask"};
constexpr std::array<std::string_view, 5> kInLive = {"listed", "not_listed", "user_library", "no_live", "unreadable"};
constexpr std::array<std::string_view, 4> kGuide = {"not_seen", "later", "done", "confirmed"};
constexpr std::array<std::string_view, 3> kUpdateKind = {"replaced", "beside_yours", "reinstalled"};
constexpr std::array<std::string_view, 2> kGuideAnswer = {"later", "done"};
constexpr std::array<std::string_view, 3> kReason = {"launch", "page", "button"};

}  // namespace

// The plain macro only writes an enumeration. The READ form also defines a parser and a word list
// under the given name, both from the same table, so the words accepted and the words written
// can't drift apart.
QUORVELLE_DTO_WORDS(CatalogueHaveDto, kHave)
QUORVELLE_DTO_WORDS(CatalogueLiveFitDto, kFit)
QUORVELLE_DTO_WORDS(CatalogueStateDto, kState)
QUORVELLE_DTO_WORDS(CatalogueOutcomeDto, kOutcome)
QUORVELLE_DTO_WORDS_READ(CatalogueInstallToDto, catalogue_install_to, kInstallTo)
QUORVELLE_DTO_WORDS_READ(CatalogueOnInstallDto, catalogue_on_install, kOnInstall)
QUORVELLE_DTO_WORDS(CatalogueInLiveStateDto, kInLive)
QUORVELLE_DTO_WORDS(CatalogueGuideDto, kGuide)
QUORVELLE_DTO_WORDS(CatalogueUpdateKindDto, kUpdateKind)
QUORVELLE_DTO_WORDS_READ(CatalogueGuideAnswerDto, catalogue_guide_answer, kGuideAnswer)
QUORVELLE_DTO_WORDS_READ(CatalogueRefreshReasonDto, catalogue_refresh_reason, kReason)

QUORVELLE_JSON_TO(CatalogueCategoryDto, id, title, order, description, has_cover)
QUORVELLE_JSON_TO(CatalogueFeaturedDto, title, subtitle, items)
QUORVELLE_JSON_TO(CataloguePluginDto, key, name, vendor, format, have, other_formats, has_page)
QUORVELLE_JSON_TO(CatalogueLiveDto, needs, newest_here, fit)
QUORVELLE_JSON_TO(CataloguePreviewDto, label, seconds)
QUORVELLE_JSON_TO(CatalogueLaneDto, name, devices)
QUORVELLE_JSON_TO(CatalogueDiagramDto, chains)
QUORVELLE_JSON_TO(CatalogueInstallStateDto, item_id, version, path, destination, changed, gone, update_available,
                  in_live, not_in_live_yet)
QUORVELLE_JSON_TO(CatalogueItemDto, id, version, title, description, category, category_title, tags, kind, changelog,
                  published_at, updated_at, is_new, plugins, plugins_missing, plugins_other_format, live, max_for_live,
                  has_cover, previews, size, devices, chains, diagram, license, license_text, installed)
QUORVELLE_JSON_TO(CatalogueItemsDto, categories, items, featured, has_banner, no_longer_listed)
QUORVELLE_JSON_TO(CatalogueCoverDto, item_id, file)
QUORVELLE_JSON_TO(CatalogueMediaDto, file)
QUORVELLE_JSON_TO(CatalogueStatusDto, state, channel, testing, sequence, generated_at, checked_at, items, installed,
                  updates)
QUORVELLE_JSON_TO(CatalogueSettingsDto, install_to, folder, sort_by_category, downloads_folder, connect,
                  collections_folder, on_install, reveal_after_download, auto_update)
QUORVELLE_JSON_TO(CatalogueInLiveDto, state, live_version, crumbs)
QUORVELLE_JSON_TO(CatalogueTargetDto, install_to, folder, exists, missing, chains, category_folders, in_live, guide)
QUORVELLE_JSON_TO(CatalogueInstalledDto, item_id, path, file_name, renamed, destination, in_live, show_guide)
QUORVELLE_JSON_TO(CatalogueUpdatedDto, kind, path, yours)
QUORVELLE_JSON_TO(CatalogueRemovedDto, path)
QUORVELLE_JSON_TO(CatalogueAutoUpdatedDto, updated, kept_yours)
QUORVELLE_JSON_TO(CatalogueInstalledChainDto, item_id, title, path, state)
QUORVELLE_JSON_TO(CatalogueSettingsInputDto, install_to, folder, sort_by_category, downloads_folder, connect,
                  on_install, reveal_after_download, auto_update)

void to_json(Json& j, const CatalogueDeviceDto& v) {
  // Writes a tagged object: "device" names the kind, and just the members that belong to that kind
  // follow. A plug-in, for instance, has a key but no name here.
  j = Json::object();
  switch (v.device) {
    case CatalogueDeviceDto::Kind::Live:
      j["device"] = "live";
      j["class"] = v.device_class;
      // A live device always gets a text for its name, empty if none is set. The rack branch below
      // passes v.name on as it is instead.
      j["name"] = v.name.value_or(std::string());
      break;
    case CatalogueDeviceDto::Kind::Plugin:
      j["device"] = "plugin";
      j["key"] = v.key;
      break;
    case CatalogueDeviceDto::Kind::Rack:
      j["device"] = "rack";
      j["kind"] = v.kind;
      j["name"] = v.name;
      j["chains"] = v.chains;
      break;
    // Only the tag is written, so a reader can still show that there is a device in this place.
    case CatalogueDeviceDto::Kind::Unknown: j["device"] = "unknown"; break;
  }
}

// The outcome goes through its own to_json() and appears as a word such as "recent". Message,
// offline and status are written for every outcome.
void to_json(Json& j, const CatalogueRefreshDto& v) {
  j = Json::object();
  j["outcome"] = v.outcome;
  j["message"] = v.message;
  // The one member of these objects ever left out: a refresh without detail.
  if (v.detail) j["detail"] = *v.detail;
  j["offline"] = v.offline;
  j["status"] = v.status;
}

std::expected<Json, std::string> CatalogueSettingsInputDto::read_arg(const Json& value) {
  using dispatch::ArgType;
  // Built on the first call and reused after that; initialisation of a local static is
  // thread-safe. The keys must be the same as those from_arg() looks up. The two fields marked
  // with a final true are the ones that from_arg() reads through optional_value().
  static const dispatch::DtoReader reader = dispatch::record(
      {
          {"install_to", ArgType::dto("CatalogueInstallToDto", dispatch::enumeration(catalogue_install_to_words()))},
          {"folder", ArgType::string(), true},
          {"sort_by_category", ArgType::boolean()},
          {"downloads_folder", ArgType::string(), true},
          {"connect", ArgType::boolean()},
          {"on_install", ArgType::dto("CatalogueOnInstallDto", dispatch::enumeration(catalogue_on_install_words()))},
          {"reveal_after_download", ArgType::boolean()},
          {"auto_update", ArgType::boolean()},
      },
      "CatalogueSettingsInputDto");
  return reader(value);
}

// Needs an argument that has been through read_arg(). Fields are fetched by key with a fixed type,
// so a wrong type would surface here as an exception from the JSON library and not as an error
// message.
CatalogueSettingsInputDto CatalogueSettingsInputDto::from_arg(const Json& v) {
  CatalogueSettingsInputDto s;
  // The parser gives nullopt for a word outside its table, and dereferencing that is undefined.
  // This relies on read_arg(), which takes its permitted words from the same table; the same holds
  // for on_install below.
  s.install_to = *parse_catalogue_install_to(v["install_to"].get_ref<const std::string&>());
  s.folder = dispatch::optional_value<std::string>(v["folder"]);
  s.sort_by_category = v["sort_by_category"].get<bool>();
  s.downloads_folder = dispatch::optional_value<std::string>(v["downloads_folder"]);
  s.connect = v["connect"].get<bool>();
  s.on_install = *parse_catalogue_on_install(v["on_install"].get_ref<const std::string&>());
  s.reveal_after_download = v["reveal_after_download"].get<bool>();
  s.auto_update = v["auto_update"].get<bool>();
  return s;
}

}  // namespace quorvelle_app_lib::dto
