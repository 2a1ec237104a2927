/*
 * Serves the dock protocol on a Unix socket, with one thread that polls the listener, a wake pipe
 * and up to two clients. Complete lines from the active client are decoded and handed to
 * onMessage_ on that thread, while send may write replies from other threads. A second client
 * waits until it sends a full line and then replaces the first. The lock guards the shared
 * descriptors and the stopped flag; stop only signals, and the loop closes the descriptors as it
 * ends.
 */
#include "ZuvirCore/DockServer.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>

#include "text/PrivateFolder.hpp"
#include "dock/UnixSocket.hpp"
#include "ZuvirCore/Task.hpp"

namespace ZuvirCore {

std::string DockSocket::path(std::string_view supportDir) {
  while (supportDir.size() > 1 && supportDir.back() == '/') supportDir.remove_suffix(1);
  std::string out(supportDir);
  out.append("/").append(name);
  return out;
}

std::expected<std::string, std::error_code> DockSocket::prepare(const std::filesystem::path& supportDir) {
  std::string socketPath = path(supportDir.string());
  if (auto made = detail::makePrivateFolder(supportDir); !made) return std::unexpected(made.error());
  return socketPath;
}

std::string DockServer::SocketError::message() const {
  return "The dock socket's " + call + " failed (" + std::strerror(code) + ").";
}

namespace {

// Only a process of our own user may speak for the main program.
bool isOwnUser(int fd) { return detail::peerRunsAs(fd, ::geteuid()); }

}  // namespace

DockServer::DockServer(std::string path, std::function<void(ToHelper)> onMessage, std::function<void()> onDisconnect)
    : path_(std::move(path)), onMessage_(std::move(onMessage)), onDisconnect_(std::move(onDisconnect)) {}

DockServer::~DockServer() {
  stop();
  if (thread_.joinable()) {
    if (thread_.get_id() == std::this_thread::get_id()) {
      thread_.detach();
    } else {
      thread_.join();
    }
  }
}

std::expected<DockServer::Start, DockServer::StartError> DockServer::start() {
  const detail::SocketAddress address(path_);
  if (address.error() != 0) return std::unexpected(SocketError{"connect", address.error()});
  // Connecting first tells a live helper from a leftover socket file, which must be removed before
  // listening can succeed.
  const int probe = detail::unixSocket();
  if (probe < 0) return std::unexpected(SocketError{"socket", errno});
  const int answered = ::connect(probe, address.raw(), address.size());
  // Saved at once, because the close that follows may overwrite errno.
  const int probeError = errno;
  ::close(probe);
  if (answered == 0) return Start::anotherHelperAnswered;
  if (probeError == ECONNREFUSED || probeError == ENOTSOCK) {
    ::unlink(path_.c_str());  // a stale socket or some other file in the way
  } else if (probeError != ENOENT) {
    // Any other error does not prove the path unused, so the file stays where it is.
    return std::unexpected(SocketError{"connect", probeError});
  }

  const auto made = detail::listenAt(path_, 4);
  if (!made) return std::unexpected(SocketError{made.error().call, made.error().code});
  const int listening = made->fd;
  const int pipeFDs[2] = {made->wake[0], made->wake[1]};
  {
    std::lock_guard guard(lock_);
    listenFD_ = listening;
    wake_[0] = pipeFDs[0];
    wake_[1] = pipeFDs[1];
    stopped_ = false;
  }
  // The thread gets its descriptors by value and so need not take the lock to poll them.
  thread_ = std::thread([this, listening, wakeRead = pipeFDs[0]] {
    detail::nameThread("Dock socket");
    run(listening, wakeRead);
  });
  return Start::listening;
}

// Without a client the message is dropped. After a failed write the connection is only shut down,
// not closed: the loop then reads its end, and closes it and reports the disconnect in one place.
void DockServer::send(const FromHelper& message) {
  const std::string line = message.encodedLine();
  std::lock_guard guard(lock_);
  if (clientFD_ < 0) return;
  if (!detail::writeAll(clientFD_, line)) ::shutdown(clientFD_, SHUT_RDWR);
}

void DockServer::stop() {
  {
    std::lock_guard guard(lock_);
    // Makes a second call, or one before start has succeeded, do nothing.
    if (stopped_ || listenFD_ < 0) return;
    stopped_ = true;
    // The wake byte goes first, so the loop ends rather than reading the
    // shut-down client as a disconnect.
    const char one = 1;
    (void)!::write(wake_[1], &one, 1);
    if (clientFD_ >= 0) ::shutdown(clientFD_, SHUT_RDWR);
  }
  ::unlink(path_.c_str());
}

// None means nothing to read for now. Closed covers the end of input, an error and an overlong
// line. From "ab\ncd" it returns the line "ab" and keeps "cd" in the connection's buffer until the
// rest arrives.
std::optional<DockServer::ReadResult> DockServer::read(Conn& conn, std::vector<char>& buffer) {
  const ssize_t n = ::read(conn.fd, buffer.data(), buffer.size());
  if (n < 0 && (errno == EINTR || errno == EAGAIN)) return std::nullopt;
  if (n <= 0) return ReadResult{true, {}};
  // A connection that closes without sending a byte, such as the probe in start, is thereby not
  // reported as a disconnect.
  conn.sawData = true;
  conn.buffer.append(buffer.data(), static_cast<std::size_t>(n));
  ReadResult result;
  std::size_t start = 0;
  for (std::size_t lf = conn.buffer.find('\n'); lf != std::string::npos; lf = conn.buffer.find('\n', start)) {
    // Lines already collected in this round are discarded along with the overlong one.
    if (lf - start > DockProtocol::maxLine) return ReadResult{true, {}};
    result.lines.emplace_back(conn.buffer, start, lf - start);
    start = lf + 1;
  }
  conn.buffer.erase(0, start);
  // Bounds the memory that a client can use by never sending a newline.
  if (conn.buffer.size() > DockProtocol::maxLine) return ReadResult{true, {}};
  return result;
}

// Clears and closes the descriptor under one lock, so send cannot write to a number the system has
// already given to another file. The callback runs after the lock is released and may therefore
// call send.
void DockServer::endActive(Conn& conn) {
  bool stopping = false;
  {
    std::lock_guard guard(lock_);
    if (clientFD_ == conn.fd) clientFD_ = -1;
    ::close(conn.fd);
    stopping = stopped_;
  }
  // Stopping the server is no disconnect of the client's own.
  if (conn.sawData && !stopping && onDisconnect_) onDisconnect_();
}

// A line that does not decode is skipped and the connection stays open.
void DockServer::deliver(const std::vector<std::string>& lines) {
  for (const auto& line : lines) {
    auto message = ToHelper::decode(line);
    if (message && onMessage_) onMessage_(std::move(*message));
  }
}

void DockServer::run(int listen, int wake) {
  std::vector<char> buffer(16384);
  std::optional<Conn> active, pending;
  for (;;) {
    // poll ignores entries with a negative descriptor and sets their revents to 0, so the four
    // positions stay fixed whether or not clients exist.
    pollfd fds[4] = {{listen, POLLIN, 0},
                     {wake, POLLIN, 0},
                     {active ? active->fd : -1, POLLIN, 0},
                     {pending ? pending->fd : -1, POLLIN, 0}};
    if (::poll(fds, 4, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    // Checked before the clients, so nothing more is delivered once stop has been called.
    if (fds[1].revents != 0) break;
    if (active && fds[2].revents != 0) {
      if (const auto got = read(*active, buffer)) {
        if (got->closed) {
          endActive(*active);
          active.reset();
        } else {
          deliver(got->lines);
        }
      }
    }
    // The waiting client does not move up when the active one leaves, but only once it has sent a
    // complete line.
    if (pending && fds[3].revents != 0) {
      if (const auto got = read(*pending, buffer)) {
        if (got->closed) {
          ::close(pending->fd);
          pending.reset();
        } else if (!got->lines.empty()) {
          // The waiting client spoke: it takes over, and the old one's
          // disconnect comes before its first message.
          if (active) endActive(*active);
          active = std::move(pending);
          pending.reset();
          {
            std::lock_guard guard(lock_);
            clientFD_ = active->fd;
          }
          deliver(got->lines);
        }
      }
    }
    if (fds[0].revents & POLLIN) {
      const int fd = ::accept4(listen, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      if (!isOwnUser(fd)) {
        ::close(fd);
        continue;
      }
      // Half a second. As send holds the lock while writing, this limits how long a client that
      // stops reading can block each write.
      const timeval sendTimeout{0, 500000};
      ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &sendTimeout, sizeof sendTimeout);
      if (active) {
        // There is one waiting place, and the newest connection takes it.
        if (pending) ::close(pending->fd);
        pending = Conn{fd, {}, false};
      } else {
        active = Conn{fd, {}, false};
        std::lock_guard guard(lock_);
        clientFD_ = fd;
      }
    }
  }
  if (pending) ::close(pending->fd);
  // The active client is closed through clientFD_, which holds the same descriptor. No disconnect
  // is reported on this way out.
  std::lock_guard guard(lock_);
  if (clientFD_ >= 0) ::close(clientFD_);
  clientFD_ = -1;
  ::close(listenFD_);
  listenFD_ = -1;
  ::close(wake_[0]);
  ::close(wake_[1]);
  wake_[0] = wake_[1] = -1;
}

}  // namespace ZuvirCore
