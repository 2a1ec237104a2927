// Feeds arbitrary bytes to the log reader as text and line by line.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "als_core/live_log.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  als_core::live_log::Timeline timeline;
  timeline.feed_text(text);
  (void)timeline.all_intervals();
  (void)timeline.open_near(0);
  (void)als_core::live_log::parse_line(text);
  (void)als_core::live_log::parse_timestamp(text);
  return 0;
}
