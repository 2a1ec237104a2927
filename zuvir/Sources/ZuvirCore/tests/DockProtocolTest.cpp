#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "ZuvirCore/DockProtocol.hpp"

using namespace ZuvirCore;
using Kind = DockProtocol::DecodeError::Kind;

TEST(DockProtocol, GoldenLinesDecodeAndEncodeBackByteForByte) {
  std::ifstream in(std::string(QUORVELLE_TEST_DATA) + "/dock_lines.txt");
  ASSERT_TRUE(in);
  std::string row;
  int lines = 0;
  while (std::getline(in, row)) {
    if (row.empty() || row[0] == '#') continue;
    ++lines;
    const auto tab = row.find('\t');
    ASSERT_NE(tab, std::string::npos) << row;
    const std::string direction = row.substr(0, tab), line = row.substr(tab + 1) + "\n";
    if (direction == "to-helper") {
      const auto m = ToHelper::decode(line);
      ASSERT_TRUE(m) << line;
      EXPECT_EQ(m->encodedLine(), line);
    } else {
      ASSERT_EQ(direction, "from-helper");
      const auto m = FromHelper::decode(line);
      ASSERT_TRUE(m) << line;
      EXPECT_EQ(m->encodedLine(), line);
    }
  }
  EXPECT_GT(lines, 0);
}

TEST(DockProtocol, WhatTheWheelProgramWrites) {
  const DockStatus none;
  EXPECT_EQ(FromHelper(FromHelper::Status{none}).encodedLine(),
            R"({"status":{"accessibility":null,"live":null,"script":null,"setupDone":null,"standDown":null},"type":"status"})"
            "\n");
  const FromHelper hello(FromHelper::Hello{"1.0", 1, "/A b/Z.app", DockStatus{true, "current", "connected", true, {}},
                                           std::nullopt, std::nullopt});
  EXPECT_EQ(hello.encodedLine().find("build"), std::string::npos) << "no build key at all";
  EXPECT_EQ(hello.encodedLine().find("pid"), std::string::npos);
  EXPECT_NE(hello.encodedLine().find(R"("bundlePath":"/A b/Z.app")"), std::string::npos) << "slashes as they are";
  EXPECT_EQ(FromHelper::decode(hello.encodedLine()), hello);
  EXPECT_EQ(FromHelper(FromHelper::Undocked{"esc"}).encodedLine(), "{\"reason\":\"esc\",\"type\":\"undocked\"}\n");
}

TEST(DockProtocol, ReadingIsStrictAboutWhatItNeeds) {
  using Dock = ToHelper::Dock;
  struct Case {
    const char* line;
    std::optional<ToHelper> want;  // none: dropped
    std::optional<Kind> error = std::nullopt;
  };
  const Case cases[] = {
      {R"({"type":"dock","inset":{"left":1,"right":2,"bottom":3}})", std::nullopt, Kind::malformed},
      {R"({"type":"dock","inset":{"left":1,"right":2,"bottom":3},"topOffset":4})", ToHelper(Dock{{1, 2, 3}, 4})},
      {R"({"topOffset":4.5,"inset":{"bottom":3,"right":2.25,"left":1},"type":"dock"})", ToHelper(Dock{{1, 2.25, 3}, 4.5})},
      {R"({"type":"dock","inset":{"left":1,"right":2},"topOffset":4})", std::nullopt, Kind::malformed},
      {R"({"type":"dock","inset":{"left":1,"right":"2","bottom":3},"topOffset":4})", std::nullopt, Kind::malformed},
      {R"({"type":"dock","inset":null,"topOffset":4})", std::nullopt, Kind::malformed},
      {R"({"type":"open","window":"about"})", std::nullopt, Kind::malformed},
      {R"({"type":"open","window":"setup"})", ToHelper(ToHelper::Open{DockWindow::setup})},
      {R"({"type":"Open","window":"setup"})", std::nullopt, Kind::unknownType},
      {R"({"type":"status","extra":[1,2]})", ToHelper(ToHelper::Status{})},
      {R"({"type":"quit","pid":"x"})", ToHelper(ToHelper::Quit{})},
      {R"({"type":"hello","version":"2","protocol":1,"pid":2147483647,"bundlePath":"/Q.app"})",
       ToHelper(ToHelper::Hello{"2", 1, 2147483647, "/Q.app"})},
      {R"({"bundlePath":"/Q.app","pid":-2147483648,"protocol":1,"version":"2","type":"hello"})",
       ToHelper(ToHelper::Hello{"2", 1, -2147483648, "/Q.app"})},
      {R"({"type":"hello","version":"2","protocol":1,"pid":2147483648,"bundlePath":"/Q.app"})", std::nullopt,
       Kind::malformed},
      {R"({"type":"hello","version":"2","protocol":1,"pid":1.5,"bundlePath":"/Q.app"})", std::nullopt, Kind::malformed},
      {R"({"type":"hello","version":"2","protocol":1,"pid":7,"bundlePath":null})", std::nullopt, Kind::malformed},
      {R"({"type":"hello","version":"2","pid":7,"bundlePath":"/Q.app"})", std::nullopt, Kind::malformed},
      {R"({"type":"bye"})", std::nullopt, Kind::unknownType},
      {R"({"type":7})", std::nullopt, Kind::malformed},
      {R"([{"type":"quit"}])", std::nullopt, Kind::malformed},
      {"", std::nullopt, Kind::malformed},
      {"{\"type\":\"quit\"", std::nullopt, Kind::malformed},
  };
  for (const auto& c : cases) {
    const auto got = ToHelper::decode(c.line);
    if (c.want) {
      EXPECT_EQ(got, *c.want) << c.line;
    } else {
      ASSERT_FALSE(got) << c.line;
      EXPECT_EQ(got.error().kind(), *c.error) << c.line;
    }
  }
  EXPECT_EQ(ToHelper::decode(R"({"type":"Open"})").error(), DockProtocol::DecodeError(Kind::unknownType, "Open"));
}

TEST(DockProtocol, TheMainProgramsReaderTakesOptionalKeysAsAbsent) {
  struct Case {
    const char* line;
    std::optional<FromHelper> want;
  };
  const Case cases[] = {
      {R"({"type":"status","status":{}})", FromHelper(FromHelper::Status{})},
      {R"({"type":"status","status":{"live":"denied","setupDone":null}})",
       FromHelper(FromHelper::Status{DockStatus{std::nullopt, std::nullopt, "denied", std::nullopt, std::nullopt}})},
      {R"({"type":"status","status":{"setupDone":"yes"}})", std::nullopt},
      {R"({"type":"status"})", std::nullopt},
      {R"({"type":"hello","version":"1","protocol":1,"bundlePath":"/Z.app","status":{},"pid":null,"build":null})",
       FromHelper(FromHelper::Hello{"1", 1, "/Z.app", {}, std::nullopt, std::nullopt})},
      {R"({"type":"hello","version":"1","protocol":1,"bundlePath":"/Z.app","status":{},"pid":9,"build":"3"})",
       FromHelper(FromHelper::Hello{"1", 1, "/Z.app", {}, 9, "3"})},
      {R"({"type":"hello","version":"1","protocol":1,"bundlePath":"/Z.app","pid":9})", std::nullopt},
      {R"({"type":"docked","window":"settings"})", FromHelper(FromHelper::Docked{DockWindow::settings})},
      {R"({"type":"undocked"})", std::nullopt},
      {R"({"type":"quit"})", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto got = FromHelper::decode(c.line);
    if (c.want) {
      EXPECT_EQ(got, *c.want) << c.line;
    } else {
      EXPECT_FALSE(got) << c.line;
    }
  }
}

TEST(DockProtocol, LineLimit) {
  // {"type":"status","x":"…"} padded to exactly the limit.
  const std::string head = R"({"type":"status","x":")", tail = "\"}";
  const std::string longest = head + std::string(DockProtocol::maxLine - head.size() - tail.size(), 'a') + tail;
  ASSERT_EQ(longest.size(), DockProtocol::maxLine);
  EXPECT_TRUE(ToHelper::decode(longest + "\n"));
  EXPECT_EQ(DockProtocol::type(longest).value_or(""), "status");
  const std::string over = head + "a" + longest.substr(head.size());
  EXPECT_EQ(ToHelper::decode(over + "\n").error(), DockProtocol::DecodeError(Kind::tooLong));
  EXPECT_EQ(FromHelper::decode(over).error(), DockProtocol::DecodeError(Kind::tooLong));
}
