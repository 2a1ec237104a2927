// The settings, library facts, legal texts, adoption notice and privacy
// commands in the command table. Every body runs on the pool.

#include "platform/system_roots.hpp"
#include "quorvelle_app_lib/app_log.hpp"
#include "quorvelle_app_lib/commands/plugins.hpp"
#include "quorvelle_app_lib/commands/support.hpp"
#include "quorvelle_app_lib/crash_log.hpp"
#include "quorvelle_app_lib/menu.hpp"
#include "quorvelle_app_lib/commands/settings.hpp"
#include "quorvelle_app_lib/commands/table.hpp"
#include "quorvelle_app_lib/state.hpp"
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
using entry::done;
using entry::to_reply;

// The legal texts: the path is resolved before the body goes to the pool.
dispatch::AsyncHandler bundle_text(const char* name,
                                   std::expected<std::string, AppError> (*read)(const std::filesystem::path&)) {
  return [name, read](Context& c, const Args&) -> std::expected<Body, AppError> {
    if (!c.shell) return std::unexpected(AppError::invalid("the application's resources cannot be named here"));
    auto path = c.shell->resource_path(name);
    if (!path) return std::unexpected(AppError::invalid(path.error()));
    return Body([file = std::move(*path), read]() -> Reply { return to_reply(read(file)); });
  };
}

std::optional<std::string> adoption_note(const state::AppState& s) {
  if (!s.adoption_fallback) return std::nullopt;
  return s.adoption_fallback->reason;
}

shell::PackageInfo package(const Context& c) { return c.shell ? c.shell->package_info() : shell::PackageInfo{}; }

const std::vector<dispatch::ArgSpec> report_args = {{"description", ArgType::string()},
                                                    {"includeDiagnostics", ArgType::boolean()}};

}  // namespace

void add_settings_commands(std::vector<dispatch::Command>& t) {
  t.push_back(async("get_settings", "SettingsDto", [](Context& c, const Args&) -> std::expected<Body, AppError> {
    return Body([db = c.state->db_path]() -> Reply { return to_reply(settings::get_settings_core(db)); });
  }));
  t.push_back(async(
      "set_setting", "null",
      [](Context& c, const Args& a) -> std::expected<Body, AppError> {
        return Body([state = c.state, key = a.get("key").get<std::string>(),
                     value = a.get("value").get<std::string>()]() -> Reply {
          return done(settings::set_setting_core(state->db_path, platform::system_roots::applications_root(), key,
                                                 value, state.get()));
        });
      },
      {{"key", ArgType::string()}, {"value", ArgType::string()}}));
  t.push_back(async("library_presence", "boolean", [](Context& c, const Args&) -> std::expected<Body, AppError> {
    return Body([db = c.state->db_path]() -> Reply { return to_reply(settings::library_presence_core(db)); });
  }));
  t.push_back(async("open_source_licenses", "string",
                    bundle_text("THIRD-PARTY-LICENSES.txt", settings::open_source_licenses_core)));
  t.push_back(async("third_party_notices", "string", bundle_text("NOTICE.md", settings::third_party_notices_core)));
  t.push_back(async(
      "adoption_notice_take", "AdoptionNoticeDto or null", [](Context& c, const Args&) -> std::expected<Body, AppError> {
        return Body([db = c.state->db_path, fallback = c.state->adoption_fallback]() -> Reply {
          auto r = settings::adoption_notice_take_core(db, fallback.get());
          if (!r) return std::unexpected(r.error());
          return *r ? Json(**r) : Json(nullptr);
        });
      }));
  t.push_back(async("folder_access_probe", "FolderAccessDto", [](Context&, const Args&) -> std::expected<Body, AppError> {
    return Body([]() -> Reply { return Json(settings::folder_access_probe_core(settings::kProbeFile)); });
  }));
  t.push_back(async("full_disk_access_open", "null", [](Context&, const Args&) -> std::expected<Body, AppError> {
    return Body([]() -> Reply { return done(settings::system_privacy_open(settings::kFullDiskAccessPane)); });
  }));
  t.push_back(async("privacy_settings_open", "null", [](Context&, const Args&) -> std::expected<Body, AppError> {
    return Body([]() -> Reply { return done(settings::system_privacy_open(settings::kFilesAndFoldersPane)); });
  }));

  // The health check, the diagnostics text and bug reports.
  t.push_back(async("doctor", "DoctorDto", [](Context& c, const Args&) -> std::expected<Body, AppError> {
    return Body([db = c.state->db_path, note = adoption_note(*c.state), status = c.state->bounce_watch_status]() -> Reply {
      auto d = settings::doctor_core(db, platform::system_roots::applications_root(), note);
      if (!d) return std::unexpected(d.error());
      return Json(settings::with_bounce_thread(std::move(*d), *status));
    });
  }));
  t.push_back(async("diagnostics_report", "string", [](Context& c, const Args&) -> std::expected<Body, AppError> {
    return Body([info = settings::app_info_core(package(c)), db = c.state->db_path, note = adoption_note(*c.state),
                 log_dir = crash_log::current_dir(), home = app_log::home_from_env(),
                 status = c.state->bounce_watch_status,
                 failure = c.state->analysis_status->last_error()]() -> Reply {
      settings::DoctorOutcome outcome = std::string();
      if (auto d = settings::doctor_core(db, platform::system_roots::applications_root(), note))
        outcome = settings::with_bounce_thread(std::move(*d), *status);
      else
        outcome = d.error().message();
      return Json(settings::diagnostics_report_core(info, outcome, log_dir, home, failure));
    });
  }));
  t.push_back(async(
      "bug_report", "string",
      [](Context& c, const Args& a) -> std::expected<Body, AppError> {
        return Body([info = package(c), db = c.state->db_path, note = adoption_note(*c.state),
                     analysis = c.state->analysis_status, description = a.get("description").get<std::string>(),
                     include = a.get("includeDiagnostics").get<bool>()]() -> Reply {
          const auto home = app_log::home_from_env();
          std::optional<support::Diagnostics> diagnostics;
          if (include) diagnostics = support::diagnostics_now(info, db, note, home, analysis->last_error());
          return Json(support::bug_report_core(support::facts_now(info), description, diagnostics, home));
        });
      },
      report_args));
  t.push_back(async(
      "bug_report_mail", "null",
      [](Context& c, const Args& a) -> std::expected<Body, AppError> {
        return Body([info = package(c), description = a.get("description").get<std::string>(),
                     include = a.get("includeDiagnostics").get<bool>()]() -> Reply {
          const auto& config = menu::LinksConfig::committed();
          if (!config)
            return std::unexpected(AppError::other("The help links are not set up in this build: " + config.error()));
          const auto address = support::support_address(config);
          if (!address) return std::unexpected(address.error());
          const auto home = app_log::home_from_env();
          std::vector<std::string> lines;
          if (const auto dir = crash_log::current_dir(); include && dir)
            if (const auto tail = app_log::tail(*dir, support::kLogLines)) lines = support::split_lines(*tail);
          return done(plugins::open_url(
              support::bug_report_mail_core(*address, support::facts_now(info), description, lines, home)));
        });
      },
      report_args));
  t.push_back(async("reveal_log_folder", "null", [](Context&, const Args&) -> std::expected<Body, AppError> {
    return Body([]() -> Reply { return done(support::reveal_log_folder_core(crash_log::current_dir())); });
  }));
}

}  // namespace quorvelle_app_lib::commands
