#pragma once
// Where a set's references are looked for: the project folder, the newest
// Live application's own content, the User Library and the installed packs.
// Built once per scan, then only read (also by several threads at once).

#include <compare>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "als_core/live_library.hpp"

namespace als_core::resolve {

// The origin labels of a preset file's folder.
inline constexpr std::string_view kSourceFactory = "factory";
inline constexpr std::string_view kSourceUser = "user";
inline constexpr std::string_view kSourcePack = "pack";
inline constexpr std::string_view kSourceOther = "other";
inline constexpr std::string_view kSourceUnknown = "unknown";

struct LiveRoots {
  std::vector<std::filesystem::path> packs;  // every pack root, in pack-root order
  // (pack name, pack folder) of the pack roots that have a name.
  std::vector<std::pair<std::string, std::filesystem::path>> named_packs;
  // (canonical folder, "factory" | "user" | "pack"), longest folder first, so
  // a folder nested in another one is met before it.
  std::vector<std::pair<std::filesystem::path, std::string>> labelled;
  // Names of the Core Library's device folders ("Devices/Audio Effects/…",
  // "Devices/Instruments/…", "Devices/MIDI Effects/…").
  std::set<std::string, std::less<>> device_folders;

  static LiveRoots build(const std::optional<std::filesystem::path>& core_library,
                         const std::optional<std::filesystem::path>& builtin,
                         const std::optional<std::filesystem::path>& user_library,
                         std::vector<live_library::PackRoot> pack_roots);

  bool operator==(const LiveRoots&) const = default;
};

struct ResolveRoots {
  std::filesystem::path project_dir;  // the folder references are resolved for
  LiveRoots live;
  std::optional<std::filesystem::path> user_library;
  std::optional<std::filesystem::path> core_library;  // <resources>/Core Library, when a folder
  std::optional<std::filesystem::path> builtin;       // <resources>/Builtin, when a folder
  // The home, whose hidden folders references may not name.
  std::optional<std::filesystem::path> home;

  // Asks Live's configuration for the User Library and the packs and looks
  // for the newest Live application in the applications folder.
  static ResolveRoots for_project(const std::filesystem::path& project_dir);
  // The same from answers already at hand: the User Library as Live's
  // configuration gives it (left out unless it exists), the resources folder
  // of the Live application (or none) and the pack roots.
  static ResolveRoots from_parts(const std::filesystem::path& project_dir, const live_library::UserLibrary& user_library,
                                 const std::optional<std::filesystem::path>& resources_dir,
                                 std::vector<live_library::PackRoot> pack_roots);

  bool operator==(const ResolveRoots&) const = default;
};

// (major, minor) after the first "Live " of an application's name: "Ableton
// Live 11.3 Suite.app" gives (11, 3); (0, 0) when there is no number.
std::pair<std::uint32_t, std::uint32_t> version_key(std::string_view name);
// Orders two application paths by the version in their names, then by the names' bytes.
std::strong_ordering newest_by_version(const std::filesystem::path& a, const std::filesystem::path& b);

// <newest "Ableton Live*.app" that is not a beta>/Contents/App-Resources, from
// the applications folder; none when there is none. Existence is not tested.
std::optional<std::filesystem::path> live_resources_dir();
std::optional<std::filesystem::path> live_resources_dir_in(const std::filesystem::path& applications);

}  // namespace als_core::resolve
