#include <gtest/gtest.h>

#include <fstream>

#include "platform/system_roots.hpp"
#include "testing/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using platform::system_roots::downloads_dir_in;

TEST(SystemRoots, DownloadsFolder) {
  testing_support::TempDir tmp;
  const fs::path home = tmp.path();
  const auto write_dirs = [&](const fs::path& config, const std::string& text) {
    fs::create_directories(config);
    std::ofstream(config / "user-dirs.dirs") << text;
  };
  // No configuration: ~/Downloads, only once it exists.
  EXPECT_EQ(downloads_dir_in(home, std::nullopt), std::nullopt);
  fs::create_directory(home / "Downloads");
  EXPECT_EQ(downloads_dir_in(home, std::nullopt), home / "Downloads");

  struct Case {
    std::string line;
    std::optional<fs::path> want;
  };
  fs::create_directory(home / "Fetched");
  const std::vector<Case> cases = {
      {"# a comment\nXDG_DOWNLOAD_DIR=\"$HOME/Fetched\"\n", home / "Fetched"},
      {"XDG_DOWNLOAD_DIR=\"" + (home / "Fetched").string() + "\"\n", home / "Fetched"},
      {"XDG_DOWNLOAD_DIR=\"$HOME/Nowhere\"\n", std::nullopt},
      {"XDG_DOWNLOAD_DIR=\"Fetched\"\n", home / "Downloads"},
      {"XDG_MUSIC_DIR=\"$HOME/Fetched\"\n", home / "Downloads"},
  };
  for (const auto& c : cases) {
    write_dirs(home / ".config", c.line);
    EXPECT_EQ(downloads_dir_in(home, std::nullopt), c.want) << c.line;
  }
  // XDG_CONFIG_HOME wins over ~/.config.
  write_dirs(home / "elsewhere", "XDG_DOWNLOAD_DIR=\"$HOME/Fetched\"\n");
  write_dirs(home / ".config", "XDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\n");
  EXPECT_EQ(downloads_dir_in(home, home / "elsewhere"), home / "Fetched");
}

}  // namespace
