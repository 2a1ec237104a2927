// The device-chain index, further cases: content that is not the user's own,
// many unreadable racks, letter case in paths, and racks whose device rows
// have gone.
#include <gtest/gtest.h>

#include "fixtures.hpp"
#include "common/text.hpp"
#include "library/chains.hpp"
#include "plugin_db/scan_db.hpp"
#include "testing/live_set_builder.hpp"
#include "testing/temp_dir.hpp"

namespace {

namespace chains = library::chains;
namespace pf = als_core::preset_file;
namespace fs = std::filesystem;
using library_test::scalar;
using library_test::text;
using testing_support::PresetBuilder;
using testing_support::TempDir;

plugin_db::catalog::PluginCatalog catalog_with(std::optional<std::int64_t> vst2, const TempDir& dir) {
  plugin_db::scan_db::ScanDb db;
  if (vst2) {
    const auto module = dir.write("VST/Synth.vst", "");
    db.modules = {{.module_id = 1, .path = module.string(), .arch = 0, .processor = 0, .scan_state = "", .fingerprint = ""}};
    plugin_db::scan_db::ScanDbPlugin p;
    p.dev_identifier = "device:vst:instr:" + std::to_string(*vst2) + "?n=Synth";
    p.module_id = 1;
    p.name = "Synth";
    db.plugins = {p};
  }
  auto c = plugin_db::catalog::PluginCatalog::from_parts(&db, {}, {}, false);
  c.probe_locations_in(0, 0, {}, dir / "Volumes");
  return c;
}

fs::path rack(const fs::path& path) {
  PresetBuilder b;
  b.open_rack("AudioEffectGroupDevice", "Top");
  b.open_chain("Main").native("Reverb").vst2(1234).close();
  b.open_chain("Side").open_rack("AudioEffectGroupDevice", "Inner").open_chain("Deep").vst2(1234).close().close().close();
  b.close();
  return b.write(path);
}

struct ChainEdges : ::testing::Test {
  TempDir dir;
  library::Library lib = std::move(*library::Library::in_memory());
  SQLite::Database& db = lib.conn();
  std::atomic<bool> cancel{false};
  fs::path root = dir.mkdir("Racks");
  chains::ChainScanReport scan(const plugin_db::catalog::PluginCatalog& catalog, std::vector<fs::path> roots = {}) {
    if (roots.empty()) roots = {root};
    auto r = chains::scan_chains(db, roots, catalog, cancel);
    EXPECT_TRUE(r) << r.error().message();
    return r.value_or(chains::ChainScanReport{});
  }
};

// Content of packs and of Live itself is neither indexed nor counted; reader
// refusals are all skipped but only the first 20 are kept as texts; paths that
// differ in letter case share one row.
TEST_F(ChainEdges, PacksLiveItselfRefusalsAndLetterCase) {
  const auto none = catalog_with(std::nullopt, dir);
  dir.write(root / "My Pack/Ableton Folder Info/Properties.cfg", "String PackUniqueID = \"www.example.com:7\";\n");
  rack(root / "My Pack/Racks/Packed.adg");
  rack(root / "Live 12.app/Contents/App-Resources/Core.adg");
  for (int i = 0; i < 25; ++i) dir.write(root / "Bad" / ("B" + std::to_string(i) + ".adg"), "not a rack");
  rack(root / "Case/Lead.adg");
  fs::copy_file(root / "Case/Lead.adg", root / "Case/LEAD.adg");
  fs::last_write_time(root / "Case/LEAD.adg", fs::last_write_time(root / "Case/Lead.adg"));

  const auto r = scan(none);
  EXPECT_EQ(r.errors.size(), 20u);
  EXPECT_EQ(r.skipped, 25u);
  EXPECT_EQ(r.seen, 27u);
  EXPECT_EQ(r.added, 1u);
  EXPECT_EQ(scalar(db, "SELECT count(*) FROM chains"), 1);
  EXPECT_EQ(text(db, "SELECT identity FROM chains"), "chain:" + common::text::to_lower((root / "Case").string()) + "/lead.adg");
}

// A stored rack that claims devices but has no device rows is read again even
// when its file is unchanged, unless it carries the no-devices marker.
TEST_F(ChainEdges, MissingDeviceRowsAreRebuiltUnlessMarked) {
  const auto none = catalog_with(std::nullopt, dir);
  rack(root / "Bass.adg");
  scan(none);
  const auto devices = scalar(db, "SELECT count(*) FROM chain_devices");
  ASSERT_GT(devices, 0);
  db.exec("DELETE FROM chain_devices");
  EXPECT_EQ(scan(none).updated, 1u);
  EXPECT_EQ(scalar(db, "SELECT count(*) FROM chain_devices"), devices);
  db.exec("DELETE FROM chain_devices; UPDATE chains SET engine_version = '0.1.0+nodevices'");
  EXPECT_EQ(scan(none).updated, 0u);
  EXPECT_EQ(scalar(db, "SELECT count(*) FROM chain_devices"), 0);
}

}  // namespace
