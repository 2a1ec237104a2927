/*
 * Checks how the downloads folder is chosen from a user-dirs.dirs file, and which paths count as
 * private. The first test needs real folders under a temporary home and builds them up step by
 * step, so its statements depend on their order. The second passes path text only and needs none
 * of its paths to exist.
 */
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
  // Opening the stream empties an earlier file, so each case is read alone. The stream is a
  // temporary that closes at the end of its statement, which puts the text on disk before the
  // lookup.
  const auto write_dirs = [&](const fs::path& config, const std::string& text) {
    fs::create_directories(config);
    std::ofstream(config / "user-dirs.dirs") << text;
  };
  // No configuration: ~/Downloads, only once it exists.
  EXPECT_EQ(downloads_dir_in(home, std::nullopt), std::nullopt);
  // This folder stays for the rest of the test, and the cases that fall back to it rely on that.
  fs::create_directory(home / "Downloads");
  EXPECT_EQ(downloads_dir_in(home, std::nullopt), home / "Downloads");

  struct Case {
    std::string line;
    std::optional<fs::path> want;
  };
  fs::create_directory(home / "Fetched");
  // A configured folder that does not exist gives no answer at all, without falling back. A
  // relative value, or a file that sets only another key, is passed over, and ~/Downloads is the
  // answer.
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
  // Both files name a folder that exists, so the result shows which of them was read.
  write_dirs(home / ".config", "XDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\n");
  EXPECT_EQ(downloads_dir_in(home, home / "elsewhere"), home / "Fetched");
}

}  // namespace

namespace {

TEST(SystemRoots, PrivatePlacesByTheirTextAlone) {
  const std::filesystem::path home = "/home/me";
  // Paths are compared by whole components after "." and ".." are resolved:
  // /home/me/Music/../../../etc/passwd becomes /etc/passwd, while /etcetera is not /etc. Only a
  // dot folder directly below home counts as hidden, so Music/.hidden does not. Under /run/media,
  // /run/media/me is still system, but a file on a drive below it is not.
  const struct {
    const char* path;
    bool system, hidden;
  } cases[] = {
      {"/etc/shadow", true, false},        {"/proc/self/environ", true, false}, {"/dev/zero", true, false},
      {"/usr/share/sounds/a.wav", true, false}, {"/lib64/x", true, false},   {"/run/user/1000/x", true, false},
      {"/run/media/me/Drive/a.wav", false, false}, {"/run/media/me", true, false}, {"/private/var/x", true, false},
      {"/System/Library/x", true, false},  {"/etcetera/a.wav", false, false},  {"/Library/Sounds/a.wav", false, false},
      {"/home/me/.ssh/id_ed25519", false, true}, {"/home/me//.gnupg/key", false, true},
      {"/home/me/Music/../.ssh/id_ed25519", false, true}, {"/home/me/Music/./a.wav", false, false},
      {"/home/me/Music/.hidden/a.wav", false, false}, {"/home/meow/.ssh/x", false, false},
      {"/home/me/Music/../../../etc/passwd", true, false}, {"/home/me", false, false},
      {"relative/.ssh/x", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(platform::system_roots::in_system_tree(c.path), c.system) << c.path;
    EXPECT_EQ(platform::system_roots::in_hidden_home_folder(c.path, home), c.hidden) << c.path;
    EXPECT_EQ(platform::system_roots::private_place(c.path, home), c.system || c.hidden) << c.path;
  }
  EXPECT_TRUE(platform::system_roots::in_hidden_home_folder("/home/me/.ssh/x", "/home/me/"));
  // The home path is resolved too: /home/x/../me is /home/me.
  EXPECT_TRUE(platform::system_roots::in_hidden_home_folder("/home/me/.ssh/x", "/home/x/../me"));
  // Without a home there is nothing to measure hidden folders from, and /home is not a system
  // tree.
  EXPECT_FALSE(platform::system_roots::private_place("/home/me/.ssh/x", std::nullopt));
}

}  // namespace
