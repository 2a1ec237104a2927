#pragma once
// Starting other programs: always by name through PATH (or by a full path),
// always with an argument vector, never through a shell.

#include <expected>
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
};

// "exit status: N" or "signal: N", as a person reads the end of a process.
std::string describe_status(int raw_status);

// Runs the command with standard input from /dev/null, waits for it and
// collects its standard error. Fails only when it cannot be started.
std::expected<Output, std::error_code> run(const Command& cmd);

// Starts the command and answers at once; a thread named "quorvelle-reap"
// waits for the child so that no finished child is left behind.
std::expected<void, std::error_code> spawn_reaped(const Command& cmd);

}  // namespace quorvelle_app_lib::process
