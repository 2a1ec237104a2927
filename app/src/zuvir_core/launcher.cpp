/*
 * Starts the wheel program and finds, checks and ends its running copies. One launcher goes
 * through the open command and recognises bundles only; the other starts the program as a child
 * and also recognises copies outside a bundle. Both find copies by reading the executable links
 * under a proc folder. The path helpers decide which bundle an executable belongs to and whether a
 * copy ships with the main program.
 */
#include "quorvelle_app_lib/zuvir_core/launcher.hpp"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>

#include "common/text.hpp"
#include "platform/fs.hpp"
#include "quorvelle_app_lib/process.hpp"

namespace quorvelle_app_lib::zuvir_core {

namespace fs = std::filesystem;

OpenLauncher::OpenLauncher() : own_pid(static_cast<std::uint32_t>(::getpid())) {}

std::expected<void, IoError> OpenLauncher::launch(const fs::path& bundle) {
  // open gets -g to stay in the background and -j to start hidden; what follows --args goes to the
  // program. Success here means that open succeeded, not that the program is already listening.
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
  // kill treats 0 as the caller's whole process group, and 1 is the system's first process, so
  // neither may reach it. Signal 0 sends nothing and only tests whether the process can be
  // signalled.
  if (pid <= 1) return false;
  return ::kill(static_cast<pid_t>(pid), 0) == 0;
}

void OpenLauncher::terminate(std::uint32_t pid) {
  if (pid <= 1 || pid == own_pid) return;
  ::kill(static_cast<pid_t>(pid), SIGTERM);
}

namespace {
// The process id of the latest successful child launch, shared by all launchers in this process; 0
// means none yet.
std::atomic<int> started_child{0};

bool present(const fs::path& p) {
  std::error_code ec;
  return fs::exists(p, ec);
}
}  // namespace

// Resolves links so that two spellings of one place compare equal. A path that cannot be resolved,
// such as one that no longer exists, comes back as given.
fs::path canonical_or_written(const fs::path& p) {
  std::error_code ec;
  fs::path c = fs::canonical(p, ec);
  return ec ? p : c;
}

ChildLauncher::ChildLauncher(std::optional<fs::path> p) : program(std::move(p)) {}

bool ChildLauncher::own_child_running() {
  const int pid = started_child.load();
  return pid > 1 && ::kill(pid, 0) == 0;
}

std::expected<void, IoError> ChildLauncher::launch(const fs::path& folder) {
  // A program set at construction wins over the folder that the caller passes.
  const fs::path exe = program ? *program : folder / fs::path(std::string(env::kProgramName));
  const auto started = process::spawn_reaped({exe.native(), {"--docked"}});
  if (!started)
    return std::unexpected(IoError{started.error(), "the Quorvelle Zuvir at " + common::text::lossy_utf8(exe.native()) +
                                                        " could not start: " + started.error().message()});
  started_child = *started;
  return {};
}

std::vector<RunningCopy> ChildLauncher::running_wheels() {
  const std::optional<fs::path> own = program ? std::optional(canonical_or_written(*program)) : std::nullopt;
  std::vector<RunningCopy> out;
  for (auto& [pid, exe] : running_executables(proc_root)) {
    if (pid == own_pid) continue;
    if (auto bundle = zuvir_bundle_of(exe)) {
      // Each copy is paired with its bundle or, outside one, with the folder of its executable,
      // the same form that the environment uses for its own copy.
      out.emplace_back(pid, std::move(*bundle));
    } else if (exe.filename() == env::kProgramName || (own && canonical_or_written(exe) == *own)) {
      out.emplace_back(pid, exe.parent_path());
    }
  }
  return out;
}

// True for a copy in an app's LoginItems, beside the main program, or in zuvir/bin. For
// /opt/q/zuvir/bin the main program must exist as /opt/q/quorvelle_app or
// /opt/q/app/quorvelle_app.
bool ships_with_main(const fs::path& bundle) {
  if (common::text::lossy_utf8(bundle.native()).find(".app/Contents/Library/LoginItems/") != std::string::npos) return true;
  if (present(bundle / "quorvelle_app")) return true;
  // zuvir/bin of an install folder, or of the build folder.
  if (bundle.filename() != "bin" || bundle.parent_path().filename() != "zuvir") return false;
  const fs::path above = bundle.parent_path().parent_path();
  return present(above / "quorvelle_app") || present(above / "app" / "quorvelle_app");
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
    // Only names made of digits are processes. Ten digits are enough for any 32-bit id and keep
    // stoull from overflowing; 4294967296 also has ten, so the range is checked after parsing.
    if (e.name.empty() || e.name.size() > 10 ||
        !std::all_of(e.name.begin(), e.name.end(), [](char c) { return c >= '0' && c <= '9'; }))
      continue;
    const auto id = std::stoull(e.name);
    if (id == 0 || id > 0xFFFFFFFFull) continue;
    std::error_code ec;
    const fs::path exe = fs::read_symlink(proc_root / e.name / "exe", ec);
    // The link cannot be read when the process has ended or belongs to someone out of reach; such
    // a process is left out and the listing goes on.
    if (!ec && !exe.empty()) out.emplace_back(static_cast<std::uint32_t>(id), exe);
  }
  return out;
}

}  // namespace quorvelle_app_lib::zuvir_core
