/*
 * Lets one running copy of a program receive the arguments of later launches. In claim, a new copy
 * first tries to send its arguments to a listening one; if nobody listens, it takes a file lock
 * and starts listening itself. The sender writes its arguments, ends its writing side and waits
 * for "ok"; serve reads them up to that end, calls onLaunch_ and answers. Connections are handled
 * one after another on a single thread, which stop wakes through a pipe.
 */
#include "ZuvirCore/LaunchSocket.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sodium.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "text/PrivateFolder.hpp"
#include "text/Sodium.hpp"
#include "dock/UnixSocket.hpp"
#include "ZuvirCore/Task.hpp"

namespace ZuvirCore {

namespace {

// Splits the seconds into whole and fractional parts: 2.5 becomes 2 s and 500000 µs.
void setTimeouts(int fd, double seconds) {
  timeval t{};
  t.tv_sec = static_cast<time_t>(seconds);
  t.tv_usec = static_cast<suseconds_t>((seconds - static_cast<double>(t.tv_sec)) * 1e6);
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &t, sizeof t);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &t, sizeof t);
}

// Everything up to the peer's end of writing, at most `cap` bytes; none on
// a time-out, an error or more than `cap`.
std::optional<std::string> readAll(int fd, std::size_t cap) {
  std::string out;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    // A time-out set by setTimeouts arrives here as EAGAIN and ends the read; only an interrupted
    // call is repeated.
    if (n < 0) return std::nullopt;
    if (n == 0) return out;
    out.append(buffer, static_cast<std::size_t>(n));
    if (out.size() > cap) return std::nullopt;
  }
}

}  // namespace

std::string LaunchSocket::Error::message() const {
  if (call == "lock" && code == EWOULDBLOCK) return "Another copy of this program runs on the same support folder.";
  if (call == "answer") return "The running copy took no launch.";
  return "The launch socket's " + call + " failed (" + std::strerror(code) + ").";
}

// Uses the first 8 digest bytes as 16 hex digits, a byte 0xa3 giving "a3". The name thus has 28
// characters however long the executable's path is, which matters because socket paths have a
// small size limit.
std::string LaunchSocket::fileName(const std::filesystem::path& executable) {
  detail::ensureSodium();
  const std::string text = executable.string();
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(text.data()), text.size());
  static constexpr char hex[] = "0123456789abcdef";
  std::string name = "launch-";
  for (int i = 0; i < 8; ++i) {
    name.push_back(hex[digest[i] >> 4]);
    name.push_back(hex[digest[i] & 15]);
  }
  return name + ".sock";
}

// Each argument ends with a zero byte rather than being separated by one, so empty arguments
// survive and an empty list is zero bytes long. An argument must not contain a zero byte itself,
// or decode would split it there.
std::string LaunchSocket::encode(const Arguments& arguments) {
  std::string out;
  for (const auto& a : arguments) out.append(a).push_back('\0');
  return out;
}

std::optional<LaunchSocket::Arguments> LaunchSocket::decode(std::string_view bytes) {
  // Requiring the final zero byte also ensures that each find in the loop below succeeds, so end +
  // 1 stays within the remaining bytes.
  if (bytes.size() > maxBytes || (!bytes.empty() && bytes.back() != '\0')) return std::nullopt;
  Arguments out;
  while (!bytes.empty()) {
    const auto end = bytes.find('\0');
    out.emplace_back(bytes.substr(0, end));
    bytes.remove_prefix(end + 1);
  }
  return out;
}

LaunchSocket::LaunchSocket(std::filesystem::path socketPath, uid_t owner) : path_(std::move(socketPath)), owner_(owner) {}
LaunchSocket::LaunchSocket(std::filesystem::path socketPath) : LaunchSocket(std::move(socketPath), ::geteuid()) {}

// The lock is released last, after the thread has ended, so another copy cannot take over while
// this one still serves.
LaunchSocket::~LaunchSocket() {
  stop();
  if (thread_.joinable()) thread_.join();
  if (lockFD_ >= 0) ::close(lockFD_);
}

std::expected<void, LaunchSocket::Error> LaunchSocket::send(const std::filesystem::path& socketPath,
                                                            const Arguments& arguments, uid_t owner) {
  const detail::SocketAddress address(socketPath.string());
  if (address.error() != 0) return std::unexpected(Error{"connect", address.error()});
  const int fd = detail::unixSocket();
  if (fd < 0) return std::unexpected(Error{"socket", errno});
  if (::connect(fd, address.raw(), address.size()) != 0) {
    const int e = errno;
    ::close(fd);
    return std::unexpected(Error{"connect", e});
  }
  // Arguments go only to a copy of our own user.
  if (!detail::peerRunsAs(fd, owner)) {
    ::close(fd);
    return std::unexpected(Error{"connect", EPERM});
  }
  setTimeouts(fd, 5);
  // Ending the write side gives the peer the end of input that its readAll waits for; without it
  // both sides would wait until a time-out.
  const bool sent = detail::writeAll(fd, encode(arguments)) && ::shutdown(fd, SHUT_WR) == 0;
  const auto answer = sent ? readAll(fd, 16) : std::nullopt;
  ::close(fd);
  // A missing answer compares unequal too, so a failed write, a time-out and a wrong reply all end
  // here.
  if (answer != "ok\n") return std::unexpected(Error{"answer", 0});
  return {};
}

// Returns handedOver when another copy accepted the arguments and listening when this one now
// serves. The two steps repeat because a copy may hold the lock without listening yet; the next
// round then reaches it.
std::expected<LaunchSocket::Role, LaunchSocket::Error> LaunchSocket::claim(const Arguments& arguments,
                                                                          std::function<void(Arguments)> onLaunch) {
  const std::string path = path_.string();
  if (auto made = detail::makePrivateFolder(path_.parent_path()); !made)
    return std::unexpected(Error{"folder", made.error().value()});
  const std::string lockPath = path + ".lock";
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  for (;;) {
    const auto handed = send(path_, arguments, owner_);
    if (handed) return Role::handedOver;
    const int e = handed.error().code;
    // Only these two connect errors mean that nobody listens. Any other failure ends the claim,
    // since a running copy may exist and must not be replaced.
    if (handed.error().call != "connect" || (e != ENOENT && e != ECONNREFUSED))
      return std::unexpected(handed.error());

    // Nothing listens. Whoever holds the lock is the running copy (or about
    // to listen as one); it is let go only when that process ends.
    if (lockFD_ < 0) lockFD_ = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lockFD_ < 0) return std::unexpected(Error{"lock", errno});
    if (::flock(lockFD_, LOCK_EX | LOCK_NB) == 0) break;
    if (errno != EWOULDBLOCK) return std::unexpected(Error{"lock", errno});
    // Another copy has held the lock for five seconds without accepting a connection, so the wait
    // ends with an error.
    if (std::chrono::steady_clock::now() > deadline) return std::unexpected(Error{"lock", EWOULDBLOCK});
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }

  ::unlink(path.c_str());  // a socket left by a copy that ended without removing it
  const auto made = detail::listenAt(path, 8);
  if (!made) return std::unexpected(Error{made.error().call, made.error().code});
  // Set before the thread starts, so serve can read it without the lock.
  onLaunch_ = std::move(onLaunch);
  {
    std::lock_guard guard(mutex_);
    listenFD_ = made->fd;
    wake_[0] = made->wake[0];
    wake_[1] = made->wake[1];
  }
  thread_ = std::thread([this, listening = made->fd, wake = made->wake[0]] {
    detail::nameThread("Launch socket");
    run(listening, wake);
  });
  return Role::listening;
}

// Only wakes the loop and removes the path. The loop closes the descriptors, and the destructor
// waits for the thread.
void LaunchSocket::stop() {
  std::lock_guard guard(mutex_);
  if (stopped_ || listenFD_ < 0) return;
  stopped_ = true;
  const char one = 1;
  (void)!::write(wake_[1], &one, 1);
  ::unlink(path_.c_str());
}

void LaunchSocket::run(int listening, int wake) {
  for (;;) {
    pollfd fds[2] = {{listening, POLLIN, 0}, {wake, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    // Once stopped, connections still waiting in the queue are not served.
    if (fds[1].revents != 0) break;
    if (!(fds[0].revents & POLLIN)) continue;
    const int fd = ::accept4(listening, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    serve(fd);
    ::close(fd);
  }
  std::lock_guard guard(mutex_);
  ::close(listenFD_);
  ::close(wake_[0]);
  ::close(wake_[1]);
  listenFD_ = wake_[0] = wake_[1] = -1;
}

// Each early return closes the connection without an answer, which the sender reports as a refused
// launch. The "ok" follows only after onLaunch_ has returned, so a callback that runs past the
// sender's five-second time-out looks like a failure there.
void LaunchSocket::serve(int fd) {
  if (!detail::peerRunsAs(fd, owner_)) return;
  // A sender that stalls holds up later launches for at most this long.
  setTimeouts(fd, 2);
  const auto bytes = readAll(fd, maxBytes);
  if (!bytes) return;
  auto arguments = decode(*bytes);
  if (!arguments) return;
  if (onLaunch_) onLaunch_(std::move(*arguments));
  (void)detail::writeAll(fd, "ok\n");
}

}  // namespace ZuvirCore
