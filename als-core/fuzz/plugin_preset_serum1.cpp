// Serum 1 states through the hex entry of the plug-in state reader.
// The first byte picks the reader and how the rest becomes a state:
//   bit 0: the VST2 or the VST3 reader;
//   bits 1-2: 0 the rest is the hex text itself; 1 the rest is the state,
//   hex-encoded; 2 the rest is placed at the name field of a block that is
//   zlib-compressed first, so the field parsing sees arbitrary bytes; 3 the
//   rest starts a long state, read from hex and from bytes alike.
#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "als_core/plugin_preset.hpp"
#include "hex_text.hpp"

using namespace als_core::plugin_preset;
using fuzz_support::to_hex;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::uint8_t mode = data[0];
  const std::vector<std::uint8_t> rest(data + 1, data + size);
  const auto reader = (mode & 1) ? Reader::for_vst3_uid("56535458667358736572756d00000000")
                                 : Reader::for_vst2_id(1483109208);
  if (!reader) __builtin_trap();
  constexpr std::size_t cap = 1 << 20;

  switch ((mode >> 1) & 3) {
    case 0:
      (void)reader->read_hex_capped(std::string_view(reinterpret_cast<const char*>(rest.data()), rest.size()), cap);
      break;
    case 1:
      (void)reader->read_hex_capped(to_hex(rest), cap);
      break;
    case 3: {
      // A long state: the reader may decide from the first part of its text,
      // and must come to what the whole state gives. The tail repeats the
      // input, so a stream begun in it can run on past that first part.
      std::vector<std::uint8_t> state = rest;
      if (rest.empty()) return 0;
      for (std::size_t i = 0; state.size() < 60'000; ++i) state.push_back(rest[i % rest.size()]);
      const std::string digits = to_hex(state);
      std::string hex;  // in lines, as Live writes them
      hex.reserve(digits.size() + digits.size() / 80 + 1);
      for (std::size_t at = 0; at < digits.size(); at += 80) hex.append(digits, at, 80).push_back('\n');
      if (reader->read_hex_capped(hex, cap) != reader->read_capped(state, cap)) __builtin_trap();
      break;
    }
    default: {
      // Block length from the first two bytes, so short and long blocks both come up.
      if (rest.size() < 2) return 0;
      const std::size_t length = 18'700 + (static_cast<std::size_t>(rest[0]) << 8 | rest[1]) % 600;
      std::vector<std::uint8_t> block(length, 0);
      for (std::size_t i = 2; i < rest.size() && 18'800 + i < block.size(); ++i) block[18'800 + i] = rest[i];
      uLongf out_size = compressBound(static_cast<uLong>(block.size()));
      std::vector<std::uint8_t> state(out_size);
      if (compress2(state.data(), &out_size, block.data(), static_cast<uLong>(block.size()), 1) != Z_OK) return 0;
      state.resize(out_size);
      const PluginPreset p = reader->read_hex_capped(to_hex(state), cap);
      if (p.route == Route::unreadable && p.init) __builtin_trap();
      break;
    }
  }
  return 0;
}
