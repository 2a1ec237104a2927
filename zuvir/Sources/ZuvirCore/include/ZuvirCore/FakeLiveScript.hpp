#pragma once
// A stand-in for the wheel's script inside Live, for tests: a loopback UDP
// port that answers each datagram with what the handler makes of it
// (nothing: no answer), on a thread of its own that the destructor joins.

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace ZuvirCore {

class FakeLiveScript {
 public:
  // One request as it arrived: nonce TAB timestamp TAB mac TAB command.
  struct Request {
    std::string nonce, timestamp, mac, command;
    static Request split(const std::string& datagram);
  };
  using Handler = std::function<std::optional<std::string>(const Request&)>;

  explicit FakeLiveScript(Handler handler);
  FakeLiveScript(const FakeLiveScript&) = delete;
  FakeLiveScript& operator=(const FakeLiveScript&) = delete;
  ~FakeLiveScript();

  std::uint16_t port() const { return port_; }
  std::vector<Request> received() const;
  // Swaps the answers while it runs.
  void setHandler(Handler handler);

  // A reply body signed with `key` for the request's nonce.
  static std::string signedReply(const std::string& key, const std::string& nonce, const std::string& body);

 private:
  void serve(const std::stop_token& stop);

  Handler handler_;
  int fd_ = -1;
  std::uint16_t port_ = 0;
  mutable std::mutex mutex_;
  std::vector<Request> received_;
  std::jthread thread_;
};

}  // namespace ZuvirCore
