// Serum 2 states through the hex entry of the plug-in state reader.
// The first byte picks how the rest becomes a state:
//   0: the rest is the hex text itself;
//   1: the rest is the state, hex-encoded;
//   otherwise the rest is split at its first NUL into a JSON header and a CBOR
//   body, which are wrapped in a well-formed container (zstd-compressed body)
//   so the JSON reading and the CBOR walk see arbitrary input.
#define ZSTD_STATIC_LINKING_ONLY
#include <zstd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "als_core/plugin_preset.hpp"
#include "hex_text.hpp"

using namespace als_core::plugin_preset;
using fuzz_support::to_hex;

namespace {

void append_le(std::vector<std::uint8_t>& out, std::uint64_t v, int n) {
  for (int i = 0; i < n; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const auto reader = Reader::for_vst3_uid("56534558667350736572756d20320000");
  if (!reader) __builtin_trap();
  constexpr std::size_t cap = 1 << 20;
  const std::vector<std::uint8_t> rest(data + 1, data + size);

  if (data[0] == 0) {
    (void)reader->read_hex_capped(std::string_view(reinterpret_cast<const char*>(rest.data()), rest.size()), cap);
    return 0;
  }
  if (data[0] == 1) {
    (void)reader->read_hex_capped(to_hex(rest), cap);
    return 0;
  }

  const auto nul = std::find(rest.begin(), rest.end(), std::uint8_t{0});
  const std::vector<std::uint8_t> json(rest.begin(), nul);
  const std::vector<std::uint8_t> cbor(nul == rest.end() ? rest.end() : nul + 1, rest.end());

  std::vector<std::uint8_t> frame(ZSTD_compressBound(cbor.size()));
  const std::size_t n = ZSTD_compress(frame.data(), frame.size(), cbor.data(), cbor.size(), 1);
  if (ZSTD_isError(n)) return 0;
  frame.resize(n);

  std::vector<std::uint8_t> state{'X', 'f', 'e', 'r', 'J', 's', 'o', 'n', 0};
  append_le(state, json.size(), 8);
  state.insert(state.end(), json.begin(), json.end());
  append_le(state, cbor.size(), 4);
  append_le(state, 2, 4);
  state.insert(state.end(), frame.begin(), frame.end());
  const PluginPreset p = reader->read_hex_capped(to_hex(state), cap);
  if (p.route == Route::unreadable && (p.init || p.name)) __builtin_trap();
  return 0;
}
