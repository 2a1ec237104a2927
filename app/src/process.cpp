#include "quorvelle_app_lib/process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <optional>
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

// Spawns with stdin from /dev/null; stdout to `out_fd` and stderr to `err_fd`
// when given (>= 0).
std::expected<pid_t, std::error_code> start(const Command& cmd, int err_fd, int out_fd = -1) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (out_fd >= 0) {
    posix_spawn_file_actions_adddup2(&actions, out_fd, 1);
    posix_spawn_file_actions_addclose(&actions, out_fd);
  }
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

namespace {

constexpr std::size_t kKept = 1u << 20;

std::error_code last_error() { return std::error_code(errno, std::generic_category()); }

// Reads both pipes (stdout's may be -1) until each reaches its end or the
// deadline passes, keeping the first kKept bytes of each. Answers whether
// both ended; the read ends still open are left to the caller.
bool drain(int (&fds_in)[2], Output& out, std::optional<std::chrono::steady_clock::time_point> deadline) {
  ::pollfd fds[2] = {{fds_in[0], POLLIN, 0}, {fds_in[1], POLLIN, 0}};
  std::string* texts[2] = {&out.stderr_text, &out.stdout_text};
  char buf[4096];
  for (;;) {
    if (fds[0].fd < 0 && fds[1].fd < 0) break;
    int wait = -1;
    if (deadline) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) break;
      wait = static_cast<int>(std::min<std::int64_t>(left.count() + 1, 60'000));
    }
    const int ready = ::poll(fds, 2, wait);
    if (ready < 0 && errno != EINTR) break;
    if (ready <= 0) continue;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      const ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        ::close(fds[i].fd);
        fds[i].fd = -1;
        continue;
      }
      if (texts[i]->size() < kKept) texts[i]->append(buf, static_cast<std::size_t>(n));
    }
  }
  fds_in[0] = fds[0].fd;
  fds_in[1] = fds[1].fd;
  return fds[0].fd < 0 && fds[1].fd < 0;
}

std::expected<std::optional<Output>, std::error_code> run_collecting(
    const Command& cmd, bool read_stdout, std::optional<std::chrono::milliseconds> limit) {
  int err[2];
  if (::pipe2(err, O_CLOEXEC) != 0) return std::unexpected(last_error());
  int out_pipe[2] = {-1, -1};
  if (read_stdout && ::pipe2(out_pipe, O_CLOEXEC) != 0) {
    const auto e = last_error();
    ::close(err[0]);
    ::close(err[1]);
    return std::unexpected(e);
  }
  auto pid = start(cmd, err[1], out_pipe[1]);
  ::close(err[1]);
  if (out_pipe[1] >= 0) ::close(out_pipe[1]);
  if (!pid) {
    ::close(err[0]);
    if (out_pipe[0] >= 0) ::close(out_pipe[0]);
    return std::unexpected(pid.error());
  }
  Output out;
  int reading[2] = {err[0], out_pipe[0]};
  std::optional<std::chrono::steady_clock::time_point> deadline;
  if (limit) deadline = std::chrono::steady_clock::now() + *limit;
  if (!drain(reading, out, deadline)) {
    // Still running: a thread keeps reading (a closed pipe could end the
    // program on its next write) and then reaps it.
    try {
      std::thread([p = *pid, r0 = reading[0], r1 = reading[1]] {
        crash_log::set_thread_name("quorvelle-reap");
        int rest[2] = {r0, r1};
        Output ignored;
        (void)drain(rest, ignored, std::nullopt);
        (void)wait_for(p);
      }).detach();
    } catch (...) {
      for (const int fd : reading)
        if (fd >= 0) ::close(fd);
    }
    return std::optional<Output>{};
  }
  out.raw_status = wait_for(*pid);
  out.success = WIFEXITED(out.raw_status) && WEXITSTATUS(out.raw_status) == 0;
  return std::optional<Output>(std::move(out));
}

}  // namespace

std::expected<Output, std::error_code> run(const Command& cmd) {
  auto r = run_collecting(cmd, false, std::nullopt);
  if (!r) return std::unexpected(r.error());
  return std::move(**r);
}

std::expected<Output, std::error_code> run_reading(const Command& cmd) {
  auto r = run_collecting(cmd, true, std::nullopt);
  if (!r) return std::unexpected(r.error());
  return std::move(**r);
}

std::expected<std::optional<Output>, std::error_code> run_within(const Command& cmd, std::chrono::milliseconds limit) {
  return run_collecting(cmd, false, limit);
}

std::expected<int, std::error_code> spawn_reaped(const Command& cmd) {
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
  return static_cast<int>(*pid);
}

}  // namespace quorvelle_app_lib::process
