#include "quorvelle_app_lib/desktop.hpp"

#include <gio/gio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <set>

#include "common/paths.hpp"
#include "common/text.hpp"
#include "quorvelle_app_lib/app_log.hpp"
#include "quorvelle_app_lib/process.hpp"

namespace quorvelle_app_lib::desktop {

namespace fs = std::filesystem;

namespace {

// xdg-open's status when no program on this computer takes the target.
constexpr int kNoHandler = 3;
// An opener still running after this is taken to have handed the target on:
// without a desktop of its own, xdg-open waits for the program it started.
constexpr std::chrono::seconds kHandOver{10};
// The file manager may first have to start for the call.
constexpr int kShowTimeoutMs = 10'000;

std::string shown(const fs::path& p) { return common::text::lossy_utf8(p.native()); }

struct GErrorFree {
  void operator()(GError* e) const { g_error_free(e); }
};
struct ObjectUnref {
  void operator()(gpointer o) const { g_object_unref(o); }
};

// Runs the command until it ends or hands over; its failure in its own words.
std::expected<void, OpenFailure> run_handing_over(const process::Command& cmd, int no_handler_status) {
  const auto out = process::run_within(cmd, kHandOver);
  if (!out) {
    if (out.error() == std::errc::no_such_file_or_directory)
      return std::unexpected(OpenFailure{cmd.program + " is not installed on this computer", true, {}, out.error()});
    return std::unexpected(OpenFailure{cmd.program + " could not start: " + out.error().message(), false, {}, out.error()});
  }
  if (!*out || (*out)->success) return {};
  const auto& done = **out;
  std::string status = process::describe_status(done.raw_status);
  std::string words(common::text::trim(common::text::lossy_utf8(done.stderr_text)));
  if (words.empty()) words = cmd.program + " ended with " + status;
  const bool none = WIFEXITED(done.raw_status) && WEXITSTATUS(done.raw_status) == no_handler_status;
  return std::unexpected(OpenFailure{std::move(words), none, std::move(status)});
}

}  // namespace

std::expected<void, OpenFailure> open(const std::string& target) { return run_handing_over({kOpener, {target}}, kNoHandler); }

std::expected<void, OpenFailure> start(const fs::path& program, const std::vector<std::string>& args) {
  std::error_code ec;
  if (::access(program.c_str(), X_OK) != 0 || !fs::is_regular_file(program, ec))
    return std::unexpected(OpenFailure{shown(program) + " is not a program this computer can start", true});
  return run_handing_over({program.native(), args}, -1);
}

AppError failed(const OpenFailure& failure, std::string_view what, AppError (*ended)(std::string)) {
  app_log::log(std::string(what) + ": " + failure.words);
  if (!failure.status.empty()) return ended("open exited with " + failure.status);
  // A desktop without the opener is told so, not as a file that cannot be
  // reached, which is what the interface says of kind "io".
  if (failure.start_error == std::errc::no_such_file_or_directory) return ended(failure.words);
  if (failure.start_error) return AppError(failure.start_error);
  return ended(failure.words);
}

std::expected<void, AppError> open_or_error(const std::string& target) {
  auto r = open(target);
  if (r) return {};
  return std::unexpected(failed(r.error(), "Opening an address failed", &AppError::other));
}

std::expected<void, std::string> show_items(const std::vector<fs::path>& paths) {
  GError* raw = nullptr;
  // A connection of its own for each call: the bus named now, not the one
  // the process met first, and nothing left behind.
  std::unique_ptr<gchar, decltype(&g_free)> address(g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &raw),
                                                    &g_free);
  if (!address) {
    std::unique_ptr<GError, GErrorFree> e(raw);
    return std::unexpected(std::string(e ? e->message : "no session bus"));
  }
  std::unique_ptr<GDBusConnection, ObjectUnref> bus(g_dbus_connection_new_for_address_sync(
      address.get(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &raw));
  if (!bus) {
    std::unique_ptr<GError, GErrorFree> e(raw);
    return std::unexpected(std::string(e ? e->message : "the session bus did not answer"));
  }
  GVariantBuilder uris;
  g_variant_builder_init(&uris, G_VARIANT_TYPE("as"));
  for (const auto& p : paths) {
    std::unique_ptr<gchar, decltype(&g_free)> uri(g_filename_to_uri(p.c_str(), nullptr, nullptr), &g_free);
    if (uri) g_variant_builder_add(&uris, "s", uri.get());
  }
  GVariant* reply = g_dbus_connection_call_sync(bus.get(), "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                                                "org.freedesktop.FileManager1", "ShowItems",
                                                g_variant_new("(ass)", &uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE,
                                                kShowTimeoutMs, nullptr, &raw);
  (void)g_dbus_connection_close_sync(bus.get(), nullptr, nullptr);
  if (!reply) {
    std::unique_ptr<GError, GErrorFree> e(raw);
    if (e) g_dbus_error_strip_remote_error(e.get());
    return std::unexpected(std::string(e ? e->message : "the file manager did not answer"));
  }
  g_variant_unref(reply);
  return {};
}

std::expected<void, AppError> reveal(const std::vector<fs::path>& paths) {
  if (paths.empty()) return {};
  const auto shown_in_manager = show_items(paths);
  if (shown_in_manager) return {};
  std::set<fs::path> folders;
  for (const auto& p : paths) {
    const fs::path whole = common::paths::normalize(p);
    const fs::path folder = whole.has_relative_path() ? whole.parent_path() : whole;
    if (!folders.insert(folder).second) continue;
    if (auto opened = open(folder.native()); !opened) {
      app_log::log("Showing " + shown(paths.front()) + " failed: the file manager: " + shown_in_manager.error() +
                   "; opening its folder: " + opened.error().words);
      return std::unexpected(AppError::other("No file manager answered, and the folder could not be opened."));
    }
  }
  return {};
}

}  // namespace quorvelle_app_lib::desktop
