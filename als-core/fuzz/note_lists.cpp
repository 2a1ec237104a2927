// The one-pass note list reader must read exactly what the general, event by
// event reader reads, for every list it accepts.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "als_core/error.hpp"
#include "als_core/reader/clip.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace als_core::reader::clip;
  const std::string_view list(reinterpret_cast<const char*>(data), size);
  KeyTrackBuilder fast;
  if (!read_notes_fast(fast, list)) {
    if (!fast.events.empty()) __builtin_trap();  // a refused list adds nothing
    return 0;
  }
  KeyTrackBuilder general;
  if (!read_notes_general(general, list, als_core::error::kDepthLimit)) __builtin_trap();
  if (fast.events.size() != general.events.size()) __builtin_trap();
  for (std::size_t i = 0; i < fast.events.size(); ++i) {
    const auto& a = fast.events[i];
    const auto& b = general.events[i];
    if (std::memcmp(&a.time, &b.time, sizeof a.time) != 0 || std::memcmp(&a.duration, &b.duration, sizeof a.duration) != 0 ||
        std::memcmp(&a.velocity, &b.velocity, sizeof a.velocity) != 0 || a.enabled != b.enabled)
      __builtin_trap();
  }
  return 0;
}
