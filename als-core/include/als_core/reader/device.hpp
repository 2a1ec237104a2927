#pragma once
// Reading one device element of a set (built-in devices, racks, Max for Live
// devices, plug-ins) and the device identifier texts the whole system shares.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "als_core/model/device.hpp"
#include "als_core/plugin_preset.hpp"
#include "als_core/reader/options.hpp"
#include "als_core/xml.hpp"

namespace als_core::reader::device {

struct DeviceBuilder {
  model::Device device;
  std::optional<std::size_t> cur_chain;  // the rack chain being read
  std::array<std::optional<std::int64_t>, 4> uid_fields;         // the plug-in's VST3 class id
  std::array<std::optional<std::int64_t>, 4> preset_uid_fields;  // its saved preset's class id
  std::optional<plugin_preset::Reader> decoder;
  // The depth of the multisample part being read (its children other than a
  // sample reference are passed over); 0 outside one.
  std::size_t part_depth = 0;
  // How far the device's last preset reference has been read. Its parameter
  // print is kept only when it names a preset, so once it has closed empty
  // the parameters after it are not printed at all.
  enum class PresetRefRead : std::uint8_t { NotYet, Open, Empty, Named };
  PresetRefRead preset_ref_read = PresetRefRead::NotYet;

  // A device at position `idx` read from the element `name`.
  static DeviceBuilder make(std::size_t idx, std::string_view name);
};

// What every parameter of a device carries besides its value: its object
// ids, its controller range and its automation and modulation targets, most
// of a device's elements. Nothing in them is read, nor part of the parameter
// print.
bool is_unread_parameter_part(std::string_view name);

// The path of a sampler's multisample part below the device element.
inline constexpr std::string_view kMultiSamplePart = "Player/MultiSampleMap/SampleParts/MultiSamplePart";

// Elements below the device element, empty elements included; `rel` is the
// path relative to the device element.
Directive on_start(DeviceBuilder& b, std::string_view rel, const xml::Element& el, const ParseOptions& options);
// The directive for a plug-in state element of `kind` (0 to 2).
Directive state_action(DeviceBuilder& b, StateKind kind, bool keep, bool decode);
// Decodes the plug-in's preset from a captured state text, once.
// `buffer` holds the decoded state while it is read; kept across a set's states.
void on_state_text(DeviceBuilder& b, StateKind kind, std::string_view text, std::vector<std::uint8_t>& buffer);
// The same from a state already decoded from its hex text.
void on_state_bytes(DeviceBuilder& b, StateKind kind, std::span<const std::uint8_t> state);
// Completes the device when its element ends.
void finish(DeviceBuilder& b);
// The device's plug-in record, created with `format` on the first call.
model::PluginInfo& plugin(DeviceBuilder& b, model::PluginFormat format);

// The kind a device element's name gives.
model::DeviceKind kind_of(std::string_view name);
// The four characters of a code, most significant byte first, when all are printable.
std::optional<std::string> fourcc(std::int32_t code);
// The 32-digit and the 8-4-4-4-12 texts of a VST3 class id.
std::pair<std::string, std::string> vst3_uid_from_fields(std::int64_t f0, std::int64_t f1, std::int64_t f2, std::int64_t f3);
// "device:{format}:{category}:{id}[?n={name}]" taken apart.
std::optional<model::CanonicalDevice> parse_branch_device_id(std::string_view text);

}  // namespace als_core::reader::device
