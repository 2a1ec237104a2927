#pragma once
// Where plug-ins are installed, and the walk that finds the bundles of one
// format below a folder. Problems become counts, never failures: a folder that
// cannot be read and a link to a drive that is not connected are both told
// apart from a folder that simply is not there.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "plugin_db/bundle_meta.hpp"
#include "plugin_db/bundles/format.hpp"
#include "platform/system_roots.hpp"

namespace plugin_db::bundles {

enum class RootScope : std::uint8_t { System, User };

enum class Platform : std::uint8_t { MacOs, Windows, Linux, Other };

// The platform this build runs on.
Platform this_platform();

// A standard plug-in folder with the stable id settings refer to it by.
struct StandardRoot {
  std::filesystem::path path{};
  std::string id{};  // "plugins.vst3.user" and the like
  RootScope scope = RootScope::System;
  BundleFormat format = BundleFormat::Vst3;

  bool operator==(const StandardRoot&) const = default;
};

// One folder to walk for one format.
struct BundleRoot {
  std::filesystem::path path{};
  BundleFormat format = BundleFormat::Vst3;
};

// The standard folders of a platform below `system_root` (callers pass "/")
// and, on macOS and Linux, the home folder. Linux keeps VST3 bundles and CLAP
// files in the folders their formats name (~/.vst3, /usr/lib/vst3,
// /usr/local/lib/vst3; ~/.clap, /usr/lib/clap, /usr/local/lib/clap); its VST2
// plug-ins are bare libraries no folder convention gathers, and it has no
// Audio Units.
std::vector<StandardRoot> standard_roots_for(Platform platform, const std::filesystem::path& system_root,
                                             const std::optional<std::filesystem::path>& home);

// The roots left to walk: CLAP roots only when CLAP plug-ins are taken in,
// and none whose id was switched off. Order is kept.
std::vector<StandardRoot> effective_standard_roots(const std::vector<StandardRoot>& roots, bool take_clap,
                                                   const std::vector<std::string>& switched_off);

struct BundleWalk {
  std::vector<bundle_meta::InstalledBundle> bundles{};  // in walk order
  std::uint64_t unreadable = 0;   // folders (or entries) that could not be read
  std::uint64_t unreachable = 0;  // links that point at a drive that is not connected
};

// How deep below a root folders are listed (the root is depth 0).
inline constexpr int kMaxWalkDepth = 3;

// The state of one walk. Links inside a root are never followed, bundles are
// never entered, and folders below depth 3 are not listed.
class Walker {
 public:
  Walker(BundleFormat format, const platform::system_roots::VolumeRoots& volumes, BundleWalk& out)
      : format_(format), volumes_(volumes), out_(out) {}
  void walk(const std::filesystem::path& folder, int depth);

 private:
  BundleFormat format_;
  const platform::system_roots::VolumeRoots& volumes_;
  BundleWalk& out_;
};

// Walks every root in order; `volumes` is where removable drives are mounted.
BundleWalk installed_bundles_facts_in(const std::vector<BundleRoot>& roots, const platform::system_roots::VolumeRoots& volumes);

}  // namespace plugin_db::bundles
