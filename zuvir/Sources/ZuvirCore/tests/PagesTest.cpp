/*
 * Checks the page model, the swipe-to-flip logic and the debug flags without any user interface.
 * The page tests start from placeholder pages, whose ids are derived from their position, and
 * compare what normalizing, lenient JSON reading and migration of the older track wheels make of
 * them. Placeholders are deterministic, so whole pages can be compared with ==. The pager test
 * replays timed events into one pager per run, because the pager keeps state from event to event.
 * The remaining tests pin index arithmetic, flag matching and size parsing at their limits.
 */
#include <gtest/gtest.h>

#include "config/Codecs.hpp"
#include "text/Json.hpp"
#include "ZuvirCore/SwipePager.hpp"
#include "ZuvirCore/Text.hpp"
#include "ZuvirCore/ZuvirConfig.hpp"
#include "ZuvirCore/ZuvirPage.hpp"

using namespace ZuvirCore;

namespace {

// Makes one slot per id, in order. The slot ids come from the seed, so two wheels built with
// different seeds can be told apart, and the content is then filled in place.
std::vector<ZuvirSlot> filledWheel(const std::string& seed, std::vector<std::string> ids) {
  auto slots = ZuvirSlot::placeholders(static_cast<int>(ids.size()), seed);
  for (std::size_t i = 0; i < ids.size(); ++i) slots[i].content = Slot::item(ids[i]);
  return slots;
}

}  // namespace

// Line breaks inside a name become spaces, outer blanks go, and the result is cut to 40
// characters.
TEST(ZuvirPage, CleanNames) {
  EXPECT_EQ(ZuvirPage::cleanName("Drum\nKits"), "Drum Kits");
  // A name made of separators alone gives no value instead of an empty text, so a caller can fall
  // back to a default.
  EXPECT_EQ(ZuvirPage::cleanName(" \n\t\u2029 \r\n"), std::nullopt);
  EXPECT_EQ(ZuvirPage::cleanName(std::string(50, 'n')), std::string(40, 'n'));
  EXPECT_EQ(ZuvirPage::cleanName("\u3000Wide\u00A0"), "Wide");  // other space separators trimmed too
  // The 40th character is an emoji of several scalars: kept whole.
  const std::string flag = "\U0001F3F3\uFE0F\u200D\U0001F308";
  // 39 letters plus the flag make exactly 40 characters, so "more" is dropped. The flag is four
  // scalars long; a cut after 40 scalars would split it.
  const auto name = ZuvirPage::cleanName(std::string(39, 'a') + flag + "more");
  EXPECT_EQ(name, std::string(39, 'a') + flag);
  EXPECT_EQ(Text::characters(*name).size(), 40u);
}

TEST(ZuvirPage, Normalized) {
  // An empty list is filled up to three untouched pages of 12 slots each.
  const auto three = ZuvirPage::normalized({});
  ASSERT_EQ(three.size(), 3u);
  EXPECT_EQ(three, ZuvirPage::normalized({}));  // the same ids on every call
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(three[static_cast<std::size_t>(i)].name, "Page " + std::to_string(i + 1));
    EXPECT_EQ(three[static_cast<std::size_t>(i)].slots.size(), 12u);
    EXPECT_FALSE(three[static_cast<std::size_t>(i)].hasBubbles());
    // An untouched page offers nothing to clear. The index is passed in because the default name
    // depends on the position.
    EXPECT_FALSE(three[static_cast<std::size_t>(i)].canClear(i));
  }
  // Ids count from 0 while names count from 1: "Page 1" has the id made from "page/0".
  EXPECT_EQ(three[0].id, ZuvirSlot::stableID("page/0"));
  EXPECT_EQ(three[1].slots[3].id, ZuvirSlot::stableID("page/1/3"));

  ZuvirPage a = ZuvirPage::placeholder(0);
  a.name = "  \t ";
  a.slots[0].content = Slot::item("x");
  a.smartKey = "";
  ZuvirPage b = ZuvirPage::placeholder(1);
  b.id = a.id;                      // same page id
  // Both the page id and one bubble id now collide, and the two are repaired separately below.
  b.slots[5].id = a.slots[0].id;    // a bubble id shared with page 1
  b.slots[5].content = Slot::item("y");
  // Four pages go in and three come out; the fourth is dropped.
  const auto four = ZuvirPage::normalized({a, b, ZuvirPage::placeholder(2), ZuvirPage::placeholder(3)});
  ASSERT_EQ(four.size(), 3u);
  // A blank name falls back to the default of its position, and an empty smart key becomes no key.
  EXPECT_EQ(four[0].name, "Page 1");
  EXPECT_EQ(four[0].smartKey, std::nullopt);
  EXPECT_EQ(four[0].slots[0].id, a.slots[0].id);
  // The first holder of a duplicate id keeps it and the later one gets another, while the later
  // bubble's content survives.
  EXPECT_NE(four[1].id, a.id);
  EXPECT_NE(four[1].slots[5].id, a.slots[0].id);
  EXPECT_EQ(four[1].slots[5].content, Slot::item("y"));
  EXPECT_TRUE(four[0].canClear(0));
  ZuvirPage renamed = ZuvirPage::placeholder(2);
  renamed.name = "Mine";
  // A name of its own is enough to make a page clearable, even with no bubbles.
  EXPECT_TRUE(renamed.canClear(2));
}

TEST(Lenient, BubbleAndPageListsKeepPositions) {
  // Elements that are not objects become empty slots instead of being skipped. Skipping them would
  // move "b" from index 2 to index 1.
  const auto slots = LenientSlots::read(*Json::parse(
      R"([{"content":{"item":"a"}}, 5, {"content":{"item":"b"}}, "x", null])"));
  ASSERT_TRUE(slots);
  ASSERT_EQ(slots->size(), 5u);
  EXPECT_EQ((*slots)[0].content, Slot::item("a"));
  EXPECT_FALSE((*slots)[1].content);
  EXPECT_EQ((*slots)[2].content, Slot::item("b"));
  EXPECT_FALSE(LenientSlots::read(*Json::parse(R"({"a":1})")));

  // A page that is not an object becomes the placeholder of its position, but an empty object is
  // read as a page with an empty name and no slots.
  const auto pages = LenientPages::read(*Json::parse(R"([{"name":"One","slots":[{"content":{"item":"a"}}]}, "text", {}])"));
  ASSERT_TRUE(pages);
  ASSERT_EQ(pages->size(), 3u);
  EXPECT_EQ((*pages)[0].name, "One");
  EXPECT_EQ((*pages)[1], ZuvirPage::placeholder(1));
  EXPECT_EQ((*pages)[2].name, "");
  EXPECT_TRUE((*pages)[2].slots.empty());

  // "return" is not a list and "bass" is not a known track, so both drop out. The master wheel
  // stays although its one element is unreadable, which leaves two wheels.
  const auto wheels = LegacyTrackWheels::read(*Json::parse(
      R"({"midi":[{"content":{"item":"m"}}],"return":"no","bass":[],"master":[7]})"));
  EXPECT_EQ(wheels.size(), 2u);
  EXPECT_EQ(wheels.at(TrackType::midi)[0].content, Slot::item("m"));
  EXPECT_FALSE(wheels.at(TrackType::master)[0].content);

  // A page writes its smart key only when present.
  ZuvirPage page = ZuvirPage::placeholder(0);
  EXPECT_EQ(Json::write(Codecs::encode(page), Json::Style::compactSorted).find("smartKey"), std::string::npos);
  page.smartKey = "drums";
  EXPECT_EQ(Codecs::decodeZuvirPage(Codecs::encode(page)), page);
}

TEST(ZuvirPage, MigrationOfTheOlderLayout) {
  std::set<std::string> names;
  // The main wheel has no content, so it takes no page and the audio wheel moves up to the first.
  // Placeholders fill the rest.
  const auto audioOnly =
      ZuvirPage::migrated(ZuvirSlot::placeholders(12, "main"), {{TrackType::audio, filledWheel("audio", {"a1"})}}, names);
  ASSERT_EQ(audioOnly.pages.size(), 3u);
  EXPECT_EQ(audioOnly.pages[0].name, "Audio Track");
  EXPECT_EQ(audioOnly.pages[0].id, ZuvirSlot::stableID("page/0"));
  EXPECT_EQ(audioOnly.pages[1], ZuvirPage::placeholder(1));
  EXPECT_TRUE(audioOnly.folders.empty());

  // The set holds folder names already in use. Migration reads it to avoid clashes and adds the
  // names it hands out.
  names = {"Return Track"};
  auto master = filledWheel("master", {"x", "y", "x"});
  // A smart bubble is no item, so it does not reach the folder made from this wheel; the repeated
  // "x" is listed once there.
  master.push_back(ZuvirSlot{UUID::random(), Slot::smart(SmartZuvir::recents), std::nullopt});
  const auto main = filledWheel("main", {"m"});
  // Five filled wheels compete for three pages. Main, MIDI and audio get them; return and master
  // become folders.
  const auto all = ZuvirPage::migrated(main,
                                       {{TrackType::midi, filledWheel("midi", {"i"})},
                                        {TrackType::audio, filledWheel("audio", {"a"})},
                                        {TrackType::returnTrack, filledWheel("return", {"r1", "r2"})},
                                        {TrackType::master, master}},
                                       names);
  EXPECT_EQ(all.pages[0].name, "Page 1");
  EXPECT_EQ(all.pages[0].slots[0].id, main[0].id);  // bubbles kept as they were
  EXPECT_EQ(all.pages[1].name, "MIDI Track");
  EXPECT_EQ(all.pages[2].name, "Audio Track");
  ASSERT_EQ(all.folders.size(), 2u);
  EXPECT_EQ(all.folders[0].name, "Return Track 2");
  EXPECT_EQ(all.folders[0].items, (std::vector<std::string>{"r1", "r2"}));
  EXPECT_EQ(all.folders[0].id, ZuvirSlot::stableID("track-folder/return"));
  EXPECT_EQ(all.folders[1].name, "Main Track");
  EXPECT_EQ(all.folders[1].items, (std::vector<std::string>{"x", "y"}));
  EXPECT_TRUE(names.contains("Return Track 2") && names.contains("Main Track"));
}

TEST(ZuvirConfig, PageIndexes) {
  EXPECT_EQ(ZuvirConfig::clampedPage(std::nullopt), 0);
  EXPECT_EQ(ZuvirConfig::clampedPage(-4), 0);
  EXPECT_EQ(ZuvirConfig::clampedPage(9), 2);
  // The start is clamped before the step: 7 becomes 2, and 2 + 1 wraps to 0. Wrapping 7 + 1
  // directly would give 2.
  EXPECT_EQ(ZuvirConfig::page(7, 1), 0);
  EXPECT_EQ(ZuvirConfig::page(0, -1), 2);
  EXPECT_EQ(ZuvirConfig::page(1, 1), 2);
  // Steps longer than a full round wrap too: 1 - 7 = -6, a multiple of 3, lands on 0.
  EXPECT_EQ(ZuvirConfig::page(1, -7), 0);
}

TEST(SwipePager, GesturesAndWheelBursts) {
  using P = SwipePager::Phase;
  struct Step {
    double dx, dy;
    P phase;
    double at;
    // The page step expected from this event; empty means no flip. Travel to the right gives -1,
    // to the left 1.
    std::optional<int> want;
  };
  // In the first run travel adds up to 10, 20, 30, so the third event flips. The next 30 and the
  // momentum that follows are ignored until a new gesture begins. In the last run, a last-event
  // time that simply started at 0 would wrongly swallow the event at 0.1.
  const std::vector<std::vector<Step>> runs = {
      // A swipe flips once, on the event that passes 24 points.
      {{10, 0, P::began, 0, {}}, {10, 0, P::changed, 0.1, {}}, {10, 0, P::changed, 0.2, -1}, {30, 0, P::changed, 0.3, {}},
       {0, 0, P::ended, 0.4, {}}, {-40, 0, P::momentum, 0.5, {}}, {-30, 0, P::began, 1, 1}},
      // Travel 30 against drift 25 is not dominant enough.
      {{10, 10, P::began, 0, {}}, {20, 15, P::changed, 0.1, {}}},
      // Wheel clicks: a burst flips once; a pause of more than 0.35 s flips again.
      {{-3, 0, P::none, 10, 1}, {-3, 0, P::none, 10.2, {}}, {-3, 0, P::none, 10.7, 1}, {3, 5, P::none, 20, {}},
       {3, 0, P::none, 10.9, {}}},
      // The very first wheel event flips even when stamped close to 0.
      {{3, 0, P::none, 0.1, -1}, {3, 0, P::none, 0.2, {}}},
  };
  for (std::size_t r = 0; r < runs.size(); ++r) {
    SwipePager pager;
    for (std::size_t i = 0; i < runs[r].size(); ++i) {
      const auto& s = runs[r][i];
      EXPECT_EQ(pager.feed(s.dx, s.dy, s.phase, s.at), s.want) << "run " << r << " step " << i;
    }
  }
  SwipePager pager;
  pager.feed(-3, 0, P::none, 10);
  pager.feed(3, 5, P::none, 30);  // mostly vertical: the time is not taken
  EXPECT_EQ(pager.lastZuvir, 10);
}

TEST(DebugFlags, FlagsAndPreviewSizes) {
  // Adding or removing a flag means updating these two counts.
  EXPECT_EQ(DebugFlags::names().size(), 19u);
  EXPECT_EQ(DebugFlags::realFolderFlags().size(), 12u);
  EXPECT_TRUE(DebugFlags::present({"/bin/zuvir", "--demo-anything"}));
  // "--page" makes this true, since "--docked" does not count by itself.
  EXPECT_TRUE(DebugFlags::present({"/bin/zuvir", "--docked", "--page"}));
  EXPECT_FALSE(DebugFlags::present({"/bin/zuvir", "--docked"}));
  EXPECT_FALSE(DebugFlags::present({"--demo"}));  // the program's path is not an argument
  EXPECT_TRUE(DebugFlags::usesDemoFolder({"/bin/zuvir", "--hands-off"}));
  // The demo flags match by prefix, so no hyphen is needed after "--demo".
  EXPECT_TRUE(DebugFlags::usesDemoFolder({"/bin/zuvir", "--demox"}));
  EXPECT_FALSE(DebugFlags::usesDemoFolder({"/bin/zuvir", "--library"}));
  EXPECT_FALSE(DebugFlags::usesDemoFolder({"/bin/zuvir"}));

  using Size = std::optional<std::pair<int, int>>;
  // Widths start at 100 (99 fails) and heights end at 10000 (10001 fails). Both parts must be
  // whole numbers with a single x or X between them.
  const std::pair<const char*, Size> cases[] = {
      {"1200x800", std::pair{1200, 800}}, {"1200X800", std::pair{1200, 800}}, {"100x10000", std::pair{100, 10000}},
      {"99x800", Size{}},                 {"1200x", Size{}},                  {"1200x800x2", Size{}},
      {"abc", Size{}},                    {"x800", Size{}},                   {"1200x10001", Size{}},
      {"12.5x800", Size{}},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(DebugFlags::dockPreviewSize(text), want) << text;
  EXPECT_EQ(ZuvirVersion::current, "1.0.0");
}
