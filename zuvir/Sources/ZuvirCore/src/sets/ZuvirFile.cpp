/*
 * Packs a compressed payload into a sealed envelope and opens it again. The layout is magic,
 * version, payload length, payload and a SHA-256 digest of all that precedes it, with numbers
 * stored lowest byte first. unwrap checks size, magic, length, digest and version in that order,
 * and only then inflates the payload under a size cap.
 */
#include <sodium.h>
#include <zlib.h>

#include <array>
#include <memory>

#include "ZuvirCore/ZuvirSet.hpp"

namespace ZuvirCore::ZuvirFile {

namespace {

// Magic 8 bytes, version 2, length 4: the version is read at offset 8, the length at 10, and the
// payload starts at 14.
constexpr std::size_t headerSize = 14;
constexpr std::size_t digestSize = crypto_hash_sha256_BYTES;
constexpr std::size_t inflateStep = 65'536;

using Error = ZuvirSet::ImportError;

std::array<unsigned char, digestSize> sha256(std::string_view bytes) {
  std::array<unsigned char, digestSize> out{};
  crypto_hash_sha256(out.data(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  return out;
}

// Goes through unsigned char because plain char may be signed: 0xFF would then widen to -1 and
// spoil the shifts.
unsigned byteAt(std::string_view s, std::size_t i) { return static_cast<unsigned char>(s[i]); }

}  // namespace

std::string_view description(SaveError error) {
  if (error == SaveError::compressionFailed) return "This wheel could not be compressed.";
  return "This wheel is too big to save as one file.";
}

std::string seal(std::string_view payload, std::uint16_t version) {
  std::string out;
  out.reserve(headerSize + payload.size() + digestSize);
  out.append(magic);
  out.push_back(static_cast<char>(version & 0xFF));
  out.push_back(static_cast<char>(version >> 8));
  const auto length = static_cast<std::uint32_t>(payload.size());
  // A length of 300 is 0x12C and is written as 2C 01 00 00.
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<char>((length >> shift) & 0xFF));
  out.append(payload);
  // Taken once header and payload are in place, so a changed version or length shows up as well.
  const auto digest = sha256(out);
  out.append(reinterpret_cast<const char*>(digest.data()), digest.size());
  return out;
}

std::expected<std::string, Error> unwrap(std::string_view data) {
  if (data.size() < headerSize + digestSize) return std::unexpected(Error{Error::corrupt});
  if (data.substr(0, magic.size()) != magic) return std::unexpected(Error{Error::corrupt});
  const std::uint32_t length = byteAt(data, 10) | (byteAt(data, 11) << 8) | (byteAt(data, 12) << 16) | (byteAt(data, 13) << 24);
  // The size must fit exactly, so extra bytes at the end are refused too. A 100-byte payload needs
  // 14 + 100 + 32 = 146 bytes.
  if (length == 0 || data.size() != std::size_t{length} + headerSize + digestSize) return std::unexpected(Error{Error::corrupt});
  const auto digest = sha256(data.substr(0, headerSize + length));
  // The digest is no secret, so a plain comparison is fine.
  if (data.substr(headerSize + length) != std::string_view(reinterpret_cast<const char*>(digest.data()), digest.size()))
    return std::unexpected(Error{Error::corrupt});
  // Judged only after the digest matched: a damaged file is always corrupt.
  const std::uint16_t version = static_cast<std::uint16_t>(byteAt(data, 8) | (byteAt(data, 9) << 8));
  if (version == 0) return std::unexpected(Error{Error::corrupt});
  if (version != envelopeVersion) return std::unexpected(Error::newer(version));
  return inflate(data.substr(headerSize, length), maxPayloadSize);
}

std::expected<std::string, Error> inflate(std::string_view payload, std::int64_t limit) {
  if (payload.empty() || payload.size() > UINT32_MAX) return std::unexpected(Error{Error::corrupt});
  z_stream stream{};
  // Negative window bits mean raw DEFLATE, without zlib's own header and checksum. The writing
  // side must use the same setting.
  if (inflateInit2(&stream, -MAX_WBITS) != Z_OK) return std::unexpected(Error{Error::corrupt});
  const std::unique_ptr<z_stream, int (*)(z_stream*)> release(&stream, inflateEnd);
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(payload.data()));
  stream.avail_in = static_cast<uInt>(payload.size());
  const auto buffer = std::make_unique<unsigned char[]>(inflateStep);
  std::string out;
  for (;;) {
    stream.next_out = buffer.get();
    stream.avail_out = static_cast<uInt>(inflateStep);
    const int status = ::inflate(&stream, Z_NO_FLUSH);
    const std::size_t produced = inflateStep - stream.avail_out;
    // Checked before appending, so the output never grows past the limit, however far a small
    // payload would expand.
    if (static_cast<std::int64_t>(out.size() + produced) > limit) return std::unexpected(Error{Error::tooBig});
    out.append(reinterpret_cast<const char*>(buffer.get()), produced);
    if (status == Z_STREAM_END) return out;
    // Z_BUF_ERROR: the input ran out before the stream's end.
    if (status != Z_OK || produced == 0) return std::unexpected(Error{Error::corrupt});
  }
}

bool looksLikeJSON(std::string_view bytes) {
  for (char c : bytes) {
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') continue;
    return c == '{';
  }
  return false;
}

}  // namespace ZuvirCore::ZuvirFile
