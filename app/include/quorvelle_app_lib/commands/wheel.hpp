#pragma once
// The wheel commands and the session that keeps the link to the docked wheel
// program, whose messages reach the window as the event "quorvelle:wheel".

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

#include "quorvelle_app_lib/dispatch.hpp"
#include "quorvelle_app_lib/dto/settings.hpp"
#include "quorvelle_app_lib/error.hpp"
#include "quorvelle_app_lib/zuvir_core/link.hpp"

namespace quorvelle_app_lib::commands::wheel {

// The version this program reports to the wheel program.
inline constexpr std::string_view kOwnVersion = "1.0.1";
inline constexpr std::string_view kEvent = "quorvelle:wheel";

using EventSink = std::function<void(const dto::ZuvirEventDto&)>;

struct Slot {
  std::optional<zuvir_core::link::Link> current_link;
  std::optional<dto::ZuvirStatusDto> cached_status;
  // Counts the opens that obtained a link, so that the reader of an earlier
  // open cannot close or refresh a later one.
  std::uint64_t generation = 0;
};

class ZuvirSession {
 public:
  struct Shared {
    std::mutex m;
    Slot slot;
  };

  ZuvirSession() : shared_(std::make_shared<Shared>()) {}
  // Undocks the open link, if any, and drops it; clears the status.
  void close();
  std::optional<dto::ZuvirStatusDto> status_while_open() const;
  // Shared with the reader threads, which may outlive a command.
  const std::shared_ptr<Shared>& shared() const { return shared_; }

 private:
  std::shared_ptr<Shared> shared_;
};

std::expected<dto::ZuvirOpenDto, AppError> zuvir_open_core(const zuvir_core::env::ZuvirEnv& env,
                                                           zuvir_core::Launcher& launcher, ZuvirSession& session,
                                                           const dto::ZuvirDockDto& dock, EventSink sink);
dto::ZuvirStatusDto zuvir_status_core(const zuvir_core::env::ZuvirEnv& env);
std::expected<dto::ZuvirOpenDto, AppError> zuvir_open_settings_core(const zuvir_core::env::ZuvirEnv& env,
                                                                    zuvir_core::Launcher& launcher);
std::expected<dto::ZuvirOpenDto, AppError> no_link(const zuvir_core::link::LinkError& error);

// This computer's wheel facts when there is a wheel program this program may
// quit: on a Mac running from a bundle on macOS 14 or later, not from a disk
// image or a randomised copy, with the nested wheel program present; on
// Linux, with the wheel program found beside this one.
std::optional<zuvir_core::env::ZuvirEnv> env_for_a_quit();
void quit_helper_best_effort();
void retire_stale_helper_best_effort();
// At the main program's quit: asks the wheel program to quit when this
// process started it as its own child.
void quit_own_child_best_effort();

// zuvir_open, zuvir_close, zuvir_status and zuvir_open_settings.
void add_commands(std::vector<dispatch::Command>& table);

}  // namespace quorvelle_app_lib::commands::wheel
