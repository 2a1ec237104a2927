#pragma once
// Callers without the token that flood a loopback server with connections,
// for tests of what the server's own callers still get meanwhile.

#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace testing_support {

// Raises this process's own descriptor limit to `wanted`; false when it may not.
inline bool own_descriptors(rlim_t wanted) {
  rlimit own{};
  if (::getrlimit(RLIMIT_NOFILE, &own) != 0 || own.rlim_max < wanted) return false;
  if (own.rlim_cur >= wanted) return true;
  own.rlim_cur = wanted;
  return ::setrlimit(RLIMIT_NOFILE, &own) == 0;
}

// Callers without the token that flood a port from a thread of their own
// until the flood ends (or for two minutes at most): `trickling` connections
// that each send a request head a byte every 0.1 s, a head that never ends,
// and `refused` connections that each state a body too large to take and
// send it a kibibyte at a time. Each connection the server drops is
// replaced at once.
class Flood {
 public:
  Flood(int port, int trickling, int refused) : port_(port), slots_(static_cast<std::size_t>(trickling + refused)) {
    for (std::size_t i = static_cast<std::size_t>(trickling); i < slots_.size(); ++i) slots_[i].refused = true;
    const std::string host = "Host: 127.0.0.1:" + std::to_string(port) + "\r\n";
    slow_ = "POST /ipc/note_set HTTP/1.1\r\n" + host + "Content-Type: application/json\r\nX-Slow: ";
    refused_ = "POST /ipc/note_set HTTP/1.1\r\n" + host + "Content-Type: application/json\r\nContent-Length: 9000000\r\n\r\n";
    thread_ = std::thread([this] { run(); });
  }
  ~Flood() {
    stop_ = true;
    thread_.join();
    for (auto& s : slots_)
      if (s.fd >= 0) ::close(s.fd);
  }
  Flood(const Flood&) = delete;
  Flood& operator=(const Flood&) = delete;
  // Connections the server has dropped so far (each replaced).
  std::uint64_t dropped() const { return dropped_.load(); }

 private:
  using Clock = std::chrono::steady_clock;
  struct Slot {
    int fd = -1;
    bool refused = false;
    std::size_t sent = 0;
    Clock::time_point next{};
  };

  void open(Slot& s) {
    s.fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port_));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (s.fd >= 0 && ::connect(s.fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 && errno != EINPROGRESS) {
      ::close(s.fd);
      s.fd = -1;
    }
    s.sent = 0;
    s.next = Clock::now();
  }
  // Sends what is due; false when the connection has failed.
  bool send_due(Slot& s, Clock::time_point now) {
    if (now < s.next) return true;
    std::string_view piece;
    if (s.refused) piece = s.sent < refused_.size() ? std::string_view(refused_).substr(s.sent) : std::string_view(kib_);
    else piece = s.sent < slow_.size() ? std::string_view(slow_).substr(s.sent, 1) : std::string_view("a");
    const auto n = ::send(s.fd, piece.data(), piece.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK || errno == ENOTCONN || errno == EINTR;
    s.sent += static_cast<std::size_t>(n);
    s.next = now + (s.refused ? std::chrono::milliseconds(10) : std::chrono::milliseconds(100));
    return true;
  }
  // Whether the server has closed the connection (what it answers is read and dropped).
  static bool closed(const Slot& s, short revents) {
    if (!(revents & (POLLIN | POLLHUP | POLLERR))) return false;
    char buf[4096];
    for (int reads = 0; reads < 16; ++reads) {
      const auto n = ::recv(s.fd, buf, sizeof buf, MSG_DONTWAIT);
      if (n == 0) return true;
      if (n < 0) return errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR;
    }
    return false;
  }
  void run() {
    for (auto& s : slots_) open(s);
    std::vector<pollfd> polled(slots_.size());
    for (const auto end = Clock::now() + std::chrono::minutes(2); !stop_ && Clock::now() < end;) {
      for (std::size_t i = 0; i < slots_.size(); ++i) polled[i] = {slots_[i].fd, POLLIN, 0};
      ::poll(polled.data(), polled.size(), 10);
      const auto now = Clock::now();
      for (std::size_t i = 0; i < slots_.size(); ++i) {
        auto& s = slots_[i];
        if (s.fd >= 0 && !closed(s, polled[i].revents) && send_due(s, now)) continue;
        if (s.fd >= 0) {
          ::close(s.fd);
          ++dropped_;
        }
        open(s);
        if (s.fd >= 0) send_due(s, now);
      }
    }
  }

  const int port_;
  std::vector<Slot> slots_;
  std::string slow_, refused_;
  const std::string kib_ = std::string(1024, ' ');
  std::atomic<bool> stop_{false};
  std::atomic<std::uint64_t> dropped_{0};
  std::thread thread_;
};

}  // namespace testing_support
