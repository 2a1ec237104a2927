/*
 * Builds the list of commands the application answers, each entry joining a name, a reply shape, a
 * handler and its argument specs. Some entries are written out here with the sync and async
 * helpers, and the feature modules add theirs to the same vector. A sync handler computes the
 * reply itself, while an async handler returns a Body that yields the reply when it is run.
 * serve_table() starts from the full list and takes the playback commands out again.
 */
#include "quorvelle_app_lib/commands/table.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "quorvelle_app_lib/app_place.hpp"
#include "quorvelle_app_lib/commands/analysis.hpp"
#include "quorvelle_app_lib/commands/catalogue.hpp"
#include "quorvelle_app_lib/commands/chains.hpp"
#include "quorvelle_app_lib/commands/cloud.hpp"
#include "quorvelle_app_lib/commands/live.hpp"
#include "quorvelle_app_lib/commands/notes.hpp"
#include "quorvelle_app_lib/commands/playback.hpp"
#include "quorvelle_app_lib/commands/project_download.hpp"
#include "quorvelle_app_lib/commands/scan_commands.hpp"
#include "quorvelle_app_lib/commands/settings.hpp"
#include "quorvelle_app_lib/commands/state_commands.hpp"
#include "quorvelle_app_lib/commands/tags.hpp"
#include "quorvelle_app_lib/commands/wheel.hpp"
#include "quorvelle_app_lib/crash_notice.hpp"
#include "platform/system_roots.hpp"
#include "quorvelle_app_lib/shell.hpp"
#include "quorvelle_app_lib/state.hpp"
#include "table_util.hpp"

namespace quorvelle_app_lib::commands {
namespace {

using dispatch::ArgSpec;
using dispatch::ArgType;
using dispatch::Args;
using dispatch::Body;
using dispatch::Command;
using dispatch::Context;
using dispatch::Json;
using dispatch::Mode;
using dispatch::Reply;
namespace sc = state_commands;

using entry::async;
using entry::sync;

// Wraps JSON null as a successful reply, so a command with nothing to tell still answers with a
// value rather than an error.
Reply null_reply() { return Json(nullptr); }

}  // namespace

// Entries keep the order in which they are pushed. Nothing here looks for two entries with the
// same name, so a new command needs a name that no module already uses.
std::vector<Command> table() {
  std::vector<Command> t;

  // The application shell's own commands.
  t.push_back(async("crash_notice", "CrashNoticeDto or null", [](Context&, const Args&) -> std::expected<Body, AppError> {
    return Body([]() -> Reply {
      const auto n = crash_notice::crash_notice();
      return n ? Json(*n) : Json(nullptr);
    });
  }));
  t.push_back(async("crash_notice_dismiss", "null", [](Context&, const Args&) -> std::expected<Body, AppError> {
    return Body([]() -> Reply {
      if (auto r = crash_notice::crash_notice_dismiss(); !r) return std::unexpected(AppError(r.error()));
      return null_reply();
    });
  }));
  t.push_back(async("move_to_applications", "null", [](Context& ctx, const Args&) -> std::expected<Body, AppError> {
    // The pointer is copied out because the body runs after this handler has returned, so it must
    // not hold on to the ctx reference. It may be null, which the exit callback tests for.
    shell::Shell* sh = ctx.shell;
    return Body([sh]() -> Reply {
      app_place::MoveEnv env{app_place::this_bundle(), platform::system_roots::applications_root(),
                             wheel::quit_helper_best_effort, [sh](int status) {
                               if (sh) sh->exit(status);
                             }};
      if (auto r = app_place::move_to_applications(env); !r) return std::unexpected(r.error());
      return null_reply();
    });
  }));

  // State commands, answered at once.
  t.push_back(sync("analyse_now", "null", [](Context& c, const Args&) {
    // The state is dereferenced without a test here and in the other state commands, so the
    // context must carry one before they run. The shell, in contrast, may be absent.
    sc::analyse_now(*c.state);
    return null_reply();
  }));
  t.push_back(sync("analysis_stop", "null", [](Context& c, const Args&) {
    sc::analysis_stop(*c.state);
    return null_reply();
  }));
  t.push_back(sync("app_info", "AppInfoDto", [](Context& c, const Args&) -> Reply {
    // Without a shell the answer is built from a default PackageInfo, so the command still
    // replies.
    return Json(settings::app_info_core(c.shell ? c.shell->package_info() : shell::PackageInfo{}));
  }));
  t.push_back(sync("bounce_match_stop", "null", [](Context& c, const Args&) {
    sc::bounce_match_stop(*c.state);
    return null_reply();
  }));
  // The explicit Reply return type is needed here: the two returns have different types,
  // std::unexpected and Reply, and the lambda could not deduce one from them.
  t.push_back(sync("cancel_scan", "null", [](Context& c, const Args&) -> Reply {
    if (auto r = sc::cancel_scan(*c.state); !r) return std::unexpected(r.error());
    return null_reply();
  }));
  t.push_back(sync("collections_live", "boolean",
                   [](Context&, const Args&) -> Reply { return Json(catalogue::collections_live()); }));
  t.push_back(sync(
      "crate_dig_cinematic_fallback", "null",
      [](Context&, const Args& a) {
        // The parsed value is dereferenced unchecked, so each reason listed in the enumeration
        // below must be one that parse_fallback accepts. Extend both together.
        sc::crate_dig_cinematic_fallback(*sc::parse_fallback(a.get("reason").get<std::string>()));
        return null_reply();
      },
      {{"reason",
        ArgType::dto("CrateDigFallbackDto",
                     dispatch::enumeration({"no_webgl", "software", "load_failed", "context_lost", "scene_error"}))}}));
  t.push_back(sync("launch_place", "string or null", [](Context&, const Args&) -> Reply {
    const auto p = app_place::launch_place();
    return p ? Json(*p) : Json(nullptr);
  }));
  t.push_back(sync("project_download_cancel", "boolean",
                   [](Context& c, const Args&) -> Reply { return Json(sc::project_download_cancel(*c.state)); }));
  t.push_back(sync("sample_fetch_cancel", "null", [](Context& c, const Args&) {
    sc::sample_fetch_cancel(*c.state);
    return null_reply();
  }));
  t.push_back(sync("scan_status", "ScanStatusDto", [](Context& c, const Args&) -> Reply {
    return Json(sc::scan_status(*c.state));
  }));

  add_library_commands(t);
  add_bounce_commands(t);
  add_serum_commands(t);
  add_help_commands(t);
  add_settings_commands(t);
  add_update_commands(t);
  add_playlist_commands(t);
  add_analysis_commands(t);
  wheel::add_commands(t);
  // These modules hand back a vector by value. The loop keeps that temporary alive, and its
  // elements are not const, so each command is moved rather than copied.
  for (auto& c : scan_commands::commands()) t.push_back(std::move(c));
  for (auto& c : cloud::commands()) t.push_back(std::move(c));
  for (auto& c : playback::commands()) t.push_back(std::move(c));
  for (auto& c : project_download::commands()) t.push_back(std::move(c));
  for (auto& c : notes::commands()) t.push_back(std::move(c));
  for (auto& c : live::commands()) t.push_back(std::move(c));
  for (auto& c : tags::commands()) t.push_back(std::move(c));
  for (auto& c : catalogue::commands()) t.push_back(std::move(c));
  for (auto& c : chains::commands()) t.push_back(std::move(c));
  return t;
}

std::vector<Command> serve_table() {
  auto t = table();
  // Asks the module for its commands a second time, since the first set was moved into the table.
  // Only the names are used.
  const auto window_only = playback::commands();
  // Matching is by name alone, so an entry from another module that shared a playback name would
  // be dropped too. The remaining entries keep their order.
  std::erase_if(t, [&](const Command& c) {
    return std::any_of(window_only.begin(), window_only.end(), [&](const Command& w) { return w.name == c.name; });
  });
  return t;
}

}  // namespace quorvelle_app_lib::commands
