#pragma once
// Live's document schema versions. The root element of every set names the
// release that wrote it; "MinorVersion" carries the schema version as
// "major.minor_build", which we call a translator.

#include <array>
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace als_core::version {

struct Translator {
  std::uint16_t major = 0;
  std::uint16_t minor = 0;
  std::uint32_t build = 0;

  // Trims Unicode white space, then reads "major.minor_build": each part
  // non-empty, an optional leading "+" and decimal digits within its range.
  // Anything else gives none.
  static std::optional<Translator> parse(std::string_view text);

  // "{major}.{minor}_{build}", e.g. "11.0_11202".
  std::string to_string() const;

  // By major, then minor, then build.
  auto operator<=>(const Translator&) const = default;
};

// The version attributes of a set's root element.
struct LiveVersion {
  std::string creator;        // "Creator"; empty when missing
  std::string revision;       // "Revision"; empty when missing
  std::string minor_version;  // raw "MinorVersion"; empty when missing
  std::optional<std::uint32_t> major_version;        // "MajorVersion"
  std::optional<std::uint32_t> schema_change_count;  // "SchemaChangeCount"
  std::optional<Translator> translator;              // parsed from "MinorVersion"

  // Reads the attributes in order; a later attribute of the same name wins,
  // unknown names are ignored.
  static LiveVersion from_attrs(const std::vector<std::pair<std::string, std::string>>& attrs);

  bool operator==(const LiveVersion&) const = default;
};

// The schema versions this reader knows, oldest first.
inline constexpr std::array<Translator, 19> kKnownVersions{{
    {9, 0, 305},    {9, 5, 326},    {9, 5, 327},    {10, 0, 370},   {10, 0, 377},
    {11, 0, 402},   {11, 0, 433},   {11, 0, 436},   {11, 0, 11202}, {11, 0, 11300},
    {12, 0, 12000}, {12, 0, 12013}, {12, 0, 12049}, {12, 0, 12101}, {12, 0, 12118},
    {12, 0, 12120}, {12, 0, 12203}, {12, 0, 12300}, {12, 0, 12402},
}};

}  // namespace als_core::version
