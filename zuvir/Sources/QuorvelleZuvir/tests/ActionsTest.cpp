#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "ModelFixture.hpp"
#include "QuorvelleZuvir/Alerts.hpp"
#include "ZuvirCore/LiveClient.hpp"
#include "ZuvirCore/Paths.hpp"
#include "ZuvirCore/PluginBundles.hpp"
#include "ZuvirCore/Text.hpp"

using namespace QuorvelleZuvir;
using namespace QuorvelleZuvirTests;
using ZuvirCore::ItemKind;
using ZuvirCore::LaunchItem;
using ZuvirCore::Slot;
using ZuvirCore::SlotColor;
using ZuvirCore::UUID;
using ZuvirCore::ZuvirConfig;
using ZuvirCore::ZuvirRef;
namespace Paths = ZuvirCore::Paths;

namespace {

using Toasts = ShownToasts;

// The upkeep's hand-overs this file is about go back to the model.
struct Forward final : ModelReactions {
  AppModel* model = nullptr;
  int rebuilds = 0;
  // False: Live's index is never read (its read hangs on the drive).
  bool reads = true;
  void rebuild() override { ++rebuilds; }
  void reloadLiveIndexIfChanged() override {
    if (reads) model->reloadLiveIndexIfChanged();
  }
  void checkPendingImportSoon() override { model->checkPendingImportSoon(); }
  void finishPendingImport() override { model->finishPendingImport(); }
  void smartFillIfWished() override { model->smartFillIfWished(); }
};

LaunchItem device(std::string name) {
  LaunchItem i;
  i.id = "device/" + name;
  i.name = std::move(name);
  i.kind = ItemKind::device;
  return i;
}

std::vector<std::string> ids(int from, int count) {
  std::vector<std::string> out;
  for (int i = from; i < from + count; ++i) out.push_back("device/D" + std::to_string(i));
  return out;
}

class ActionsTest : public ModelFixture {
 protected:
  ActionsTest() {
    recordReactions = false;
    ZuvirCore::Text::setCollationLocale("en_US");
  }
  ~ActionsTest() override { ZuvirCore::Text::setCollationLocale(""); }

  AppModel& makeWith(ZuvirCore::SmartCatalog catalog = {}, Alerts* answering = nullptr) {
    Options o;
    o.toasts = &toasts;
    o.alerts = answering ? answering : &alerts;
    o.reactions = &forward;
    o.loadSmartCatalog = [catalog] { return catalog; };
    AppModel& m = make(o);
    forward.model = &m;
    return m;
  }
  // Started: the catalogue and the plug-in roles are in.
  AppModel& started(ZuvirCore::SmartCatalog catalog, Alerts* answering = nullptr) {
    AppModel& m = makeWith(std::move(catalog), answering);
    m.start();
    pumpUntil([&] { return forward.rebuilds == 2; });  // the catalogue and the plug-in roles
    return m;
  }
  void publish(AppModel& m, std::vector<LaunchItem> live, AppModel::MissingInputs inputs) {
    m.publishBuilt(AppModel::build(live, {}, {}, ZuvirCore::PluginCatalog(), m.settings().preferredPluginFormat,
                                   ZuvirCore::SmartCatalog(), m.config().itemRoleHints),
                   inputs);
  }
  static AppModel::MissingInputs complete(bool files = true) { return {true, true, files, {true, true}}; }
  static LiveConnection connected(bool scanning = false) { return scanning ? scanningAt(3) : connected(std::nullopt); }
  // Live listing, with `count` items found so far.
  static LiveConnection scanningAt(std::int64_t count) { return connected(std::optional(count)); }
  static LiveConnection connected(std::optional<std::int64_t> scanning) {
    ZuvirCore::LiveStatus s;
    s.protocolVersion = 5;
    s.scanning = scanning;
    return LiveConnection::connected(s);
  }
  static void fillPage(ZuvirConfig& c, int page, const std::string& id) {
    c.assign(Slot::item(id), 0, ZuvirRef::page(page));
  }
  // Live's script taking each request for its list and answering no ping:
  // a missed ping keeps a connection, so the connection is only what the
  // test sets, never a pong answered before a change and delivered after it.
  static Handler takesListRequests() {
    return [](const ZuvirCore::FakeLiveScript::Request& r) -> std::optional<std::string> {
      if (r.command != "scan") return std::nullopt;
      return ZuvirCore::FakeLiveScript::signedReply(liveKey, r.nonce, "ok");
    };
  }
  static constexpr const char* listUnanswered =
      "Live didn't answer when asked to list your plugins. Check that QuorvelleZuvir is picked as a Control Surface "
      "in Live's settings.";

  Toasts toasts;
  ScriptedAlerts alerts;
  Forward forward;
};

}  // namespace

TEST_F(ActionsTest, NewFoldersKeepTwelveAndTakeAFreeName) {
  AppModel& m = makeWith();
  const auto first = m.newFolder("Drums", ids(0, 15));
  EXPECT_EQ(m.config().folder(first)->items, ids(0, 12));
  ASSERT_EQ(toasts.shown.size(), 1u);
  EXPECT_EQ(toasts.shown[0].text, "That folder is full. A folder holds 12 items.");
  EXPECT_EQ(m.config().names.at("device/D3"), "D3");

  auto repeated = ids(0, 11);
  repeated.insert(repeated.end(), {"device/D0", "device/D1", "device/D2"});
  const auto second = m.newFolder("Drums 2", repeated);
  EXPECT_EQ(m.config().folder(second)->items.size(), 11u);
  EXPECT_EQ(toasts.shown.size(), 1u);
  EXPECT_EQ(m.uniqueFolderName("Drums"), "Drums 3");

  m.deleteFolder(first);
  EXPECT_EQ(m.uniqueFolderName("Drums"), "Drums");
}

TEST_F(ActionsTest, RenamingTrimsCutsAndNeverNumbers) {
  AppModel& m = makeWith();
  const auto f = m.newFolder("Keys", {});
  const auto other = m.newFolder("Bass", {});
  const std::string seventy(70, 'x');
  for (const auto& [to, want] : std::vector<std::pair<std::string, std::string>>{
           {" \t ", "Folder"}, {seventy, std::string(60, 'x')}, {"  Bass\t", "Bass"}, {"\xF0\x9F\x8E\xB8 Lead", "\xF0\x9F\x8E\xB8 Lead"}}) {
    m.renameFolder(f, to);
    EXPECT_EQ(m.config().folder(f)->name, want) << to;
  }
  const auto before = m.config();
  m.renameFolder(UUID::random(), "Nope");
  m.setColor(SlotColor::quorvelleIndigo, UUID::random());
  EXPECT_EQ(m.config(), before);
  EXPECT_EQ(m.config().folder(other)->name, "Bass");
}

TEST_F(ActionsTest, AddingRemovingAndDeletingFolders) {
  AppModel& m = makeWith();
  const auto f = m.newFolder("Keys", ids(0, 11));
  auto result = m.add({"device/New1", "device/New2"}, f);
  EXPECT_EQ(result.added, std::vector<std::string>{"device/New1"});
  EXPECT_TRUE(result.full);
  EXPECT_EQ(toasts.shown.size(), 1u);

  result = m.add({"device/D0"}, f);
  EXPECT_TRUE(result.added.empty());
  EXPECT_FALSE(result.full);
  EXPECT_EQ(toasts.shown.size(), 1u);

  m.remove({"device/D0", "device/New1"}, f);
  EXPECT_EQ(m.config().folder(f)->items, ids(1, 10));

  ZuvirConfig c = m.config();
  c.assign(Slot::folder(f), 2, ZuvirRef::page(0));
  c.setLabel(ZuvirCore::BubbleFace::makeInitials(), 2, ZuvirRef::page(0));
  c.assign(Slot::folder(f), 5, ZuvirRef::page(2));
  m.setConfig(c);
  m.deleteFolder(f);
  EXPECT_FALSE(m.config().folder(f));
  EXPECT_FALSE(m.slot(2, ZuvirRef::page(0)));
  EXPECT_FALSE(m.config().slots(ZuvirRef::page(0))[2].face);
  EXPECT_FALSE(m.slot(5, ZuvirRef::page(2)));
  EXPECT_FALSE(m.slot(-1, ZuvirRef::page(0)));
  EXPECT_FALSE(m.slot(12, ZuvirRef::page(0)));
}

TEST_F(ActionsTest, ColoursFacesAndPlacements) {
  AppModel& m = makeWith();
  const auto id = std::string("device/Reverb");
  EXPECT_EQ(m.color(Slot::item(id)), m.settings().accent);
  EXPECT_EQ(m.color(std::nullopt), m.settings().accent);
  const SlotColor red = *SlotColor::fromHex("#FF0000");
  m.setColor(red, id);
  EXPECT_EQ(m.color(Slot::item(id)), red);
  m.setColor(std::optional<SlotColor>{}, id);
  EXPECT_FALSE(m.config().itemColors.contains(id));

  m.setPlacement(ZuvirCore::Placement::newTrack, id);
  EXPECT_EQ(m.ownPlacement(id), ZuvirCore::Placement::newTrack);
  m.setPlacement(std::nullopt, id);
  EXPECT_FALSE(m.ownPlacement(id));

  ZuvirConfig c = m.config();
  c.itemFaces[id] = ZuvirCore::BubbleFace::makeInitials();
  m.setConfig(c);
  const auto f = m.newFolder("Keys", {});
  EXPECT_EQ(m.ownFace(Slot::item(id)), ZuvirCore::BubbleFace::makeInitials());
  EXPECT_FALSE(m.ownFace(Slot::folder(f)));
  EXPECT_FALSE(m.ownFace(Slot::smart(ZuvirCore::SmartZuvir())));
}

TEST_F(ActionsTest, ClearingAPageAsksAndGivesASmartPageItsNameBack) {
  AppModel& m = started(smartCatalogOf({smartWheel("produce", "Produce", {"Reverb"})}));
  m.askToClearPage(0);
  EXPECT_TRUE(alerts.shown().empty());

  ZuvirConfig c = m.config();
  fillPage(c, 0, "device/Reverb");
  c.pages[0].smartKey = "produce";
  c.pages[0].name = "Produce";
  fillPage(c, 1, "device/Reverb");
  c.pages[1].smartKey = "produce";
  c.pages[1].name = "Mine";
  m.setConfig(c);
  alerts = ScriptedAlerts({1, 0, 0});
  m.askToClearPage(0);
  EXPECT_TRUE(m.config().page(0).hasBubbles());
  m.askToClearPage(0);
  m.askToClearPage(1);
  ASSERT_EQ(alerts.shown().size(), 3u);
  EXPECT_EQ(alerts.shown()[0].title.toStdString(), "Clear \u201CProduce\u201D?");
  EXPECT_EQ(alerts.shown()[0].buttons[0], "Clear Page");
  EXPECT_FALSE(m.config().page(0).hasBubbles());
  EXPECT_EQ(m.config().page(0).name, "Page 1");
  EXPECT_EQ(m.config().page(1).name, "Mine");
}

TEST_F(ActionsTest, SmartFillTellsWhyItCannotRunYet) {
  AppModel& m = makeWith(smartCatalogOf({smartWheel("produce", "Produce", {"Reverb"})}));
  m.smartFillAll();
  m.connection.set(connected());
  m.smartFill(0, "produce", false);
  ASSERT_EQ(toasts.shown.size(), 2u);
  EXPECT_EQ(toasts.shown[0], ToastMessage::problem("Smart Fill needs your plugins",
                                                   "Open Live with QuorvelleZuvir picked as a Control Surface, then try again."));
  EXPECT_EQ(toasts.shown[1], ToastMessage::problem("Live is still listing your plugins", "Try Smart Fill again in a moment."));
}

TEST_F(ActionsTest, SmartFillPagesAndWhatItReports) {
  AppModel& m = started(smartCatalogOf({smartWheel("produce", "Produce", {"Reverb", "Delay"}), smartWheel("fx", "FX", {"Echo"})}));
  m.connection.set(connected());
  publish(m, {device("Reverb"), device("Echo")}, complete());
  ASSERT_EQ(m.smartFillReadiness(), AppModel::SmartFillReadiness::ready);

  m.smartFill(0, "nothing", false);
  EXPECT_TRUE(toasts.shown.empty());

  m.smartFill(0, "produce", false);  // empty: no question
  EXPECT_TRUE(alerts.shown().empty());
  EXPECT_EQ(m.config().page(0).smartKey, "produce");
  EXPECT_EQ(toasts.shown.back().text.substr(0, 26), "Produce filled 1 of 2 bubb");

  ZuvirConfig c = m.config();
  fillPage(c, 2, "device/Echo");
  m.setConfig(c);
  alerts = ScriptedAlerts({1});
  m.smartFillAll();
  ASSERT_EQ(alerts.shown().size(), 1u);
  EXPECT_EQ(alerts.shown()[0].text.toStdString(),
            "Smart Fill puts Produce, FX on pages 1 to 2. The bubbles on \u201CProduce\u201D come off.");
  EXPECT_FALSE(m.config().page(1).smartKey);

  m.smartFillAll();  // confirmed
  EXPECT_EQ(m.config().page(1).smartKey, "fx");
  EXPECT_EQ(toasts.shown.back().text, "Smart Fill filled Produce 1 of 2 and FX 1 of 1.");

  const auto wheels = std::vector{smartWheel("produce", "Produce", {"Reverb"}), smartWheel("fx", "FX", {"Echo"}),
                                  smartWheel("mix", "Mix", {"Nothing"})};
  EXPECT_EQ(m.fill(wheels, false), 0);
  EXPECT_EQ(toasts.shown.back().text, "Nothing to fill. Every page already has bubbles.");
  m.setConfig(ZuvirConfig{});
  EXPECT_EQ(m.fill({smartWheel("a", "A", {"None"}), smartWheel("b", "B", {"None"}), smartWheel("c", "C", {"None"})}, false), 0);
  EXPECT_EQ(toasts.shown.back().text, "Smart Fill found no matches in your library.");
}

TEST_F(ActionsTest, ASetupFillWaitsForTheLibraryThenRunsOnce) {
  AppModel& m = started(smartCatalogOf({smartWheel("produce", "Produce", {"Reverb"})}));
  EXPECT_TRUE(m.offersSmartStart());
  EXPECT_EQ(m.smartFillFromSetup().kind, AppModel::SetupFill::Kind::waiting);
  EXPECT_TRUE(m.config().smartFillWhenReady);
  EXPECT_TRUE(toasts.shown.empty());

  // Whoever waits on the flag finds the pages filled once it clears.
  std::vector<int> pagesWithBubbles;
  auto cleared = m.configPart(ZuvirCore::ConfigPart::waitingFill).observe([&] {
    if (!m.config().smartFillWhenReady)
      pagesWithBubbles.push_back(static_cast<int>(std::ranges::count_if(m.config().pages, &ZuvirCore::ZuvirPage::hasBubbles)));
  });
  m.connection.set(connected());
  publish(m, {device("Reverb")}, complete());
  EXPECT_FALSE(m.config().smartFillWhenReady);
  EXPECT_EQ(pagesWithBubbles, std::vector<int>{1});
  EXPECT_EQ(m.config().page(0).smartKey, "produce");
  EXPECT_EQ(toasts.shown.size(), 1u);
  publish(m, {device("Reverb")}, complete());
  EXPECT_EQ(toasts.shown.size(), 1u);
  EXPECT_FALSE(m.offersSmartStart());
  EXPECT_EQ(m.smartFillFromSetup(), (AppModel::SetupFill{AppModel::SetupFill::Kind::nothingFilled, 0}));
}

TEST_F(ActionsTest, AFillWaitingForLivesListAsksConnectedLiveForItAndSaysWhenLiveDoesNotAnswer) {
  // Live answers "scan" (and every ping) as its script does; or it answers
  // the scan with something that is not its script's answer.
  for (const bool answers : {true, false}) {
    SCOPED_TRACE(answers ? "answered" : "unanswered");
    ZuvirCore::FakeLiveScript script([answers](const ZuvirCore::FakeLiveScript::Request& r) -> std::optional<std::string> {
      if (r.command == "scan" && !answers) return std::string("not signed");
      return ZuvirCore::FakeLiveScript::signedReply(liveKey, r.nonce, r.command == "scan" ? "ok" : pong(5));
    });
    port = script.port();
    AppModel& m = started(smartCatalogOf({smartWheel("produce", "Produce", {"Reverb"})}));
    m.connection.set(connected());
    loop.runPending();
    EXPECT_TRUE(script.received().empty()) << "nothing waits for the list yet";

    // "Fill My Wheels" before Live has listed anything.
    EXPECT_EQ(m.smartFillFromSetup().kind, AppModel::SetupFill::Kind::waiting);
    pumpUntil([&] { return !script.received().empty(); });
    EXPECT_EQ(script.received().front().command, "scan");
    const auto said = [&] { return m.lastError.get().value_or(""); };
    if (!answers) {
      pumpUntil([&] { return !said().empty(); });
      EXPECT_EQ(said(), "Live didn't answer when asked to list your plugins. Check that QuorvelleZuvir is picked as a "
                        "Control Surface in Live's settings.");
    }
    // Asked once while the connection stands; an unanswered request is made
    // again when the connection changes.
    m.connection.set(connected(true));
    m.connection.set(connected());
    loop.runPending();
    const auto scans = [&] {
      return std::ranges::count_if(script.received(), [](const auto& r) { return r.command == "scan"; });
    };
    if (answers) EXPECT_EQ(scans(), 1);
    else pumpUntil([&] { return scans() == 2; });
    model.reset();
  }
}

TEST_F(ActionsTest, AListLiveWroteSinceTheLastReadEndsAWaitingFillAndLiveIsNotAskedAgain) {
  // Live's script lists the browser whenever Live starts it, and goes idle
  // once its index is written; that index lands after the program last
  // looked (it looks every 1.5 s) and "Fill My Wheels" comes first. The list
  // is read, not asked for again: Devices fill the pages, an empty list
  // ends the wait all the same.
  struct Case {
    const char* what;
    const char* items;  // of the index the script wrote
    const char* said;
  };
  const Case cases[] = {
      {"devices", R"({"id":"audio_effects/Reverb","name":"Reverb","kind":"device"})",
       "Smart Fill filled Produce 1 of 1."},
      {"nothing", "", "Smart Fill found no matches in your library."}};
  ZuvirCore::FakeLiveScript script([](const ZuvirCore::FakeLiveScript::Request& r) -> std::optional<std::string> {
    return ZuvirCore::FakeLiveScript::signedReply(liveKey, r.nonce, r.command == "scan" ? "ok" : pong(5));
  });
  port = script.port();
  apps.setApps({live()});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    forward.rebuilds = 0;
    AppModel& m = started(smartCatalogOf({smartWheel("produce", "Produce", {"Reverb"})}));
    m.connection.set(connected());
    dir.write("home/Library/Application Support/Quorvelle Zuvir/index.json",
              std::string(R"({"version":3,"updated":1,"complete":true,"items":[)") + c.items + "]}");
    toasts.shown.clear();

    EXPECT_EQ(m.smartFillFromSetup().kind, AppModel::SetupFill::Kind::waiting);
    // The index is read and the library rebuilt from it: the wait ends.
    pumpUntil([&] { return !m.config().smartFillWhenReady; });
    ASSERT_EQ(toasts.shown.size(), 1u);
    EXPECT_EQ(toasts.shown[0].text, c.said);
    EXPECT_FALSE(m.listStalled.get());

    // The model's workers end with it, so whatever it sent has reached the
    // script's socket before a ping sent now.
    model.reset();
    const ZuvirCore::LiveClient client(script.port(), [] { return std::string(liveKey); });
    ASSERT_TRUE(client.ping(10));
    EXPECT_EQ(std::ranges::count_if(script.received(), [](const auto& r) { return r.command == "scan"; }), 0);
    std::filesystem::remove(Paths::index());
  }
}

TEST_F(ActionsTest, AListLiveTookOnButNeverDeliveredIsSaid) {
  // Live's script takes the request for its list, then lists nothing (or
  // cannot write its index); or it lists and its index comes.
  // Its pings go unanswered, and a missed ping keeps a connection: the
  // connection is only what the test sets, never a pong that was answered
  // before a change and delivered after it. Nothing waits long for them.
  pingTimeout = 0.05;
  ZuvirCore::FakeLiveScript script(takesListRequests());
  port = script.port();
  apps.setApps({live()});  // Live runs all along
  enum class Then { listsNothing, neverStarts, delivers };
  for (const Then then : {Then::listsNothing, Then::neverStarts, Then::delivers}) {
    SCOPED_TRACE(static_cast<int>(then));
    forward.rebuilds = 0;
    AppModel& m = started(smartCatalogOf({smartWheel("produce", "Produce", {"Reverb"})}));
    m.connection.set(connected());
    // An earlier unanswered request's words go once this one is answered.
    m.lastError.set(listUnanswered);
    EXPECT_EQ(m.smartFillFromSetup().kind, AppModel::SetupFill::Kind::waiting);
    pumpUntil([&] { return !m.lastError.get(); });
    EXPECT_FALSE(m.listStalled.get());
    if (then != Then::neverStarts) {
      // Listing, its count moving, for longer than Live may take to start.
      for (int step = 0; step * 5 < static_cast<int>(AppModel::listPatience) + 5; ++step) {
        m.connection.set(scanningAt(3 + step));
        loop.advance(std::chrono::seconds(5));
      }
      EXPECT_FALSE(m.listStalled.get()) << "still listing";
      if (then == Then::delivers) publish(m, {device("Reverb")}, complete());
      m.connection.set(connected());
    }
    loop.advance(std::chrono::seconds(static_cast<int>(AppModel::listPatience) + 1));
    EXPECT_EQ(m.listStalled.get(), then != Then::delivers);
    EXPECT_EQ(m.config().smartFillWhenReady, then != Then::delivers);
    if (then != Then::delivers) {
      publish(m, {device("Reverb")}, complete());  // a list after all: the fill runs
      EXPECT_FALSE(m.listStalled.get());
      EXPECT_EQ(m.config().page(0).smartKey, "produce");
    }
    model.reset();
  }
}

TEST_F(ActionsTest, AStalledListingStaysSaidWhileOnlyLivesSelectionChanges) {
  // The wheel asked Live for its list and Live lists, its count standing
  // still. The producer clicking about in Live changes its status, not the
  // count: the stall stays said, and only a count that moves takes it away.
  pingTimeout = 0.05;
  ZuvirCore::FakeLiveScript script(takesListRequests());
  port = script.port();
  apps.setApps({live()});
  AppModel& m = started(smartCatalogOf({smartWheel("produce", "Produce", {"Reverb"})}));
  m.connection.set(connected());
  m.lastError.set(listUnanswered);
  EXPECT_EQ(m.smartFillFromSetup().kind, AppModel::SetupFill::Kind::waiting);
  pumpUntil([&] { return !m.lastError.get(); });  // Live took the request

  // Live listing at `count`, with a track of `track` selected and a device or not.
  const auto listingAt = [](std::int64_t count, ZuvirCore::TrackType track, bool device) {
    ZuvirCore::LiveStatus s;
    s.protocolVersion = 5;
    s.scanning = count;
    s.track = track;
    s.hasSelectedDevice = device;
    return LiveConnection::connected(s);
  };
  using Track = ZuvirCore::TrackType;
  const auto patience = std::chrono::seconds(static_cast<int>(AppModel::listPatience));
  m.connection.set(listingAt(40, Track::midi, false));
  loop.advance(patience + std::chrono::seconds(1));
  ASSERT_TRUE(m.listStalled.get());
  struct Selection {
    Track track;
    bool device;
  };
  for (const Selection s : {Selection{Track::audio, false}, Selection{Track::audio, true},
                            Selection{Track::returnTrack, false}, Selection{Track::midi, false}}) {
    SCOPED_TRACE(std::string(s.track.rawValue()) + (s.device ? " with a device" : ""));
    m.connection.set(listingAt(40, s.track, s.device));
    EXPECT_TRUE(m.listStalled.get());
  }

  // The count moves, then stands again for as long, the selection changing meanwhile.
  m.connection.set(listingAt(41, Track::midi, false));
  EXPECT_FALSE(m.listStalled.get());
  loop.advance(patience / 2);
  m.connection.set(listingAt(41, Track::audio, true));
  loop.advance(patience / 2 - std::chrono::seconds(1));
  EXPECT_FALSE(m.listStalled.get()) << "not yet";
  loop.advance(std::chrono::seconds(2));
  EXPECT_TRUE(m.listStalled.get());
  m.connection.set(listingAt(41, Track::midi, false));
  EXPECT_TRUE(m.listStalled.get());
  EXPECT_TRUE(m.config().smartFillWhenReady) << "the fill still waits";
  model.reset();
}

TEST_F(ActionsTest, AnEmptyListFromLiveEndsTheWaitAndEveryFillAsksAgain) {
  // A fresh home: no User Library files, and a Live whose browser lists
  // nothing; its script takes each request for the list.
  ZuvirCore::FakeLiveScript script([](const ZuvirCore::FakeLiveScript::Request& r) -> std::optional<std::string> {
    return ZuvirCore::FakeLiveScript::signedReply(liveKey, r.nonce, r.command == "scan" ? "ok" : pong(5));
  });
  port = script.port();
  apps.setApps({live()});
  const auto scans = [&] {
    return std::ranges::count_if(script.received(), [](const auto& r) { return r.command == "scan"; });
  };
  AppModel& m = started(smartCatalogOf({smartWheel("produce", "Produce", {"Reverb"})}));
  m.connection.set(connected());
  const AppModel::Date before = std::chrono::system_clock::now() - std::chrono::hours(1);
  m.liveIndexDate.set(before);
  publish(m, {}, complete());  // an empty index Live wrote before anyone asked
  EXPECT_EQ(m.smartFillReadiness(), AppModel::SmartFillReadiness::stillListing);

  EXPECT_EQ(m.smartFillFromSetup().kind, AppModel::SetupFill::Kind::waiting);
  pumpUntil([&] { return scans() == 1; });
  pumpUntil([&] { return !m.listStalled.get() && m.lastError.get() == std::nullopt; });
  // Live's answer: its index again, with "items": [].
  m.liveIndexDate.set(before + std::chrono::minutes(30));
  toasts.shown.clear();
  publish(m, {}, complete());
  EXPECT_FALSE(m.config().smartFillWhenReady) << "the wait ends";
  ASSERT_EQ(toasts.shown.size(), 1u);
  EXPECT_EQ(toasts.shown[0].text, "Smart Fill found no matches in your library.");
  EXPECT_FALSE(m.listStalled.get());

  // Fill My Wheels again on the same connection (Live may have been restarted
  // with a device since): Live is asked again, and what it lists now fills.
  EXPECT_EQ(m.smartFillFromSetup().kind, AppModel::SetupFill::Kind::waiting);
  pumpUntil([&] { return scans() == 2; });
  // Cancel, then Fill: asked once more.
  ZuvirConfig cancelled = m.config();
  cancelled.smartFillWhenReady = false;
  m.setConfig(std::move(cancelled));
  EXPECT_EQ(m.smartFillFromSetup().kind, AppModel::SetupFill::Kind::waiting);
  pumpUntil([&] { return scans() == 3; });
  m.liveIndexDate.set(before + std::chrono::minutes(40));
  publish(m, {device("Reverb")}, complete());
  EXPECT_FALSE(m.config().smartFillWhenReady);
  EXPECT_EQ(m.config().page(0).smartKey, "produce");
  model.reset();
}

namespace {

const ToastMessage stillListingToast =
    ToastMessage::problem("Live is still listing your plugins", "Try Smart Fill again in a moment.");

// Live's index.json as its script writes it, with one device, dated `at`.
void writeLiveIndex(const std::string& device, std::filesystem::file_time_type at) {
  std::filesystem::create_directories(Paths::index().parent_path());
  std::ofstream(Paths::index()) << R"({"version":3,"updated":1,"complete":true,"items":[{"id":"device/)" << device
                                << R"(","name":")" << device << R"(","kind":"device"}]})";
  std::filesystem::last_write_time(Paths::index(), at);
}

// Live restarted after its plug-ins changed: the index it wrote at its last
// start is read and complete, and Live lists its browser again ("scanning:N").
// Its old list has "Old", its new one "New"; the wheel wants either.
class RelistingTest : public ActionsTest {
 protected:
  AppModel& listing() {
    writeLiveIndex("Old", oldDate);
    AppModel& m = started(smartCatalogOf({smartWheel("produce", "Produce", {"Old", "New"})}));
    pumpUntil([&] { return m.byId.get().contains("device/Old"); });
    m.connection.set(connected(true));
    return m;
  }
  // The script writes its new index, then answers pings with "idle".
  static void writeNewList() { writeLiveIndex("New", oldDate + std::chrono::hours(1)); }
  static std::set<std::string> placed(const AppModel& m) { return m.config().placedItemIDs(); }

  static inline const auto oldDate = std::filesystem::file_time_type::clock::now() - std::chrono::hours(2);
};

}  // namespace

TEST_F(RelistingTest, FillMyWheelsWaitsForTheListLiveIsMakingAndFillsFromIt) {
  // How the listing ends for the waiting fill, and what the pages get.
  enum class End { idleThenIndexRead, indexReadThenIdle, idleWithoutANewIndex, unreadableIndex, liveQuits };
  struct Case {
    End end;
    const char* fills;
  };
  for (const Case c : {Case{End::idleThenIndexRead, "device/New"}, Case{End::indexReadThenIdle, "device/New"},
                       Case{End::idleWithoutANewIndex, "device/Old"}, Case{End::unreadableIndex, "device/Old"},
                       Case{End::liveQuits, "device/Old"}}) {
    SCOPED_TRACE(static_cast<int>(c.end));
    forward.rebuilds = 0;
    toasts.shown.clear();
    AppModel& m = listing();
    EXPECT_EQ(m.smartFillReadiness(), AppModel::SmartFillReadiness::stillListing);

    EXPECT_EQ(m.smartFillFromSetup().kind, AppModel::SetupFill::Kind::waiting);
    EXPECT_TRUE(m.config().smartFillWhenReady);
    EXPECT_TRUE(placed(m).empty());
    EXPECT_TRUE(toasts.shown.empty());

    switch (c.end) {
      case End::idleThenIndexRead:
        // Idle before the model's next look at the file: the new file is read.
        writeNewList();
        m.connection.set(connected());
        EXPECT_TRUE(placed(m).empty()) << "not from the old list while the new one is unread";
        pumpUntil([&] { return !m.config().smartFillWhenReady; });
        break;
      case End::indexReadThenIdle:
        writeNewList();
        m.reloadLiveIndexIfChanged();
        pumpUntil([&] { return m.byId.get().contains("device/New"); });
        EXPECT_TRUE(m.config().smartFillWhenReady) << "Live still says it lists";
        m.connection.set(connected());
        break;
      case End::unreadableIndex:
        // What it wrote cannot be read: the list there is fills.
        std::ofstream(Paths::index()) << "{\"version\":3,\"items\":[";
        std::filesystem::last_write_time(Paths::index(), oldDate + std::chrono::hours(1));
        m.connection.set(connected());
        pumpUntil([&] { return !m.config().smartFillWhenReady; });
        break;
      case End::idleWithoutANewIndex:
        // The script could not write its list: the one there is fills.
        m.connection.set(connected());
        break;
      case End::liveQuits:
        m.connection.set(LiveConnection::notRunning());
        break;
    }
    EXPECT_FALSE(m.config().smartFillWhenReady);
    EXPECT_EQ(placed(m), std::set<std::string>{c.fills});
    ASSERT_EQ(toasts.shown.size(), 1u);
    EXPECT_EQ(toasts.shown[0].text, "Smart Fill filled Produce 1 of 2.");
    model.reset();
    std::filesystem::remove(Paths::index());
  }
}

TEST_F(RelistingTest, FillAllPagesWhileLiveListsSaysSoAndFillsFromTheNewListOnceRead) {
  const auto stillListing = ToastMessage::problem("Live is still listing your plugins", "Try Smart Fill again in a moment.");
  // Whether the index Live wrote can be read; one that cannot holds the fill
  // up for a moment only.
  for (const bool reads : {true, false}) {
    SCOPED_TRACE(reads ? "read" : "never read");
    forward.rebuilds = 0;
    toasts.shown.clear();
    AppModel& m = listing();
    m.smartFillAll();
    m.smartFill(0, "produce", false);
    EXPECT_EQ(toasts.shown, (std::vector{stillListing, stillListing}));
    EXPECT_TRUE(placed(m).empty());

    // Idle, with the new list written before the model's next look at the
    // file (every 1.5 s): the fill reads it first.
    forward.reads = reads;
    writeNewList();
    m.connection.set(connected());
    m.smartFillAll();
    EXPECT_EQ(toasts.shown.size(), 2u) << "nothing said before the list is read";
    EXPECT_TRUE(placed(m).empty());
    if (reads) {
      pumpUntil([&] { return toasts.shown.size() == 3; });
      EXPECT_EQ(placed(m), std::set<std::string>{"device/New"});
      EXPECT_EQ(toasts.shown.back().text, "Smart Fill filled Produce 1 of 2.");
    } else {
      loop.advance(std::chrono::seconds(static_cast<int>(AppModel::listGrace) - 1));
      EXPECT_EQ(toasts.shown.size(), 2u);
      loop.advance(std::chrono::seconds(2));
      EXPECT_EQ(toasts.shown.size(), 3u);
      EXPECT_EQ(toasts.shown.back(), stillListing);
      EXPECT_TRUE(placed(m).empty()) << "not from the list Live replaced";
    }
    forward.reads = true;
    model.reset();
    std::filesystem::remove(Paths::index());
  }
}

TEST_F(RelistingTest, AListingWhoseCountStandsStillIsSaidToHaveStalled) {
  // A script that keeps answering "scanning:4717": an unchanged status
  // changes nothing, as the model's own pings here, which go unanswered
  // while Live runs, change nothing of a connection. The fill still waits,
  // and the list may come.
  pingTimeout = 0.05;
  ZuvirCore::FakeLiveScript script(silent());
  port = script.port();
  apps.setApps({live()});
  AppModel& m = listing();
  m.connection.set(scanningAt(4717));
  EXPECT_EQ(m.smartFillFromSetup().kind, AppModel::SetupFill::Kind::waiting);
  const auto patience = std::chrono::seconds(static_cast<int>(AppModel::listPatience));
  loop.advance(patience - std::chrono::seconds(1));
  EXPECT_FALSE(m.listStalled.get()) << "not yet";
  loop.advance(std::chrono::seconds(2));
  EXPECT_TRUE(m.listStalled.get());

  // The count moves: the listing goes on, and may stall again.
  m.connection.set(scanningAt(4718));
  EXPECT_FALSE(m.listStalled.get());
  loop.advance(patience + std::chrono::seconds(1));
  EXPECT_TRUE(m.listStalled.get());

  // Cancelled, nothing is said; asked again while the count stands, it is said at once.
  ZuvirConfig cancelled = m.config();
  cancelled.smartFillWhenReady = false;
  m.setConfig(std::move(cancelled));
  EXPECT_FALSE(m.listStalled.get());
  EXPECT_EQ(m.smartFillFromSetup().kind, AppModel::SetupFill::Kind::waiting);
  EXPECT_TRUE(m.listStalled.get());
  EXPECT_TRUE(placed(m).empty());

  // The list comes after all: the fill runs from it.
  writeNewList();
  m.connection.set(connected());
  pumpUntil([&] { return !m.config().smartFillWhenReady; });
  EXPECT_FALSE(m.listStalled.get());
  EXPECT_EQ(placed(m), std::set<std::string>{"device/New"});
  model.reset();
}

TEST_F(RelistingTest, AFillBeforeTheNewScriptAnswersWaitsForItsList) {
  // Live restarted, its script not answering yet (nothing listens on its
  // port): the index read is the one from Live's previous start. The fill is
  // pressed as Live starts, or as a Live whose script had answered is found
  // replaced by a new one between two looks at the running programs, or it
  // was waiting from an earlier run as the wheel starts with Live running.
  enum class Fill { pressedAsLiveStarts, pressedAfterAQuickRestart, waitingFromBefore };
  for (const Fill fill : {Fill::pressedAsLiveStarts, Fill::pressedAfterAQuickRestart, Fill::waitingFromBefore}) {
    SCOPED_TRACE(static_cast<int>(fill));
    forward.rebuilds = 0;
    toasts.shown.clear();
    writeLiveIndex("Old", oldDate);
    if (fill == Fill::waitingFromBefore) {
      // "Fill My Wheels" pressed in an earlier run; Live runs as the wheel starts.
      ZuvirConfig waiting;
      waiting.smartFillWhenReady = true;
      ASSERT_TRUE(waiting.save(Paths::config()));
      apps.setApps({live()});
    } else {
      apps.setApps({});
    }
    AppModel& m = started(smartCatalogOf({smartWheel("produce", "Produce", {"Old", "New"})}));
    pumpUntil([&] { return m.byId.get().contains("device/Old"); });
    if (fill != Fill::waitingFromBefore) {
      if (fill == Fill::pressedAsLiveStarts) {
        apps.setApps({live()});
      } else {
        apps.setApps({live()});
        m.connection.set(connected());  // the script of that Live answered
        apps.setApps({app(live().pid + 1, *live().bundleID)});
      }
      m.smartFillAll();
      pumpUntil([&] { return !toasts.shown.empty(); });
      EXPECT_EQ(toasts.shown.back(),
                ToastMessage::problem("Live is still listing your plugins", "Try Smart Fill again in a moment."));
      EXPECT_EQ(m.smartFillFromSetup().kind, AppModel::SetupFill::Kind::waiting);
    }
    pumpUntil([&] { return m.connection.get().kind == LiveConnection::Kind::noScript; });
    loop.runPending();
    EXPECT_TRUE(m.config().smartFillWhenReady);
    EXPECT_TRUE(placed(m).empty()) << "not from the list Live is replacing";

    // The script answers, listing, then idle with its new list written.
    m.connection.set(scanningAt(12));
    EXPECT_TRUE(placed(m).empty());
    writeNewList();
    m.connection.set(connected());
    pumpUntil([&] { return !m.config().smartFillWhenReady; });
    EXPECT_EQ(placed(m), std::set<std::string>{"device/New"});
    model.reset();
    apps.setApps({});
    std::filesystem::remove(Paths::index());
    std::filesystem::remove(Paths::config());
  }
}

TEST_F(RelistingTest, ANewLiveWhoseScriptNeverAnswersHoldsAFillOnlyAMoment) {
  // Live appears with the complete index of its last start on disk, and its
  // script never answers (not picked as a Control Surface, or not installed
  // yet). For a moment the index may be the one a starting Live is about to
  // replace; after that it is the list there is.
  pingTimeout = 0.05;
  enum class Fill { fillMyWheels, fillAllPages };
  struct Case {
    Fill fill;
    bool liveBeforeTheWheel;  // the wheel starts with Live running
  };
  for (const Case c : {Case{Fill::fillMyWheels, false}, Case{Fill::fillMyWheels, true}, Case{Fill::fillAllPages, false},
                       Case{Fill::fillAllPages, true}}) {
    SCOPED_TRACE(static_cast<int>(c.fill) * 2 + c.liveBeforeTheWheel);
    forward.rebuilds = 0;
    toasts.shown.clear();
    writeLiveIndex("Old", oldDate);
    apps.setApps(c.liveBeforeTheWheel ? std::vector{live()} : std::vector<ZuvirPlatform::RunningApp>{});
    AppModel& m = started(smartCatalogOf({smartWheel("produce", "Produce", {"Old", "New"})}));
    pumpUntil([&] { return m.byId.get().contains("device/Old"); });
    if (!c.liveBeforeTheWheel) apps.setApps({live()});
    const auto fill = [&] {
      if (c.fill == Fill::fillMyWheels) {
        EXPECT_EQ(m.smartFillFromSetup().kind, AppModel::SetupFill::Kind::waiting);
        return;
      }
      const auto said = toasts.shown.size();
      m.smartFillAll();
      pumpUntil([&] { return toasts.shown.size() > said; });
    };
    fill();
    pumpUntil([&] { return m.connection.get().kind == LiveConnection::Kind::noScript; });
    loop.runPending();
    if (c.fill == Fill::fillAllPages) EXPECT_EQ(toasts.shown.back(), stillListingToast);

    loop.advance(std::chrono::seconds(5));
    EXPECT_TRUE(placed(m).empty()) << "not while Live may still be starting its script";
    EXPECT_EQ(m.smartFillReadiness(), AppModel::SmartFillReadiness::stillListing);
    loop.advance(std::chrono::seconds(10));
    EXPECT_EQ(m.connection.get().kind, LiveConnection::Kind::noScript);
    EXPECT_EQ(m.smartFillReadiness(), AppModel::SmartFillReadiness::ready);
    if (c.fill == Fill::fillAllPages) fill();
    EXPECT_EQ(placed(m), std::set<std::string>{"device/Old"});
    EXPECT_EQ(toasts.shown.empty() ? "" : toasts.shown.back().text, "Smart Fill filled Produce 1 of 2.");
    EXPECT_FALSE(m.config().smartFillWhenReady);
    EXPECT_FALSE(m.listStalled.get());
    model.reset();
    apps.setApps({});
    std::filesystem::remove(Paths::index());
    std::filesystem::remove(Paths::config());
  }
}

namespace {

// Answers every question with its first button, after running `meanwhile`
// (what happens while the question stands open).
class ConfirmingAlerts final : public Alerts {
 public:
  std::function<void()> meanwhile;
  int asked = 0;
  int run(const Alert&) override {
    ++asked;
    if (meanwhile) meanwhile();
    return 0;
  }
  AlertAnswer ask(const Alert&, const AlertField&) override { return {1, {}}; }
};

// Live runs with its script answering pings: listing with a count, or idle
// (a negative count). Its old index is read and complete.
class LiveScriptTest : public RelistingTest {
 protected:
  ~LiveScriptTest() override { model.reset(); }
  AppModel& running(Alerts* answering = nullptr) {
    script = std::make_unique<ZuvirCore::FakeLiveScript>(
        [this](const ZuvirCore::FakeLiveScript::Request& r) -> std::optional<std::string> {
          const std::int64_t n = listed;
          return ZuvirCore::FakeLiveScript::signedReply(liveKey, r.nonce,
                                                        pong(5, false, n < 0 ? "" : "scanning:" + std::to_string(n)));
        });
    port = script->port();
    apps.setApps({live()});
    writeLiveIndex("Old", oldDate);
    AppModel& m = started(smartCatalogOf({smartWheel("produce", "Produce", {"Old", "New"})}), answering);
    pumpUntil([&] { return m.byId.get().contains("device/Old") && m.connection.get().isConnected(); });
    loop.runPending();
    return m;
  }
  static bool saysListing(const AppModel& m) {
    const auto& live = m.connection.get();
    return live.isConnected() && live.status && live.status->scanning;
  }

  std::atomic<std::int64_t> listed{-1};
  std::unique_ptr<ZuvirCore::FakeLiveScript> script;
};

}  // namespace

TEST_F(LiveScriptTest, AFillGoesByWhatLiveSaysWhenPressedNotByItsLastPing) {
  // Live's script was started again in Live (Live itself kept running) and
  // lists anew; the model's last timed ping heard it idle.
  AppModel& m = running();
  ASSERT_EQ(m.smartFillReadiness(), AppModel::SmartFillReadiness::ready);
  listed = 120;
  m.smartFillAll();
  pumpUntil([&] { return !toasts.shown.empty(); });
  EXPECT_EQ(toasts.shown.back(), stillListingToast);
  EXPECT_TRUE(saysListing(m));

  EXPECT_EQ(m.smartFillFromSetup().kind, AppModel::SetupFill::Kind::waiting);
  pumpUntil([&] { return !script->received().empty() && loop.runPending() == 0; });
  EXPECT_TRUE(m.config().smartFillWhenReady);
  EXPECT_TRUE(placed(m).empty());

  // Idle with its new list written: the next look and ping fill from it.
  writeNewList();
  listed = -1;
  loop.advance(std::chrono::milliseconds(2500));
  pumpUntil([&] { return !m.config().smartFillWhenReady; });
  EXPECT_EQ(placed(m), std::set<std::string>{"device/New"});
}

TEST_F(LiveScriptTest, ARestartedLiveWhoseFirstAnswerReadsAsItsPredecessorsLastEndsTheWait) {
  // Live restarted between two looks at the running programs, and its
  // script, idle at once with no new list written, answers just as the old
  // one last did: the list there is fills.
  AppModel& m = running();
  apps.setApps({app(live().pid + 1, *live().bundleID)});
  EXPECT_EQ(m.smartFillFromSetup().kind, AppModel::SetupFill::Kind::waiting);
  pumpUntil([&] { return !m.config().smartFillWhenReady; });
  EXPECT_EQ(placed(m), std::set<std::string>{"device/Old"});
}

TEST_F(LiveScriptTest, AFillConfirmedAfterItsQuestionGoesByWhatLiveSaysThen) {
  // The pages have bubbles, so every fill asks first; Live starts listing
  // while the question stands open, or stays idle.
  enum class Action { fillAllPages, fillPage, refillPage };
  struct Case {
    Action action;
    bool listsMeanwhile;
  };
  for (const Case c : {Case{Action::fillAllPages, true}, Case{Action::fillPage, true}, Case{Action::refillPage, true},
                       Case{Action::fillAllPages, false}, Case{Action::fillPage, false}}) {
    SCOPED_TRACE(static_cast<int>(c.action) * 2 + c.listsMeanwhile);
    forward.rebuilds = 0;
    toasts.shown.clear();
    listed = -1;
    ConfirmingAlerts alerts;
    alerts.meanwhile = [&] {
      if (c.listsMeanwhile) listed = 3483;
    };
    AppModel& m = running(&alerts);
    ZuvirConfig mine = m.config();
    fillPage(mine, 0, "device/Mine");
    m.setConfig(mine);

    switch (c.action) {
      case Action::fillAllPages: m.smartFillAll(); break;
      case Action::fillPage: m.smartFill(0, "produce", false); break;
      case Action::refillPage: m.smartFill(0, "produce", true); break;
    }
    pumpUntil([&] { return !toasts.shown.empty(); });
    EXPECT_EQ(alerts.asked, 1);
    ASSERT_EQ(toasts.shown.size(), 1u);
    if (c.listsMeanwhile) {
      EXPECT_EQ(toasts.shown[0], stillListingToast);
      EXPECT_EQ(placed(m), std::set<std::string>{"device/Mine"});
      EXPECT_TRUE(saysListing(m));
    } else {
      EXPECT_EQ(placed(m), std::set<std::string>{"device/Old"});
      EXPECT_EQ(m.config().page(0).smartKey, "produce");
    }
    model.reset();
    std::filesystem::remove(Paths::index());
  }
}

TEST_F(LiveScriptTest, AFillPressedJustAfterLiveWroteItsNewListFillsFromIt) {
  // Live listed anew (the model heard it), then wrote its new list and went
  // idle; the fill is pressed before the model's next ping and its next look
  // at the file. Over bubbles it asks first.
  enum class Action { fillAllPages, fillAllOverBubbles, fillPage, refillPage };
  for (const Action action : {Action::fillAllPages, Action::fillAllOverBubbles, Action::fillPage, Action::refillPage}) {
    SCOPED_TRACE(static_cast<int>(action));
    forward.rebuilds = 0;
    toasts.shown.clear();
    listed = -1;
    ConfirmingAlerts alerts;
    AppModel& m = running(&alerts);
    if (action != Action::fillAllPages) {
      ZuvirConfig mine = m.config();
      fillPage(mine, 0, "device/Mine");
      m.setConfig(mine);
    }
    listed = 120;
    loop.advance(std::chrono::milliseconds(2500));
    pumpUntil([&] { return saysListing(m); });
    writeNewList();
    listed = -1;

    switch (action) {
      case Action::fillAllPages:
      case Action::fillAllOverBubbles: m.smartFillAll(); break;
      case Action::fillPage: m.smartFill(0, "produce", false); break;
      case Action::refillPage: m.smartFill(0, "produce", true); break;
    }
    pumpUntil([&] { return !toasts.shown.empty(); });
    ASSERT_EQ(toasts.shown.size(), 1u);
    EXPECT_NE(toasts.shown[0], stillListingToast);
    EXPECT_EQ(placed(m), std::set<std::string>{"device/New"});
    EXPECT_EQ(alerts.asked, action == Action::fillAllPages ? 0 : 1);
    model.reset();
    std::filesystem::remove(Paths::index());
  }
}

namespace {

// A set file with one bubble of `id` on page 1 (none: no item at all).
std::filesystem::path setFile(const std::filesystem::path& at, std::optional<std::string> id) {
  ZuvirConfig c;
  if (id) c.assign(Slot::item(*id), 0, ZuvirRef::page(0));
  c.folders.push_back({UUID::random(), "Empty", {}, std::nullopt, std::nullopt});
  const auto set = ZuvirCore::ZuvirSet::from("Mine", c, {}, ZuvirCore::PluginBundles(), "1.0.0",
                                             std::chrono::system_clock::now());
  std::ofstream(at) << set.encoded();
  return at;
}

}  // namespace

TEST_F(ActionsTest, AnImportWaitsForWhatTheLibraryLacks) {
  AppModel& m = makeWith();
  const auto file = setFile(dir / "a.qvwheel", "places/Mine/Pad.adg");
  struct Case {
    LiveConnection connection;
    AppModel::MissingInputs inputs;
    AppModel::WaitingFor want;
  };
  for (const auto& k : std::vector<Case>{{LiveConnection::notRunning(), {}, AppModel::WaitingFor::live},
                                         {connected(), complete(false), AppModel::WaitingFor::disk},
                                         {connected(true), complete(), AppModel::WaitingFor::liveIndex}}) {
    m.connection.set(k.connection);
    publish(m, {}, k.inputs);
    const auto result = m.importZuvirSet(file, "Shared");
    ASSERT_TRUE(result);
    EXPECT_EQ(result->outcome, (std::variant<ZuvirCore::ZuvirSetMatch, AppModel::WaitingFor>(k.want)));
    const auto& pending = m.config().pendingImport;
    ASSERT_TRUE(pending);
    EXPECT_FALSE(pending->checkedOnce);
    EXPECT_EQ(pending->waiting, std::vector<std::string>{"places/Mine/Pad.adg"});
    EXPECT_EQ(ZuvirConfig::load(Paths::config())->pendingImport, pending);  // written at once
  }
  EXPECT_EQ(m.zuvirSetName.get(), "Shared");
  EXPECT_EQ(m.slot(0, ZuvirRef::page(0)), Slot::item("places/Mine/Pad.adg"));

  // Checked once and still waiting: only a change in what is placed calls for another look.
  ZuvirCore::PendingImport checked = *m.config().pendingImport;
  checked.checkedOnce = true;
  ZuvirCore::ZuvirSettings none = m.settings();
  none.includePlaces = false;
  EXPECT_FALSE(m.needsCheck(checked, none));
  ZuvirConfig c = m.config();
  c.assign(std::nullopt, 0, ZuvirRef::page(0));
  m.setConfig(c);
  EXPECT_TRUE(m.needsCheck(checked, none));
}

TEST_F(ActionsTest, AnItemlessSetIsCheckedAtOnceAndABadFileChangesNothing) {
  AppModel& m = makeWith();
  const auto result = m.importZuvirSet(setFile(dir / "empty.qvwheel", std::nullopt), "Blank");
  ASSERT_TRUE(result);
  EXPECT_TRUE(result->checked());
  EXPECT_FALSE(m.config().pendingImport);
  ASSERT_EQ(m.config().folders.size(), 1u);

  const auto before = m.config();
  std::ofstream(dir / "bad.qvwheel") << "not a set";
  EXPECT_FALSE(m.importZuvirSet(dir / "bad.qvwheel", "Bad"));
  EXPECT_EQ(m.config(), before);
  EXPECT_EQ(m.zuvirSetName.get(), "Blank");
}

TEST_F(ActionsTest, APendingImportSettlesAfterARebuildAndSilenceWhenNothingSettles) {
  AppModel& m = makeWith();
  ASSERT_TRUE(m.importZuvirSet(setFile(dir / "a.qvwheel", "device/Reverb"), "Shared"));
  m.connection.set(connected());
  publish(m, {device("Reverb")}, complete());
  EXPECT_FALSE(m.config().pendingImport);
  ASSERT_EQ(toasts.shown.size(), 1u);
  EXPECT_EQ(toasts.shown[0].text.substr(0, 15), "Checked Shared.");

  // Waiting for a source the scan did not walk: nothing settles, nothing is said.
  publish(m, {device("Reverb")}, {true, true, true, {false, true}});
  const auto result = m.importZuvirSet(setFile(dir / "b.qvwheel", "packs/Gone/Pad.adg"), "Packs");
  ASSERT_TRUE(result && result->checked());
  ASSERT_TRUE(m.config().pendingImport);
  EXPECT_TRUE(m.config().pendingImport->checkedOnce);
  loop.runPending();
  m.finishPendingImport();
  EXPECT_TRUE(m.config().pendingImport);
  EXPECT_EQ(toasts.shown.size(), 1u);
}

TEST_F(ActionsTest, SavingASetRenamesOnlyAfterTheWholeWrite) {
  AppModel& m = makeWith();
  std::filesystem::create_directories(dir / "out");
  const auto target = dir / "out" / "Mine.qvwheel";
  m.writeSetFile = [](std::string_view, const std::filesystem::path&) -> std::expected<void, std::string> {
    return std::unexpected("disk full");
  };
  const auto failed = m.saveZuvirSet("Mine", target);
  ASSERT_FALSE(failed);
  EXPECT_NE(failed.error().find("disk full"), std::string::npos);
  EXPECT_EQ(m.zuvirSetName.get(), "My Zuvir");
  EXPECT_FALSE(std::filesystem::exists(target));

  m.writeSetFile = nullptr;
  ASSERT_TRUE(m.saveZuvirSet("Mine", target));
  EXPECT_EQ(m.zuvirSetName.get(), "Mine");
  EXPECT_EQ(ZuvirCore::ZuvirSet::read(target, "1.0.0")->name, "Mine");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir / "out"), {}), 1);  // no temporary left
  EXPECT_FALSE(m.saveZuvirSet("Mine", dir / "no-such-folder" / "x.qvwheel"));
}
