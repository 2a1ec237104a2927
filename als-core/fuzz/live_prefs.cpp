// Runs the preference-file searches over arbitrary bytes.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "als_core/live_prefs.hpp"

// Three independent searches scan one view of the input and their results are dropped, so only a
// crash or sanitizer report fails a run.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  (void)als_core::live_prefs::recent_docs(bytes);
  (void)als_core::live_prefs::crash_original(bytes);
  (void)als_core::live_prefs::render_directory(bytes);
  return 0;
}
