// The device-chain index: which rack files a scan takes (not packs' or Live's
// own, not links), the rows it writes, what an unchanged rescan does, plug-in
// links following the catalog, the sweep, the chain roots and the plug-in
// key reader.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include "fixtures.hpp"
#include "common/text.hpp"
#include "library/installs/chains.hpp"
#include "plugin_db/scan_db.hpp"
#include "testing/live_set_builder.hpp"
#include "testing/fs_hooks.hpp"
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

struct Chains : ::testing::Test {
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

TEST_F(Chains, IndexesRacksWithTheirPluginsAndDevices) {
  const auto none = catalog_with(std::nullopt, dir);
  rack(root / "Bass.ADG");
  rack(root / "Sub/Defaults/Deep.adg");
  rack(root / "Defaults/Skipped.adg");
  fs::create_symlink(root / "Bass.ADG", root / "Link.adg");
  dir.write(root / "Broken.adg", "not gzip");
  testing_support::write_gzip(root / "Single.adg", "<Ableton MinorVersion=\"11.0_433\"><Reverb/></Ableton>");

  auto r = scan(none);
  EXPECT_EQ(r.seen, 3u);  // the unreadable one was looked up too
  EXPECT_EQ(r.added, 2u);
  EXPECT_EQ(r.skipped, 1u);
  ASSERT_EQ(r.errors.size(), 1u);
  EXPECT_TRUE(r.errors[0].starts_with((root / "Broken.adg").string() + ": "));
  EXPECT_EQ(r.unresolved_plugins, 2u);  // one row per rack for the plug-in used twice
  EXPECT_EQ(text(db, "SELECT group_concat(name, ',') FROM (SELECT name FROM chains ORDER BY name)"), "Bass,Deep");
  EXPECT_EQ(text(db, "SELECT rack_type || '|' || origin || '|' || chain_count || '|' || device_count || '|' || "
                     "nested_rack_count || '|' || chains_json FROM chains WHERE name = 'Bass'"),
            R"(audio_effect|user|2|3|1|[{"name":"Main","device_count":2},{"name":"Side","device_count":1}])");
  EXPECT_EQ(text(db, "SELECT group_concat(chain_index || ':' || position || ':' || depth || ':' || kind || ':' || "
                     "ifnull(name, '-'), ' ') FROM (SELECT * FROM chain_devices d JOIN chains c ON c.id = d.chain_id "
                     "WHERE c.name = 'Bass' ORDER BY chain_index, position)"),
            "0:0:0:native:Reverb 0:1:0:plugin:vst2:1234 1:0:0:rack:Inner 1:1:1:chain:Deep 1:2:2:plugin:vst2:1234");
  EXPECT_EQ(scalar(db, "SELECT count(*) FROM chain_plugins"), 2);

  // Unchanged: nothing read again; a new modification time reads it again.
  r = scan(none);
  EXPECT_EQ(r.added + r.updated, 0u);
  EXPECT_EQ(r.seen, 3u);
  fs::last_write_time(root / "Bass.ADG", fs::last_write_time(root / "Bass.ADG") + std::chrono::hours(1));
  EXPECT_EQ(scan(none).updated, 1u);

  // The plug-in installed later is linked without a re-read, and unlinked again.
  const auto installed = catalog_with(1234, dir);
  r = scan(installed);
  EXPECT_EQ(r.updated, 0u);
  EXPECT_EQ(r.unresolved_plugins, 0u);
  EXPECT_EQ(scalar(db, "SELECT count(*) FROM chain_devices WHERE kind = 'plugin' AND plugin_id IS NOT NULL"), 4);
  r = scan(none);
  EXPECT_EQ(r.unresolved_plugins, 2u);
  EXPECT_EQ(scalar(db, "SELECT count(*) FROM chain_plugins WHERE plugin_id IS NOT NULL"), 0);
  EXPECT_EQ(scalar(db, "SELECT count(*) FROM chain_devices WHERE plugin_id IS NOT NULL"), 0);
}

// Content of packs and of Live itself is neither indexed nor counted; reader
// refusals are all skipped but only the first 20 are kept as texts; paths that
// differ in letter case share one row.
TEST_F(Chains, PacksLiveItselfRefusalsAndLetterCase) {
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
TEST_F(Chains, MissingDeviceRowsAreRebuiltUnlessMarked) {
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

TEST_F(Chains, SweepFollowsRootsAndFiles) {
  const auto none = catalog_with(std::nullopt, dir);
  rack(root / "A.adg");
  rack(root / "B.adg");
  const auto other = dir.mkdir("Other");
  rack(other / "C.adg");
  scan(none, {root, other});
  EXPECT_EQ(scalar(db, "SELECT count(*) FROM chains"), 3);

  // A cancelled scan deletes nothing; a disconnected root keeps its rows.
  fs::remove(root / "A.adg");
  cancel = true;
  EXPECT_EQ(scan(none, {root, other}), chains::ChainScanReport{});
  cancel = false;
  EXPECT_EQ(scalar(db, "SELECT count(*) FROM chains"), 3);
  fs::rename(other, dir / "Away");
  EXPECT_EQ(scan(none, {root, other}).removed, 1u);  // A only
  EXPECT_EQ(scalar(db, "SELECT count(*) FROM chains WHERE name = 'C'"), 1);
  // A root no longer listed loses its racks.
  EXPECT_EQ(scan(none, {root}).removed, 1u);
  EXPECT_EQ(text(db, "SELECT group_concat(name) FROM chains"), "B");
}

// The walk goes eight levels below a root; no roots or an early cancel touch
// nothing; a rack whose metadata cannot be read, or a cloud placeholder, is
// skipped and keeps its row as it was.
TEST_F(Chains, WalkLimitsAndSkippedRacks) {
  const auto none = catalog_with(std::nullopt, dir);
  fs::path seven = root;
  for (int i = 0; i < 7; ++i) seven /= "d" + std::to_string(i);
  rack(seven / "Deep.adg");
  rack(seven / "d7" / "Deeper.adg");
  rack(root / "Locked.adg");
  rack(root / "Cloud.adg");

  const std::vector<fs::path> no_roots;
  EXPECT_EQ(chains::scan_chains(db, no_roots, none, cancel).value(), chains::ChainScanReport{});
  cancel = true;
  EXPECT_EQ(scan(none), chains::ChainScanReport{});
  cancel = false;
  EXPECT_EQ(scalar(db, "SELECT count(*) FROM chains"), 0);

  scan(none);
  EXPECT_EQ(text(db, "SELECT group_concat(name, ',') FROM (SELECT name FROM chains ORDER BY name)"), "Cloud,Deep,Locked");

  // Then neither can be read: their rows stay as they are.
  db.exec("UPDATE chains SET sha256 = 'kept'");
  const auto before = text(db, "SELECT group_concat(file_size || ':' || sha256, ',') FROM chains");
  testing_support::FsHookScope hooks({
      .fail = [](platform::fs::Op op, const fs::path& p) -> std::optional<std::error_code> {
        if ((op == platform::fs::Op::Stat || op == platform::fs::Op::Lstat) && p.filename() == "Locked.adg")
          return platform::fs::errno_code(EIO);
        return std::nullopt;
      },
      .adjust = [](const fs::path& p, platform::fs::Metadata& m) {
        if (p.filename() == "Cloud.adg") m.flags |= platform::fs::kFlagDataless;
      },
      .xattr = {},
  });
  const auto again = scan(none);
  EXPECT_EQ(again.skipped, 2u);
  EXPECT_EQ(again.removed, 0u);
  EXPECT_EQ(text(db, "SELECT group_concat(file_size || ':' || sha256, ',') FROM chains"), before);
}

// An installed rack keeps the digest it was installed with when a scan reads
// it again, and no sweep removes it, inside or outside the roots.
TEST_F(Chains, InstalledRowsKeepTheirDigestAndAreNeverSwept) {
  const auto none = catalog_with(std::nullopt, dir);
  rack(root / "Mine.adg");
  const auto away = dir.mkdir("Elsewhere");
  rack(away / "Gift.adg");
  scan(none, {root, away});
  db.exec("UPDATE chains SET source = 'installed', sha256 = 'as-installed'");
  scan(none, {root, away});
  EXPECT_EQ(text(db, "SELECT group_concat(sha256 || '/' || source, ',') FROM chains"),
            "as-installed/installed,as-installed/installed");
  // Outside every root, and even with its file gone.
  fs::remove(away / "Gift.adg");
  EXPECT_EQ(scan(none, {root}).removed, 0u);
  EXPECT_EQ(scalar(db, "SELECT count(*) FROM chains"), 2);
}

// Racks are written 200 to a commit and the sweep commits once more. A
// cancel seen after the first commit keeps that batch, returns its report at
// once and sweeps nothing: a rack deleted beforehand keeps its row.
TEST_F(Chains, BatchesCommitAloneAndACancelKeepsTheFinishedOnes) {
  const auto none = catalog_with(std::nullopt, dir);
  const auto model = rack(dir.path() / "model.adg");
  struct Hook {
    int commits = 0;
    std::atomic<bool>* cancel = nullptr;
    bool cancel_on_commit = false;
  };
  const auto on_commit = [](void* arg) -> int {
    auto& h = *static_cast<Hook*>(arg);
    ++h.commits;
    if (h.cancel_on_commit) *h.cancel = true;
    return 0;
  };
  for (const bool cancel_on_commit : {false, true}) {
    SCOPED_TRACE(cancel_on_commit);
    const auto batch_root = dir.mkdir(cancel_on_commit ? "Cancelled" : "Whole");
    rack(batch_root / "Gone.adg");
    scan(none, {batch_root});
    fs::remove(batch_root / "Gone.adg");
    for (int i = 0; i < 450; ++i) fs::copy_file(model, batch_root / ("R" + std::to_string(i) + ".adg"));

    Hook hook{.commits = 0, .cancel = &cancel, .cancel_on_commit = cancel_on_commit};
    sqlite3_commit_hook(db.getHandle(), on_commit, &hook);
    const auto r = scan(none, {batch_root});
    sqlite3_commit_hook(db.getHandle(), nullptr, nullptr);
    cancel = false;

    const auto gone = scalar(db, "SELECT count(*) FROM chains WHERE name = 'Gone'");
    if (cancel_on_commit) {
      EXPECT_EQ(hook.commits, 1);
      EXPECT_EQ(r.added, 200u);
      EXPECT_EQ(r.removed, 0u);
      EXPECT_EQ(scalar(db, "SELECT count(*) FROM chains WHERE name LIKE 'R%'"), 200);
      EXPECT_EQ(gone, 1);
    } else {
      EXPECT_EQ(hook.commits, 4);  // three batches, then the sweep
      EXPECT_EQ(r.added, 450u);
      EXPECT_EQ(r.removed, 1u);
      EXPECT_EQ(scalar(db, "SELECT count(*) FROM chains"), 450);
      EXPECT_EQ(gone, 0);
    }
  }
}

// The stored row in full: compact JSON, Live devices in the order first met,
// and a chain without a name as null.
TEST_F(Chains, StoredRowIsCompactWithUnnamedChainsAsNull) {
  const auto none = catalog_with(std::nullopt, dir);
  PresetBuilder b;
  b.open_rack("InstrumentGroupDevice", "Keys");
  b.open_chain("Piano").native("Reverb").native("Eq8").close();
  b.open_chain("").vst2(99).close();
  b.close();
  b.write(root / "Keys.adg");
  scan(none);
  EXPECT_EQ(text(db, "SELECT name || '|' || rack_type || '|' || origin || '|' || ifnull(pack_name, 'null') || '|' || "
                     "ifnull(pack_vendor, 'null') || '|' || file_size || '|' || length(sha256) || '|' || chain_count || "
                     "'|' || device_count || '|' || nested_rack_count || '|' || native_devices_json || '|' || "
                     "chains_json || '|' || creator || '|' || minor_version || '|' || source || '|' || "
                     "ifnull(installed_at, 'null') FROM chains"),
            "Keys|instrument|user|null|null|" + std::to_string(fs::file_size(root / "Keys.adg")) +
                R"(|64|2|3|0|["Reverb","Eq8"]|[{"name":"Piano","device_count":2},{"name":null,"device_count":1}])"
                "|Ableton Live 12.1.5|12.0_12117|scanned|null");
}

TEST(ChainRoots, UserLibraryPresetRootsAndNesting) {
  TempDir dir;
  auto lib = std::move(*library::Library::in_memory());
  auto& db = lib.conn();
  const auto user = dir.mkdir("User Library");
  const auto inside = dir.mkdir("User Library/Presets");
  const auto outer = dir.mkdir("Z Outer");
  const auto nested = dir.mkdir("Z Outer/Inner");
  const auto a = dir.mkdir("A");
  for (const auto& p : {inside, outer, nested, a})
    db.exec("INSERT INTO scan_roots(path, kind, enabled) VALUES ('" + p.string() + "', 'presets', 1)");
  db.exec("INSERT INTO scan_roots(path, kind, enabled) VALUES ('" + user.string() + "', 'presets', 1)");
  db.exec("INSERT INTO scan_roots(path, kind, enabled) VALUES ('/off', 'presets', 0)");
  EXPECT_EQ(chains::chain_scan_roots_with(db, user).value(), (std::vector<fs::path>{user, a, outer}));
  db.exec("INSERT INTO meta(key, value) VALUES ('default_folders_off', '[\"racks.user-library\"]')");
  // Only the User Library itself is left out as a preset root, not what lies inside it.
  EXPECT_EQ(chains::chain_scan_roots_with(db, user).value(), (std::vector<fs::path>{a, inside, outer}));
  EXPECT_EQ(chains::chain_scan_roots_with(db, std::nullopt).value(), (std::vector<fs::path>{a, user, outer}));
}

TEST(ChainKeys, ReadingPluginKeys) {
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"vst3:56785330-4e73-5c58-4d62-7740ffffffff", "vst3:56785330-4e73-5c58-4d62-7740ffffffff"},
      {"vst3:56785330-4E73-5c58-4d62-7740ffffffff", std::nullopt},
      {"vst3:56785330-4e73-5c58-4d627740ffffffff", std::nullopt},
      {"au:1/2/3", "au:1/2/3"},
      {"au:1/2", std::nullopt},
      {"vst2:-5", "vst2:-5"},
      {"vst2:+5", std::nullopt},
      {"VST2:5", std::nullopt},
      {"vst2", std::nullopt},
  };
  for (const auto& [key, back] : cases) {
    const auto p = chains::required_plugin_from_key(key);
    EXPECT_EQ(p ? std::optional(chains::plugin_identity_key(*p)) : std::nullopt, back) << key;
  }
  const auto au = std::get<pf::RequiredPlugin::Au>(chains::required_plugin_from_key("au:1/2/3")->value);
  EXPECT_EQ(au.au_subtype, 1);
  EXPECT_EQ(au.au_manufacturer, 2);
  EXPECT_EQ(au.au_type, 3);
  EXPECT_EQ(chains::hex_digest({}), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

}  // namespace
