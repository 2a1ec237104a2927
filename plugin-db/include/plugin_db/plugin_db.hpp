#pragma once
// Loading the catalog of installed plug-ins from everything this machine
// holds: Live's scan database, the Audio Unit components and the bundles of
// the standard folders and the folders the user added. A load never fails as
// a whole; what went wrong becomes lines of its report.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "plugin_db/bundles.hpp"
#include "plugin_db/catalog.hpp"
#include "plugin_db/error.hpp"
#include "platform/system_roots.hpp"

namespace plugin_db {

struct LoadResult {
  catalog::PluginCatalog catalog;
  std::vector<std::string> report{};  // for people, in the order written
};

// Where a load looks. The defaults are the real machine's folders; tests
// point every one of them at a temporary tree.
struct LoadPlaces {
  std::filesystem::path system_root = "/";
  std::optional<std::filesystem::path> home{};              // absent: no user folders, no scan database
  std::optional<std::filesystem::path> live_preferences{};  // absent: home/Library/Preferences/Ableton
  platform::system_roots::VolumeRoots volumes = "/Volumes";
  // Whose standard plug-in folders are walked below system_root and home.
  bundles::Platform platform = bundles::this_platform();

  // HOME, "/" and "/Volumes".
  static LoadPlaces from_environment();
};

LoadResult load_leaving_out_in(const LoadPlaces& places, const std::vector<std::filesystem::path>& added_folders,
                               bool take_clap, const std::vector<std::string>& switched_off);

LoadResult load_default_leaving_out(const std::vector<std::filesystem::path>& added_folders, bool take_clap,
                                    const std::vector<std::string>& switched_off);
LoadResult load_default_with_extra_dirs(const std::vector<std::filesystem::path>& added_folders, bool take_clap);

}  // namespace plugin_db
