/*
 * Drives an AppModel whose event loop, running apps, login item, accessibility state and Live
 * script are controlled by the tests. A typical test copies the configuration, edits the copy and
 * hands it back with setConfig, then reads what followed from the files on disk, the names in
 * recorder.calls, the observers' counts or the connection. Delays and timers are stepped with
 * loop.advance, while pumpUntil waits for work whose end has no fixed moment, such as a script's
 * reply. Counters and the recorder are often cleared midway, so an expectation covers just the
 * steps since the last clearing.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <thread>

#include "ModelFixture.hpp"
#include "ZuvirCore/Paths.hpp"
#include "ZuvirPlatform/FakeFileOps.hpp"

using namespace QuorvelleZuvir;
using namespace QuorvelleZuvirTests;
using ZuvirCore::ConfigPart;
using ZuvirCore::Slot;
using ZuvirCore::ZuvirConfig;
using ZuvirCore::ZuvirRef;
namespace Paths = ZuvirCore::Paths;

namespace {

// Matches the hidden name a save creates first, not the final one: for "config.json" a path with
// "/.config.json." in it counts, and a plain "/config.json" does not.
int writesOf(const ZuvirPlatform::FakeFileOps& ops, const std::string& name) {
  int n = 0;
  for (const auto& path : ops.created())
    if (path.find("/." + name + ".") != std::string::npos) ++n;
  return n;
}

using AppModelTest = ModelFixture;

}  // namespace

TEST_F(AppModelTest, CreationWritesBackUnlessAnotherCopyOwnsTheFiles) {
  {
    AppModel& m = make();
    EXPECT_TRUE(std::filesystem::exists(Paths::config()));
    // Compared byte for byte, so the order of the keys and the absence of spaces count as well as
    // the values.
    EXPECT_EQ(slurp(Paths::scriptSettings()),
              R"({"core_presets":true,"packs":false,"places":false,"user_library":false})");
    EXPECT_EQ(m.connection.get(), LiveConnection::notRunning());
  }
  // The first model goes before its files do. Whatever exists after the second make() can then
  // only be the second model's work.
  model.reset();
  std::filesystem::remove(Paths::config());
  std::filesystem::remove(Paths::scriptSettings());
  Options stoodDown;
  stoodDown.createStoodDown = true;
  make(stoodDown);
  EXPECT_FALSE(std::filesystem::exists(Paths::config()));
  EXPECT_FALSE(std::filesystem::exists(Paths::scriptSettings()));
  EXPECT_TRUE(model->stoodDown());
}

TEST_F(AppModelTest, RapidChangesSaveOnceAfterTheLast) {
  AppModel& m = make();
  // Installed after make(), so the write at creation is not among those counted below.
  ZuvirPlatform::FakeFileOps ops;
  ZuvirPlatform::ScopedFileOps scoped(ops);
  // Changes fall 100 ms apart, less than the save delay, so each one puts the save off again. The
  // loop ends 100 ms after the last change.
  for (int i = 0; i < 10; ++i) {
    ZuvirConfig next = m.config();
    next.recents.insert(next.recents.begin(), "device/" + std::to_string(i));
    m.setConfig(next);
    loop.advance(std::chrono::milliseconds(100));
  }
  loop.advance(std::chrono::milliseconds(190));  // 0.29 s after the last change
  EXPECT_EQ(writesOf(ops, "config.json"), 0);
  // Now 0.31 s after the last change. Nothing was written at 0.29 s, so the delay must run out
  // between the two.
  loop.advance(std::chrono::milliseconds(20));
  m.flushSave();  // waits for the queued write too
  // One write is the delayed save and one is the flush's own: flushSave writes even when no change
  // is waiting.
  EXPECT_EQ(writesOf(ops, "config.json"), 2);
  EXPECT_EQ(ZuvirConfig::load(Paths::config())->recents.front(), "device/9");

  // Storing an equal configuration neither saves nor reacts.
  recorder.calls.clear();
  const int version = m.librarySearchVersion.get();
  m.setConfig(m.config());
  loop.advance(std::chrono::seconds(1));
  m.flushSave();
  EXPECT_EQ(writesOf(ops, "config.json"), 3);  // the flush alone
  EXPECT_TRUE(recorder.calls.empty());
  EXPECT_EQ(m.librarySearchVersion.get(), version);
}

TEST_F(AppModelTest, ConfigurationChangesReactInOrder) {
  // Pong 5 is the reply of a current script, yet the table below expects the script to hear
  // nothing at all. Only the core presets change at the end reaches it.
  auto script = answering(pong(5));
  AppModel& m = make();
  int settingsCalls = 0;
  m.onSettingsChange = [&](const auto&, const auto&) { ++settingsCalls; };
  const auto placed = [](ZuvirConfig& c) { c.assign(Slot::item("device/Operator"), 0, ZuvirRef::page(0)); };
  struct Case {
    const char* what;
    std::function<void(ZuvirConfig&)> change;
    std::vector<std::string> reactions;
    bool settings;
  };
  // The rows build on one another, since each change is applied to the configuration the row
  // before it left. "grouping on" is a change only because "grouping off" ran just before, so
  // reordering rows can turn one into a change that does nothing.
  const Case cases[] = {
      {"accent only", [](ZuvirConfig& c) { c.settings.accent = ZuvirCore::SlotColor{0.1, 0.2, 0.3}; },
       {"recomputeMissing", "checkPendingImportSoon"}, true},
      {"packs", [](ZuvirConfig& c) { c.settings.includePacks = false; },
       {"scanFiles", "recomputeMissing", "checkPendingImportSoon"}, true},
      {"plug-in format", [](ZuvirConfig& c) { c.settings.preferredPluginFormat = ZuvirCore::PluginFormat::AU; },
       {"rebuild", "recomputeMissing", "checkPendingImportSoon"}, true},
      {"role hints", [](ZuvirConfig& c) { c.itemRoleHints["plugins/x"] = ZuvirCore::ItemRole::effect; },
       {"rebuild", "recomputeMissing"}, false},
      {"picks", [](ZuvirConfig& c) { c.pickedCopies = {"plugins/x"}; },
       {"refreshGrouping(false)", "recomputeMissing"}, false},
      {"placed items", placed, {"refreshGrouping(false)", "recomputeMissing", "checkPendingImportSoon"}, false},
      {"usage", [](ZuvirConfig& c) { c.noteLoaded("device/Operator", "Operator"); }, {"recomputeMissing"}, false},
      {"grouping off", [](ZuvirConfig& c) { c.settings.groupDuplicates = false; },
       {"refreshGrouping(false)", "recomputeMissing", "checkPendingImportSoon"}, true},
      {"grouping on", [](ZuvirConfig& c) { c.settings.groupDuplicates = true; },
       {"refreshGrouping(false)", "recomputeMissing", "checkPendingImportSoon", "seedPicksIfReady"}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    recorder.calls.clear();
    settingsCalls = 0;
    const int version = m.librarySearchVersion.get();
    ZuvirConfig next = m.config();
    c.change(next);
    // Has to be worked out before setConfig: afterwards the model holds next itself and the
    // difference would be empty.
    const auto parts = next.changedParts(m.config());
    m.setConfig(next);
    // Reactions that were queued rather than run inside setConfig must be in the recorder before
    // it is compared.
    loop.runPending();
    EXPECT_EQ(recorder.calls, c.reactions);
    EXPECT_EQ(settingsCalls, c.settings ? 1 : 0);
    // The search version rises by one however many of these parts changed together. The accent row
    // touches none of them and leaves it alone; the usage row raises it once.
    const bool searchInputs = parts.contains(ConfigPart::wheels) || parts.contains(ConfigPart::usage) ||
                              parts.contains(ConfigPart::copies) || parts.contains(ConfigPart::folders);
    EXPECT_EQ(m.librarySearchVersion.get(), version + (searchInputs ? 1 : 0));
  }
  EXPECT_TRUE(script->received().empty());

  // Core presets: Live's script gets its new settings and is asked to rescan.
  ZuvirConfig next = m.config();
  next.settings.includeCorePresets = false;
  m.setConfig(next);
  // Read without running the loop first, so the settings file has to be written before setConfig
  // returns. The request to the script may come later, which is why that one is pumped for.
  EXPECT_EQ(slurp(Paths::scriptSettings()),
            R"({"core_presets":false,"packs":false,"places":false,"user_library":false})");
  pumpUntil([&] { return !script->received().empty(); });
  EXPECT_EQ(script->received().front().command, "scan");
}

TEST_F(AppModelTest, ASlotChangeReachesWheelListenersOnly) {
  AppModel& m = make();
  std::map<ConfigPart, int> heard;
  std::vector<ZuvirCore::Subscription> subs;
  // Every part gets two callbacks, one told before a change and one after it, and both add to the
  // same count. One change to a part therefore shows as 2.
  for (ConfigPart p : ZuvirCore::allConfigParts)
    subs.push_back(m.configPart(p).observe([&heard, p] { ++heard[p]; }, [&heard, p] { ++heard[p]; }));
  int whole = 0;
  subs.push_back(m.configObservable().observe([&](const ZuvirConfig&) { ++whole; }));
  ZuvirConfig next = m.config();
  next.assign(Slot::item("device/Operator"), 3, ZuvirRef::page(1));
  m.setConfig(next);
  // A part enters the map when it is first heard of, so comparing the whole map also proves that
  // no other part was told.
  EXPECT_EQ(heard, (std::map<ConfigPart, int>{{ConfigPart::wheels, 2}}));
  EXPECT_EQ(whole, 1);

  // A listener that stores another change as it hears of one: every part
  // of both changes is told once before and once after.
  heard.clear();
  // This ends by itself: the listener watches the wheels, and noteLoaded alters usage and names,
  // so its own store does not call it again.
  auto reacting = m.configPart(ConfigPart::wheels).observe([&] {
    ZuvirConfig used = m.config();
    used.noteLoaded("device/Operator", "Operator");
    m.setConfig(used);
  });
  next = m.config();
  next.folders.push_back({ZuvirCore::UUID::random(), "Drums", {}, std::nullopt, std::nullopt});
  next.assign(Slot::item("device/Drift"), 4, ZuvirRef::page(1));
  m.setConfig(next);
  // Wheels and folders come from the outer change, usage and names from the nested one. A count of
  // 4 would mean that a part was told again for the other change.
  EXPECT_EQ(heard, (std::map<ConfigPart, int>{{ConfigPart::wheels, 2}, {ConfigPart::folders, 2}, {ConfigPart::usage, 2},
                                             {ConfigPart::names, 2}}));
  // The recent item and the folder both survive, so neither store overwrote the other.
  EXPECT_EQ(m.config().recents.front(), "device/Operator");
  EXPECT_EQ(m.config().folders.size(), 1u);
}

TEST_F(AppModelTest, StoodDownNothingIsWrittenOrPingedAndResumeReloads) {
  auto script = answering(pong(5));
  apps.setApps({live()});
  AppModel& m = make();
  m.start();
  // The start pings twice: once as it first sees this Live run, once of its
  // own. Both are heard before the stand-down is.
  pumpUntil([&] { return m.connection.get().isConnected() && script->received().size() >= 2; });
  const auto pings = script->received().size();

  m.standDown();
  // Taken after standDown, so anything written while standing down belongs to the baseline and
  // only later writes would show.
  const std::string onDisk = slurp(Paths::config());
  ZuvirConfig next = m.config();
  next.recents = {"device/Operator"};
  m.setConfig(next);
  m.pingLive();
  // Six seconds is far beyond the save delay, so a save that had merely been put off would have
  // happened by now.
  loop.advance(std::chrono::seconds(6));
  m.flushSave();
  EXPECT_EQ(slurp(Paths::config()), onDisk);
  EXPECT_EQ(script->received().size(), pings);

  // The other copy wrote meanwhile; resuming takes its file.
  ZuvirConfig theirs = m.config();
  // Differs from the "device/Operator" set while stood down, so finding "device/Drift" after
  // resume proves the value came from the file and not from memory.
  theirs.recents = {"device/Drift"};
  ASSERT_TRUE(theirs.save(Paths::config()));
  recorder.calls.clear();
  m.resume();
  EXPECT_EQ(m.config().recents, std::vector<std::string>{"device/Drift"});
  // Only the two ends of the sequence are fixed: the missing items are worked out first and Live's
  // index is looked at last. What runs in between is left open.
  EXPECT_EQ(recorder.calls.front(), "recomputeMissing");
  EXPECT_EQ(recorder.calls.back(), "reloadLiveIndexIfChanged");
  pumpUntil([&] { return script->received().size() > pings; });
}

TEST_F(AppModelTest, StartRunsItsStepsAndTimers) {
  Options options;
  options.loadSmartCatalog = [] {
    ZuvirCore::SmartCatalog c;
    c.makerAliases["x"] = {"y"};
    return c;
  };
  // Set before the model is made, so the model starts out untrusted and the later grant is a real
  // change.
  accessibility.trusted = false;
  AppModel& m = make(options);
  int granted = 0, ticks = 0;
  m.onAccessibilityGranted = [&] { ++granted; };
  m.onAccessibilityTick = [&] { ++ticks; };
  m.start();
  // Just the first three calls are compared, because more may follow by the time start returns.
  // Building the range needs at least three recorded calls.
  EXPECT_EQ((std::vector<std::string>(recorder.calls.begin(), recorder.calls.begin() + 3)),
            (std::vector<std::string>{"loadCachedFileIndex", "scanFiles", "reloadLiveIndexIfChanged"}));
  // The catalog is awaited through its effect: once a second rebuild has been recorded, the loaded
  // value must already be in place.
  pumpUntil([&] { return std::ranges::count(recorder.calls, "rebuild") == 2; });
  EXPECT_EQ(m.smartCatalog.get().makerAliases.at("x"), std::vector<std::string>{"y"});

  recorder.calls.clear();
  accessibility.trusted = true;
  loop.advance(std::chrono::milliseconds(1500));
  EXPECT_EQ(recorder.calls, std::vector<std::string>{"reloadLiveIndexIfChanged"});
  EXPECT_TRUE(m.accessibilityGranted.get());
  // Second tick with the permission unchanged. The tick callback runs again, but the granted one
  // stays at 1 because it answers the switch from untrusted to trusted.
  loop.advance(std::chrono::milliseconds(1500));
  EXPECT_EQ(granted, 1);
  EXPECT_EQ(ticks, 2);
}

TEST_F(AppModelTest, PingRepliesSetTheConnection) {
  auto script = answering(pong(4));
  apps.setApps({live()});
  AppModel& m = make();
  int changes = 0;
  auto sub = m.connection.observe([&](const LiveConnection&) { ++changes; });
  m.start();
  pumpUntil([&] { return m.connection.get().kind == LiveConnection::Kind::outdatedScript; });

  script->setHandler(reply(pong(5, true)));
  // Drops the changes that start caused, leaving just those of the two pings below.
  changes = 0;
  // Both replies are equal. The first turns outdatedScript into connected, and the second leaves
  // the connection as it was, so observers hear one change.
  for (int i = 0; i < 2; ++i) {
    bool done = false;
    m.ping(5, false, [&] { done = true; });
    pumpUntil([&] { return done; });
  }
  EXPECT_EQ(m.connection.get().kind, LiveConnection::Kind::connected);
  EXPECT_EQ(changes, 1);
  EXPECT_TRUE(m.hasSelectedDevice.get());
  // Counted since the model was made, so neither the outdated reply nor the repeated one may ask
  // for the waiting load; becoming connected does.
  EXPECT_EQ(std::ranges::count(recorder.calls, "takeWaitingLoad"), 1);

  // A missed ping keeps a live connection.
  script->setHandler(silent());
  bool done = false;
  // The short limit of 0.05 makes the unanswered ping end quickly; its callback runs on a timeout
  // as well as on a reply.
  m.ping(0.05, false, [&] { done = true; });
  pumpUntil([&] { return done; });
  EXPECT_TRUE(m.connection.get().isConnected());
  EXPECT_FALSE(m.liveBusy());

  // Denied, then a timeout without a connection: Live is taken to be busy.
  script->setHandler([](const auto&) -> std::optional<std::string> { return "denied"; });
  done = false;
  m.ping(5, false, [&] { done = true; });
  pumpUntil([&] { return done; });
  EXPECT_EQ(m.connection.get(), LiveConnection::denied());
  // A refusal also takes back the selected device that the earlier pong had reported.
  EXPECT_FALSE(m.hasSelectedDevice.get());
  script->setHandler(silent());
  for (const bool keep : {true, false}) {
    done = false;
    m.ping(0.05, keep, [&] { done = true; });
    pumpUntil([&] { return done; });
  }
  // The same silence that left a connected model alone ends in noScript here, because the refusal
  // had already ended the connection.
  EXPECT_EQ(m.connection.get(), LiveConnection::noScript());
  EXPECT_TRUE(m.liveBusy());

  // Quitting Live shows it at once.
  apps.setApps({});
  // No pumping in between: the model must follow the list of apps before setApps returns, and drop
  // the busy state with it.
  EXPECT_EQ(m.connection.get(), LiveConnection::notRunning());
  EXPECT_FALSE(m.liveBusy());
  EXPECT_FALSE(m.liveRunning.get());
}

TEST_F(AppModelTest, FrontmostLiveIsTold) {
  AppModel& m = make();
  std::vector<bool> told;
  m.onFrontmostChange = [&](bool front) { told.push_back(front); };
  m.start();
  apps.setApps({live(), app(7, "org.other")});
  apps.setFrontmost(42);
  apps.setFrontmost(7);
  // Exactly two entries, so neither start nor the new list of apps reports anything by itself.
  // Process 42 is Live, and 7 is the other app.
  EXPECT_EQ(told, (std::vector<bool>{true, false}));
  EXPECT_FALSE(m.liveFrontmost.get());
}

TEST_F(AppModelTest, AKeyThatCannotBeSavedMeansNoScriptUntilItCan) {
  auto script = answering(pong(5));
  apps.setApps({live()});
  ZuvirPlatform::FakeFileOps ops;
  ops.fail(ZuvirPlatform::FakeFileOps::Op::open, EACCES, "live-token", 0);
  {
    // The failure lasts as long as this inner block. The ops object is declared outside it because
    // it has to outlive the scope that uses it.
    ZuvirPlatform::ScopedFileOps scoped(ops);
    AppModel& m = make();
    m.start();
    loop.runPending();
    EXPECT_EQ(m.connection.get(), LiveConnection::noScript());
    EXPECT_EQ(m.lastError.get(), std::string(AppModel::keySentence));
  }
  // Opening files works again from here, so the same model can save its key and connect without
  // being made anew.
  model->pingLive();
  pumpUntil([&] { return model->connection.get().isConnected(); });
  EXPECT_EQ(model->lastError.get(), std::nullopt);
  // One message in all, this last ping: without a saved key, start sent the script nothing.
  EXPECT_EQ(script->received().size(), 1u);
}

TEST_F(AppModelTest, ScriptStateReadsGiveWayToInstalls) {
  dir.mkdir("home/Music/Ableton/User Library");
  AppModel& m = make();
  m.refreshScriptState();
  pumpUntil([&] { return !loop.idle(); }, /*run=*/false);  // the read is done, its result waits
  m.installScript();
  EXPECT_EQ(m.scriptState.get(), ScriptInstaller::State::installed);
  // Delivers the result that was read before the install. It is out of date by now and must not
  // replace the installed state.
  loop.runPending();
  EXPECT_EQ(m.scriptState.get(), ScriptInstaller::State::installed);
  EXPECT_EQ(m.lastError.get(), std::nullopt);

  m.removeScript();
  EXPECT_EQ(m.scriptState.get(), ScriptInstaller::State::notInstalled);
}

TEST_F(AppModelTest, OpenAtLogin) {
  AppModel& m = make();
  m.setOpenAtLogin(true);
  EXPECT_TRUE(m.openAtLogin());
  login.refuse = true;
  m.setOpenAtLogin(false);
  // After a refusal the getter still tells how things stand, not what was asked for.
  EXPECT_TRUE(m.openAtLogin());
  EXPECT_EQ(m.lastError.get(), "Couldn't turn off Open at Login. Try again in your desktop's settings.");
}

TEST_F(AppModelTest, SlotTitlesAndTheWheelSize) {
  AppModel& m = make();
  ZuvirConfig c = m.config();
  ZuvirCore::ZuvirFolder drums{ZuvirCore::UUID::random(), "Drums", {}, std::nullopt, std::nullopt};
  c.folders.push_back(drums);
  // This id is in no library here, so its title and its role can only come from the remembered
  // name and the hint.
  c.names["device/Gone"] = "Old Name";
  c.itemRoleHints["device/Gone"] = ZuvirCore::ItemRole::effect;
  // Fills indexes 0 to 11 although the wheel will show 8, so that slots() has something to cut
  // off.
  for (int i = 0; i < 12; ++i) c.assign(Slot::item("device/" + std::to_string(i)), i, ZuvirRef::page(0));
  c.settings.zuvirSize = 8;
  m.setConfig(c);

  struct Case {
    std::optional<Slot> slot;
    std::string title;
  };
  const Case cases[] = {
      {std::nullopt, "Empty"},
      {Slot::folder(drums.id), "Drums"},
      {Slot::folder(ZuvirCore::UUID::random()), "Folder"},
      {Slot::smart(ZuvirCore::SmartZuvir::goTos), "Go-Tos"},
      {Slot::smart(ZuvirCore::SmartZuvir::recents), "Recents"},
      {Slot::item("device/Gone"), "Old Name"},
  };
  for (const auto& [slot, title] : cases) EXPECT_EQ(m.slotTitle(slot), title);
  EXPECT_EQ(m.item("device/Gone").role, ZuvirCore::ItemRole::effect);
  // Page 0 has 12 filled slots and is cut to 8; page 1 has none and is padded to 8. The length
  // follows the setting, not the content.
  EXPECT_EQ(m.slots(ZuvirRef::page(0)).size(), 8u);
  EXPECT_EQ(m.slots(ZuvirRef::page(1)).size(), 8u);

  // Assigning remembers the name; a face goes to the item or the folder.
  m.assign(Slot::item("device/Gone"), 2, ZuvirRef::page(1));
  EXPECT_EQ(m.config().page(1).slots[2].content, Slot::item("device/Gone"));
  m.setFace(*ZuvirCore::BubbleFace::textFrom("Hi"), Slot::item("device/Gone"));
  m.setFace(*ZuvirCore::BubbleFace::textFrom("Kit"), Slot::folder(drums.id));
  EXPECT_EQ(m.config().itemFaces.at("device/Gone"), *ZuvirCore::BubbleFace::textFrom("Hi"));
  EXPECT_EQ(m.config().folder(drums.id)->face, *ZuvirCore::BubbleFace::textFrom("Kit"));
  // No face removes the entry altogether, so the item goes back to the default face.
  m.setFace(std::nullopt, Slot::item("device/Gone"));
  EXPECT_FALSE(m.config().itemFaces.contains("device/Gone"));
}
