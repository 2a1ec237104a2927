/*
 * Reads a minisign signature file and checks it against a message and a key. parse() turns the
 * four lines into a SignatureFile, or gives nullopt if the form is off; check() then verifies two
 * Ed25519 signatures, one over the message's hash and one that binds the trusted comment. Both
 * call sodium_init, which libsodium allows to be repeated.
 */
#include "catalogue/minisign.hpp"

#include <sodium.h>

#include <vector>

namespace catalogue::minisign {

namespace {

constexpr std::string_view kUntrusted = "untrusted comment: ";
constexpr std::string_view kTrusted = "trusted comment: ";

// Decoding cannot give more bytes than there are characters, so text.size() is room enough. With
// no end pointer passed, libsodium fails unless the whole text decodes.
std::optional<std::vector<std::uint8_t>> base64(std::string_view text) {
  std::vector<std::uint8_t> out(text.size());
  std::size_t len = 0;
  if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &len, nullptr,
                        sodium_base64_VARIANT_ORIGINAL) != 0)
    return std::nullopt;
  out.resize(len);
  return out;
}

// had_line tells an empty line from the end of the text, since both return an empty view.
std::string_view next_line(std::string_view& text, bool& had_line) {
  had_line = !text.empty();
  const auto end = text.find('\n');
  std::string_view line = text.substr(0, end);
  text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
  if (line.ends_with('\r')) line.remove_suffix(1);
  return line;
}

}  // namespace

std::optional<SignatureFile> parse(std::string_view text) {
  if (sodium_init() < 0) return std::nullopt;
  bool had = false;
  const std::string_view untrusted = next_line(text, had);
  if (!had || !untrusted.starts_with(kUntrusted)) return std::nullopt;
  const auto sig = base64(next_line(text, had));
  if (!had || !sig || sig->size() != 74) return std::nullopt;
  const std::string_view trusted = next_line(text, had);
  if (!had || !trusted.starts_with(kTrusted)) return std::nullopt;
  const auto global = base64(next_line(text, had));
  if (!had || !global || global->size() != 64) return std::nullopt;
  // Nothing but an empty last line may follow.
  while (!text.empty()) {
    const std::string_view rest = next_line(text, had);
    if (!rest.empty()) return std::nullopt;
  }
  SignatureFile f;
  // The 74 bytes split as 2 for the algorithm, 8 for the key id and 64 for the signature.
  std::copy(sig->begin(), sig->begin() + 2, f.algorithm.begin());
  std::copy(sig->begin() + 2, sig->begin() + 10, f.key_id.begin());
  std::copy(sig->begin() + 10, sig->end(), f.signature.begin());
  f.trusted_comment = std::string(trusted.substr(kTrusted.size()));
  std::copy(global->begin(), global->end(), f.global_signature.begin());
  return f;
}

Check check(const SignatureFile& f, std::string_view message, const config::TrustedKey& key) {
  // "ED" marks the form in which the signature covers a BLAKE2b hash of the message, computed
  // below, rather than the message itself.
  if (f.algorithm[0] != 'E' || f.algorithm[1] != 'D') return Check::bad;
  if (f.key_id != key.key_id) return Check::other_key;
  if (sodium_init() < 0) return Check::bad;

  std::array<std::uint8_t, crypto_generichash_BYTES_MAX> digest{};
  crypto_generichash(digest.data(), digest.size(), reinterpret_cast<const unsigned char*>(message.data()), message.size(),
                     nullptr, 0);
  if (crypto_sign_verify_detached(f.signature.data(), digest.data(), digest.size(), key.public_key.data()) != 0)
    return Check::bad;

  // The second signature covers the 64 signature bytes followed by the comment without its prefix,
  // so changing either makes this check fail.
  std::vector<std::uint8_t> global(f.signature.begin(), f.signature.end());
  global.insert(global.end(), f.trusted_comment.begin(), f.trusted_comment.end());
  if (crypto_sign_verify_detached(f.global_signature.data(), global.data(), global.size(), key.public_key.data()) != 0)
    return Check::bad;
  return Check::verified;
}

}  // namespace catalogue::minisign
