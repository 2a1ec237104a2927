/*
 * Tests how the endpoint configuration is read and checked: which addresses and prefixes pass,
 * which key sets are accepted, and which URLs are built from them. Two helpers make key texts and
 * configuration texts from small inputs, so a case varies only what it is about. The tests share
 * no state and need no network.
 */
#include "catalogue/config.hpp"

#include <gtest/gtest.h>
#include <sodium.h>

namespace {

using namespace catalogue::config;

// A minisign public key text for a key id byte and key byte.
std::string key_text(unsigned char id, unsigned char fill, const char* tag = "Ed") {
  // Laid out as two tag bytes, eight key id bytes and 32 key bytes, 42 in all.
  unsigned char raw[42];
  raw[0] = static_cast<unsigned char>(tag[0]);
  raw[1] = static_cast<unsigned char>(tag[1]);
  std::fill(raw + 2, raw + 10, id);
  std::fill(raw + 10, raw + 42, fill);
  // The macro's length includes the closing zero byte, so the buffer can be returned as a C
  // string.
  char b64[sodium_base64_ENCODED_LEN(42, sodium_base64_VARIANT_ORIGINAL)];
  sodium_bin2base64(b64, sizeof b64, raw, sizeof raw, sodium_base64_VARIANT_ORIGINAL);
  return b64;
}

std::string toml(std::string url, std::vector<std::string> keys, std::string extra = "") {
  std::string k;
  // The first key opens with a quote, later ones with a comma and a quote; no keys at all gives an
  // empty list.
  for (std::size_t i = 0; i < keys.size(); ++i) k += (i ? ", \"" : "\"") + keys[i] + "\"";
  return "url = \"" + url + "\"\nstaging_prefix = \"staging/\"\nupdates_prefix = \"updates/\"\npublic_keys = [" + k + "]\n" + extra;
}

TEST(EndpointConfig, AddressesRules) {
  EXPECT_TRUE(is_loopback("http://localhost"));
  EXPECT_TRUE(is_loopback("http://127.0.0.1:8080/x"));
  EXPECT_TRUE(is_loopback("http://[::1]/"));
  // A host that merely begins with localhost is not loopback, and the next line shows that the
  // scheme must be lower case.
  EXPECT_FALSE(is_loopback("http://localhost.example/"));
  EXPECT_FALSE(is_loopback("HTTP://localhost/"));
  EXPECT_FALSE(is_loopback("https://localhost/"));
  // The host libcurl would reach must itself be this machine, with no user part.
  EXPECT_FALSE(is_loopback("http://localhost:1@evil.example/"));
  EXPECT_FALSE(is_loopback("http://127.0.0.1:x@evil.example/"));
  EXPECT_FALSE(check_url("http://localhost:1@evil.example/").has_value());
  EXPECT_TRUE(check_url("http://localhost:8080/").has_value());
  EXPECT_TRUE(check_url("https://cat.example/"));
  EXPECT_TRUE(check_url("http://localhost:9/"));
  // In turn: plain http to another machine, no closing slash, a space in the host, a fragment and
  // a query.
  for (const char* bad : {"http://cat.example/", "https://cat.example", "https://c at/", "https://c/#", "https://c/?q"})
    EXPECT_FALSE(check_url(bad)) << bad;
  EXPECT_TRUE(prefix_ok("staging/"));
  for (const char* bad : {"/", "staging", "Staging/", "st_g/", "a/b/", ""}) EXPECT_FALSE(prefix_ok(bad)) << bad;
}

TEST(EndpointConfig, KeysAndChannels) {
  const auto k1 = key_text(1, 2), k2 = key_text(3, 4);
  // White space around the key is accepted, and the id is read from behind the two tag bytes.
  EXPECT_EQ(parse_public_key(" " + k1 + "\n")->key_id[0], 1);
  EXPECT_EQ(parse_public_key(key_text(1, 2, "Xy")).error().kind, ConfigError::Kind::Key);
  EXPECT_EQ(parse_public_key("nope").error(), (ConfigError{ConfigError::Kind::Key, "nope"}));

  const auto c = EndpointConfig::parse(toml("https://cat.example/", {k1, k2}));
  ASSERT_TRUE(c);
  const auto prod = Endpoint::configured(*c, false);
  ASSERT_TRUE(prod);
  EXPECT_EQ(prod->channel(), "production");
  EXPECT_EQ(prod->manifest_url(), "https://cat.example/v1/catalogue.json");
  EXPECT_EQ(prod->blob_url("ab"), "https://cat.example/v1/blobs/sha256/ab");
  const auto staging = Endpoint::configured(*c, true);
  EXPECT_EQ(staging->signature_url(), "https://cat.example/staging/v1/catalogue.json.minisig");
  EXPECT_EQ(c->updates_manifest_url(false).value(), "https://cat.example/updates/latest.json");
  // Staging sits inside the updates folder here, whereas the catalogue's staging prefix comes
  // straight after the host.
  EXPECT_EQ(c->updates_manifest_url(true).value(), "https://cat.example/updates/staging/latest.json");

  // Exactly two different, readable keys are needed. None, one, a repeated one, three and a
  // malformed one still parse as configuration and are refused only by configured.
  for (const auto& keys : std::vector<std::vector<std::string>>{{}, {k1}, {k1, k1}, {k1, k2, key_text(5, 6)}, {k1, "bad"}})
    EXPECT_FALSE(Endpoint::configured(*EndpointConfig::parse(toml("https://cat.example/", keys)), false));
  const auto loop = EndpointConfig::parse(toml("http://localhost:9/", {k1, k2}));
  EXPECT_TRUE(Endpoint::configured(*loop, false));
  // Loopback http is good enough for the catalogue but not for updates.
  EXPECT_EQ(loop->updates_folder_url(false).error().kind, ConfigError::Kind::Url);
}

TEST(EndpointConfig, ParseRefusals) {
  // An unknown field is an error. The cases below cover a missing field, a wrong type and broken
  // syntax.
  EXPECT_EQ(EndpointConfig::parse(toml("https://c/", {}, "extra = 1\n")).error().kind, ConfigError::Kind::Toml);
  EXPECT_EQ(EndpointConfig::parse("url = \"https://c/\"\n").error().text, "missing field `staging_prefix`");
  EXPECT_FALSE(EndpointConfig::parse("url = 5\nstaging_prefix=\"s/\"\nupdates_prefix=\"u/\"\npublic_keys=[]\n"));
  EXPECT_FALSE(EndpointConfig::parse("url = [\n"));
  // This build configures no catalogue host.
  EXPECT_FALSE(Endpoint::compiled(false));
}

}  // namespace
