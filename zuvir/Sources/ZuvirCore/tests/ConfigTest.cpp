/*
 * Checks how the configuration is decoded, encoded, loaded from disk and queried. The document
 * tests feed JSON through doc(), which tolerates bad parts but not a bad whole. The load test
 * works in a temporary home and injects file errors to see that an unreadable configuration is
 * moved aside or left alone. The last test needs no files and settles which source wins when
 * several could decide a placement or a face.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "ZuvirCore/Paths.hpp"
#include "ZuvirCore/ZuvirConfig.hpp"
#include "ZuvirPlatform/FakeFileOps.hpp"
#include "ZuvirPlatform/Folders.hpp"
#include "testing/temp_dir.hpp"

using namespace ZuvirCore;
namespace fs = std::filesystem;

namespace {

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A failed decode is reported with its JSON and replaced by defaults, so the remaining checks in
// the test still run.
ZuvirConfig doc(const std::string& json) {
  auto c = ZuvirConfig::decode(json);
  EXPECT_TRUE(c) << json;
  return c.value_or(ZuvirConfig());
}

LaunchItem itemWith(std::string id, std::optional<ItemRole> role = std::nullopt) {
  LaunchItem i = LaunchItem::placeholder(std::move(id));
  i.role = role;
  return i;
}

}  // namespace

TEST(ZuvirConfigDocument, ReadingCases) {
  const auto onlyPage = doc(R"({"activePage":7})");
  // The page index is clamped to 0 through 2: 7 becomes 2 and -3 becomes 0, while a string counts
  // as absent and gives 0.
  EXPECT_EQ(static_cast<int>(onlyPage.activePage), 2);
  EXPECT_EQ(onlyPage.pages, ZuvirPage::normalized({}));
  EXPECT_EQ(static_cast<int>(doc(R"({"activePage":-3})").activePage), 0);
  EXPECT_EQ(static_cast<int>(doc(R"({"activePage":"2"})").activePage), 0);

  std::string recents = "[";
  // Forty entries drawn from 35 names, with a stray number after every tenth. The numbers are
  // skipped and the list stops at 30, so it ends with r29 and "last" falls off.
  for (int i = 0; i < 40; ++i) recents += "\"r" + std::to_string(i % 35) + "\"," + (i % 10 == 0 ? "5," : "");
  recents += "\"last\"]";
  const auto r = doc(R"({"recents":)" + recents + "}").recents;
  ASSERT_EQ(r.size(), 30u);
  EXPECT_EQ(r.front(), "r0");
  EXPECT_EQ(r.back(), "r29");

  // One entry of the wrong type is dropped without taking its neighbours along.
  const auto counts = doc(R"({"loadCounts":{"a":3,"b":"x","c":1}})").loadCounts;
  EXPECT_EQ(counts, (std::map<std::string, std::int64_t>{{"a", 3}, {"c", 1}}));
  // The values chosen in groupChoices join the picked copies; the repeated "a" appears once, the
  // number is skipped and the result is sorted.
  EXPECT_EQ(doc(R"({"pickedCopies":["c","a",4],"groupChoices":{"g1":"b","g2":"a"}})").pickedCopies,
            (std::vector<std::string>{"a", "b", "c"}));
  // The bad colour and, below, the unknown placement are left out while the good entry beside each
  // stays.
  EXPECT_EQ(doc(R"({"itemColors":{"a":"#E0B43A","b":"#12"}})").itemColors.size(), 1u);
  EXPECT_EQ(doc(R"({"itemPlacements":{"a":"after","b":"sideways"}})").itemPlacements.size(), 1u);
  EXPECT_EQ(doc(R"({"settings":[1,2]})").settings, ZuvirSettings());
  EXPECT_EQ(doc(R"({"settings":{"zuvirSize":8}})").settings.zuvirSize, 8);
  // A name alone does not make a pending import.
  EXPECT_FALSE(doc(R"({"pendingImport":{"name":"x"}})").pendingImport);

  // "pages" wins over the old layout when both are there.
  const auto both = doc(R"({"pages":[{"name":"Mine"}],"zuvir":[{"content":{"item":"old"}}]})");
  EXPECT_EQ(both.pages[0].name, "Mine");
  EXPECT_FALSE(both.pages[0].hasBubbles());

  // A bad top level fails outright instead of decoding to defaults, which lets a caller tell
  // damage from an empty configuration.
  EXPECT_FALSE(ZuvirConfig::decode("[]"));
  EXPECT_FALSE(ZuvirConfig::decode(""));
}

TEST(ZuvirConfigDocument, RoundTripAndKeys) {
  ZuvirConfig c;
  c.names["a/b"] = "B";
  c.itemFaces["a/b"] = BubbleFace{BubbleFace::emoji, "\U0001F525"};
  c.itemRoleHints["a/b"] = ItemRole::midi;
  c.folders.push_back(ZuvirFolder{ZuvirSlot::stableID("f"), "Drums", {"x", "y"}, SlotColor::quorvelleIndigo, std::nullopt});
  c.pages[0].slots[0].content = Slot::folder(c.folders[0].id);
  c.activePage = 1;
  const std::string text = c.encoded();
  // An unset import leaves no key behind in the text.
  EXPECT_EQ(text.find("pendingImport"), std::string::npos);
  EXPECT_NE(text.find("\"a\\/b\" : \"B\""), std::string::npos);  // pretty, slashes escaped
  EXPECT_LT(text.find("\"activePage\""), text.find("\"copiesSeeded\""));  // keys sorted
  EXPECT_EQ(ZuvirConfig::decode(text), c);

  ItemIdentity a, b;
  a.name = "A";
  b.name = "B";
  b.role = ItemRole::effect;
  b.size = 12;
  c.pendingImport = PendingImport("Set", {"a", "b"}, {"b"}, {{"a", a}, {"b", b}}, false, 0);
  // Two identities go in and one is kept.
  EXPECT_EQ(c.pendingImport->identities.size(), 1u);
  EXPECT_EQ(c.pendingImport->foldersLeftOut, std::nullopt);
  EXPECT_EQ(ZuvirConfig::decode(c.encoded()), c);
}

TEST(ZuvirConfigDocument, LoadMovesUnreadableDocumentsAsideAndKeepsThePrePagesCopy) {
  testing_support::TempDir tmp;
  // Put in place before the first Paths call, so that the paths used below lie in the temporary
  // home.
  ZuvirPlatform::Folders::ScopedFolders home(tmp / "home");
  const fs::path config = Paths::config();
  EXPECT_FALSE(ZuvirConfig::load(config));  // missing: nothing happens
  EXPECT_TRUE(ZuvirConfig::safeToWriteDefaults(config));

  // Empty, the wrong top level, cut short, and not UTF-8. Each one replaces the bad copy left by
  // the one before, as the comparison with the current text shows.
  for (const std::string bad : {"", "[1,2]", "{\"pages\": [", "\xFF"}) {
    ASSERT_TRUE(ZuvirConfig::writePrivate(bad, config));
    EXPECT_FALSE(ZuvirConfig::load(config));
    EXPECT_FALSE(fs::exists(config));
    EXPECT_EQ(slurp(Paths::badConfig()), bad);
  }

  // Present but unreadable: moved aside too, never left to be written over.
  ASSERT_TRUE(ZuvirConfig::writePrivate(R"({"setupDone":true})", config));
  {
    ZuvirPlatform::FakeFileOps fake;
    ZuvirPlatform::ScopedFileOps scoped(fake);
    // Makes opening the file fail with a permission error while the file itself is intact.
    fake.fail(ZuvirPlatform::FakeFileOps::Op::open, EACCES, "config.json");
    EXPECT_FALSE(ZuvirConfig::load(config));
  }
  // The move has left nothing at the path, so defaults may be written there again.
  EXPECT_TRUE(ZuvirConfig::safeToWriteDefaults(config));
  EXPECT_EQ(slurp(Paths::badConfig()), R"({"setupDone":true})");
  {
    // When it cannot even be moved, start-up must not write over it.
    ASSERT_TRUE(ZuvirConfig::writePrivate(R"({"setupDone":true})", config));
    ZuvirPlatform::FakeFileOps fake;
    ZuvirPlatform::ScopedFileOps scoped(fake);
    fake.fail(ZuvirPlatform::FakeFileOps::Op::open, EACCES, "config.json");
    // With the rename failing as well, the file stays where it is and the answer must turn to
    // false.
    fake.fail(ZuvirPlatform::FakeFileOps::Op::rename, EACCES, "config.json");
    EXPECT_FALSE(ZuvirConfig::load(config));
    EXPECT_FALSE(ZuvirConfig::safeToWriteDefaults(config));
  }

  // The layout from before pages: the main wheel becomes page 0 and the audio track's wheel page
  // 1.
  const std::string old = R"({"zuvir":[{"content":{"item":"a/b.adg"}}],"trackWheels":{"audio":[{"content":{"item":"c"}}]}})";
  ASSERT_TRUE(ZuvirConfig::writePrivate(old, config));
  const auto migrated = ZuvirConfig::load(config);
  ASSERT_TRUE(migrated);
  EXPECT_EQ(migrated->pages[0].slots[0].content, Slot::item("a/b.adg"));
  EXPECT_EQ(migrated->pages[1].name, "Audio Track");
  // The copy holds the text as it was before migration, byte for byte.
  EXPECT_EQ(slurp(Paths::prePagesConfig()), old);
  ASSERT_TRUE(ZuvirConfig::writePrivate(R"({"zuvir":[]})", config));
  ASSERT_TRUE(ZuvirConfig::load(config));
  EXPECT_EQ(slurp(Paths::prePagesConfig()), old);  // the first copy stays

  ZuvirConfig c;
  c.settings.includeCorePresets = false;
  ASSERT_TRUE(c.writeScriptSettings(Paths::scriptSettings()));
  // Compared as exact text: compact, with sorted keys and no final newline.
  EXPECT_EQ(slurp(Paths::scriptSettings()), R"({"core_presets":false,"packs":false,"places":false,"user_library":false})");
}

TEST(ZuvirConfig, PlacementAndFacePrecedence) {
  ZuvirConfig c;
  c.itemPlacements["own"] = Placement::after;
  const auto keys = PlacementKeys{PlacementKeys::shift | PlacementKeys::command};
  // Held keys outrank the item's own placement, and they decide even when there is no item.
  EXPECT_EQ(c.placement(itemWith("own"), keys), Placement::newTrack);
  EXPECT_EQ(c.placement(std::nullopt, keys), Placement::newTrack);
  // The item's own placement outranks what its role would suggest.
  EXPECT_EQ(c.placement(itemWith("own", ItemRole::instrument)), Placement::after);
  // No role, no hint: guessed from the id for placement, but role(of:) stays none.
  const auto guessed = itemWith("user_library/Drums/Kit.adg");
  EXPECT_EQ(c.role(guessed), std::nullopt);
  EXPECT_EQ(c.placement(guessed), Placement::newTrack);
  EXPECT_EQ(c.placement(itemWith("clips/x")), Placement::end);
  // A stored hint supplies the role when the item itself has none.
  c.itemRoleHints["hinted"] = ItemRole::effect;
  EXPECT_EQ(c.role(itemWith("hinted")), ItemRole::effect);

  c.itemFaces["x"] = BubbleFace{BubbleFace::emoji, "\U0001F525"};
  // The face passed in wins over the item's own face, which in turn wins over the general setting.
  EXPECT_EQ(c.face(Slot::item("x"), BubbleFace::makeName()), BubbleFace::makeName());
  EXPECT_EQ(c.face(Slot::item("x"), std::nullopt).kind, BubbleFace::emoji);
  EXPECT_EQ(c.face(Slot::item("y"), std::nullopt), c.settings.bubbleFace);
  // Smart slots and empty ones show initials, even if another face is passed in.
  EXPECT_EQ(c.face(Slot::smart(SmartZuvir::recents), BubbleFace::makeName()), BubbleFace::makeInitials());
  EXPECT_EQ(c.face(std::nullopt, std::nullopt), BubbleFace::makeInitials());

  c.pages[1].slots[2].content = Slot::item("z");
  c.pages[1].smartKey = "drums";
  c.renamePage(1, "  ");
  // A blank name falls back to the page's number counted from one, so index 1 becomes "Page 2".
  EXPECT_EQ(c.pages[1].name, "Page 2");
  c.renamePage(1, "Mine");
  // Copied before clearing, to show that the slots keep their ids while their content goes.
  const auto ids = c.pages[1].slots;
  c.clearPage(1, false);
  EXPECT_EQ(c.pages[1].name, "Mine");
  EXPECT_FALSE(c.pages[1].hasBubbles());
  EXPECT_FALSE(c.pages[1].smartKey);
  EXPECT_EQ(c.pages[1].slots[2].id, ids[2].id);
  // An index past the last page is tolerated, and reading it gives a placeholder.
  c.clearPage(7, true);
  EXPECT_EQ(c.page(7), ZuvirPage::placeholder(7));
}
