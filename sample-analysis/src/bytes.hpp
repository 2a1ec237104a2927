/*
 * Reads and writes integers in either byte order within a string of raw header bytes. The number
 * readers do not check bounds, so the caller must hold enough bytes first, as a successful read_at
 * ensures for the size asked.
 */
#pragma once
// Little- and big-endian fields of the containers' headers, and exact reads.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <system_error>

#include "platform/regular_file.hpp"

namespace sample_analysis::bytes {

inline std::uint16_t le16(const std::string& b, std::size_t i) {
  // The cast to an unsigned byte keeps values from 0x80 up from being sign-extended where char is
  // signed. Bytes 44 AC give 0xAC44, or 44100.
  return static_cast<std::uint16_t>(static_cast<std::uint8_t>(b[i]) | (static_cast<std::uint8_t>(b[i + 1]) << 8));
}
inline std::uint32_t le32(const std::string& b, std::size_t i) {
  return static_cast<std::uint32_t>(le16(b, i)) | (static_cast<std::uint32_t>(le16(b, i + 2)) << 16);
}
inline std::uint64_t le64(const std::string& b, std::size_t i) {
  return static_cast<std::uint64_t>(le32(b, i)) | (static_cast<std::uint64_t>(le32(b, i + 4)) << 32);
}
// Holds at most 8 bytes; with more, the first ones are shifted out.
inline std::uint64_t be(const std::string& b, std::size_t i, std::size_t n) {
  std::uint64_t v = 0;
  for (std::size_t k = 0; k < n; ++k) v = (v << 8) | static_cast<std::uint8_t>(b[i + k]);
  return v;
}

// An 80-bit extended float (an AIFF's sample rate) as a double.
inline double extended(const std::string& b, std::size_t i) {
  const auto sign_exponent = be(b, i, 2);
  // The 64-bit mantissa is read as an integer, so 63 is added to the exponent bias of 16383.
  // Exponent 0x400E with mantissa 0xAC44 shifted left by 48 gives 44100.
  const double v = std::ldexp(static_cast<double>(be(b, i + 2, 8)), static_cast<int>(sign_exponent & 0x7fff) - 16446);
  return (sign_exponent & 0x8000) != 0 ? -v : v;
}

inline void put_le(std::string& out, std::uint64_t v, int n) {
  for (int i = 0; i < n; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}
inline void put_be(std::string& out, std::uint64_t v, int n) {
  for (int i = n - 1; i >= 0; --i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

// Exactly `size` bytes at `offset`; a short read is an error.
inline std::expected<std::string, std::error_code> read_at(const platform::fs::RegularFile& file, std::uint64_t offset,
                                                           std::size_t size) {
  auto bytes = file.read_at(offset, size);
  if (!bytes) return std::unexpected(bytes.error());
  if (bytes->size() != size) return std::unexpected(std::make_error_code(std::errc::io_error));
  return bytes;
}

inline bool starts(const std::string& b, std::size_t at, std::string_view tag) {
  // The length test comes first because substr throws when `at` lies past the end.
  return b.size() >= at + tag.size() && std::string_view(b).substr(at, tag.size()) == tag;
}

}  // namespace sample_analysis::bytes
