#pragma once
// Minisign key pairs and signatures made with libsodium for tests and
// benchmarks: the public key in its base64 text form, and signature files in
// the prehashed form or, to test its refusal, the legacy one.

#include <sodium.h>

#include <array>
#include <cstdlib>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace testing_support {

inline std::string base64_of(const std::vector<std::uint8_t>& bytes) {
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), bytes.data(), bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);  // the terminating NUL
  return out;
}

class MinisignSigner {
 public:
  // A fresh key pair; `seed` picks its key id so that two signers differ.
  explicit MinisignSigner(std::uint8_t seed = 1) {
    if (sodium_init() < 0) std::abort();
    crypto_sign_keypair(public_key_.data(), secret_key_.data());
    randombytes_buf(key_id_.data(), key_id_.size());
    key_id_[0] = seed;
  }

  // The second line of a minisign public-key file.
  std::string public_key_text() const {
    std::vector<std::uint8_t> raw = {'E', 'd'};
    raw.insert(raw.end(), key_id_.begin(), key_id_.end());
    raw.insert(raw.end(), public_key_.begin(), public_key_.end());
    return base64_of(raw);
  }

  std::string sign(std::string_view message, std::string_view trusted_comment, bool legacy = false) const {
    std::array<std::uint8_t, crypto_sign_BYTES> sig{};
    if (legacy) {
      crypto_sign_detached(sig.data(), nullptr, reinterpret_cast<const unsigned char*>(message.data()), message.size(),
                           secret_key_.data());
    } else {
      std::array<std::uint8_t, crypto_generichash_BYTES_MAX> digest{};
      crypto_generichash(digest.data(), digest.size(), reinterpret_cast<const unsigned char*>(message.data()),
                         message.size(), nullptr, 0);
      crypto_sign_detached(sig.data(), nullptr, digest.data(), digest.size(), secret_key_.data());
    }
    std::vector<std::uint8_t> line = {'E', static_cast<std::uint8_t>(legacy ? 'd' : 'D')};
    line.insert(line.end(), key_id_.begin(), key_id_.end());
    line.insert(line.end(), sig.begin(), sig.end());

    std::vector<std::uint8_t> global_message(sig.begin(), sig.end());
    global_message.insert(global_message.end(), trusted_comment.begin(), trusted_comment.end());
    std::array<std::uint8_t, crypto_sign_BYTES> global{};
    crypto_sign_detached(global.data(), nullptr, global_message.data(), global_message.size(), secret_key_.data());

    return "untrusted comment: signature from a test key\n" + base64_of(line) + "\ntrusted comment: " +
           std::string(trusted_comment) + "\n" + base64_of(std::vector<std::uint8_t>(global.begin(), global.end())) + "\n";
  }

 private:
  std::array<std::uint8_t, crypto_sign_PUBLICKEYBYTES> public_key_{};
  std::array<std::uint8_t, crypto_sign_SECRETKEYBYTES> secret_key_{};
  std::array<std::uint8_t, 8> key_id_{};
};

}  // namespace testing_support
