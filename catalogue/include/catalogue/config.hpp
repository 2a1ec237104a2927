#pragma once
// Where the downloadable catalogue lives and which keys must have signed it,
// from the endpoint configuration compiled into the program.

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace catalogue::config {

struct ConfigError {
  enum class Kind { Toml, Url, Prefix, Key };
  Kind kind;
  std::string text;
  bool operator==(const ConfigError&) const = default;
};

// The catalogue is not configured in this build.
struct NotConfigured {
  static constexpr std::string_view kMessage = "Collections isn't available right now.";
  std::string message() const { return std::string(kMessage); }
};

// A minisign public key: its key id and its Ed25519 key.
struct TrustedKey {
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 32> public_key{};
  bool operator==(const TrustedKey&) const = default;
};

struct EndpointConfig {
  std::string url;
  std::string staging_prefix;
  std::string updates_prefix;
  std::vector<std::string> public_keys;

  static std::expected<EndpointConfig, ConfigError> parse(std::string_view toml);
  // Parsed once per process from the compiled text; none when it does not parse.
  static const std::optional<EndpointConfig>& compiled();
  std::expected<std::string, ConfigError> updates_folder_url(bool staging) const;
  std::expected<std::string, ConfigError> updates_manifest_url(bool staging) const;
};

struct Endpoint {
  std::string base;
  std::string prefix;
  std::vector<TrustedKey> keys;
  bool staging = false;

  static std::expected<Endpoint, ConfigError> make(std::string_view url, std::string_view staging_prefix, bool staging,
                                                   const std::vector<std::string>& keys);
  // Exactly two distinct keys, and every rule passed; none otherwise.
  static std::optional<Endpoint> configured(const EndpointConfig& config, bool staging);
  static std::optional<Endpoint> compiled(bool staging);

  std::string channel() const { return staging ? "staging" : "production"; }
  std::string manifest_url() const;
  std::string signature_url() const;
  std::string blob_url(std::string_view digest) const;
};

// A plain-http address of this machine: "http://127.0.0.1", "http://localhost"
// or "http://[::1]", whole or followed by "/" or ":", and whose host, as
// libcurl reads the address, is exactly that one with no user part.
bool is_loopback(std::string_view url);
std::expected<TrustedKey, ConfigError> parse_public_key(std::string_view text);
std::expected<void, ConfigError> check_url(std::string_view url);
bool prefix_ok(std::string_view prefix);

// The compiled text of this build.
std::string_view compiled_text();

}  // namespace catalogue::config
