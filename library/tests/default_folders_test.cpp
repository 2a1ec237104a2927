// Default folders, system-folder refusal and the catalogue inputs.
#include <gtest/gtest.h>

#include "fixtures.hpp"
#include "library/scan/default_folders.hpp"
#include "library/store/paths.hpp"
#include "library/scan/plugin_catalog.hpp"
#include "library/query/meta.hpp"
#include "testing/temp_dir.hpp"

namespace {

namespace df = library::default_folders;
using library::Library;
using std::filesystem::path;

TEST(DefaultFolders, ListPlacesAndUserLibrary) {
  testing_support::TempDir dir;
  const path home = dir / "home";
  dir.mkdir("home/Library/Audio/Plug-Ins/VST3");
  auto list = df::list_for(plugin_db::bundles::Platform::MacOs, dir / "sys", home, home / "Music/Ableton/User Library");
  ASSERT_EQ(list.size(), 9u);
  EXPECT_EQ(list[4].id, "plugins.vst3.user");
  EXPECT_EQ(list[4].place, "~/Library/Audio/Plug-Ins/VST3");
  EXPECT_TRUE(list[4].exists);
  EXPECT_FALSE(list[0].exists);
  EXPECT_EQ(list[8].id, "racks.user-library");
  EXPECT_EQ(list[8].kind, df::Kind::Presets);
  EXPECT_EQ(df::list_for(plugin_db::bundles::Platform::MacOs, "/", std::nullopt, path()).size(), 4u);
  EXPECT_EQ(df::place(home, home), home.string());
  EXPECT_EQ(df::place("/elsewhere/x", home), "/elsewhere/x");
}

TEST(DefaultFolders, SameFolderThroughLinks) {
  testing_support::TempDir dir;
  dir.mkdir("real");
  std::filesystem::create_directory_symlink(dir / "real", dir / "link");
  EXPECT_TRUE(df::same_folder(dir / "real", dir / "link"));
  EXPECT_TRUE(df::same_folder("/no/such/a/", "/no/such//a"));
  EXPECT_FALSE(df::same_folder("/no/such/a", "/no/such/b"));
}

TEST(DefaultFolders, SwitchingOffAndOn) {
  auto lib = Library::in_memory().value();
  EXPECT_TRUE(df::disabled(lib.conn()).value().empty());
  ASSERT_TRUE(df::set_enabled(lib, "plugins.vst2.user", false));
  ASSERT_TRUE(df::set_enabled(lib, "plugins.vst2.user", false));
  ASSERT_TRUE(df::set_enabled(lib, "plugins.au.user", false));
  EXPECT_EQ(library::query::get_meta(lib, df::kSetting).value(), "[\"plugins.vst2.user\",\"plugins.au.user\"]");
  ASSERT_TRUE(df::set_enabled(lib, "plugins.vst2.user", true));
  ASSERT_TRUE(df::set_enabled(lib, "never.listed", true));
  EXPECT_EQ(df::disabled(lib.conn()).value(), std::vector<std::string>{"plugins.au.user"});
  ASSERT_TRUE(library::query::set_meta(lib, df::kSetting, "garbage"));
  EXPECT_TRUE(df::disabled(lib.conn()).value().empty());
}

TEST(SystemFolders, Refusals) {
  const std::optional<path> home = path("/Users/me");
  struct Case {
    const char* path;
    bool allowed;
  };
  const Case cases[] = {
      {"/Users", false},          {"/Users/me", true},       {"/Users/me/Library/Application Support", false},
      {"/Applications/Foo", false}, {"/Users/me/Music/Tool.app/Contents", false}, {"/Volumes", false},
      {"/Volumes/Drive/Bounces", true}, {"/Library/Audio", false}, {"/LibraryStuff", true}, {"/tmp", false},
      {"/etc", false},
      // The Linux system's own trees, and the folders that hold homes and drives.
      {"/proc/self", false}, {"/sys/class", false}, {"/dev/shm", false}, {"/run", false}, {"/run/user/1000", false},
      {"/boot/efi", false}, {"/etc/skel", false}, {"/usr/share/sounds", false}, {"/bin", false}, {"/sbin", false},
      {"/lib", false}, {"/lib64/x", false}, {"/libx32", false}, {"/var/tmp/Bounces", false}, {"/home", false},
      {"/home/me/Music", true}, {"/media", false}, {"/mnt", false}, {"/mnt/usb/Bounces", true},
      {"/run/media/me", false}, {"/run/media/me/Drive/Bounces", true}, {"/media/me/Drive", true},
  };
  for (const auto& c : cases) EXPECT_EQ(library::paths::refuse_system_folder(c.path, home).has_value(), c.allowed) << c.path;
  EXPECT_EQ(library::paths::refuse_system_folder("Music/Bounces", home).error().message(),
            "Quorvelle needs the folder's full location.");
  for (const char* refused : {"/Users", "/proc", "/run/user/1000"})
    EXPECT_EQ(library::paths::refuse_system_folder(refused, home).error().message(),
              "That folder belongs to the system or an app, not to you. Pick one of your own folders.");
  EXPECT_EQ(library::paths::lexical("/a/b/../c/./d"), path("/a/c/d"));
  EXPECT_EQ(library::paths::lexical("/.."), path("/"));
}

TEST(CatalogInputs, RootsSettingsAndClap) {
  testing_support::TempDir dir;
  dir.mkdir("home/Library/Audio/Plug-Ins/VST3");
  std::filesystem::create_directory_symlink(dir / "home/Library/Audio/Plug-Ins/VST3", dir / "vst3-link");
  const auto defaults = df::list_for(plugin_db::bundles::Platform::MacOs, dir / "sys", dir / "home", std::nullopt);
  auto lib = Library::in_memory().value();
  auto& db = lib.conn();
  db.exec("INSERT INTO scan_roots(path, kind, enabled) VALUES ('" + (dir / "vst3-link").string() + "', 'plugins', 1), "
          "('/extra/b', 'plugins', 1), ('/extra/a', 'plugins', 1), ('/extra/off', 'plugins', 0), ('/music', 'projects', 1)");
  ASSERT_TRUE(df::set_enabled(lib, "plugins.clap.user", false));
  ASSERT_TRUE(df::set_enabled(lib, "plugins.vst2.system", false));
  ASSERT_TRUE(library::query::set_meta(lib, "clap_plugins", "OFF"));
  auto in = library::plugin_catalog::inputs(db, defaults);
  EXPECT_EQ(in.extra_dirs, (std::vector<path>{"/extra/a", "/extra/b"}));
  EXPECT_EQ(in.leave_out, (std::vector<std::string>{"plugins.vst2.system", "plugins.clap.user"}));
  EXPECT_TRUE(in.clap);
  ASSERT_TRUE(library::query::set_meta(lib, "clap_plugins", "off"));
  EXPECT_FALSE(library::plugin_catalog::inputs(db, defaults).clap);
}

}  // namespace
