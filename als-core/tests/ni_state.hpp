#pragma once
// Builds Native Instruments states for tests: items with frame stacks and
// children, record lists, wrapped bodies, stored paths, and a literal-only
// FastLZ encoder.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ni_state {

using Bytes = std::vector<std::uint8_t>;

inline void le(Bytes& out, std::uint64_t v, int n) {
  for (int i = 0; i < n; ++i) out.push_back(i < 8 ? static_cast<std::uint8_t>(v >> (8 * i)) : 0);
}
inline Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}
inline Bytes zeros(std::size_t n) { return Bytes(n, 0); }

// A UTF-16 string: u32 count, then the units. ASCII text, or raw units.
inline Bytes utf16(std::u16string_view units) {
  Bytes out;
  le(out, units.size(), 4);
  for (const char16_t u : units) le(out, u, 2);
  return out;
}
inline Bytes utf16(std::string_view ascii) {
  std::u16string units(ascii.begin(), ascii.end());
  return utf16(std::u16string_view(units));
}

// One frame: 20-byte header, the inner frame (if any), then its own data.
inline Bytes frame(std::uint32_t type, const Bytes& own, const Bytes& inner = {}) {
  Bytes out;
  le(out, 20 + inner.size() + own.size(), 8);
  le(out, 0, 4);
  le(out, type, 4);
  le(out, 0, 4);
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
  le(body, 0, 4);
  le(body, children.size(), 4);
  for (const auto& c : children) {
    le(body, 0, 12);
    body.insert(body.end(), c.begin(), c.end());
  }
  Bytes out;
  le(out, 40 + body.size(), 8);
  le(out, 0, 4);
  out.insert(out.end(), {'h', 's', 'i', 'n'});
  le(out, 0, 24);
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

// Own data of the frame types that are read.
inline Bytes name_data(std::string_view name) { return cat({zeros(16), utf16(name)}); }
inline Bytes block_data(const Bytes& records) {
  Bytes out = zeros(12);
  le(out, records.size(), 4);
  le(out, 0, 4);
  out.insert(out.end(), records.begin(), records.end());
  return out;
}
inline Bytes subtree_data(const Bytes& item_bytes) { return cat({zeros(4), Bytes{0}, item_bytes}); }
inline Bytes compressed_data(std::uint32_t length, const Bytes& compressed) {
  Bytes out = zeros(4);
  out.push_back(1);
  le(out, length, 4);
  le(out, compressed.size(), 4);
  out.insert(out.end(), compressed.begin(), compressed.end());
  return out;
}
inline Bytes lock_data(std::uint8_t flag) { return cat({zeros(4), Bytes{flag}}); }

inline Bytes record(std::uint16_t id, const Bytes& data) {
  Bytes out;
  le(out, id, 2);
  le(out, data.size(), 4);
  out.insert(out.end(), data.begin(), data.end());
  return out;
}
// A wrapped body with a child list.
inline Bytes wrapped(const Bytes& body, const Bytes& children = {}) {
  Bytes out{1, 0, 0};
  le(out, 0, 4);  // header length
  le(out, body.size(), 4);
  out.insert(out.end(), body.begin(), body.end());
  le(out, children.size(), 4);
  out.insert(out.end(), children.begin(), children.end());
  return out;
}
inline Bytes program_record(std::string_view name, std::uint32_t flag = 1) {
  Bytes data;
  le(data, flag, 4);
  const Bytes w = wrapped(utf16(name));
  data.insert(data.end(), w.begin(), w.end());
  return record(54, data);
}
// A slot table: one slot record per (bit, slot data).
inline Bytes slot_table(const std::vector<std::pair<unsigned, Bytes>>& slots) {
  Bytes data;
  std::uint64_t mask = 0;
  for (const auto& [bit, _] : slots) mask |= std::uint64_t{1} << bit;
  le(data, mask, 8);
  for (const auto& [_, slot] : slots) {
    le(data, 0, 2);
    le(data, slot.size(), 4);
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
  le(out, segs.size(), 4);
  for (const auto& s : segs) out.insert(out.end(), s.begin(), s.end());
  return out;
}
inline Bytes file_list_v2(const std::vector<Bytes>& paths) {
  Bytes data;
  le(data, 2, 2);
  le(data, paths.size(), 4);
  for (const auto& p : paths) data.insert(data.end(), p.begin(), p.end());
  return record(75, data);
}
// Version 3: n counts one more than the paths; 8 bytes before the first, 28
// between paths.
inline Bytes file_list_v3(std::uint32_t n, const std::vector<Bytes>& paths) {
  Bytes data;
  le(data, 3, 2);
  le(data, n, 4);
  le(data, 0, 8);
  for (std::size_t i = 0; i < paths.size(); ++i) {
    if (i > 0) le(data, 0, 28);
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

}  // namespace ni_state
