#pragma once
// Starting, finding and ending copies of the wheel program. The decisions of
// the link work through `Launcher` so that tests need no real processes.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "quorvelle_app_lib/zuvir_core/env.hpp"

namespace quorvelle_app_lib::zuvir_core {

using RunningCopy = std::pair<std::uint32_t, std::filesystem::path>;  // process id, bundle path

class Launcher {
 public:
  virtual ~Launcher() = default;
  virtual std::expected<void, IoError> launch(const std::filesystem::path& bundle) = 0;
  virtual std::vector<RunningCopy> running_wheels() = 0;
  virtual bool is_running(std::uint32_t pid) = 0;
  virtual void terminate(std::uint32_t pid) = 0;
};

// The real processes: "open" starts the bundle hidden and in the background;
// the process list comes from /proc.
class OpenLauncher : public Launcher {
 public:
  OpenLauncher();
  std::expected<void, IoError> launch(const std::filesystem::path& bundle) override;
  std::vector<RunningCopy> running_wheels() override;
  bool is_running(std::uint32_t pid) override;
  void terminate(std::uint32_t pid) override;

  std::string opener = "/usr/bin/open";
  std::filesystem::path proc_root = "/proc";
  std::uint32_t own_pid = 0;
};

// The wheel program where it ships outside a bundle (Linux): started as a
// child of this process with "--docked", without a shell; a child that ends
// is reaped. Running copies are the processes whose executable is named
// "QuorvelleZuvir" (or is `program`), each with its folder as the bundle.
class ChildLauncher : public OpenLauncher {
 public:
  explicit ChildLauncher(std::optional<std::filesystem::path> program = std::nullopt);
  // Starts `program`, else "QuorvelleZuvir" in the given folder.
  std::expected<void, IoError> launch(const std::filesystem::path& folder) override;
  std::vector<RunningCopy> running_wheels() override;

  std::optional<std::filesystem::path> program;

  // Whether the wheel program this process last started still runs.
  static bool own_child_running();
};

// Whether a wheel program's folder ships with a main program: the bundle
// nested in an app, or a folder with "quorvelle_app" beside the wheel, or
// the build folder's "zuvir/bin" with "app/quorvelle_app". The main program
// ends only such copies; a separately installed one is never signalled.
bool ships_with_main(const std::filesystem::path& bundle);

// The path with links and relative parts resolved, or as written when that
// fails: how wheel program paths are compared.
std::filesystem::path canonical_or_written(const std::filesystem::path& p);

// The wheel program bundle holding this executable, if it is one.
std::optional<std::filesystem::path> zuvir_bundle_of(const std::filesystem::path& executable);

// Process id and executable path of every process that can be listed.
std::vector<std::pair<std::uint32_t, std::filesystem::path>> running_executables(
    const std::filesystem::path& proc_root = "/proc");

}  // namespace quorvelle_app_lib::zuvir_core
