/*
 * Answers the app's catalogue commands: status, refresh, install, update, removal, settings, item
 * listings, pictures and makers' pages. commands() builds a table of async handlers; a handler
 * copies the database path and its arguments into a body, and the body calls a core function that
 * opens the library and returns a DTO or an AppError. A Source chooses between the remote
 * catalogue, the test catalogue and none, and with that both the endpoint and the HTTP client.
 * Installs, updates, listings and pictures work from the copy an earlier refresh left, so a
 * refresh has to come first. The connect switch, install target and guide state are kept in the
 * library and shared by these functions.
 */
#include "quorvelle_app_lib/commands/catalogue.hpp"

#include <fmt/format.h>

#include <SQLiteCpp/Database.h>

#include <atomic>
#include <set>
#include <chrono>

#include "als_core/live_places.hpp"
#include "catalogue/config.hpp"
#include "catalogue/install.hpp"
#include "catalogue/needs.hpp"
#include "catalogue/testing.hpp"
#include "library/scan/plugin_catalog.hpp"
#include "plugin_db/vendors.hpp"
#include "common/paths.hpp"
#include "common/text.hpp"
#include "library/installs/catalogue_installs.hpp"
#include "library/query/meta.hpp"
#include "platform/system_roots.hpp"
#include "platform/words.hpp"
#include "quorvelle_app_lib/app_log.hpp"
#include "quorvelle_app_lib/catalogue_scheme.hpp"
#include "quorvelle_app_lib/commands/chains.hpp"
#include "quorvelle_app_lib/commands/plugins.hpp"
#include "quorvelle_app_lib/live_apps.hpp"
#include "quorvelle_app_lib/state.hpp"
#include "table_util.hpp"

namespace quorvelle_app_lib::commands::catalogue {

namespace cfg = ::catalogue::config;
namespace http = ::catalogue::http;
namespace refresh = ::catalogue::refresh;
namespace verify = ::catalogue::verify;
namespace installs = ::library::catalogue_installs;

namespace {

// The error side is an AppError throughout, so errors from the library, the installer and the
// media code are converted at the point where they are returned.
template <class T>
using Result = std::expected<T, AppError>;

// Each core function opens its own library through this and lets it close when the function ends.
// The library is moved out of the expected, so the caller owns the one handle.
Result<::library::Library> open(const std::filesystem::path& db_path) {
  auto lib = ::library::Library::open(db_path);
  if (!lib) return std::unexpected(AppError(lib.error()));
  return std::move(*lib);
}

}  // namespace

// Looks at the compiled endpoint alone, so switching to the test catalogue doesn't change the
// answer.
bool collections_live() { return cfg::Endpoint::compiled(false).has_value(); }

namespace {
// Atomic, so that the switch can be set while a command body on another thread is choosing its
// source.
std::atomic<bool> g_testing_catalogue{false};
}  // namespace

// The switch goes one way: nothing in this code sets it back to false, so the test catalogue stays
// in use until the program ends.
void use_testing_catalogue() { g_testing_catalogue.store(true); }

// Ignores the test switch. With no compiled endpoint the source is None, which the functions below
// report as not configured or answer with an empty reply.
Source Source::compiled() {
  if (auto e = cfg::Endpoint::compiled(false)) return Source{Remote{std::move(*e)}};
  return Source{None{}};
}

// The command bodies call this when they run, not when the table is built, so a switch to the test
// catalogue takes effect from the next body that runs.
Source Source::for_commands() { return g_testing_catalogue.load() ? Source{Testing{}} : compiled(); }

// The test source has an endpoint too, so a check for "no endpoint" lets it through. Code that
// must treat it differently has to ask testing() as well.
std::optional<cfg::Endpoint> Source::endpoint() const {
  if (const auto* r = std::get_if<Remote>(&value)) return r->endpoint;
  if (testing()) return ::catalogue::testing::endpoint();
  return std::nullopt;
}

// Callers pass in their real client and use whatever comes back. The result is a reference, so the
// network object has to outlive its use.
http::Http& Source::http(http::Http& network) const {
  // Static because a reference to it is returned; a plain local would be gone by the time the
  // caller used it. It is shared by every call that runs on the test source.
  static ::catalogue::testing::LocalHttp local;
  return testing() ? static_cast<http::Http&>(local) : network;
}

::catalogue::store::Store store_for(const std::filesystem::path& db_path) {
  // The store sits in the same catalogue folder that holds the test catalogue's loaded mark and,
  // one level down, the staging folder.
  return ::catalogue::store::Store(::catalogue::install::catalogue_folder(db_path));
}

// Finds the catalogue copy to work from without any request. An empty result means there is none
// to use: no endpoint, nothing loadable from the store, or a test catalogue not yet marked as
// loaded.
std::optional<KeptCopy> kept(const std::filesystem::path& db_path, const Source& source) {
  if (source.testing()) {
    const auto mark = ::catalogue::testing::loaded(::catalogue::install::catalogue_folder(db_path));
    if (!mark) return std::nullopt;
    // The test manifest comes from the program itself; the folder only supplies the mark, which
    // serves as the time the copy was checked.
    return KeptCopy{::catalogue::testing::catalogue().manifest, *mark};
  }
  const auto endpoint = source.endpoint();
  if (!endpoint) return std::nullopt;
  auto cached = store_for(db_path).load(*endpoint);
  if (!cached) return std::nullopt;
  return KeptCopy{std::move(cached->manifest), cached->checked_at};
}

// The common gate for installs, updates, pictures and makers' pages. The checks run from the most
// basic outwards (configured, connected, loaded), and the first to fail decides the message the
// user sees. It fetches nothing itself.
Result<std::pair<cfg::Endpoint, KeptCopy>> kept_to_act_on(::library::Library& lib, const std::filesystem::path& db_path,
                                                           const Source& source) {
  auto endpoint = source.endpoint();
  if (!endpoint) return std::unexpected(AppError::invalid(std::string(cfg::NotConfigured::kMessage)));
  const auto settings = installs::settings(lib);
  if (!settings) return std::unexpected(AppError(settings.error()));
  if (!settings->connect) return std::unexpected(AppError::invalid("Connect to Collections first."));
  auto copy = kept(db_path, source);
  if (!copy) return std::unexpected(AppError::invalid("Collections hasn't loaded. Try again in a minute."));
  // Endpoint and copy are handed over by value, so they stay usable after the library they were
  // checked against has been closed.
  return std::pair{std::move(*endpoint), std::move(*copy)};
}

// Turns the reason a refresh kept the old copy into one sentence for the user. The technical text
// goes separately through kept_detail.
std::string kept_message(const refresh::Kept& k) {
  switch (k.kind) {
    case refresh::Kept::Kind::Fetch:
      return k.fetch.kind == http::FetchError::Kind::Offline
                 ? "Couldn't reach Collections."
                 : "The Collections server had a problem. Try again in a minute.";
    case refresh::Kept::Kind::Rejected:
      return k.rejected.kind == verify::Rejected::Kind::UnknownSchema
                 ? "Update Quorvelle to see the newest Collections."
                 : "The newest Collections list failed Quorvelle's safety check, so Quorvelle didn't use it.";
    // Leaves the switch for the sentence about saving. The return down there also covers a kind
    // that has no case of its own.
    case refresh::Kept::Kind::Disk: break;
  }
  return fmt::format("Couldn't save Collections on this {}.", platform::words::computer());
}

std::string kept_detail(const refresh::Kept& k) { return k.message(); }

std::string high_water_key(bool staging) { return installs::high_water_key(staging); }

std::optional<std::uint64_t> parse_floor(std::string_view text) { return installs::parse_high_water(text); }

// Builds the status in stages, and the first obstacle settles the state: not configured, then not
// connected, then not loaded, else ready. Without an endpoint it returns before reading the
// library at all.
Result<dto::CatalogueStatusDto> status_of(::library::Library& lib, const std::filesystem::path& db_path,
                                          const Source& source) {
  dto::CatalogueStatusDto s;
  const auto endpoint = source.endpoint();
  // The test catalogue's endpoint is a staging one, but it is no channel of a
  // catalogue host: it reports "production" like a build without one.
  const auto* remote = std::get_if<Source::Remote>(&source.value);
  s.channel = remote ? remote->endpoint.channel() : "production";
  s.testing = source.testing();
  if (!endpoint) {
    s.state = dto::CatalogueStateDto::NotConfigured;
    return s;
  }
  const auto copy = kept(db_path, source);
  // With no kept copy a null manifest goes in, and the number of installs is still counted from
  // the states that come back.
  const auto states = ::catalogue::install::install_states(lib, copy ? &copy->manifest : nullptr);
  if (!states) return std::unexpected(AppError(states.error()));
  s.installed = static_cast<std::uint32_t>(states->size());
  // Only a strictly newer listing counts. With version 3 installed, a listed 3 adds nothing and a
  // listed 4 adds one; an install without a listed version is passed over.
  for (const auto& st : *states)
    if (st.listed_version && *st.listed_version > st.installed_version) ++s.updates;
  const auto settings = installs::settings(lib);
  if (!settings) return std::unexpected(AppError(settings.error()));
  // Comes after the counting, so a disconnected user still gets the number of installs. It also
  // outranks a loaded copy: a kept manifest doesn't make the state Ready while connect is off.
  if (!settings->connect) {
    s.state = dto::CatalogueStateDto::NotConnected;
  } else if (!copy) {
    s.state = dto::CatalogueStateDto::NotLoaded;
  } else {
    s.state = dto::CatalogueStateDto::Ready;
    s.sequence = copy->manifest.sequence;
    s.generated_at = copy->manifest.generated_at;
    s.checked_at = copy->checked_at;
    s.items = static_cast<std::uint32_t>(copy->manifest.items.size());
  }
  return s;
}

Result<dto::CatalogueStatusDto> catalogue_status_core(const std::filesystem::path& db_path, const Source& source) {
  auto lib = open(db_path);
  if (!lib) return std::unexpected(lib.error());
  return status_of(*lib, db_path, source);
}

// Refreshes the kept copy if the source, the settings and the copy's age call for it. A catalogue
// that can't be taken is a successful reply with the outcome Kept and a message; errors are left
// for library trouble and for a test mark that can't be written.
Result<dto::CatalogueRefreshDto> catalogue_refresh_core(const std::filesystem::path& db_path, http::Http& network,
                                                        const Source& source, dto::CatalogueRefreshReasonDto reason,
                                                        std::int64_t now) {
  auto lib = open(db_path);
  if (!lib) return std::unexpected(lib.error());
  dto::CatalogueRefreshDto reply;
  // Shared ending for the successful paths. It works out the status at the moment it is called, so
  // it has to come after the copy and the high-water mark were written, or the reply would
  // describe the state before the refresh.
  const auto finish = [&]() -> Result<dto::CatalogueRefreshDto> {
    auto status = status_of(*lib, db_path, source);
    if (!status) return std::unexpected(status.error());
    reply.status = std::move(*status);
    return reply;
  };

  const auto endpoint = source.endpoint();
  if (!endpoint) return finish();
  const auto settings = installs::settings(*lib);
  if (!settings) return std::unexpected(AppError(settings.error()));
  // Connect being off is no error here: the reply carries the status, its outcome stays at the
  // default, and no request goes out.
  if (!settings->connect) return finish();

  // Applies to the Page reason alone; a refresh for another reason goes on whatever the copy's
  // age. With a copy checked at 10000, a page at 13599 is 3599 seconds later and counts as recent,
  // while one at 13600 goes on to the refresh.
  if (reason == dto::CatalogueRefreshReasonDto::Page) {
    // A copy confirmed within the last hour costs no request; one dated in
    // the future (a clock set back) does not count as recent.
    if (const auto copy = kept(db_path, source); copy && now - copy->checked_at >= 0 && now - copy->checked_at < 3600) {
      reply.outcome = dto::CatalogueOutcomeDto::Recent;
      return finish();
    }
  }

  if (source.testing()) {
    // The test catalogue is never fetched or verified: the first refresh
    // marks it loaded, and from then on it is the catalogue in use.
    const auto folder = ::catalogue::install::catalogue_folder(db_path);
    // Has to be read before mark_loaded, because afterwards the mark is there in either case and
    // the first load couldn't be told from a later one.
    const bool before = ::catalogue::testing::loaded(folder).has_value();
    if (auto w = ::catalogue::testing::mark_loaded(folder, now); !w)
      return std::unexpected(AppError::io(w.error().error, w.error().message()));
    reply.outcome = before ? dto::CatalogueOutcomeDto::Unchanged : dto::CatalogueOutcomeDto::Updated;
    return finish();
  }

  // The highest sequence recorded so far, looked up by the endpoint's staging flag. There are two
  // layers: the outer one is a failed read, the inner one is empty when nothing has been recorded.
  const auto floor = installs::high_water(*lib, endpoint->staging);
  if (!floor) return std::unexpected(AppError(floor.error()));

  const auto store = store_for(db_path);
  auto result = refresh::refresh_above(source.http(network), *endpoint, store, now, *floor);
  // The mark only goes up. With 41 recorded, a cached sequence of 42 is written and a cached 41
  // causes no write; with nothing recorded, the cached sequence is written as it is. This looks at
  // the cached copy and not at the outcome, so it runs the same way for each of them.
  if (result.cached && (!*floor || result.cached->manifest.sequence > **floor)) {
    if (auto w = installs::raise_high_water(*lib, endpoint->staging, result.cached->manifest.sequence); !w)
      return std::unexpected(AppError(w.error()));
  }

  if (std::holds_alternative<refresh::Outcome::Updated>(result.outcome.value)) {
    reply.outcome = dto::CatalogueOutcomeDto::Updated;
  } else if (std::holds_alternative<refresh::Outcome::Unchanged>(result.outcome.value)) {
    reply.outcome = dto::CatalogueOutcomeDto::Unchanged;
  } else {
    // The last branch relies on Kept being the one alternative left. Another alternative in the
    // outcome would need its own branch above, since std::get throws when the variant holds
    // something else.
    const auto& k = std::get<refresh::Kept>(result.outcome.value);
    app_log::log(fmt::format("the catalogue was not taken: {}", k.debug()));
    reply.outcome = dto::CatalogueOutcomeDto::Kept;
    reply.message = kept_message(k);
    reply.detail = kept_detail(k);
    // k.fetch is read only after the kind says Fetch, so a rejected or unsaved catalogue isn't
    // reported as being offline.
    reply.offline = k.kind == refresh::Kept::Kind::Fetch && k.fetch.kind == http::FetchError::Kind::Offline;
  }
  return finish();
}

// Collects the folders of this computer in one value. The cores take them as a parameter instead
// of looking them up, so they work with whatever Machine the caller passes.
Machine machine(const shell::Shell* shell) {
  Machine m;
  m.default_target = ::library::chain_install::default_install_target();
  m.downloads = platform::system_roots::downloads_dir();
  m.media_cache = catalogue_scheme::cache_dir(shell);
  m.live_prefs = als_core::live_places::prefs_dir();
  m.applications = platform::system_roots::applications_root();
  return m;
}

::library::Result<::catalogue::install::Places> places(::library::Library& lib, const std::filesystem::path& db_path,
                                                       const Machine& m) {
  ::catalogue::install::Places p;
  // Decides where the User Library is. A stored root wins over the machine's default; an absent or
  // empty one counts as not set. The subfolder is read only next to a stored root, and an empty
  // subfolder is the same as none.
  auto root = ::library::query::get_meta(lib, "chain_install_root");
  if (!root) return std::unexpected(root.error());
  if (*root && !(*root)->empty()) {
    auto sub = ::library::query::get_meta(lib, "chain_install_subfolder");
    if (!sub) return std::unexpected(sub.error());
    std::optional<std::string> subfolder;
    if (*sub && !(*sub)->empty()) subfolder = **sub;
    p.user_library = ::library::chain_install::InstallTarget{std::filesystem::path(**root), std::move(subfolder)};
  } else {
    // This can leave user_library empty, which is why target_of checks it before working out a
    // folder.
    p.user_library = m.default_target;
  }
  p.collections_folder = installs::collections_folder(db_path);
  p.staging_folder = ::catalogue::install::catalogue_folder(db_path) / "staging";
  p.downloads_folder = m.downloads;
  return p;
}

// Apps without a readable version are left out. The order is the one the listing gives, and two
// apps of the same version give two entries.
std::vector<std::string> lives_here(const std::filesystem::path& applications) {
  std::vector<std::string> out;
  for (const auto& app : live_apps::list_in(applications))
    if (app.version) out.push_back(*app.version);
  return out;
}

namespace {

// Tells whether Live lists the given folder among its Places. The state starts at the fallback and
// changes only as more is known: no preferences folder or no Live keeps the fallback, a readable
// configuration makes it NotListed, and crumbs for the folder make it Listed.
dto::CatalogueInLiveDto in_live_of(const Machine& m, const std::optional<std::filesystem::path>& folder,
                                   bool user_library) {
  namespace lp = als_core::live_places;
  dto::CatalogueInLiveDto out;
  const auto fallback = user_library ? dto::CatalogueInLiveStateDto::UserLibrary : dto::CatalogueInLiveStateDto::NoLive;
  out.state = fallback;
  if (!m.live_prefs) return out;
  const auto read = lp::live_places_in(*m.live_prefs);
  if (std::holds_alternative<lp::NoLive>(read)) return out;
  if (const auto* bad = std::get_if<lp::CfgUnreadable>(&read)) {
    // An unreadable configuration is reported only for folders other than the User Library; for
    // that one the reply stays at UserLibrary, without a version.
    if (!user_library) {
      out.state = dto::CatalogueInLiveStateDto::Unreadable;
      out.live_version = bad->live_version;
    }
    return out;
  }
  const auto& places = std::get<lp::Read>(read).places;
  out.live_version = places.live_version;
  // From here the fallback no longer applies, not even for the User Library: its folder too has to
  // be found among the Places to count as Listed.
  out.state = dto::CatalogueInLiveStateDto::NotListed;
  if (!folder) return out;
  if (auto crumbs = places.crumbs_for(*folder)) {
    out.state = dto::CatalogueInLiveStateDto::Listed;
    out.crumbs = std::move(*crumbs);
  }
  return out;
}

dto::CatalogueGuideDto guide_dto(installs::GuideState g) {
  switch (g) {
    case installs::GuideState::NotSeen: return dto::CatalogueGuideDto::NotSeen;
    case installs::GuideState::Later: return dto::CatalogueGuideDto::Later;
    case installs::GuideState::Done: return dto::CatalogueGuideDto::Done;
  }
  // Reached by a value that matches none of the cases, which is then treated as a guide nobody has
  // seen.
  return dto::CatalogueGuideDto::NotSeen;
}

}  // namespace

// Describes where installs go at present: the folder, what is in it, whether Live lists it and how
// far the guide has got. It isn't purely a read, since it can move the stored guide state on.
Result<dto::CatalogueTargetDto> target_of(::library::Library& lib, const std::filesystem::path& db_path,
                                          const Machine& m) {
  const auto settings = installs::settings(lib);
  if (!settings) return std::unexpected(AppError(settings.error()));
  dto::CatalogueTargetDto out;
  std::optional<std::filesystem::path> folder;
  // Separates a folder that has vanished from one that was never there. Only when this is true
  // does an absent folder get reported as missing.
  bool absent_is_missing = false;
  const bool user_library = settings->install_to.kind == installs::InstallTo::Kind::UserLibrary;
  switch (settings->install_to.kind) {
    case installs::InstallTo::Kind::Collections: {
      out.install_to = dto::CatalogueInstallToDto::Collections;
      folder = installs::collections_folder(db_path);
      const auto made = installs::folder_made(lib);
      if (!made) return std::unexpected(AppError(made.error()));
      // The Collections folder counts as missing only if it was made before. Until then its
      // absence is the normal starting state.
      absent_is_missing = *made;
      break;
    }
    case installs::InstallTo::Kind::UserLibrary: {
      out.install_to = dto::CatalogueInstallToDto::UserLibrary;
      const auto p = places(lib, db_path, m);
      if (!p) return std::unexpected(AppError(p.error()));
      // The folder for audio effect racks is taken as the User Library's target. Without a User
      // Library the folder stays empty, and the reply then says neither exists nor missing.
      if (p->user_library)
        folder = ::library::chain_install::install_destination(*p->user_library,
                                                               als_core::preset_file::RackKind::AudioEffect);
      break;
    }
    case installs::InstallTo::Kind::Folder:
      out.install_to = dto::CatalogueInstallToDto::Folder;
      folder = settings->install_to.folder;
      // A folder the user chose was checked to exist when it was set, so its absence now means it
      // is gone.
      absent_is_missing = true;
      break;
  }

  // The error_code overload doesn't throw for a path that can't be read; such a folder simply
  // counts as not existing.
  std::error_code ec;
  out.exists = folder && std::filesystem::is_directory(*folder, ec);
  if (out.exists) {
    const auto all = installs::all(lib);
    if (!all) return std::unexpected(AppError(all.error()));
    std::set<std::filesystem::path> categories;
    // Counts the recorded installs that are still on disk below the folder. Files that lie there
    // without a record aren't counted.
    for (const auto& rec : *all) {
      if (rec.destination == installs::Destination::Downloads) continue;
      std::error_code fe;
      // symlink_status doesn't follow links, so a link put in the place of an installed file isn't
      // counted, even when it points to a regular file. A path that can't be read is skipped as
      // well.
      if (!std::filesystem::is_regular_file(std::filesystem::symlink_status(rec.path, fe))) continue;
      // No result means the file lies outside this folder, for instance because it was installed
      // while another target was set.
      const auto rest = common::paths::strip_prefix(rec.path, *folder);
      if (!rest || rest->empty()) continue;
      ++out.chains;
      // Below the folder, "Bass/Warm.adg" has two parts, so "Bass" is noted as a category;
      // "Warm.adg" alone has one part and counts as a chain only. The set keeps a category with
      // many chains from being counted more than once.
      if (std::distance(rest->begin(), rest->end()) >= 2) categories.insert(*rest->begin());
    }
    out.category_folders = static_cast<std::uint32_t>(categories.size());
  }
  out.missing = !out.exists && absent_is_missing;
  out.in_live = in_live_of(m, folder, user_library);

  const auto guide = installs::guide(lib);
  if (!guide) return std::unexpected(AppError(guide.error()));
  out.guide = guide_dto(*guide);
  // A folder that Live already lists needs no guide. Confirmed exists only in the reply; what gets
  // stored is the step from NotSeen to Later, which keeps catalogue_install_core from offering the
  // guide afterwards. A stored Done is left alone.
  if (out.in_live.state == dto::CatalogueInLiveStateDto::Listed && !user_library && *guide != installs::GuideState::Done) {
    if (*guide == installs::GuideState::NotSeen) {
      if (auto w = installs::set_guide(lib, installs::GuideState::Later); !w) return std::unexpected(AppError(w.error()));
    }
    out.guide = dto::CatalogueGuideDto::Confirmed;
  }
  // Text for display: bytes that aren't valid UTF-8 are replaced, so it need not lead back to the
  // same path.
  if (folder) out.folder = common::text::lossy_utf8(folder->native());
  return out;
}

Result<dto::CatalogueTargetDto> catalogue_target_core(const std::filesystem::path& db_path, const Machine& m) {
  auto lib = open(db_path);
  if (!lib) return std::unexpected(lib.error());
  return target_of(*lib, db_path, m);
}

// Makes the Collections folder whichever install target is set, and then describes the target that
// is set. If that is another one, the reply is about that other folder.
Result<dto::CatalogueTargetDto> catalogue_make_folder_core(const std::filesystem::path& db_path, const Machine& m) {
  auto lib = open(db_path);
  if (!lib) return std::unexpected(lib.error());
  const auto p = places(*lib, db_path, m);
  if (!p) return std::unexpected(AppError(p.error()));
  if (auto made = ::catalogue::install::make_collections_folder(*lib, p->collections_folder); !made)
    return std::unexpected(AppError::catalogue_write(made.error().message()));
  return target_of(*lib, db_path, m);
}

// An answer other than Done is stored as Later. The reply is read back from the library, so it
// shows what was stored and not just what was sent.
Result<dto::CatalogueGuideDto> catalogue_guide_answer_core(const std::filesystem::path& db_path,
                                                           dto::CatalogueGuideAnswerDto answer) {
  auto lib = open(db_path);
  if (!lib) return std::unexpected(lib.error());
  const auto state =
      answer == dto::CatalogueGuideAnswerDto::Done ? installs::GuideState::Done : installs::GuideState::Later;
  if (auto w = installs::set_guide(*lib, state); !w) return std::unexpected(AppError(w.error()));
  const auto back = installs::guide(*lib);
  if (!back) return std::unexpected(AppError(back.error()));
  return guide_dto(*back);
}

// Sorts the installer's errors into the kinds the app tells apart, keeping the message. Requests
// that can't be carried out as they stand become invalid; network, content, folder and writing
// trouble have kinds of their own.
AppError install_error(const ::catalogue::install::InstallError& e) {
  using K = ::catalogue::install::InstallError::Kind;
  const auto text = e.message();
  // There is no default case, so a compiler that checks enum switches can point out a new kind. At
  // run time such a kind would be reported as a writing error.
  switch (e.kind) {
    case K::NotListed:
    case K::Withdrawn:
    case K::AlreadyInstalled:
    case K::NotInstalled:
    case K::Unreachable:
    case K::UpToDate:
    case K::NoUserLibrary:
    case K::NoDownloads:
    case K::Changed: return AppError::invalid(text);
    case K::Fetch:
      return e.fetch.kind == http::FetchError::Kind::Offline ? AppError::catalogue_offline(text)
                                                             : AppError::catalogue_fetch(text);
    case K::Mismatch:
    case K::NotARack: return AppError::catalogue_check_failed(text);
    case K::FolderMissing: return AppError::collections_folder_missing(text);
    case K::Chain:
    case K::Library:
    case K::Io: return AppError::catalogue_write(text);
  }
  return AppError::catalogue_write(text);
}

namespace {

std::string destination_text(installs::Destination d) { return std::string(installs::destination_word(d)); }

// Live's Places are looked up by folder, so the question is asked for the file's parent. A path
// without a parent has no crumbs.
std::optional<std::vector<std::string>> crumbs_of_folder(const als_core::live_places::LivePlaces& live,
                                                         const std::filesystem::path& file) {
  if (!file.has_parent_path()) return std::nullopt;
  return live.crumbs_for(file.parent_path());
}

// Live's Places, when the machine has Live and they read.
std::optional<als_core::live_places::LivePlaces> places_read(const Machine& m) {
  if (!m.live_prefs) return std::nullopt;
  auto read = als_core::live_places::live_places_in(*m.live_prefs);
  // The variant isn't const, so that the places can be moved out of it. No Live and an unreadable
  // configuration both give an empty result, and callers can't tell them apart.
  if (auto* r = std::get_if<als_core::live_places::Read>(&read)) return std::move(r->places);
  return std::nullopt;
}

// Stores the settings one after another, stops at the first write that fails, and answers with
// what the library then holds. It does no checking of its own: set_catalogue_settings_core has to
// check the folders first.
Result<dto::CatalogueSettingsDto> write_settings(::library::Library& lib, const std::filesystem::path& db_path,
                                                 const installs::InstallTo& target,
                                                 const std::optional<std::filesystem::path>& downloads,
                                                 const dto::CatalogueSettingsInputDto& in) {
  // Changes the library's error type into AppError in one place, so that the writes below can all
  // be tested alike.
  const auto check = [](::library::Result<void> r) -> Result<void> {
    if (!r) return std::unexpected(AppError(r.error()));
    return {};
  };
  if (auto r = check(installs::set_install_to(lib, target)); !r) return std::unexpected(r.error());
  if (auto r = check(installs::set_downloads_folder(lib, downloads)); !r) return std::unexpected(r.error());
  if (auto r = check(installs::set_sort_by_category(lib, in.sort_by_category)); !r) return std::unexpected(r.error());
  if (auto r = check(installs::set_connect(lib, in.connect)); !r) return std::unexpected(r.error());
  // A value that is neither Download nor Ask falls through to Add. settings_dto maps back in the
  // same way, so both have to be extended together.
  const auto on_install = in.on_install == dto::CatalogueOnInstallDto::Download ? installs::OnInstall::Download
                          : in.on_install == dto::CatalogueOnInstallDto::Ask    ? installs::OnInstall::Ask
                                                                                : installs::OnInstall::Add;
  if (auto r = check(installs::set_on_install(lib, on_install)); !r) return std::unexpected(r.error());
  if (auto r = check(installs::set_reveal_after_download(lib, in.reveal_after_download)); !r)
    return std::unexpected(r.error());
  if (auto r = check(installs::set_auto_update(lib, in.auto_update)); !r) return std::unexpected(r.error());
  return settings_dto(lib, db_path);
}

bool blank(const std::string& text) { return common::text::trim(text).empty(); }

}  // namespace

// Describes one install for the reply: its file, whether a newer version is listed and whether
// Live shows its folder. Used both for listed items and for installs that are no longer listed.
dto::CatalogueInstallStateDto install_state_dto(const ::catalogue::install::InstallState& st, const StateContext& cx) {
  using FS = ::catalogue::install::FileState;
  dto::CatalogueInstallStateDto out;
  out.item_id = st.item_id;
  out.version = st.installed_version;
  out.path = common::paths::to_text(st.path);
  out.destination = destination_text(st.destination);
  out.changed = st.file_state == FS::Changed;
  out.gone = st.file_state == FS::Missing;
  const bool download = st.destination == installs::Destination::Downloads;
  // A copy in the downloads folder isn't offered an update, even when the listing has a newer
  // version.
  out.update_available = !download && st.listed_version && *st.listed_version > st.installed_version;
  if (cx.live) out.in_live = crumbs_of_folder(*cx.live, st.path);
  // not_in_live_yet makes sense only for an install that Live was asked about and doesn't show, so
  // downloads, an unread Live and a folder already listed leave it at its default.
  if (download || !cx.live || out.in_live) return out;
  // Once the producer said the guide is done, an install in the current
  // destination is expected to appear when Live next saves its Places.
  bool in_destination = false;
  switch (cx.install_to.kind) {
    case installs::InstallTo::Kind::Collections:
      in_destination = st.destination == installs::Destination::Collections;
      break;
    case installs::InstallTo::Kind::UserLibrary:
      in_destination = st.destination == installs::Destination::UserLibrary;
      break;
    case installs::InstallTo::Kind::Folder:
      // Destination::Folder alone isn't enough, because it also fits installs made into a folder
      // chosen earlier. The path has to lie below the folder chosen now.
      in_destination = st.destination == installs::Destination::Folder &&
                       common::paths::starts_with(st.path, cx.install_to.folder);
      break;
  }
  // With the guide done, an install in the current folder gives false, while one left in a former
  // folder gives true. With the guide not done, both give true.
  out.not_in_live_yet = !(cx.guide == installs::GuideState::Done && in_destination);
  return out;
}

// Installs one item from the kept manifest and reports where the file went. The gate runs before
// the folders are worked out, so a user who isn't connected hears about that first.
Result<dto::CatalogueInstalledDto> catalogue_install_core(const std::filesystem::path& db_path, http::Http& network,
                                                          const Source& source, const Machine& m,
                                                          const std::string& item_id, bool download, std::int64_t now) {
  auto lib = open(db_path);
  if (!lib) return std::unexpected(lib.error());
  auto act = kept_to_act_on(*lib, db_path, source);
  if (!act) return std::unexpected(act.error());
  const auto p = places(*lib, db_path, m);
  if (!p) return std::unexpected(AppError(p.error()));
  const auto done = ::catalogue::install::install(*lib, source.http(network), act->first, act->second.manifest, *p,
                                                  item_id, download, now);
  if (!done) return std::unexpected(install_error(done.error()));

  dto::CatalogueInstalledDto out;
  out.item_id = item_id;
  out.path = common::paths::to_text(done->path);
  out.file_name = done->file_name;
  out.renamed = done->name_differs;
  out.destination = destination_text(done->destination);
  if (const auto live = places_read(m)) out.in_live = crumbs_of_folder(*live, done->path);
  // Only these two destinations may need the guide; an install into the User Library or the
  // downloads folder leaves the guide state untouched.
  if (done->destination == installs::Destination::Collections || done->destination == installs::Destination::Folder) {
    const auto guide = installs::guide(*lib);
    if (!guide) return std::unexpected(AppError(guide.error()));
    // The state moves to Later before the reply goes out, so the guide is offered after one
    // install at most. The step is taken even when Live already lists the folder, in which case
    // the guide isn't shown.
    if (*guide == installs::GuideState::NotSeen) {
      if (auto w = installs::set_guide(*lib, installs::GuideState::Later); !w) return std::unexpected(AppError(w.error()));
      out.show_guide = !out.in_live;
    }
  }
  return out;
}

// Brings one installed item to the kept manifest's version. Like the install it needs a
// configured, connected and loaded catalogue, and it doesn't refresh that catalogue first.
Result<dto::CatalogueUpdatedDto> catalogue_update_core(const std::filesystem::path& db_path, http::Http& network,
                                                       const Source& source, const Machine& m,
                                                       const std::string& item_id, std::int64_t now) {
  auto lib = open(db_path);
  if (!lib) return std::unexpected(lib.error());
  auto act = kept_to_act_on(*lib, db_path, source);
  if (!act) return std::unexpected(act.error());
  const auto p = places(*lib, db_path, m);
  if (!p) return std::unexpected(AppError(p.error()));
  const auto done =
      ::catalogue::install::update(*lib, source.http(network), act->first, act->second.manifest, *p, item_id, now);
  if (!done) return std::unexpected(install_error(done.error()));
  using K = ::catalogue::install::Updated::Kind;
  dto::CatalogueUpdatedDto out;
  switch (done->kind) {
    case K::Replaced:
      out.kind = dto::CatalogueUpdateKindDto::Replaced;
      out.path = common::paths::to_text(done->path);
      break;
    // Two files come back here: the new one as the path, and the one that was there before as
    // yours. In the other cases a single path is enough.
    case K::Beside:
      out.kind = dto::CatalogueUpdateKindDto::BesideYours;
      out.path = common::paths::to_text(done->new_path);
      out.yours = common::paths::to_text(done->path);
      break;
    case K::Reinstalled:
      out.kind = dto::CatalogueUpdateKindDto::Reinstalled;
      out.path = common::paths::to_text(done->path);
      break;
  }
  return out;
}

// Takes neither a source nor a client, so an install can be removed while disconnected or with no
// catalogue loaded.
Result<dto::CatalogueRemovedDto> catalogue_remove_core(const std::filesystem::path& db_path, const std::string& item_id) {
  auto lib = open(db_path);
  if (!lib) return std::unexpected(lib.error());
  const auto done = ::catalogue::install::remove(*lib, item_id);
  if (!done) return std::unexpected(install_error(done.error()));
  dto::CatalogueRemovedDto out;
  // The outer layer is the error, checked above; the inner one is an optional path. A removal
  // without a path still succeeds and leaves the field empty.
  if (*done) out.path = common::paths::to_text(**done);
  return out;
}

// Lists what is installed from the library's records alone. The null manifest means there are no
// listings to compare with, so this also works without a catalogue.
Result<std::vector<dto::CatalogueInstalledChainDto>> catalogue_installed_core(const std::filesystem::path& db_path) {
  using FS = ::catalogue::install::FileState;
  auto lib = open(db_path);
  if (!lib) return std::unexpected(lib.error());
  const auto states = ::catalogue::install::install_states(*lib, nullptr);
  if (!states) return std::unexpected(AppError(states.error()));
  std::vector<dto::CatalogueInstalledChainDto> out;
  for (const auto& st : *states) {
    dto::CatalogueInstalledChainDto c;
    c.item_id = st.item_id;
    // The title is the file name without its extension, so "Warm Bus.adg" becomes "Warm Bus". A
    // path without a file name falls back to the item's id.
    c.title = st.path.has_filename() ? common::text::lossy_utf8(st.path.stem().native()) : st.item_id;
    c.path = common::paths::to_text(st.path);
    c.state = st.file_state == FS::Unchanged ? "as_written" : st.file_state == FS::Changed ? "changed" : "gone";
    out.push_back(std::move(c));
  }
  return out;
}

// The reading side of the settings, which write_settings also uses for its reply. The folder is
// filled in only when a folder is the target, whereas the Collections folder is reported for each
// target.
Result<dto::CatalogueSettingsDto> settings_dto(::library::Library& lib, const std::filesystem::path& db_path) {
  const auto s = installs::settings(lib);
  if (!s) return std::unexpected(AppError(s.error()));
  dto::CatalogueSettingsDto out;
  switch (s->install_to.kind) {
    case installs::InstallTo::Kind::Collections: out.install_to = dto::CatalogueInstallToDto::Collections; break;
    case installs::InstallTo::Kind::UserLibrary: out.install_to = dto::CatalogueInstallToDto::UserLibrary; break;
    case installs::InstallTo::Kind::Folder:
      out.install_to = dto::CatalogueInstallToDto::Folder;
      out.folder = common::paths::to_text(s->install_to.folder);
      break;
  }
  out.sort_by_category = s->sort_by_category;
  out.downloads_folder = s->downloads_folder;
  out.connect = s->connect;
  out.collections_folder = common::paths::to_text(installs::collections_folder(db_path));
  out.on_install = s->on_install == installs::OnInstall::Download ? dto::CatalogueOnInstallDto::Download
                   : s->on_install == installs::OnInstall::Ask    ? dto::CatalogueOnInstallDto::Ask
                                                                  : dto::CatalogueOnInstallDto::Add;
  out.reveal_after_download = s->reveal_after_download;
  out.auto_update = s->auto_update;
  return out;
}

Result<dto::CatalogueSettingsDto> catalogue_settings_core(const std::filesystem::path& db_path) {
  auto lib = open(db_path);
  if (!lib) return std::unexpected(lib.error());
  return settings_dto(*lib, db_path);
}

// Checks the whole input before the first write, so a refused folder leaves the stored settings as
// they were.
Result<dto::CatalogueSettingsDto> set_catalogue_settings_core(const std::filesystem::path& db_path,
                                                              const dto::CatalogueSettingsInputDto& in) {
  auto lib = open(db_path);
  if (!lib) return std::unexpected(lib.error());
  installs::InstallTo target;
  switch (in.install_to) {
    case dto::CatalogueInstallToDto::Collections: target.kind = installs::InstallTo::Kind::Collections; break;
    case dto::CatalogueInstallToDto::UserLibrary: target.kind = installs::InstallTo::Kind::UserLibrary; break;
    case dto::CatalogueInstallToDto::Folder:
      if (!in.folder || blank(*in.folder)) return std::unexpected(AppError::invalid("Choose a folder first."));
      target = {installs::InstallTo::Kind::Folder, std::filesystem::path(*in.folder)};
      break;
  }
  // A blank downloads folder is the same as none: the empty value is passed on to be stored in
  // place of the former choice.
  std::optional<std::filesystem::path> downloads;
  if (in.downloads_folder && !blank(*in.downloads_folder)) downloads = std::filesystem::path(*in.downloads_folder);

  const auto current = installs::settings(*lib);
  if (!current) return std::unexpected(AppError(current.error()));
  std::vector<std::filesystem::path> to_check;
  // Only a folder that differs from the stored one is checked. With a chosen folder on a drive
  // that is unplugged, the user can still change the other settings, since the unchanged folder
  // isn't looked at again.
  if (target.kind == installs::InstallTo::Kind::Folder &&
      (current->install_to.kind != installs::InstallTo::Kind::Folder ||
       !common::paths::equal(current->install_to.folder, target.folder)))
    to_check.push_back(target.folder);
  if (downloads && (!current->downloads_folder || !common::paths::equal(*current->downloads_folder, *downloads)))
    to_check.push_back(*downloads);
  for (const auto& folder : to_check) {
    // Only an absolute path: a relative one would be read against wherever
    // the program happened to start.
    std::error_code ec;
    if (!folder.is_absolute() || !std::filesystem::is_directory(folder, ec)) return std::unexpected(chains::not_a_folder(folder));
  }
  return write_settings(*lib, db_path, target, downloads, in);
}

// Changes the switch and nothing else; no refresh starts here. Turning it on without a kept copy
// therefore answers NotLoaded until a refresh has run.
Result<dto::CatalogueStatusDto> catalogue_connect_core(const std::filesystem::path& db_path, const Source& source,
                                                       bool on) {
  auto lib = open(db_path);
  if (!lib) return std::unexpected(lib.error());
  if (auto w = installs::set_connect(*lib, on); !w) return std::unexpected(AppError(w.error()));
  return status_of(*lib, db_path, source);
}

// Updates installs without being asked for a particular one. Being switched off, disconnected or
// without a catalogue gives an empty reply and not an error, unlike the commands that go through
// kept_to_act_on.
Result<dto::CatalogueAutoUpdatedDto> catalogue_auto_update_core(const std::filesystem::path& db_path,
                                                                http::Http& network, const Source& source,
                                                                const Machine& m, std::int64_t now) {
  auto lib = open(db_path);
  if (!lib) return std::unexpected(lib.error());
  dto::CatalogueAutoUpdatedDto out;
  const auto s = installs::settings(*lib);
  if (!s) return std::unexpected(AppError(s.error()));
  if (!s->connect || !s->auto_update) return out;
  const auto endpoint = source.endpoint();
  const auto copy = kept(db_path, source);
  if (!endpoint || !copy) return out;
  const auto p = places(*lib, db_path, m);
  if (!p) return std::unexpected(AppError(p.error()));
  auto done = ::catalogue::install::auto_update(*lib, source.http(network), *endpoint, copy->manifest, *p, now);
  if (!done) return std::unexpected(install_error(done.error()));
  out.updated = std::move(done->updated);
  // Reported apart from the updated ones, so the caller can tell which installs were kept and not
  // replaced.
  out.kept_yours = std::move(done->kept);
  return out;
}

// Reads a timestamp such as 2024-03-01T00:00:00Z into seconds since 1970, by fixed positions. Text
// that doesn't fit gives no value.
std::optional<std::int64_t> seconds_of(std::string_view text) {
  // The part up to the seconds takes 19 characters, and at least one more has to follow. This
  // check also keeps the indexing and the substr calls below within the text.
  if (text.size() < 20 || text[4] != '-' || text[7] != '-' || text[10] != 'T') return std::nullopt;
  // Reads a number of fixed width and refuses anything but digits after an optional sign. With
  // four characters at most, the value can't overflow.
  const auto field = [&](std::size_t at, std::size_t width) -> std::optional<std::int64_t> {
    std::string_view f = text.substr(at, width);
    bool negative = false;
    if (!f.empty() && (f.front() == '+' || f.front() == '-')) {
      negative = f.front() == '-';
      f.remove_prefix(1);
    }
    if (f.empty()) return std::nullopt;
    std::int64_t v = 0;
    for (const char c : f) {
      if (c < '0' || c > '9') return std::nullopt;
      v = v * 10 + (c - '0');
    }
    return negative ? -v : v;
  };
  const auto y = field(0, 4), mo = field(5, 2), d = field(8, 2), h = field(11, 2), mi = field(14, 2), s = field(17, 2);
  if (!y || !mo || !d || !h || !mi || !s) return std::nullopt;
  // Days from the civil date, years counted from March in eras of 400 years.
  const std::int64_t year = *y - (*mo <= 2 ? 1 : 0);
  // Division in C++ rounds towards zero, so years below zero are shifted first to round down. Year
  // -1 gives (-1 - 399) / 400 = -1 and then a year of era of 399, which keeps that value between 0
  // and 399.
  const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
  const std::int64_t yoe = year - era * 400;
  // The day within a year that starts in March, so a leap day falls at the very end. 1 March gives
  // (0 + 2) / 5 + 0 = 0; 1 January is month 10 and gives (1530 + 2) / 5 + 0 = 306.
  const std::int64_t doy = (153 * (*mo + (*mo > 2 ? -3 : 9)) + 2) / 5 + *d - 1;
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // An era of 400 years has 146097 days, and the subtraction makes 1 January 1970 day 0. For 1
  // March 2024 the era is 5 and the day of the era 8766, so 730485 + 8766 - 719468 = 19783.
  const std::int64_t days = era * 146097 + doe - 719468;
  // For midnight at the start of that day, 19783 * 86400 = 1709251200.
  return days * 86400 + *h * 3600 + *mi * 60 + *s;
}

// The manifest's own address comes first, but only with https; another scheme is passed over as if
// none were given. Next comes the download page of a known vendor, and an empty page there counts
// as none.
std::optional<std::string> maker_page_of(const ::catalogue::manifest::PluginNeed& need) {
  if (need.url && need.url->starts_with("https://")) return *need.url;
  if (need.vendor) {
    if (const auto* v = plugin_db::vendors::match_vendor(*need.vendor); v && !v->download_page.empty())
      return std::string(v->download_page);
  }
  return std::nullopt;
}

// Turns the manifest's diagram into lanes of devices. Racks hold chains of their own, so the
// function calls itself for them and the reply nests as deeply as the manifest does.
std::vector<dto::CatalogueLaneDto> lanes_dto(const std::vector<::catalogue::manifest::DiagramChain>& chains) {
  namespace m = ::catalogue::manifest;
  std::vector<dto::CatalogueLaneDto> out;
  for (const auto& chain : chains) {
    dto::CatalogueLaneDto lane;
    lane.name = chain.name;
    for (const auto& d : chain.devices) {
      dto::CatalogueDeviceDto dev;
      if (const auto* live = std::get_if<m::DiagramDevice::Live>(&d.value)) {
        dev.device = dto::CatalogueDeviceDto::Kind::Live;
        dev.device_class = live->class_name;
        dev.name = live->name;
      } else if (const auto* plugin = std::get_if<m::DiagramDevice::Plugin>(&d.value)) {
        dev.device = dto::CatalogueDeviceDto::Kind::Plugin;
        dev.key = plugin->key;
      } else if (const auto* rack = std::get_if<m::DiagramDevice::Rack>(&d.value)) {
        dev.device = dto::CatalogueDeviceDto::Kind::Rack;
        dev.kind = std::string(m::text_of(rack->kind));
        dev.name = rack->name;
        // The recursion ends at a rack without chains, where the loop has nothing to do and an
        // empty list comes back.
        dev.chains = lanes_dto(rack->chains);
      }
      lane.devices.push_back(std::move(dev));
    }
    out.push_back(std::move(lane));
  }
  return out;
}

namespace {

std::string format_word(::catalogue::manifest::PluginFormat f) {
  switch (f.value) {
    case ::catalogue::manifest::PluginFormat::vst3: return "VST3";
    case ::catalogue::manifest::PluginFormat::vst2: return "VST2";
    case ::catalogue::manifest::PluginFormat::audio_unit: return "AU";
  }
  // A format without a word of its own gives empty text and not an error.
  return "";
}

}  // namespace

// Puts together all that the app shows for one item: the manifest's text, what this computer has
// of the needed plug-ins and Live, and the install state. It reads only what it is given, so the
// caller can use the same lists for all items.
dto::CatalogueItemDto item_dto(const ::catalogue::manifest::Manifest& manifest, const ::catalogue::manifest::Item& item,
                               const plugin_db::catalog::PluginCatalog& plugins, const std::vector<std::string>& lives,
                               const std::vector<::catalogue::install::InstallState>& states, const StateContext& context,
                               std::int64_t now) {
  namespace nd = ::catalogue::needs;
  const auto needs = nd::needs(item, plugins, lives);
  dto::CatalogueItemDto out;
  out.id = item.id;
  out.version = item.version;
  out.title = item.title;
  out.description = item.description;
  out.category = item.category;
  if (const auto* c = manifest.category(item.category)) out.category_title = c->title;
  out.tags = item.tags;
  out.kind = std::string(::catalogue::manifest::text_of(item.kind));
  out.changelog = item.changelog;
  out.published_at = item.published_at;
  out.updated_at = item.updated_at;
  // The span is 14 days in seconds (14 * 86400). An item published 1209599 seconds ago is new, one
  // of 1209600 seconds isn't, and neither is one dated in the future. An unreadable date leaves
  // the flag at its default.
  if (const auto t = seconds_of(item.published_at)) out.is_new = now - *t >= 0 && now - *t < 1209600;
  for (const auto& st : needs.plugins) {
    dto::CataloguePluginDto p;
    p.key = st.need.key;
    p.name = st.need.name;
    p.vendor = st.need.vendor;
    if (st.format) p.format = format_word(*st.format);
    if (std::holds_alternative<nd::Have::Installed>(st.have.value)) {
      p.have = dto::CatalogueHaveDto::Installed;
    } else if (const auto* o = std::get_if<nd::Have::OtherFormats>(&st.have.value)) {
      p.have = dto::CatalogueHaveDto::OtherFormat;
      for (const auto f : o->formats) p.other_formats.push_back(format_word(f));
    } else {
      p.have = dto::CatalogueHaveDto::Missing;
    }
    // Says only that a page exists. The address itself stays out of the reply;
    // catalogue_open_maker works it out again with the same function.
    p.has_page = maker_page_of(st.need).has_value();
    out.plugins.push_back(std::move(p));
  }
  out.plugins_missing = needs.missing;
  out.plugins_other_format = needs.other_formats;
  // Major and minor become text, so the pair 12 and 1 reads "12.1". Without a requirement the
  // field stays empty.
  if (needs.live_needed) out.live.needs = fmt::format("{}.{}", needs.live_needed->first, needs.live_needed->second);
  out.live.newest_here = needs.newest_live;
  out.live.fit = needs.live_fit == nd::LiveFit::Fits     ? dto::CatalogueLiveFitDto::Fits
                 : needs.live_fit == nd::LiveFit::TooOld ? dto::CatalogueLiveFitDto::NeedsNewer
                                                         : dto::CatalogueLiveFitDto::Unknown;
  out.max_for_live = needs.max_for_live;
  out.has_cover = item.cover.has_value();
  for (const auto& p : item.previews) out.previews.push_back({p.label, p.seconds});
  if (const auto* rack = item.rack()) out.size = rack->size;
  out.devices = item.devices.count;
  out.chains = item.devices.chains;
  if (item.chain) out.diagram = dto::CatalogueDiagramDto{lanes_dto(item.chain->chains)};
  out.license = item.license;
  // A licence the manifest has no text for still goes out by its name, with the text left empty.
  if (const auto it = manifest.licenses.find(item.license); it != manifest.licenses.end()) out.license_text = it->second;
  for (const auto& st : states)
    if (st.item_id == item.id) {
      out.installed = install_state_dto(st, context);
      // The first state with this id is the one shown, so an item carries at most one install.
      break;
    }
  return out;
}

// Builds the whole listing from the kept copy, without a request. A disconnected user or a
// catalogue not loaded gets an empty listing and not an error.
Result<dto::CatalogueItemsDto> catalogue_items_core(const std::filesystem::path& db_path, const Source& source,
                                                    const plugin_db::catalog::PluginCatalog& plugins,
                                                    const std::vector<std::string>& lives,
                                                    const als_core::live_places::PlacesRead& live, std::int64_t now) {
  auto lib = open(db_path);
  if (!lib) return std::unexpected(lib.error());
  dto::CatalogueItemsDto out;
  const auto s = installs::settings(*lib);
  if (!s) return std::unexpected(AppError(s.error()));
  if (!s->connect) return out;
  const auto copy = kept(db_path, source);
  if (!copy) return out;
  const auto& manifest = copy->manifest;
  const auto states = ::catalogue::install::install_states(*lib, &manifest);
  if (!states) return std::unexpected(AppError(states.error()));
  const auto guide = installs::guide(*lib);
  if (!guide) return std::unexpected(AppError(guide.error()));
  const auto again = installs::settings(*lib);
  if (!again) return std::unexpected(AppError(again.error()));
  // What the install states are judged against: the current target, Live's Places and the guide.
  // Live stays empty unless its Places could be read, and install_state_dto then makes no claim
  // about them.
  StateContext context{again->install_to, std::nullopt, *guide};
  if (const auto* r = std::get_if<als_core::live_places::Read>(&live)) context.live = r->places;

  for (const auto& c : manifest.categories)
    out.categories.push_back({c.id, c.title, c.order, c.description, c.cover.has_value()});
  // Stable, so categories with the same order number keep the sequence they have in the manifest.
  std::stable_sort(out.categories.begin(), out.categories.end(),
                   [](const auto& a, const auto& b) { return a.order < b.order; });
  for (const auto& item : manifest.items)
    out.items.push_back(item_dto(manifest, item, plugins, lives, *states, context, now));
  if (manifest.featured)
    out.featured = dto::CatalogueFeaturedDto{manifest.featured->title, manifest.featured->subtitle, manifest.featured->items};
  // Installs flagged as not listed go into a list of their own, so the user can still see them.
  for (const auto& st : *states)
    if (st.not_listed) out.no_longer_listed.push_back(install_state_dto(st, context));
  out.has_banner = manifest.banner.has_value();
  return out;
}

// Being offline and a failed check keep their own error kinds, as in install_error. Other fetch
// errors, however, are reported as invalid here.
AppError media_error(const ::catalogue::media::MediaError& e) {
  using K = ::catalogue::media::MediaError::Kind;
  switch (e.kind) {
    case K::Fetch:
      if (e.fetch.kind == http::FetchError::Kind::Offline) return AppError::catalogue_offline(e.message());
      return AppError::invalid(e.message());
    case K::Mismatch: return AppError::catalogue_check_failed(e.message());
    case K::NotListed:
    case K::Io: return AppError::invalid(e.message());
  }
  return AppError::invalid(e.message());
}

// Fetches one picture or preview of a chain and returns the path of the cached file. The word
// "cover" is reserved; any other word is passed on as the preview asked for.
Result<std::filesystem::path> chain_media(http::Http& http, const cfg::Endpoint& endpoint,
                                          const std::filesystem::path& cache,
                                          const ::catalogue::manifest::Manifest& manifest, std::string_view item_id,
                                          std::string_view what) {
  const auto* item = manifest.item(item_id);
  if (!item) return std::unexpected(AppError::invalid("That chain isn't in Collections."));
  if (what == "cover") {
    auto got = ::catalogue::media::cover(http, endpoint, cache, *item);
    if (!got) return std::unexpected(media_error(got.error()));
    // An empty result inside a successful one means the item has no cover, which gets a message
    // different from that of a failed fetch.
    if (!*got) return std::unexpected(AppError::invalid("That chain has no cover."));
    return std::move(**got);
  }
  auto got = ::catalogue::media::preview(http, endpoint, cache, *item, what);
  if (!got) return std::unexpected(media_error(got.error()));
  return std::move(*got);
}

namespace {

// The cached file's name, when it is text.
std::optional<std::string> file_name_of(const std::filesystem::path& path) {
  const auto name = path.filename().native();
  // The name goes out as text in a reply, so a name that isn't valid UTF-8 is treated as having
  // none.
  if (name.empty() || !common::text::is_valid_utf8(name)) return std::nullopt;
  return name;
}

}  // namespace

// Gets one picture or preview into the cache and answers with the file's name, without its folder.
// The word in what decides how item_id is read: as a category's id, as nothing for the banner, or
// as a chain's id.
Result<dto::CatalogueMediaDto> catalogue_media_core(const std::filesystem::path& db_path, http::Http& network,
                                                    const Source& source, const std::filesystem::path& cache,
                                                    const std::string& item_id, const std::string& what) {
  // Declared outside the block so that it outlives the library. The block ends before anything is
  // fetched, so the database isn't held open during a download that may take long.
  std::pair<cfg::Endpoint, KeptCopy> act;
  {
    auto lib = open(db_path);
    if (!lib) return std::unexpected(lib.error());
    auto a = kept_to_act_on(*lib, db_path, source);
    if (!a) return std::unexpected(a.error());
    act = std::move(*a);
  }
  const auto& [endpoint, copy] = act;
  auto& http = source.http(network);
  std::filesystem::path path;
  if (what == "category-cover") {
    const auto* category = copy.manifest.category(item_id);
    if (!category) return std::unexpected(AppError::invalid("That genre isn't in Collections."));
    auto got = ::catalogue::media::category_cover(http, endpoint, cache, *category);
    if (!got) return std::unexpected(media_error(got.error()));
    if (!*got) return std::unexpected(AppError::invalid("That genre has no cover."));
    path = std::move(**got);
  } else if (what == "banner") {
    // The banner belongs to the whole catalogue, so an id sent along with it is refused and not
    // silently ignored.
    if (!item_id.empty()) return std::unexpected(AppError::invalid("Ask for the banner without a chain."));
    auto got = ::catalogue::media::banner(http, endpoint, cache, copy.manifest);
    if (!got) return std::unexpected(media_error(got.error()));
    if (!*got) return std::unexpected(AppError::invalid("Collections has no banner right now."));
    path = std::move(**got);
  } else {
    auto got = chain_media(http, endpoint, cache, copy.manifest, item_id, what);
    if (!got) return std::unexpected(got.error());
    path = std::move(*got);
  }
  auto name = file_name_of(path);
  if (!name) return std::unexpected(AppError::other("a cached file with no name"));
  return dto::CatalogueMediaDto{std::move(*name)};
}

// Fetches several covers in one call. A cover that is missing or can't be fetched leaves its entry
// without a file, so one failure doesn't cost the caller the others.
Result<std::vector<dto::CatalogueCoverDto>> catalogue_covers_core(const std::filesystem::path& db_path,
                                                                  http::Http& network, const Source& source,
                                                                  const std::filesystem::path& cache,
                                                                  const std::vector<std::string>& item_ids) {
  std::pair<cfg::Endpoint, KeptCopy> act;
  {
    auto lib = open(db_path);
    if (!lib) return std::unexpected(lib.error());
    // Counts the ids as sent, before repeats are dropped: one id repeated more often than the
    // limit allows is refused too.
    if (item_ids.size() > kMaxCovers)
      return std::unexpected(AppError::invalid(fmt::format("Ask for at most {} covers at once.", kMaxCovers)));
    auto a = kept_to_act_on(*lib, db_path, source);
    if (!a) return std::unexpected(a.error());
    act = std::move(*a);
  }
  const auto& [endpoint, copy] = act;
  auto& http = source.http(network);
  std::vector<dto::CatalogueCoverDto> out;
  std::set<std::string> seen;
  for (const auto& id : item_ids) {
    // Repeats are dropped and the first order is kept: a, b, a gives entries for a and b. The
    // reply can be shorter than the request, so entries have to be matched by id and not by
    // position.
    if (!seen.insert(id).second) continue;
    dto::CatalogueCoverDto entry{id, std::nullopt};
    // An id the manifest doesn't know still gets an entry, with no file.
    if (const auto* item = copy.manifest.item(id)) {
      if (auto got = ::catalogue::media::cover(http, endpoint, cache, *item); got && *got)
        entry.file = file_name_of(**got);
    }
    out.push_back(std::move(entry));
  }
  return out;
}

// Finds the page for one plug-in of one item. An unknown item, an unknown key and a maker without
// a page all give the same message.
Result<std::string> catalogue_maker_page_core(const std::filesystem::path& db_path, const Source& source,
                                              const std::string& item_id, const std::string& key) {
  auto lib = open(db_path);
  if (!lib) return std::unexpected(lib.error());
  auto act = kept_to_act_on(*lib, db_path, source);
  if (!act) return std::unexpected(act.error());
  const auto none = AppError::invalid("Collections has no page for that maker.");
  const auto* item = act->second.manifest.item(item_id);
  if (!item) return std::unexpected(none);
  for (const auto& need : item->requires_.plugins) {
    if (need.key != key) continue;
    if (auto page = maker_page_of(need)) return std::move(*page);
    // Keys are taken as unique within an item: once the key matches, later entries aren't tried,
    // even if the first has no page.
    break;
  }
  return std::unexpected(none);
}

// A clock set before 1970 gives 0 and not a negative time.
std::int64_t now_seconds() {
  const auto s = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch());
  return s.count() < 0 ? 0 : s.count();
}

namespace {
namespace table {

using dispatch::ArgType;
using dispatch::Args;
using dispatch::Body;
using dispatch::Context;
using dispatch::Json;
using dispatch::Reply;
using entry::async;

// Whether the catalogue is ready, refreshing it, the install target and the guide.
void add_status_commands(std::vector<dispatch::Command>& t) {
  // The pattern for the whole table: the handler copies what it needs out of the Context, and the
  // body holds those copies. The body may run after the handler has returned, so it mustn't hold a
  // reference to the Context.
  t.push_back(async("catalogue_status", "CatalogueStatusDto",
                    [](Context& c, const Args&) -> std::expected<Body, AppError> {
                      return Body([db = c.state->db_path]() -> Reply {
                        return entry::to_reply(catalogue_status_core(db, Source::for_commands()));
                      });
                    }));
  t.push_back(async(
      "catalogue_refresh", "CatalogueRefreshDto",
      [](Context& c, const Args& a) -> std::expected<Body, AppError> {
        // The parse result is used without a check, so the words declared for the argument below
        // must all be ones the parser accepts.
        return Body([db = c.state->db_path,
                     reason = *dto::parse_catalogue_refresh_reason(a.get("reason").get<std::string>())]() -> Reply {
          // Made inside the body, so the client lives exactly as long as the core call that holds
          // a reference to it.
          http::NetworkHttp network;
          return entry::to_reply(catalogue_refresh_core(db, network, Source::for_commands(), reason, now_seconds()));
        });
      },
      {{"reason", ArgType::dto("CatalogueRefreshReasonDto", dispatch::enumeration(dto::catalogue_refresh_reason_words()))}}));
  t.push_back(async("catalogue_target", "CatalogueTargetDto",
                    [](Context& c, const Args&) -> std::expected<Body, AppError> {
                      // machine() runs in the handler, while the Context is at hand. The body gets
                      // the finished paths and no pointer to the shell.
                      return Body([db = c.state->db_path, m = machine(c.shell)]() -> Reply {
                        return entry::to_reply(catalogue_target_core(db, m));
                      });
                    }));
  t.push_back(async("catalogue_make_folder", "CatalogueTargetDto",
                    [](Context& c, const Args&) -> std::expected<Body, AppError> {
                      return Body([db = c.state->db_path, m = machine(c.shell)]() -> Reply {
                        return entry::to_reply(catalogue_make_folder_core(db, m));
                      });
                    }));
  t.push_back(async(
      "catalogue_guide_answer", "CatalogueGuideDto",
      [](Context& c, const Args& a) -> std::expected<Body, AppError> {
        return Body([db = c.state->db_path,
                     answer = *dto::parse_catalogue_guide_answer(a.get("answer").get<std::string>())]() -> Reply {
          return entry::to_reply(catalogue_guide_answer_core(db, answer));
        });
      },
      {{"answer", ArgType::dto("CatalogueGuideAnswerDto", dispatch::enumeration(dto::catalogue_guide_answer_words()))}}));
}

// Installing, updating and removing catalogue racks, and the installed ones.
void add_install_commands(std::vector<dispatch::Command>& t) {
  t.push_back(async(
      "catalogue_install", "CatalogueInstalledDto",
      [](Context& c, const Args& a) -> std::expected<Body, AppError> {
        return Body([db = c.state->db_path, m = machine(c.shell), id = a.get("itemId").get<std::string>(),
                     download = a.get("download").get<bool>()]() -> Reply {
          http::NetworkHttp network;
          return entry::to_reply(
              catalogue_install_core(db, network, Source::for_commands(), m, id, download, now_seconds()));
        });
      },
      {{"itemId", ArgType::string()}, {"download", ArgType::boolean()}}));
  t.push_back(async(
      "catalogue_update", "CatalogueUpdatedDto",
      [](Context& c, const Args& a) -> std::expected<Body, AppError> {
        return Body([db = c.state->db_path, m = machine(c.shell), id = a.get("itemId").get<std::string>()]() -> Reply {
          http::NetworkHttp network;
          return entry::to_reply(catalogue_update_core(db, network, Source::for_commands(), m, id, now_seconds()));
        });
      },
      {{"itemId", ArgType::string()}}));
  t.push_back(async(
      "catalogue_remove", "CatalogueRemovedDto",
      [](Context& c, const Args& a) -> std::expected<Body, AppError> {
        return Body([db = c.state->db_path, id = a.get("itemId").get<std::string>()]() -> Reply {
          return entry::to_reply(catalogue_remove_core(db, id));
        });
      },
      {{"itemId", ArgType::string()}}));
  t.push_back(async("catalogue_installed", "array of CatalogueInstalledChainDto",
                    [](Context& c, const Args&) -> std::expected<Body, AppError> {
                      return Body([db = c.state->db_path]() -> Reply {
                        return entry::to_reply(catalogue_installed_core(db));
                      });
                    }));
}

// The catalogue settings, connecting and automatic updates.
void add_settings_commands(std::vector<dispatch::Command>& t) {
  t.push_back(async("catalogue_settings", "CatalogueSettingsDto",
                    [](Context& c, const Args&) -> std::expected<Body, AppError> {
                      return Body([db = c.state->db_path]() -> Reply {
                        return entry::to_reply(catalogue_settings_core(db));
                      });
                    }));
  t.push_back(async(
      "set_catalogue_settings", "CatalogueSettingsDto",
      [](Context& c, const Args& a) -> std::expected<Body, AppError> {
        // The settings are turned into their DTO in the handler, so the body owns its input and
        // doesn't depend on the argument list still being there.
        return Body([db = c.state->db_path, in = dto::CatalogueSettingsInputDto::from_arg(a.get("settings"))]() -> Reply {
          return entry::to_reply(set_catalogue_settings_core(db, in));
        });
      },
      {{"settings", ArgType::dto("CatalogueSettingsInputDto", dto::CatalogueSettingsInputDto::read_arg)}}));
  t.push_back(async(
      "catalogue_connect", "CatalogueStatusDto",
      [](Context& c, const Args& a) -> std::expected<Body, AppError> {
        return Body([db = c.state->db_path, on = a.get("on").get<bool>()]() -> Reply {
          return entry::to_reply(catalogue_connect_core(db, Source::for_commands(), on));
        });
      },
      {{"on", ArgType::boolean()}}));
  t.push_back(async("catalogue_auto_update", "CatalogueAutoUpdatedDto",
                    [](Context& c, const Args&) -> std::expected<Body, AppError> {
                      return Body([db = c.state->db_path, m = machine(c.shell)]() -> Reply {
                        http::NetworkHttp network;
                        return entry::to_reply(
                            catalogue_auto_update_core(db, network, Source::for_commands(), m, now_seconds()));
                      });
                    }));
}

// The catalogue's items, their pictures and previews, and the makers' pages.
void add_item_commands(std::vector<dispatch::Command>& t) {
  t.push_back(async("catalogue_items", "CatalogueItemsDto",
                    [](Context& c, const Args&) -> std::expected<Body, AppError> {
                      // The plug-in catalog's holder is captured, not the catalog itself, so the
                      // body uses whatever has been published by the time it runs.
                      return Body([db = c.state->db_path, shared = c.state->plugin_catalog]() -> Reply {
                        // The published plug-in catalog, else one loaded for this call only.
                        auto plugins = shared->published();
                        // The library opened here closes before the listing starts, and
                        // catalogue_items_core then opens its own.
                        if (!plugins) {
                          auto lib = open(db);
                          if (!lib) return std::unexpected(lib.error());
                          plugins = std::make_shared<const plugin_db::catalog::PluginCatalog>(
                              ::library::plugin_catalog::load(lib->conn()).catalog);
                        }
                        // Live's Places and the installed versions are read afresh on each call,
                        // so a change on the computer shows in the next listing.
                        const auto live = als_core::live_places::live_places();
                        const auto lives = lives_here(platform::system_roots::applications_root());
                        return entry::to_reply(
                            catalogue_items_core(db, Source::for_commands(), *plugins, lives, live, now_seconds()));
                      });
                    }));
  t.push_back(async(
      "catalogue_media", "CatalogueMediaDto",
      [](Context& c, const Args& a) -> std::expected<Body, AppError> {
        return Body([db = c.state->db_path, cache = catalogue_scheme::cache_dir(c.shell),
                     id = a.get("itemId").get<std::string>(), what = a.get("what").get<std::string>()]() -> Reply {
          http::NetworkHttp network;
          return entry::to_reply(catalogue_media_core(db, network, Source::for_commands(), cache, id, what));
        });
      },
      {{"itemId", ArgType::string()}, {"what", ArgType::string()}}));
  t.push_back(async(
      "catalogue_covers", "array of CatalogueCoverDto",
      [](Context& c, const Args& a) -> std::expected<Body, AppError> {
        return Body([db = c.state->db_path, cache = catalogue_scheme::cache_dir(c.shell),
                     ids = a.get("itemIds").get<std::vector<std::string>>()]() -> Reply {
          http::NetworkHttp network;
          return entry::to_reply(catalogue_covers_core(db, network, Source::for_commands(), cache, ids));
        });
      },
      {{"itemIds", ArgType::array_of(ArgType::string())}}));
  t.push_back(async(
      "catalogue_open_maker", "null",
      [](Context& c, const Args& a) -> std::expected<Body, AppError> {
        return Body([db = c.state->db_path, id = a.get("itemId").get<std::string>(),
                     key = a.get("key").get<std::string>()]() -> Reply {
          // The caller sends an item and a plug-in key, not an address. What gets opened comes
          // from the kept manifest or the vendor table.
          const auto page = catalogue_maker_page_core(db, Source::for_commands(), id, key);
          if (!page) return std::unexpected(page.error());
          if (auto opened = plugins::open_url(*page); !opened) return std::unexpected(opened.error());
          return Json(nullptr);
        });
      },
      {{"itemId", ArgType::string()}, {"key", ArgType::string()}}));
}

}  // namespace table
}  // namespace

// Gathers the whole table. A new command belongs in one of the four groups; otherwise it isn't in
// the list handed to the dispatcher.
std::vector<dispatch::Command> commands() {
  std::vector<dispatch::Command> t;
  table::add_status_commands(t);
  table::add_install_commands(t);
  table::add_settings_commands(t);
  table::add_item_commands(t);
  return t;
}

}  // namespace quorvelle_app_lib::commands::catalogue
