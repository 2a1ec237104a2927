/*
 * Turns plug-in identities into "device:" identifier strings and reads such strings back. The
 * builders write kind, category and id in a fixed order; plugin_of and au_codes_of cut a string
 * with the shared split helper, then parse what follows the category. Audio Unit codes are held as
 * unsigned 32-bit values but written as signed decimals, and low32 makes both spellings read back
 * alike.
 */
#include "als_core/dev_identifier.hpp"

#include "als_core/reader/helpers.hpp"
#include "common/text.hpp"

namespace als_core::dev_identifier {

namespace {

// Keeps the low 32 bits, so -1 and 4294967295 both become 0xFFFFFFFF.
std::uint32_t low32(std::int64_t v) { return static_cast<std::uint32_t>(static_cast<std::uint64_t>(v)); }

std::string signed32(std::uint32_t code) { return std::to_string(static_cast<std::int32_t>(code)); }

constexpr std::string_view prefix = "device:";

// The kind and the text after the category of a "device:{kind}:{category}:…"
// identifier; the rest keeps any further ":".
struct Split {
  std::string_view kind;
  std::string_view rest;
};

// Needs two more colons after the prefix, and drops the category without checking it:
// "device:vst3:instr:abc" gives kind "vst3" and rest "abc". Both views point into the identifier,
// which must outlive them.
std::optional<Split> split(std::string_view identifier) {
  if (identifier.size() <= prefix.size() || !identifier.starts_with(prefix)) return std::nullopt;
  const std::string_view body = identifier.substr(prefix.size());
  const auto first = body.find(':');
  if (first == std::string_view::npos) return std::nullopt;
  const auto second = body.find(':', first + 1);
  if (second == std::string_view::npos) return std::nullopt;
  return Split{body.substr(0, first), body.substr(second + 1)};
}

// With no '?', find returns npos and substr keeps the whole text.
std::string_view before_query(std::string_view text) { return text.substr(0, text.find('?')); }

std::optional<AuCodes> au_codes_in(std::string_view rest) {
  const std::string_view codes = before_query(rest);
  std::int64_t numbers[3] = {};
  std::size_t found = 0;
  std::size_t start = 0;
  while (true) {
    const auto end = codes.find(':', start);
    const std::string_view piece =
        codes.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    // Pieces that are not numbers (a stray name) are passed over.
    if (const auto n = reader::helpers::parse_i64(piece)) {
      // A fourth number makes the codes ambiguous, so the whole identifier is refused rather than
      // cut to three.
      if (found == 3) return std::nullopt;
      numbers[found++] = *n;
    }
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  if (found != 3) return std::nullopt;
  // The text runs manufacturer, subtype, type, the order au() writes, so the indexes are reversed
  // here.
  return AuCodes{.type = low32(numbers[2]), .subtype = low32(numbers[1]), .manufacturer = low32(numbers[0])};
}

}  // namespace

AuCodes AuCodes::of(std::int64_t type, std::int64_t subtype, std::int64_t manufacturer) {
  return AuCodes{.type = low32(type), .subtype = low32(subtype), .manufacturer = low32(manufacturer)};
}

std::string_view plugin_category(bool instrument) { return instrument ? "instr" : "audiofx"; }

std::string vst2(std::string_view category, std::int64_t unique_id, std::string_view name) {
  std::string out = "device:vst:";
  out += category;
  out += ':';
  out += std::to_string(unique_id);
  out += "?n=";
  // Encoding the name keeps its special characters from being read as part of the identifier's own
  // syntax.
  out += common::text::percent_encode(name);
  return out;
}

std::string vst3(std::string_view category, std::string_view class_id) {
  std::string out = "device:vst3:";
  out += category;
  out += ':';
  out += class_id;
  return out;
}

std::string au(std::string_view category, const AuCodes& codes) {
  std::string out = "device:au:";
  out += category;
  for (const std::uint32_t code : {codes.manufacturer, codes.subtype, codes.type}) {
    out += ':';
    out += signed32(code);
  }
  return out;
}

Plugin plugin_of(std::string_view identifier) {
  const auto parts = split(identifier);
  if (!parts) return std::monostate{};
  if (parts->kind == "vst") {
    const auto id = reader::helpers::parse_i64(before_query(parts->rest));
    // An id that does not parse gives the same empty result as an unknown kind.
    if (!id) return std::monostate{};
    return Vst2Id{static_cast<std::int32_t>(low32(*id))};
  }
  if (parts->kind == "vst3") return Vst3Uid{parts->rest};
  if (parts->kind == "au") {
    if (auto codes = au_codes_in(parts->rest)) return *codes;
  }
  return std::monostate{};
}

std::optional<AuCodes> au_codes_of(std::string_view identifier) {
  const auto parts = split(identifier);
  if (!parts || parts->kind != "au") return std::nullopt;
  return au_codes_in(parts->rest);
}

}  // namespace als_core::dev_identifier
