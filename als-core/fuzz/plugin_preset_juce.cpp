// JUCE-based, Omnisphere, Vital and Audio Unit states. The first byte picks
// the decoder; the rest is wrapped as far as needed for it to reach the
// interesting part:
//   0: a JUCE-based family (next byte) on the rest as a "VC2!" XML block;
//   1: Omnisphere on the rest as its XML text;
//   2: Vital on the rest;
//   3: the Audio Unit state reader, and the property-list events, on the rest;
//   otherwise: a reader of each state format, on the rest as it is.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "als_core/plist.hpp"
#include "als_core/plugin_preset.hpp"
#include "als_core/plugin_preset/juce.hpp"
#include "als_core/plugin_preset/vital.hpp"

using namespace als_core::plugin_preset;
using Bytes = std::vector<std::uint8_t>;

namespace {

void le(Bytes& out, std::uint64_t v, int n) {
  for (int i = 0; i < n; ++i) out.push_back(i < 8 ? static_cast<std::uint8_t>(v >> (8 * i)) : 0);
}

void check(const Outcome& o) {
  if (const auto* k = std::get_if<Kept>(&o)) {
    if (k->tags.size() > 32 || k->parts.size() > 63) __builtin_trap();
    if (k->name && k->name->empty()) __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const Bytes rest(data + 1, data + size);
  switch (data[0]) {
    case 0: {
      Bytes block{'V', 'C', '2', '!'};
      le(block, rest.size() - 1, 4);
      block.insert(block.end(), rest.begin() + 1, rest.end());
      check(juce::read(static_cast<Family::Value>(rest[0] % Family::count), block));
      return 0;
    }
    case 1: {
      Bytes state;
      le(state, 999'999'999, 4);
      le(state, 0, 12);
      le(state, rest.size(), 8);
      state.insert(state.end(), rest.begin(), rest.end());
      check(omnisphere::read(state));
      return 0;
    }
    case 2:
      check(vital::read(rest));
      return 0;
    case 3: {
      (void)au_data(rest);
      als_core::plist::XmlEvents events(std::string_view(reinterpret_cast<const char*>(rest.data()), rest.size()));
      for (int i = 0; i < 100'000; ++i) {
        auto ev = events.next();
        if (!ev || !*ev) break;
        if ((*ev)->kind == als_core::plist::EventKind::data) (void)als_core::plist::decode_base64((*ev)->text);
      }
      return 0;
    }
    default: {
      for (const auto& reader :
           {Reader::for_vst3_uid("56534558667350736572756d20320000"), Reader::for_vst2_id(1449751649),
            Reader::for_vst2_id(1097687666), Reader::for_vst2_id(1399213154),
            Reader::for_au(1635085685, 1483092568, 1481000274), Reader::for_au(1635085685, 1483109208, 1481000274),
            Reader::for_au(1635085685, 1315523383, 760105261), Reader::for_au(1635085685, 1449751649, 1417245797),
            Reader::for_au(1635085685, 1097687666, 1196381015), Reader::for_au(1635083896, 1347572812, 1333097584)}) {
        if (!reader) __builtin_trap();
        const PluginPreset p = reader->read_capped(rest, 1 << 20);
        if (p.family != reader->family()) __builtin_trap();
      }
      return 0;
    }
  }
}
