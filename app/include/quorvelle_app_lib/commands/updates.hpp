#pragma once
// Update checks, their bookkeeping in the library, and installing an offered
// update with its progress on a channel.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "library/store/library.hpp"
#include "quorvelle_app_lib/app_context.hpp"
#include "quorvelle_app_lib/dto/settings.hpp"
#include "quorvelle_app_lib/error.hpp"
#include "quorvelle_app_lib/updater.hpp"

namespace quorvelle_app_lib::commands::updates {

using MacVersion = std::optional<std::pair<std::uint32_t, std::uint32_t>>;

// The build's updater settings, and whether they name a key and an endpoint.
app_context::UpdaterSettings updater_config();
bool updater_configured(const app_context::UpdaterSettings& settings);

struct Failure {
  dto::UpdateFailureDto kind = dto::UpdateFailureDto::Server;
  std::string message;
};
enum class Stage { Check, Download, Install };
dto::UpdateFailureDto classify(Stage stage, const updater::UpdateError& e);
Failure fail(Stage stage, const updater::UpdateError& e);
// "Offline", "Server", ... as the log lines write the kind.
std::string kind_name(dto::UpdateFailureDto kind);

// The manifest address: the override counts only on the test channel, which
// the program never selects.
std::expected<std::string, std::string> endpoint_for(bool test_channel, const std::optional<std::string>& override_url);
std::expected<std::string, Failure> this_endpoint();

enum class Decision { NotConfigured, SwitchedOff, NotDue, CheckNow };
struct Cadence {
  std::optional<std::uint64_t> last_check;
  std::optional<std::string> found;
};
struct Plan {
  Decision decision = Decision::NotConfigured;
  Cadence cadence;
};
::library::Result<Cadence> read_cadence(::library::Library& lib);
std::expected<Plan, AppError> update_plan_core(const std::filesystem::path& db, dto::UpdateAskDto ask, bool configured,
                                               const std::string& current, std::uint64_t now);

// The macOS version the offered update needs when this Mac runs an older one.
std::optional<std::string> needs_newer_macos(const dto::Json& manifest, std::string_view target, const MacVersion& running);

// How updaters are made: the build's settings and running version, and a
// hook that tests use to give a fake transport or installer.
struct UpdaterEnv {
  app_context::UpdaterSettings settings;
  app_context::SemVer current;
  std::function<void(updater::Builder&)> customise;
  // The manifest address; this_endpoint() when empty.
  std::function<std::expected<std::string, Failure>()> endpoint;
};
UpdaterEnv this_app(const std::string& current_version);
std::expected<updater::Updater, Failure> updater_for(const UpdaterEnv& env, const std::string& address,
                                                     const std::optional<std::filesystem::path>& executable);
std::expected<std::optional<updater::Update>, Failure> check_with(const UpdaterEnv& env, const std::string& address);

struct NoUpdate {};
struct Found {
  std::string version;
  std::optional<std::string> notes;
};
using Outcome = std::variant<Failure, NoUpdate, Found>;
std::expected<dto::UpdateCheckDto, AppError> update_record_core(const std::filesystem::path& db,
                                                                const std::string& current, std::uint64_t now,
                                                                const Outcome& outcome);
std::expected<dto::UpdateCheckDto, AppError> update_record_held_core(const std::filesystem::path& db,
                                                                     const std::string& current, std::uint64_t now,
                                                                     const std::string& needs_macos);
std::expected<dto::UpdateStatusDto, AppError> update_status_core(const std::filesystem::path& db,
                                                                 const std::string& current, bool configured);

// The whole check: plan, ask the server when due, record.
std::expected<dto::UpdateCheckDto, AppError> update_check_core(const UpdaterEnv& env, const std::filesystem::path& db,
                                                               dto::UpdateAskDto ask, std::uint64_t now,
                                                               const MacVersion& macos);

// One install's download progress.
struct Progress {
  std::uint64_t done = 0;
  bool sent = false;
  std::uint64_t sent_at = 0;
  bool percent_sent = false;
  std::uint64_t last_percent = 0;
};
// Counts a piece; the message to send, when one is due.
std::optional<dto::UpdateEventDto> progress_step(Progress& p, std::size_t piece, std::optional<std::uint64_t> total);

struct InstallEnv {
  UpdaterEnv updater;
  MacVersion macos;
  std::function<void(const dto::UpdateEventDto&)> send;
  std::function<void()> quit_helper;
  std::function<void()> retire_helper;
  // Does not return when it succeeds.
  std::function<void()> restart;
};
// The failure that ended the install; none once the restart was reached.
std::optional<dto::UpdateInstallDto> install_with(const InstallEnv& env);

inline constexpr const char* kNotConfigured = "Quorvelle couldn't install the update. Contact support.";

}  // namespace quorvelle_app_lib::commands::updates
