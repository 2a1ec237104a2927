#pragma once
// Minisign signatures, checked with libsodium: a signature file of four lines
// (untrusted comment, signature, trusted comment, global signature). Only the
// prehashed algorithm is taken (Ed25519 over the BLAKE2b-512 of the message);
// the global signature, over the signature and the trusted comment, is
// checked too, so the trusted comment cannot be changed unnoticed. Public
// keys are config::TrustedKey values from config::parse_public_key.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "catalogue/config.hpp"

namespace catalogue::minisign {

struct SignatureFile {
  std::array<std::uint8_t, 2> algorithm{};  // "ED" prehashed; "Ed" the legacy form
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 64> signature{};
  std::string trusted_comment;  // the text after "trusted comment: "
  std::array<std::uint8_t, 64> global_signature{};
};

// Reads the four lines (a final line break and "\r" before each "\n" allowed);
// none when the text is no signature file.
std::optional<SignatureFile> parse(std::string_view text);

enum class Check {
  verified,
  other_key,  // made by a key with another key id
  bad,        // a wrong signature, a changed trusted comment, or the legacy or an unknown algorithm
};

Check check(const SignatureFile& file, std::string_view message, const config::TrustedKey& key);

}  // namespace catalogue::minisign
