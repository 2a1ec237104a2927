#include <gtest/gtest.h>

#include <sys/stat.h>

#include "als_core/live_library.hpp"
#include "als_core/resolve/user_library_candidates.hpp"
#include "platform/fs.hpp"
#include "testing/temp_dir.hpp"

using namespace als_core::live_library;
namespace fs = std::filesystem;
using Numbers = std::vector<std::uint64_t>;

TEST(LiveVersionKey, PartsAndBeta) {
  struct Case {
    const char* text;
    Numbers numbers;
    std::uint64_t beta;
  };
  const Case cases[] = {
      {"12.1.5", {12, 1, 5}, UINT64_MAX},
      {"12.2b3", {12, 2}, 3},
      {"12.2b+3", {12, 2}, 3},
      {"12.2b", {12, 2}, UINT64_MAX},
      {"12.2b3x", {12, 2}, UINT64_MAX},
      {"12.2b99999999999999999999", {12, 2}, UINT64_MAX},
      {"12.0 Suite", {12, 0}, UINT64_MAX},
      {"12.x.1", {12}, UINT64_MAX},
      {"12b3.x", {12}, UINT64_MAX},  // not every part gave a number: no beta
      {"12a.3", {12, 3}, UINT64_MAX},
      {"", {}, UINT64_MAX},
      {"99999999999999999999.1", {}, UINT64_MAX},
      {"18446744073709551615.1", {UINT64_MAX, 1}, UINT64_MAX},
      {"12.", {12}, UINT64_MAX},
  };
  for (const auto& c : cases) {
    const auto k = version_key(c.text);
    EXPECT_EQ(k.numbers, c.numbers) << c.text;
    EXPECT_EQ(k.beta_number, c.beta) << c.text;
  }
  const char* ordered[] = {"12.1b5", "12.1", "12.1.5", "12.2b3", "12.2", "13"};
  for (std::size_t i = 0; i + 1 < std::size(ordered); ++i) {
    EXPECT_LT(version_key(ordered[i]), version_key(ordered[i + 1])) << ordered[i];
  }
  EXPECT_EQ(version_key("12.1"), version_key("12.1 Suite"));
}

class LiveLibrary : public ::testing::Test {
 protected:
  testing_support::TempDir tmp;
  fs::path home() const { return tmp / "home"; }
  fs::path prefs() const { return default_prefs_dir(home()); }
  // A preferences folder with the given Library.cfg content.
  fs::path live(const std::string& folder, std::string_view cfg = "<Ableton/>") const {
    return tmp.write(prefs() / folder / "Library.cfg", cfg);
  }
};

TEST_F(LiveLibrary, CandidatesAndTheNewest) {
  EXPECT_EQ(prefs(), home() / "Library/Preferences/Ableton");
  EXPECT_TRUE(candidates(prefs()).empty());
  EXPECT_EQ(newest({}), nullptr);

  live("Live 11.3.13");
  live("Live 12.1.5");
  live("Live 12.2b3");
  tmp.mkdir(prefs() / "Live 13.0");  // no Library.cfg
  tmp.mkdir(prefs() / "Live 14.0/Library.cfg");  // not a file
  live("live 15.0");
  live("Live15.0");
  tmp.write(prefs() / "Live 16", "a file, not a folder");
  auto list = candidates(prefs());
  ASSERT_EQ(list.size(), 3u);
  std::sort(list.begin(), list.end(), [](auto& a, auto& b) { return a.version < b.version; });
  EXPECT_EQ(list[0], (CfgCandidate{"11.3.13", prefs() / "Live 11.3.13/Library.cfg", false}));
  EXPECT_EQ(list[2], (CfgCandidate{"12.2b3", prefs() / "Live 12.2b3/Library.cfg", true}));
  EXPECT_EQ(newest(list)->version, "12.1.5");
}

TEST_F(LiveLibrary, LinkedFoldersCount) {
  const auto real = tmp.write("elsewhere/Live 12.0/Library.cfg", "<x/>");
  fs::create_directories(prefs());
  fs::create_symlink(real.parent_path(), prefs() / "Live 12.0");
  const auto list = candidates(prefs());
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].version, "12.0");
}

TEST(LiveNewest, BetasOnlyWhenNothingElseAndLaterWinsTies) {
  const auto c = [](const char* v, bool beta) { return CfgCandidate{v, fs::path(v), beta}; };
  std::vector<CfgCandidate> betas = {c("12.2b4", true), c("12.2b3", true)};
  EXPECT_EQ(newest(betas)->version, "12.2b4");
  std::vector<CfgCandidate> ties = {c("12.1", false), c("12.1 Suite", false), c("11.0", false)};
  EXPECT_EQ(newest(ties)->version, "12.1 Suite");
  std::vector<CfgCandidate> mixed = {c("13.0b1", true), c("11.3.13", false)};
  EXPECT_EQ(newest(mixed)->version, "11.3.13");
  // "b" between digits marks a beta; these do not.
  EXPECT_EQ(newest({c("12b", false)})->version, "12b");
}

TEST_F(LiveLibrary, PlatformDefaultPrefersAnExistingFolder) {
  const auto [music, documents] = als_core::resolve::user_library_candidates(home());
  EXPECT_EQ(music, home() / "Music/Ableton/User Library");
  EXPECT_EQ(documents, home() / "Documents/Ableton/User Library");
  EXPECT_EQ(platform_default(home()), (UserLibrary{music, std::nullopt, false}));
  fs::create_directories(documents);
  EXPECT_EQ(platform_default(home()), (UserLibrary{documents, std::nullopt, true}));
  fs::create_directories(music);
  EXPECT_EQ(platform_default(home()), (UserLibrary{music, std::nullopt, true}));
}

TEST_F(LiveLibrary, CfgTextIsBoundedUtf8FromARegularFile) {
  EXPECT_EQ(read_cfg_text(live("Live 12.0", "<Ableton/>")), "<Ableton/>");
  EXPECT_EQ(read_cfg_text(live("Live 12.1", "<Ableton \xFF/>")), std::nullopt);
  EXPECT_EQ(read_cfg_text(live("Live 12.2", std::string(kCfgReadCap, ' '))).value().size(), kCfgReadCap);
  EXPECT_EQ(read_cfg_text(live("Live 12.3", std::string(kCfgReadCap + 1, ' '))), std::nullopt);
  fs::create_directories(prefs() / "Live 12.4");
  ASSERT_EQ(::mkfifo((prefs() / "Live 12.4/Library.cfg").c_str(), 0600), 0);
  EXPECT_EQ(read_cfg_text(prefs() / "Live 12.4/Library.cfg"), std::nullopt);
}

TEST_F(LiveLibrary, EntriesThatCannotBeLookedUpAreSkipped) {
  live("Live 12.0");
  live("Live 12.1");
  const fs::path denied_folder = prefs() / "Live 12.1";
  platform::fs::Hooks hooks;
  hooks.fail = [&](platform::fs::Op, const fs::path& p) -> std::optional<std::error_code> {
    if (p == denied_folder || p == prefs() / "Live 12.0/Library.cfg") return platform::fs::errno_code(EACCES);
    return std::nullopt;
  };
  platform::fs::set_hooks_for_tests(hooks);
  const auto list = candidates(prefs());
  platform::fs::set_hooks_for_tests({});
  EXPECT_TRUE(list.empty());
  EXPECT_EQ(candidates(prefs()).size(), 2u);
}
