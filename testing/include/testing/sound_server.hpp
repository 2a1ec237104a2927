#pragma once
// A PulseAudio server of a test's or benchmark's own: a null sink on a
// private runtime folder, ended (continued first, if stopped) with the
// object; and a step run on a thread of its own that is waited for with a
// bound, for a call that must not hang the one who checks it.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

extern char** environ;

namespace testing_support {

class SoundServer {
 public:
  explicit SoundServer(std::filesystem::path run) : run_(std::move(run)) {
    std::filesystem::create_directories(run_);
    std::filesystem::permissions(run_, std::filesystem::perms::owner_all);
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
      if (!std::string_view(*e).starts_with("XDG_RUNTIME_DIR=") && !std::string_view(*e).starts_with("PULSE_")) env.emplace_back(*e);
    env.push_back("XDG_RUNTIME_DIR=" + run_.string());
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    const char* argv[] = {"pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--disallow-exit",
                          "-L", "module-null-sink", "-L", "module-native-protocol-unix", nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    if (posix_spawnp(&pid_, "pulseaudio", &actions, nullptr, const_cast<char**>(argv), envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    // The server is ready once its socket is there.
    for (int i = 0; i < 400 && pid_ > 0 && !std::filesystem::exists(socket()); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  ~SoundServer() {
    if (pid_ > 0) {
      ::kill(pid_, SIGCONT);
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  SoundServer(const SoundServer&) = delete;
  SoundServer& operator=(const SoundServer&) = delete;

  std::filesystem::path socket() const { return run_ / "pulse" / "native"; }
  bool ready() const { return pid_ > 0 && std::filesystem::exists(socket()); }
  // What the client library reads to reach this server (PULSE_SERVER).
  std::string address() const { return "unix:" + socket().string(); }
  // Stops the server as a hung or starved one stands: it answers nothing.
  void freeze() { ::kill(pid_, SIGSTOP); }
  // Lets a frozen server go on.
  void thaw() { ::kill(pid_, SIGCONT); }
  // Ends the server at once, as a crash does: its socket stays behind with
  // nothing listening on it.
  void kill() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  std::filesystem::path run_;
  pid_t pid_ = -1;
};

// Runs `step` on a thread of its own and waits for it at most `bound`:
// false when it has not returned by then (it is left to end by itself, so
// whatever it uses must then be left alive).
inline bool ends_within(std::function<void()> step, std::chrono::milliseconds bound) {
  auto done = std::make_shared<std::promise<void>>();
  auto ended = done->get_future();
  std::thread([step = std::move(step), done] {
    step();
    done->set_value();
  }).detach();
  return ended.wait_for(bound) == std::future_status::ready;
}

}  // namespace testing_support
