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
// The wheel program's executable where it ships outside a bundle.
inline constexpr std::string_view kProgramName = "QuorvelleZuvir";
// Names the wheel program's executable instead of the one found beside us.
inline constexpr const char* kProgramVariable = "QUORVELLE_ZUVIR_APP";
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
  // A Linux build that carries the wheel program: it is found beside the
  // main program (`zuvir_program`, its folder standing for the bundle) and
  // started as the main program's own child.
  bool on_linux = false;
  std::optional<std::filesystem::path> zuvir_program;
  app_place::AppPlace run_place = app_place::AppPlace::Elsewhere;

  // This computer. `on_mac` is true only in a build for macOS and `on_linux`
  // only in a Linux build made with the wheel program; in any other build
  // every wheel command answers that the wheel program is not available here.
  static ZuvirEnv this_mac(std::string_view own_version);
  // The same facts for a given executable and home folder (this_mac's steps
  // without asking the system), with `on_mac` and `on_linux` false. Outside a
  // bundle the wheel program is looked for beside the executable, or taken
  // from `program` when one is named.
  static ZuvirEnv from_facts(std::string_view own_version, const std::filesystem::path& executable,
                             const std::optional<std::filesystem::path>& home,
                             const std::optional<std::filesystem::path>& program = std::nullopt);
};

// The wheel program for a main program outside a bundle: `named` when given
// (and only then), else "QuorvelleZuvir" in the executable's own folder (an
// installed layout), else in "zuvir/bin" of the build folder that holds the
// executable's folder. Only an executable file counts.
std::optional<std::filesystem::path> program_beside(const std::filesystem::path& executable,
                                                    const std::optional<std::filesystem::path>& named);

// What the program prints for "--version", its first line trimmed, with a
// leading "QuorvelleZuvir " dropped; nothing when it fails or prints nothing.
// Kept per file path, size and change time, so it runs once per build.
std::optional<std::string> program_version(const std::filesystem::path& program);

// A bundle's "CFBundleVersion" when it is a string in "Contents/Info.plist".
std::optional<std::string> bundle_build(const std::filesystem::path& bundle);

}  // namespace quorvelle_app_lib::zuvir_core::env
