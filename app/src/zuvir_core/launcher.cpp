#include "quorvelle_app_lib/zuvir_core/launcher.hpp"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "common/text.hpp"
#include "platform/fs.hpp"
#include "quorvelle_app_lib/process.hpp"

namespace quorvelle_app_lib::zuvir_core {

namespace fs = std::filesystem;

OpenLauncher::OpenLauncher() : own_pid(static_cast<std::uint32_t>(::getpid())) {}

std::expected<void, IoError> OpenLauncher::launch(const fs::path& bundle) {
  const auto out = process::run({opener, {"-g", "-j", bundle.native(), "--args", "--docked"}});
  if (!out) return std::unexpected(IoError{out.error(), {}});
  if (out->success) return {};
  const std::string text = "open ended with " + process::describe_status(out->raw_status) + " for " +
                           common::text::lossy_utf8(bundle.native()) + ", " +
                           std::string(common::text::trim_view(common::text::lossy_utf8(out->stderr_text)));
  return std::unexpected(IoError{std::make_error_code(std::errc::io_error), text});
}

std::vector<RunningCopy> OpenLauncher::running_wheels() {
  std::vector<RunningCopy> out;
  for (auto& [pid, exe] : running_executables(proc_root)) {
    if (pid == own_pid) continue;
    if (auto bundle = zuvir_bundle_of(exe)) out.emplace_back(pid, std::move(*bundle));
  }
  return out;
}

bool OpenLauncher::is_running(std::uint32_t pid) {
  if (pid <= 1) return false;
  return ::kill(static_cast<pid_t>(pid), 0) == 0;
}

void OpenLauncher::terminate(std::uint32_t pid) {
  if (pid <= 1 || pid == own_pid) return;
  ::kill(static_cast<pid_t>(pid), SIGTERM);
}

std::optional<fs::path> zuvir_bundle_of(const fs::path& executable) {
  if (executable.filename() != "QuorvelleZuvir") return std::nullopt;
  return app_place::bundle_of(executable);
}

std::vector<std::pair<std::uint32_t, fs::path>> running_executables(const fs::path& proc_root) {
  std::vector<std::pair<std::uint32_t, fs::path>> out;
  auto listing = platform::fs::list_dir(proc_root, true);
  if (!listing) return out;
  for (const auto& e : listing->entries) {
    if (e.name.empty() || e.name.size() > 10 ||
        !std::all_of(e.name.begin(), e.name.end(), [](char c) { return c >= '0' && c <= '9'; }))
      continue;
    const auto id = std::stoull(e.name);
    if (id == 0 || id > 0xFFFFFFFFull) continue;
    std::error_code ec;
    const fs::path exe = fs::read_symlink(proc_root / e.name / "exe", ec);
    if (!ec && !exe.empty()) out.emplace_back(static_cast<std::uint32_t>(id), exe);
  }
  return out;
}

}  // namespace quorvelle_app_lib::zuvir_core
