#pragma once
// The rules about running copies of the wheel program. A copy nested in the
// main program's bundle (started and docked by it) stands down while a
// separately installed copy runs, so only one answers for Live.

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace ZuvirCore {

struct RunningCopy {
  // The identifier every copy of the wheel program carries (a build setting).
  static const std::string_view bundleID;
  // A bundle path holding this lies inside an application bundle: the main
  // program's.
  static constexpr std::string_view nestedMarker = ".app/Contents/Library/LoginItems/";

  // A running program as the desktop lists it.
  struct Entry {
    std::int32_t pid = 0;
    std::optional<std::string> bundleID;
    std::optional<std::string> path;
    bool operator==(const Entry&) const = default;
  };
  struct Changes {
    std::vector<std::string> launched;  // bundle paths
    std::vector<std::int32_t> quit;     // process ids
    bool operator==(const Changes&) const = default;
  };

  static bool insideQuorvelle(std::string_view bundlePath);
  // Without trailing slashes; "/" stays.
  static std::string normalized(std::string_view path);
  // The first path (as given) that is neither this copy's own nor a nested
  // copy's; none when there is none.
  static std::optional<std::string> separate(const std::vector<std::string>& running, std::string_view ownPath);
  // Copies that appeared between the two lists (carrying `bundleID`, with a
  // path), and programs that went that carried it or whose pid is `known`
  // (an ending program may no longer report its identifier).
  static Changes changes(const std::vector<Entry>& old, const std::vector<Entry>& now,
                         const std::set<std::int32_t>& known, std::string_view bundleID);
};

}  // namespace ZuvirCore
