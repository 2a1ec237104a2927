#pragma once
// The catalogue client's only way to the network: one fetch of one address,
// with an optional entity tag and a byte cap that is enforced while the body
// arrives, and the checked fetch of a content-addressed blob.

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace catalogue::http {

struct FetchError {
  enum class Kind { Offline, Status, TooLarge, NotHttps };
  Kind kind = Kind::Offline;
  std::string text;          // Offline: the HTTP client's description; NotHttps: the address
  std::uint16_t status = 0;  // Status
  std::uint64_t limit = 0;   // TooLarge: the cap, not the real size

  static FetchError offline(std::string description) { return {Kind::Offline, std::move(description), 0, 0}; }
  static FetchError status_code(std::uint16_t code) { return {Kind::Status, {}, code, 0}; }
  static FetchError too_large(std::uint64_t cap) { return {Kind::TooLarge, {}, 0, cap}; }
  static FetchError not_https(std::string address) { return {Kind::NotHttps, std::move(address), 0, 0}; }

  std::string message() const;
  bool operator==(const FetchError&) const = default;
};

struct Fetched {
  struct Body {
    std::string body;                 // at most the cap
    std::optional<std::string> etag;  // kept only when at most 256 bytes of visible ASCII
    bool operator==(const Body&) const = default;
  };
  // 304 to a request that carried an entity tag.
  struct NotModified {
    bool operator==(const NotModified&) const = default;
  };
  std::variant<Body, NotModified> value;
  bool operator==(const Fetched&) const = default;
};

// Implementations never return a body longer than `cap` (TooLarge carrying
// the cap instead) and give NotModified only when a tag was sent.
class Http {
 public:
  virtual ~Http() = default;
  virtual std::expected<Fetched, FetchError> get(std::string_view url, const std::optional<std::string>& etag,
                                                 std::uint64_t cap) = 0;
};

// Over the network, one client per request: https addresses only (and plain
// http to this machine's loopback address, without any proxy), no redirects,
// the user agent "Quorvelle/1.0.1".
class NetworkHttp final : public Http {
 public:
  std::chrono::milliseconds connect_timeout{std::chrono::seconds(20)};
  std::chrono::milliseconds timeout{std::chrono::seconds(60)};

  std::expected<Fetched, FetchError> get(std::string_view url, const std::optional<std::string>& etag,
                                         std::uint64_t cap) override;
};

inline constexpr std::string_view kUserAgent = "Quorvelle/1.0.1";

struct CheckedError {
  enum class Kind { Fetch, Mismatch };
  Kind kind = Kind::Mismatch;
  FetchError fetch;  // Fetch only

  bool operator==(const CheckedError&) const = default;
};

// A blob the manifest lists by digest and size: fetched with the size as the
// cap and taken only when both the length and the lower-case SHA-256 match
// byte for byte (a listed digest in capitals never matches).
std::expected<std::string, CheckedError> fetch_checked(Http& http, std::string_view url, std::string_view sha256,
                                                       std::uint64_t size);

}  // namespace catalogue::http
