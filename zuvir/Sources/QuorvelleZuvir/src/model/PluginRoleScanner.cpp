/*
 * Builds a plugin catalog in which entries carry a role where one can be told. Audio units get
 * theirs from the component type they are listed under, VST3 classes from their bundle's module
 * info, and VST2 bundles go in by file name without a role. The bundle list is stored last, and
 * the catalog then works out bundle roles from what it holds.
 */
#include "QuorvelleZuvir/PluginRoleScanner.hpp"

#include <array>
#include <utility>

#include "ZuvirPlatform/AudioUnits.hpp"
#include "ZuvirPlatform/Folders.hpp"

namespace QuorvelleZuvir {

using ZuvirCore::ItemRole;
using ZuvirCore::PluginBundles;
using ZuvirCore::PluginCatalog;

namespace {

// The first letter lands in the highest byte, so "aumu" gives 0x61756D75. The casts through
// unsigned char keep a negative char from spreading its sign bits over the other letters.
constexpr std::uint32_t fourCC(const char (&code)[5]) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(code[0])) << 24 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(code[1])) << 16 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(code[2])) << 8 | static_cast<unsigned char>(code[3]);
}

// The component types asked for, in order, with the role each gives.
constexpr std::array<std::pair<std::uint32_t, ItemRole::Value>, 5> kComponentTypes{{
    {fourCC("aumu"), ItemRole::instrument},
    {fourCC("augn"), ItemRole::instrument},
    {fourCC("aufx"), ItemRole::effect},
    {fourCC("aumf"), ItemRole::effect},
    {fourCC("aumi"), ItemRole::midi},
}};

std::string stem(const std::filesystem::path& path) { return path.stem().string(); }

}  // namespace

// Keeps just the path of each bundle found and drops the rest of the record.
std::vector<std::filesystem::path> PluginRoleScanner::bundles(const std::vector<std::string>& dirs, std::string_view ext) {
  std::vector<std::filesystem::path> folders(dirs.begin(), dirs.end());
  std::vector<std::filesystem::path> out;
  for (auto& found : PluginBundles::bundles(folders, ext)) out.push_back(std::move(found.url));
  return out;
}

PluginCatalog PluginRoleScanner::scan() {
  PluginCatalog catalog;
  const auto& units = ZuvirPlatform::AudioUnits::current();
  for (const auto& [type, role] : kComponentTypes)
    for (const auto& c : units.components(type)) catalog.addAU(c.name, c.type, c.subtype, c.manufacturer, role);

  const std::filesystem::path home = ZuvirPlatform::Folders::home();
  // The machine-wide folder comes before the one under the user's home.
  const auto folders = [&](const char* name) {
    return std::vector<std::string>{std::string("/Library/Audio/Plug-Ins/") + name,
                                    (home / "Library/Audio/Plug-Ins" / name).string()};
  };
  for (const auto& bundle : bundles(folders("VST3"), "vst3")) {
    std::vector<ZuvirCore::PluginRoleTable::VST3Class> classes;
    // Absent module info and info that lists no classes both leave this empty, and the bundle then
    // goes in under its file name with no role.
    if (const auto info = PluginBundles::moduleInfo(bundle)) classes = ZuvirCore::PluginRoleTable::vst3Classes(*info);
    if (classes.empty()) {
      catalog.addPlugin(stem(bundle), PluginCatalog::Format::vst3, std::nullopt);
      continue;
    }
    // One bundle can add several entries, one for each class it declares.
    for (const auto& c : classes) catalog.addVST3(c.name, c.classID, c.role);
  }
  for (const auto& bundle : bundles(folders("VST"), "vst"))
    catalog.addPlugin(stem(bundle), PluginCatalog::Format::vst2, std::nullopt);

  catalog.bundles = PluginBundles::scan(home);
  // Must follow the additions and the bundles assignment, because it takes no arguments.
  catalog.addBundleRoles();
  return catalog;
}

}  // namespace QuorvelleZuvir
