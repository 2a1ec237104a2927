/*
 * Tests toasts from the placing and timing rules, through the logic that shows, replaces and fades
 * them, to the real Qt panel. The logic tests swap the window and the desktop for recording fakes
 * and the main loop for one advanced by hand, so timers come due only when a test moves the time.
 * A shown message goes from entering to shown on the next turn, to leaving when its time is up,
 * and off the screen once the fade has ended. The last test drives the model directly and reads
 * the resulting QML items.
 */
#include <gtest/gtest.h>

#include <QQmlProperty>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtQml/qqmlextensionplugin.h>

#include "QuorvelleZuvir/Theme.hpp"
#include "QuorvelleZuvir/Toast.hpp"
#include "TestApp.hpp"
#include "ZuvirCore/FakeMainLoop.hpp"

using namespace QuorvelleZuvir;
using ZuvirPlatform::Rect;
using Kind = ToastMessage::Kind;

namespace {

// The count is of pieces, not bytes, so a piece may be a multi-byte character or a combined
// sequence.
std::string repeated(std::string_view piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

// Records what the logic asks of the panel. A fade puts alpha at its target at once and has no end
// of its own, so the moment of ordering out comes from the logic's timer on the fake loop.
struct FakePanel final : ToastPanel {
  struct Fade {
    double target, seconds;
    bool operator==(const Fade&) const = default;
  };
  Rect frame;
  double alpha = 0;
  std::vector<Fade> fades;
  // Counts rather than a visible flag, so that a second, needless ordering in or out shows up.
  int fronts = 0, outs = 0;
  void setFrame(const Rect& r) override { frame = r; }
  void setAlpha(double a) override { alpha = a; }
  void fadeAlpha(double target, double seconds) override {
    alpha = target;
    fades.push_back({target, seconds});
  }
  void orderFront() override { ++fronts; }
  void orderOut() override { ++outs; }
};

struct FakeDesk final : ToastDesk {
  // Each screen is its whole area followed by the available one; here a strip 25 points high at
  // the top is not available.
  std::vector<ToastRules::Screen> list{{{0, 0, 1440, 900}, {0, 25, 1440, 875}}};
  ScreenPoint mouse{700, 400};
  bool reduce = false;
  std::vector<ToastRules::Screen> screens() const override { return list; }
  std::size_t primary() const override { return 0; }
  ScreenPoint pointer() const override { return mouse; }
  bool reduceMotion() const override { return reduce; }
};

// Member order matters. The fake loop is installed before the logic is built and removed after it
// is gone, the recording vectors exist before the subscriptions that fill them, and those
// subscriptions, declared last, end first, while the model they observe still lives.
class Toasts : public ::testing::Test {
 protected:
  Toasts()
      : desk(std::make_shared<FakeDesk>()),
        logic(
            [this](ToastLogic::Model&) {
              // The logic owns the panel; the fixture keeps only a plain pointer to look at it,
              // which stays null until the logic asks for a panel.
              auto p = std::make_unique<FakePanel>();
              panel = p.get();
              return p;
            },
            desk) {
    phaseWatch = logic.model().phase.observe([this](const ToastPhase& p) {
      // The animation is read at the moment the phase changes, so the logic has to set it before
      // the phase for the expected pair to be recorded.
      phases.push_back({p, logic.model().animation});
    });
    messageWatch = logic.model().message.observe([this](const ToastMessage&) {
      messageAnimations.push_back(logic.model().animation);
    });
  }
  ToastPhase phase() { return logic.model().phase.get(); }
  // The frame's centre.
  ScreenPoint centre() const { return {panel->frame.x + 210, panel->frame.y + 56}; }

  ZuvirCore::FakeMainLoop loop;
  ZuvirCore::ScopedMainLoop scoped{loop};
  std::shared_ptr<FakeDesk> desk;
  FakePanel* panel = nullptr;
  ToastLogic logic;
  std::vector<std::pair<ToastPhase, std::optional<Animation>>> phases;
  std::vector<std::optional<Animation>> messageAnimations;
  ZuvirCore::Subscription phaseWatch, messageWatch;
};

// An absent animation equals nothing. Two present ones are compared by kind, duration and easing
// points.
bool sameAnimation(const std::optional<Animation>& a, const Animation& b) {
  return a && a->kind == b.kind && a->duration() == b.duration() && a->easingPoints() == b.easingPoints();
}

}  // namespace

TEST(ToastRules, FramesOnTheScreenThatHoldsThePoint) {
  using ToastRules::Screen;
  // Only the first screen has a reserved strip, at top and bottom: its available area runs from y
  // = 25 to 825.
  const std::vector<Screen> two{{{0, 0, 1440, 900}, {0, 25, 1440, 800}}, {{1440, 0, 1920, 1080}, {1440, 0, 1920, 1080}}};
  const std::vector<Screen> tiny{{{0, 0, 300, 100}, {0, 10, 300, 90}}};
  // The panel is 420 by 112, so an unhindered frame starts 210 left of and 56 above the point:
  // (700, 400) gives (490, 344). Near the right edge 1430 − 210 = 1220 would end at 1640, so x
  // becomes 1440 − 420 = 1020. Below the area y is held at 825 − 112 = 713. On the tiny screen
  // both edges cannot be met: x is 300 − 420 = −120 and y stays at the top, 10. Without screens
  // nothing is clamped.
  struct Case {
    const char* what;
    ScreenPoint point;
    std::vector<Screen> screens;
    Rect frame;
  } cases[] = {
      {"centred on the point", {700, 400}, two, {490, 344, 420, 112}},
      {"10 points from the right edge", {1430, 400}, two, {1020, 344, 420, 112}},
      {"above the available area", {700, 30}, two, {490, 25, 420, 112}},
      {"below it", {700, 890}, two, {490, 713, 420, 112}},
      {"on the second screen", {3350, 1075}, two, {2940, 968, 420, 112}},
      {"on no screen: the primary one", {-500, -500}, two, {0, 25, 420, 112}},
      {"smaller than the panel: right and top win", {150, 50}, tiny, {-120, 10, 420, 112}},
      {"no screens at all", {-500, -500}, {}, {-710, -556, 420, 112}},
  };
  for (const auto& c : cases) EXPECT_EQ(ToastRules::frame(c.point, c.screens, 0), c.frame) << c.what;
}

TEST(ToastRules, DurationsAndOutlines) {
  // The notices around the limits carry the meaning: 64 characters still get radius 200, 65 get
  // 20, and the time is 2.2 s at 80 characters, 3.0 at 120 and 6.0 at 400. Each accented letter is
  // two code points, so counting those would see 128 instead of 64 and choose the wrong outline.
  struct Case {
    ToastMessage message;
    double seconds, radius;
  } cases[] = {
      {ToastMessage::loading("Warm Keys"), 20, 200},
      {ToastMessage::done("Warm Keys"), 0.9, 200},
      {ToastMessage::failed("Warm Keys", repeated("x", 90)), 3.5, 200},
      {ToastMessage::problem("Couldn't import", "Damaged."), 3.5, 200},
      {ToastMessage::notice(repeated("a", 80)), 2.2, 20},
      {ToastMessage::notice(repeated("a", 120)), 3.0, 20},
      {ToastMessage::notice(repeated("a", 400)), 6.0, 20},
      {ToastMessage::notice(repeated("a", 64)), 2.2, 200},
      {ToastMessage::notice(repeated("a", 65)), 2.2, 20},
      // Characters are what a reader counts: 64 accented letters written
      // with combining marks, and 120 thumbs with skin tones.
      {ToastMessage::notice(repeated("e\u0301", 64)), 2.2, 200},
      {ToastMessage::notice(repeated("\U0001F44D\U0001F3FD", 120)), 3.0, 20},
  };
  for (const auto& c : cases) {
    EXPECT_DOUBLE_EQ(ToastRules::duration(c.message), c.seconds) << c.message.text;
    EXPECT_EQ(ToastRules::radius(c.message), c.radius) << c.message.text;
  }
  // The radius is limited to half the height: 200 becomes 36 / 2 = 18. A radius of 20 just fits a
  // height of 40 and is well below half of 72, where straight sides remain.
  EXPECT_EQ(ToastShape{200}.cornerRadius(300, 36), 18) << "a capsule";
  EXPECT_EQ(ToastShape{20}.cornerRadius(380, 40), 20) << "still a capsule";
  EXPECT_EQ(ToastShape{20}.cornerRadius(380, 72), 20) << "a rounded rectangle";
  EXPECT_EQ(ToastMessage::loading("Warm Keys").headline(), "Loading Warm Keys\u2026");
  EXPECT_EQ(ToastMessage::failed("Warm Keys", "Busy.").headline(), "Couldn't load Warm Keys");
}

TEST_F(Toasts, WithoutAPointTheLoadingAnchorElseThePointer) {
  logic.show(ToastMessage::done("Pad"), std::nullopt);
  EXPECT_EQ(centre(), desk->mouse) << "no loading yet: at the pointer";
  EXPECT_EQ(logic.anchor(), std::nullopt);

  logic.show(ToastMessage::loading("Pad"), ScreenPoint{300, 500});
  // The pointer moves away so that the next position can only come from the loading's anchor.
  desk->mouse = {900, 100};
  logic.show(ToastMessage::done("Pad"), std::nullopt);
  EXPECT_EQ(centre(), (ScreenPoint{300, 500}));
  // A point given with a message other than a loading places that message alone; the anchor is
  // left as it was.
  logic.show(ToastMessage::notice("Saved."), ScreenPoint{600, 600});
  EXPECT_EQ(centre(), (ScreenPoint{600, 600}));
  logic.show(ToastMessage::failed("Pad", "Busy."), std::nullopt);
  EXPECT_EQ(centre(), (ScreenPoint{300, 500})) << "the anchor stays until the next loading";

  logic.show(ToastMessage::loading("Bass"), std::nullopt);
  EXPECT_EQ(logic.anchor(), (ScreenPoint{900, 100})) << "a loading without a point anchors at the pointer";
}

TEST_F(Toasts, DoneReplacesLoadingInPlaceAndTheLoadingTimerNeverFires) {
  logic.show(ToastMessage::loading("Warm Keys"), ScreenPoint{700, 400});
  EXPECT_EQ(panel->fronts, 1);
  EXPECT_EQ(panel->alpha, 1.0);
  EXPECT_EQ(phase(), ToastPhase::entering);
  // Entering lasts one turn of the loop, so that the starting look exists before the change to
  // shown is animated.
  loop.runPending();
  EXPECT_EQ(phase(), ToastPhase::shown) << "on the next turn";
  EXPECT_TRUE(sameAnimation(phases.back().second, Tokens::Motion::appear));

  // Five seconds in, the loading still has 15 of its 20 to run; the done must cancel that timer,
  // not just add its own.
  loop.advance(std::chrono::seconds(5));
  logic.show(ToastMessage::done("Warm Keys"), std::nullopt);
  EXPECT_EQ(panel->fronts, 1) << "in place, not ordered in again";
  EXPECT_EQ(logic.model().message.get(), ToastMessage::done("Warm Keys"));
  EXPECT_TRUE(sameAnimation(messageAnimations.back(), Tokens::Motion::state));

  // 890 ms and then 20 more bracket the 0.9 s, counted from the done and not from the loading.
  loop.advance(std::chrono::milliseconds(890));
  EXPECT_EQ(phase(), ToastPhase::shown);
  loop.advance(std::chrono::milliseconds(20));
  EXPECT_EQ(phase(), ToastPhase::leaving) << "0.9 s after the done";
  EXPECT_EQ(panel->fades.back(), (FakePanel::Fade{0.0, 0.18}));
  // Longer than the 0.18 s fade, so the panel is out by now.
  loop.advance(std::chrono::milliseconds(200));
  EXPECT_EQ(panel->outs, 1);
  EXPECT_FALSE(logic.onScreen());

  const auto fades = panel->fades.size();
  // Far past the moment the loading would have ended; a timer left alive would add a fade or a
  // second ordering out.
  loop.advance(std::chrono::seconds(30));
  EXPECT_EQ(panel->fades.size(), fades) << "the loading toast's 20 s never came";
  EXPECT_EQ(panel->outs, 1);
}

TEST_F(Toasts, AMessageDuringTheFadeOutBringsThePanelBack) {
  logic.show(ToastMessage::notice("That folder is full. A folder holds 12 items."), std::nullopt);
  // The text is under 80 characters, so it stays 2.2 s; the one advance runs through shown and
  // into leaving.
  loop.advance(std::chrono::milliseconds(2200));
  ASSERT_EQ(phase(), ToastPhase::leaving);
  loop.advance(std::chrono::milliseconds(100));  // halfway through the fade
  logic.show(ToastMessage::done("Pad"), std::nullopt);
  EXPECT_EQ(phase(), ToastPhase::shown);
  EXPECT_EQ(panel->fades.back(), (FakePanel::Fade{1.0, 0.18}));
  // 300 ms after the first fade began, past its 180 ms end.
  loop.advance(std::chrono::milliseconds(200));
  EXPECT_EQ(panel->outs, 0) << "the old fade's end does not order the panel out";
  EXPECT_TRUE(logic.onScreen());
  EXPECT_EQ(panel->fronts, 1);
  // The done needs 0.9 s plus the 0.18 s fade, 1.08 in all, and 1.2 s have now passed since it was
  // shown.
  loop.advance(std::chrono::seconds(1));
  EXPECT_EQ(panel->outs, 1);

  logic.show(ToastMessage::notice("Again."), std::nullopt);
  EXPECT_EQ(panel->fronts, 2) << "after the fade-out it enters anew";
  EXPECT_EQ(phase(), ToastPhase::entering);
}

TEST_F(Toasts, ReducedMotion) {
  desk->reduce = true;
  logic.show(ToastMessage::loading("Pad"), std::nullopt);
  loop.runPending();
  EXPECT_TRUE(sameAnimation(phases.back().second, Tokens::Motion::crossfade));
  logic.show(ToastMessage::done("Pad"), std::nullopt);
  ASSERT_TRUE(messageAnimations.back());
  EXPECT_DOUBLE_EQ(messageAnimations.back()->duration(), 0.01);
  // The fade starts at 0.9 s and takes 0.16, ending at 1.06, so at 1.0 s the panel is still in and
  // 170 ms later it is out.
  loop.advance(std::chrono::seconds(1));
  EXPECT_EQ(panel->fades.back(), (FakePanel::Fade{0.0, 0.16}));
  EXPECT_EQ(panel->outs, 0);
  loop.advance(std::chrono::milliseconds(170));
  EXPECT_EQ(panel->outs, 1);
}

TEST(ToastWindow, AFloatingPanelDrawingTheModel) {
  QuorvelleZuvirTests::app();
  ZuvirCore::FakeMainLoop loop;
  ZuvirCore::ScopedMainLoop scoped(loop);
  // Declared before the panel that draws it, so the model is destroyed after the panel.
  ToastLogic::Model model;
  QtToastPanel panel(model);
  const auto flags = panel.window().flags();
  for (const auto flag : {Qt::WindowTransparentForInput, Qt::WindowDoesNotAcceptFocus, Qt::WindowStaysOnTopHint,
                          Qt::BypassWindowManagerHint, Qt::FramelessWindowHint}) {
    EXPECT_TRUE(flags.testFlag(flag)) << flag;
  }
  panel.setFrame({100, 200, 420, 112});
  EXPECT_EQ(panel.window().geometry(), QRect(100, 200, 420, 112));

  // Items are looked up by object name, so renaming one in the QML breaks the lookups here.
  auto* view = panel.root()->findChild<QQuickItem*>("toastView");
  ASSERT_TRUE(view);
  auto child = [&](const char* name) { return view->findChild<QQuickItem*>(name); };
  model.message.set(ToastMessage::failed("Warm Keys", "Live is still busy. Try again in a moment."));
  model.phase.set(ToastPhase::shown);
  EXPECT_EQ(child("toastText")->property("text").toString(), "Couldn't load Warm Keys");
  EXPECT_TRUE(child("toastDetail")->isVisible());
  EXPECT_EQ(child("toastMark")->property("name").toString(), "exclamationmark.triangle.fill");
  EXPECT_EQ(child("toastText")->property("font").value<QFont>().weight(), QFont::DemiBold);
  EXPECT_EQ(child("toast")->property("opacity").toDouble(), 1.0);
  // A short text makes a capsule, whose corner radius is half the height.
  EXPECT_DOUBLE_EQ(child("toastShape")->property("cornerRadius").toDouble(), child("toast")->height() / 2);

  model.message.set(ToastMessage::notice(repeated("word ", 20)));  // 100 characters, wrapped
  EXPECT_FALSE(child("toastDetail")->isVisible());
  EXPECT_EQ(child("toastText")->property("font").value<QFont>().weight(), QFont::Medium);
  // Above 40 the radius of 20 is less than half the height, so the shape is a rounded rectangle
  // and the radius checked next is the unreduced one.
  EXPECT_GT(child("toast")->height(), 40);
  EXPECT_DOUBLE_EQ(child("toastShape")->property("cornerRadius").toDouble(), 20);
  EXPECT_LE(child("toast")->width(), 420);

  model.phase.set(ToastPhase::entering);
  EXPECT_EQ(child("toast")->property("opacity").toDouble(), 0.0);
  EXPECT_EQ(child("toast")->property("offset").toDouble(), 6);
  // With reduced motion the entering toast keeps its place and only its opacity differs. The
  // setting is shared, so it is reset right after.
  DisplaySettings::shared().setReduceMotion(true);
  EXPECT_EQ(child("toast")->property("offset").toDouble(), 0);
  DisplaySettings::shared().setReduceMotion(false);

  panel.setAlpha(0.25);
  EXPECT_EQ(panel.root()->opacity(), 0.25);
}
