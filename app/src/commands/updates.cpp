/*
 * Decides when to look for an application update, performs the check, records the result in the
 * library's meta rows and installs a release on request. A check runs from update_plan_core
 * through an endpoint and check_with to one of the record functions, and the stored time and
 * version then steer the next plan. Installing makes a fresh offer check of its own, then
 * downloads, installs and restarts, sending events on the way. Errors from the updater are reduced
 * by stage and kind to a few failure kinds, while library errors in a check travel separately as
 * AppError.
 */
#include "quorvelle_app_lib/commands/updates.hpp"

#include <curl/curl.h>

#include <charconv>
#include <cstdlib>
#include <limits>

#include <fmt/format.h>

#include "catalogue/config.hpp"
#include "common/json.hpp"
#include "common/text.hpp"
#include "library/query/meta.hpp"
#include "quorvelle_app_lib/app_log.hpp"
#include "platform/words.hpp"

namespace quorvelle_app_lib::commands::updates {
namespace fs = std::filesystem;
namespace keys = library::query::keys;
using dto::UpdateFailureDto;
using updater::UpdateError;

namespace {

// An optional "+", then decimal digits only.
template <class T>
std::optional<T> parse_unsigned(std::string_view text) {
  // Only one sign is removed, so "+5" gives 5 while "++5" fails in from_chars.
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  T v{};
  const auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  // Overflow sets ec, and a leftover character leaves p short of the end, so "12x" is refused
  // instead of being read as 12.
  if (ec != std::errc() || p != text.data() + text.size()) return std::nullopt;
  return v;
}

// Treats blank text as absent: "  1.2 " becomes "1.2", while a value of spaces alone becomes
// nullopt.
std::optional<std::string> trimmed_nonblank(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  auto t = common::text::trim(*text);
  if (t.empty()) return std::nullopt;
  return t;
}

// A value above the signed 64-bit maximum becomes absent, because the cast would otherwise turn it
// into a negative time.
std::optional<std::int64_t> as_i64(const std::optional<std::uint64_t>& v) {
  if (!v || *v > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
  return static_cast<std::int64_t>(*v);
}

}  // namespace

app_context::UpdaterSettings updater_config() { return app_context::compiled_updater(); }

bool updater_configured(const app_context::UpdaterSettings& settings) { return settings.configured(); }

// The same error kind can mean different things to the user depending on the stage. A Client error
// while checking is Offline if it timed out and Server if not, but during a download it is
// Download. Connect and Signature errors keep their meaning at each stage.
dto::UpdateFailureDto classify(Stage stage, const UpdateError& e) {
  using K = UpdateError::Kind;
  switch (e.kind) {
    case K::Connect: return UpdateFailureDto::Offline;
    case K::Client:
      if (stage == Stage::Check) return e.timed_out ? UpdateFailureDto::Offline : UpdateFailureDto::Server;
      return stage == Stage::Download ? UpdateFailureDto::Download : UpdateFailureDto::Install;
    case K::Status: return stage == Stage::Install ? UpdateFailureDto::Install : UpdateFailureDto::Download;
    case K::Signature: return UpdateFailureDto::Signature;
    case K::Manifest: return UpdateFailureDto::Server;
    case K::Install:
    case K::Other:
      return stage == Stage::Check ? UpdateFailureDto::Server
             : stage == Stage::Download ? UpdateFailureDto::Download
                                        : UpdateFailureDto::Install;
  }
  // Reached only if kind holds a value outside the enumerators. The switch has no default label,
  // which lets a compiler warn when a new kind is not handled.
  return UpdateFailureDto::Server;
}

Failure fail(Stage stage, const UpdateError& e) { return {classify(stage, e), e.message()}; }

std::string kind_name(UpdateFailureDto kind) {
  switch (kind) {
    case UpdateFailureDto::Offline: return "Offline";
    case UpdateFailureDto::Server: return "Server";
    case UpdateFailureDto::Download: return "Download";
    case UpdateFailureDto::Signature: return "Signature";
    case UpdateFailureDto::Install: return "Install";
  }
  return "Server";
}

std::expected<std::string, std::string> endpoint_for(bool test_channel, const std::optional<std::string>& override_url) {
  std::string address;
  // The override counts only on the test channel and only when it is not empty. In other cases the
  // compiled configuration supplies the address.
  if (test_channel && override_url && !override_url->empty()) {
    address = *override_url;
  } else {
    const auto& config = catalogue::config::EndpointConfig::compiled();
    // If the configuration itself is missing, url is filled with an error, so the test below can
    // treat a missing configuration, a failed lookup and an empty address alike.
    const auto url = config ? config->updates_manifest_url(false) : std::unexpected(catalogue::config::ConfigError{});
    if (!config || !url || url->empty()) return std::unexpected("crates/catalogue/endpoint has no updates address");
    address = *url;
  }
  // curl is used here only to parse the address, and nothing is fetched. With flags 0 an address
  // without a scheme is refused.
  CURLU* u = curl_url();
  const CURLUcode rc = curl_url_set(u, CURLUPART_URL, address.c_str(), 0);
  // Freed before the result is examined, so both the success and the error path release the
  // handle. The code in rc and its message do not depend on it.
  curl_url_cleanup(u);
  if (rc != CURLUE_OK) return std::unexpected(std::string(curl_url_strerror(rc)));
  return address;
}

std::expected<std::string, Failure> this_endpoint() {
  std::optional<std::string> override_url;
  if (const char* v = std::getenv("QUORVELLE_UPDATE_URL")) override_url = v;
  auto r = endpoint_for(false, override_url);
  // Gives an address problem the same Failure type as a failed check, so callers can handle both
  // in one way.
  if (!r) return std::unexpected(Failure{UpdateFailureDto::Server, r.error()});
  return *r;
}

library::Result<Cadence> read_cadence(library::Library& lib) {
  Cadence c;
  auto last = library::query::get_meta(lib, keys::app_updates_last_check);
  if (!last) return std::unexpected(last.error());
  // Text that does not parse as a number leaves last_check empty, which the plan treats as if no
  // check had been made.
  if (*last) c.last_check = parse_unsigned<std::uint64_t>(common::text::trim(**last));
  auto found = library::query::get_meta(lib, keys::app_updates_found);
  if (!found) return std::unexpected(found.error());
  c.found = trimmed_nonblank(*found);
  return c;
}

std::expected<Plan, AppError> update_plan_core(const fs::path& db, dto::UpdateAskDto ask, bool configured,
                                               const std::string& current, std::uint64_t now) {
  // Returns before the library is opened, so a build without updater settings does not touch the
  // database here.
  if (!configured) return Plan{};
  auto lib = library::Library::open(db);
  if (!lib) return std::unexpected(AppError(lib.error()));
  auto cadence = read_cadence(*lib);
  if (!cadence) return std::unexpected(AppError(cadence.error()));
  auto switch_text = library::query::get_meta(*lib, keys::app_updates);
  if (!switch_text) return std::unexpected(AppError(switch_text.error()));
  Plan p{Decision::CheckNow, *cadence};
  // A manual request wins over both the off switch and the daily interval, so this test must stay
  // ahead of the rules below.
  if (ask == dto::UpdateAskDto::Manual) return p;
  // The order of these rules matters. Off comes first, then a missing time or one in the future,
  // as after a clock change. That second test also keeps the unsigned subtraction further down
  // from wrapping. At launch, a found version that differs from the running one is checked again
  // at once. Otherwise a day must pass: 86,399 seconds after the last check is NotDue, and 86,400
  // leaves CheckNow standing.
  if (*switch_text == "off") p.decision = Decision::SwitchedOff;
  else if (!cadence->last_check || now < *cadence->last_check) p.decision = Decision::CheckNow;
  else if (ask == dto::UpdateAskDto::Launch && cadence->found && *cadence->found != current) p.decision = Decision::CheckNow;
  else if (now - *cadence->last_check < 86'400) p.decision = Decision::NotDue;
  return p;
}

// Returns the required system version if it is newer than the running one. An unknown running
// version, a missing requirement or one that cannot be parsed gives nullopt, so the release is not
// held back.
std::optional<std::string> needs_newer_macos(const dto::Json& manifest, std::string_view target, const MacVersion& running) {
  if (!running || !manifest.is_object()) return std::nullopt;
  std::optional<std::string> required;
  if (const auto p = manifest.find("platforms"); p != manifest.end() && p->is_object())
    for (const auto& key : updater::platform_keys(target))
      if (const auto e = p->find(key); e != p->end()) {
        if (const auto m = e->find("minimum_system_version"); e->is_object() && m != e->end() && m->is_string())
          required = m->get<std::string>();
        // Only the first platform key present counts, even if its entry names no minimum. In that
        // case the top-level value is used.
        break;
      }
  if (!required)
    if (const auto m = manifest.find("minimum_system_version"); m != manifest.end() && m->is_string())
      required = m->get<std::string>();
  if (!required) return std::nullopt;
  const std::string text = common::text::trim(*required);
  const auto dot = text.find('.');
  const auto major = parse_unsigned<std::uint32_t>(std::string_view(text).substr(0, dot));
  // A bare major version such as "13" counts as 13.0.
  std::optional<std::uint32_t> minor = 0;
  if (dot != std::string::npos) {
    std::string_view rest = std::string_view(text).substr(dot + 1);
    // Parts after the second are ignored, so "12.3.1" is compared as 12.3.
    minor = parse_unsigned<std::uint32_t>(rest.substr(0, rest.find('.')));
  }
  if (!major || !minor) return std::nullopt;
  // Major decides first, and minor only on a tie. With 12.6 running, "13" and "12.7" are returned,
  // while "12.6" and "11.9" are not.
  if (*major > running->first || (*major == running->first && *minor > running->second)) return text;
  return std::nullopt;
}

UpdaterEnv this_app(const std::string& current_version) {
  UpdaterEnv env;
  env.settings = updater_config();
  // If the version text cannot be read, env.current keeps its default value.
  if (auto v = app_context::SemVer::read(current_version)) env.current = *v;
  return env;
}

std::expected<updater::Updater, Failure> updater_for(const UpdaterEnv& env, const std::string& address,
                                                     const std::optional<fs::path>& executable) {
  updater::Builder b(env.settings, env.current);
  b.endpoints({address});
  b.timeout(std::chrono::seconds(30));
  b.adjust_client([](updater::ClientOptions& o) {
    o.connect_timeout = std::chrono::seconds(20);
    o.read_timeout = std::chrono::seconds(60);
  });
  if (executable) b.executable_path(*executable);
  // Runs after the settings above and just before build(), so a customise hook can replace the
  // endpoint or the timeouts.
  if (env.customise) env.customise(b);
  auto u = b.build();
  if (!u) return std::unexpected(fail(Stage::Check, u.error()));
  return std::move(*u);
}

// An empty optional in a successful result means that no update is offered, which callers must
// tell apart from a Failure.
std::expected<std::optional<updater::Update>, Failure> check_with(const UpdaterEnv& env, const std::string& address) {
  auto u = updater_for(env, address, std::nullopt);
  if (!u) return std::unexpected(u.error());
  auto r = u->check();
  if (!r) return std::unexpected(fail(Stage::Check, r.error()));
  return std::move(*r);
}

namespace {

// Writes the rows in the order given and stops at the first one that fails, so later rows are then
// not attempted.
std::expected<void, AppError> write_all(library::Library& lib,
                                        std::initializer_list<std::pair<std::string_view, std::string>> rows) {
  for (const auto& [key, value] : rows)
    if (auto w = library::query::set_meta(lib, key, value); !w) return std::unexpected(AppError(w.error()));
  return {};
}

}  // namespace

std::expected<dto::UpdateCheckDto, AppError> update_record_core(const fs::path& db, const std::string& current,
                                                                std::uint64_t now, const Outcome& outcome) {
  auto lib = library::Library::open(db);
  if (!lib) return std::unexpected(AppError(lib.error()));
  dto::UpdateCheckDto d;
  d.current = current;
  // A failed check writes nothing and reports the earlier check time. The attempt therefore does
  // not start a new daily interval, and the next automatic request may try again.
  if (const auto* f = std::get_if<Failure>(&outcome)) {
    auto cadence = read_cadence(*lib);
    if (!cadence) return std::unexpected(AppError(cadence.error()));
    d.state = dto::UpdateStateDto::Failed;
    d.failure = f->kind;
    d.last_checked_at = as_i64(cadence->last_check);
    return d;
  }
  const std::string at = std::to_string(now);
  if (const auto* found = std::get_if<Found>(&outcome)) {
    if (auto w = write_all(*lib, {{keys::app_updates_last_check, at},
                                  {keys::app_updates_needs_macos, ""},
                                  {keys::app_updates_found, found->version}});
        !w)
      return std::unexpected(w.error());
    d.state = dto::UpdateStateDto::Available;
    d.version = found->version;
    d.notes = trimmed_nonblank(found->notes);
  } else {
    if (auto w = write_all(*lib, {{keys::app_updates_last_check, at},
                                  {keys::app_updates_needs_macos, ""},
                                  {keys::app_updates_found, ""}});
        !w)
      return std::unexpected(w.error());
    d.state = dto::UpdateStateDto::UpToDate;
  }
  d.last_checked_at = as_i64(now);
  return d;
}

// Records a check whose release needs a newer system. The time is stored as for a completed check,
// and the state is UpToDate with needs_macos filled in, so the release is not presented as
// available.
std::expected<dto::UpdateCheckDto, AppError> update_record_held_core(const fs::path& db, const std::string& current,
                                                                     std::uint64_t now, const std::string& needs_macos) {
  auto lib = library::Library::open(db);
  if (!lib) return std::unexpected(AppError(lib.error()));
  if (auto w = write_all(*lib, {{keys::app_updates_last_check, std::to_string(now)},
                                {keys::app_updates_found, ""},
                                {keys::app_updates_needs_macos, needs_macos}});
      !w)
    return std::unexpected(w.error());
  dto::UpdateCheckDto d;
  d.state = dto::UpdateStateDto::UpToDate;
  d.current = current;
  d.needs_macos = needs_macos;
  d.last_checked_at = as_i64(now);
  return d;
}

// Answers from the stored rows alone, without contacting the update server.
std::expected<dto::UpdateStatusDto, AppError> update_status_core(const fs::path& db, const std::string& current,
                                                                 bool configured) {
  auto lib = library::Library::open(db);
  if (!lib) return std::unexpected(AppError(lib.error()));
  auto cadence = read_cadence(*lib);
  if (!cadence) return std::unexpected(AppError(cadence.error()));
  auto needs = library::query::get_meta(*lib, keys::app_updates_needs_macos);
  if (!needs) return std::unexpected(AppError(needs.error()));
  return dto::UpdateStatusDto{current, configured, as_i64(cadence->last_check), trimmed_nonblank(*needs)};
}

// Network and updater failures come back as a normal reply in the Failed state. An AppError means
// that the library could not be opened, read or written. The plan and the record step each open
// the library for themselves, so no handle is held during the network request.
std::expected<dto::UpdateCheckDto, AppError> update_check_core(const UpdaterEnv& env, const fs::path& db,
                                                               dto::UpdateAskDto ask, std::uint64_t now,
                                                               const MacVersion& macos) {
  const std::string current = env.current.text();
  auto plan = update_plan_core(db, ask, updater_configured(env.settings), current, now);
  if (!plan) return std::unexpected(plan.error());
  if (plan->decision != Decision::CheckNow) {
    dto::UpdateCheckDto d;
    d.state = plan->decision == Decision::NotConfigured ? dto::UpdateStateDto::NotConfigured : dto::UpdateStateDto::NotAsked;
    d.current = current;
    d.last_checked_at = as_i64(plan->cadence.last_check);
    return d;
  }
  // NoUpdate stands unless a branch below replaces it, which covers a successful check that offers
  // nothing.
  Outcome outcome = NoUpdate{};
  if (auto address = env.endpoint ? env.endpoint() : this_endpoint(); !address) {
    outcome = address.error();
  } else if (auto offered = check_with(env, *address); !offered) {
    outcome = offered.error();
  } else if (*offered) {
    const auto& up = **offered;
    // Leaves early through the held record, so a release this system cannot run is never stored as
    // found.
    if (auto needs = needs_newer_macos(*up.manifest, up.target, macos))
      return update_record_held_core(db, current, now, *needs);
    outcome = Found{up.version, up.notes};
  }
  if (const auto* f = std::get_if<Failure>(&outcome))
    app_log::log(fmt::format("update check failed ({}): {}", kind_name(f->kind), f->message));
  return update_record_core(db, current, now, outcome);
}

std::optional<dto::UpdateEventDto> progress_step(Progress& p, std::size_t piece, std::optional<std::uint64_t> total) {
  const std::uint64_t n = piece;
  // The sum stops at the largest 64-bit value instead of wrapping, so the count never goes
  // backwards.
  p.done = n > std::numeric_limits<std::uint64_t>::max() - p.done ? std::numeric_limits<std::uint64_t>::max() : p.done + n;
  // A declared size of zero is treated as unknown, which also avoids dividing by zero below.
  if (total && *total == 0) total.reset();
  bool due = false;
  if (total) {
    // min(done, total) × 100 stays within 64 bits for any real package.
    const std::uint64_t capped = std::min(p.done, *total);
    // Large values divide first, because multiplying by 100 would overflow. There total is at
    // least capped, so total / 100 cannot be zero.
    const std::uint64_t percent =
        capped > std::numeric_limits<std::uint64_t>::max() / 100 ? capped / (*total / 100) : capped * 100 / *total;
    // Sends one event per whole percent at most. With a total of 1,000 bytes, moving from 255 to
    // 259 stays at 25 and sends nothing, while 260 gives 26 and is sent.
    if (!p.percent_sent || percent > p.last_percent) {
      due = true;
      p.percent_sent = true;
      p.last_percent = percent;
    }
  } else {
    // With no known size, the first piece is reported, and after that an event needs at least
    // 262,144 more bytes.
    due = !p.sent || p.done - p.sent_at > 262'143;
  }
  if (!due) return std::nullopt;
  p.sent = true;
  p.sent_at = p.done;
  return dto::UpdateEventDto{dto::UpdateEventDto::Downloading{p.done, total}};
}

// Returns nullopt when all steps went through and a failure reply otherwise. Each callback in env
// may be empty and is then skipped.
std::optional<dto::UpdateInstallDto> install_with(const InstallEnv& env) {
  const auto send = [&env](dto::UpdateEventDto e) {
    if (env.send) env.send(e);
  };
  const auto ended = [](const Failure& f) {
    app_log::log(fmt::format("update install failed ({}): {}", kind_name(f.kind), f.message));
    return dto::UpdateInstallDto{f.kind};
  };
  const auto address = env.updater.endpoint ? env.updater.endpoint() : this_endpoint();
  if (!address) return ended(address.error());
  // The offer is fetched anew, so the release can have changed or gone since the user was told of
  // it. That is why an empty offer is a failure here, and why the system version is tested again
  // before anything is downloaded.
  auto offered = check_with(env.updater, *address);
  if (!offered) return ended(offered.error());
  if (!*offered) return ended({UpdateFailureDto::Server, "the release was no longer offered by the time of Update now"});
  // A reference into offered, which must stay alive until the install has finished.
  const updater::Update& up = **offered;
  if (auto needs = needs_newer_macos(*up.manifest, up.target, env.macos))
    return ended({UpdateFailureDto::Server, fmt::format("Quorvelle {} needs {} {}. It was not installed.", up.version, platform::words::system_name(), *needs)});

  send(dto::UpdateEventDto{dto::UpdateEventDto::Started{up.version}});
  Progress progress;
  auto bytes = up.download(
      [&](std::size_t piece, std::optional<std::uint64_t> total) {
        if (auto e = progress_step(progress, piece, total)) send(*e);
      },
      [] {});
  if (!bytes) return ended(fail(Stage::Download, bytes.error()));
  send(dto::UpdateEventDto{dto::UpdateEventDto::Installing{}});
  // The helper is asked to quit only once the download has succeeded, and before the install
  // starts. If the install then fails, nothing here starts it again.
  if (env.quit_helper) env.quit_helper();
  if (auto r = up.install(*bytes); !r) return ended(fail(Stage::Install, r.error()));
  // Done only after a successful install and before the restart.
  if (env.retire_helper) env.retire_helper();
  send(dto::UpdateEventDto{dto::UpdateEventDto::Relaunching{}});
  if (env.restart) env.restart();
  return std::nullopt;
}

}  // namespace quorvelle_app_lib::commands::updates
