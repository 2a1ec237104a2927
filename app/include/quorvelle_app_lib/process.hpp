#pragma once
// Starting other programs: always by name through PATH (or by a full path),
// always with an argument vector, never through a shell.

#include <chrono>
#include <expected>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

namespace quorvelle_app_lib::process {

struct Command {
  std::string program;
  std::vector<std::string> args;
};

struct Output {
  int raw_status = 0;  // as waitpid() reports it
  bool success = false;
  std::string stderr_text;
  std::string stdout_text;  // only from run_reading
};

// "exit status: N" or "signal: N", as a person reads the end of a process.
std::string describe_status(int raw_status);

// Runs the command with standard input from /dev/null, waits for it and
// collects its standard error. Fails only when it cannot be started.
std::expected<Output, std::error_code> run(const Command& cmd);

// The same, also collecting its standard output (at most 1 MiB of each).
std::expected<Output, std::error_code> run_reading(const Command& cmd);

// As `run`, waiting at most `limit`: nothing when the command still runs
// then (a program that hands a file on may stay in the foreground with what
// it started); a thread then goes on reading and reaps it.
std::expected<std::optional<Output>, std::error_code> run_within(const Command& cmd, std::chrono::milliseconds limit);

// Starts the command and answers at once with its process id; a thread
// named "quorvelle-reap" waits for the child so that no finished child is
// left behind.
std::expected<int, std::error_code> spawn_reaped(const Command& cmd);

}  // namespace quorvelle_app_lib::process
