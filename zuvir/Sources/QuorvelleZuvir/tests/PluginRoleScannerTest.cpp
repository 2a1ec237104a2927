/*
 * Runs PluginRoleScanner::scan() over a made-up home folder and a fake list of audio units, and
 * checks the names, roles and codes it gathers. The scan takes no arguments: the scoped objects
 * put the fakes in its way, so they and the files have to be in place before the call. The first
 * test mixes all sources in one catalogue, the second has nothing to find.
 */
#include <gtest/gtest.h>

#include "QuorvelleZuvir/PluginRoleScanner.hpp"
#include "ZuvirPlatform/AudioUnits.hpp"
#include "ZuvirPlatform/Folders.hpp"
#include "testing/temp_dir.hpp"

using namespace QuorvelleZuvir;
using ZuvirCore::ItemRole;
using ZuvirCore::PluginCatalog;
using Names = std::set<std::string, std::less<>>;

namespace {

// Packs four characters into 32 bits, the first in the highest byte: "aumu" gives 0x61756D75. The
// cast through unsigned char keeps a negative char from spreading its sign over the higher bytes.
// The text must have at least four characters.
std::uint32_t code(std::string_view four) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(four[0])) << 24 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(four[1])) << 16 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(four[2])) << 8 | static_cast<unsigned char>(four[3]);
}

// The parts go into the JSON unescaped, so they must not contain quotes or backslashes.
std::string audioClass(const std::string& name, const std::string& cid, const std::string& category, const std::string& sub) {
  return "{\"CID\": \"" + cid + "\", \"Category\": \"" + category + "\", \"Name\": \"" + name + "\", \"Sub Categories\": [\"" +
         sub + "\"]}";
}

}  // namespace

TEST(PluginRoleScanner, GathersComponentsAndBundles) {
  testing_support::TempDir home;
  ZuvirPlatform::Folders::ScopedFolders folders(home.path());
  ZuvirPlatform::FakeAudioUnits units;
  // The type code decides the role: aumu gives an instrument, aumf an effect and aumi MIDI. The
  // auou unit must not reach the catalogue at all.
  units.all = {{"Acme: Bass", code("aumu"), code("Bass"), code("Acme")},
               {"Acme: Mangle", code("aumf"), code("Mngl"), code("Acme")},
               {"Acme: Arp", code("aumi"), code("Arpg"), code("Acme")},
               {"Acme: Out", code("auou"), code("Outp"), code("Acme")}};
  ZuvirPlatform::ScopedAudioUnits scoped(units);

  const std::string plugins = "Library/Audio/Plug-Ins/";
  home.write(plugins + "VST3/Duo.vst3/Contents/Resources/moduleinfo.json",
             "{\"Classes\": [" + audioClass("Duo Synth", "565354447573796E7A7A7A7A7A7A7A7A", "Audio Module Class", "Instrument") +
                 ", " + audioClass("Duo Verb", "56535444757376627A7A7A7A7A7A7A7A", "Audio Module Class", "Fx|Reverb") + "]}");
  // Has no moduleinfo.json, so it is listed by its bundle name and has no role.
  home.mkdir(plugins + "VST3/Bare.vst3/Contents");
  // Its only class is a controller and not an audio module, so "Ctl" is not listed and the bundle
  // goes by its own name.
  home.write(plugins + "VST3/Controllers.vst3/Contents/moduleinfo.json",
             "{\"Classes\": [" + audioClass("Ctl", "00", "Component Controller Class", "Fx") + "]}");
  // Lies one folder deeper, so the scan has to go down into plain vendor folders.
  home.mkdir(plugins + "VST/Vendor/Old Synth.vst/Contents");
  // Calls "Acme: Bass" an effect while the unit list calls it an instrument. Both answers survive
  // under different names: "Acme: Bass" stays an instrument and "Bass" becomes an effect.
  home.write(plugins + "Components/Acme.component/Contents/Info.plist",
             "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\"><dict>"
             "<key>CFBundleIdentifier</key><string>com.acme.au</string><key>AudioComponents</key><array>"
             "<dict><key>name</key><string>Acme: Bass</string><key>type</key><string>aufx</string></dict>"
             "<dict><key>name</key><string>Acme: Shimmer</string><key>type</key><string>aufx</string></dict>"
             "</array></dict></plist>");

  const PluginCatalog catalog = PluginRoleScanner::scan();
  EXPECT_EQ(catalog.names().at(PluginCatalog::Format::au), (Names{"Acme: Arp", "Acme: Bass", "Acme: Mangle", "Bass", "Shimmer"}));
  EXPECT_EQ(catalog.names().at(PluginCatalog::Format::vst3), (Names{"Bare", "Controllers", "Duo Synth", "Duo Verb"}));
  EXPECT_EQ(catalog.names().at(PluginCatalog::Format::vst2), (Names{"Old Synth"}));
  EXPECT_EQ(catalog.roles.role("Acme: Bass"), ItemRole::instrument);
  EXPECT_EQ(catalog.roles.role("Acme: Mangle"), ItemRole::effect);
  EXPECT_EQ(catalog.roles.role("Acme: Arp"), ItemRole::midi);
  EXPECT_EQ(catalog.roles.role("Duo Synth"), ItemRole::instrument);
  EXPECT_EQ(catalog.roles.role("Duo Verb"), ItemRole::effect);
  // The bundle record names components without their maker prefix.
  EXPECT_EQ(catalog.roles.role("Shimmer"), ItemRole::effect);
  EXPECT_EQ(catalog.roles.role("Bass"), ItemRole::effect);
  EXPECT_EQ(catalog.roles.role("Bare"), std::nullopt);
  EXPECT_EQ(catalog.roles.role("Old Synth"), std::nullopt);
  ZuvirCore::PresetHeader header;
  header.code = "Outp";
  EXPECT_EQ(catalog.plugin(header), std::nullopt);  // an output unit is never asked for
  // The header carries a code and no name, and that alone has to lead to Duo Synth and its role.
  header.code = "Dusy";
  EXPECT_EQ(catalog.plugin(header), (PluginCatalog::Named{"Duo Synth", ItemRole::instrument}));
  EXPECT_FALSE(catalog.bundles.isEmpty());
  EXPECT_EQ(catalog.bundles.auRoles().at("Bass"), ItemRole::effect);
}

TEST(PluginRoleScanner, NothingInstalledGivesAnEmptyCatalogue) {
  testing_support::TempDir home;
  ZuvirPlatform::Folders::ScopedFolders folders(home.path());
  // The VST3 folder exists but is empty, and the other plug-in folders are not made at all.
  // Neither case may leave an entry.
  home.mkdir("Library/Audio/Plug-Ins/VST3");
  const PluginCatalog catalog = PluginRoleScanner::scan();
  EXPECT_TRUE(catalog.isEmpty());
  EXPECT_TRUE(catalog.bundles.isEmpty());
  EXPECT_EQ(catalog, PluginCatalog());
}
