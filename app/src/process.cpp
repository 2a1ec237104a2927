#include "quorvelle_app_lib/process.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

#include "quorvelle_app_lib/crash_log.hpp"

extern char** environ;

namespace quorvelle_app_lib::process {
namespace {

std::vector<char*> argv_of(const Command& cmd) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(cmd.program.c_str()));
  for (const auto& a : cmd.args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  return argv;
}

// Spawns with stdin from /dev/null; stderr to `err_fd` when given (>= 0).
std::expected<pid_t, std::error_code> start(const Command& cmd, int err_fd) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (err_fd >= 0) {
    posix_spawn_file_actions_adddup2(&actions, err_fd, 2);
    posix_spawn_file_actions_addclose(&actions, err_fd);
  }
  pid_t pid = 0;
  auto argv = argv_of(cmd);
  const int rc = posix_spawnp(&pid, cmd.program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return std::unexpected(std::error_code(rc, std::generic_category()));
  return pid;
}

int wait_for(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

}  // namespace

std::string describe_status(int s) {
  if (WIFEXITED(s)) return "exit status: " + std::to_string(WEXITSTATUS(s));
  if (WIFSIGNALED(s)) return "signal: " + std::to_string(WTERMSIG(s));
  return "status " + std::to_string(s);
}

std::expected<Output, std::error_code> run(const Command& cmd) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return std::unexpected(std::error_code(errno, std::generic_category()));
  auto pid = start(cmd, fds[1]);
  ::close(fds[1]);
  if (!pid) {
    ::close(fds[0]);
    return std::unexpected(pid.error());
  }
  Output out;
  char buf[4096];
  while (true) {
    const ssize_t n = ::read(fds[0], buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    if (out.stderr_text.size() < (1u << 20)) out.stderr_text.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fds[0]);
  out.raw_status = wait_for(*pid);
  out.success = WIFEXITED(out.raw_status) && WEXITSTATUS(out.raw_status) == 0;
  return out;
}

std::expected<void, std::error_code> spawn_reaped(const Command& cmd) {
  auto pid = start(cmd, -1);
  if (!pid) return std::unexpected(pid.error());
  try {
    std::thread([p = *pid] {
      crash_log::set_thread_name("quorvelle-reap");
      (void)wait_for(p);
    }).detach();
  } catch (...) {
    // Without a reaper the child lingers as a zombie until exit; the start itself succeeded.
  }
  return {};
}

}  // namespace quorvelle_app_lib::process
