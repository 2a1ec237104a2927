#pragma once
// One device of a set: a built-in Live device, a rack, a Max for Live device
// or a plug-in, with what the library needs to name it, find its preset and
// tell whether it was changed.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "als_core/device_params/param_print.hpp"
#include "als_core/model/file_ref.hpp"
#include "als_core/model/resolution.hpp"
#include "als_core/plugin_preset.hpp"

namespace als_core::model {

enum class DeviceKind : std::uint8_t { Native, Rack, MaxForLive, Plugin };

// "native", "rack", "max_for_live" or "plugin", as the library stores it.
std::string_view text(DeviceKind kind);

enum class PluginFormat : std::uint8_t { Vst2, Vst3, Au };

// "vst2", "vst3" or "au".
std::string_view text(PluginFormat format);

// The component codes of an Audio Unit.
struct AuCodes {
  // Four-character forms of the numbers below; empty when not printable.
  std::string type_code;
  std::string subtype_code;
  std::string manufacturer_code;
  // As written in the set; 0 until read.
  std::int64_t component_type = 0;
  std::int64_t component_subtype = 0;
  std::int64_t component_manufacturer = 0;

  bool operator==(const AuCodes&) const = default;
};

struct PluginInfo {
  std::optional<std::int64_t> unique_id;       // VST2 "UniqueId"
  std::optional<std::int64_t> program_number;  // VST2 preset program number
  std::string name;                            // empty when missing
  std::optional<std::string> vendor;           // Audio Unit "Manufacturer"
  std::optional<std::string> path;             // VST2 "Path"
  std::optional<std::string> unique_id_code;   // four-character form of unique_id
  std::optional<std::string> vst3_uid;         // 32 lower-case hexadecimal digits
  std::optional<std::string> vst3_class_id;    // the same digits grouped 8-4-4-4-12
  std::optional<AuCodes> au_codes;
  std::optional<std::string> preset_name;      // name of the saved preset
  std::optional<std::string> preset_path;      // from the plug-in's own preset reference
  std::optional<std::string> dev_identifier;   // the device identifier text
  bool placeholder = false;  // Live failed to load the plug-in
  bool unusable = false;     // Audio Unit "IsUnusable"
  PluginFormat format = PluginFormat::Vst2;
  std::uint8_t instrument = 2;  // 0 no, 1 yes, 2 unknown

  bool operator==(const PluginInfo&) const = default;
};

struct Chain {
  std::string name;  // empty until read
  std::optional<bool> soloed;

  bool operator==(const Chain&) const = default;
};

struct RackInfo {
  std::vector<std::string> macro_names;  // display names by macro index
  std::vector<Chain> chains;             // in document order
  std::optional<std::int32_t> visible_macros;

  bool operator==(const RackInfo&) const = default;
};

// The parsed form of a device identifier such as "device:vst3:instr:…".
struct CanonicalDevice {
  std::string format;    // "ableton", "vst", "vst3", "au", …
  std::string category;  // "instr", "audiofx", "midifx", …
  std::string id;        // may contain ":"; empty when absent
  std::optional<std::string> name;  // the decoded "n=" query value

  bool operator==(const CanonicalDevice&) const = default;
};

using Bytes = std::vector<std::uint8_t>;

// The raw saved state of a plug-in, kept only when the reader is asked to.
struct PluginState {
  std::optional<Bytes> processor_state;   // VST3 processor state
  std::optional<Bytes> controller_state;  // VST3 controller state
  std::optional<Bytes> buffer;            // VST2 or Audio Unit buffer

  bool operator==(const PluginState&) const = default;
};

// The preset a device was last loaded from.
struct PresetRef {
  FileRefInfo file;
  std::optional<std::string> device_id;  // of a default-preset reference
  std::optional<PresetResolution> resolution;  // filled by resolution
  std::optional<std::string> source;  // "factory", "pack", "user", "other" or "unknown"
  bool is_default_ref = false;        // came from an "AbletonDefaultPresetRef" element
  // 0 equal to the factory default, 1 changed, 2 undecided.
  std::uint8_t modified = 2;

  bool operator==(const PresetRef&) const = default;
};

struct Device {
  std::optional<std::size_t> track_idx;   // enclosing track
  std::optional<std::size_t> parent_idx;  // nearest enclosing device (its rack)
  std::optional<std::size_t> chain_idx;   // chain of the parent rack being read
  // The device element's name ("OriginalSimpler", "PluginDevice", …).
  std::string class_name;
  std::optional<std::string> user_name;
  std::optional<std::string> annotation;
  std::optional<std::string> branch_device_id;  // raw "BranchDeviceId" value
  std::optional<CanonicalDevice> canonical;     // parsed from branch_device_id
  std::optional<std::string> browser_content_path;
  std::optional<std::string> preset_path;  // picked from the last preset reference
  std::optional<std::string> patch_path;   // picked from the patch slot's reference
  std::size_t idx = 0;                     // position in the model's device list
  std::optional<PresetRef> preset_ref;
  std::optional<device_params::ParamPrint> param_print;  // native devices with a preset reference
  std::optional<PluginInfo> plugin;
  std::optional<RackInfo> rack;  // present exactly for racks
  std::optional<PluginState> plugin_state;
  std::optional<::als_core::plugin_preset::PluginPreset> plugin_preset;  // decoded from the plug-in's state
  std::optional<bool> enabled;
  DeviceKind kind = DeviceKind::Native;

  bool operator==(const Device&) const = default;
};

}  // namespace als_core::model
