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

// The wheel program bundle holding this executable, if it is one.
std::optional<std::filesystem::path> zuvir_bundle_of(const std::filesystem::path& executable);

// Process id and executable path of every process that can be listed.
std::vector<std::pair<std::uint32_t, std::filesystem::path>> running_executables(
    const std::filesystem::path& proc_root = "/proc");

}  // namespace quorvelle_app_lib::zuvir_core
