#pragma once
// The folders Live's browser shows at top level: the Places the user added
// (recorded in the newest Library.cfg) and the User Library, and the
// breadcrumbs under which the browser shows any folder below them.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace als_core::live_places {

struct Place {
  std::filesystem::path path;  // as written in Library.cfg, trimmed
  std::string name;  // the name Live shows
  bool operator==(const Place&) const = default;
};

// What one Library.cfg says.
struct LivePlaces {
  std::string live_version;
  std::vector<Place> places;  // in document order
  // Taken as written, whether or not the folder exists.
  std::optional<Place> user_library_place;
  std::optional<bool> browser_auto_update;

  // The Place's name followed by the folder names below it; the deepest
  // matching Place wins, the User Library over a Place with the same folder.
  // Paths are compared as written first, then with links resolved.
  std::optional<std::vector<std::string>> crumbs_for(const std::filesystem::path& path) const;

  bool operator==(const LivePlaces&) const = default;
};

struct NoLive {
  bool operator==(const NoLive&) const = default;
};
struct CfgUnreadable {
  std::string live_version;
  bool operator==(const CfgUnreadable&) const = default;
};
struct Read {
  LivePlaces places;
  bool operator==(const Read&) const = default;
};
using PlacesRead = std::variant<NoLive, CfgUnreadable, Read>;

// The preferences root of the home folder; absent without a home folder.
std::optional<std::filesystem::path> prefs_dir();
PlacesRead live_places();
PlacesRead live_places_in(const std::filesystem::path& prefs_root);

// The Places and the browser's auto-update setting; absent unless the text is
// one well-formed document.
std::optional<std::pair<std::vector<Place>, std::optional<bool>>> parse_places(std::string_view text);

// The folder names of an absolute path with "." and ".." applied; empty for a
// relative path.
std::vector<std::string> components(const std::filesystem::path& path);

}  // namespace als_core::live_places
