/*
 * Checks how the user library and the pack folders are found from Library.cfg files and the home
 * folder. The first tests give XML text straight to the two parsers; the fixture tests write cfg
 * files under a temporary home and go through the lookups, which choose a cfg, check folders on
 * disk and fall back to default places. The parsers differ on damaged input: `parse_library_cfg`
 * gives nothing, while `parse_pack_cfg` keeps what it read before the damage.
 */
#include <gtest/gtest.h>

#include "als_core/live_library.hpp"
#include "testing/temp_dir.hpp"

using namespace als_core::live_library;
namespace fs = std::filesystem;
using testing_support::ScopedEnv;

namespace {

// Takes whole attributes rather than values, so a case can also use a wrong attribute name.
// Nothing is escaped: the caller writes `&amp;` itself.
std::string user_library_cfg(std::string_view path_attr, std::string_view name_attr) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Ableton>\n <ContentLibrary>\n  <UserLibrary>\n"
         "   <LibraryProject>\n    <ProjectPath " + std::string(path_attr) + " />\n    <ProjectName " +
         std::string(name_attr) + " />\n   </LibraryProject>\n  </UserLibrary>\n </ContentLibrary>\n</Ableton>\n";
}

using Slices = std::vector<std::pair<std::optional<std::string>, std::string>>;

}  // namespace

TEST(LibraryCfg, UserLibraryLocation) {
  using Pair = std::pair<std::string, std::string>;
  // The name is trimmed, while the slash at the end of the path stays.
  EXPECT_EQ(parse_library_cfg(user_library_cfg("Value=\"/Users/x/Music/Ableton/\"", "Value=\"  User Library \"")),
            (Pair{"/Users/x/Music/Ableton/", "User Library"}));
  EXPECT_EQ(parse_library_cfg(user_library_cfg("Value=\"/a &amp; b\"", "Value=\"Lib\"")), (Pair{"/a & b", "Lib"}));
  // A blank path counts as no path, and without a path there is no result even though the name is
  // good.
  EXPECT_EQ(parse_library_cfg(user_library_cfg("Value=\" \"", "Value=\"Lib\"")), std::nullopt);
  EXPECT_EQ(parse_library_cfg(user_library_cfg("Other=\"/x\"", "Value=\"Lib\"")), std::nullopt);
  // A later element without a value empties the slot.
  EXPECT_EQ(parse_library_cfg("<A><ContentLibrary><UserLibrary><LibraryProject>"
                              "<ProjectPath Value=\"/x\"/><ProjectName Value=\"L\"/><ProjectPath/>"
                              "</LibraryProject></UserLibrary></ContentLibrary></A>"),
            std::nullopt);
  // Elements in the wrong place are ignored; the last good one counts.
  EXPECT_EQ(parse_library_cfg("<A><ContentLibrary><UserLibrary><ProjectPath Value=\"/wrong\"/>"
                              "<LibraryProject><ProjectPath Value=\"/x\"><ProjectName Value=\"Inner\"/></ProjectPath>"
                              "<ProjectName Value=\"L\"/></LibraryProject></UserLibrary></ContentLibrary></A>"),
            (Pair{"/x", "L"}));
  // The two elements count only inside `LibraryProject`; directly under `UserLibrary` they are
  // ignored.
  EXPECT_EQ(parse_library_cfg("<A><ContentLibrary><UserLibrary><ProjectPath Value=\"/x\"/>"
                              "<ProjectName Value=\"L\"/></UserLibrary></ContentLibrary></A>"),
            std::nullopt);
  // Malformed XML gives nothing, even after good values.
  EXPECT_EQ(parse_library_cfg(user_library_cfg("Value=\"/x\"", "Value=\"L\"") + "</Extra>"), std::nullopt);
  // The first 150 characters hold the complete `ProjectPath` and end right after `<ProjectName`,
  // so the path had already been read when the XML breaks.
  EXPECT_EQ(parse_library_cfg(user_library_cfg("Value=\"/x\"", "Value=\"L\"").substr(0, 150) + "<Broken"),
            std::nullopt);
  EXPECT_EQ(parse_library_cfg(""), std::nullopt);
}

TEST(LibraryCfg, PackEntries) {
  // Covers the rules for slices: one without a path is dropped, one without a display name is kept
  // with no name, and one nested in another element is ignored. The later preferred path wins.
  const std::string doc =
      "<Ableton><ContentLibrary>"
      "<PreferredFactoryPacksInstallationPath Value=\"/first\"/>"
      "<PreferredFactoryPacksInstallationPath Value=\" /Packs \"/>"
      "<SliceInfoList>"
      "<LibrarySliceInfo Path=\"/a\" DisplayName=\"A\"/>"
      "<LibrarySliceInfo DisplayName=\"No path\"/>"
      "<LibrarySliceInfo Path=\" /b \"/>"
      "<Other><LibrarySliceInfo Path=\"/nested\"/></Other>"
      "<LibrarySliceInfo Path=\"/c\" DisplayName=\"C\"/>"
      "</SliceInfoList></ContentLibrary></Ableton>";
  // Blanks around the paths are still there at this stage; the parser passes them on, and they are
  // gone only from the roots that `pack_roots_in` returns.
  EXPECT_EQ(parse_pack_cfg(doc), (PackCfg{" /Packs ", Slices{{"A", "/a"}, {std::nullopt, " /b "}, {"C", "/c"}}}));
  // Cut off inside the slice list: what came before the cut is kept.
  const std::string cut = doc.substr(0, doc.find("<LibrarySliceInfo Path=\"/c\"") + 10);
  // The cut falls ten characters into the third good entry, at `<LibrarySl`, so that entry is lost
  // and the two before it remain.
  EXPECT_EQ(parse_pack_cfg(cut), (PackCfg{" /Packs ", Slices{{"A", "/a"}, {std::nullopt, " /b "}}}));
  // A later preferred path without a value empties it.
  EXPECT_EQ(parse_pack_cfg("<A><ContentLibrary><PreferredFactoryPacksInstallationPath Value=\"/p\"/>"
                           "<PreferredFactoryPacksInstallationPath/></ContentLibrary></A>"),
            PackCfg{});
}

class LibraryConfig : public ::testing::Test {
 protected:
  // The home and preference folders both lie below this folder, so the lookups that are given them
  // never depend on the real home.
  testing_support::TempDir tmp;
  fs::path home() const { return tmp / "home"; }
  fs::path prefs() const { return default_prefs_dir(home()); }
  // Writing to the same version folder again replaces its earlier text, which the tests use to
  // step through several contents.
  void cfg(const std::string& folder, std::string_view text) const {
    tmp.write(prefs() / folder / "Library.cfg", text);
  }
  fs::path music_default() const { return home() / "Music/Ableton/User Library"; }
};

TEST_F(LibraryConfig, UserLibraryFromTheNewestCfg) {
  // With no cfg and no default folder, the Music location is still returned, marked as not
  // existing and without a version.
  EXPECT_EQ(user_library_in(prefs(), home()), (UserLibrary{music_default(), std::nullopt, false}));

  const auto configured = tmp.mkdir("Drive/Libraries/My Library");
  cfg("Live 11.3.13", user_library_cfg("Value=\"/old\"", "Value=\"Old\""));
  // The result is path plus name, with the blanks around the name removed. 12.1.5 must win over
  // 11.3.13, and the text written for 12.2b3 below yields no location.
  cfg("Live 12.1.5", user_library_cfg("Value=\"" + (tmp / "Drive/Libraries/").native() + "\"",
                                      "Value=\" My Library \""));
  cfg("Live 12.2b3", "not even xml <");
  EXPECT_EQ(user_library_in(prefs(), home()), (UserLibrary{configured, "12.1.5", true}));

  // The configured folder on a drive that is gone: the configured path while no
  // default folder exists, the default once one does.
  fs::remove_all(tmp / "Drive");
  // The version stays with the configured path even though the folder is gone; only the last flag
  // changes.
  EXPECT_EQ(user_library_in(prefs(), home()), (UserLibrary{configured, "12.1.5", false}));
  fs::create_directories(home() / "Documents/Ableton/User Library");
  EXPECT_EQ(user_library_in(prefs(), home()),
            (UserLibrary{home() / "Documents/Ableton/User Library", std::nullopt, true}));
}

TEST_F(LibraryConfig, UnreadableOrIncompleteCfgFallsBack) {
  // The default folder must exist, so that every fallback below has the same expected value with
  // the flag true.
  fs::create_directories(music_default());
  const UserLibrary fallback{music_default(), std::nullopt, true};
  const char* bad[] = {"<Ableton \xFF/>", "<Ableton><ContentLibrary/></Ableton>", "<Ableton><Broken",
                       ""};
  for (const char* text : bad) {
    cfg("Live 12.0", text);
    EXPECT_EQ(user_library_in(prefs(), home()), fallback) << text;
  }
  // Far larger than any real Library.cfg: not read at all.
  const std::string good = user_library_cfg("Value=\"" + tmp.path().native() + "\"", "Value=\"home\"");
  // Spaces after the root element leave the XML well formed, so only the size can cause the
  // fallback. The same text without them is accepted just below.
  cfg("Live 12.0", good + std::string(kCfgReadCap, ' '));
  EXPECT_EQ(user_library_in(prefs(), home()), fallback);
  cfg("Live 12.0", good);
  // The configured path is the temporary folder and the name is "home", which together are
  // `home()`; it exists because the default folder was created inside it.
  EXPECT_EQ(user_library_in(prefs(), home()), (UserLibrary{home(), "12.0", true}));
}

TEST_F(LibraryConfig, HomeFromTheEnvironment) {
  fs::create_directories(music_default());
  {
    ScopedEnv h("HOME", home().native());
    // Both variables are set, and the result must come from HOME.
    ScopedEnv u("USERPROFILE", std::string("/nowhere"));
    EXPECT_EQ(user_library(), (UserLibrary{music_default(), std::nullopt, true}));
  }
  {
    ScopedEnv h("HOME", nullptr);
    ScopedEnv u("USERPROFILE", home().native());
    EXPECT_EQ(user_library(), (UserLibrary{music_default(), std::nullopt, true}));
  }
  {
    ScopedEnv h("HOME", nullptr);
    ScopedEnv u("USERPROFILE", nullptr);
    // With neither variable there is no home to build a default from, so the result is empty
    // instead of a relative path.
    EXPECT_EQ(user_library(), UserLibrary{});
    EXPECT_TRUE(pack_roots().empty());
  }
  {
    // An empty HOME is still set: USERPROFILE is not consulted.
    ScopedEnv h("HOME", std::string());
    ScopedEnv u("USERPROFILE", home().native());
    // The empty home leaves the default as a relative path.
    EXPECT_EQ(user_library().path, fs::path("Music/Ableton/User Library"));
  }
}

TEST_F(LibraryConfig, PackRootsConfiguredThenDefaults) {
  const auto packs = tmp.mkdir("Packs");
  const auto a = tmp.mkdir("A");
  // This is also one of the default pack folders, so the cfg below names a folder that the
  // defaults would add again.
  const auto factory = tmp.mkdir("home/Music/Ableton/Factory Packs");
  cfg("Live 12.1",
      "<Ableton><ContentLibrary>"
      "<PreferredFactoryPacksInstallationPath Value=\"  " + packs.native() + " \"/>"
      "<SliceInfoList>"
      "<LibrarySliceInfo Path=\"" + packs.native() + "/\" DisplayName=\"Dropped with its duplicate\"/>"
      "<LibrarySliceInfo Path=\" " + a.native() + "\" DisplayName=\"Collection A\"/>"
      "<LibrarySliceInfo Path=\"" + (tmp / "Missing").native() + "\" DisplayName=\"Missing\"/>"
      "<LibrarySliceInfo Path=\"   \" DisplayName=\"Blank\"/>"
      "<LibrarySliceInfo Path=\"" + factory.native() + "//.\" DisplayName=\"Factory\"/>"
      "</SliceInfoList></ContentLibrary></Ableton>");
  // The preferred path comes first and has no name, and its later duplicate with a trailing slash
  // is dropped along with its name. Missing and blank paths are left out. The last path keeps its
  // "//." spelling, yet it is recognised as the default folder, which is not added a second time.
  const std::vector<PackRoot> expect = {{packs, std::nullopt}, {a, "Collection A"}, {factory.native() + "//.", "Factory"}};
  EXPECT_EQ(pack_roots_in(prefs(), home()), expect);

  // Cut off in the slice list: the slices before the cut, then the defaults.
  cfg("Live 12.1",
      "<Ableton><ContentLibrary><SliceInfoList>"
      "<LibrarySliceInfo Path=\"" + a.native() + "\" DisplayName=\"Collection A\"/>"
      "<LibrarySliceInfo Path=\"" + packs.native());
  // The cut lies inside the second path, so that slice is lost. The factory folder now comes from
  // the defaults and so has no name.
  EXPECT_EQ(pack_roots_in(prefs(), home()), (std::vector<PackRoot>{{a, "Collection A"}, {factory, std::nullopt}}));

  cfg("Live 12.1", "\xFF");
  const auto packs_default = tmp.mkdir("home/Music/Ableton/Packs");
  // A cfg that cannot be read leaves just the defaults, "Factory Packs" before "Packs"; a missing
  // preference folder gives the same list.
  EXPECT_EQ(pack_roots_in(prefs(), home()),
            (std::vector<PackRoot>{{factory, std::nullopt}, {packs_default, std::nullopt}}));
  EXPECT_EQ(pack_roots_in(tmp / "no prefs", home()),
            (std::vector<PackRoot>{{factory, std::nullopt}, {packs_default, std::nullopt}}));
}
