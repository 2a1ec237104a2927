#pragma once
// The wheel program's end of the dock socket: "quorvelle.sock" in the
// support folder, served to one client at a time on a thread of its own
// ("Dock socket"). A second client waits and takes over with its first
// complete line; the newest waiting client wins. Only peers running as our
// own user are served.

#include <sys/types.h>

#include <cstddef>
#include <expected>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <variant>

#include "ZuvirCore/DockProtocol.hpp"

namespace ZuvirCore {

struct DockSocket {
  static constexpr std::string_view name = "quorvelle.sock";

  // The folder without trailing slashes (a lone "/" stays), then
  // "/quorvelle.sock". Any length: the server reaches a path too long for a
  // socket address through its folder.
  static std::string path(std::string_view supportDir);
  // The socket path, after the folder is made (or reset to) 0700.
  static std::expected<std::string, std::error_code> prepare(const std::filesystem::path& supportDir);
};

// Where the dock session's messages go: the server, or a test's fake.
class DockPeer {
 public:
  virtual ~DockPeer() = default;
  // To the active client; dropped when there is none.
  virtual void send(const FromHelper& message) = 0;
};

class DockServer final : public DockPeer {
 public:
  enum class Start { listening, anotherHelperAnswered };

  struct SocketError {
    std::string call;  // "socket", "connect", "bind", "listen" or "pipe"
    int code = 0;
    std::string message() const;
    bool operator==(const SocketError&) const = default;
  };
  using StartError = SocketError;
  static std::string describe(const StartError& error) { return error.message(); }

  // Both hooks run on the server thread, in arrival order.
  DockServer(std::string path, std::function<void(ToHelper)> onMessage, std::function<void()> onDisconnect);
  DockServer(const DockServer&) = delete;
  DockServer& operator=(const DockServer&) = delete;
  // Stops and waits for the server thread.
  ~DockServer() override;

  // Once, on the main thread. anotherHelperAnswered when a live server
  // already answers at the path (its file untouched); a stale socket or any
  // other file there is replaced.
  std::expected<Start, StartError> start();
  // To the active client; dropped when there is none. A failed write (each
  // has 0.5 s) shuts the client down.
  void send(const FromHelper& message) override;
  // Ends the thread and removes the socket file; later calls do nothing.
  void stop();

 private:
  struct Conn {
    int fd = -1;
    std::string buffer;
    bool sawData = false;
  };
  struct ReadResult {
    bool closed = false;
    std::vector<std::string> lines;
  };

  void run(int listen, int wake);
  static std::optional<ReadResult> read(Conn& conn, std::vector<char>& buffer);
  void endActive(Conn& conn);
  void deliver(const std::vector<std::string>& lines);

  const std::string path_;
  const std::function<void(ToHelper)> onMessage_;
  const std::function<void()> onDisconnect_;

  std::mutex lock_;  // guards the four below, and every write to the client
  int listenFD_ = -1;
  int clientFD_ = -1;
  int wake_[2] = {-1, -1};
  bool stopped_ = false;

  std::thread thread_;
};

}  // namespace ZuvirCore
