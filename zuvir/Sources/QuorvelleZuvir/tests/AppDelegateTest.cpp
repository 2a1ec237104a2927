/*
 * Checks the application delegate in two layers. The static functions that turn a model, a script
 * state or a window flag into a status line or a menu are called directly, with no delegate built.
 * The remaining tests put a real AppDelegate, DockSession and ZuvirController on recording fakes,
 * then change the app list, press keys, deliver pointer events or pass in arguments. They move the
 * main loop on by hand, so a check placed before runPending or tick sees the state ahead of the
 * queued step. WindowManager is shared by the whole process, so the fixture points it at its own
 * fakes and detaches them again.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLocale>
#include <string>
#include <vector>

#include "ModelFixture.hpp"
#include "QuorvelleZuvir/Alerts.hpp"
#include "QuorvelleZuvir/AppDelegate.hpp"
#include "QuorvelleZuvir/Dock.hpp"
#include "QuorvelleZuvir/DockSession.hpp"
#include "QuorvelleZuvir/Theme.hpp"
#include "QuorvelleZuvir/Windows.hpp"
#include "QuorvelleZuvir/ZuvirController.hpp"
#include "SharedWindows.hpp"
#include "TestApp.hpp"
#include "ZuvirCore/DockServer.hpp"
#include "ZuvirCore/RunningCopy.hpp"

using namespace QuorvelleZuvir;
using namespace QuorvelleZuvirTests;
using ZuvirCore::FromHelper;
using ZuvirCore::RunningCopy;
using State = ScriptInstaller::State;

namespace {

// --- the pure part ---------------------------------------------------------------

class Status : public ModelFixture {
 protected:
  void SetUp() override {
    QuorvelleZuvirTests::app();
    make();
  }
  // The number locale is process-wide and the table below leaves it on its last row's value, so it
  // goes back to the system's for whatever runs next.
  void TearDown() override { setNumberLocale(QLocale::system()); }
};

// The count of 12 differs on purpose from the model's 1234 shown items: a "Ready" line that reads
// 1,234 must have taken its number from the model and not from Live's answer.
ZuvirCore::LiveStatus answer(std::optional<std::int64_t> scanning = std::nullopt) {
  ZuvirCore::LiveStatus s;
  s.count = 12;
  s.scanning = scanning;
  return s;
}

// Several rows satisfy more than one rule, which is what pins the order. The first lacks both the
// permission and the script and must name the permission. A denied connection with an outdated
// script must say "to connect", not "to finish updating".
TEST_F(Status, TheFirstRuleThatAppliesNamesTheLine) {
  // Four digits, so that the thousands separator shows and the en_US and de_DE rows differ: 1,234
  // against 1.234.
  model->shownItems.set(std::vector<ZuvirCore::LaunchItem>(1234));
  struct Case {
    bool accessibility;
    State script;
    LiveConnection connection;
    const char* locale;
    // The flag beside the title says whether the line can be acted on; statusMenu makes an enabled
    // entry from a true one.
    StatusLine line;
  } cases[] = {
      {false, State::notInstalled, LiveConnection::connected(answer()), "en_US", {"Needs Accessibility permission…", true}},
      {true, State::notInstalled, LiveConnection::connected(answer()), "en_US", {"Live script not installed…", true}},
      {true, State::outdated, LiveConnection::outdatedScript(answer()), "en_US", {"Restart Live to finish updating…", true}},
      {true, State::installed, LiveConnection::connected(answer()), "en_US", {"Ready · 1,234 items", false}},
      {true, State::checking, LiveConnection::connected(answer()), "de_DE", {"Ready · 1.234 items", false}},
      {true, State::installed, LiveConnection::connected(answer(5678)), "en_US", {"Indexing… 5,678", false}},
      {true, State::installed, LiveConnection::notRunning(), "en_US", {"Live isn't running", false}},
      {true, State::installed, LiveConnection::noScript(), "en_US", {"Live script not active…", true}},
      {true, State::outdated, LiveConnection::denied(), "en_US", {"Restart Live to connect…", true}},
      {true, State::installed, LiveConnection::untrusted(), "en_US", {"Another app is answering for Live…", true}},
  };
  for (const auto& c : cases) {
    // One model serves all rows, so each row sets every input again and none leans on what the row
    // before it left behind.
    model->accessibilityGranted.set(c.accessibility);
    model->scriptState.set(c.script);
    model->connection.set(c.connection);
    setNumberLocale(QLocale(c.locale));
    EXPECT_EQ(AppDelegate::status(*model), c.line) << c.line.title;
  }
}

TEST(StatusMenu, OffersTheScriptOnlyWhileItIsMissingOrOutdated) {
  QuorvelleZuvirTests::app();
  const auto nothing = [](MenuAction) {};
  // In describe's text " -" after a title marks a disabled entry, "---" a separator, and brackets
  // hold the shortcut.
  const QString head = "Live isn't running -\n---\nShow Zuvir\nOpen Library… (Ctrl+L)\nSmart Fill…\nRescan Library\n";
  const QString tail = "---\nSettings… (Ctrl+,)\nAbout Quorvelle Zuvir\n---\nQuit Quorvelle Zuvir (Ctrl+Q)\n";
  const StatusLine idle{"Live isn't running", false};
  struct Case {
    State script;
    QString entry;
  } cases[] = {{State::notInstalled, "Install Live Script…\n"},
               {State::outdated, "Update Live Script\n"},
               {State::installed, ""},
               {State::checking, ""}};
  // The script entry belongs between Smart Fill or Rescan above and the separator below. For
  // installed and checking it is an empty string, so head and tail must meet with no stray
  // separator.
  for (const auto& c : cases) EXPECT_EQ(describe(AppDelegate::statusMenu(idle, c.script, nothing)), head + c.entry + tail);

  // An actionable line is enabled and opens Setup.
  std::vector<MenuAction> done;
  const Menu menu = AppDelegate::statusMenu({"Live script not active…", true}, State::installed,
                                            [&](MenuAction a) { done.push_back(a); });
  ASSERT_TRUE(menu[0].enabled);
  menu[0].action();
  // The first entry is the status line and the last is Quit, so the two recorded actions also
  // prove that both go through the one handler passed in.
  menu.back().action();
  EXPECT_EQ(done, (std::vector<MenuAction>{MenuAction::openSetup, MenuAction::quit}));
}

TEST(MainMenu, SaveAndImportNeedOneOfOurWindows) {
  QuorvelleZuvirTests::app();
  const auto nothing = [](MenuAction) {};
  for (const bool owns : {false, true}) {
    const Menu menu = AppDelegate::mainMenu(owns, nothing);
    ASSERT_EQ(menu.size(), 5u);
    // Entry 1 is the file menu. Close stays enabled in both rounds; just import and save depend on
    // the flag.
    const QString file = describe(menu[1].submenu);
    EXPECT_EQ(file, owns ? "Import Zuvir Set… (Ctrl+O)\nSave Zuvir Set… (Ctrl+S)\n---\nClose (Ctrl+W)\n"
                         : "Import Zuvir Set… - (Ctrl+O)\nSave Zuvir Set… - (Ctrl+S)\n---\nClose (Ctrl+W)\n");
  }
  EXPECT_EQ(describe(AppDelegate::mainMenu(false, nothing)[3].submenu),
            "Open Library (Ctrl+L)\nShow Zuvir (Ctrl+Shift+R)\nRescan Library\n");
  // Walks the actions by number from 0 up to zoom, so an action added after zoom would not be
  // checked until this bound is moved.
  for (int a = 0; a <= static_cast<int>(MenuAction::zoom); ++a) {
    const auto action = static_cast<MenuAction>(a);
    const bool gated = action == MenuAction::saveZuvirSet || action == MenuAction::importZuvirSet;
    EXPECT_EQ(AppDelegate::validateMenuItem(action, false), !gated) << a;
    EXPECT_TRUE(AppDelegate::validateMenuItem(action, true)) << a;
  }
}

// --- the delegate ------------------------------------------------------------------------

struct FakePeer final : ZuvirCore::DockPeer {
  std::vector<std::string> types;
  void send(const FromHelper& message) override {
    // The message is encoded and its type read back from the line, so what is recorded is the type
    // a real peer would find in the text.
    types.push_back(*ZuvirCore::DockProtocol::type(message.encodedLine()));
  }
};

struct Toasts final : ToastSink {
  std::vector<ToastMessage> shown;
  void show(const ToastMessage& message, std::optional<ScreenPoint>) override { shown.push_back(message); }
};

// A panel that never reaches the screen.
struct QuietPanel final : ZuvirPanel {
  void orderFront() override {}
  void orderOut() override {}
};

// Keeps two counts: items is how many status items exist now, because each Item adds itself on
// construction and removes itself on destruction, while added never goes down. Standing down and
// resuming therefore ends with items at 1 and added at 2.
struct FakeBar final : StatusBar {
  struct Item final : StatusItem {
    explicit Item(int& count) : count_(count) { ++count_; }
    ~Item() override { --count_; }
    // Refers to the bar's own counter, so the bar has to outlive every item it handed out.
    int& count_;
  };
  int items = 0;
  int added = 0;
  std::function<Menu()> menu;
  std::unique_ptr<StatusItem> add(const QIcon& image, const QString& label, std::function<Menu()> fill) override {
    EXPECT_FALSE(image.isNull());
    EXPECT_EQ(label, "Quorvelle Zuvir");
    ++added;
    // The fill function is kept and not called here, so a test calling bar.menu() gets the menu as
    // it is at that moment.
    menu = std::move(fill);
    return std::make_unique<Item>(items);
  }
};

struct FakeDesk final : ToastDesk {
  // Each screen gives its full frame and then its free area. The first loses 30 at the top, so the
  // centre of its frame and the centre of its free area differ and a mix-up shows.
  std::vector<ToastRules::Screen> screens() const override {
    return {{{0, 0, 1000, 800}, {0, 30, 1000, 770}}, {{1000, 0, 800, 600}, {1000, 0, 800, 600}}};
  }
  std::size_t primary() const override { return 0; }
  ScreenPoint pointer() const override { return {480, 400}; }
  bool reduceMotion() const override { return true; }
};

const std::string nested = "/opt/Quorvelle.app/Contents/Library/LoginItems/QuorvelleZuvir.app";
const std::string separate = "/Applications/Quorvelle Zuvir.app";
// Differs from the 77 used for the other copy, so the session can't take that entry for itself.
constexpr std::int32_t ownPID = 600;

ZuvirPlatform::RunningApp copy(std::int32_t pid, std::string path) {
  return {pid, std::string(RunningCopy::bundleID), std::filesystem::path(path), false};
}

// Every event lands on the same point, so for two presses of one button just the time between them
// can decide whether they make a double click.
ZuvirPlatform::PointerEvent button(ZuvirPlatform::PointerEvent::Kind kind, double time, int number = 0) {
  ZuvirPlatform::PointerEvent e;
  e.kind = kind;
  e.time = time;
  e.x = e.y = 100;
  e.button = number;
  return e;
}

// A delegate on the fixture's model, the desktop fakes and a fake wheel and
// status bar; the shared window manager emptied afterwards.
class Delegate : public ModelFixture {
 protected:
  void SetUp() override {
    QuorvelleZuvirTests::app();
    auto& windows = WindowManager::shared();
    windows.model = &make();
    windows.alerts = &alerts;
    windows.toasts = &toasts;
    // The shared manager keeps this flag from one test to the next, so each test starts with it
    // cleared.
    windows.introPlayed = false;
  }
  // The delegate goes first because it was given raw pointers to the session and the wheel. The
  // alerts and toasts are members of this fixture, so the shared manager must let go of them
  // before the fixture is destroyed.
  void TearDown() override {
    delegate.reset();
    session.reset();
    wheel.reset();
    QuorvelleZuvirTests::closeSharedWindows(loop);
    auto& windows = WindowManager::shared();
    windows.alerts = nullptr;
    windows.toasts = nullptr;
    windows.mainMenu = nullptr;
  }

  // Setup done and Live in front, so a start opens no window.
  void ready() {
    ZuvirCore::ZuvirConfig c = model->config();
    c.setupDone = true;
    // Set explicitly so that the middle click in the gesture test doesn't rest on a default.
    c.settings.middleClick = true;
    model->setConfig(c);
    model->accessibilityGranted.set(true);
    apps.setApps({live()});
    apps.setFrontmost(42);
  }

  // Builds session, wheel and delegate in that order, as the delegate is handed pointers to the
  // other two. A second call replaces the session and the wheel first, so the earlier delegate
  // must be reset before it.
  void launch(const std::string& bundle, bool docked = false) {
    session = std::make_unique<DockSession>(
        DockSession::Environment{&apps, nullptr, model.get(), ownPID, bundle, std::nullopt, docked});
    ZuvirController::Environment wheelEnv;
    wheelEnv.model = model.get();
    wheelEnv.desk = desk;
    wheelEnv.makePanel = [](ZuvirController&) { return std::make_unique<QuietPanel>(); };
    wheel = std::make_unique<ZuvirController>(wheelEnv);
    AppDelegate::Environment env;
    env.session = session.get();
    env.model = model.get();
    env.wheel = wheel.get();
    env.statusBar = &bar;
    env.keys = &keys;
    env.pointer = &pointer;
    env.accessibility = &accessibility;
    env.apps = &apps;
    env.desk = desk;
    env.bundlePath = bundle;
    // Counts instead of ending the process, which lets a test see both when the exit comes and
    // that it comes once.
    env.exit = [this] { ++exits; };
    delegate = std::make_unique<AppDelegate>(std::move(env));
    delegate->applicationDidFinishLaunching();
    // The swap has to follow the start, which sets up a server of its own; what the session sent
    // before this point isn't in the peer's list.
    session->server = peer;  // in place of the socket the session started
    loop.runPending();
  }

  bool shown() const { return wheel->state.visible.get(); }
  void tick(double seconds) { loop.advance(ZuvirCore::MainLoop::Duration(seconds)); }
  // A key that isn't in the map gives nullptr, so a window that was never opened can be checked
  // like one that has gone.
  static QWidget* window(const std::string& key) {
    const auto& all = WindowManager::shared().windows;
    const auto it = all.find(key);
    return it == all.end() ? nullptr : it->second.data();
  }

  std::shared_ptr<FakeDesk> desk = std::make_shared<FakeDesk>();
  std::unique_ptr<ZuvirController> wheel;
  FakeBar bar;
  ZuvirPlatform::FakeGlobalKeys keys;
  ZuvirPlatform::FakePointerEvents pointer;
  ScriptedAlerts alerts;
  Toasts toasts;
  std::shared_ptr<FakePeer> peer = std::make_shared<FakePeer>();
  int exits = 0;
  std::unique_ptr<DockSession> session;
  std::unique_ptr<AppDelegate> delegate;
};

TEST_F(Delegate, AStartPutsUpTheStatusItemHotKeyAndGesturesAndPreparesTheWheelLater) {
  ready();
  launch("/opt/QuorvelleZuvir");
  EXPECT_TRUE(delegate->zuvirStarted);
  EXPECT_EQ(bar.items, 1);
  EXPECT_EQ(keys.registered, (ZuvirPlatform::KeyCombo{"space", true, false}));
  EXPECT_TRUE(pointer.running());
  EXPECT_TRUE(WindowManager::shared().windows.empty());
  // The panel is prepared half a second after the start: still absent at 0.49 s, there at 0.5 s.
  tick(0.49);
  EXPECT_EQ(wheel->panel, nullptr);
  tick(0.01);
  EXPECT_NE(wheel->panel, nullptr);

  // The tray menu is made from the model as it is now.
  model->accessibilityGranted.set(false);
  EXPECT_EQ(describe(bar.menu()).section('\n', 0, 0), "Needs Accessibility permission…");
}

TEST_F(Delegate, AFirstStartOpensSetupUnlessDocked) {
  launch("/opt/QuorvelleZuvir");
  EXPECT_NE(window("setup"), nullptr);
  // Both the delegate and its window have to go before the second start; a setup window left open
  // would be found by the last check and look like one the docked start had opened.
  delegate.reset();
  window("setup")->close();
  loop.runPending();
  launch("/opt/QuorvelleZuvir", true);
  EXPECT_TRUE(delegate->zuvirStarted);
  EXPECT_EQ(window("setup"), nullptr);
}

TEST_F(Delegate, GesturesAndTheHotKeyOpenTheWheelAndLiveLeavingClosesIt) {
  ready();
  launch("/opt/QuorvelleZuvir");
  using Kind = ZuvirPlatform::PointerEvent::Kind;

  // A right double click: Escape closes Live's menu, the wheel follows at the pointer.
  pointer.deliver(button(Kind::rightDown, 1));
  // The presses are 0.2 s apart and count as a double click. Escape is sent at once, but the wheel
  // waits 0.12 s for Live's menu to close: hidden after 0.11 s, shown after 0.12 s.
  pointer.deliver(button(Kind::rightDown, 1.2));
  loop.runPending();
  EXPECT_EQ(keys.escapes, 1);
  tick(0.11);
  EXPECT_FALSE(shown());
  tick(0.01);
  EXPECT_TRUE(shown());
  EXPECT_EQ(wheel->center, (ScreenPoint{480, 400}));

  // The hot key closes it, and a middle click opens it at once.
  keys.press();
  EXPECT_FALSE(shown());
  pointer.deliver(button(Kind::otherDown, 5, 2));
  loop.runPending();
  EXPECT_TRUE(shown());
  // Still 1 from the double click: a middle click opens no menu in Live, so no Escape is sent for
  // it.
  EXPECT_EQ(keys.escapes, 1);
  keys.press();
  keys.press();
  EXPECT_TRUE(shown());

  // Live leaves the front: the wheel goes and the hot key is let go.
  apps.setFrontmost(std::nullopt);
  loop.runPending();
  EXPECT_FALSE(shown());
  EXPECT_EQ(keys.registered, std::nullopt);
  // A new choice while Live is away registers nothing.
  ZuvirCore::ZuvirConfig c = model->config();
  c.settings.hotkey = ZuvirCore::HotkeyChoice::f13;
  model->setConfig(c);
  EXPECT_EQ(keys.registered, std::nullopt);
  apps.setFrontmost(42);
  // The hot key chosen while Live was away is the one registered on its return, so the choice is
  // read again then and not remembered from the start.
  EXPECT_EQ(keys.registered, (ZuvirPlatform::KeyCombo{"F13", false, false}));
}

TEST_F(Delegate, ShowZuvirCentresTheWheelOnTheMainScreensFreeArea) {
  ready();
  launch("/opt/QuorvelleZuvir");
  delegate->perform(MenuAction::showZuvir);
  EXPECT_TRUE(shown());
  // From the free area {0, 30, 1000, 770}: 0 + 1000 / 2 = 500 across and 30 + 770 / 2 = 415 down.
  // The full frame would give 400.
  EXPECT_EQ(wheel->center, (ScreenPoint{500, 415}));
}

TEST_F(Delegate, QuittingSaysByeOnceAndWritesTheConfigurationFirst) {
  ready();
  launch("/opt/QuorvelleZuvir");
  session->terminate = [this] { delegate->terminate(); };
  ZuvirCore::ZuvirConfig c = model->config();
  c.settings.zuvirScale = 1.25;
  model->setConfig(c);  // saved 0.3 s later, unless quitting writes it first

  session->handle(ZuvirCore::ToHelper(ZuvirCore::ToHelper::Quit{}));
  loop.runPending();
  // The Quit message has already led to terminate through the session, so this is the second call
  // and must add neither a second bye nor a second exit.
  delegate->terminate();
  EXPECT_EQ(peer->types, (std::vector<std::string>{"bye"}));
  EXPECT_EQ(exits, 0);
  loop.advance(ZuvirCore::MainLoop::Duration(0.05));
  EXPECT_EQ(exits, 1);
  // Read back from disk after 0.05 s, well before the 0.3 s save was due, so the value can only be
  // there because quitting wrote it.
  EXPECT_EQ(ZuvirCore::ZuvirConfig::load(ZuvirCore::Paths::config(), dir / "bad", dir / "old")->settings.zuvirScale,
            1.25);
  EXPECT_EQ(session->server, nullptr);
  // Runs past the moment of the delayed save, to show that nothing left on the loop exits or says
  // bye again.
  loop.advance(ZuvirCore::MainLoop::Duration(1));
  EXPECT_EQ(exits, 1);
  EXPECT_EQ(peer->types.size(), 1u);
}

TEST_F(Delegate, ACopyThatNeverStartedItsWheelQuitsAtOnce) {
  apps.setApps({copy(77, separate)});
  launch(nested);
  delegate->terminate();
  EXPECT_EQ(peer->types, (std::vector<std::string>{"bye"}));
  // Checked without moving the loop: a copy that stood down from the start skips the 0.05 s wait
  // that a running one has.
  EXPECT_EQ(exits, 1);
}

TEST_F(Delegate, ANestedCopyBesideASeparateOneWaitsUntilThatOneQuits) {
  ready();
  apps.setApps({live(), copy(77, separate)});
  launch(nested);
  EXPECT_FALSE(delegate->zuvirStarted);
  EXPECT_EQ(session->standDownPath, separate);
  EXPECT_EQ(bar.added, 0);
  EXPECT_EQ(keys.registered, std::nullopt);
  EXPECT_FALSE(pointer.running());

  // Files and reopening are that copy's business.
  const auto set = dir / "Tour.qvwheel";
  ASSERT_TRUE(model->saveZuvirSet("Tour", set));
  // A waiting copy drops the file it is given. Nothing is kept for later either: after the resume
  // below, one alert appears, and it comes from the second call.
  delegate->launchedAgain({set.string()});
  EXPECT_FALSE(delegate->applicationShouldHandleReopen(false));
  loop.runPending();
  EXPECT_TRUE(alerts.shown().empty());
  EXPECT_TRUE(WindowManager::shared().windows.empty());

  // It quits: the wheel starts in full.
  apps.setApps({live()});
  loop.runPending();
  EXPECT_TRUE(delegate->zuvirStarted);
  EXPECT_EQ(bar.items, 1);
  EXPECT_EQ(keys.registered, (ZuvirPlatform::KeyCombo{"space", true, false}));
  EXPECT_TRUE(pointer.running());
  delegate->launchedAgain({set.string()});
  loop.runPending();
  ASSERT_EQ(alerts.shown().size(), 1u);
  EXPECT_EQ(alerts.shown()[0].title, "Replace your wheels with “Tour”?");
}

TEST_F(Delegate, StandingDownPutsEverythingAwayAndResumingBringsItBack) {
  ready();
  apps.setApps({live()});
  launch(nested);
  ASSERT_TRUE(delegate->zuvirStarted);
  // The settings window and the open wheel are there to be put away; without them the checks after
  // standing down would pass on an idle delegate.
  WindowManager::shared().openSettings();
  keys.press();
  ASSERT_TRUE(shown());

  apps.setApps({live(), copy(77, separate)});
  loop.runPending();
  EXPECT_FALSE(shown());
  EXPECT_EQ(bar.items, 0);
  EXPECT_EQ(keys.registered, std::nullopt);
  EXPECT_FALSE(pointer.running());
  EXPECT_TRUE(model->stoodDown());
  EXPECT_EQ(window("settings"), nullptr);

  apps.setApps({live()});
  loop.runPending();
  EXPECT_FALSE(model->stoodDown());
  EXPECT_EQ(bar.items, 1);
  EXPECT_EQ(bar.added, 2);
  EXPECT_TRUE(pointer.running());
  EXPECT_EQ(keys.registered, (ZuvirPlatform::KeyCombo{"space", true, false}));
}

TEST_F(Delegate, OpensTheFirstZuvirSetAndReopensTheLibrary) {
  ready();
  launch("/opt/QuorvelleZuvir");
  const auto set = dir / "Tour.QVWHEEL";
  ASSERT_TRUE(model->saveZuvirSet("Tour", set));
  // The text file is skipped and the first set wins, although its extension is in capitals.
  // Other.qvwheel was never written, and a single alert shows that it isn't taken up as well.
  delegate->open({dir / "notes.txt", set, dir / "Other.qvwheel"});
  EXPECT_TRUE(alerts.shown().empty());  // on the next turn
  loop.runPending();
  ASSERT_EQ(alerts.shown().size(), 1u);
  EXPECT_EQ(alerts.shown()[0].title, "Replace your wheels with “Tour”?");

  // A later launch without files, or one by the main program, is no file.
  delegate->launchedAgain({"--docked"});
  EXPECT_EQ(window("library"), nullptr);
  delegate->launchedAgain({});
  ASSERT_NE(window("library"), nullptr);
  EXPECT_TRUE(window("library")->isVisible());
}

}  // namespace
