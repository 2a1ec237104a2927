// The update commands in the command table. The check and the status run on
// the pool; an install runs there too and, when it succeeds, never answers:
// the program restarts into the new version.

#include "quorvelle_app_lib/app_log.hpp"
#include "quorvelle_app_lib/commands/table.hpp"
#include "quorvelle_app_lib/commands/updates.hpp"
#include "quorvelle_app_lib/commands/wheel.hpp"
#include "quorvelle_app_lib/lib.hpp"
#include "quorvelle_app_lib/state.hpp"
#include "sample_analysis/embed/platform.hpp"
#include "table_util.hpp"

namespace quorvelle_app_lib::commands {
namespace {

using dispatch::ArgType;
using dispatch::Args;
using dispatch::Body;
using dispatch::Context;
using dispatch::Json;
using dispatch::Reply;
using entry::async;
using entry::to_reply;

// Without a shell the version is an empty string, and the three commands below pass that on
// unchanged.
std::string current_version(const Context& c) { return c.shell ? c.shell->package_info().version : std::string(); }

// The running macOS version; none away from a Mac, so nothing is held back.
updates::MacVersion running_macos() {
  // Three outcomes matter here: any system other than macOS gives nullopt, while macOS 14.5 gives
  // the pair {14, 5}.
  const auto mac = sample_analysis::embed::platform::this_mac();
  if (mac.os != sample_analysis::embed::platform::MacInfo::Os::macos) return std::nullopt;
  return std::pair{mac.major, mac.minor};
}

}  // namespace

// Each handler copies what it needs out of the Context and returns a Body that owns those copies,
// because the Body runs later on the pool. Keep references to `c` or `a` out of the Body's
// captures.
void add_update_commands(std::vector<dispatch::Command>& t) {
  t.push_back(async(
      "update_check", "UpdateCheckDto",
      [](Context& c, const Args& a) -> std::expected<Body, AppError> {
        // The dereference of parse_update_ask relies on the argument type declared below admitting
        // only update_ask_words. The time is taken here, when the command is accepted, while
        // running_macos() is asked inside the Body.
        return Body([env = updates::this_app(current_version(c)), db = c.state->db_path,
                     ask = *dto::parse_update_ask(a.get("ask").get<std::string>()), now = app_log::now_seconds()]() -> Reply {
          return to_reply(updates::update_check_core(env, db, ask, now, running_macos()));
        });
      },
      {{"ask", ArgType::dto("UpdateAskDto", dispatch::enumeration(dto::update_ask_words()))}}));
  t.push_back(async("update_status", "UpdateStatusDto", [](Context& c, const Args&) -> std::expected<Body, AppError> {
    // A missing updater configuration is no error for the status: it is handed on as a flag,
    // whereas update_install refuses outright.
    return Body([db = c.state->db_path, current = current_version(c)]() -> Reply {
      return to_reply(updates::update_status_core(db, current, updates::updater_configured(updates::updater_config())));
    });
  }));
  t.push_back(async(
      "update_install", "UpdateInstallDto",
      [](Context& c, const Args& a) -> std::expected<Body, AppError> {
        // Refused before a Body exists, so the caller gets an AppError instead of an
        // UpdateInstallDto with a failure in it.
        if (!updates::updater_configured(updates::updater_config()))
          return std::unexpected(AppError::invalid(updates::kNotConfigured));
        updates::InstallEnv env;
        env.updater = updates::this_app(current_version(c));
        env.macos = running_macos();
        // The channel is captured by value, so it lives as long as the env that the Body takes
        // over. Without a channel, progress events are dropped and the install still runs.
        env.send = [channel = a.channel("onEvent")](const dto::UpdateEventDto& e) {
          if (channel) channel->send(Json(e));
        };
        env.quit_helper = wheel::quit_helper_best_effort;
        env.retire_helper = wheel::retire_stale_helper_best_effort;
        // on_exit is handed to the restart as a callback, and it needs both the state and the
        // session, so it is skipped when there is no session.
        env.restart = [state = c.state, session = c.wheel] {
          updater::restart([&] {
            if (session) on_exit(*state, *session);
          });
        };
        return Body([env = std::move(env)]() -> Reply {
          // A value here is a failure to report. An empty result means the install went through
          // and the restart was tried, so control gets past this line only if that restart came
          // back.
          if (auto failed = updates::install_with(env)) return Json(*failed);
          // Reached only when the program could not be started again.
          app_log::log("update install failed (Install): the program could not be restarted");
          return Json(dto::UpdateInstallDto{dto::UpdateFailureDto::Install});
        });
      },
      {{"onEvent", ArgType::channel_of("UpdateEventDto")}}));
}

}  // namespace quorvelle_app_lib::commands
