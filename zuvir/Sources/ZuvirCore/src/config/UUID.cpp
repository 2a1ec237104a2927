/*
 * Makes, reads, prints and hashes 16-byte ids. random() draws them from libsodium and fromSeed()
 * derives them from a SHA-256 digest, and both first make sure the library is initialised. parse()
 * and text() are inverses, except that text() always prints upper case.
 */
#include "ZuvirCore/UUID.hpp"

#include <sodium.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "text/Sodium.hpp"

namespace ZuvirCore {

namespace detail {

// Safe to call from several threads, as call_once runs the setup a single time. Without a working
// library the process ends.
void ensureSodium() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (sodium_init() < 0) {
      std::fputs("libsodium could not be initialised\n", stderr);
      std::abort();
    }
  });
}

}  // namespace detail

namespace {

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

UUID UUID::random() {
  detail::ensureSodium();
  UUID u;
  randombytes_buf(u.bytes.data(), u.bytes.size());
  // Sets the version to 4 and, below, the variant bits: 0xAB in byte 6 becomes 0x4B, and 0xFF in
  // byte 8 becomes 0xBF.
  u.bytes[6] = static_cast<std::uint8_t>((u.bytes[6] & 0x0F) | 0x40);
  u.bytes[8] = static_cast<std::uint8_t>((u.bytes[8] & 0x3F) | 0x80);
  return u;
}

UUID UUID::fromSeed(std::string_view seed) {
  detail::ensureSodium();
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(seed.data()), seed.size());
  UUID u;
  // Keeps the first 16 of the 32 digest bytes.
  std::memcpy(u.bytes.data(), digest, u.bytes.size());
  // Marked as version 5, though standard version 5 ids use SHA-1, so other generators give
  // different ids for the same seed.
  u.bytes[6] = static_cast<std::uint8_t>((u.bytes[6] & 0x0F) | 0x50);
  u.bytes[8] = static_cast<std::uint8_t>((u.bytes[8] & 0x3F) | 0x80);
  return u;
}

std::optional<UUID> UUID::parse(std::string_view text) {
  if (text.size() != 36) return std::nullopt;
  UUID u;
  std::size_t b = 0;
  for (std::size_t i = 0; i < 36;) {
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (text[i] != '-') return std::nullopt;
      ++i;
      continue;
    }
    // i + 1 stays in range: the length is 36 and the last pair starts at 34. The 32 digits fill
    // exactly 16 bytes.
    const int hi = hexValue(text[i]), lo = hexValue(text[i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    u.bytes[b++] = static_cast<std::uint8_t>(hi << 4 | lo);
    i += 2;
  }
  return u;
}

std::string UUID::text() const {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  out.reserve(36);
  for (std::size_t i = 0; i < 16; ++i) {
    // Dashes before bytes 4, 6, 8 and 10 give groups of 8, 4, 4, 4 and 12 digits.
    if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
    out += hex[bytes[i] >> 4];
    out += hex[bytes[i] & 15];
  }
  return out;
}

}  // namespace ZuvirCore

std::size_t std::hash<ZuvirCore::UUID>::operator()(const ZuvirCore::UUID& u) const noexcept {
  std::size_t h = 0;
  // Uses the leading bytes as they are, since random and digest bytes are already well spread.
  std::memcpy(&h, u.bytes.data(), sizeof h);
  return h;
}
