/*
 * Runs the whole load against a made-up machine and checks the report lines, their order and the
 * completeness flags. Machine builds the folder tree and the LoadPlaces that point into it, and
 * each test changes the tree or the places before calling load_leaving_out_in. The arguments after
 * the places are the folders the user added, whether CLAP is taken in, and the ids of standard
 * folders to leave out. Report lines are checked by index, so a new line in the loader shifts the
 * expectations here.
 */
#include <gtest/gtest.h>

#include "plist_fixtures.hpp"
#include "plugin_db/plugin_db.hpp"
#include "testing/temp_dir.hpp"

namespace plugin_db {
namespace {

using plugin_db_test::Node;
using testing_support::TempDir;

// Three of the four plugin rows have fewer fields than the header's eleven, which gives the count
// of malformed rows below. The {module} mark is replaced with a real path by Machine.
constexpr std::string_view kDb =
    "Logging plugins information about plugin modules start\n"
    "ModuleId,Path,Arch,Processor,ScanState,Fingerprint\n"
    "1,{module},0,0,ok,f\n"
    "Logging plugins information about plugin modules end\n"
    "Logging plugins information about all plugins start\n"
    "PluginId,ModuleId,DevIdentifier,Name,Vendor,Version,SdkVersion,Flags,ScanState,SubCategories,IsEnabled\n"
    "1,1,device:vst3:instr:01234567-89ab-cdef-0123-456789abcdef,Synth,Maker,1.0,1,0,0,Synth,1\n"
    "2,1,short\n"
    "3,1,device:vst:instr:1,Short\n"
    "4,1,another short\n"
    "Logging plugins information about all plugins end\n";

// A Mac with one Audio Unit, one CLAP bundle in the home, one VST3 bundle in an added folder and a
// scan database for Live 12.1.5. The places hold paths inside dir, so they are valid only as long
// as the Machine lives.
struct Machine {
  TempDir dir;
  LoadPlaces places;
  Machine() {
    places.system_root = dir / "sys";
    places.platform = bundles::Platform::MacOs;
    places.home = dir / "home";
    places.volumes = dir / "Volumes";
    dir.mkdir("Volumes");
    // Created empty: the Synth.vst3 that the database names is never written, so its entry is
    // expected not to be installed.
    dir.mkdir("sys/Library/Audio/Plug-Ins/VST3");
    plugin_db_test::write_bundle(dir, "sys/Library/Audio/Plug-Ins/Components/Synth.component",
                                 Node::Dict{{"AudioComponents", Node::Array{Node::Dict{
                                                                    {"type", "aumu"},
                                                                    {"subtype", "Syn1"},
                                                                    {"manufacturer", "Mkr1"},
                                                                    {"name", "Maker: Synth"}}}}});
    plugin_db_test::write_bundle(dir, "home/Library/Audio/Plug-Ins/CLAP/One.clap",
                                 Node::Dict{{"CFBundleIdentifier", "com.x.one"}});
    plugin_db_test::write_bundle(dir, "added/Extra.vst3", Node::Dict{{"CFBundleName", "Extra"}});
    std::string db(kDb);
    // The 8 is the length of {module}; change both together. If the mark is absent, find returns
    // npos and replace throws.
    db.replace(db.find("{module}"), 8, (dir / "sys/Library/Audio/Plug-Ins/VST3/Synth.vst3").string());
    dir.write("home/Library/Preferences/Ableton/Live 12.1.5/PluginScanDb.txt", db);
  }
};

TEST(Loader, ReportAndFlagsOfAFullLoad) {
  Machine m;
  const auto r = load_leaving_out_in(m.places, {m.dir / "added"}, true, {});
  ASSERT_EQ(r.report.size(), 5u);
  // The modification time in the middle of this line changes with each run, so only its two ends
  // are compared.
  EXPECT_TRUE(r.report[0].starts_with("PluginScanDb.txt from Live 12.1.5 (modified ")) << r.report[0];
  EXPECT_TRUE(r.report[0].ends_with("; 1 plugins, 1 modules)")) << r.report[0];
  EXPECT_EQ(r.report[1], "1 Audio Unit components");
  // The two are Synth.component and One.clap. The 8 counts the standard folders considered,
  // including those that do not exist in this tree.
  EXPECT_EQ(r.report[2], "2 plugin bundles in 8 standard folders");
  // Extra.vst3 is counted here but adds no catalog entry, since its property list names no
  // classes.
  EXPECT_EQ(r.report[3], "1 plugin bundles in folders you added");
  EXPECT_EQ(r.report[4], "PluginScanDb.txt: 3 malformed rows skipped");
  EXPECT_EQ(r.catalog.size(), 3u);  // Live's VST3, the Audio Unit, the CLAP bundle
  // Skipped rows alone make the database incomplete, even though the good row was taken in.
  EXPECT_FALSE(r.catalog.scan_db_complete);
  EXPECT_TRUE(r.catalog.au_complete);
  EXPECT_TRUE(r.catalog.bundles_complete);
  EXPECT_FALSE(r.catalog.lookup_id("device:vst3:instr:01234567-89ab-cdef-0123-456789abcdef")->installed);
}

TEST(Loader, NoHomeNoClapAndEverythingSwitchedOff) {
  Machine m;
  // The database lies under the home, so without one it is not found. Turning CLAP off as well
  // leaves three of the four system folders, and only Synth.component in them.
  m.places.home.reset();
  auto r = load_leaving_out_in(m.places, {}, false, {});
  EXPECT_EQ(r.report, (std::vector<std::string>{"PluginScanDb.txt not found (no Ableton preferences folder?)",
                                                "1 Audio Unit components", "1 plugin bundles in 3 standard folders"}));

  m.places.home = m.dir / "home";
  // One.clap is in the tree again with the home back, so this checks the switch and not an empty
  // folder.
  r = load_leaving_out_in(m.places, {}, false, {});
  for (const auto& e : r.catalog.entries()) EXPECT_NE(e.format, catalog::CatalogFormat::Clap);

  const std::vector<std::string> all = {"plugins.vst3.system", "plugins.vst2.system", "plugins.au.system",
                                        "plugins.clap.system", "plugins.vst3.user",   "plugins.vst2.user",
                                        "plugins.au.user",     "plugins.clap.user"};
  // Leaving every folder out makes the bundle list incomplete, while the Audio Unit list still
  // counts as complete with zero components.
  r = load_leaving_out_in(m.places, {}, true, all);
  EXPECT_EQ(r.report[1], "0 Audio Unit components");
  EXPECT_EQ(r.report[2], "0 plugin bundles in 0 standard folders");
  EXPECT_FALSE(r.catalog.bundles_complete);
  EXPECT_TRUE(r.catalog.au_complete);
}

// A Linux machine: a VST3 bundle as Linux lays one out (its library under
// Contents/x86_64-linux, no property list) in the user's ~/.vst3, and a CLAP
// library file in /usr/lib/clap. The Mac's folders are not walked there.
TEST(Loader, LinuxStandardFolders) {
  Machine m;
  m.places.platform = bundles::Platform::Linux;
  // Three bytes of text are enough for both files, since the bundle and the library file are
  // counted without being real libraries.
  m.dir.write("home/.vst3/Surge XT.vst3/Contents/x86_64-linux/Surge XT.so", "ELF");
  m.dir.write("sys/usr/lib/clap/Dexed.clap", "ELF");
  const auto r = load_leaving_out_in(m.places, {}, true, {});
  // The Mac's Audio Unit and CLAP bundle of the same tree are not counted,
  // and the report names no Audio Units, which Linux has none of.
  EXPECT_EQ(r.report[1], "2 plugin bundles in 6 standard folders");
  for (const auto& line : r.report) EXPECT_EQ(line.find("Audio Unit"), std::string::npos) << line;
}

TEST(Loader, ProblemLines) {
  Machine m;
  // Overwrites the database from Machine with one whose plugin header lacks IsEnabled. That makes
  // the whole file unreadable, unlike a short row, which is only skipped.
  m.dir.write("home/Library/Preferences/Ableton/Live 12.1.5/PluginScanDb.txt",
              "Logging plugins information about plugin modules start\nModuleId,Path,Arch,Processor,ScanState,Fingerprint\n"
              "Logging plugins information about all plugins start\n"
              "PluginId,ModuleId,DevIdentifier,Name,Vendor,Version,SdkVersion,Flags,ScanState,SubCategories\n");
  // The link and the added folder below both point under Gone, which does not exist in Volumes,
  // but each gets a report line of its own.
  std::filesystem::create_directory_symlink(m.dir / "Volumes/Gone/X.vst3",
                                            m.dir / "sys/Library/Audio/Plug-Ins/VST3/X.vst3");
  const auto r = load_leaving_out_in(m.places, {m.dir / "Volumes/Gone/Plugins"}, true, {});
  EXPECT_EQ(r.report[0],
            "PluginScanDb.txt unreadable: PluginScanDb.txt 'all plugins' section header is missing required column "
            "'IsEnabled'");
  // Counted from the end because these problem lines come last, links before folders.
  EXPECT_EQ(r.report[r.report.size() - 2], "1 plugin links point at a drive that is not connected");
  EXPECT_EQ(r.report.back(), "1 plugin folders you added are on a drive that is not connected");
  EXPECT_TRUE(r.catalog.folder_unreachable());
  EXPECT_FALSE(r.catalog.scan_db_complete);
}

}  // namespace
}  // namespace plugin_db
