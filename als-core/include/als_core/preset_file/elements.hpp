#pragma once
// The element readers of a rack preset: each is called right after the start
// tag of the element it reads and returns after that element's end tag. They
// share one reading context per file, which counts every event examined
// (elements skipped whole count once) and collects what the rack needs.

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "als_core/preset_file.hpp"
#include "als_core/xml.hpp"

namespace als_core::preset_file {

class Context {
 public:
  explicit Context(xml::Reader& xml) : xml_(xml) {}

  // The next event, counted; ElementCap instead once more than kEventLimit
  // events would have been examined.
  std::expected<xml::Event, PresetError> next();
  // Right after a start event: reads over the rest of that element to its
  // matching end tag without examining or counting what is inside.
  std::expected<void, PresetError> skip();
  // Reads over what is left of the element opened at tokenizer depth `depth`,
  // its end tag included, without counting.
  std::expected<void, PresetError> skip_rest(std::size_t depth);

  xml::Reader& xml() { return xml_; }
  std::uint64_t events() const { return events_; }
  // The kind of the tokenizer's failure, once it has failed.
  std::optional<xml::Error::Kind> xml_failure() const { return xml_failure_; }

  Collector collector;

 private:
  xml::Reader& xml_;
  std::uint64_t events_ = 0;
  std::optional<xml::Error::Kind> xml_failure_;
};

// What a rack's "Device" element holds: a rack kind, or the name of an
// element that is not a rack; and for a nested rack its user name.
struct RackHead {
  std::variant<RackKind, std::string> kind;
  std::optional<std::string> user_name;
};

struct DeviceList {
  std::uint64_t device_count = 0;
  std::vector<PresetDevice> devices;
};

std::expected<std::pair<RackKind, std::vector<PresetChain>>, PresetError> read_group_device_preset_top(Context& ctx);
std::expected<RackHead, PresetError> read_device_rack(Context& ctx, bool skip_contents);
std::expected<std::vector<PresetChain>, PresetError> read_branch_presets(Context& ctx, std::uint32_t depth);
std::expected<DeviceList, PresetError> read_device_presets(Context& ctx, std::uint32_t depth);
// None when the nested rack names no known rack kind: it is left out.
std::expected<std::optional<PresetDevice::Rack>, PresetError> read_group_device_preset_nested(Context& ctx, std::uint32_t depth);
std::expected<RequiredPlugin, PresetError> read_vst3_preset(Context& ctx);

// Stores the "Value" of a "Type", "SubType" or "Manufacturer" element into
// its slot; other elements change nothing.
void set_au_leaf(const xml::Element& el, std::optional<std::int64_t>& type, std::optional<std::int64_t>& subtype,
                 std::optional<std::int64_t>& manufacturer);
// Stores the "Value" of "Fields.0" to "Fields.3" into slot 0 to 3.
void set_field_from_name(const xml::Element& el, std::array<std::optional<std::int64_t>, 4>& fields);
// Appends `text` unless the list already holds it.
void push_unique_string(std::vector<std::string>& list, std::string_view text);

}  // namespace als_core::preset_file
