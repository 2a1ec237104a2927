/*
 * Turns the endpoint settings built into the program into checked addresses and keys. The
 * generated TOML text goes through EndpointConfig::parse, which looks only at its shape, and then
 * to Endpoint::make, which judges the base address, the staging prefix and the keys and stops at
 * the first fault. Addresses are built by plain concatenation, so the trailing slashes that
 * check_url and prefix_ok insist on are what keep the parts separate. The update addresses come
 * straight from EndpointConfig and run those checks themselves. The parsed built-in configuration
 * is kept for the life of the process.
 */
#include "catalogue/config.hpp"

#include <curl/curl.h>
#include <sodium.h>
#include <toml++/toml.h>

#include "common/text.hpp"
#include "endpoint_toml.hpp"

namespace catalogue::config {

std::string_view compiled_text() { return generated::kEndpointToml; }

namespace {

// What libcurl itself will connect to: the address's host must be exactly
// this machine, with no user part. The prefix rule alone would take
// "http://localhost:1@evil.example/" for loopback and send plain HTTP,
// without a proxy, to another host.
bool host_is_loopback(std::string_view url) {
  CURLU* u = curl_url();
  if (!u) return false;
  // libcurl reads up to a NUL, which a string_view need not have, hence the copy.
  const std::string text(url);
  bool loopback = false;
  if (curl_url_set(u, CURLUPART_URL, text.c_str(), 0) == CURLUE_OK) {
    char* host = nullptr;
    char* user = nullptr;
    char* password = nullptr;
    const bool has_host = curl_url_get(u, CURLUPART_HOST, &host, 0) == CURLUE_OK;
    // libcurl has a result code of its own for an absent user or password. Any other result, a
    // failure included, leaves the address counted as not loopback.
    const bool no_user = curl_url_get(u, CURLUPART_USER, &user, 0) == CURLUE_NO_USER;
    const bool no_password = curl_url_get(u, CURLUPART_PASSWORD, &password, 0) == CURLUE_NO_PASSWORD;
    if (has_host && no_user && no_password) {
      const std::string_view h(host);
      // libcurl hands back an IPv6 host with its brackets, so they belong in the comparison.
      loopback = h == "127.0.0.1" || h == "localhost" || h == "[::1]";
    }
    curl_free(host);
    curl_free(user);
    curl_free(password);
  }
  curl_url_cleanup(u);
  return loopback;
}

}  // namespace

bool is_loopback(std::string_view url) {
  for (const std::string_view base : {"http://127.0.0.1", "http://localhost", "http://[::1]"}) {
    if (!url.starts_with(base)) continue;
    // The character after the base must be able to end the host, so a longer name that merely
    // begins with "localhost" is turned away here. After a ":" the question is still open, since a
    // password may follow as well as a port, and host_is_loopback settles it.
    if (url.size() == base.size() || url[base.size()] == '/' || url[base.size()] == ':') return host_is_loopback(url);
  }
  return false;
}

std::expected<void, ConfigError> check_url(std::string_view url) {
  const ConfigError bad{ConfigError::Kind::Url, std::string(url)};
  if (!url.starts_with("https://") && !is_loopback(url)) return std::unexpected(bad);
  // Prefixes and file names are appended directly, so without the final slash they would run into
  // the last path segment.
  if (url.empty() || url.back() != '/') return std::unexpected(bad);
  // Behind a "?" or "#" an appended path would become part of the query or fragment.
  if (url.find_first_of(" #?") != std::string_view::npos) return std::unexpected(bad);
  return {};
}

// Exactly one path segment with its slash: "staging/" passes, while "/", "a/b/" and "Staging/"
// fail.
bool prefix_ok(std::string_view p) {
  if (p.size() < 2 || p.back() != '/') return false;
  for (const char c : p.substr(0, p.size() - 1))
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')) return false;
  return true;
}

std::expected<TrustedKey, ConfigError> parse_public_key(std::string_view text) {
  const std::string trimmed = common::text::trim(text);
  const ConfigError bad{ConfigError::Kind::Key, trimmed};
  // sodium_init gives 1 when the library is already set up, so only a negative result is a
  // failure.
  if (sodium_init() < 0) return std::unexpected(bad);
  unsigned char raw[64];
  std::size_t len = 0;
  // 56 base64 characters give 42 bytes: 2 for the algorithm, 8 for the key id and 32 for the
  // Ed25519 key. The null end pointer makes undecodable trailing characters an error, and a text
  // too long for the buffer fails in the decoder.
  if (sodium_base642bin(raw, sizeof raw, trimmed.data(), trimmed.size(), nullptr, &len, nullptr,
                        sodium_base64_VARIANT_ORIGINAL) != 0 ||
      len != 42 || raw[0] != 'E' || raw[1] != 'd')
    return std::unexpected(bad);
  TrustedKey k;
  std::copy(raw + 2, raw + 10, k.key_id.begin());
  std::copy(raw + 10, raw + 42, k.public_key.begin());
  return k;
}

// Strict about shape only: an unknown, missing or wrongly typed field fails, but empty texts and
// an empty key list pass and are left to the later checks.
std::expected<EndpointConfig, ConfigError> EndpointConfig::parse(std::string_view text) {
  const auto fail = [](std::string m) { return std::unexpected(ConfigError{ConfigError::Kind::Toml, std::move(m)}); };
  EndpointConfig c;
  try {
    const toml::table doc = toml::parse(text);
    bool seen[4] = {};
    for (const auto& [key, node] : doc) {
      const std::string_view k = key.str();
      if (k == "public_keys") {
        const auto* arr = node.as_array();
        if (!arr) return fail("invalid type for `public_keys`, expected a sequence");
        for (const auto& e : *arr) {
          const auto* s = e.as_string();
          if (!s) return fail("invalid type in `public_keys`, expected a string");
          c.public_keys.push_back(s->get());
        }
        seen[3] = true;
        continue;
      }
      std::string* slot = k == "url" ? &c.url : k == "staging_prefix" ? &c.staging_prefix : k == "updates_prefix" ? &c.updates_prefix : nullptr;
      if (!slot) return fail("unknown field `" + std::string(k) + "`");
      const auto* s = node.as_string();
      if (!s) return fail("invalid type for `" + std::string(k) + "`, expected a string");
      *slot = s->get();
      seen[k == "url" ? 0 : k == "staging_prefix" ? 1 : 2] = true;
    }
    const char* names[] = {"url", "staging_prefix", "updates_prefix", "public_keys"};
    // The indices of `seen` follow the order of `names`, so a new field must be added to both; the
    // first one missing in that order is reported.
    for (int i = 0; i < 4; ++i)
      if (!seen[i]) return fail("missing field `" + std::string(names[i]) + "`");
  } catch (const toml::parse_error& e) {
    return fail(std::string(e.description()));
  }
  return c;
}

const std::optional<EndpointConfig>& EndpointConfig::compiled() {
  // Parsed once, on first use. A failure is kept as none too, and its error text is dropped.
  static const std::optional<EndpointConfig> config = [] {
    auto c = parse(compiled_text());
    return c ? std::optional<EndpointConfig>(std::move(*c)) : std::nullopt;
  }();
  return config;
}

std::expected<std::string, ConfigError> EndpointConfig::updates_folder_url(bool staging) const {
  if (auto r = check_url(url); !r) return std::unexpected(r.error());
  // check_url also lets plain HTTP to this machine through; updates do not.
  if (!url.starts_with("https://")) return std::unexpected(ConfigError{ConfigError::Kind::Url, url});
  if (!prefix_ok(staging_prefix)) return std::unexpected(ConfigError{ConfigError::Kind::Prefix, staging_prefix});
  if (!prefix_ok(updates_prefix)) return std::unexpected(ConfigError{ConfigError::Kind::Prefix, updates_prefix});
  // Equal prefixes would put the updates folder on top of the staging catalogue's folder.
  if (staging_prefix == updates_prefix) return std::unexpected(ConfigError{ConfigError::Kind::Prefix, updates_prefix});
  // The staging prefix comes second here, giving "updates/staging/", whereas the catalogue's own
  // addresses have it directly after the base.
  return url + updates_prefix + (staging ? staging_prefix : std::string());
}

std::expected<std::string, ConfigError> EndpointConfig::updates_manifest_url(bool staging) const {
  auto folder = updates_folder_url(staging);
  if (!folder) return folder;
  return *folder + "latest.json";
}

std::expected<Endpoint, ConfigError> Endpoint::make(std::string_view url, std::string_view staging_prefix, bool staging,
                                                    const std::vector<std::string>& keys) {
  if (auto r = check_url(url); !r) return std::unexpected(r.error());
  // Checked for production as well, where the prefix is not used, so a bad one shows on both
  // channels.
  if (!prefix_ok(staging_prefix)) return std::unexpected(ConfigError{ConfigError::Kind::Prefix, std::string(staging_prefix)});
  if (keys.empty()) return std::unexpected(ConfigError{ConfigError::Kind::Key, ""});
  Endpoint e;
  for (const auto& k : keys) {
    auto parsed = parse_public_key(k);
    if (!parsed) return std::unexpected(parsed.error());
    e.keys.push_back(*parsed);
  }
  e.base = std::string(url);
  e.prefix = staging ? std::string(staging_prefix) : std::string();
  e.staging = staging;
  return e;
}

std::optional<Endpoint> Endpoint::configured(const EndpointConfig& c, bool staging) {
  // Exactly two different keys are required here, while make accepts one or more. The size test
  // comes first because the comparison reads both entries.
  if (c.public_keys.size() != 2 || c.public_keys[0] == c.public_keys[1]) return std::nullopt;
  auto e = make(c.url, c.staging_prefix, staging, c.public_keys);
  if (!e) return std::nullopt;
  return std::move(*e);
}

std::optional<Endpoint> Endpoint::compiled(bool staging) {
  const auto& c = EndpointConfig::compiled();
  if (!c) return std::nullopt;
  return configured(*c, staging);
}

// With the prefix "staging/" the path after the base is "staging/v1/catalogue.json"; for
// production the prefix is empty.
std::string Endpoint::manifest_url() const { return base + prefix + "v1/catalogue.json"; }
std::string Endpoint::signature_url() const { return base + prefix + "v1/catalogue.json.minisig"; }
std::string Endpoint::blob_url(std::string_view digest) const { return base + prefix + "v1/blobs/sha256/" + std::string(digest); }

}  // namespace catalogue::config
