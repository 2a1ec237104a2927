/*
 * Takes ScriptInstaller through its states against temporary folders: no bundled script, not
 * installed, installed, outdated, and no usable user library. ScopedFolders redirects the home and
 * resource folders, so the result depends on which override is in force.
 */
#include <gtest/gtest.h>

#include "QuorvelleZuvir/ScriptInstaller.hpp"
#include "ZuvirPlatform/Folders.hpp"
#include "testing/temp_dir.hpp"

using namespace QuorvelleZuvir;
using ZuvirCore::LiveLibraryInfo;
using Error = ZuvirCore::ScriptInstall::InstallError;

TEST(ScriptInstaller, BundledCopyAndState) {
  testing_support::TempDir dir;
  dir.mkdir("Music/User Library");
  LiveLibraryInfo info;
  info.projectPath = (dir / "Music").string();

  {
    // The inner block ends this override before the next one begins.
    ZuvirPlatform::Folders::ScopedFolders folders(dir / "home", dir / "no resources");
    EXPECT_FALSE(ScriptInstaller::bundled());
    EXPECT_EQ(ScriptInstaller::installer(info).error(), Error(Error::Kind::noBundledScript));
    EXPECT_EQ(ScriptInstaller::state(info), ScriptInstaller::State::notInstalled);
  }

  // The build copies the script beside the programs; use that copy.
  const auto shipped = std::filesystem::path(QUORVELLE_ZUVIR_RESOURCES_DIR);
  ZuvirPlatform::Folders::ScopedFolders folders(dir / "home", shipped);
  ASSERT_EQ(ScriptInstaller::bundled(), shipped / "RemoteScript" / "QuorvelleZuvir");
  EXPECT_EQ(ScriptInstaller::state(info), ScriptInstaller::State::notInstalled);
  auto made = ScriptInstaller::installer(info);
  ASSERT_TRUE(made);
  ASSERT_TRUE(made->install());
  EXPECT_EQ(ScriptInstaller::state(info), ScriptInstaller::State::installed);
  // One added byte is enough to make the installed copy differ from the shipped one.
  std::ofstream(made->target() / "engine.py", std::ios::app) << "#";
  EXPECT_EQ(ScriptInstaller::state(info), ScriptInstaller::State::outdated);

  // The bundled script is present by now, so the error comes from the relative path alone.
  LiveLibraryInfo relative;
  relative.projectPath = "Music";
  EXPECT_EQ(ScriptInstaller::installer(relative).error(), Error(Error::Kind::noUserLibrary));
  EXPECT_EQ(ScriptInstaller::state(relative), ScriptInstaller::State::notInstalled);
}
