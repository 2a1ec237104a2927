/*
 * Builds scan database text from a modules part and a plugins part supplied by the caller, header
 * rows included.
 */
#pragma once
// PluginScanDb.txt text as Live writes it: log lines around two CSV sections.

#include <string>
#include <string_view>

namespace plugin_db_test {

constexpr std::string_view kModuleHeader = "ModuleId,Path,Arch,Processor,ScanState,Fingerprint\n";
constexpr std::string_view kPluginHeader =
    "PluginId,ModuleId,DevIdentifier,Name,Vendor,Version,SdkVersion,Flags,ScanState,SubCategories,IsEnabled\n";

// The plugins marker ends in CRLF and has no closing marker, so a reader must accept both line
// endings and a section cut off by the end of the text.
inline std::string scan_db_text(std::string_view modules, std::string_view plugins) {
  std::string t = "some log line\n";
  t += "Logging plugins information about plugin modules start\n\n";
  t += modules;
  t += "\nLogging plugins information about plugin modules end\n";
  t += "Logging plugins information about all plugins start\r\n";
  t += plugins;
  return t;
}

}  // namespace plugin_db_test
