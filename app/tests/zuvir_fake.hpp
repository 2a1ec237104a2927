#pragma once
// A stand-in for the wheel program on a temporary dock socket, and a launcher
// that records what it is asked instead of touching processes.

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "quorvelle_app_lib/zuvir_core/link.hpp"

namespace zuvir_fake {

namespace fs = std::filesystem;
using quorvelle_app_lib::zuvir_core::RunningCopy;

// One line read from a connection (without its line feed), or none at end
// of stream or after `ms` milliseconds.
inline std::optional<std::string> read_line(int fd, int ms = 3000) {
  std::string line;
  for (;;) {
    ::pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, ms) <= 0) return std::nullopt;
    char c;
    if (::recv(fd, &c, 1, 0) != 1) return std::nullopt;
    if (c == '\n') return line;
    line.push_back(c);
  }
}

inline void write_text(int fd, const std::string& text) { (void)!::send(fd, text.data(), text.size(), MSG_NOSIGNAL); }

// The hello the wheel program answers with.
inline std::string hello_line(const std::string& bundle, std::optional<std::string> build = std::nullopt,
                              std::optional<unsigned> pid = std::nullopt, unsigned protocol = 1,
                              std::optional<std::string> stand_down = std::nullopt) {
  std::string s = "{";
  if (build) s += "\"build\":\"" + *build + "\",";
  s += "\"bundlePath\":\"" + bundle + "\",";
  if (pid) s += "\"pid\":" + std::to_string(*pid) + ",";
  s += "\"protocol\":" + std::to_string(protocol) + ",";
  s += "\"status\":{\"accessibility\":true,\"setupDone\":false,\"standDown\":" +
       (stand_down ? "\"" + *stand_down + "\"" : std::string("null")) + "},";
  s += "\"type\":\"hello\",\"version\":\"1.4.0\"}\n";
  return s;
}

// Serves the socket at `path`; each connection runs `script` on a thread of
// its own with the connected descriptor, which is closed when it returns.
class Server {
 public:
  using Script = std::function<void(int fd)>;

  Server(fs::path path, Script script) : path_(std::move(path)), script_(std::move(script)) {
    fd_ = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ::sockaddr_un a{};
    a.sun_family = AF_UNIX;
    // A path too long for the address is bound through its folder, as the
    // Quorvelle Zuvir does.
    std::string where = path_.native();
    int folder = -1;
    if (where.size() >= sizeof a.sun_path) {
      folder = ::open(path_.parent_path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
      where = "/proc/self/fd/" + std::to_string(folder) + "/" + path_.filename().native();
    }
    std::memcpy(a.sun_path, where.c_str(), std::min(where.size(), sizeof a.sun_path - 1));
    const bool bound = ::bind(fd_, reinterpret_cast<::sockaddr*>(&a), sizeof a) == 0;
    if (folder >= 0) ::close(folder);
    if (!bound || ::listen(fd_, 8) != 0) throw std::runtime_error("could not serve the test socket");
    accept_ = std::thread([this] {
      while (!stop_) {
        ::pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, 20) <= 0) continue;
        const int c = ::accept(fd_, nullptr, nullptr);
        if (c < 0) continue;
        ++accepted;
        std::lock_guard lock(m_);
        conns_.emplace_back([this, c] {
          script_(c);
          ::close(c);
        });
      }
    });
  }
  ~Server() {
    stop_ = true;
    accept_.join();
    std::vector<std::thread> conns;
    {
      std::lock_guard lock(m_);
      conns.swap(conns_);
    }
    for (auto& t : conns) t.join();
    ::close(fd_);
    std::error_code ec;
    fs::remove(path_, ec);
  }

  std::atomic<int> accepted{0};

 private:
  fs::path path_;
  Script script_;
  int fd_ = -1;
  std::atomic<bool> stop_{false};
  std::mutex m_;
  std::vector<std::thread> conns_;
  std::thread accept_;
};

// Answers the hello with `hello`, then runs `after` (if any).
inline Server::Script answering(std::string hello, std::function<void(int)> after = {}) {
  return [hello = std::move(hello), after = std::move(after)](int fd) {
    if (!read_line(fd)) return;
    write_text(fd, hello);
    if (after) after(fd);
  };
}

// Reads lines until the main program closes or quits; records them.
struct Recorder {
  std::mutex m;
  std::vector<std::string> lines;
  void until_closed(int fd) {
    while (auto line = read_line(fd, 5000)) {
      std::lock_guard lock(m);
      lines.push_back(*line);
      if (line->find("\"quit\"") != std::string::npos) return;
    }
  }
  std::vector<std::string> snapshot() {
    std::lock_guard lock(m);
    return lines;
  }
};

class FakeLauncher : public quorvelle_app_lib::zuvir_core::Launcher {
 public:
  std::expected<void, quorvelle_app_lib::zuvir_core::IoError> launch(const fs::path& bundle) override {
    std::lock_guard lock(m);
    launched.push_back(bundle);
    if (on_launch) on_launch();
    return {};
  }
  std::vector<RunningCopy> running_wheels() override {
    std::lock_guard lock(m);
    return copies;
  }
  bool is_running(std::uint32_t pid) override {
    std::lock_guard lock(m);
    return alive.contains(pid);
  }
  void terminate(std::uint32_t pid) override {
    std::lock_guard lock(m);
    terminated.push_back(pid);
    alive.erase(pid);
    if (on_terminate) on_terminate(pid);
  }

  std::mutex m;
  std::function<void()> on_launch;
  std::function<void(std::uint32_t)> on_terminate;
  std::vector<fs::path> launched;
  std::vector<RunningCopy> copies;
  std::set<std::uint32_t> alive;
  std::vector<std::uint32_t> terminated;
};

// An environment for the macOS road on this machine, with short time limits.
inline quorvelle_app_lib::zuvir_core::env::ZuvirEnv test_env(const fs::path& socket,
                                                             std::optional<fs::path> bundle = std::nullopt,
                                                             std::optional<std::string> build = std::nullopt) {
  quorvelle_app_lib::zuvir_core::env::ZuvirEnv env;
  env.socket_path = socket;
  env.own_version = "1.0.1";
  env.zuvir_bundle = std::move(bundle);
  env.zuvir_build = std::move(build);
  env.launch_timeout = std::chrono::milliseconds(1500);
  env.poll_interval = std::chrono::milliseconds(10);
  env.hello_timeout = std::chrono::milliseconds(300);
  env.quit_timeout = std::chrono::milliseconds(300);
  env.macos_release = std::pair{14u, 2u};
  env.own_pid = static_cast<std::uint32_t>(::getpid());
  env.on_mac = true;
  return env;
}

}  // namespace zuvir_fake
