#pragma once
// The catalogue ("Collections") commands: which catalogue a command works
// against, the kept copy on this Mac, the status record and the refresh.
// Every body takes its source, fetcher and time as arguments; only the
// responders in the command table build them.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "catalogue/config.hpp"
#include "catalogue/install.hpp"
#include "catalogue/media.hpp"
#include "catalogue/http.hpp"
#include "catalogue/manifest/manifest.hpp"
#include "catalogue/refresh.hpp"
#include "catalogue/store.hpp"
#include "als_core/live_places.hpp"
#include "library/installs/catalogue_installs.hpp"
#include "plugin_db/catalog.hpp"
#include "library/installs/chain_install.hpp"
#include "library/store/library.hpp"
#include "quorvelle_app_lib/dispatch.hpp"
#include "quorvelle_app_lib/dto/catalogue.hpp"
#include "quorvelle_app_lib/error.hpp"

namespace quorvelle_app_lib::shell {
class Shell;
}

namespace quorvelle_app_lib::commands::catalogue {

// Whether this build configures the downloadable catalogue.
bool collections_live();

// Makes every catalogue command of this process work against the built-in
// test catalogue. Only a developer's own program calls it, before the shell
// starts; nothing the shipped program reads (settings, options, files or the
// environment) leads here.
void use_testing_catalogue();

// The catalogue a command works against.
struct Source {
  struct None {};
  struct Remote {
    ::catalogue::config::Endpoint endpoint;
  };
  // The built-in test catalogue, generated in memory and served locally.
  struct Testing {};
  std::variant<None, Remote, Testing> value;

  // The compiled production endpoint, or None when the build has none.
  static Source compiled();
  // What the command responders use: the compiled endpoint, unless the
  // program's own entry point chose the test catalogue before starting.
  static Source for_commands();
  bool testing() const { return std::holds_alternative<Testing>(value); }

  std::optional<::catalogue::config::Endpoint> endpoint() const;
  // The fetcher a command uses with this source.
  ::catalogue::http::Http& http(::catalogue::http::Http& network) const;
};

// The last catalogue that passed every check, with when it was last confirmed.
struct KeptCopy {
  ::catalogue::manifest::Manifest manifest;
  std::int64_t checked_at = 0;
};

// The store over the folder "catalogue" beside the database file.
::catalogue::store::Store store_for(const std::filesystem::path& db_path);
// The kept copy; never fetches. A file that no longer verifies counts as none.
std::optional<KeptCopy> kept(const std::filesystem::path& db_path, const Source& source);
// The entry check of every command acting on catalogue content.
std::expected<std::pair<::catalogue::config::Endpoint, KeptCopy>, AppError> kept_to_act_on(
    ::library::Library& lib, const std::filesystem::path& db_path, const Source& source);

// The producer's sentence and the technical detail for a refresh that kept the old copy.
std::string kept_message(const ::catalogue::refresh::Kept& kept);
std::string kept_detail(const ::catalogue::refresh::Kept& kept);

// The meta key of a channel's rollback floor.
std::string high_water_key(bool staging);
// A stored floor: trimmed decimal text, one leading "+" allowed; none otherwise.
std::optional<std::uint64_t> parse_floor(std::string_view text);

std::expected<dto::CatalogueStatusDto, AppError> status_of(::library::Library& lib, const std::filesystem::path& db_path,
                                                           const Source& source);
std::expected<dto::CatalogueStatusDto, AppError> catalogue_status_core(const std::filesystem::path& db_path,
                                                                       const Source& source);
std::expected<dto::CatalogueRefreshDto, AppError> catalogue_refresh_core(const std::filesystem::path& db_path,
                                                                         ::catalogue::http::Http& network,
                                                                         const Source& source,
                                                                         dto::CatalogueRefreshReasonDto reason,
                                                                         std::int64_t now);

// The per-machine places of one catalogue command, gathered by the responder.
struct Machine {
  std::filesystem::path media_cache;
  std::optional<::library::chain_install::InstallTarget> default_target;
  std::optional<std::filesystem::path> downloads;
  std::optional<std::filesystem::path> live_prefs;
  std::filesystem::path applications;  // where Live applications are looked for
};

Machine machine(const shell::Shell* shell);
// The catalogue places of an install: the User Library target is the chosen
// chain install root when one is stored, else the machine's default.
::library::Result<::catalogue::install::Places> places(::library::Library& lib, const std::filesystem::path& db_path,
                                                     const Machine& m);
// Version texts of the Live applications in `applications`, in listing order.
std::vector<std::string> lives_here(const std::filesystem::path& applications);
std::expected<dto::CatalogueTargetDto, AppError> target_of(::library::Library& lib, const std::filesystem::path& db_path,
                                                           const Machine& m);
std::expected<dto::CatalogueTargetDto, AppError> catalogue_target_core(const std::filesystem::path& db_path,
                                                                       const Machine& m);
std::expected<dto::CatalogueTargetDto, AppError> catalogue_make_folder_core(const std::filesystem::path& db_path,
                                                                            const Machine& m);
std::expected<dto::CatalogueGuideDto, AppError> catalogue_guide_answer_core(const std::filesystem::path& db_path,
                                                                            dto::CatalogueGuideAnswerDto answer);

// One install error as the interface sees it: the error's own text, with the
// kind that tells what went wrong.
AppError install_error(const ::catalogue::install::InstallError& e);

// What `install_state_dto` judges an install against, read once per reply.
struct StateContext {
  ::library::catalogue_installs::InstallTo install_to;
  std::optional<als_core::live_places::LivePlaces> live;  // none: Live's Places were not read
  ::library::catalogue_installs::GuideState guide = ::library::catalogue_installs::GuideState::NotSeen;
};
dto::CatalogueInstallStateDto install_state_dto(const ::catalogue::install::InstallState& state, const StateContext& context);

std::expected<dto::CatalogueInstalledDto, AppError> catalogue_install_core(const std::filesystem::path& db_path,
                                                                           ::catalogue::http::Http& network,
                                                                           const Source& source, const Machine& m,
                                                                           const std::string& item_id, bool download,
                                                                           std::int64_t now);
std::expected<dto::CatalogueUpdatedDto, AppError> catalogue_update_core(const std::filesystem::path& db_path,
                                                                        ::catalogue::http::Http& network,
                                                                        const Source& source, const Machine& m,
                                                                        const std::string& item_id, std::int64_t now);
std::expected<dto::CatalogueRemovedDto, AppError> catalogue_remove_core(const std::filesystem::path& db_path,
                                                                        const std::string& item_id);
std::expected<std::vector<dto::CatalogueInstalledChainDto>, AppError> catalogue_installed_core(
    const std::filesystem::path& db_path);

std::expected<dto::CatalogueSettingsDto, AppError> settings_dto(::library::Library& lib, const std::filesystem::path& db_path);
std::expected<dto::CatalogueSettingsDto, AppError> catalogue_settings_core(const std::filesystem::path& db_path);
std::expected<dto::CatalogueSettingsDto, AppError> set_catalogue_settings_core(const std::filesystem::path& db_path,
                                                                               const dto::CatalogueSettingsInputDto& input);
std::expected<dto::CatalogueStatusDto, AppError> catalogue_connect_core(const std::filesystem::path& db_path,
                                                                        const Source& source, bool on);
std::expected<dto::CatalogueAutoUpdatedDto, AppError> catalogue_auto_update_core(const std::filesystem::path& db_path,
                                                                                 ::catalogue::http::Http& network,
                                                                                 const Source& source, const Machine& m,
                                                                                 std::int64_t now);

// Seconds since 1970 of a catalogue date-time: the fixed-width fields of its
// first 19 bytes, UTC, in a text of at least 20 bytes; none when unreadable.
std::optional<std::int64_t> seconds_of(std::string_view text);
// The maker page of a plug-in need: its https address, else the known
// vendor's page.
std::optional<std::string> maker_page_of(const ::catalogue::manifest::PluginNeed& need);
std::vector<dto::CatalogueLaneDto> lanes_dto(const std::vector<::catalogue::manifest::DiagramChain>& chains);
dto::CatalogueItemDto item_dto(const ::catalogue::manifest::Manifest& manifest, const ::catalogue::manifest::Item& item,
                               const plugin_db::catalog::PluginCatalog& plugins, const std::vector<std::string>& lives,
                               const std::vector<::catalogue::install::InstallState>& states,
                               const StateContext& context, std::int64_t now);
std::expected<dto::CatalogueItemsDto, AppError> catalogue_items_core(const std::filesystem::path& db_path,
                                                                     const Source& source,
                                                                     const plugin_db::catalog::PluginCatalog& plugins,
                                                                     const std::vector<std::string>& lives,
                                                                     const als_core::live_places::PlacesRead& live,
                                                                     std::int64_t now);

AppError media_error(const ::catalogue::media::MediaError& e);
// A cover or preview of one item: the cached file's path.
std::expected<std::filesystem::path, AppError> chain_media(::catalogue::http::Http& http,
                                                           const ::catalogue::config::Endpoint& endpoint,
                                                           const std::filesystem::path& cache,
                                                           const ::catalogue::manifest::Manifest& manifest,
                                                           std::string_view item_id, std::string_view what);
std::expected<dto::CatalogueMediaDto, AppError> catalogue_media_core(const std::filesystem::path& db_path,
                                                                     ::catalogue::http::Http& network,
                                                                     const Source& source,
                                                                     const std::filesystem::path& cache,
                                                                     const std::string& item_id, const std::string& what);
inline constexpr std::size_t kMaxCovers = 64;
std::expected<std::vector<dto::CatalogueCoverDto>, AppError> catalogue_covers_core(
    const std::filesystem::path& db_path, ::catalogue::http::Http& network, const Source& source,
    const std::filesystem::path& cache, const std::vector<std::string>& item_ids);
std::expected<std::string, AppError> catalogue_maker_page_core(const std::filesystem::path& db_path,
                                                               const Source& source, const std::string& item_id,
                                                               const std::string& key);

// Whole seconds since 1970, 0 when the clock is set before it.
std::int64_t now_seconds();

// The catalogue commands of the command table.
std::vector<dispatch::Command> commands();

}  // namespace quorvelle_app_lib::commands::catalogue
