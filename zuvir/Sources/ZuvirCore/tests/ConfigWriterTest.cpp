#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <iterator>
#include <thread>

#include "ZuvirCore/ConfigWriter.hpp"
#include "ZuvirPlatform/FakeFileOps.hpp"
#include "testing/temp_dir.hpp"

using namespace ZuvirCore;
using P = ConfigPart;

namespace {

std::string slurp(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

ZuvirConfig named(const std::string& name) {
  ZuvirConfig c;
  c.names["id"] = name;
  return c;
}

}  // namespace

TEST(ChangedParts, SingleFieldChanges) {
  const ZuvirConfig base;
  struct Case {
    const char* what;
    std::function<void(ZuvirConfig&)> change;
    std::set<ConfigPart> want;
  };
  const Case cases[] = {
      {"nothing", [](ZuvirConfig&) {}, {}},
      {"setupDone", [](ZuvirConfig& c) { c.setupDone = true; }, {}},
      {"zuvirSize", [](ZuvirConfig& c) { c.settings.zuvirSize = 8; }, {P::settings, P::wheels}},
      {"fullNames", [](ZuvirConfig& c) { c.settings.fullNames = true; }, {P::settings, P::looks}},
      {"accent", [](ZuvirConfig& c) { c.settings.accent = SlotColor(0, 0, 0); }, {P::settings, P::looks, P::accent}},
      {"groupDuplicates", [](ZuvirConfig& c) { c.settings.groupDuplicates = false; }, {P::settings, P::copies}},
      {"placementByRole", [](ZuvirConfig& c) { c.settings.placementByRole[ItemRole::midi] = Placement::after; },
       {P::settings, P::placements}},
      {"hotkey", [](ZuvirConfig& c) { c.settings.hotkey = HotkeyChoice::off; }, {P::settings}},
      {"item colour", [](ZuvirConfig& c) { c.itemColors["x"] = SlotColor(1, 0, 0); }, {P::looks}},
      {"recents", [](ZuvirConfig& c) { c.recents = {"a"}; }, {P::usage}},
      {"activePage", [](ZuvirConfig& c) { c.activePage = 2; }, {P::activePage}},
      {"pages", [](ZuvirConfig& c) { c.pages[0].name = "X"; }, {P::wheels}},
      {"folders", [](ZuvirConfig& c) { c.folders.push_back(ZuvirFolder{}); }, {P::folders}},
      {"pickedCopies", [](ZuvirConfig& c) { c.pickedCopies = {"a"}; }, {P::copies}},
      {"pendingImport", [](ZuvirConfig& c) { c.pendingImport = PendingImport(); }, {P::imports}},
      {"startedBlank", [](ZuvirConfig& c) { c.startedBlank = true; }, {P::waitingFill}},
      {"roleHints", [](ZuvirConfig& c) { c.itemRoleHints["a"] = ItemRole::effect; }, {P::roleHints}},
      {"itemPlacements", [](ZuvirConfig& c) { c.itemPlacements["a"] = Placement::before; }, {P::placements}},
      {"a load of a new name", [](ZuvirConfig& c) {
         c.recents = {"a"};
         c.loadCounts["a"] = 1;
         c.names["a"] = "A";
       }, {P::usage, P::names}},
  };
  for (const auto& c : cases) {
    ZuvirConfig now = base;
    c.change(now);
    EXPECT_EQ(now.changedParts(base), c.want) << c.what;
  }
  ZuvirConfig ab = base, ba = base;
  ab.recents = {"a", "b"};
  ba.recents = {"b", "a"};
  EXPECT_EQ(ab.changedParts(ba), std::set<ConfigPart>{P::usage});
}

TEST(ConfigWriter, WritesInCallOrderAndSaveNowWaits) {
  testing_support::TempDir tmp;
  const auto url = tmp / "support/config.json";
  ZuvirPlatform::FakeFileOps fake;
  ZuvirPlatform::ScopedFileOps scoped(fake);
  fake.delayWrites(std::chrono::milliseconds(30));

  // Watch the file while the writer works: it never goes back to an older value.
  std::atomic<bool> watching{true};
  std::atomic<bool> wentBack{false};
  std::thread watcher([&] {
    int last = -1;
    while (watching) {
      const std::string text = slurp(url);
      for (int i = 0; i < 4; ++i) {
        if (text.find(std::string("\"") + "ABCD"[i] + "\"") == std::string::npos) continue;
        if (i < last) wentBack = true;
        last = i;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  });
  {
    ConfigWriter writer(url);
    writer.save(named("A"));
    writer.save(named("B"));
    writer.save(named("C"));
    writer.saveNow(named("D"));
    EXPECT_NE(slurp(url).find("\"D\""), std::string::npos);
    watching = false;
    watcher.join();
    EXPECT_FALSE(wentBack);
    writer.save(named("A"));  // still queued when the writer goes: finished first
  }
  EXPECT_NE(slurp(url).find("\"A\""), std::string::npos);

  // A failed write is dropped; the previous file stays.
  fake.delayWrites(std::chrono::milliseconds(0));
  fake.fail(ZuvirPlatform::FakeFileOps::Op::rename, EIO);
  ConfigWriter writer(url);
  writer.saveNow(named("B"));
  EXPECT_NE(slurp(url).find("\"A\""), std::string::npos);
}
