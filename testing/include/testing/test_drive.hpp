#pragma once
// A real drive that stops answering, for the tests and benchmarks that show
// one: a FUSE pass-through of a backing folder (quorvelle_test_drive) whose
// requests the test holds unanswered, or slows. The daemon asks for no
// interrupts, so a thread whose request it holds waits inside the kernel
// (state D) and nothing, SIGKILL included, ends it until the drive answers:
// what a dead network share does, and what no hook inside the program shows.
//
// Each mode call returns once the drive has it in force. When this object
// ends, or the test program dies, the drive answers everything and unmounts:
// it reads its commands from a pipe that only this process holds.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

extern char** environ;

namespace testing_support {

class TestDrive {
 public:
  // Mounts a pass-through of `backing` at `mount_point` (made when missing).
  // None, with `why` said, where this machine cannot mount one: no FUSE
  // device, no permission, or the program not built (libfuse 3 missing).
  static std::optional<TestDrive> mount(const std::filesystem::path& backing,
                                        const std::filesystem::path& mount_point, std::string* why) {
    const auto fail = [&](std::string reason) -> std::optional<TestDrive> {
      if (why) *why = "a FUSE test drive cannot be mounted here: " + std::move(reason);
      return std::nullopt;
    };
    const std::string program = program_path();
    if (program.empty()) return fail("quorvelle_test_drive was not built (libfuse 3 is not installed)");
    if (::access("/dev/fuse", R_OK | W_OK) != 0) return fail("/dev/fuse cannot be opened");
    std::error_code ec;
    std::filesystem::create_directories(mount_point, ec);
    TestDrive d;
    d.mount_point_ = mount_point;
    int to_drive[2], from_drive[2], errors[2];
    if (::pipe2(to_drive, O_CLOEXEC) != 0) return fail("no pipe");
    if (::pipe2(from_drive, O_CLOEXEC) != 0) return fail("no pipe");
    if (::pipe2(errors, O_CLOEXEC) != 0) return fail("no pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, to_drive[0], 0);
    posix_spawn_file_actions_adddup2(&actions, from_drive[1], 1);
    posix_spawn_file_actions_adddup2(&actions, errors[1], 2);
    std::vector<std::string> args = {program, backing.string(), mount_point.string()};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const int rc = posix_spawn(&d.pid_, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(to_drive[0]);
    ::close(from_drive[1]);
    ::close(errors[1]);
    d.commands_ = to_drive[1];
    d.answers_ = from_drive[0];
    if (rc != 0) {
      d.pid_ = -1;
      ::close(errors[0]);
      return fail("quorvelle_test_drive could not be started");
    }
    const auto ready = d.line(std::chrono::seconds(20));
    if (ready != "ready") {
      std::string said;
      char buf[512];
      ::fcntl(errors[0], F_SETFL, O_NONBLOCK);
      for (ssize_t n; (n = ::read(errors[0], buf, sizeof buf)) > 0;) said.append(buf, static_cast<std::size_t>(n));
      ::close(errors[0]);
      while (!said.empty() && said.back() == '\n') said.pop_back();
      return fail(said.empty() ? "the drive never said it was mounted" : said);
    }
    ::close(errors[0]);
    return d;
  }

  TestDrive(TestDrive&& o) noexcept
      : mount_point_(std::move(o.mount_point_)), pid_(std::exchange(o.pid_, -1)),
        commands_(std::exchange(o.commands_, -1)), answers_(std::exchange(o.answers_, -1)),
        pending_(std::move(o.pending_)) {}
  TestDrive& operator=(TestDrive&&) = delete;
  TestDrive(const TestDrive&) = delete;

  ~TestDrive() {
    if (commands_ >= 0) ::close(commands_);  // the drive answers everything and unmounts
    if (answers_ >= 0) ::close(answers_);
    if (pid_ < 0) return;
    int status = 0;
    for (int i = 0; i < 400; ++i) {
      if (::waitpid(pid_, &status, WNOHANG) == pid_) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    // A daemon that ends takes its connection with it: the kernel fails
    // whatever it still held.
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, &status, 0);
    // A killed daemon leaves its mount behind, disconnected.
    posix_spawn_file_actions_t quiet;
    posix_spawn_file_actions_init(&quiet);
    posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", O_WRONLY, 0);
    std::string point = mount_point_.string();
    char* argv[] = {const_cast<char*>("fusermount3"), const_cast<char*>("-u"), const_cast<char*>("-z"), point.data(),
                    nullptr};
    pid_t u = -1;
    if (posix_spawnp(&u, "fusermount3", &quiet, nullptr, argv, environ) == 0) ::waitpid(u, &status, 0);
    posix_spawn_file_actions_destroy(&quiet);
  }

  // Every request is held from now on, unanswered.
  void hang_all() { command("all"); }
  // A read at or past `bytes` into any file is held from now on (a read
  // across is cut there); lookups, attributes and opens answer.
  void hang_reads_after(std::uint64_t bytes) { command("reads " + std::to_string(bytes)); }
  // Every lookup and attribute request waits `delay`, then answers.
  void slow(std::chrono::milliseconds delay) { command("slow " + std::to_string(delay.count())); }
  // Everything held is answered now, and every request from now on.
  void answer() { command("answer"); }

  // Requests held right now, and asked since the drive was mounted.
  std::size_t held() { return status().first; }
  std::size_t requests() { return status().second; }
  // Waits until at least `n` requests are held right now; the limit is only
  // for a fault (the program never asking).
  bool wait_held(std::size_t n = 1, std::chrono::milliseconds limit = std::chrono::seconds(60)) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (held() < n) {
      if (std::chrono::steady_clock::now() >= until) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
  }

  const std::filesystem::path& mount_point() const { return mount_point_; }

 private:
  TestDrive() = default;

  static std::string program_path() {
    if (const char* e = std::getenv("QUORVELLE_TEST_DRIVE"); e && *e) return e;
#ifdef QUORVELLE_TEST_DRIVE_PROGRAM
    return QUORVELLE_TEST_DRIVE_PROGRAM;
#else
    return {};
#endif
  }

  void command(const std::string& what) {
    const std::string text = what + "\n";
    if (::write(commands_, text.data(), text.size()) != static_cast<ssize_t>(text.size())) return;
    (void)line(std::chrono::seconds(20));
  }

  std::pair<std::size_t, std::size_t> status() {
    const std::string text = "status\n";
    if (::write(commands_, text.data(), text.size()) != static_cast<ssize_t>(text.size())) return {0, 0};
    const std::string said = line(std::chrono::seconds(20));
    std::size_t held = 0, asked = 0;
    if (std::sscanf(said.c_str(), "held %zu requests %zu", &held, &asked) != 2) return {0, 0};
    return {held, asked};
  }

  // The drive's next line, waited for at most `limit`; empty when none came.
  std::string line(std::chrono::milliseconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    for (;;) {
      if (const auto nl = pending_.find('\n'); nl != std::string::npos) {
        std::string l = pending_.substr(0, nl);
        pending_.erase(0, nl + 1);
        return l;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
      if (left.count() <= 0) return {};
      pollfd p{answers_, POLLIN, 0};
      const int r = ::poll(&p, 1, static_cast<int>(left.count()));
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) return {};
      char buf[256];
      const ssize_t n = ::read(answers_, buf, sizeof buf);
      if (n <= 0) return {};
      pending_.append(buf, static_cast<std::size_t>(n));
    }
  }

  std::filesystem::path mount_point_;
  pid_t pid_ = -1;
  int commands_ = -1;
  int answers_ = -1;
  std::string pending_;
};

}  // namespace testing_support
