#pragma once
// The device identifier text that names a kind of plug-in everywhere: in the
// library's columns, the installed-plug-in catalog, presets, chains and the
// rack catalogue. Every place that writes one or reads the plug-in codes back
// out of one goes through these functions, so the same plug-in never ends up
// under two keys.
//
// Audio Units are written the way Live writes its own branch ids:
// "device:au:{category}:{manufacturer}:{subtype}:{type}", each code a signed
// 32-bit decimal (its first character in the most significant byte), with an
// optional "?n={name}" after it.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace als_core::dev_identifier {

// The three four-character codes of an Audio Unit component.
struct AuCodes {
  std::uint32_t type = 0;
  std::uint32_t subtype = 0;
  std::uint32_t manufacturer = 0;

  // From the numbers as a Live Set writes them; only the low 32 bits count.
  static AuCodes of(std::int64_t type, std::int64_t subtype, std::int64_t manufacturer);

  bool operator==(const AuCodes&) const = default;
};

// "instr" for an instrument, "audiofx" otherwise.
std::string_view plugin_category(bool instrument);

// "device:vst:{category}:{id}?n={name}", the name percent-encoded.
std::string vst2(std::string_view category, std::int64_t unique_id, std::string_view name);
// "device:vst3:{category}:{class id}", the class id as given.
std::string vst3(std::string_view category, std::string_view class_id);
// "device:au:{category}:{manufacturer}:{subtype}:{type}".
std::string au(std::string_view category, const AuCodes& codes);

// The plug-in an identifier names, as far as its text says.
struct Vst2Id {
  std::int32_t id;  // low 32 bits of the number written
  bool operator==(const Vst2Id&) const = default;
};
struct Vst3Uid {
  std::string_view class_id;  // a view into the identifier, as written
  bool operator==(const Vst3Uid&) const = default;
};
using Plugin = std::variant<std::monostate, Vst2Id, Vst3Uid, AuCodes>;

// "device:vst:{category}:{id}[?…]": the id, white space around it trimmed;
// "device:vst3:{category}:{class id}": the rest after the category;
// "device:au:{category}:{manufacturer}:{subtype}:{type}[?…]": the codes.
// Anything else gives std::monostate.
Plugin plugin_of(std::string_view identifier);

// The codes of an Audio Unit identifier: after the category, the pieces
// between ":" (up to any "?") that are decimal numbers, trimmed; exactly three
// are needed, in Live's order manufacturer, subtype, type.
std::optional<AuCodes> au_codes_of(std::string_view identifier);

}  // namespace als_core::dev_identifier
