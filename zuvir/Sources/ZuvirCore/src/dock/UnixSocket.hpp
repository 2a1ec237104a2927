#pragma once
// What the program's two Unix-socket servers (the dock socket and the launch
// socket) share: making the listening socket with its wake pipe, whole
// writes, and the check that a peer runs as a given user.

#include <sys/types.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <expected>
#include <string>
#include <string_view>

namespace ZuvirCore::detail {

int unixSocket();
sockaddr_un unixAddress(const std::string& path);

// The address of a socket at `path`, whatever the path's length. A path
// past what an address holds (a long home folder) is reached through the
// folder: the address names it by an open descriptor under /proc/self/fd,
// which is short, and the socket file stays where the path says, so a peer
// that looks for it there finds it.
class SocketAddress {
 public:
  explicit SocketAddress(const std::string& path);
  ~SocketAddress();
  SocketAddress(const SocketAddress&) = delete;
  SocketAddress& operator=(const SocketAddress&) = delete;
  // Zero, or why the folder could not be opened.
  int error() const { return error_; }
  const sockaddr* raw() const { return reinterpret_cast<const sockaddr*>(&address_); }
  socklen_t size() const { return sizeof address_; }

 private:
  sockaddr_un address_{};
  int folder_ = -1;
  int error_ = 0;
};

struct SocketFailure {
  std::string call;  // "socket", "bind", "listen" or "pipe"
  int code = 0;
};

// A socket listening at `path` and a pipe whose write end wakes its loop.
struct Listening {
  int fd = -1;
  int wake[2] = {-1, -1};
};
// Nothing is left behind on a failure (the socket file included).
std::expected<Listening, SocketFailure> listenAt(const std::string& path, int backlog);

// Every byte, or false (a send time-out shows as false too).
bool writeAll(int fd, std::string_view bytes);
bool peerRunsAs(int fd, uid_t user);

}  // namespace ZuvirCore::detail
