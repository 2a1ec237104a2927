/*
 * Runs rows of timed presses through ClickDetector and checks which ones complete a double click,
 * and which press is left waiting. A last check covers reset().
 */
#include <gtest/gtest.h>

#include <vector>

#include "ZuvirCore/ClickDetector.hpp"

using ZuvirCore::ClickDetector;

TEST(ClickDetector, PairsPressesCloseInTimeAndPlace) {
  struct Press {
    double time, x, y;
    int count = 1;
  };
  struct Case {
    const char* what;
    std::vector<Press> presses;
    std::vector<bool> completes;
    // The time of the press still waiting for a partner, or nothing once a pair has used it up.
    std::optional<double> pendingAfter;
  } cases[] = {
      {"0.3 s and 5 points apart", {{10, 100, 100}, {10.3, 103, 104}}, {false, true}, std::nullopt},
      {"9 points apart: the second waits", {{10, 100, 100}, {10.3, 109, 100}}, {false, false}, 10.3},
      {"exactly the interval and the distance", {{0, 0, 0}, {0.4, 8, 0}}, {false, true}, std::nullopt},
      {"too late", {{10, 0, 0}, {10.41, 0, 0}}, {false, false}, 10.41},
      {"three quick presses fire once, a fourth again",
       {{1, 0, 0}, {1.1, 0, 0}, {1.2, 0, 0}, {1.3, 0, 0}},
       {false, true, false, true},
       std::nullopt},
      {"the desktop's double click with nothing pending", {{5, 0, 0, 2}}, {true}, std::nullopt},
      {"its count is not looked at while a press waits", {{5, 0, 0}, {5.1, 50, 0, 2}}, {false, false}, 5.1},
  };
  for (const auto& c : cases) {
    // A fresh detector for each row, with limits of 0.4 s and 8 points that still count when met
    // exactly. Offsets of 3 and 4 make a distance of 5, within reach.
    ClickDetector detector(0.4, 8);
    std::vector<bool> got;
    for (const auto& p : c.presses) got.push_back(detector.mouseDown(p.time, p.x, p.y, p.count));
    EXPECT_EQ(got, c.completes) << c.what;
    EXPECT_EQ(detector.lastTime, c.pendingAfter) << c.what;
    // The position follows the latest press, even one that completed a pair.
    EXPECT_EQ(detector.lastX, c.presses.back().x) << c.what;
  }

  ClickDetector detector(0.4, 8);
  detector.mouseDown(1, 0, 0, 1);
  detector.reset();
  EXPECT_FALSE(detector.mouseDown(1.1, 0, 0, 1)) << "reset forgets the first press";
}
