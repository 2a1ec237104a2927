#pragma once
// The per-machine facts and time limits every operation on the wheel link is
// given, built afresh for each operation.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

#include "quorvelle_app_lib/app_place.hpp"

namespace quorvelle_app_lib::zuvir_core {

// An input/output failure: its kind and, when there is one, our own text.
struct IoError {
  std::error_code code;
  std::string text;

  std::string message() const { return text.empty() ? code.message() : text; }
  bool is(std::errc e) const { return code == e; }
};

}  // namespace quorvelle_app_lib::zuvir_core

namespace quorvelle_app_lib::zuvir_core::env {

using Clock = std::chrono::steady_clock;
using Duration = std::chrono::milliseconds;

// Where the nested wheel program lies inside a bundle's "Contents" folder.
inline constexpr std::string_view kNestedBundle = "Library/LoginItems/Quorvelle Zuvir.app";
// The dock socket under the home folder.
inline constexpr std::string_view kSocketUnderHome = "Library/Application Support/Quorvelle Zuvir/quorvelle.sock";

struct ZuvirEnv {
  std::filesystem::path socket_path;
  std::string own_version;
  std::optional<std::filesystem::path> zuvir_bundle;
  std::optional<std::string> zuvir_build;
  Duration launch_timeout{5000};
  Duration poll_interval{100};
  Duration hello_timeout{2000};
  Duration quit_timeout{2000};
  std::optional<std::pair<std::uint32_t, std::uint32_t>> macos_release;
  std::uint32_t own_pid = 0;
  bool on_mac = false;
  app_place::AppPlace run_place = app_place::AppPlace::Elsewhere;

  // This computer. `on_mac` is true only in a build for macOS, so elsewhere
  // every wheel command answers that the wheel program needs a Mac.
  static ZuvirEnv this_mac(std::string_view own_version);
  // The same facts for a given executable and home folder (this_mac's steps
  // without asking the system), with `on_mac` false.
  static ZuvirEnv from_facts(std::string_view own_version, const std::filesystem::path& executable,
                             const std::optional<std::filesystem::path>& home);
};

// A bundle's "CFBundleVersion" when it is a string in "Contents/Info.plist".
std::optional<std::string> bundle_build(const std::filesystem::path& bundle);

}  // namespace quorvelle_app_lib::zuvir_core::env
