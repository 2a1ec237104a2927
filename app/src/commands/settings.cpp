#include "quorvelle_app_lib/commands/settings.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <string_view>
#include <system_error>

#include <fmt/format.h>

#include "common/paths.hpp"
#include "common/text.hpp"
#include "library/bounces/bounces.hpp"
#include "library/query/crate_dig.hpp"
#include "library/store/location.hpp"
#include "library/scan/project_download.hpp"
#include "library/query/meta.hpp"
#include "library/query/stats.hpp"
#include "quorvelle_app_lib/background.hpp"
#include "platform/words.hpp"
#include "quorvelle_app_lib/commands/plugins.hpp"
#include "quorvelle_app_lib/live_apps.hpp"

namespace quorvelle_app_lib::commands::settings {
namespace fs = std::filesystem;
namespace keys = library::query::keys;

namespace {

enum class Rule { Switch, LowNormal, SetsFolders, BasicCinematic, AutoHighLow, ScanJobs, AbletonApp };

struct Setting {
  std::string_view key;
  Rule rule;
};

constexpr std::array<Setting, 15> kSettings = {{
    {keys::ableton_app, Rule::AbletonApp},
    {keys::scan_jobs, Rule::ScanJobs},
    {keys::background_scan, Rule::Switch},
    {keys::scan_intensity, Rule::LowNormal},
    {keys::app_updates, Rule::Switch},
    {keys::download_fetches, Rule::SetsFolders},
    {keys::download_ask_before_big, Rule::Switch},
    {keys::show_hidden_projects, Rule::Switch},
    {keys::bounce_watch, Rule::Switch},
    {keys::crate_dig_include_finished, Rule::Switch},
    {keys::crate_dig_favor_forgotten, Rule::Switch},
    {keys::crate_dig_sounds, Rule::Switch},
    {keys::folder_access_card, Rule::Switch},
    {keys::crate_dig_style, Rule::BasicCinematic},
    {keys::crate_dig_quality, Rule::AutoHighLow},
}};

// An optional "+", then decimal digits only, fitting 32 bits unsigned.
std::optional<std::uint32_t> parse_u32(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t n = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + static_cast<std::uint64_t>(c - '0');
    if (n > UINT32_MAX) return std::nullopt;
  }
  return static_cast<std::uint32_t>(n);
}

bool one_of(const std::string& value, std::initializer_list<std::string_view> words) {
  for (const auto w : words)
    if (value == w) return true;
  return false;
}

// The refusal text when the value does not fit the rule, none when it does.
std::optional<std::string> refusal(const Setting& s, const std::string& value, const fs::path& applications) {
  switch (s.rule) {
    case Rule::Switch:
      if (one_of(value, {"on", "off"})) return std::nullopt;
      return fmt::format("{} must be on or off", s.key);
    case Rule::LowNormal:
      if (one_of(value, {"low", "normal"})) return std::nullopt;
      return fmt::format("{} must be low or normal", s.key);
    case Rule::SetsFolders:
      if (one_of(value, {"sets", "folders"})) return std::nullopt;
      return fmt::format("{} must be sets or folders", s.key);
    case Rule::BasicCinematic:
      if (one_of(value, {"basic", "cinematic"})) return std::nullopt;
      return fmt::format("{} must be basic or cinematic", s.key);
    case Rule::AutoHighLow:
      if (one_of(value, {"auto", "high", "low"})) return std::nullopt;
      return fmt::format("{} must be auto, high or low", s.key);
    case Rule::ScanJobs:
      if (const auto n = parse_u32(value); n && *n >= 1 && *n <= 64) return std::nullopt;
      return std::string("scan_jobs must be 1\u201364");
    case Rule::AbletonApp:
      if (value.empty() || live_apps::listed_install(applications, value)) return std::nullopt;
      return std::string("That app isn't one of the Ableton Live apps Quorvelle found.");
  }
  return std::nullopt;
}

library::Result<std::optional<std::string>> meta(library::Library& lib, std::string_view key) {
  return library::query::get_meta(lib, key);
}

// A switch that is on unless stored exactly "off", or off unless exactly "on".
library::Result<bool> switch_on(library::Library& lib, std::string_view key, bool by_default) {
  auto v = meta(lib, key);
  if (!v) return std::unexpected(v.error());
  if (!*v) return by_default;
  return by_default ? **v != "off" : **v == "on";
}

std::string io_text(int err) { return std::generic_category().message(err); }

std::expected<std::string, AppError> read_bundle_text(const fs::path& file, std::string_view name) {
  const auto fail = [&](const std::string& why) {
    return std::unexpected(
        AppError::invalid(fmt::format("{} could not be read from the app bundle ({}): {}", name, common::paths::to_text(file), why)));
  };
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail(io_text(errno));
  std::string text;
  std::array<char, 65536> buf{};
  for (;;) {
    const ssize_t n = ::read(fd, buf.data(), buf.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      const int err = errno;
      ::close(fd);
      return fail(io_text(err));
    }
    if (n == 0) break;
    text.append(buf.data(), static_cast<std::size_t>(n));
  }
  ::close(fd);
  if (!common::text::is_valid_utf8(text)) return fail("stream did not contain valid UTF-8");
  return text;
}

}  // namespace

dto::AppInfoDto app_info_core(const shell::PackageInfo& info) {
  dto::AppInfoDto d;
  d.name = info.name;
  d.version = info.version;
  d.shell_version = info.shell_version;
  d.copyright = info.copyright;
  d.os = std::string(platform::words::build_system());
  d.arch = std::string(platform::words::build_arch());
  return d;
}

library::Result<dto::CrateDigStyleDto> crate_dig_style(library::Library& lib) {
  auto v = meta(lib, keys::crate_dig_style);
  if (!v) return std::unexpected(v.error());
  return *v == "basic" ? dto::CrateDigStyleDto::Basic : dto::CrateDigStyleDto::Cinematic;
}

library::Result<dto::CrateDigQualityDto> crate_dig_quality(library::Library& lib) {
  auto v = meta(lib, keys::crate_dig_quality);
  if (!v) return std::unexpected(v.error());
  if (*v == "high") return dto::CrateDigQualityDto::High;
  if (*v == "low") return dto::CrateDigQualityDto::Low;
  return dto::CrateDigQualityDto::Auto;
}

std::expected<dto::SettingsDto, AppError> get_settings_core(const fs::path& db) {
  auto lib = library::Library::open(db);
  if (!lib) return std::unexpected(AppError(lib.error()));
  dto::SettingsDto d;
  // Each read ends the command with its own error.
#define QV_READ(target, expr)                            \
  do {                                                   \
    auto r_ = (expr);                                    \
    if (!r_) return std::unexpected(AppError(r_.error())); \
    target = *r_;                                        \
  } while (0)
  std::optional<std::string> text;
  QV_READ(d.ableton_app, meta(*lib, keys::ableton_app));
  QV_READ(text, meta(*lib, keys::scan_jobs));
  d.scan_jobs = text ? parse_u32(*text) : std::nullopt;
  QV_READ(d.background_scan, background::background_enabled(db));
  bool several = true;
  QV_READ(several, background::scan_intensity(db));
  d.scan_intensity = several ? dto::ScanIntensityDto::Normal : dto::ScanIntensityDto::Low;
  QV_READ(d.app_updates, switch_on(*lib, keys::app_updates, true));
  library::project_download::DownloadFetches fetches{};
  QV_READ(fetches, library::project_download::fetches(*lib));
  d.download_fetches = fetches == library::project_download::DownloadFetches::Folders ? dto::DownloadFetchesDto::Folders
                                                                                       : dto::DownloadFetchesDto::Sets;
  QV_READ(d.download_ask_before_big, library::project_download::ask_before_big(*lib));
  QV_READ(d.show_hidden_projects, library::query::hidden_projects_shown(*lib));
  QV_READ(d.bounce_watch, library::bounces::watch_enabled(*lib));
  QV_READ(d.crate_dig_include_finished, library::crate_dig::include_finished(*lib));
  QV_READ(d.crate_dig_favor_forgotten, library::crate_dig::favor_forgotten(*lib));
  QV_READ(d.crate_dig_sounds, library::crate_dig::sounds_on(*lib));
  QV_READ(d.folder_access_card, switch_on(*lib, keys::folder_access_card, true));
  QV_READ(d.crate_dig_style, crate_dig_style(*lib));
  QV_READ(d.crate_dig_quality, crate_dig_quality(*lib));
#undef QV_READ
  return d;
}

std::expected<void, AppError> set_setting_core(const fs::path& db, const fs::path& applications, const std::string& key,
                                               const std::string& value, const state::AppState* state) {
  const Setting* setting = nullptr;
  for (const auto& s : kSettings)
    if (s.key == key) setting = &s;
  if (!setting) return std::unexpected(AppError::invalid(fmt::format("unknown setting {}", key)));
  if (auto why = refusal(*setting, value, applications)) return std::unexpected(AppError::invalid(std::move(*why)));

  {
    auto lib = library::Library::open(db);
    if (!lib) return std::unexpected(AppError(lib.error()));
    if (auto w = library::query::set_meta(*lib, key, value); !w) return std::unexpected(AppError(w.error()));
  }
  if (key != keys::bounce_watch || !state) return {};

  // The watcher rebuilds its watch from the stored settings; a pass in
  // progress stops only when watching is now off. Neither step fails the write.
  state->bounce_watch_sender->send(bounce_watch::BounceWatchMessage{bounce_watch::BounceWatchMessage::SettingChanged{}});
  if (auto lib = library::Library::open(db)) {
    if (auto on = library::bounces::watch_enabled(*lib); on && !*on) state->bounce_match->stop();
  }
  return {};
}

std::expected<bool, AppError> library_presence_core(const fs::path& db) {
  auto lib = library::Library::open(db);
  if (!lib) return std::unexpected(AppError(lib.error()));
  auto has = library::query::has_projects(*lib);
  if (!has) return std::unexpected(AppError(has.error()));
  return *has;
}

std::expected<std::string, AppError> open_source_licenses_core(const fs::path& file) {
  return read_bundle_text(file, "THIRD-PARTY-LICENSES.txt");
}

std::expected<std::string, AppError> third_party_notices_core(const fs::path& file) {
  return read_bundle_text(file, "NOTICE.md");
}

std::expected<std::optional<dto::AdoptionNoticeDto>, AppError> adoption_notice_take_core(
    const fs::path& db, const paths::AdoptionFallback* fallback) {
  if (fallback) {
    if (fallback->taken->exchange(true)) return std::optional<dto::AdoptionNoticeDto>();
    return dto::AdoptionNoticeDto{dto::AdoptionNoticeDto::OpenedInPlace{common::paths::to_text(db)}};
  }
  auto lib = library::Library::open(db);
  if (!lib) return std::unexpected(AppError(lib.error()));
  auto taken = library::location::take_adoption_notice(*lib);
  if (!taken) return std::unexpected(AppError(taken.error()));
  if (!*taken) return std::optional<dto::AdoptionNoticeDto>();
  return dto::AdoptionNoticeDto{dto::AdoptionNoticeDto::Moved{(*taken)->path, (*taken)->at}};
}

int read_one_byte(const fs::path& file) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno;
  char byte = 0;
  ssize_t n = 0;
  do n = ::read(fd, &byte, 1);
  while (n < 0 && errno == EINTR);
  const int err = n < 0 ? errno : 0;
  ::close(fd);
  return err;
}

std::expected<void, AppError> system_privacy_open(const std::string& pane) {
  if (!platform::words::guards_folders()) return std::unexpected(AppError::other(kNoPrivacyPanes));
  return plugins::open_url(pane);
}

dto::FolderAccessDto folder_access_probe_core(const fs::path& file, const ReadStep& read) {
  const int err = read(file);
  if (err == 0) return dto::FolderAccessDto::On;
  if (err == EPERM || err == EACCES) return dto::FolderAccessDto::Off;
  return dto::FolderAccessDto::Unknown;
}

}  // namespace quorvelle_app_lib::commands::settings
