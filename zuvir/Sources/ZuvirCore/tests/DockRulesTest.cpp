#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ZuvirCore/DockPanelClose.hpp"
#include "ZuvirCore/DockRules.hpp"

using namespace ZuvirCore;

namespace {

constexpr std::int32_t mainPID = 700;

ListedWindow window(Rect bounds, bool onScreen = true, double alpha = 1.0, int layer = 0, std::int32_t pid = mainPID) {
  return ListedWindow{pid, layer, bounds, onScreen, alpha};
}

}  // namespace

TEST(DockTarget, ChoosesTheLargestVisibleOrdinaryWindow) {
  const Rect big{10, 20, 1200, 800}, small{0, 0, 300, 300}, square{5, 5, 200, 200};
  struct Case {
    const char* name;
    std::vector<ListedWindow> windows;
    DockTarget expected;
  };
  const std::vector<Case> cases = {
      {"nothing", {}, DockTarget::missing()},
      {"too narrow or too low", {window({0, 0, 199, 400}), window({0, 0, 400, 199})}, DockTarget::missing()},
      {"200 x 200 is enough", {window({0, 0, 199, 400}), window(square)}, DockTarget::onScreen(square)},
      {"another process, another layer", {window(big, true, 1, 0, 9), window(big, true, 1, 3)}, DockTarget::missing()},
      {"only minimised", {window(big, false)}, DockTarget::offScreen()},
      {"transparent counts as hidden", {window(big, true, 0.0)}, DockTarget::offScreen()},
      {"largest wins", {window(small), window(big), window(square)}, DockTarget::onScreen(big)},
      {"a hidden larger one is passed over", {window(big, false), window(small)}, DockTarget::onScreen(small)},
      {"equal areas: the front one", {window({1, 1, 400, 300}), window({2, 2, 300, 400})},
       DockTarget::onScreen({1, 1, 400, 300})},
  };
  for (const auto& c : cases) EXPECT_EQ(DockTarget::find(mainPID, c.windows), c.expected) << c.name;
  EXPECT_EQ(DockTarget::onScreen(big).bounds(), big);
  EXPECT_EQ(DockTarget::offScreen().bounds(), std::nullopt);
}

TEST(DockFollow, SettlesAfterTheWindowStopsChanging) {
  using A = DockFollow::Action;
  const Rect at{100, 100, 1200, 800}, moved{130, 100, 1200, 800};
  DockFollow follow;
  struct Step {
    Rect bounds;
    double now;
    A expected;
    bool settling;
  };
  const std::vector<Step> steps = {
      {at, 1.00, A::show(at), false},  // first sight places at once
      {at, 1.05, A::none(), false},
      {{100.4, 100, 1200, 800}, 1.10, A::none(), false},  // 0.4 points is the same
      {moved, 2.00, A::hide(), true},
      {{160, 100, 1200, 800}, 2.05, A::none(), true},  // still moving: the wait restarts
      {{160, 100, 1200, 800}, 2.15, A::none(), true},
      {{160, 100, 1200, 800}, 2.20, A::show({160, 100, 1200, 800}), false},
      {{160, 100, 1200, 800}, 2.25, A::none(), false},
      {{160, 100.5, 1200, 800}, 3.00, A::hide(), true},  // half a point is a change
  };
  for (const auto& s : steps) {
    EXPECT_EQ(follow.observe(s.bounds, s.now), s.expected) << "at " << s.now;
    EXPECT_EQ(follow.isSettling(), s.settling) << "at " << s.now;
  }
  follow.reset();
  EXPECT_FALSE(follow.isSettling());
  EXPECT_EQ(follow.observe(at, 4.0), A::show(at));

  EXPECT_TRUE(DockFollow::same({0, 0, 10, 10}, {0.49, -0.49, 10.49, 9.51}));
  EXPECT_FALSE(DockFollow::same({0, 0, 10, 10}, {0, 0, 10, 10.5}));
}

TEST(DockGoneWatch, GoneAfterHalfASecondMissing) {
  DockGoneWatch gone;
  EXPECT_FALSE(gone.observe(false, 10.0));
  EXPECT_FALSE(gone.observe(false, 10.4));
  EXPECT_TRUE(gone.observe(false, 10.5));

  DockGoneWatch back;
  EXPECT_FALSE(back.observe(false, 10.0));
  EXPECT_FALSE(back.observe(true, 10.3));  // present in between starts the count again
  EXPECT_FALSE(back.observe(false, 10.5));
  EXPECT_FALSE(back.observe(false, 10.9));
  EXPECT_TRUE(back.observe(false, 11.0));
}

TEST(DockGeometry, PanelFrameAndCentring) {
  const DockInset inset{16, 16, 16};
  // A window 100 points below the top of a 1000-point-high primary screen.
  EXPECT_EQ(DockGeometry::panelFrame({50, 100, 1200, 800}, inset, 106, 1000), (Rect{66, 116, 1168, 678}));
  // Narrower than its insets and lower than its top offset: no negative sizes.
  const Rect tiny = DockGeometry::panelFrame({0, 0, 20, 100}, inset, 106, 1000);
  EXPECT_EQ(tiny.width, 0);
  EXPECT_EQ(tiny.height, 0);

  const Rect area{100, 200, 800, 600};
  EXPECT_EQ(DockGeometry::centered({400, 300}, area), (Rect{300, 350, 400, 300}));
  // Larger than the area: left edges and top edges line up.
  EXPECT_EQ(DockGeometry::centered({1000, 700}, area), (Rect{100, 100, 1000, 700}));
}

TEST(DockVisibility, ShowsOnlyWhenEverythingAllows) {
  constexpr std::int32_t own = 42;
  struct Case {
    bool docked;
    std::optional<std::int32_t> front;
    bool onScreen, settling, zuvirOpen, expected;
  };
  const std::vector<Case> cases = {
      {true, mainPID, true, false, false, true}, {true, own, true, false, false, true},
      {false, mainPID, true, false, false, false}, {true, 9, true, false, false, false},
      {true, std::nullopt, true, false, false, false}, {true, mainPID, false, false, false, false},
      {true, mainPID, true, true, false, false}, {true, own, true, false, true, false},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const auto& c = cases[i];
    EXPECT_EQ(DockVisibility::shouldShow(c.docked, c.front, mainPID, own, c.onScreen, c.settling, c.zuvirOpen),
              c.expected)
        << "case " << i;
  }
}

TEST(DockLayout, ColumnWidths) {
  EXPECT_TRUE(DockLayout::sidebarCollapsed(1039));
  EXPECT_FALSE(DockLayout::sidebarCollapsed(1040));

  struct Case {
    std::optional<double> width;
    bool sidebar;
    double expected;
  };
  const std::vector<Case> cases = {
      {1200, true, 480}, {900, true, 289}, {700, true, 280}, {std::nullopt, true, 480}, {700, false, 389},
  };
  for (const auto& c : cases)
    EXPECT_EQ(DockLayout::zuvirColumnMin(c.width, c.sidebar), c.expected) << c.width.value_or(-1);

  // Where the wheel column is not held at its limits the content fits the width exactly.
  EXPECT_EQ(DockLayout::contentMinWidth(700), 700);
  EXPECT_EQ(DockLayout::contentMinWidth(1200), 1091);
  EXPECT_EQ(DockLayout::contentMinWidth(1040), 1040);
  EXPECT_EQ(DockLayout::contentMinWidth(400), 591);

  EXPECT_EQ(DockLayout::pageBarWidth(-5), 0);
  EXPECT_EQ(DockLayout::pageBarWidth(300), 300);
  EXPECT_EQ(DockLayout::pageBarWidth(500), 420);
}

TEST(DockCloseGuard, ClosingUndocksAndNeverCloses) {
  std::vector<std::string> reasons;
  const DockCloseGuard guard([&](std::string_view r) { reasons.emplace_back(r); });
  EXPECT_FALSE(guard.windowShouldClose());
  EXPECT_FALSE(guard.windowShouldClose());
  EXPECT_EQ(reasons, (std::vector<std::string>{"close", "close"}));
}
