#pragma once
// Where a piece of content comes from: the Core Library inside a Live
// application, an installed pack (found by the properties file Live puts in
// every pack), or anywhere else.

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <variant>

namespace als_core::pack {

struct CoreLibrary {
  bool operator==(const CoreLibrary&) const = default;
};
struct Pack {
  std::string name;  // "PackDisplayName", empty when the file has none
  std::string vendor;  // "PackVendor", empty when the file has none
  bool operator==(const Pack&) const = default;
};
struct Other {
  bool operator==(const Other&) const = default;
};
using ContentOrigin = std::variant<CoreLibrary, Pack, Other>;

// The path and its 23 nearest ancestors are examined, no more.
inline constexpr std::size_t kWalkLimit = 24;
// A pack's properties file is a few hundred bytes; larger ones are not read.
inline constexpr std::size_t kPropertiesReadCap = 4'194'304;

// Never fails: unreadable properties files count as absent.
ContentOrigin origin_of(const std::filesystem::path& path);
// True for paths inside "<name>.app/Contents/App-Resources"; reads nothing.
bool is_core_library(const std::filesystem::path& path);

}  // namespace als_core::pack
