/*
 * Reads version details out of attribute text. LiveVersion::from_attrs picks the attributes it
 * knows from a list of pairs and hands MinorVersion to Translator::parse, which splits it into
 * major, minor and build. Both read numbers through read_unsigned, so malformed or oversized text
 * leaves the parsed value absent.
 */
#include "als_core/version.hpp"

#include <fmt/format.h>

#include <limits>

#include "common/text.hpp"

namespace als_core::version {
namespace {

// An unsigned decimal: one optional leading "+", then at least one digit and
// nothing else, no larger than `max`.
std::optional<std::uint64_t> read_unsigned(std::string_view text, std::uint64_t max) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Tested before multiplying, so value neither passes max nor wraps. With max 65535 and value
    // 6553, a digit 5 passes, but 6 is refused because (65535 - 6) / 10 is 6552. Needs max to be
    // at least 9.
    if (value > (max - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

}  // namespace

std::optional<Translator> Translator::parse(std::string_view text) {
  const std::string_view trimmed = common::text::trim_view(text);
  // "11.0_433" gives 11, 0 and 433. Only the first underscore and first dot split; a further one
  // stays in a number's text, which read_unsigned then refuses.
  const auto underscore = trimmed.find('_');
  if (underscore == std::string_view::npos) return std::nullopt;
  const std::string_view version_part = trimmed.substr(0, underscore);
  const std::string_view build_part = trimmed.substr(underscore + 1);
  const auto dot = version_part.find('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  const auto major = read_unsigned(version_part.substr(0, dot), std::numeric_limits<std::uint16_t>::max());
  const auto minor = read_unsigned(version_part.substr(dot + 1), std::numeric_limits<std::uint16_t>::max());
  const auto build = read_unsigned(build_part, std::numeric_limits<std::uint32_t>::max());
  if (!major || !minor || !build) return std::nullopt;
  return Translator{static_cast<std::uint16_t>(*major), static_cast<std::uint16_t>(*minor),
                    static_cast<std::uint32_t>(*build)};
}

std::string Translator::to_string() const { return fmt::format("{}.{}_{}", major, minor, build); }

LiveVersion LiveVersion::from_attrs(const std::vector<std::pair<std::string, std::string>>& attrs) {
  LiveVersion v;
  for (const auto& [name, value] : attrs) {
    if (name == "Creator") {
      v.creator = value;
    } else if (name == "Revision") {
      v.revision = value;
    } else if (name == "MinorVersion") {
      // The raw text is kept even when it does not parse.
      v.minor_version = value;
      v.translator = Translator::parse(value);
    } else if (name == "MajorVersion" || name == "SchemaChangeCount") {
      // Assigned even when empty, so the last of repeated attributes wins, also when it is
      // unreadable.
      std::optional<std::uint32_t> number;
      if (const auto n = read_unsigned(value, std::numeric_limits<std::uint32_t>::max())) {
        number = static_cast<std::uint32_t>(*n);
      }
      (name == "MajorVersion" ? v.major_version : v.schema_change_count) = number;
    }
  }
  return v;
}

}  // namespace als_core::version
