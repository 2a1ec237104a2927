#pragma once
// Live's built-in devices: the element name a Live Set uses for each device,
// the category word of its device identifier, the name Live shows, and whether
// it is an instrument. Racks and plug-in hosts are not in the table.

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace als_core::devices {

struct NativeDevice {
  std::string_view element;       // XML element name in a Live Set, e.g. "OriginalSimpler"
  std::string_view category;      // "audiofx", "instr" or "midifx"
  std::string_view display_name;  // what Live's browser shows, e.g. "Simpler"
  bool is_instrument = false;
};

// Every built-in device, in table order.
std::span<const NativeDevice> all();

// The row whose element name equals `element` exactly (case-sensitive).
std::optional<NativeDevice> native_device(std::string_view element);

// "device:ableton:{category}:{element}" for a built-in device, none otherwise.
std::optional<std::string> native_identifier(std::string_view element);

}  // namespace als_core::devices
