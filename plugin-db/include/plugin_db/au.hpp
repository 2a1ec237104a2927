#pragma once
// Audio Unit components: the component bundles of the Audio Unit folders and
// the components each declares, under the device identifier Live uses.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "plugin_db/bundle_meta.hpp"
#include "platform/system_roots.hpp"

namespace plugin_db::au {

struct AuComponent {
  std::string type_code{};  // four-character codes, as read
  std::string subtype_code{};
  std::string manufacturer_code{};
  std::string name{};                  // the part of "name" after the first ": "
  std::optional<std::string> maker{};  // the part before it
  std::optional<std::int64_t> version{};
  std::string bundle_path{};  // display text

  // "device:au:…" from the three codes; absent unless each is four bytes.
  std::optional<std::string> dev_identifier() const;

  bool operator==(const AuComponent&) const = default;
};

struct AuEnumeration {
  std::vector<AuComponent> components{};  // folder by folder, in listing order
  std::uint64_t unreadable = 0;         // folders or entries that could not be read
  std::uint64_t unreachable = 0;        // links to a drive that is not connected
  std::uint64_t unreadable_plists = 0;  // component bundles without a readable Info.plist
};

// Lists the "*.component" entries directly in each folder (links to bundles
// elsewhere are read) and reads their declarations.
AuEnumeration enumerate_components_in(const std::vector<std::filesystem::path>& folders,
                                      const platform::system_roots::VolumeRoots& volumes);

// The components an Info.plist declares under "AudioComponents".
std::vector<AuComponent> parse_info_plist(const bundle_meta::PlistValue& plist, const std::filesystem::path& bundle);

}  // namespace plugin_db::au
