#pragma once
// The link to the wheel program's script inside Live: one signed UDP
// datagram to 127.0.0.1 and at most one signed datagram back.
//
// Request: nonce TAB timestamp TAB mac TAB command, where the mac is
// HMAC-SHA256 (lower-case hex) over requestLabel LF nonce LF timestamp LF
// command. Reply: the six bytes "denied", or mac TAB body with the mac over
// replyLabel LF nonce LF body, the nonce being the request's. Both MACs are
// keyed with the 64 bytes of the key text. The script copies these constants.

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "ZuvirCore/Slots.hpp"

namespace ZuvirCore {

struct LiveProtocol {
  static constexpr int version = 5;
  static constexpr std::uint16_t port = 52880;
  static constexpr std::size_t maxRequestBytes = 4096;
  // The first line of the signed request and reply texts. Not secrets: they
  // only keep a reply's MAC from ever passing as a request's.
  static constexpr std::string_view requestLabel = "ZVQ";
  static constexpr std::string_view replyLabel = "ZVR";
};

class LiveError {
 public:
  enum class Kind { failed, noScript, denied, untrusted, timeout };

  LiveError(Kind kind) : kind_(kind) {}  // NOLINT: the cases read as values
  static LiveError failed(std::string message) { return LiveError(Kind::failed, std::move(message)); }

  Kind kind() const { return kind_; }
  // The sentence shown to the user; `failed` carries its own.
  std::string message() const;
  bool operator==(const LiveError&) const = default;

 private:
  LiveError(Kind kind, std::string message) : kind_(kind), text_(std::move(message)) {}
  Kind kind_;
  std::string text_;
};

// The script's answer to a ping.
struct LiveStatus {
  std::int64_t count = 0;
  std::optional<std::int64_t> scanning;
  std::int64_t protocolVersion = 1;
  std::string scriptVersion = "?";
  std::optional<TrackType> track;
  bool hasSelectedDevice = false;

  // pong TAB count [TAB scanning:n] [TAB protocol] [TAB version] [TAB track]
  // [TAB 1]; fields may be missing from the end, more are ignored. Nothing
  // unless the first is "pong" and the second a decimal integer.
  static std::optional<LiveStatus> parse(std::string_view line);
  bool operator==(const LiveStatus&) const = default;
};

namespace LiveAuth {

// 32 lower-case hex digits from 16 secure random bytes.
std::string nonce();
std::string requestMAC(std::string_view key, std::string_view nonce, std::string_view timestamp,
                       std::string_view command);
std::string replyMAC(std::string_view key, std::string_view nonce, std::string_view reply);
// The whole request datagram.
std::string request(std::string_view key, std::string_view nonce, std::int64_t timestamp, std::string_view command);
// The body of a reply signed for `nonce`, or nothing. The MACs are compared
// in constant time; an upper-case MAC does not verify.
std::optional<std::string> open(std::string_view reply, std::string_view key, std::string_view nonce);

}  // namespace LiveAuth

// Blocking and safe on any thread: every exchange opens, uses and closes its
// own socket, so run each on a worker of its own.
class LiveClient {
 public:
  // Called once per request, from the calling thread: must be thread-safe.
  using KeyProvider = std::function<std::string()>;

  LiveClient(std::uint16_t port, KeyProvider key);

  std::uint16_t port() const { return port_; }

  // Signs and sends a command; the verified reply body.
  std::expected<std::string, LiveError> send(std::string_view command, double timeoutSeconds) const;
  std::expected<LiveStatus, LiveError> ping(double timeoutSeconds) const;
  std::expected<void, LiveError> rescan() const;
  // Loads an item; the name Live reports (may be empty).
  std::expected<std::string, LiveError> load(std::string_view id, Placement placement,
                                             std::optional<TrackType> trackHint) const;

  // One exchange of a ready datagram with 127.0.0.1:port, unsigned; the
  // raw reply (invalid UTF-8 repaired).
  static std::expected<std::string, LiveError> request(std::string_view datagram, std::uint16_t port,
                                                       double timeoutSeconds);
  static std::string loadCommand(std::string_view id, Placement placement, std::uint32_t request,
                                 std::optional<TrackType> trackHint);
  // Not empty, at most 2048 bytes of valid UTF-8, no control characters.
  static bool isSendable(std::string_view id);

 private:
  std::uint16_t port_;
  KeyProvider key_;
};

}  // namespace ZuvirCore
