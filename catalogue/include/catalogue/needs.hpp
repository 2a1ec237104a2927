#pragma once
// Whether a catalogue rack will work on this Mac: which of the plug-ins it
// needs are installed (in the rack's format, only in another, or not at all)
// and whether the newest Live here is recent enough. Nothing fails: whatever
// cannot be read or found counts as absent.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "catalogue/manifest/manifest.hpp"
#include "plugin_db/catalog.hpp"

namespace catalogue::needs {

using manifest::PluginFormat;

struct Have {
  struct Installed {
    bool operator==(const Installed&) const = default;
  };
  // Not the key's plug-in, but one of the same name and maker in these
  // formats, most preferred first.
  struct OtherFormats {
    std::vector<PluginFormat> formats;
    bool operator==(const OtherFormats&) const = default;
  };
  struct Missing {
    bool operator==(const Missing&) const = default;
  };
  std::variant<Installed, OtherFormats, Missing> value;
  bool operator==(const Have&) const = default;
};

struct PluginState {
  manifest::PluginNeed need;
  Have have;
  std::optional<PluginFormat> format;  // the format the key's prefix names
  bool operator==(const PluginState&) const = default;
};

enum class LiveFit { Fits, TooOld, Undetermined };

struct Needs {
  std::vector<PluginState> plugins;
  std::uint32_t missing = 0;
  std::uint32_t other_formats = 0;
  std::optional<std::pair<std::uint16_t, std::uint16_t>> live_needed;
  std::optional<std::string> newest_live;
  LiveFit live_fit = LiveFit::Undetermined;
  bool max_for_live = false;
  bool operator==(const Needs&) const = default;
};

Needs needs(const manifest::Item& item, const plugin_db::catalog::PluginCatalog& catalog,
            const std::vector<std::string>& live_versions);
Have have(const manifest::PluginNeed& need, const plugin_db::catalog::PluginCatalog& catalog);
// The leading "major.minor" of a Live version text ("12.1b3" is 12.1).
std::optional<std::pair<std::uint16_t, std::uint16_t>> major_minor(std::string_view text);
// Letters and digits only, fully lower-cased.
std::string normalized(std::string_view text);

}  // namespace catalogue::needs

namespace catalogue::diagram {

// The devices of a diagram: a rack counts what its chains hold, not itself.
std::uint64_t device_count(const std::vector<manifest::DiagramChain>& chains);

}  // namespace catalogue::diagram
