/*
 * Checks how identifiers are parsed and how PluginCatalog::from_parts merges Live's scan database,
 * Audio Unit components and walked bundles into one list. Entries from the database come first,
 * and a bundle class with the same id fills gaps in them instead of adding a second entry. Lookups
 * return pointers into that list, so the tests compare addresses with entries(). Whether a
 * location is on an absent drive is known only after probe_locations_in has run.
 */
#include "plugin_db/catalog.hpp"

#include <gtest/gtest.h>

#include "testing/temp_dir.hpp"

namespace plugin_db::catalog {
namespace {

using bundle_meta::InstalledBundle;
using bundle_meta::ModuleClass;
using bundle_meta::ModuleInfo;
using bundles::BundleFormat;
using testing_support::TempDir;

// The same 32 hex digits in both spellings: a class id in a bundle has no dashes, while a device
// identifier groups them 8-4-4-4-12. Tests rely on the two being equal once normalised.
constexpr const char* kCid = "0123456789abcdef0123456789abcdef";
constexpr const char* kUid = "01234567-89ab-cdef-0123-456789abcdef";

// The version is empty by default, which leaves a gap for a bundle to fill.
scan_db::ScanDbPlugin plugin(std::string id, std::int64_t module, std::string version = "") {
  return {.module_id = module, .dev_identifier = std::move(id), .name = "P", .vendor = "V", .version = std::move(version)};
}

// The version here belongs to the bundle as a whole; each class carries its own, and the two are
// kept apart to test which one is used.
InstalledBundle vst3_bundle(std::filesystem::path path, std::vector<ModuleClass> classes,
                            std::optional<std::string> version = std::nullopt) {
  return {.path = std::move(path), .version = std::move(version), .module_info = ModuleInfo{std::move(classes)},
          .format = BundleFormat::Vst3};
}

ModuleClass audio_class(std::string cid, std::string version = "2.0", std::vector<std::string> sub = {"Fx"}) {
  return {.cid = std::move(cid), .name = "Class", .vendor = "Maker", .version = std::move(version),
          .subcategories = std::move(sub), .is_audio_module = true};
}

TEST(Catalog, IdentifierParsing) {
  // The id is a signed number, and the query after the question mark is not part of it.
  EXPECT_EQ(vst2_id_of("device:vst:instr:-5?n=Name"), -5);
  EXPECT_EQ(vst2_id_of("device:vst:instr:5"), 5);
  // A sign without digits, a missing category segment and a number too large for the id type all
  // give no id rather than zero or a clipped value.
  EXPECT_FALSE(vst2_id_of("device:vst:instr:+"));
  EXPECT_FALSE(vst2_id_of("device:vst:5"));
  EXPECT_FALSE(vst2_id_of("device:vst:instr:99999999999999999999"));
  EXPECT_FALSE(au_codes_of("device:au:instr:1:2"));
  // The identifier lists the codes in the reverse order of the struct: manufacturer 1, subtype 2,
  // type 3. All three must be present and numeric.
  EXPECT_EQ(au_codes_of("device:au:instr:1:2:3?n=X"), (AuCodes{.type = 3, .subtype = 2, .manufacturer = 1}));
  EXPECT_FALSE(au_codes_of("device:au:instr:1:x:3"));
  EXPECT_EQ(vst3_uid_of("device:vst3:instr:ABCD?x"), "abcd");
  // An empty id after the last colon is still a result; without that colon there is none.
  EXPECT_EQ(vst3_uid_of("device:vst3:instr:"), "");
  EXPECT_FALSE(vst3_uid_of("device:vst3:instr"));
}

TEST(Catalog, ScanDbFirstAndBundleFillsVersion) {
  TempDir dir;
  const auto module_path = dir.write("VST3/Live.vst3", "");
  scan_db::ScanDb db;
  db.modules = {{.module_id = 1, .path = "/gone/Old.vst3"}, {.module_id = 1, .path = module_path.string()},
                {.module_id = 2, .path = "/gone/Moved.VST3"}};
  // Each row tests a different case: a class id shared with a bundle, a module whose file is gone,
  // a module id with no row, an identifier naming both categories, and one naming neither.
  db.plugins = {plugin(std::string("device:vst3:audiofx:") + kUid, 1), plugin("device:vst:instr:7?n=Moved", 2),
                plugin("device:vst:instr:8", 99), plugin("device:vst3:instr:audiofx:x", 1),
                plugin("device:vst:other:9", 1)};
  const std::vector<InstalledBundle> bundles = {
      vst3_bundle(dir / "elsewhere/moved.vst3", {audio_class("ABCDEF0123456789ABCDEF012345678")}),  // 31 digits
      vst3_bundle(dir / "Bundle.vst3", {audio_class(kCid, "2.5", {"Instrument"})}),
  };
  const auto cat = PluginCatalog::from_parts(&db, {}, bundles, true);
  ASSERT_EQ(cat.size(), 5u);  // the VST3 class Live already lists adds no entry

  const auto& live = cat.entries()[0];
  EXPECT_EQ(live.source, CatalogSource::ScanDb);
  EXPECT_EQ(live.location, module_path.string());  // the later module row wins
  // The file written at the top of the test is what makes this true, since no walked bundle is
  // called Live.vst3.
  EXPECT_TRUE(live.installed);
  EXPECT_EQ(live.version, "2.5");  // from the bundle class of the same id
  EXPECT_EQ(live.is_instrument, false);
  EXPECT_EQ(live.format, CatalogFormat::Vst3);

  EXPECT_TRUE(cat.entries()[1].installed);  // gone, but a walked bundle has its name in another case
  // Module 99 has no row, so there is neither a path to report nor a file name to match against
  // the bundles.
  const auto& orphan = cat.entries()[2];
  EXPECT_FALSE(orphan.installed);
  EXPECT_FALSE(orphan.location);
  EXPECT_EQ(cat.entries()[3].is_instrument, true);  // ":instr:" wins over ":audiofx:"
  EXPECT_FALSE(cat.entries()[4].is_instrument);

  // A lower-case class id finds Live's entry through any stored spelling.
  EXPECT_EQ(cat.lookup_stored(std::string("device:vst3:instr:") + "01234567-89AB-CDEF-0123-456789ABCDEF"), &live);
  // The stored lookup compares the number 7 and ignores both the category and the name query.
  EXPECT_EQ(cat.lookup_stored("device:vst:audiofx:7"), &cat.entries()[1]);
  // The lookup by id wants the whole identifier, and this entry's also ends in ?n=Moved.
  EXPECT_EQ(cat.lookup_id("device:vst:instr:7"), nullptr);
  EXPECT_EQ(cat.lookup_stored("device:au:instr:1:2:3"), nullptr);
}

TEST(Catalog, BundlesAudioUnitsAndClap) {
  // The second component has a subtype of three characters instead of four and gets no entry.
  std::vector<au::AuComponent> components = {
      {.type_code = "aumu", .subtype_code = "Syn1", .manufacturer_code = "Mkr1", .name = "Synth", .maker = "Maker",
       .version = 65539, .bundle_path = "/C/Synth.component"},
      {.type_code = "aufx", .subtype_code = "abc", .manufacturer_code = "Mkr1", .bundle_path = "/C/Bad.component"},
  };
  InstalledBundle clap1{.path = "/CLAP/One.clap", .name = "One", .bundle_id = "com.x.one", .version = "1.1",
                        .format = BundleFormat::Clap};
  InstalledBundle clap2 = clap1;
  clap2.path = "/CLAP/Two.clap";
  InstalledBundle clap_no_id{.path = "/CLAP/Three.clap", .format = BundleFormat::Clap};
  // Six candidates give two entries: One.clap and the first class. Two.clap repeats a bundle id,
  // Three.clap has none, the second class id starts with a non-hex g, and the third class is not
  // an audio module.
  std::vector<InstalledBundle> bundles = {
      clap1, clap2, clap_no_id,
      vst3_bundle("/VST3/Fx.vst3", {audio_class(kCid, ""), audio_class("g123456789abcdef0123456789abcdef"),
                                    ModuleClass{.cid = kCid, .is_audio_module = false}},
                  "9.9"),
  };
  auto cat = PluginCatalog::from_parts(nullptr, components, bundles, true);
  ASSERT_EQ(cat.size(), 3u);
  const auto& synth = cat.entries()[0];
  // The number packs major, minor and patch: 65539 is 0x00010003, so 1, 0 and 3.
  EXPECT_EQ(synth.version, "1.0.3");
  EXPECT_EQ(synth.is_instrument, true);
  EXPECT_EQ(synth.source, CatalogSource::AuPlist);
  EXPECT_EQ(cat.entries()[1].dev_identifier, "bundle:clap:com.x.one");
  EXPECT_EQ(cat.entries()[1].location, "/CLAP/One.clap");  // the first bundle in walk order
  const auto& fx = cat.entries()[2];
  EXPECT_EQ(fx.dev_identifier, std::string("device:vst3:audiofx:") + kUid);
  EXPECT_EQ(fx.version, "9.9");  // no class version: the bundle of the same file name supplies it
  EXPECT_EQ(fx.source, CatalogSource::BundleScan);

  als_core::model::PluginInfo set_plugin;
  set_plugin.format = als_core::model::PluginFormat::Au;
  als_core::model::AuCodes codes;
  // These integers are the component's four-character codes read as big-endian bytes: aumu is
  // 0x61756D75, which is 1635085685. Syn1 and Mkr1 follow the same way.
  codes.component_type = 1635085685;
  codes.component_subtype = 1400466993;
  codes.component_manufacturer = 1298887217;
  set_plugin.au_codes = codes;
  EXPECT_EQ(cat.lookup(set_plugin), &synth);
  // The Audio Unit codes stay set on purpose of the next check: they would still match synth if
  // the format were ignored.
  set_plugin.format = als_core::model::PluginFormat::Vst3;
  EXPECT_EQ(cat.lookup(set_plugin), nullptr);  // only the plug-in's own format is tried
  set_plugin.vst3_class_id = "01234567-89AB-CDEF-0123-456789ABCDEF";
  EXPECT_EQ(cat.lookup(set_plugin), &fx);

  EXPECT_EQ(PluginCatalog::from_parts(nullptr, {}, bundles, false).size(), 1u);  // CLAP not taken in
}

TEST(Catalog, ProbingLocations) {
  TempDir dir;
  dir.mkdir("Volumes");
  scan_db::ScanDb db;
  // Volumes exists but Away does not, which marks the first module as being on an absent drive.
  // The second is missing from a folder outside Volumes.
  db.modules = {{.module_id = 1, .path = (dir / "Volumes/Away/A.vst3").string()},
                {.module_id = 2, .path = (dir / "gone/B.vst3").string()}};
  db.plugins = {plugin("device:vst:instr:1", 1), plugin("device:vst:instr:2", 2), plugin("device:vst:instr:3", 3)};
  auto cat = PluginCatalog::from_parts(&db, {}, {}, false);
  // Both module files are already missing here, yet nothing is reported until the probe has
  // looked.
  EXPECT_FALSE(cat.some_plugin_folder_unreachable());  // never probed
  EXPECT_FALSE(cat.location_unreachable(cat.entries()[0]));

  // Returns how many of the given folders are unreachable: the one below Away counts, the temp
  // folder itself does not.
  EXPECT_EQ(cat.probe_locations_in(0, 0, {dir / "Volumes/Away/Plugins", dir.path()}, dir / "Volumes"), 1u);
  EXPECT_TRUE(cat.folder_unreachable());
  EXPECT_TRUE(cat.location_unreachable(cat.entries()[0]));   // on a drive that is away
  EXPECT_FALSE(cat.location_unreachable(cat.entries()[1]));  // simply gone
  EXPECT_TRUE(cat.location_unreachable(cat.entries()[2]));   // no location at all
  EXPECT_TRUE(cat.unknown_locations().contains("device:vst:instr:3"));

  // Without the folder and the away entry, an unknown location alone says nothing about folders.
  db.plugins = {plugin("device:vst:instr:3", 3)};
  auto only_unknown = PluginCatalog::from_parts(&db, {}, {}, false);
  only_unknown.probe_locations_in(0, 0, {}, dir / "Volumes");
  EXPECT_FALSE(only_unknown.some_plugin_folder_unreachable());
  // A nonzero first count is enough by itself to report an unreachable folder, even with no
  // folders passed in.
  only_unknown.probe_locations_in(1, 0, {}, dir / "Volumes");
  EXPECT_TRUE(only_unknown.some_plugin_folder_unreachable());
}

}  // namespace
}  // namespace plugin_db::catalog
