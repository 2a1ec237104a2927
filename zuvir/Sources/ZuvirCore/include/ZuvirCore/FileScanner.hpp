#pragma once
// Finding the loadable files of Live's library on disk: racks, device
// presets, Max devices and plug-in presets under the User Library, the
// installed Packs and the user's Places. Each file becomes a LaunchItem with
// a stable id (the root's prefix and the path below the root), a name, kind,
// source, folder text, a role guessed from its folder names and its size.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "ZuvirCore/LaunchItem.hpp"
#include "ZuvirCore/LiveLibraryInfo.hpp"
#include "ZuvirCore/PresetFileReader.hpp"

namespace ZuvirCore {

struct FileScanner {
  // One folder to walk.
  struct Root {
    std::string idPrefix;        // "user_library", "packs/<name>" or "places/<name>"
    std::filesystem::path url;   // the folder
    std::string source;          // "User Library", "Packs" or "Places"
    bool operator==(const Root&) const = default;
  };

  struct Split {
    std::vector<Root> open;  // walked and published first
    std::vector<Root> slow;  // mounted volumes and the guarded home folders
  };

  // A found file and the path it was made from. The path is kept as plain
  // text: a path object splits itself into its components, which for a scan
  // of tens of thousands of files costs more than the listing.
  struct Found {
    LaunchItem item;
    std::string url;
    // The file's time as the walk saw it (links followed) when it is a
    // regular file whose content is on the disk; with the item's size, what
    // a cached header stamp is checked against.
    std::optional<double> mtime;
    bool operator==(const Found&) const = default;
  };

  // Lower-case extension → kind: adg, adv, amxd, aupreset, vstpreset, fxp, fxb.
  static const std::map<std::string, ItemKind, std::less<>>& kinds();
  // Lower-case names of folders whose contents are never walked.
  static const std::set<std::string, std::less<>>& skipFolders();
  // Lower-case folder name → role.
  static const std::map<std::string, ItemRole, std::less<>>& roleFolders();
  // Folders directly in the home folder that may ask the user for access.
  static const std::vector<std::string>& guardedFolders();

  // The role of the deepest folder name that is a role folder; none when
  // no name is.
  static std::optional<ItemRole> role(const std::vector<std::string>& folders);

  // The User Library (when there is a project path), then the packs and the
  // places when asked for, in the info's order.
  static std::vector<Root> roots(const LiveLibraryInfo& info, bool packs, bool places);
  // Slow roots: under "/Volumes", or at, inside or containing one of the
  // guarded folders of `home`. Both lists keep the input order.
  static Split splitRoots(const std::vector<Root>& roots, std::string_view home);
  // The items whose id lies under one of the roots, in input order.
  static std::vector<LaunchItem> items(const std::vector<LaunchItem>& items, const std::vector<Root>& roots);

  // Walks the roots in order (a file whose id was already found is left out)
  // without downloading cloud placeholders. Hidden entries, package contents,
  // skip folders and folders deeper than level 15 are not entered; links to
  // folders below a root are not followed.
  static std::vector<Found> scanFiles(const std::vector<Root>& roots);
  static std::vector<LaunchItem> scan(const std::vector<Root>& roots);
  // The header stamps of the preset and rack files among a walk's results
  // (Max devices are not read), reusing the stamps of files whose time and
  // size the walk found unchanged. Files the walk found no readable regular
  // file at get none. A rack's stamp holds the role its file names
  // (PresetTargets::resolve gives it to the item).
  static PresetFileReader::Stamps readPresets(const std::vector<Found>& found, const PresetFileReader::Stamps& cache);
  // The same as scanFiles and then readPresets with `cache`, in one pass:
  // each preset and rack is read while its folder is open, by its name there.
  struct Scanned {
    std::vector<Found> found;
    PresetFileReader::Stamps stamps;
  };
  static Scanned scanWithHeaders(const std::vector<Root>& roots, const PresetFileReader::Stamps& cache);
  // The size of the regular file at `path` (links followed), or nothing.
  static std::optional<std::int64_t> fileSize(const std::string& path);
};

}  // namespace ZuvirCore
