// Feeds arbitrary bytes to the reader of a project's information file, which
// comes from the user's folders: lengths and counts in it must never make the
// reader look outside the bytes it was given. Also feeds them as file and
// folder names to the helpers that take paths apart for discovery.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "als_core/project.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  (void)als_core::project::parse_project_cfg(std::span<const std::uint8_t>(data, size));

  // The same bytes behind a valid signature, so the table search is reached.
  std::basic_string<std::uint8_t> signed_bytes = {0xAB, 0x1E, 0x56, 0x78};
  signed_bytes.append(data, size);
  (void)als_core::project::parse_project_cfg(std::span<const std::uint8_t>(signed_bytes.data(), signed_bytes.size()));

  const std::string text(reinterpret_cast<const char*>(data), size);
  if (text.find('\0') == std::string::npos) {
    if (const auto root = als_core::project::project_root_of(text)) {
      // The project folder is always an ancestor of the set.
      if (root->folder.native().size() >= text.size()) __builtin_trap();
    }
  }
  const auto units = als_core::project::utf16le_bytes(text);
  if (units.size() % 2 != 0) __builtin_trap();
  return 0;
}
