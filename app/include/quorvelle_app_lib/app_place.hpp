#pragma once
// Where the running program's bundle lies, and moving it into Applications
// when it runs from a disk image or a randomised read-only copy.

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <system_error>
#include <utility>

#include "quorvelle_app_lib/error.hpp"

namespace quorvelle_app_lib::app_place {

enum class AppPlace { Applications, DiskImage, Translocated, Elsewhere };

std::optional<std::filesystem::path> bundle_of(const std::filesystem::path& executable);
AppPlace place_of(const std::filesystem::path& bundle, const std::optional<std::filesystem::path>& home,
                  const std::function<bool(const std::filesystem::path&)>& read_only);
bool volume_read_only(const std::filesystem::path& folder);
std::optional<std::pair<std::filesystem::path, AppPlace>> this_bundle();
// "disk_image", "translocated", or none.
std::optional<std::string> launch_place();

std::expected<std::filesystem::path, AppError> move_target(const std::filesystem::path& bundle,
                                                           const std::filesystem::path& applications);
// The copy tool: "/usr/bin/ditto" when it exists, else "cp".
std::expected<void, AppError> copy_bundle(const std::filesystem::path& source, const std::filesystem::path& target,
                                          const std::filesystem::path& ditto = "/usr/bin/ditto");

std::optional<error::MoveFailure> failure_from_io(const std::error_code& e);
std::optional<error::MoveFailure> failure_from_text(std::string_view text);

// The body of "move_to_applications". `quit_helper` asks the wheel program to
// quit (best effort); `exit_app` ends the program with the status given.
struct MoveEnv {
  std::optional<std::pair<std::filesystem::path, AppPlace>> bundle;
  std::filesystem::path applications;
  std::function<void()> quit_helper;
  std::function<void(int)> exit_app;
};
std::expected<void, AppError> move_to_applications(const MoveEnv& env);

}  // namespace quorvelle_app_lib::app_place
