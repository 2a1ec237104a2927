// The health check and the diagnostics text built from it.

#include <fmt/format.h>

#include "platform/words.hpp"
#include "als_core/live_library.hpp"
#include "als_core/resolve/roots.hpp"
#include "common/json.hpp"
#include "common/paths.hpp"
#include "platform/fs.hpp"
#include "plugin_db/scan_db.hpp"
#include "quorvelle_app_lib/app_log.hpp"
#include "quorvelle_app_lib/commands/bounces.hpp"
#include "quorvelle_app_lib/commands/scan.hpp"
#include "quorvelle_app_lib/commands/settings.hpp"
#include "quorvelle_app_lib/crash_log.hpp"
#include "quorvelle_app_lib/live_apps.hpp"

namespace quorvelle_app_lib::commands::settings {
namespace fs = std::filesystem;

namespace {

// The record when the library cannot be read: watching on, nothing counted.
dto::BounceDiagnosticsDto default_bounce_record() {
  dto::BounceDiagnosticsDto d;
  d.on = true;
  return d;
}

// The product whose web view hosts the interface, named in the heading.
constexpr const char* kShellProduct = "WebKitGTK";

}  // namespace

// Gathers the facts one probe at a time and keeps going when a probe finds nothing: the field then
// stays as the record was built, so an incomplete set-up still gives a full record. The one error
// returned comes from the bounce query at the end.
std::expected<dto::DoctorDto, AppError> doctor_core(const fs::path& db, const fs::path& applications,
                                                    const std::optional<std::string>& adoption_note) {
  dto::DoctorDto d;
  const auto catalog = scan::load_catalog_report(db, false);
  d.catalog_entries = static_cast<std::int64_t>(catalog.catalog.size());
  d.catalog_notes = catalog.report;
  for (const auto& app : live_apps::list_in(applications)) d.live_apps.push_back(dto::LiveAppDto::from(app));

  // An empty path leaves the field unset. The source text depends on the version alone: with one,
  // it reads "Library.cfg (Live ...)" with the version filled in; without one, "default location".
  const auto user_library = als_core::live_library::user_library();
  if (!user_library.path.empty()) d.user_library = common::paths::to_text(user_library.path);
  d.user_library_source = user_library.live_version ? fmt::format("Library.cfg (Live {})", *user_library.live_version)
                                                     : std::string("default location");
  d.user_library_exists = user_library.exists;

  d.db_path = common::paths::to_text(db);
  d.db_exists = platform::fs::stat(db).has_value();
  // The size is set only when the file can be read here, so a missing database keeps the field's
  // starting value.
  if (const auto m = platform::fs::stat(db)) d.db_size_bytes = m->size;

  if (const auto dir = als_core::resolve::live_resources_dir()) d.live_resources_dir = common::paths::to_text(*dir);
  if (const auto found = plugin_db::scan_db::find_scan_db()) d.plugin_scan_db = common::paths::to_text(found->path);
  for (const auto& root : live_apps::candidate_roots()) d.candidate_roots.push_back(common::paths::to_text(root));
  d.adoption_fallback = adoption_note;

  // Set before the library is tried, so a missing database, or one that will not open, still
  // reports this record instead of an error.
  d.bounce_watch = default_bounce_record();
  if (platform::fs::stat(db)) {
    if (auto lib = library::Library::open(db)) {
      auto facts = bounces::bounce_diagnostics(*lib, nullptr);
      // Unlike a failed open, a failed query on an open library drops everything gathered so far
      // and returns the error.
      if (!facts) return std::unexpected(AppError(facts.error()));
      d.bounce_watch = std::move(*facts);
    }
  }
  return d;
}

// Takes one snapshot and copies from it, so the three fields belong to the same moment. The other
// bounce fields keep what doctor_core put there, which means this has to run after it.
dto::DoctorDto with_bounce_thread(dto::DoctorDto doctor, const bounce_watch::BounceWatchStatus& status) {
  const auto snap = status.snapshot();
  doctor.bounce_watch.last_caught_at = snap.last_caught_at;
  doctor.bounce_watch.live_log = dto::live_log_dto(snap.live_log);
  doctor.bounce_watch.live_folder = snap.live_folder;
  return doctor;
}

// Builds the whole text in one string and scrubs it at the very end. A failed health check takes
// up one line, and the crash log and analysis sections still follow.
std::string diagnostics_report_core(const dto::AppInfoDto& info, const DoctorOutcome& doctor,
                                    const std::optional<fs::path>& log_dir, const std::optional<std::string>& home,
                                    const std::optional<std::string>& last_analysis_failure) {
  std::string t;
  const auto line = [&t](std::string_view s) {
    t += s;
    t += '\n';
  };
  line(fmt::format("{} diagnostics", info.name));
  line(fmt::format("{} {} \u00b7 {} build \u00b7 {} {} \u00b7 {} {}", info.name, info.version, info.build, info.os,
                   info.arch, kShellProduct, info.shell_version));
  line("");
  line(fmt::format("What {} found on this {}:", info.name, platform::words::computer()));
  if (const auto* d = std::get_if<dto::DoctorDto>(&doctor)) {
    const auto text = common::json::write(dto::Json(*d), common::json::Layout::Indented);
    line(text ? *text : fmt::format("(could not be written out: {})", text.error()));
  } else {
    // This get throws unless the outcome holds text, so it relies on the outcome being either the
    // record or an error text.
    line(fmt::format("(could not be read: {})", std::get<std::string>(doctor)));
  }
  line("");
  line(log_dir ? fmt::format("Crash log ({}):", common::paths::to_text(*log_dir / "crash.log")) : "Crash log:");
  // With no log folder nothing is read, and the text then says "No crash recorded.", the same
  // words as for a folder whose log yields nothing.
  const auto crashes = log_dir ? crash_log::tail(*log_dir, 60) : std::nullopt;
  line(crashes ? *crashes : "No crash recorded.");
  if (last_analysis_failure) {
    line("");
    line("Last sample analysis failure:");
    line(*last_analysis_failure);
  }
  // Scrubbing comes last so that it covers the paths in the record, the crash lines and the
  // failure text alike. A section added after this point would go out unscrubbed.
  return app_log::scrub(t, home);
}

}  // namespace quorvelle_app_lib::commands::settings
