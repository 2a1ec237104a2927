// Reads arbitrary bytes as a Library.cfg with every reader of that file.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "als_core/live_library.hpp"
#include "als_core/live_places.hpp"

// The same text goes through the library and pack parsers, and when the places parser accepts it,
// its places move into a LivePlaces so crumbs_for can look up one fixed path among them.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)als_core::live_library::parse_library_cfg(text);
  (void)als_core::live_library::parse_pack_cfg(text);
  if (auto places = als_core::live_places::parse_places(text)) {
    als_core::live_places::LivePlaces lp;
    lp.places = std::move(places->first);
    (void)lp.crumbs_for("/Users/x/Samples/a/b");
  }
  return 0;
}
