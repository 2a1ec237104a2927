#pragma once
// Builds plug-in states in tests and fuzz seeds: CBOR written by hand, zstd and
// zlib compression, Serum 2's JSON-headed container and a Serum 1 preset
// block, Native Instruments items and record lists with a literal-only
// FastLZ encoder. Users link zlib and zstd.

#include <zlib.h>
#define ZSTD_STATIC_LINKING_ONLY
#include <zstd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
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

// --- JUCE-form, Omnisphere and Audio Unit states -----------------------------

inline void append_be32(Bytes& out, std::uint32_t v) {
  for (int i = 3; i >= 0; --i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// A binary-XML block: "VC2!", the text's length (or another), the text.
inline Bytes vc2(std::string_view xml, std::optional<std::uint32_t> length = std::nullopt) {
  Bytes out;
  append(out, "VC2!");
  append_le(out, length.value_or(static_cast<std::uint32_t>(xml.size())), 4);
  append(out, xml);
  return out;
}

// A private-data trailer declaring d after `filler` bytes. A well-formed one
// has d + 8 filler bytes, so that d + 31 bytes come off.
inline Bytes with_trailer(Bytes block, std::uint64_t d, std::size_t filler) {
  block.insert(block.end(), filler, 0xAA);
  append_le(block, d, 8);
  append(block, "JUCEPrivateData");
  return block;
}

// A VST 2 program (or bank) chunk around `chunk`, optionally in a host wrapper.
inline Bytes fx_chunk(const Bytes& chunk, bool bank, bool host_wrapper) {
  Bytes out;
  append(out, "CcnK");
  append_le(out, 0, 4);
  append(out, bank ? "FBCh" : "FPCh");
  out.resize(bank ? 156 : 56, 0);
  append_be32(out, static_cast<std::uint32_t>(chunk.size()));
  append(out, chunk);
  if (!host_wrapper) return out;
  Bytes wrapped;
  append(wrapped, "VstW");
  append_be32(wrapped, 8);
  append_le(wrapped, 0, 8);
  append(wrapped, out);
  return wrapped;
}

inline Bytes omnisphere_state(std::string_view xml) {
  Bytes out;
  append_le(out, 999'999'999, 4);
  append_le(out, 0, 4);
  append_le(out, 0, 8);
  append_le(out, xml.size(), 8);
  append(out, xml);
  return out;
}

inline std::string base64(std::string_view in) {
  static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::size_t i = 0;
  for (; i + 2 < in.size(); i += 3) {
    const unsigned v = static_cast<unsigned char>(in[i]) << 16 | static_cast<unsigned char>(in[i + 1]) << 8 |
                       static_cast<unsigned char>(in[i + 2]);
    for (int k = 3; k >= 0; --k) out += alphabet[(v >> (6 * k)) & 63];
  }
  if (in.size() - i == 1) {
    const unsigned v = static_cast<unsigned char>(in[i]) << 16;
    out += alphabet[v >> 18];
    out += alphabet[(v >> 12) & 63];
    out += "==";
  } else if (in.size() - i == 2) {
    const unsigned v = static_cast<unsigned char>(in[i]) << 16 | static_cast<unsigned char>(in[i + 1]) << 8;
    out += alphabet[v >> 18];
    out += alphabet[(v >> 12) & 63];
    out += alphabet[(v >> 6) & 63];
    out += '=';
  }
  return out;
}

// An Audio Unit state: an XML property list whose top dictionary holds `members`.
inline std::string au_state(std::string_view members) {
  return std::string(R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
)") + std::string(members) + "\n</dict>\n</plist>\n";
}
inline std::string au_data_member(std::string_view key, std::string_view value) {
  return "<key>" + std::string(key) + "</key>\n<data>\n" + base64(value) + "\n</data>\n";
}

// --- Native Instruments states -----------------------------------------------

namespace kontakt {
inline Bytes zeros(std::size_t n) { return Bytes(n, 0); }

// A UTF-16 string: u32 count, then the units. ASCII text, or raw units.
inline Bytes utf16(std::u16string_view units) {
  Bytes out;
  append_le(out, units.size(), 4);
  for (const char16_t u : units) append_le(out, u, 2);
  return out;
}
inline Bytes utf16(std::string_view ascii) {
  std::u16string units(ascii.begin(), ascii.end());
  return utf16(std::u16string_view(units));
}

// One frame: 20-byte header, the inner frame (if any), then its own data.
inline Bytes frame(std::uint32_t type, const Bytes& own, const Bytes& inner = {}) {
  Bytes out;
  append_le(out, 20 + inner.size() + own.size(), 8);
  append_le(out, 0, 4);
  append_le(out, type, 4);
  append_le(out, 0, 4);
  out.insert(out.end(), inner.begin(), inner.end());
  out.insert(out.end(), own.begin(), own.end());
  return out;
}

// A frame stack from (type, own data) pairs, outermost first; a type 1 frame
// with no data is added innermost.
inline Bytes stack(const std::vector<std::pair<std::uint32_t, Bytes>>& frames) {
  Bytes inner = frame(1, {});
  for (auto it = frames.rbegin(); it != frames.rend(); ++it) inner = frame(it->first, it->second, inner);
  return inner;
}

inline Bytes item(const Bytes& frames, const std::vector<Bytes>& children = {}) {
  Bytes body;
  body.insert(body.end(), frames.begin(), frames.end());
  append_le(body, 0, 4);
  append_le(body, children.size(), 4);
  for (const auto& c : children) {
    append(body, zeros(12));
    body.insert(body.end(), c.begin(), c.end());
  }
  Bytes out;
  append_le(out, 40 + body.size(), 8);
  append_le(out, 0, 4);
  out.insert(out.end(), {'h', 's', 'i', 'n'});
  append(out, zeros(24));
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

// Own data of the frame types that are read.
inline Bytes name_data(std::string_view name) { return cat({zeros(16), utf16(name)}); }
inline Bytes block_data(const Bytes& records) {
  Bytes out = zeros(12);
  append_le(out, records.size(), 4);
  append_le(out, 0, 4);
  out.insert(out.end(), records.begin(), records.end());
  return out;
}
inline Bytes subtree_data(const Bytes& item_bytes) { return cat({zeros(4), Bytes{0}, item_bytes}); }
inline Bytes compressed_data(std::uint32_t length, const Bytes& compressed) {
  Bytes out = zeros(4);
  out.push_back(1);
  append_le(out, length, 4);
  append_le(out, compressed.size(), 4);
  out.insert(out.end(), compressed.begin(), compressed.end());
  return out;
}
inline Bytes lock_data(std::uint8_t flag) { return cat({zeros(4), Bytes{flag}}); }

inline Bytes record(std::uint16_t id, const Bytes& data) {
  Bytes out;
  append_le(out, id, 2);
  append_le(out, data.size(), 4);
  out.insert(out.end(), data.begin(), data.end());
  return out;
}
// A wrapped body with a child list.
inline Bytes wrapped(const Bytes& body, const Bytes& children = {}) {
  Bytes out{1, 0, 0};
  append_le(out, 0, 4);  // header length
  append_le(out, body.size(), 4);
  out.insert(out.end(), body.begin(), body.end());
  append_le(out, children.size(), 4);
  out.insert(out.end(), children.begin(), children.end());
  return out;
}
inline Bytes program_record(std::string_view name, std::uint32_t flag = 1) {
  Bytes data;
  append_le(data, flag, 4);
  const Bytes w = wrapped(utf16(name));
  data.insert(data.end(), w.begin(), w.end());
  return record(54, data);
}
// A slot table: one slot record per (bit, slot data).
inline Bytes slot_table(const std::vector<std::pair<unsigned, Bytes>>& slots) {
  Bytes data;
  std::uint64_t mask = 0;
  for (const auto& [bit, _] : slots) mask |= std::uint64_t{1} << bit;
  append_le(data, mask, 8);
  for (const auto& [_, slot] : slots) {
    append_le(data, 0, 2);
    append_le(data, slot.size(), 4);
    data.insert(data.end(), slot.begin(), slot.end());
  }
  return record(55, data);
}
// A slot whose child list holds one program record.
inline Bytes slot_with(std::string_view program) { return wrapped({}, program_record(program)); }

// Path segments.
inline Bytes seg(std::uint8_t type, std::string_view text = {}) {
  Bytes out{type};
  if (type == 1 || type == 2 || type == 4 || type == 8 || type == 9) {
    const Bytes s = utf16(text);
    out.insert(out.end(), s.begin(), s.end());
  }
  return out;
}
inline Bytes path(const std::vector<Bytes>& segs) {
  Bytes out;
  append_le(out, segs.size(), 4);
  for (const auto& s : segs) out.insert(out.end(), s.begin(), s.end());
  return out;
}
inline Bytes file_list_v2(const std::vector<Bytes>& paths) {
  Bytes data;
  append_le(data, 2, 2);
  append_le(data, paths.size(), 4);
  for (const auto& p : paths) data.insert(data.end(), p.begin(), p.end());
  return record(75, data);
}
// Version 3: n counts one more than the paths; 8 bytes before the first, 28
// between paths.
inline Bytes file_list_v3(std::uint32_t n, const std::vector<Bytes>& paths) {
  Bytes data;
  append_le(data, 3, 2);
  append_le(data, n, 4);
  append_le(data, 0, 8);
  for (std::size_t i = 0; i < paths.size(); ++i) {
    if (i > 0) append(data, zeros(28));
    data.insert(data.end(), paths[i].begin(), paths[i].end());
  }
  return record(75, data);
}

// A state: one item whose data block holds `records`, with an optional name frame.
inline Bytes state(const Bytes& records, std::optional<std::string_view> name = std::nullopt) {
  std::vector<std::pair<std::uint32_t, Bytes>> frames{{109, block_data(records)}};
  if (name) frames.insert(frames.begin(), {108, name_data(*name)});
  return item(stack(frames));
}

// FastLZ level 1 with literal runs only.
inline Bytes fastlz_literals(const Bytes& in) {
  Bytes out;
  for (std::size_t i = 0; i < in.size(); i += 32) {
    const std::size_t run = std::min<std::size_t>(32, in.size() - i);
    out.push_back(static_cast<std::uint8_t>(run - 1));
    out.insert(out.end(), in.begin() + static_cast<std::ptrdiff_t>(i),
               in.begin() + static_cast<std::ptrdiff_t>(i + run));
  }
  return out;
}

}  // namespace kontakt

}  // namespace testing_support::plugin_state
