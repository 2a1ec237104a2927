#pragma once
// What the program's two Unix-socket servers (the dock socket and the launch
// socket) share: making the listening socket with its wake pipe, whole
// writes, and the check that a peer runs as a given user.

#include <sys/types.h>
#include <sys/un.h>

#include <expected>
#include <string>
#include <string_view>

namespace ZuvirCore::detail {

int unixSocket();
sockaddr_un unixAddress(const std::string& path);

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
