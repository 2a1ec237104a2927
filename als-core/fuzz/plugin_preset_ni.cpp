// Native Instruments states. The first byte picks how the rest is used:
//   0: the whole state, through the hex entry of a kontakt reader;
//   1: a record list inside the data block of a well-formed item;
//   2: FastLZ data of a compressed subtree (declared length from the next three
//      bytes), read with small limits so both the strict and the lenient
//      subtree paths are reached;
//   otherwise: FastLZ input decoded directly, strictly and leniently.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "als_core/plugin_preset.hpp"
#include "als_core/plugin_preset/ni.hpp"
#include "hex_text.hpp"

using namespace als_core::plugin_preset;
using Bytes = std::vector<std::uint8_t>;

namespace {

void le(Bytes& out, std::uint64_t v, int n) {
  for (int i = 0; i < n; ++i) out.push_back(i < 8 ? static_cast<std::uint8_t>(v >> (8 * i)) : 0);
}

// A frame stack of one frame of `type` around the innermost one.
Bytes one_frame(std::uint32_t type, const Bytes& own) {
  Bytes inner;
  le(inner, 20, 8);
  le(inner, 0, 4);
  le(inner, 1, 4);
  le(inner, 0, 4);
  Bytes out;
  le(out, 20 + inner.size() + own.size(), 8);
  le(out, 0, 4);
  le(out, type, 4);
  le(out, 0, 4);
  out.insert(out.end(), inner.begin(), inner.end());
  out.insert(out.end(), own.begin(), own.end());
  return out;
}

Bytes item(const Bytes& frames) {
  Bytes out;
  le(out, 40 + frames.size() + 8, 8);
  le(out, 0, 4);
  out.insert(out.end(), {'h', 's', 'i', 'n'});
  le(out, 0, 24);
  out.insert(out.end(), frames.begin(), frames.end());
  le(out, 0, 8);
  return out;
}

void check(const Outcome& o) {
  if (const auto* k = std::get_if<Kept>(&o)) {
    if (k->parts.size() > 63) __builtin_trap();
    if (k->name && (k->name->empty() || k->name->size() > 4 * 1024)) __builtin_trap();
    if (k->path && k->path->size() > 4 * 1024) __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const Bytes rest(data + 1, data + size);
  switch (data[0]) {
    case 0: {
      const auto reader = Reader::for_vst2_id(1315513412);
      if (!reader) __builtin_trap();
      const PluginPreset p = reader->read_hex_capped(fuzz_support::to_hex(rest), 1 << 20);
      if (p.family != Family::kontakt) __builtin_trap();
      return 0;
    }
    case 1: {
      Bytes block(12, 0);
      le(block, rest.size(), 4);
      le(block, 0, 4);
      block.insert(block.end(), rest.begin(), rest.end());
      check(ni::read(item(one_frame(109, block))));
      return 0;
    }
    case 2: {
      if (rest.size() < 3) return 0;
      const std::uint32_t length = rest[0] | rest[1] << 8 | rest[2] << 16;
      Bytes own(4, 0);
      own.push_back(1);
      le(own, length, 4);
      le(own, rest.size() - 3, 4);
      own.insert(own.end(), rest.begin() + 3, rest.end());
      check(ni::read(item(one_frame(115, own)), ni::Limits{.partial = 4096, .subtree_threshold = 65536}));
      return 0;
    }
    default: {
      const std::size_t expected = data[0] * 97u;
      if (const auto strict = fastlz::decode(rest, false, expected); strict && strict->size() != expected) {
        __builtin_trap();
      }
      if (const auto lenient = fastlz::decode(rest, true, expected); lenient && lenient->size() > expected) {
        __builtin_trap();
      }
      return 0;
    }
  }
}
