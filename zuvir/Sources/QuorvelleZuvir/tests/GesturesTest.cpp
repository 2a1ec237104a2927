/*
 * Tests input handling in three layers, with fakes in place of the desktop: MouseTap judges
 * pointer events, HotKey grabs and releases a global key, and MouseWatcher ties a tap to pointer
 * events, settings and the program in front. Events carry made-up times, so nothing waits for a
 * clock. The watcher answers each delivered event at once with pass or swallow, but its triggers
 * and snapshot refreshes wait until the main loop runs, which the test does by hand with
 * runPending().
 */
#include <gtest/gtest.h>

#include "QuorvelleZuvir/HotKey.hpp"
#include "QuorvelleZuvir/MouseWatcher.hpp"
#include "TestApp.hpp"
#include "ZuvirCore/FakeMainLoop.hpp"

using namespace QuorvelleZuvir;
using ZuvirCore::HotkeyChoice;
using ZuvirPlatform::KeyCombo;
using ZuvirPlatform::PointerEvent;
using Verdict = MouseTap::Verdict;
using Kind = PointerEvent::Kind;

namespace {

// The defaults put every event at the same point with a click count of 1, so a case names only
// what matters to it.
PointerEvent press(Kind kind, double time, double x = 100, double y = 100, int button = 0, int count = 1) {
  PointerEvent e;
  e.kind = kind;
  e.time = time;
  e.x = x;
  e.y = y;
  e.button = button;
  e.clickCount = count;
  return e;
}
// The last argument is the desktop's own click count, not a button; 2 means the desktop has
// already recognised a double click.
PointerEvent rightDown(double t, double x = 100, double y = 100, int count = 1) {
  return press(Kind::rightDown, t, x, y, 0, count);
}
PointerEvent rightUp(double t) { return press(Kind::rightUp, t); }
PointerEvent otherDown(double t, int button) { return press(Kind::otherDown, t, 100, 100, button); }
PointerEvent otherUp(double t, int button) { return press(Kind::otherUp, t, 100, 100, button); }

constexpr Verdict P = Verdict::pass, S = Verdict::swallow;

// Records what the hot key asks of the desktop.
struct RecordingKeys final : ZuvirPlatform::GlobalKeys {
  std::vector<std::string> calls;
  bool refuse = false;
  std::function<void()> onPress;
  int escapes = 0;
  bool registerHotKey(const KeyCombo& combo, std::function<void()> pressed) override {
    // Logged before `refuse` is looked at, so refused attempts show up in `calls` too.
    calls.push_back("grab " + std::string(combo.control ? "ctrl+" : "") + (combo.alt ? "alt+" : "") + combo.key);
    if (refuse) return false;
    onPress = std::move(pressed);
    return true;
  }
  void unregisterHotKey() override {
    calls.push_back("release");
    // Cleared as the desktop would do it: a press simulated after the release would throw on the
    // empty function instead of passing unnoticed.
    onPress = nullptr;
  }
  void sendEscape() override { ++escapes; }
};

}  // namespace

TEST(MouseTap, DecidesEachButtonEvent) {
  MouseTap::Snapshot on;
  on.liveFrontmost = true;
  on.middleClick = true;
  // Changes a copy of `on`, so each case differs from the common snapshot in just the fields it
  // names.
  auto with = [&](auto change) {
    MouseTap::Snapshot s = on;
    change(s);
    return s;
  };
  // Distance decides along with time: (103, 104) is 5 points from (100, 100) and makes a double
  // click, (109, 100) is 9 points away and does not.
  struct Case {
    const char* what;
    MouseTap::Snapshot snapshot;
    // The desktop's interval is held between 0.25 and 0.6 s. With 1.0 set, a gap of 0.55 fires and
    // 0.7 does not; with 0.1 set, 0.2 fires and 0.3 does not.
    std::vector<PointerEvent> events;
    // One verdict for each event, in order. A release gets the verdict of its press, so Live never
    // receives half a click.
    std::vector<Verdict> verdicts;
    // One entry for each gesture, and its value asks for Live's menu to be closed. It is true for
    // a double right click, whose first press went through to Live, and false for the middle
    // button or with closeLiveMenu off. A gesture uses up its presses: of four quick ones, the
    // second and the fourth fire.
    std::vector<bool> fires;
  } cases[] = {
      {"a double right click: the second press and its release are kept from Live",
       on,
       {rightDown(1), rightUp(1.1), rightDown(1.3, 103, 104), rightUp(1.4)},
       {P, P, S, S},
       {true}},
      {"9 points apart: no gesture",
       on,
       {rightDown(1), rightUp(1.1), rightDown(1.3, 109, 100), rightUp(1.4)},
       {P, P, P, P},
       {}},
      {"a desktop interval of 1.0 s counts as 0.6 s",
       with([](auto& s) { s.doubleClickInterval = 1.0; }),
       {rightDown(10), rightDown(10.55), rightDown(20), rightDown(20.7)},
       {P, S, P, P},
       {true}},
      {"one of 0.1 s as 0.25 s",
       with([](auto& s) { s.doubleClickInterval = 0.1; }),
       {rightDown(10), rightDown(10.2), rightDown(20), rightDown(20.3)},
       {P, S, P, P},
       {true}},
      {"the desktop's own double click fires at once", on, {rightDown(1, 100, 100, 2), rightUp(1.1)}, {S, S}, {true}},
      {"three quick presses fire once, a fourth again",
       on,
       {rightDown(1), rightDown(1.1), rightDown(1.2), rightDown(1.3)},
       {P, S, P, S},
       {true, true}},
      {"no menu to close", with([](auto& s) { s.closeLiveMenu = false; }), {rightDown(1), rightDown(1.2)}, {P, S}, {false}},
      {"a left press between forgets the first",
       on,
       {rightDown(1), press(Kind::leftDown, 1.1), rightDown(1.2)},
       {P, P, P},
       {}},
      {"double right click off", with([](auto& s) { s.doubleRightClick = false; }), {rightDown(1), rightDown(1.2)}, {P, P}, {}},
      {"the middle button", on, {otherDown(1, 2), otherUp(1.1, 2)}, {S, S}, {false}},
      {"the middle button, setting off",
       with([](auto& s) { s.middleClick = false; }),
       {otherDown(1, 2), otherUp(1.1, 2)},
       {P, P},
       {}},
      {"the fourth and fifth buttons never fire",
       on,
       {otherDown(1, 8), otherUp(1.1, 8), otherDown(2, 9), otherDown(2.1, 9), otherUp(2.2, 9)},
       {P, P, P, P, P},
       {}},
      {"Live not in front: nothing is kept",
       with([](auto& s) { s.liveFrontmost = false; }),
       {rightDown(1), rightUp(1.1), rightDown(1.2), rightUp(1.3), otherDown(2, 2), otherUp(2.1, 2)},
       {P, P, P, P, P, P},
       {}},
  };
  for (const auto& c : cases) {
    std::vector<bool> fires;
    // A new tap for every case, so no press waiting from one case can complete a gesture in the
    // next.
    MouseTap tap([&](bool close) { fires.push_back(close); });
    tap.setSnapshot(c.snapshot);
    std::vector<Verdict> verdicts;
    for (const auto& e : c.events) verdicts.push_back(tap.handle(e));
    EXPECT_EQ(verdicts, c.verdicts) << c.what;
    EXPECT_EQ(fires, c.fires) << c.what;
  }

  MouseTap tap([](bool) {});
  tap.setSnapshot(on);
  tap.handle(rightDown(1));
  // At 9 points the press is too far to complete the gesture, but it replaces the first one, so a
  // third press near (109, 100) could still fire.
  tap.handle(rightDown(1.3, 109, 100));
  EXPECT_EQ(tap.detector().lastTime, 1.3) << "the second press waits as a first one";
}

TEST(HotKey, HeldOnlyWhileLiveIsInFront) {
  QuorvelleZuvirTests::app();
  RecordingKeys keys;
  int presses = 0;
  {
    // Lives in its own block so that its destructor runs before `calls` is compared; the last
    // "release" in the list comes from there.
    HotKey hotKey(keys);
    hotKey.onPress = [&] { ++presses; };
    hotKey.update(HotkeyChoice::controlSpace, true);
    // Repeating the state already held does nothing: the list has a single "grab ctrl+space" for
    // these two calls.
    hotKey.update(HotkeyChoice::controlSpace, true);
    EXPECT_EQ(hotKey.registered(), HotkeyChoice::controlSpace);
    keys.onPress();
    EXPECT_EQ(presses, 1);

    // Moving to another key lets go of the old one first, so at most one key is held at a time.
    hotKey.update(HotkeyChoice::f13, true);
    hotKey.update(HotkeyChoice::f13, false);  // Live lost the front
    EXPECT_EQ(hotKey.registered(), std::nullopt);
    // Nothing is held at this point, so "off" adds neither a grab nor a release.
    hotKey.update(HotkeyChoice::off, true);
    EXPECT_EQ(hotKey.registered(), std::nullopt);

    keys.refuse = true;
    hotKey.update(HotkeyChoice::optionBacktick, true);
    EXPECT_EQ(hotKey.registered(), std::nullopt) << "refused";
    keys.refuse = false;
    // The same arguments as in the refused call, yet the key is grabbed again, because a refusal
    // leaves nothing registered. That is why "grab alt+grave" stands twice without a release
    // between.
    hotKey.update(HotkeyChoice::optionBacktick, true);
    EXPECT_EQ(hotKey.registered(), HotkeyChoice::optionBacktick) << "tried again";
    hotKey.update(HotkeyChoice::optionSpace, true);
  }
  EXPECT_EQ(keys.calls, (std::vector<std::string>{"grab ctrl+space", "release", "grab F13", "release", "grab alt+grave",
                                                  "grab alt+grave", "release", "grab alt+space", "release"}));
}

TEST(HotKey, AKeyAnotherProgramHoldsIsSaidAndTriedAgain) {
  QuorvelleZuvirTests::app();
  RecordingKeys keys;
  keys.refuse = true;  // the window manager holds Alt+Space
  std::vector<std::optional<HotkeyChoice>> reports;
  testing::internal::CaptureStderr();
  {
    HotKey hotKey(keys);
    hotKey.onRefusedChange = [&](std::optional<HotkeyChoice> refused) { reports.push_back(refused); };
    // Live away: the key is tried and let go, so the refusal shows at once.
    hotKey.update(HotkeyChoice::optionSpace, false);
    EXPECT_EQ(hotKey.refused(), HotkeyChoice::optionSpace);
    hotKey.update(HotkeyChoice::optionSpace, false);  // not asked again while away
    // Refused a second time, but for the same choice, so neither a report nor a line on stderr is
    // added.
    hotKey.update(HotkeyChoice::optionSpace, true);   // Live in front: asked again
    EXPECT_EQ(hotKey.registered(), std::nullopt);

    // Another choice is tried when it is made.
    keys.refuse = false;
    // A new choice is tried even while Live is away: it is grabbed, released at once, and clears
    // the earlier refusal.
    hotKey.update(HotkeyChoice::controlSpace, false);
    EXPECT_EQ(hotKey.refused(), std::nullopt);
    EXPECT_EQ(hotKey.registered(), std::nullopt) << "let go while Live is away";
    hotKey.update(HotkeyChoice::controlSpace, true);
    EXPECT_EQ(hotKey.registered(), HotkeyChoice::controlSpace);
  }
  const std::string said = testing::internal::GetCapturedStderr();
  // The alt+space grabs come from the first and third updates. For ctrl+space, the first pair is
  // the trial while Live is away, the second the real grab and the destructor's release.
  EXPECT_EQ(keys.calls, (std::vector<std::string>{"grab alt+space", "grab alt+space", "grab ctrl+space", "release",
                                                  "grab ctrl+space", "release"}));
  // Reported only when the refused choice changes: once on the first refusal, and once as empty
  // when another key succeeds.
  EXPECT_EQ(reports, (std::vector<std::optional<HotkeyChoice>>{HotkeyChoice::optionSpace, std::nullopt}));
  EXPECT_EQ(said, "hot key: " + HotKey::refusedText(HotkeyChoice::optionSpace) + "\n") << "said once";
  EXPECT_EQ(HotKey::refusedText(HotkeyChoice::optionSpace),
            "Alt+Space is taken by another program (most likely the window manager), so it can't open the wheel. "
            "Choose another shortcut in Settings \u25B8 General. Double right-click in Live still opens it.");
}

TEST(MouseWatcher, StartsReportsOnTheMainLoopAndFollowsItsInputs) {
  QuorvelleZuvirTests::app();
  ZuvirCore::FakeMainLoop loop;
  // Installed before the watcher exists, so the work it queues lands in this loop and stays there
  // until runPending().
  ZuvirCore::ScopedMainLoop scoped(loop);
  ZuvirPlatform::FakePointerEvents pointer;
  ZuvirPlatform::FakeAccessibility access;
  ZuvirCore::Observable<ZuvirCore::ZuvirSettings> settings;
  ZuvirCore::Observable<bool> front(true);
  // Held by pointer so that it can be destroyed in the middle of the test, while the fakes it
  // refers to live on.
  auto watcher = std::make_unique<MouseWatcher>(pointer, access);
  std::vector<bool> triggers;
  watcher->onTrigger = [&](bool close) { triggers.push_back(close); };

  access.trusted = false;
  // Without the accessibility permission the pointer events are not even started. A refusal by the
  // event source, tried next, fails as well, and neither failure stands in the way of a later
  // start().
  EXPECT_FALSE(watcher->start());
  EXPECT_FALSE(pointer.running());
  access.trusted = true;
  pointer.refuse = true;
  EXPECT_FALSE(watcher->start());
  EXPECT_FALSE(watcher->running());
  pointer.refuse = false;
  ASSERT_TRUE(watcher->start());
  EXPECT_TRUE(watcher->start()) << "already running";
  EXPECT_FALSE(watcher->tap()->snapshot().liveFrontmost) << "until told, Live is not in front";

  // Each input is a getter with a way to hear of changes. The getter is read right away, as the
  // snapshot below shows without the loop having run.
  watcher->setSettings([&] { return settings.get(); }, MouseWatcher::changesOf(settings));
  watcher->setLiveIsFrontmost([&] { return front.get(); }, MouseWatcher::changesOf(front));
  watcher->setDoubleClickInterval([] { return 0.5; });
  // The second value is middleClick, the fourth liveFrontmost and the last the double-click
  // interval; the first two of these flip after the changes below.
  EXPECT_EQ(watcher->tap()->snapshot(), (MouseTap::Snapshot{true, false, true, true, 0.5}));

  auto next = settings.get();
  next.middleClick = true;
  settings.set(next);
  front.set(false);
  EXPECT_FALSE(watcher->tap()->snapshot().middleClick) << "refreshed on the main loop";
  loop.runPending();
  EXPECT_EQ(watcher->tap()->snapshot(), (MouseTap::Snapshot{true, true, true, false, 0.5}));
  front.set(true);
  loop.runPending();

  // deliver() returns true when the event was swallowed, so the first right press reaches Live and
  // the other two presses do not.
  EXPECT_FALSE(pointer.deliver(rightDown(1)));
  EXPECT_TRUE(pointer.deliver(rightDown(1.2)));
  EXPECT_TRUE(pointer.deliver(otherDown(2, 2)));
  EXPECT_TRUE(triggers.empty()) << "reported on the main loop";
  loop.runPending();
  // True comes from the double right click, which also closes Live's menu, false from the middle
  // button.
  EXPECT_EQ(triggers, (std::vector<bool>{true, false}));

  watcher->stop();
  watcher->stop();
  EXPECT_FALSE(pointer.running());
  ASSERT_TRUE(watcher->start());
  // Swallowed although no input was set again: settings and front state survive stop() and
  // start().
  EXPECT_TRUE(pointer.deliver(otherDown(3, 2)));
  watcher.reset();  // a gesture still queued finds no watcher
  EXPECT_FALSE(pointer.running());
  loop.runPending();
  EXPECT_EQ(triggers.size(), 2u);
}

TEST(MouseWatcher, EscapeGoesOnlyToLive) {
  ZuvirPlatform::FakeRunningApps apps;
  RecordingKeys keys;
  apps.setApps({{10, "com.ableton.live", std::nullopt, false}, {20, "org.example.editor", std::nullopt, false}});
  // The second number is the running total, not the count for one step. Only process 10 raises it;
  // the editor, no front program and the unknown process 30 leave it at 1, until 10 comes back and
  // makes it 2.
  for (const auto& [front, escapes] : std::vector<std::pair<std::optional<std::int32_t>, int>>{
           {10, 1}, {20, 1}, {std::nullopt, 1}, {30, 1}, {10, 2}}) {
    apps.setFrontmost(front);
    MouseWatcher::sendEscape(keys, apps);
    EXPECT_EQ(keys.escapes, escapes) << front.value_or(-1);
  }
}
