#pragma once
// What the installed plug-in bundles say about themselves: the maker of each
// plug-in name (from the bundle identifier), the bundle of each VST2
// plug-in, and the role each Audio Unit component declares by its type.
// Filled once by a scan of the plug-in folders, then only read.

#include <cstddef>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ZuvirCore/LaunchItem.hpp"
#include "ZuvirCore/PropertyList.hpp"

namespace ZuvirCore {

class PluginBundles {
 public:
  // One component an Audio Unit bundle declares.
  struct AudioUnitEntry {
    std::string name;                 // usually "Maker: Plug-in"
    std::optional<std::string> type;  // "aumu", "aufx", ...
    bool operator==(const AudioUnitEntry&) const = default;
  };

  struct VST2Bundle {
    std::string path;                  // below its VST folder, lower case, no ".vst"
    std::optional<std::string> maker;  // compact form
    bool operator==(const VST2Bundle&) const = default;
  };

  // A found bundle and the folder it was found under.
  struct Found {
    std::filesystem::path dir;
    std::filesystem::path url;
    bool operator==(const Found&) const = default;
  };

  // The largest Info.plist or moduleinfo.json that is read.
  static constexpr std::size_t maxMetadataBytes = 1'000'000;
  static const std::set<std::string, std::less<>>& reverseDNSRoots();
  static const std::set<std::string, std::less<>>& secondLevels();

  // The machine's and `home`'s Components, VST3 and VST folders.
  static PluginBundles scan(const std::filesystem::path& home);
  static PluginBundles scan(const std::vector<std::filesystem::path>& componentDirs,
                            const std::vector<std::filesystem::path>& vst3,
                            const std::vector<std::filesystem::path>& vst2);

  void addAU(const std::optional<std::string>& bundleID, const std::vector<AudioUnitEntry>& units);
  void addAU(const std::optional<std::string>& bundleID, const std::vector<std::string>& names);
  void addVST3(const std::optional<std::string>& bundleID, const std::vector<std::string>& names);
  void addVST2(const std::optional<std::string>& bundleID, std::string_view path);

  // The maker a bundle identifier names ("com.Acme Audio.bass" → "acmeaudio").
  static std::optional<std::string> makerFromBundleID(std::string_view bundleID);
  // A plug-in item's maker, when the recorded bundles name exactly one.
  std::optional<std::string> maker(const LaunchItem& item) const;
  // The path of a VST2 item's recorded bundle.
  std::optional<std::string> vst2Path(const LaunchItem& item) const;

  bool isEmpty() const { return byName_.empty() && vst2_.empty(); }
  // Audio Unit name without its maker prefix → the role its type gives.
  const std::map<std::string, ItemRole, std::less<>>& auRoles() const { return auRoles_; }

  // The bundle's moduleinfo.json (Contents/Resources, then Contents).
  static std::optional<std::string> moduleInfo(const std::filesystem::path& bundle);
  // The bundle's Contents/Info.plist when it is a dictionary.
  static std::optional<PropertyList> infoPlist(const std::filesystem::path& bundle);
  // The bundles with extension `ext` (lower case) under the folders, in
  // folder order; hidden entries are skipped and found bundles not entered.
  static std::vector<Found> bundles(const std::vector<std::filesystem::path>& dirs, std::string_view ext);

  // Folded without locale (case, diacritics, width), trimmed, and with
  // every white-space character removed: how makers are compared.
  static std::string compact(std::string_view text);

  bool operator==(const PluginBundles&) const = default;

 private:
  const VST2Bundle* vst2Bundle(const LaunchItem& item) const;

  std::map<std::string, std::set<std::string>, std::less<>> byName_;
  std::map<std::string, std::set<std::string>, std::less<>> byMaker_;
  std::map<std::string, std::vector<VST2Bundle>, std::less<>> vst2_;
  std::map<std::string, ItemRole, std::less<>> auRoles_;
};

}  // namespace ZuvirCore
