#pragma once
// The plug-in identity carried by a device identifier text, before it is
// looked up in the reader tables. Kept apart so the parsing of every form can
// be tested whether or not a family is known for the identity it names.

#include <cstdint>
#include <string_view>
#include <variant>

namespace als_core::plugin_preset::identity {

struct Vst2Id {
  std::int32_t id;
  bool operator==(const Vst2Id&) const = default;
};
struct Vst3Uid {
  std::string_view class_id;  // a view into the identifier text
  bool operator==(const Vst3Uid&) const = default;
};
struct AuCodes {
  std::uint32_t type;
  std::uint32_t subtype;
  std::uint32_t manufacturer;
  bool operator==(const AuCodes&) const = default;
};
using Identity = std::variant<std::monostate, Vst2Id, Vst3Uid, AuCodes>;

// "device:vst:{category}:{id}[?…]", "device:vst3:{category}:{class id}" or
// "device:au:{category}:{subtype}:{manufacturer}:{type}"; anything else gives
// std::monostate.
Identity of_dev_identifier(std::string_view identifier);

}  // namespace als_core::plugin_preset::identity
