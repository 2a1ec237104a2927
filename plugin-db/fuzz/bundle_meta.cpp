// Feeds arbitrary bytes to the property-list reader, the Audio Unit
// declarations and the moduleinfo.json reader: nothing may crash, and a
// sanitized text never grows.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "plugin_db/au.hpp"
#include "plugin_db/bundle_meta.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  if (const auto plist = plugin_db::bundle_meta::parse_plist_bounded(bytes)) {
    for (const auto& c : plugin_db::au::parse_info_plist(*plist, "/x.component")) (void)c.dev_identifier();
  }
  const auto clean = plugin_db::bundle_meta::sanitize_moduleinfo(bytes);
  if (clean.size() > bytes.size()) __builtin_trap();
  (void)plugin_db::bundle_meta::parse_module_info(clean);
  return 0;
}
