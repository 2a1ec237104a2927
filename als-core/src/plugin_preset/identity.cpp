/*
 * Splits a device identifier at its colons into a kind, a category that is passed over and a
 * remainder, then parses the remainder as its kind requires. A text that does not fit its form
 * ends as std::monostate, not as an error. The VST3 result views the caller's text, which must
 * outlive it.
 */
#include "identity.hpp"

#include "als_core/reader/helpers.hpp"

namespace als_core::plugin_preset::identity {
namespace {

// Keeps the low 32 bits, so signed and unsigned spellings of one code agree: -1 and 4294967295
// both give 0xFFFFFFFF.
std::uint32_t low32(std::int64_t v) { return static_cast<std::uint32_t>(static_cast<std::uint64_t>(v)); }

}  // namespace

Identity of_dev_identifier(std::string_view identifier) {
  constexpr std::string_view prefix = "device:";
  if (identifier.size() <= 6 || !identifier.starts_with(prefix)) return std::monostate{};
  std::string_view rest = identifier.substr(prefix.size());

  // kind, category, remainder (which keeps any further ":").
  const auto first = rest.find(':');
  if (first == std::string_view::npos) return std::monostate{};
  const std::string_view kind = rest.substr(0, first);
  const auto second = rest.find(':', first + 1);
  if (second == std::string_view::npos) return std::monostate{};
  const std::string_view remainder = rest.substr(second + 1);

  if (kind == "vst") {
    // Signed decimal, white space around it trimmed.
    const auto id = reader::helpers::parse_i64(remainder.substr(0, remainder.find('?')));
    if (!id) return std::monostate{};
    return Vst2Id{static_cast<std::int32_t>(low32(*id))};
  }
  if (kind == "vst3") return Vst3Uid{remainder};
  if (kind == "au") {
    std::int64_t numbers[3] = {};
    std::size_t found = 0;
    std::size_t start = 0;
    while (true) {
      const auto end = remainder.find(':', start);
      const std::string_view piece =
          remainder.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
      // A piece that is no number is passed over without using up a place: "1:x:2:3" still yields
      // 1, 2 and 3.
      if (const auto n = reader::helpers::parse_i64(piece)) {
        if (found == 3) return std::monostate{};  // more than three numbers
        numbers[found++] = *n;
      }
      if (end == std::string_view::npos) break;
      start = end + 1;
    }
    if (found != 3) return std::monostate{};
    // Stored as subtype, manufacturer, type.
    return AuCodes{.type = low32(numbers[2]), .subtype = low32(numbers[0]), .manufacturer = low32(numbers[1])};
  }
  return std::monostate{};
}

}  // namespace als_core::plugin_preset::identity
