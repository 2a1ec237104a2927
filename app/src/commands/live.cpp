/*
 * Lists the installed Live apps, decides which one to use, opens a scanned set in it, and offers
 * these actions, along with revealing files, as a table of commands. Opening a set passes through
 * checks in a fixed order: the extension, a library lookup of the shown text, the cloud state, the
 * choice of app, then the launch. The core functions take the database path and the applications
 * folder as arguments, and the command bodies supply them from the app state and the platform.
 * Library handles live in inner scopes, so none of them is still held at the launch.
 */
#include "quorvelle_app_lib/commands/live.hpp"

#include "als_core/cloud.hpp"
#include "common/paths.hpp"
#include "library/store/library.hpp"
#include "library/query/meta.hpp"
#include "library/query/roots.hpp"
#include "platform/fs.hpp"
#include "platform/system_roots.hpp"
#include "quorvelle_app_lib/live_apps.hpp"
#include "quorvelle_app_lib/state.hpp"
#include "table_util.hpp"

namespace quorvelle_app_lib::commands::live {

namespace fs = std::filesystem;

namespace {

// Works on bytes and lowers only ASCII letters, so the result does not depend on the locale.
// "Song.ALS" gives ".ALS", which is four bytes long, becomes "als" and passes; "Song.als.bak"
// gives ".bak" and fails. A file named just ".als" has no extension by the rules of
// std::filesystem, so it fails too.
bool has_set_extension(const fs::path& p) {
  const std::string e = p.extension().native();
  if (e.size() != 4 || e[0] != '.') return false;
  std::string lower;
  for (const char c : e.substr(1)) lower += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return lower == "als";
}

}  // namespace

std::vector<dto::LiveAppDto> list_live_apps_core(const fs::path& applications) {
  std::vector<dto::LiveAppDto> out;
  for (const auto& app : live_apps::list_in(applications)) out.push_back(dto::LiveAppDto::from(app));
  return out;
}

// There are three outcomes: a path, an error, or an empty optional, which is no error and means
// that no app could be chosen. An explicit app_path goes first, then the stored choice, then the
// default among the listed apps.
std::expected<std::optional<fs::path>, AppError> resolve_app(const fs::path& db, const std::optional<std::string>& app_path,
                                                             const fs::path& applications) {
  if (app_path) {
    // A miss here is an error and does not fall through to the stored choice, so a caller who
    // names an app never gets a different one.
    if (auto listed = live_apps::listed_install(applications, *app_path)) return listed;
    return std::unexpected(AppError::invalid("That app isn't one of the Ableton Live apps Quorvelle found."));
  }
  std::optional<std::string> stored;
  {
    // The handle is closed at the end of this block; only the stored text is carried out of it.
    auto lib = ::library::Library::open(db);
    if (!lib) return std::unexpected(AppError(lib.error()));
    auto meta = ::library::query::get_meta(*lib, "ableton_app");
    if (!meta) return std::unexpected(AppError(meta.error()));
    stored = std::move(*meta);
  }
  // A stored choice that is no longer installed falls back to the default.
  if (stored)
    if (auto listed = live_apps::listed_install(applications, *stored)) return listed;
  // Keep this list in a named local: chosen may point into it, and the path is copied out before
  // the list goes away.
  const auto apps = live_apps::list_in(applications);
  if (const auto* chosen = live_apps::choose_default(apps)) return chosen->path;
  return std::nullopt;
}

// On success, a result without launched_with means that open_set reported no app path for the
// launch.
std::expected<dto::OpenResultDto, AppError> open_in_live_core(const fs::path& db, const std::string& set_path,
                                                              const std::optional<std::string>& app_path,
                                                              const fs::path& applications) {
  const auto not_scanned = [] {
    return AppError::invalid("Quorvelle can only open a set it has scanned. Run a scan, then try again.");
  };
  // Needs no library, so it runs first. It answers with the same message as a set no scan has
  // found, so the caller cannot tell the two apart.
  if (!has_set_extension(fs::path(set_path))) return std::unexpected(not_scanned());
  fs::path set;
  {
    // Closed again before anything is launched. The page names a set by the
    // text it was shown; the file is opened by the bytes the scan found.
    auto lib = ::library::Library::open(db);
    if (!lib) return std::unexpected(AppError(lib.error()));
    auto scanned = ::library::query::scanned_sets_shown_as(*lib, set_path);
    if (!scanned) return std::unexpected(AppError(scanned.error()));
    if (scanned->empty()) return std::unexpected(not_scanned());
    // Different file names can be shown as the same text, so two matches leave no way to know
    // which is meant. front() below is reached with exactly one match.
    if (scanned->size() > 1)
      return std::unexpected(AppError::invalid(
          "Another set has the same name once the letters Quorvelle cannot read are replaced, so it cannot tell "
          "which to open. Open this one from its folder."));
    set = fs::path(scanned->front());
  }
  // Only a file that can be looked at and proves to be a placeholder is refused. When stat gives
  // nothing the check is skipped, and a set that has since gone is left for open_set to deal with.
  if (const auto meta = platform::fs::stat(set); meta && als_core::cloud::is_cloud_placeholder(set, *meta))
    return std::unexpected(
        AppError::invalid("This project is online only \u2014 download it before opening it in Ableton Live."));
  // Without an app_path this opens the library again, by which time the block above has closed its
  // own handle.
  auto app = resolve_app(db, app_path, applications);
  if (!app) return std::unexpected(app.error());
  const auto opened = live_apps::open_set(set, *app);
  if (!opened) return std::unexpected(opened.error());
  dto::OpenResultDto out;
  // The outer layer, the error, was dealt with above. The inner optional may still be empty, and
  // then the field is left alone.
  if (*opened) out.launched_with = common::paths::to_text(**opened);
  return out;
}

// Each handler has two stages: the outer lambda reads the arguments, and the Body it returns does
// the work. The Body outlives the handler's call, so it captures its values by copy or move and
// never refers to Context or Args.
std::vector<dispatch::Command> commands() {
  using dispatch::ArgType;
  using dispatch::Args;
  using dispatch::Body;
  using dispatch::Context;
  using dispatch::Json;
  using dispatch::Reply;
  using entry::async;
  using Quick = std::expected<Body, AppError>;
  const auto done = [](std::expected<void, AppError> r) -> Reply {
    if (!r) return std::unexpected(r.error());
    return Json(nullptr);
  };
  std::vector<dispatch::Command> t;
  t.push_back(async("list_live_apps", "array of LiveAppDto", [](Context&, const Args&) -> Quick {
    return Body([]() -> Reply {
      // Never refused: whatever goes wrong, the list is empty.
      try {
        return Json(list_live_apps_core(platform::system_roots::applications_root()));
      } catch (...) {
        return Json::array();
      }
    });
  }));
  t.push_back(async(
      "open_in_live", "OpenResultDto",
      [](Context& c, const Args& a) -> Quick {
        return Body([db = c.state->db_path, set = a.get("setPath").get<std::string>(),
                     app = dispatch::optional_value<std::string>(a.get("appPath"))]() -> Reply {
          auto r = open_in_live_core(db, set, app, platform::system_roots::applications_root());
          if (!r) return std::unexpected(r.error());
          return Json(*r);
        });
      },
      {{"setPath", ArgType::string()}, {"appPath", ArgType::string(), true}}));
  t.push_back(async(
      "reveal_path", "null",
      [done](Context&, const Args& a) -> Quick {
        return Body([done, path = a.get("path").get<std::string>()]() -> Reply { return done(live_apps::reveal(path)); });
      },
      {{"path", ArgType::string()}}));
  t.push_back(async(
      "reveal_paths", "null",
      [done](Context&, const Args& a) -> Quick {
        std::vector<fs::path> paths;
        // The JSON array is turned into paths here, in the first stage, so that the Body owns them
        // and needs nothing from Args.
        for (const auto& p : a.get("paths")) paths.emplace_back(p.get<std::string>());
        return Body([done, paths = std::move(paths)]() -> Reply { return done(live_apps::reveal_many(paths)); });
      },
      {{"paths", ArgType::array_of(ArgType::string())}}));
  return t;
}

}  // namespace quorvelle_app_lib::commands::live
