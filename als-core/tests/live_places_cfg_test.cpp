#include <gtest/gtest.h>

#include "als_core/live_library.hpp"
#include "als_core/live_places.hpp"
#include "testing/temp_dir.hpp"

using namespace als_core::live_places;
namespace fs = std::filesystem;
using testing_support::ScopedEnv;

namespace {

const std::string kCfg =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<Ableton MajorVersion=\"5\">\n"
    " <ContentLibrary>\n"
    "  <UserLibrary><LibraryProject>\n"
    "   <ProjectPath Value=\"/Users/x/Music/Ableton\"/><ProjectName Value=\" User Library \"/>\n"
    "  </LibraryProject></UserLibrary>\n"
    "  <UserFolderInfoList>\n"
    "   <UserFolderInfo Path=\" /Users/x/Samples \" DisplayName=\" My Samples \"/>\n"
    "   <UserFolderInfo Path=\"/Users/x/Drums/\" DisplayName=\"  \"/>\n"
    "   <UserFolderInfo Path=\"/\"/>\n"
    "   <UserFolderInfo Path=\"  \" DisplayName=\"Blank\"/>\n"
    "   <UserFolderInfo DisplayName=\"No path\"/>\n"
    "   <UserFolderInfo Path=\"/Users/x/Loops\"><Inner/></UserFolderInfo>\n"
    "  </UserFolderInfoList>\n"
    "  <UserFolderInfo Path=\"/Users/x/Outside\"/>\n"
    "  <IsAutoUpdateBrowserEnabled Value=\" true \"/>\n"
    " </ContentLibrary>\n"
    "</Ableton>\n";

}  // namespace

TEST(PlacesCfg, ParsesPlacesAndAutoUpdate) {
  const auto parsed = parse_places(kCfg);
  ASSERT_TRUE(parsed);
  const std::vector<Place> expect = {{"/Users/x/Samples", "My Samples"},
                                     {"/Users/x/Drums/", "Drums"},
                                     {"/", ""},
                                     {"/Users/x/Loops", "Loops"}};
  EXPECT_EQ(parsed->first, expect);
  EXPECT_EQ(parsed->second, true);

  const auto auto_update = [](std::string_view attr) {
    return parse_places("<A><ContentLibrary><IsAutoUpdateBrowserEnabled Value=\"false\"/>"
                        "<IsAutoUpdateBrowserEnabled " + std::string(attr) + "/></ContentLibrary></A>")
        .value()
        .second;
  };
  EXPECT_EQ(auto_update("Value=\"false\""), false);
  EXPECT_EQ(auto_update("Value=\"True\""), std::nullopt);
  EXPECT_EQ(auto_update(""), std::nullopt);
  EXPECT_EQ(parse_places("<A><Other><IsAutoUpdateBrowserEnabled Value=\"true\"/></Other></A>")->second, std::nullopt);
}

TEST(PlacesCfg, OnlyOneClosedRootIsWellFormed) {
  for (const char* bad : {"", "<A/><B/>", "<A></A><B></B>", "<A><B></B>", "<A>", "</A>", "<A></B>", "<A><B"}) {
    EXPECT_EQ(parse_places(bad), std::nullopt) << bad;
  }
  EXPECT_TRUE(parse_places("<?xml version=\"1.0\"?><!-- c --><A/>\n"));
  // Two roots still give a User Library location to the plain reader.
  const std::string two = "<A><ContentLibrary><UserLibrary><LibraryProject><ProjectPath Value=\"/x\"/>"
                          "<ProjectName Value=\"L\"/></LibraryProject></UserLibrary></ContentLibrary></A><B/>";
  EXPECT_EQ(parse_places(two), std::nullopt);
  EXPECT_TRUE(als_core::live_library::parse_library_cfg(two));
}

TEST(PlacesRead, FromTheNewestCfg) {
  testing_support::TempDir tmp;
  const auto home = tmp / "home";
  const auto prefs = als_core::live_library::default_prefs_dir(home);
  EXPECT_EQ(live_places_in(prefs), PlacesRead{NoLive{}});

  tmp.write(prefs / "Live 11.0/Library.cfg", "<A/>");
  tmp.write(prefs / "Live 12.1.5/Library.cfg", kCfg);
  auto read = live_places_in(prefs);
  ASSERT_TRUE(std::holds_alternative<Read>(read));
  const LivePlaces& lp = std::get<Read>(read).places;
  EXPECT_EQ(lp.live_version, "12.1.5");
  EXPECT_EQ(lp.places.size(), 4u);
  EXPECT_EQ(lp.user_library_place, (Place{"/Users/x/Music/Ableton/User Library", "User Library"}));
  EXPECT_EQ(lp.browser_auto_update, true);
  EXPECT_EQ(lp.crumbs_for("/Users/x/Music/Ableton/User Library/Presets"),
            (std::vector<std::string>{"User Library", "Presets"}));

  tmp.write(prefs / "Live 12.1.5/Library.cfg", "<A><ContentLibrary/></A>");
  read = live_places_in(prefs);
  EXPECT_EQ(read, (PlacesRead{Read{LivePlaces{"12.1.5", {}, std::nullopt, std::nullopt}}}));

  // Cut before the root closes: unreadable here, while the pack reading keeps what it saw.
  tmp.write(prefs / "Live 12.1.5/Library.cfg", kCfg.substr(0, kCfg.find("</ContentLibrary>")));
  EXPECT_EQ(live_places_in(prefs), PlacesRead{CfgUnreadable{"12.1.5"}});
  tmp.write(prefs / "Live 12.1.5/Library.cfg", "<A \xFF/>");
  EXPECT_EQ(live_places_in(prefs), PlacesRead{CfgUnreadable{"12.1.5"}});

  {
    ScopedEnv h("HOME", home.native());
    EXPECT_EQ(prefs_dir(), prefs);
    EXPECT_EQ(live_places(), PlacesRead{CfgUnreadable{"12.1.5"}});
  }
  {
    ScopedEnv h("HOME", nullptr);
    ScopedEnv u("USERPROFILE", nullptr);
    EXPECT_EQ(prefs_dir(), std::nullopt);
    EXPECT_EQ(live_places(), PlacesRead{NoLive{}});
  }
}
