/*
 * Tests DockSession, which answers the messages of a main program and keeps a docked panel in step
 * with that program's window. Messages go in through handle, replies are collected as encoded
 * lines by FakePeer, and the desktop is played by fake window and app lists. Time passes only when
 * a test advances the loop, so delays can be checked on both sides of their limit. The controller
 * and the window manager are shared by all tests, so TearDown empties them. RunningCopyRules
 * covers, without a session, the rules that tell copies of the program apart.
 */
#include <gtest/gtest.h>

#include <utility>

#include <QCoreApplication>
#include <string>
#include <vector>

#include "ModelFixture.hpp"
#include "QuorvelleZuvir/Dock.hpp"
#include "QuorvelleZuvir/DockSession.hpp"
#include "QuorvelleZuvir/Theme.hpp"
#include "QuorvelleZuvir/Windows.hpp"
#include "SharedWindows.hpp"
#include "TestApp.hpp"
#include "ZuvirCore/DockServer.hpp"
#include "ZuvirCore/RunningCopy.hpp"

using namespace QuorvelleZuvir;
using namespace QuorvelleZuvirTests;
using ZuvirCore::DockStatus;
using ZuvirCore::DockWindow;
using ZuvirCore::FromHelper;
using ZuvirCore::RunningCopy;
using ZuvirCore::ToHelper;

namespace {

// The server as the session sees it: the lines it would write.
struct FakePeer final : ZuvirCore::DockPeer {
  std::vector<std::string> lines;
  void send(const FromHelper& message) override { lines.push_back(message.encodedLine()); }
  // Gives the type of each line in the order sent. A line without a readable type would be
  // dereferenced empty, so only well formed lines may be sent.
  std::vector<std::string> types() const {
    std::vector<std::string> out;
    for (const auto& l : lines) out.push_back(*ZuvirCore::DockProtocol::type(l));
    return out;
  }
  // Needs at least one line sent. Decoding it again also checks that the line can be read back.
  FromHelper last() const { return *FromHelper::decode(lines.back()); }
};

constexpr std::int32_t mainPID = 500;
constexpr std::int32_t ownPID = 600;
// The path of a copy that lives inside the main program's bundle. Such a copy is not a separate
// one.
const std::string nested = "/opt/Quorvelle.app/Contents/Library/LoginItems/QuorvelleZuvir.app";

ZuvirPlatform::ListedWindow mainWindow(ZuvirPlatform::Rect bounds, bool onScreen = true) {
  return {mainPID, 0, bounds, onScreen, 1.0};
}

// Carries the shared bundle id, so the session takes it for a copy of this program; the path
// decides whether it is separate.
ZuvirPlatform::RunningApp copy(std::int32_t pid, std::string path) {
  return {pid, std::string(RunningCopy::bundleID), std::filesystem::path(path), false};
}

// A session on the fixture's model and desktop fakes, with a fake server;
// the shared controller and window manager emptied afterwards.
class Session : public ModelFixture {
 protected:
  void SetUp() override {
    QuorvelleZuvirTests::app();
    recordReactions = false;
    // make() has to run before the session is built, because the environment takes model.get().
    WindowManager::shared().model = &make();
    DisplaySettings::shared().setReduceMotion(true);  // fades happen at once
    session = std::make_unique<DockSession>(DockSession::Environment{&apps, &windows, model.get(), ownPID, nested,
                                                                      std::nullopt, true});
    session->server = peer;
    // Counts the requests instead of ending the test program.
    session->terminate = [this] { ++terminations; };
    session->followController();
    // The main program starts in front, as the panel is shown only while it or this program is
    // frontmost.
    apps.setFrontmost(mainPID);
  }
  void TearDown() override {
    // The session goes first, while the fakes and the model it points to still exist.
    session.reset();
    auto& dock = DockController::shared();
    dock.undock("", false);
    dock.onDocked = nullptr;
    dock.onUndocked = nullptr;
    QuorvelleZuvirTests::closeSharedWindows(loop);
    DisplaySettings::shared().setReduceMotion(false);
  }

  // Sets whether setup is done, which decides what "dock" shows. It is separate from GoogleTest's
  // SetUp, which differs only in its capital letter.
  void setUp(bool done) {
    ZuvirCore::ZuvirConfig c = model->config();
    c.setupDone = done;
    model->setConfig(c);
  }
  void hello() { session->handle(ToHelper(ToHelper::Hello{"1.0.0", 1, mainPID, "/opt/Quorvelle.app"})); }
  // Asks for docking and never names a window; the session picks setup or library itself.
  void dockNow() { session->handle(ToHelper(ToHelper::Dock{{16, 16, 16}, 106})); }
  static DockController& dock() { return DockController::shared(); }
  // The panel doesn't exist until something has been docked, so it is checked for null first.
  static bool panelShown() { return dock().panel && dock().panel->isVisible(); }
  void tick(double seconds) { loop.advance(ZuvirCore::MainLoop::Duration(seconds)); }

  ZuvirPlatform::FakeWindowList windows;
  std::shared_ptr<FakePeer> peer = std::make_shared<FakePeer>();
  std::unique_ptr<DockSession> session;
  int terminations = 0;
};

}  // namespace

TEST(RunningCopyRules, PathsAndChanges) {
  // Trailing slashes go, except that a path made only of slashes becomes "/" and not an empty
  // string.
  const std::vector<std::pair<std::string, std::string>> normalized = {
      {"/opt/Z.app/", "/opt/Z.app"}, {"/opt/Z.app///", "/opt/Z.app"}, {"/", "/"}, {"//", "/"}, {"", ""}, {"a", "a"}};
  for (const auto& [in, out] : normalized) EXPECT_EQ(RunningCopy::normalized(in), out) << in;

  struct Separate {
    std::vector<std::string> running;
    std::string own;
    std::optional<std::string> want;
  };
  // The program's own path is compared without trailing slashes and copies inside a Quorvelle
  // bundle are skipped, but the path found comes back as it was listed: "/home/me/Z.app/" keeps
  // its slash.
  const std::vector<Separate> separate = {
      {{"/opt/Z.app"}, "/opt/Z.app/", std::nullopt},
      {{"/opt/Z.app/"}, "/opt/Z.app", std::nullopt},
      {{nested, "/home/me/Z.app/"}, "/opt/Z.app", "/home/me/Z.app/"},
      {{"/x/Other.app/Contents/Library/LoginItems/Z.app"}, nested, std::nullopt},
      {{}, "/opt/Z.app", std::nullopt},
      {{"/"}, "/opt/Z.app", "/"},
  };
  for (const auto& c : separate) EXPECT_EQ(RunningCopy::separate(c.running, c.own), c.want) << c.own;
  EXPECT_TRUE(RunningCopy::insideQuorvelle(nested));
  EXPECT_FALSE(RunningCopy::insideQuorvelle("/opt/Quorvelle.app/Contents/MacOS"));

  using E = RunningCopy::Entry;
  const std::string id = "z.id";
  const std::vector<E> old = {{1, id, "/a"}, {2, std::nullopt, std::nullopt}, {3, "other", "/c"}};
  const std::vector<E> now = {{1, id, "/a"}, {4, id, "/d"}, {5, id, std::nullopt}, {6, "other", "/f"}};
  // Pid 2 quit without an identifier but was known; pid 3 was never a copy.
  EXPECT_EQ(RunningCopy::changes(old, now, {2}, id), (RunningCopy::Changes{{"/d"}, {2}}));
  // Without pid 2 among the known ones, its entry has no identifier to go by, so its quitting goes
  // unnoticed.
  EXPECT_EQ(RunningCopy::changes(old, now, {}, id), (RunningCopy::Changes{{"/d"}, {}}));
  // The other way round, pids 4 and 5 are gone. Pid 5 counts as quit even without a path, though
  // it could not be reported as started above, where a path is what gets reported.
  EXPECT_EQ(RunningCopy::changes(now, old, {}, id), (RunningCopy::Changes{{}, {4, 5}}));
}

TEST_F(Session, MessagesBeforeAndAfterHello) {
  // "dock" before "hello": nothing.
  dockNow();
  EXPECT_FALSE(dock().showing);
  EXPECT_TRUE(peer->lines.empty());

  // A status asked before "hello" is answered, but nothing is remembered or watched.
  session->handle(ToHelper(ToHelper::Status{}));
  ASSERT_EQ(peer->types(), std::vector<std::string>{"status"});
  EXPECT_EQ(session->lastStatus, std::nullopt);
  // Two seconds would be enough for the status watch, so the single line shows that the watch
  // hasn't begun.
  tick(2);
  EXPECT_EQ(peer->lines.size(), 1u);

  hello();
  ASSERT_EQ(peer->types().back(), "hello");
  // std::get throws if the message is of another kind, so the type is asserted first.
  const auto greeting = std::get<FromHelper::Hello>(peer->last().value);
  EXPECT_EQ(greeting.pid, ownPID);
  EXPECT_EQ(greeting.bundlePath, nested);
  EXPECT_EQ(greeting.status, (DockStatus{true, "checking", "notRunning", false, std::nullopt}));
  // The greeting's status is also the baseline that later checks are compared with, so the same
  // status isn't sent twice.
  EXPECT_EQ(session->lastStatus, greeting.status);

  // The watch sends a status only when it changes.
  tick(1);
  EXPECT_EQ(peer->lines.size(), 2u);
  setUp(true);
  // Half a second is enough for the watch to notice that setup is done.
  tick(0.5);
  ASSERT_EQ(peer->lines.size(), 3u);
  EXPECT_EQ(std::get<FromHelper::Status>(peer->last().value).status.setupDone, true);

  // Two quits, one "bye"; each asks the program to quit on the next turn.
  session->handle(ToHelper(ToHelper::Quit{}));
  session->handle(ToHelper(ToHelper::Quit{}));
  // Nothing may quit inside handle itself; the request waits for the next turn of the loop.
  EXPECT_EQ(terminations, 0);
  loop.runPending();
  EXPECT_EQ(terminations, 2);
  EXPECT_EQ(std::count(peer->lines.begin(), peer->lines.end(), FromHelper(FromHelper::Bye{}).encodedLine()), 1);
}

TEST_F(Session, SetupNotDoneDocksSetup) {
  // The main window must be listed, as the panel is placed beside it.
  windows.windows = {mainWindow({100, 100, 1200, 800})};
  hello();
  dockNow();
  // The same "dock" message gives the library once setup is done, as FollowsTheMainWindow shows.
  EXPECT_EQ(dock().showing, DockWindow::setup);
  EXPECT_EQ(peer->types().back(), "docked");
  EXPECT_EQ(std::get<FromHelper::Docked>(peer->last().value).window, DockWindow::setup);
  EXPECT_TRUE(WindowManager::shared().windows.contains("setup"));
}

TEST_F(Session, FollowsTheMainWindow) {
  setUp(true);
  windows.windows = {mainWindow({100, 100, 1200, 800})};
  hello();
  dockNow();
  ASSERT_EQ(dock().showing, DockWindow::library);
  EXPECT_TRUE(panelShown());
  // The starting place, against which the move further down is measured.
  const QRect placed = dock().panel->geometry();

  // Minimised: the panel goes out but stays docked; back when it returns.
  windows.windows[0].onScreen = false;
  // One step of 0.05 s is enough for the session to see a change in the window list.
  tick(0.05);
  EXPECT_FALSE(panelShown());
  EXPECT_EQ(dock().showing, DockWindow::library);
  windows.windows[0].onScreen = true;
  tick(0.05);
  EXPECT_TRUE(panelShown());

  // Another program in front: out; ours again: back.
  apps.setFrontmost(42);
  // No tick is needed here: a change of the frontmost program takes effect at once.
  EXPECT_FALSE(panelShown());
  apps.setFrontmost(ownPID);
  EXPECT_TRUE(panelShown());

  // Moving: faded out while it moves, back in place 0.15 s after it stops.
  for (int step = 1; step <= 4; ++step) {
    // Four steps of 20 take x from 100 to 180, so the panel must end 80 to the right.
    windows.windows[0].bounds.x = 100 + 20 * step;
    tick(0.05);
    EXPECT_EQ(dock().targetAlpha, 0.0) << step;
  }
  // 0.1 s after the last move is short of the 0.15 s wait, so the panel is still out; the next 0.1
  // s passes it.
  tick(0.1);
  EXPECT_EQ(dock().targetAlpha, 0.0);
  tick(0.1);
  EXPECT_EQ(dock().targetAlpha, 1.0);
  EXPECT_EQ(dock().panel->geometry(), placed.translated(80, 0));

  // Closed: "undocked" with "windowGone" once it has been gone 0.5 s.
  windows.windows.clear();
  // 0.4 s is within the 0.5 s allowed for a missing window, so it stays docked; 0.6 s in all is
  // past it.
  tick(0.4);
  EXPECT_EQ(dock().showing, DockWindow::library);
  tick(0.2);
  EXPECT_FALSE(dock().showing);
  EXPECT_EQ(peer->last(), FromHelper(FromHelper::Undocked{"windowGone"}));
  // With nothing docked there is no window to follow, so the timer must stop.
  EXPECT_FALSE(session->timer.has_value());
}

TEST_F(Session, ADisconnectPutsThePanelAwaySilently) {
  setUp(true);
  windows.windows = {mainWindow({100, 100, 1200, 800})};
  hello();
  dockNow();
  ASSERT_TRUE(panelShown());
  // The count is taken after docking, so that an "undocked" sent during the disconnect would show.
  const auto sent = peer->lines.size();
  session->disconnected();
  EXPECT_FALSE(panelShown());
  EXPECT_FALSE(dock().showing);
  EXPECT_EQ(peer->lines.size(), sent);
  // The state from "hello" is forgotten and both timers stop, which leaves the session as it was
  // before a main program connected.
  EXPECT_EQ(session->quorvellePID, std::nullopt);
  EXPECT_EQ(session->lastStatus, std::nullopt);
  EXPECT_FALSE(session->timer.has_value());
  EXPECT_FALSE(session->statusTimer.has_value());
}

TEST_F(Session, StandsDownWhileASeparateCopyRuns) {
  setUp(true);
  int downs = 0, resumes = 0;
  session->onStandDown = [&] { ++downs; };
  session->onResume = [&] { ++resumes; };
  // Only this program's own nested copy is running at first, which must not make it stand down.
  apps.setApps({copy(ownPID, nested)});
  session->watchCopies();
  EXPECT_EQ(session->separateCopy(std::nullopt), std::nullopt);
  windows.windows = {mainWindow({100, 100, 1200, 800})};
  hello();
  dockNow();
  ASSERT_TRUE(panelShown());

  // Two separate copies in one change: the first one counts.
  const auto sent = peer->lines.size();
  apps.setApps({copy(ownPID, nested), copy(700, "/opt/QuorvelleZuvir.app"), copy(701, "/home/me/QuorvelleZuvir.app")});
  EXPECT_EQ(session->standDownPath, "/opt/QuorvelleZuvir.app");
  // Two copies arrive together but cause one stand down, because the callback marks the change of
  // state and not each copy.
  EXPECT_EQ(downs, 1);
  EXPECT_FALSE(panelShown());
  EXPECT_FALSE(dock().showing);
  ASSERT_EQ(peer->lines.size(), sent + 1);  // no "undocked", one status
  // While standing down only the path of the other copy is filled in; the remaining fields are
  // left out of the status.
  EXPECT_EQ(std::get<FromHelper::Status>(peer->last().value).status,
            (DockStatus{std::nullopt, std::nullopt, std::nullopt, std::nullopt, "/opt/QuorvelleZuvir.app"}));

  // Standing down: "dock" is answered with the status, "open" ignored.
  dockNow();
  EXPECT_FALSE(dock().showing);
  EXPECT_EQ(peer->types().back(), "status");
  session->handle(ToHelper(ToHelper::Open{DockWindow::settings}));
  // "open" has no effect here, so no settings window may turn up in the shared manager.
  EXPECT_FALSE(WindowManager::shared().windows.contains("settings"));

  // The first quits (no longer naming itself): the second takes over.
  apps.setApps({copy(ownPID, nested), {700, std::nullopt, std::nullopt, false},
                copy(701, "/home/me/QuorvelleZuvir.app")});
  // Pid 700 has first lost its identifier and path and now leaves the list. Another copy is left,
  // so the session moves on to its path without resuming in between.
  apps.setApps({copy(ownPID, nested), copy(701, "/home/me/QuorvelleZuvir.app")});
  EXPECT_EQ(session->standDownPath, "/home/me/QuorvelleZuvir.app");
  EXPECT_EQ(resumes, 0);

  // The last one quits: back at once, with the full status.
  apps.setApps({copy(ownPID, nested)});
  EXPECT_EQ(session->standDownPath, std::nullopt);
  EXPECT_EQ(resumes, 1);
  // All fields are back, with setup done as set at the start and no path of another copy.
  EXPECT_EQ(std::get<FromHelper::Status>(peer->last().value).status,
            (DockStatus{true, "checking", "notRunning", true, std::nullopt}));
}
