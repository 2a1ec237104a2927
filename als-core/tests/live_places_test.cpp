#include <gtest/gtest.h>

#include "als_core/live_places.hpp"
#include "testing/temp_dir.hpp"

using namespace als_core::live_places;
namespace fs = std::filesystem;
using Texts = std::vector<std::string>;

TEST(LivePlacesComponents, AbsoluteOnlyWithDotsApplied) {
  EXPECT_EQ(components("/a/b/../c/"), (Texts{"a", "c"}));
  EXPECT_EQ(components("//a/./b//"), (Texts{"a", "b"}));
  EXPECT_EQ(components("/../a"), (Texts{"a"}));
  EXPECT_EQ(components("/"), Texts{});
  EXPECT_EQ(components("a/b"), Texts{});
  EXPECT_EQ(components(""), Texts{});
  EXPECT_EQ(components(fs::path(std::string("/x\xFFy"))), (Texts{"x\xEF\xBF\xBDy"}));
}

TEST(LivePlacesCrumbs, LexicalMatching) {
  LivePlaces lp;
  lp.places = {{"/Users/x/Samples", "Samples"},
               {"/Users/x/Samples/Drums", "Drum Folder"},
               {"/Users/x/Other", "First"},
               {"/Users/x/Other/", "Second"},
               {"/", "Root"},
               {"relative/path", "Relative"},
               {"/Users/x/Music/Ableton/User Library", "Place"}};
  lp.user_library_place = Place{"/Users/x/Music/Ableton/User Library", "User Library"};
  EXPECT_EQ(lp.crumbs_for("/Users/x/Samples/Drums/Kicks"), (Texts{"Drum Folder", "Kicks"}));
  EXPECT_EQ(lp.crumbs_for("/Users/x/Samples/Keys/a.wav"), (Texts{"Samples", "Keys", "a.wav"}));
  EXPECT_EQ(lp.crumbs_for("/Users/x/Samples"), (Texts{"Samples"}));
  EXPECT_EQ(lp.crumbs_for("/Users/x/Other/y"), (Texts{"Second", "y"}));  // the later one names it
  EXPECT_EQ(lp.crumbs_for("/Users/x/Samples/../Other"), (Texts{"Second"}));
  EXPECT_EQ(lp.crumbs_for("/Users/x/Music/Ableton/User Library/Presets"), (Texts{"User Library", "Presets"}));
  // Case counts, the root Place matches nothing, relative targets have no crumbs.
  EXPECT_EQ(lp.crumbs_for("/users/x/Samples"), std::nullopt);
  EXPECT_EQ(lp.crumbs_for("/Nowhere/at/all"), std::nullopt);
  EXPECT_EQ(lp.crumbs_for("Users/x/Samples"), std::nullopt);
  EXPECT_EQ(lp.crumbs_for("/"), std::nullopt);
}

TEST(LivePlacesCrumbs, LinksResolvedOnlyWhenNothingMatchesAsWritten) {
  testing_support::TempDir tmp;
  fs::create_directories(tmp / "real/Samples/Kicks");
  fs::create_directories(tmp / "links");
  fs::create_symlink(tmp / "real/Samples", tmp / "links/Samples");
  LivePlaces lp;
  lp.places = {{tmp / "links/Samples", "Linked"}, {tmp / "gone", "Gone"}};
  EXPECT_EQ(lp.crumbs_for(tmp / "real/Samples/Kicks"), (Texts{"Linked", "Kicks"}));
  // The written form wins when it matches, without looking at the disk.
  EXPECT_EQ(lp.crumbs_for(tmp / "links/Samples/Missing/x"), (Texts{"Linked", "Missing", "x"}));
  EXPECT_EQ(lp.crumbs_for(tmp / "real/Missing"), std::nullopt);
  EXPECT_EQ(lp.crumbs_for(tmp / "real"), std::nullopt);
}
