#pragma once
// Builds plug-in states in tests and fuzz seeds: CBOR written by hand, zstd and
// zlib compression, Serum 2's JSON-headed container and a Serum 1 preset
// block. Users link zlib and zstd.

#include <zlib.h>
#define ZSTD_STATIC_LINKING_ONLY
#include <zstd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string_view>
#include <vector>

namespace testing_support::plugin_state {

using Bytes = std::vector<std::uint8_t>;

inline void append(Bytes& out, std::string_view text) { out.insert(out.end(), text.begin(), text.end()); }
inline void append(Bytes& out, const Bytes& more) { out.insert(out.end(), more.begin(), more.end()); }
inline void append_le(Bytes& out, std::uint64_t v, int n) {
  for (int i = 0; i < n; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// --- CBOR, written by hand -------------------------------------------------

inline Bytes head(int major, std::uint64_t arg) {
  const auto m = static_cast<std::uint8_t>(major << 5);
  if (arg < 24) return {static_cast<std::uint8_t>(m | arg)};
  if (arg <= 0xFF) return {static_cast<std::uint8_t>(m | 24), static_cast<std::uint8_t>(arg)};
  if (arg <= 0xFFFF) return {static_cast<std::uint8_t>(m | 25), static_cast<std::uint8_t>(arg >> 8), static_cast<std::uint8_t>(arg)};
  Bytes out{static_cast<std::uint8_t>(m | 26)};
  for (int i = 3; i >= 0; --i) out.push_back(static_cast<std::uint8_t>(arg >> (8 * i)));
  return out;
}
inline Bytes text(std::string_view s) {
  Bytes out = head(3, s.size());
  append(out, s);
  return out;
}
inline Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& p : parts) append(out, p);
  return out;
}
inline const Bytes cbor_true{0xF5};
inline const Bytes cbor_false{0xF4};
inline const Bytes cbor_null{0xF6};

// --- compression -----------------------------------------------------------

inline Bytes zstd(const Bytes& input, int window_log = 0) {
  ZSTD_CCtx* cctx = ZSTD_createCCtx();
  Bytes out(ZSTD_compressBound(input.size()) + 64);
  ZSTD_outBuffer ob{out.data(), out.size(), 0};
  if (window_log != 0) {
    // Unknown content size, so the frame really declares this window.
    ZSTD_CCtx_setParameter(cctx, ZSTD_c_windowLog, window_log);
    ZSTD_inBuffer ib{input.data(), input.size(), 0};
    ZSTD_compressStream2(cctx, &ob, &ib, ZSTD_e_continue);
    ZSTD_inBuffer empty{nullptr, 0, 0};
    while (ZSTD_compressStream2(cctx, &ob, &empty, ZSTD_e_end) != 0) {
    }
  } else {
    ob.pos = ZSTD_compress2(cctx, out.data(), out.size(), input.data(), input.size());
  }
  ZSTD_freeCCtx(cctx);
  out.resize(ob.pos);
  return out;
}

inline Bytes zlib(const Bytes& input) {
  uLongf size = compressBound(static_cast<uLong>(input.size()));
  Bytes out(size);
  compress2(out.data(), &size, input.data(), static_cast<uLong>(input.size()), 9);
  out.resize(size);
  return out;
}

// --- Serum 2 container -----------------------------------------------------

inline Bytes body_fields(std::uint32_t declared, std::uint32_t version, const Bytes& frame) {
  Bytes out;
  append_le(out, declared, 4);
  append_le(out, version, 4);
  append(out, frame);
  return out;
}

inline Bytes container(std::string_view json, const Bytes& rest) {
  Bytes out;
  append(out, "XferJson");
  out.push_back(0);
  append_le(out, json.size(), 8);
  append(out, json);
  append(out, rest);
  return out;
}

inline Bytes container(std::string_view json, const Bytes& cbor, std::uint32_t version) {
  return container(json, body_fields(static_cast<std::uint32_t>(cbor.size()), version, zstd(cbor)));
}

// --- Serum 1 block ---------------------------------------------------------

inline void put(Bytes& block, std::size_t at, std::string_view s) {
  std::copy(s.begin(), s.end(), block.begin() + static_cast<std::ptrdiff_t>(at));
}

inline Bytes serum1_block(std::size_t size = 19'168) {
  Bytes block(size, 0);
  for (std::size_t i = 0; i < size; ++i) block[i] = static_cast<std::uint8_t>(i * 7 % 251);
  std::fill(block.begin() + 18'802, block.begin() + std::min<std::size_t>(size, 19'024), 0);
  put(block, 18'802, "  Growl Bass ");
  if (size >= 18'880) put(block, 18'848, "Someone");
  if (size >= 19'024) put(block, 18'896, "A bass with \xE9lan");
  return block;
}

}  // namespace testing_support::plugin_state
