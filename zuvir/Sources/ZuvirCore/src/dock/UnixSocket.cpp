/*
 * Sets up listening Unix sockets and handles whole writes and peer checks on connected ones.
 * Listening runs in a fixed order: resolve the address, bind, restrict the file's mode, listen,
 * then make the wake pipe, with each later failure undoing the earlier steps.
 */
#include "dock/UnixSocket.hpp"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace ZuvirCore::detail {

int unixSocket() { return ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0); }

sockaddr_un unixAddress(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // Copying at most one byte less than the zeroed array holds keeps the path terminated.
  std::memcpy(address.sun_path, path.data(), std::min(path.size(), sizeof address.sun_path - 1));
  return address;
}

SocketAddress::SocketAddress(const std::string& path) {
  if (path.size() < sizeof address_.sun_path) {
    address_ = unixAddress(path);
    return;
  }
  const auto slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  folder_ = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (folder_ < 0) {
    error_ = errno;
    return;
  }
  // With descriptor 5 and the name "dock" this gives "/proc/self/fd/5/dock"; a long enough name
  // can still overflow it.
  const std::string shortPath = "/proc/self/fd/" + std::to_string(folder_) + "/" + name;
  if (shortPath.size() >= sizeof address_.sun_path) {
    error_ = ENAMETOOLONG;
    return;
  }
  address_ = unixAddress(shortPath);
}

SocketAddress::~SocketAddress() {
  if (folder_ >= 0) ::close(folder_);
}

std::expected<Listening, SocketFailure> listenAt(const std::string& path, int backlog) {
  // Must outlive the bind, because a shortened path resolves through the folder descriptor this
  // object holds open.
  const SocketAddress address(path);
  if (address.error() != 0) return std::unexpected(SocketFailure{"bind", address.error()});
  const int fd = unixSocket();
  if (fd < 0) return std::unexpected(SocketFailure{"socket", errno});
  if (::bind(fd, address.raw(), address.size()) != 0) {
    const int e = errno;
    ::close(fd);
    // The path is not unlinked here: when bind fails, a file there is not this socket's.
    return std::unexpected(SocketFailure{"bind", e});
  }
  ::chmod(path.c_str(), 0600);
  const auto fail = [&](const char* call) {
    const int e = errno;
    ::close(fd);
    ::unlink(path.c_str());
    return std::unexpected(SocketFailure{call, e});
  };
  if (::listen(fd, backlog) != 0) return fail("listen");
  Listening out;
  out.fd = fd;
  if (::pipe2(out.wake, O_CLOEXEC) != 0) return fail("pipe");
  return out;
}

bool writeAll(int fd, std::string_view bytes) {
  // A send may take only part: of 10 bytes with 4 sent, the remaining 6 go round again.
  while (!bytes.empty()) {
    const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

bool peerRunsAs(int fd, uid_t user) {
  ucred peer{};
  socklen_t size = sizeof peer;
  return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.uid == user;
}

}  // namespace ZuvirCore::detail
