// Feeds arbitrary text to the scan-database parser: nothing may crash, every
// plug-in row kept carries a "device:" identifier, and the CSV reader always
// reaches the end of its input.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "plugin_db/scan_db.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (const auto parsed = plugin_db::scan_db::parse_scan_db_counted(text)) {
    for (const auto& p : parsed->plugins)
      if (!p.dev_identifier.starts_with("device:")) __builtin_trap();
  }
  plugin_db::scan_db::CsvReader reader(text);
  plugin_db::scan_db::Record record;
  std::size_t records = 0;
  while (reader.next(record))
    if (++records > size + 1) __builtin_trap();
  (void)plugin_db::scan_db::live_dir_version(text);
  return 0;
}
