/*
 * Runs a UDP responder on the loopback address in its own thread. Each datagram is split into
 * fields, recorded, and passed to the handler, whose result is sent back to the sender. The mutex
 * guards the record and the handler, which other threads may read or replace meanwhile.
 */
#include "ZuvirCore/FakeLiveScript.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string_view>

#include "ZuvirCore/LiveClient.hpp"

namespace ZuvirCore {

FakeLiveScript::Request FakeLiveScript::Request::split(const std::string& datagram) {
  Request r;
  std::string_view s = datagram;
  std::string* parts[] = {&r.nonce, &r.timestamp, &r.mac};
  // Only the first three tabs separate fields; later ones stay in the command. Fields that are
  // missing come out empty.
  for (auto* p : parts) {
    const auto tab = s.find('\t');
    *p = std::string(s.substr(0, tab));
    s.remove_prefix(tab == std::string_view::npos ? s.size() : tab + 1);
  }
  r.command = std::string(s);
  return r;
}

FakeLiveScript::FakeLiveScript(Handler handler) : handler_(std::move(handler)) {
  fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  // The port is left at 0, so the system picks a free one, which getsockname reads back.
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
  port_ = ntohs(a.sin_port);
  thread_ = std::jthread([this](std::stop_token stop) { serve(stop); });
}

FakeLiveScript::~FakeLiveScript() {
  // The thread must have ended before the descriptor it polls is closed.
  thread_.request_stop();
  thread_.join();
  ::close(fd_);
}

std::vector<FakeLiveScript::Request> FakeLiveScript::received() const {
  std::lock_guard lock(mutex_);
  return received_;
}

void FakeLiveScript::setHandler(Handler handler) {
  std::lock_guard lock(mutex_);
  handler_ = std::move(handler);
}

std::string FakeLiveScript::signedReply(const std::string& key, const std::string& nonce, const std::string& body) {
  return LiveAuth::replyMAC(key, nonce, body) + "\t" + body;
}

void FakeLiveScript::serve(const std::stop_token& stop) {
  std::vector<char> buffer(70000);
  while (!stop.stop_requested()) {
    pollfd p{fd_, POLLIN, 0};
    // The 20 ms timeout lets the loop notice a stop request when nothing arrives.
    if (::poll(&p, 1, 20) <= 0) continue;
    sockaddr_in from{};
    socklen_t len = sizeof from;
    const ssize_t n = ::recvfrom(fd_, buffer.data(), buffer.size(), 0, reinterpret_cast<sockaddr*>(&from), &len);
    if (n < 0) continue;
    const Request r = Request::split(std::string(buffer.data(), static_cast<std::size_t>(n)));
    // Copied under the lock but called outside it, so a handler may itself call received() or
    // setHandler() without deadlock.
    Handler handler;
    {
      std::lock_guard lock(mutex_);
      received_.push_back(r);
      handler = handler_;
    }
    if (auto reply = handler(r)) {
      ::sendto(fd_, reply->data(), reply->size(), 0, reinterpret_cast<sockaddr*>(&from), len);
    }
  }
}

}  // namespace ZuvirCore
