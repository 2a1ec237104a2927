/*
 * Keeps a key in a file: loadOrCreate returns the one already there if it is well formed, and
 * otherwise generates a key and writes it before returning it. generate and isValid agree on one
 * form, 64 lowercase hex digits that stand for 32 random bytes.
 */
#include "ZuvirCore/LiveToken.hpp"

#include <sodium.h>

#include <array>
#include <cstdint>

#include "text/Sodium.hpp"
#include "text/Utf8.hpp"
#include "text/WholeFile.hpp"
#include "ZuvirCore/ZuvirConfig.hpp"
#include "ZuvirPlatform/FileOps.hpp"

namespace ZuvirCore::LiveToken {

namespace {

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && isSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && isSpace(s.back())) s.remove_suffix(1);
  return s;
}

}  // namespace

std::string generate() {
  detail::ensureSodium();
  std::array<std::uint8_t, 32> bytes{};
  // libsodium's source never reports a failure (it aborts instead), so no
  // weaker generator is ever mixed in.
  randombytes_buf(bytes.data(), bytes.size());
  static constexpr char digits[] = "0123456789abcdef";
  std::string key;
  key.reserve(64);
  for (const std::uint8_t b : bytes) {
    key.push_back(digits[b >> 4]);
    key.push_back(digits[b & 0x0F]);
  }
  sodium_memzero(bytes.data(), bytes.size());
  return key;
}

// Capital hex digits are refused too; generate never produces them.
bool isValid(std::string_view text) {
  if (text.size() != 64) return false;
  for (const char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

std::expected<std::string, std::error_code> loadOrCreate(const std::filesystem::path& file) {
  if (auto bytes = WholeFile::read(file); bytes && Utf8::valid(*bytes)) {
    // Lets a key followed by a line break pass: 65 bytes are trimmed to the 64 that isValid
    // expects.
    const std::string_view key = trimmed(*bytes);
    if (isValid(key)) {
      (void)ZuvirPlatform::FileOps::current().chmod(file.c_str(), 0600);
      return std::string(key);
    }
  }
  std::string key = generate();
  // A key that couldn't be stored is not handed out, as the next call would come up with a
  // different one.
  if (auto written = ZuvirConfig::writePrivate(key, file); !written) return std::unexpected(written.error());
  return key;
}

}  // namespace ZuvirCore::LiveToken
