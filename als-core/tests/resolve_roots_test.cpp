#include <gtest/gtest.h>


#include "als_core/resolve.hpp"
#include "platform/fs.hpp"
#include "testing/live_set_builder.hpp"
#include "testing/temp_dir.hpp"

using namespace als_core;
using namespace als_core::resolve;
namespace fs = std::filesystem;
using testing_support::TempDir;

namespace {

void write_adv(const fs::path& path, const std::string& cls, const char* gain) {
  testing_support::XmlWriter w;
  w.open("Ableton").open(cls).manual("Gain", gain).close_all();
  testing_support::write_gzip(path, w.str());
}

}  // namespace

TEST(ResolveRoots, VersionKeys) {
  const std::pair<const char*, std::pair<std::uint32_t, std::uint32_t>> cases[] = {
      {"Ableton Live 11.3 Suite.app", {11, 3}},
      {"Ableton Live 10 Suite.app", {10, 0}},
      {"Ableton Live 12.", {12, 0}},
      {"Ableton Live 10.1.5.app", {10, 1}},
      {"Ableton Live Lite.app", {0, 0}},
      {"Ableton live 12.app", {0, 0}},
      {"Ableton Live12.app", {0, 0}},
      {"Live 4294967295.1", {4294967295u, 1}},
      {"Live 4294967296.7", {0, 7}},
      {"Live 3.99999999999", {3, 0}},
      {"", {0, 0}},
  };
  for (const auto& [name, want] : cases) EXPECT_EQ(version_key(name), want) << name;

  EXPECT_TRUE(newest_by_version("/A/Ableton Live 9 Suite.app", "/A/Ableton Live 10 Suite.app") < 0);
  EXPECT_TRUE(newest_by_version("Ableton Live 11 Suite.app", "Ableton Live 11.3 Suite.app") < 0);
  EXPECT_TRUE(newest_by_version("Ableton Live 12 Standard.app", "Ableton Live 12 Suite.app") < 0);
  EXPECT_TRUE(newest_by_version("Ableton Live Lite.app", "Ableton Live 1.app") < 0);
  EXPECT_TRUE(newest_by_version("Ableton Live 12", "Ableton Live 12 Suite") < 0);  // a prefix is smaller
  EXPECT_TRUE(newest_by_version("/x/Ableton Live 12.app", "/y/Ableton Live 12.app") == 0);
}

TEST(ResolveRoots, NewestLiveApplication) {
  struct Case {
    std::vector<const char*> apps;
    std::optional<const char*> want;
  };
  const Case cases[] = {
      {{}, std::nullopt},
      {{"Ableton Live 12 Suite Beta.app"}, std::nullopt},
      {{"Ableton Live 9 Suite.app", "Ableton Live 10 Suite.app"}, "Ableton Live 10 Suite.app"},
      {{"Ableton Live 12 Suite.app", "Ableton Live 12 Standard.app"}, "Ableton Live 12 Suite.app"},
      {{"Ableton Live Lite.app", "Ableton Live 9 Intro.app"}, "Ableton Live 9 Intro.app"},
      {{"Ableton Live Lite.app", "ableton live 14.app", "Ableton Live 13.app.zip", "Other.app"}, "Ableton Live Lite.app"},
      {{"Ableton Live 12 Suite.app", "Ableton Live 13 Suite Beta.app"}, "Ableton Live 12 Suite.app"},
  };
  for (const auto& c : cases) {
    TempDir tmp;
    for (const char* app : c.apps) tmp.mkdir(fs::path("Applications") / app);
    const auto got = live_resources_dir_in(tmp / "Applications");
    if (!c.want) {
      EXPECT_FALSE(got) << *got;
    } else {
      EXPECT_EQ(got, tmp / "Applications" / *c.want / "Contents" / "App-Resources");
    }
  }
  // The entry's kind is not looked at, and an applications folder that
  // cannot be listed gives nothing.
  TempDir tmp;
  tmp.write("Applications/Ableton Live 11.app", "");
  EXPECT_EQ(live_resources_dir_in(tmp / "Applications"), tmp / "Applications/Ableton Live 11.app/Contents/App-Resources");
  EXPECT_FALSE(live_resources_dir_in(tmp / "none"));
}

TEST(ResolveRoots, LiveRootsLabelsAndDeviceFolders) {
  TempDir tmp;
  const auto core = tmp.mkdir("Live.app/Contents/App-Resources/Core Library");
  const auto builtin = tmp.mkdir("Live.app/Contents/App-Resources/Builtin");
  const auto packs = tmp.mkdir("Factory Packs");
  const auto user = tmp.mkdir("Factory Packs/User Library");  // kept inside a pack folder
  const auto pack_b = tmp.mkdir("B");
  tmp.mkdir("Live.app/Contents/App-Resources/Core Library/Devices/Audio Effects/Reverb");
  tmp.mkdir("Live.app/Contents/App-Resources/Core Library/Devices/Instruments/Operator");
  tmp.mkdir("Live.app/Contents/App-Resources/Core Library/Devices/Instruments/Reverb");
  tmp.mkdir("Live.app/Contents/App-Resources/Core Library/Devices/MIDI Effects/Arpeggiator");
  tmp.mkdir("Live.app/Contents/App-Resources/Core Library/Devices/MIDI Effects/Arp\xff");
  tmp.write("Live.app/Contents/App-Resources/Core Library/Devices/MIDI Effects/Chord.adv", "");
  fs::create_directory_symlink(tmp / "B", core / "Devices/MIDI Effects/Linked");
  // A link to a pack folder is made canonical.
  fs::create_directory_symlink(pack_b, tmp / "B link");

  const auto live = LiveRoots::build(core, builtin, user,
                                     {{packs, "Factory"}, {tmp / "B link", std::nullopt}, {tmp / "gone", "Gone"}});
  EXPECT_EQ(live.packs, (std::vector<fs::path>{packs, tmp / "B link", tmp / "gone"}));
  EXPECT_EQ(live.named_packs, (std::vector<std::pair<std::string, fs::path>>{{"Factory", packs}, {"Gone", tmp / "gone"}}));

  std::vector<std::pair<fs::path, std::string>> want = {
      {core, "factory"}, {builtin, "factory"}, {user, "user"}, {packs, "pack"}, {pack_b, "pack"}, {tmp / "gone", "pack"}};
  std::stable_sort(want.begin(), want.end(), [](auto& a, auto& b) { return a.first.native().size() > b.first.native().size(); });
  EXPECT_EQ(live.labelled, want);
  // The User Library inside the pack folder is met before the pack folder.
  const auto pos = [&](const fs::path& p) {
    return std::find_if(live.labelled.begin(), live.labelled.end(), [&](auto& e) { return e.first == p; }) - live.labelled.begin();
  };
  EXPECT_LT(pos(user), pos(packs));

  EXPECT_EQ(live.device_folders, (std::set<std::string, std::less<>>{"Arp\xEF\xBF\xBD", "Arpeggiator", "Operator", "Reverb"}));

  const auto no_core = LiveRoots::build(std::nullopt, builtin, std::nullopt, {});
  EXPECT_TRUE(no_core.device_folders.empty());
  EXPECT_EQ(no_core.labelled, (std::vector<std::pair<fs::path, std::string>>{{builtin, "factory"}}));
}

TEST(ResolveRoots, FromParts) {
  TempDir tmp;
  const auto resources = tmp.mkdir("Ableton Live 12 Suite.app/Contents/App-Resources");
  tmp.mkdir("Ableton Live 12 Suite.app/Contents/App-Resources/Builtin");
  const auto user = tmp.mkdir("User Library");

  auto roots = ResolveRoots::from_parts("/p", {user, std::nullopt, true}, resources, {{tmp / "Packs", "P"}});
  EXPECT_EQ(roots.project_dir, "/p");
  EXPECT_EQ(roots.user_library, user);
  EXPECT_FALSE(roots.core_library);  // no Core Library folder
  EXPECT_EQ(roots.builtin, resources / "Builtin");
  EXPECT_TRUE(roots.live.device_folders.empty());
  EXPECT_EQ(roots.live.packs, (std::vector<fs::path>{tmp / "Packs"}));
  EXPECT_TRUE(PresetIndex::build(roots).defaults.by_class.empty());

  // A User Library that does not exist and no Live application.
  roots = ResolveRoots::from_parts("/p", {tmp / "nope", std::nullopt, false}, std::nullopt, {});
  EXPECT_FALSE(roots.user_library);
  EXPECT_FALSE(roots.core_library);
  EXPECT_FALSE(roots.builtin);
  EXPECT_TRUE(roots.live.labelled.empty());
}

TEST(ResolveIndexes, PresetFileNames) {
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"C:\\Presets\\Pad.adg", "Pad.adg"},
      {"/Users/me/Lead.ADG", "Lead.ADG"},
      {"Pad.adg", "Pad.adg"},
      {"a/b/", "b"},
      {"a/./", "a"},
      {"a/..", std::nullopt},
      {"..", std::nullopt},
      {"/", std::nullopt},
      {"\\\\", std::nullopt},
      {"", std::nullopt},
      {".", std::nullopt},
      {"x/Bad\xff.adv", "Bad\xEF\xBF\xBD.adv"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(preset_file_name(in), want) << in;
}

TEST(ResolveIndexes, SampleNameIndex) {
  TempDir tmp;
  tmp.write("Samples/Imported/Kick.wav", "a");
  tmp.write("Samples/Recorded/kick.wav", "b");
  tmp.write("Samples/Recorded/Bad\xff.wav", "c");
  tmp.write("Elsewhere/Linked.wav", "d");
  tmp.mkdir("Elsewhere/Inside");
  tmp.write("Elsewhere/Inside/Deep.wav", "e");
  fs::create_symlink(tmp / "Elsewhere/Linked.wav", tmp / "Samples/Linked.wav");
  fs::create_directory_symlink(tmp / "Elsewhere/Inside", tmp / "Samples/Inside");
  tmp.mkdir("Samples/Folder.wav");

  const auto index = NameIndex::build(tmp.path());
  EXPECT_EQ(index.by_name.size(), 3u);
  EXPECT_EQ(index.by_name.at("Kick.wav"), tmp / "Samples/Imported/Kick.wav");
  EXPECT_EQ(index.by_name.at("kick.wav"), tmp / "Samples/Recorded/kick.wav");
  EXPECT_EQ(index.by_name.at("Bad\xEF\xBF\xBD.wav"), tmp / "Samples/Recorded/Bad\xff.wav");  // the real bytes stay

  // Only some names: each answered as the whole index answers it.
  tmp.write("Samples/Later/Kick.wav", "a");
  const auto whole = NameIndex::build(tmp.path());
  for (const NameSet& only : {NameSet{"Kick.wav"}, NameSet{"Kick.wav", "kick.wav", "Absent.wav"},
                              NameSet{"Bad\xEF\xBF\xBD.wav"}, NameSet{"Linked.wav", "Deep.wav"}, NameSet{}}) {
    const auto some = NameIndex::build(tmp.path(), only);
    std::size_t known = 0;
    for (const auto& name : only)
      if (const auto it = whole.by_name.find(name); it != whole.by_name.end()) {
        ++known;
        EXPECT_EQ(some.by_name.at(name), it->second) << name;
      }
    EXPECT_EQ(some.by_name.size(), known);
  }

  // A Samples folder reached through a link is walked; one that is a file is not.
  TempDir other;
  fs::create_directory_symlink(tmp / "Samples", other / "Samples");
  EXPECT_EQ(NameIndex::build(other.path()).by_name.size(), 3u);
  TempDir file;
  file.write("Samples", "");
  EXPECT_TRUE(NameIndex::build(file.path()).by_name.empty());
  EXPECT_TRUE(NameIndex::build(tmp / "none").by_name.empty());
}

TEST(ResolveIndexes, SampleWalkStopsAtItsCap) {
  TempDir tmp;
  for (int i = 0; i < 20; ++i) tmp.write("Samples/s" + std::to_string(i) + ".wav", "");
  // The Samples folder itself is the first entry.
  EXPECT_EQ(NameIndex::build(tmp.path(), 8).by_name.size(), 7u);
  EXPECT_EQ(NameIndex::build(tmp.path(), 21).by_name.size(), 20u);
  // Folders count too: a folder met early uses up the entries.
  TempDir deep;
  deep.write("Samples/a/b/c/d/x.wav", "");
  EXPECT_TRUE(NameIndex::build(deep.path(), 5).by_name.empty());
  EXPECT_EQ(NameIndex::build(deep.path(), 6).by_name.size(), 1u);
}

TEST(ResolveIndexes, PresetIndexOrderAndKeys) {
  TempDir tmp;
  const auto core = tmp.mkdir("App/Core Library");
  const auto user = tmp.mkdir("User Library");
  const auto pack1 = tmp.mkdir("Packs/One");
  const auto pack2 = tmp.mkdir("Packs/Two");
  tmp.write("App/Core Library/Presets/Shared.adv", "");
  tmp.write("User Library/Presets/Shared.adv", "");
  tmp.write("User Library/Presets/lead.adg", "");
  tmp.write("Packs/One/Lead.ADG", "");
  tmp.write("Packs/One/Pad É.adg", "");
  tmp.write("Packs/One/x.adv.bak", "");
  tmp.write("Packs/One/.adg", "");
  tmp.write("Packs/One/Audio.wav", "");
  tmp.write("Packs/Two/Pad.adg", "");
  tmp.write("Packs/Two/Bass.adv", "");
  tmp.write("Packs/One/Bass.adv", "");
  fs::create_symlink(tmp / "Packs/Two/Pad.adg", tmp / "Packs/One/Linked.adg");
  write_adv(core / "Defaults/Audio Effects/Eq.adv", "Eq8", "1");

  ResolveRoots roots;
  roots.core_library = core;
  roots.user_library = user;
  roots.live = LiveRoots::build(core, std::nullopt, user, {{pack1, "One"}, {tmp / "Packs/Missing", "Missing"}, {pack2, "Two"}});
  const auto index = PresetIndex::build(roots);

  EXPECT_EQ(index.by_name.at("shared.adv"), tmp / "App/Core Library/Presets/Shared.adv");
  EXPECT_EQ(index.by_name.at("lead.adg"), tmp / "User Library/Presets/lead.adg");  // before the packs
  EXPECT_EQ(index.by_name.at("pad É.adg"), tmp / "Packs/One/Pad É.adg");          // only A-Z folded
  EXPECT_EQ(index.by_name.at("bass.adv"), tmp / "Packs/One/Bass.adv");            // the earlier pack
  EXPECT_EQ(index.by_name.at("pad.adg"), tmp / "Packs/Two/Pad.adg");
  EXPECT_EQ(index.by_name.at(".adg"), tmp / "Packs/One/.adg");
  EXPECT_EQ(index.by_name.at("eq.adv"), core / "Defaults/Audio Effects/Eq.adv");
  EXPECT_FALSE(index.by_name.contains("linked.adg"));
  EXPECT_FALSE(index.by_name.contains("x.adv.bak"));
  EXPECT_FALSE(index.by_name.contains("audio.wav"));
  EXPECT_EQ(index.by_name.size(), 7u);
  EXPECT_EQ(index.defaults.by_class.size(), 1u);
  EXPECT_TRUE(index.defaults.by_class.contains("Eq8"));
}

TEST(ResolveIndexes, PresetWalkCapRunsOverAllRoots) {
  TempDir tmp;
  const auto user = tmp.mkdir("User");
  for (int i = 0; i < 5; ++i) tmp.write("User/u" + std::to_string(i) + ".adg", "");
  tmp.write("Pack/p.adg", "");
  ResolveRoots roots;
  roots.user_library = user;
  roots.live.packs = {tmp / "Pack"};
  // User folder + 5 files, then the pack folder and its file: 8 entries.
  EXPECT_EQ(PresetIndex::build(roots, 8).by_name.size(), 6u);
  EXPECT_EQ(PresetIndex::build(roots, 7).by_name.size(), 5u);
  EXPECT_EQ(PresetIndex::build(roots, 6).by_name.size(), 5u);
  EXPECT_EQ(PresetIndex::build(roots, 3).by_name.size(), 2u);
}

TEST(ResolveIndexes, FoldersThatCannotBeListedArePassedOver) {
  TempDir tmp;
  tmp.write("Samples/a.wav", "");
  tmp.write("Samples/Locked/b.wav", "");
  tmp.write("User/Locked/p.adg", "");
  tmp.write("User/q.adg", "");
  platform::fs::set_hooks_for_tests({.fail = [](platform::fs::Op op, const fs::path& p) -> std::optional<std::error_code> {
                                       if (op == platform::fs::Op::ListDir && p.filename() == "Locked")
                                         return platform::fs::errno_code(EACCES);
                                       return std::nullopt;
                                     },
                                     .adjust = {},
                                     .xattr = {}});
  const auto names = NameIndex::build(tmp.path());
  ResolveRoots roots;
  roots.user_library = tmp / "User";
  const auto presets = PresetIndex::build(roots);
  platform::fs::set_hooks_for_tests({});

  EXPECT_EQ(names.by_name.size(), 1u);
  EXPECT_TRUE(names.by_name.contains("a.wav"));
  EXPECT_EQ(presets.by_name.size(), 1u);
  EXPECT_TRUE(presets.by_name.contains("q.adg"));
}

TEST(ResolveRoots, ForProjectAsksLivesConfiguration) {
  TempDir tmp;
  const auto user = tmp.mkdir("Music/Ableton/User Library");
  const auto packs = tmp.mkdir("Music/Ableton/Factory Packs");
  testing_support::ScopedEnv home("HOME", tmp.path().string());
  const auto roots = ResolveRoots::for_project("/projects/Song Project");
  EXPECT_EQ(roots.project_dir, "/projects/Song Project");
  EXPECT_EQ(roots.user_library, user);
  EXPECT_EQ(roots.live.packs, (std::vector<fs::path>{packs}));
  if (!live_resources_dir()) {
    EXPECT_FALSE(roots.core_library);
    EXPECT_FALSE(roots.builtin);
  }
  EXPECT_EQ(roots.live, LiveRoots::build(roots.core_library, roots.builtin, user, {{packs, std::nullopt}}));
}
