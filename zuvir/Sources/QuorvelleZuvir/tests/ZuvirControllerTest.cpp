/*
 * Drives the wheel's controller and view rules from the outside: a test sets the desk, the held
 * keys, the searcher and the model, calls the controller or sends Qt events to its panel, then
 * reads the state, the toasts, the opened library requests or the commands that reached a scripted
 * Live. ControllerTest::controller() joins these parts and has to run before a test touches the
 * panel or the model's configuration. Delays and queued work move only when a test advances the
 * fixture's loop, so timing is exact. Tests that go through Live wait with pumpUntil instead,
 * because the loads run as jobs of their own. The plain TEST cases check pure functions for keys,
 * angles and positions and need no fixture.
 */
#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QMouseEvent>
#include <QQmlProperty>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QQmlExpression>
#include <QWheelEvent>
#include <QtQml/qqmlextensionplugin.h>
#include <cmath>
#include <numbers>

#include "ModelFixture.hpp"
#include "QuorvelleZuvir/BubbleLooks.hpp"
#include "QuorvelleZuvir/Theme.hpp"
#include "QuorvelleZuvir/ZuvirController.hpp"
#include "QuorvelleZuvir/ZuvirView.hpp"
#include "TestApp.hpp"

using namespace QuorvelleZuvir;
using namespace QuorvelleZuvirTests;
using ZuvirCore::Slot;
using ZuvirCore::SmartZuvir;
using ZuvirCore::UUID;
using ZuvirCore::ZuvirRef;
using Phase = ZuvirCore::SwipePager::Phase;
using Kind = KeyAction::Kind;
using Name = WheelKey::Name;

namespace {

// Screens, pointer and motion as a test sets them.
struct FakeDesk final : ToastDesk {
  // One screen as two rectangles, the second 40 points shorter at the bottom. The panel is kept
  // inside the second: with the pointer at y 880 the frame has to end at 860, not at 900.
  std::vector<ToastRules::Screen> list{{{0, 0, 1440, 900}, {0, 0, 1440, 860}}};
  ScreenPoint at{700, 400};
  std::vector<ToastRules::Screen> screens() const override { return list; }
  std::size_t primary() const override { return 0; }
  ScreenPoint pointer() const override { return at; }
  bool reduceMotion() const override { return false; }
};

// Keeps the messages in the order they came. The position passed with each one is dropped, so
// tests of a toast can check its kind and number but not where it was asked for.
struct Toasts final : ToastSink {
  std::vector<ToastMessage> shown;
  void show(const ToastMessage& message, std::optional<ScreenPoint>) override { shown.push_back(message); }
};

// A panel that never reaches the screen: the test counts its orders.
struct QuietPanel final : ZuvirPanel {
  // Plain counters in place of window calls. They let a test tell "shown again" from "still
  // shown", and prove that a second hide sends no further order to the panel.
  int fronts = 0, outs = 0;
  void orderFront() override { ++fronts; }
  void orderOut() override { ++outs; }
};

// What the controller handed to its openLibrary callback. The defaulted comparison lets a test
// compare the whole list of calls at once, which also proves that no extra call was made.
struct Opened {
  ZuvirCore::SidebarSelection selecting;
  int slot;
  ZuvirRef ref;
  bool operator==(const Opened&) const = default;
};

// Items a Repeater made are found through the item tree, not QObject children.
QQuickItem* findItem(QQuickItem* in, const QString& name) {
  // Depth first, starting with the item itself, so the first match in tree order wins when a name
  // occurs twice. A name that is not in the tree gives nullptr, which the tests use for items that
  // may not exist yet.
  if (in->objectName() == name) return in;
  for (QQuickItem* child : in->childItems())
    if (QQuickItem* found = findItem(child, name)) return found;
  return nullptr;
}

// Ends a ring's swap animation at once, as if its time had passed (the
// test never runs Qt's event loop).
void finishSwap(QQuickItem* ring) { QMetaObject::invokeMethod(ring, "settle"); }

// The rings of bubbles now in the panel, the shown one first.
std::vector<QQuickItem*> rings(QQuickItem* root) {
  // The holder's "current" property decides which ring is the shown one, since child order does
  // not tell it. That ring goes to the front and the others keep their order, so during a swap
  // index 0 is the arriving ring and index 1 the leaving one.
  std::vector<QQuickItem*> out;
  QQuickItem* holder = findItem(root, "ring");
  for (QQuickItem* ring : holder->childItems()) {
    if (ring == holder->property("current").value<QQuickItem*>()) out.insert(out.begin(), ring);
    else out.push_back(ring);
  }
  return out;
}

// A fixed id, so that the folder in the configuration and the expected values in the tests are the
// same one. The parse result is dereferenced without a check, which relies on the text being a
// well-formed UUID.
const UUID drums = *UUID::parse("D1D8F2A4-0000-4000-8000-000000000001");

// Owns what the controller is built from and the places where its effects are recorded. The model,
// the loop and the port come from ModelFixture; the members here are passed on when controller()
// runs.
class ControllerTest : public ModelFixture {
 protected:
  // The order matters. The controller and BubbleLooks both hold a pointer to the model, so they
  // let go of it first, and the model goes before the script it may be connected to. Left to the
  // language, this class's members would be destroyed before those of the base, and the script
  // would be gone while the model still lived.
  ~ControllerTest() override {
    controller_.reset();
    BubbleLooks::useModel(nullptr);
    model.reset();
    liveScript.reset();
  }

  // A controller on a model whose first page holds `bubbles` items (the
  // last of twelve a folder), on a bare panel unless the real view is asked for.
  ZuvirController& controller(int bubbles = 12, bool realView = false) {
    QuorvelleZuvirTests::app();
    // The configuration is copied, edited and set back in one go, so the model sees a single
    // change with the whole page filled.
    AppModel& m = makeShowingToasts(toasts);
    auto next = m.config();
    next.settings.zuvirSize = bubbles;
    for (int i = 0; i < bubbles; ++i) {
      // Slots count from 0 but the names count from 1: slot 2 holds "device/Item 3". Only i == 11
      // gives the folder, so a wheel of 8 has items alone and a wheel of 12 has eleven items and
      // the folder last.
      const auto slot = i == 11 ? Slot::folder(drums) : Slot::item("device/Item " + std::to_string(i + 1));
      next.assign(slot, i, ZuvirRef::page(0));
    }
    // The folder is added for any number of bubbles. With 8 no bubble leads to it, yet a test can
    // still open it by setting the state's sub-wheel.
    next.folders.push_back({drums, "Drums", {"device/Kick"}, std::nullopt, ZuvirCore::BubbleFace::makeInitials()});
    next.pages[1].name = "Drums";
    m.setConfig(next);
    BubbleLooks::useModel(&m);

    // What the controller gets at construction. A test that needs its own searcher sets it before
    // calling controller(), while the desk is shared and the held keys are read through a
    // callback, so both can be changed between showings.
    ZuvirController::Environment env;
    env.model = &m;
    env.desk = desk;
    env.heldKeys = [this] { return held; };
    env.searcher = searcher;
    // With realView the factory stays unset and the controller makes its own panel, with the QML
    // content that the view tests look into.
    if (!realView) env.makePanel = [](ZuvirController&) { return std::make_unique<QuietPanel>(); };
    env.openLibrary = [this](ZuvirCore::SidebarSelection s, int slot, ZuvirRef ref) { opened.push_back({s, slot, ref}); };
    controller_ = std::make_unique<ZuvirController>(env);
    return *controller_;
  }
  // Valid only after controller() was called without realView: the cast is unchecked and relies on
  // the panel being a QuietPanel. Tests of the real view go through the controller's own panel
  // member instead.
  QuietPanel& panel() { return static_cast<QuietPanel&>(*controller_->panel); }
  // Changes the page in the stored configuration, not in the wheel's state. The tests call show()
  // afterwards, which is when the wheel takes over the stored page.
  void setActivePage(int page) {
    auto next = model->config();
    next.activePage = page;
    model->setConfig(next);
  }
  // Live's script: connected, loads answered "ok".
  void connectLive() {
    // Every reply is signed with the key and the nonce of the request it answers. Commands that
    // start with "load" and a tab get "ok"; whatever else the model sends gets a pong. The tests
    // call this before controller(), so the port is already the script's when the model is made.
    liveScript = std::make_unique<ZuvirCore::FakeLiveScript>([](const ZuvirCore::FakeLiveScript::Request& r) {
      return ZuvirCore::FakeLiveScript::signedReply(liveKey, r.nonce, r.command.starts_with("load\t") ? "ok\t" : pong(5));
    });
    port = liveScript->port();
  }
  // Leaves out the other requests the script received, so a test can count loads without knowing
  // how often the model asked for the status. The order is that of arrival, which tests with
  // several loads must not rely on.
  std::vector<std::string> loads() const {
    std::vector<std::string> out;
    for (const auto& r : liveScript->received())
      if (r.command.starts_with("load\t")) out.push_back(r.command);
    return out;
  }

  Toasts toasts;
  std::shared_ptr<FakeDesk> desk = std::make_shared<FakeDesk>();
  // Read at the moment the controller asks, through the callback in the environment. It counts
  // only when a call gives no modifiers of its own.
  Modifiers held;
  ZuvirState::Searcher searcher;  // none: the model's index
  std::vector<Opened> opened;
  std::unique_ptr<ZuvirCore::FakeLiveScript> liveScript;
  std::unique_ptr<ZuvirController> controller_;
};

}  // namespace

// Each row feeds one key press to keyAction and names itself in the failure message. The default
// result {} means the key is left to others, while Kind::swallow means it is taken and does
// nothing; the table keeps the two apart on purpose, for example for a held 3 against Control-3.
TEST(ZuvirKeys, TheNumberRowFirstThenThePageKeys) {
  const Modifiers none, shift{.shift = true}, control{.control = true}, option{.option = true};
  struct Case {
    const char* what;
    WheelKey key;
    bool searching = false;
    // The defaults describe the usual wheel: no search, number keys on, twelve bubbles. The rows
    // still spell them out where a later field has to be given.
    bool numberKeys = true;
    int entries = 12;
    KeyAction want;
  };
  // The position in numberKeyCodes is the slot index: entry 2 is the key "3" and fires slot index
  // 2. Entry 8 is the key "9", which on a wheel of eight bubbles has no slot and is swallowed
  // rather than passed on.
  const int three = ZuvirController::numberKeyCodes[2], nine = ZuvirController::numberKeyCodes[8];
  const Case cases[] = {
      {"= fires slot 12", {21, Name::other, none, false}, false, true, 12, {Kind::fire, 11}},
      {"3 fires slot 3, Shift kept", {three, Name::other, shift, false}, false, true, 12, {Kind::fire, 2}},
      {"a held 3 fires once", {three, Name::other, none, true}, false, true, 12, {Kind::swallow, 0}},
      {"9 on eight bubbles", {nine, Name::other, none, false}, false, true, 8, {Kind::swallow, 0}},
      {"Control-3 is not taken", {three, Name::other, control, false}, false, true, 12, {}},
      {"3 with number keys off", {three, Name::other, none, false}, false, false, 12, {}},
      {"3 while searching", {three, Name::other, none, false}, true, true, 12, {}},
      {"a letter", {38, Name::other, none, false}, false, true, 12, {}},
      {"Right", {114, Name::right, none, false}, false, true, 12, {Kind::flip, 1}},
      {"Left", {113, Name::left, none, false}, false, true, 12, {Kind::flip, -1}},
      {"Right held", {114, Name::right, none, true}, false, true, 12, {Kind::swallow, 0}},
      {"Shift-Right", {114, Name::right, shift, false}, false, true, 12, {}},
      {"Right while searching", {114, Name::right, none, false}, true, true, 12, {}},
      {"Tab", {23, Name::tab, none, false}, false, true, 12, {Kind::flip, 1}},
      {"Tab held", {23, Name::tab, none, true}, false, true, 12, {Kind::swallow, 0}},
      {"Shift-Tab", {23, Name::backtab, shift, false}, false, true, 12, {Kind::flip, -1}},
      {"Tab held while searching", {23, Name::tab, none, true}, true, true, 12, {Kind::cycleFilter, 1}},
      {"Shift-Tab while searching", {23, Name::backtab, shift, false}, true, true, 12, {Kind::cycleFilter, -1}},
      {"Option-Tab", {23, Name::tab, option, false}, false, true, 12, {}},
  };
  // Repeats are treated by purpose: a held number, arrow or Tab must not fire or turn pages again
  // and again, but a held Tab while searching keeps stepping through the filters.
  for (const auto& c : cases) EXPECT_EQ(keyAction(c.key, c.searching, c.numberKeys, c.entries), c.want) << c.what;
}

TEST(ZuvirGeometryTest, TheBubbleClosestInDirection) {
  // Turns a clock-like angle into an offset from the centre. The cosine is negated because y grows
  // downwards, so 0 degrees gives (0, -100), straight up. Twelve bubbles take 30 degrees each and
  // change over halfway between two: 14 degrees is still bubble 0 and 16 is bubble 1.
  const auto at = [](double degreesClockwiseFromUp) {
    const double a = degreesClockwiseFromUp * std::numbers::pi / 180;
    return ZuvirGeometry::index(100 * std::sin(a), -100 * std::cos(a), 12);
  };
  EXPECT_EQ(at(0), 0);
  EXPECT_EQ(at(90), 3);
  EXPECT_EQ(at(180), 6);
  EXPECT_EQ(at(270), 9);
  EXPECT_EQ(at(14), 0);
  EXPECT_EQ(at(16), 1);
  EXPECT_EQ(at(-1), 0) << "just left of straight up wraps to the first";
  // The centre itself gives the same answer as a point due right, 90 degrees or 90 / 30 = bubble
  // 3. There is always a closest bubble, however near the middle the point lies.
  EXPECT_EQ(ZuvirGeometry::index(0, 0, 12), 3) << "no dead zone at the centre";
  // With no bubbles the result is 0 as well, so the number alone does not prove that such a bubble
  // exists.
  EXPECT_EQ(ZuvirGeometry::index(5, 5, 0), 0);
  EXPECT_EQ(ZuvirGeometry::index(-5, 1, 1), 0);
}

// The panel is a square of 534 points times the scale, centred on the point asked for and then
// pushed into the screen. At (700, 400) its corner is 700 - 267 = 433 and 400 - 267 = 133.
TEST_F(ControllerTest, ThePanelComesUpUnderThePointerInsideTheScreen) {
  auto& c = controller();
  struct Case {
    const char* what;
    double scale;
    ScreenPoint at;
    std::vector<ToastRules::Screen> screens;
    ZuvirPlatform::Rect frame;
  };
  const std::vector<ToastRules::Screen> wide{{{0, 0, 1440, 900}, {0, 0, 1440, 860}}};
  // At scale 1.25 the side is 667.5, half of it 333.75, so the corner is (366.25, 66.25). By the
  // right edge 1430 + 267 would pass 1440, so x becomes 1440 - 534 = 906. On the short screen 500
  // - 534 = -34 would put the top outside, and 0 wins over keeping the bottom edge inside. With no
  // screen nothing is clamped: 5 - 267 = -262.
  const Case cases[] = {
      {"scale 1.0", 1.0, {700, 400}, wide, {433, 133, 534, 534}},
      {"scale 1.25", 1.25, {700, 400}, wide, {366.25, 66.25, 667.5, 667.5}},
      {"by the right edge", 1.0, {1430, 400}, wide, {1173 - 267, 133, 534, 534}},
      {"above the dock", 1.0, {700, 880}, wide, {433, 860 - 534, 534, 534}},
      {"a short screen: the top edge wins", 1.0, {700, 300}, {{{0, 0, 1440, 500}, {0, 0, 1440, 500}}},
       {433, 0, 534, 534}},
      {"no screen at all", 1.0, {5, 5}, {}, {-262, -262, 534, 534}},
  };
  // The same controller is shown again for each row without being hidden, so a showing must take
  // up a changed scale and a changed list of screens while the wheel is open.
  for (const auto& k : cases) {
    auto next = model->config();
    next.settings.zuvirScale = k.scale;
    model->setConfig(next);
    desk->list = k.screens;
    c.show(k.at);
    EXPECT_EQ(panel().frame(), k.frame) << k.what;
    // The centre is that of the frame after clamping, not the point asked for: at the right edge
    // it is 1173 and not 1430. Directions to the bubbles are right only when they are measured
    // from here.
    EXPECT_EQ(c.center, (ScreenPoint{k.frame.x + k.frame.width / 2, k.frame.y + k.frame.height / 2})) << k.what;
  }
  EXPECT_EQ(c.center.x, 5) << "unclamped without a screen";
  desk->list = {{{0, 0, 1440, 900}, {0, 0, 1440, 860}}};
  c.show();  // at the pointer
  EXPECT_EQ(c.center, (ScreenPoint{700, 400}));
  // Six rows and the showing at the pointer make seven. The count in shownAt rises even when the
  // wheel was already visible.
  EXPECT_EQ(panel().fronts, 7);
  EXPECT_EQ(c.state.shownAt.get(), 7);
}

TEST_F(ControllerTest, EachShowingStartsFreshOnTheLastPage) {
  auto& c = controller();
  setActivePage(2);
  c.show(ScreenPoint{700, 400}, std::string("pad"));
  EXPECT_TRUE(c.state.visible.get());
  EXPECT_TRUE(c.monitoring());
  EXPECT_EQ(c.state.page.get(), 2);
  EXPECT_EQ(c.state.query.get(), "pad");

  // Leaves a filter, an open folder and half a swipe behind, to prove that the next showing clears
  // them all without a hide in between.
  c.state.filter = ResultFilter::racks;
  c.state.sub = SubZuvir::folder(drums);
  c.swipe.travel = 20;
  c.show(ScreenPoint{700, 400});
  EXPECT_EQ(c.state.query.get(), "");
  EXPECT_EQ(c.state.filter.get().value, ResultFilter::all);
  EXPECT_FALSE(c.state.sub.get());
  EXPECT_EQ(c.swipe.travel, 0);
  EXPECT_EQ(c.state.shownAt.get(), 2);

  c.hide();
  EXPECT_FALSE(c.state.visible.get());
  EXPECT_FALSE(c.monitoring());
  EXPECT_EQ(panel().outs, 1);
  c.hide();
  EXPECT_EQ(panel().outs, 1) << "hiding a hidden wheel does nothing";

  // Losing key status closes it.
  c.show();
  // The pending work is run before the check, so a close that is only queued when the panel loses
  // the keys counts too.
  panel().resign();
  loop.runPending();
  EXPECT_FALSE(c.state.visible.get());
}

TEST_F(ControllerTest, ADelayedShowingOnlyWhileLiveStaysInFront) {
  auto& c = controller();
  // A delayed showing is dropped unless Live is in front, so the flag has to be set before the
  // first request.
  model->liveFrontmost.set(true);
  c.show(ScreenPoint{300, 300}, 0.12);
  // 119 ms are one short of the 0.12 s asked for; the single millisecond after it makes the wheel
  // appear.
  loop.advance(std::chrono::milliseconds(119));
  EXPECT_FALSE(c.state.visible.get());
  loop.advance(std::chrono::milliseconds(1));
  EXPECT_TRUE(c.state.visible.get());
  EXPECT_FALSE(c.pendingShow.pending());

  // A newer request replaces the older; hiding drops it.
  c.hide();
  c.show(ScreenPoint{300, 300}, 0.12);
  c.show(ScreenPoint{900, 500}, 0.3);
  // 200 ms are past the first request's 120 ms and short of the second's 300 ms. A wheel that is
  // visible here would mean the older request was still alive.
  loop.advance(std::chrono::milliseconds(200));
  EXPECT_FALSE(c.state.visible.get());
  loop.advance(std::chrono::milliseconds(100));
  EXPECT_EQ(c.center, (ScreenPoint{900, 500}));
  c.hide();
  c.show(ScreenPoint{300, 300}, 0.12);
  c.hide();
  loop.advance(std::chrono::seconds(1));
  EXPECT_FALSE(c.state.visible.get());

  // Live left the front meanwhile.
  c.show(ScreenPoint{300, 300}, 0.12);
  // The delay has already started when Live leaves the front, so the condition must be looked at
  // when the time is up and not only when the request is made.
  model->liveFrontmost.set(false);
  loop.advance(std::chrono::seconds(1));
  EXPECT_FALSE(c.state.visible.get());
}

TEST_F(ControllerTest, PagesWrapAroundAndAreRemembered) {
  auto& c = controller();
  // A flip acts on a visible wheel only; this one is a no-op, and the stored page stays as it was.
  c.flip(1);
  EXPECT_EQ(c.state.page.get(), 0) << "nothing while hidden";
  setActivePage(2);
  c.show();
  c.flip(1);
  EXPECT_EQ(c.state.page.get(), 0);
  // The motion keeps the direction of the step, not of the page numbers: from page 2 forward to
  // page 0 it is +1, although the number falls. The view needs this to slide the new ring in from
  // the proper side.
  EXPECT_EQ(c.state.motion->kind, BubbleMotion::Kind::flipping(1));
  EXPECT_EQ(static_cast<int>(model->config().activePage), 0);
  EXPECT_TRUE(c.state.showsPageName.get());
  c.flip(-1);
  EXPECT_EQ(c.state.page.get(), 2);
  EXPECT_EQ(c.state.motion->kind, BubbleMotion::Kind::flipping(-1));

  // The dots: another page flips towards it; the current one only closes
  // an open folder.
  c.go(0);
  EXPECT_EQ(c.state.page.get(), 0);
  // A dot compares positions instead of wrapping: from page 2 to page 0 it moves by -1, while
  // flip(1) makes the same change of page with +1.
  EXPECT_EQ(c.state.motion->kind, BubbleMotion::Kind::flipping(-1));
  // Lets the page name time out first. Otherwise it would still be showing from the last flip, and
  // the next check could not tell whether go(0) had raised it again.
  loop.advance(std::chrono::seconds(2));
  c.go(0);
  EXPECT_FALSE(c.state.showsPageName.get()) << "the shown page without a folder does nothing";
  c.state.sub = SubZuvir::folder(drums);
  c.state.hoveredID.set("x");
  c.go(0);
  EXPECT_FALSE(c.state.sub.get());
  EXPECT_FALSE(c.state.hoveredID.get());
  EXPECT_EQ(c.state.motion->kind, BubbleMotion::Kind::flipping(1));
  EXPECT_TRUE(c.state.showsPageName.get());

  // Not while searching.
  c.state.query = std::string("kick");
  c.flip(1);
  c.go(1);
  EXPECT_EQ(c.state.page.get(), 0);
}

TEST_F(ControllerTest, EscapeStepsBackOneRungAtATime) {
  auto& c = controller();
  c.show();
  c.state.sub = SubZuvir::folder(drums);
  c.state.query = std::string("kick");
  // The order is search text, then sub-wheel, then the wheel itself. Both are set here, so one
  // press must clear the query and leave the folder open.
  c.escape();
  EXPECT_EQ(c.state.query.get(), "");
  EXPECT_TRUE(c.state.sub.get());
  c.escape();
  EXPECT_FALSE(c.state.sub.get());
  EXPECT_EQ(c.state.motion->kind, BubbleMotion::Kind::fading());
  EXPECT_TRUE(c.state.visible.get());
  const int page = c.state.page.get();
  c.escape();
  EXPECT_FALSE(c.state.visible.get());
  EXPECT_EQ(c.state.page.get(), page) << "Escape never turns the page";
}

TEST_F(ControllerTest, FiringBubbles) {
  connectLive();
  auto& c = controller();
  // The tests set the running flag and the connection by hand, so that a load is sent at once
  // instead of waiting for the model to find Live.
  model->liveRunning.set(true);
  model->connection.set(LiveConnection::connected(*ZuvirCore::LiveStatus::parse(pong(5))));
  setActivePage(1);
  c.show(ScreenPoint{700, 400});

  // An empty bubble: the library, to fill that slot of that page.
  c.activate(std::nullopt, 4);
  EXPECT_FALSE(c.state.visible.get());
  // The page in the request is the one the wheel shows, page 1 here, and the slot is the index of
  // the bubble.
  EXPECT_EQ(opened, (std::vector<Opened>{{ZuvirCore::SidebarSelection::zuvir(), 4, ZuvirRef::page(1)}}));

  // Folders and smart wheels open in place; an empty placeholder there does nothing.
  c.show();
  c.activate(Slot::folder(drums), 11);
  EXPECT_EQ(c.state.sub.get(), SubZuvir::folder(drums));
  // Inside a folder an empty bubble has no slot of a page behind it. The wheel stays open and the
  // list of library requests does not grow.
  c.activate(std::nullopt, 1);
  EXPECT_TRUE(c.state.visible.get());
  EXPECT_EQ(opened.size(), 1u);
  c.activate(Slot::smart(SmartZuvir::recents), 0);
  EXPECT_EQ(c.state.sub.get(), SubZuvir::smart(SmartZuvir::recents));

  // Items load near the wheel: given keys, else the keys held now.
  c.show(ScreenPoint{700, 400});
  c.activate(Slot::item("device/Item 1"), 0, Modifiers{.shift = true});
  EXPECT_FALSE(c.state.visible.get());
  held = {.option = true};
  c.show(ScreenPoint{700, 400});
  c.activate(Slot::item("device/Item 2"), 1);
  c.show(ScreenPoint{700, 400});
  // An empty Modifiers{} is not the same as leaving the argument out. Option is still held here,
  // but the given keys win, so the item goes to its own placement instead of replacing.
  c.activate(Slot::item("device/Item 3"), 2, Modifiers{});
  pumpUntil([&] { return loads().size() == 3; });
  pumpUntil([&] { return toasts.shown.size() == 6; });  // loading and done, each
  auto sent = loads();  // each load runs as a job of its own: in any order
  // The commands differ first in the item's number, so sorting puts Items 1, 2 and 3 at indexes 0,
  // 1 and 2 whatever order they arrived in.
  std::ranges::sort(sent);
  const auto own = model->config().placement(model->item("device/Item 3"));
  EXPECT_TRUE(sent[0].starts_with("load\tdevice/Item 1\tnewtrack\t")) << sent[0];
  EXPECT_TRUE(sent[1].starts_with("load\tdevice/Item 2\t" + std::string(ZuvirCore::Placement(ZuvirCore::Placement::replace).rawValue()) + "\t")) << sent[1];
  EXPECT_TRUE(sent[2].starts_with("load\tdevice/Item 3\t" + std::string(own.rawValue()) + "\t")) << sent[2];
}

TEST_F(ControllerTest, TheTargetIsThePickedResultOrTheHoveredItem) {
  auto& c = controller(12);
  c.show();
  const auto entries = c.state.entries();
  EXPECT_EQ(c.targetItemID(entries), std::nullopt);
  // Entry 2 of the first page is "device/Item 3". The hovered id names a bubble, so it has to be
  // looked up in the entries before it gives an item, and an id that is no longer there gives
  // none.
  c.state.hoveredID.set(entries[2].id);
  EXPECT_EQ(c.targetItemID(entries), "device/Item 3");
  c.state.hoveredID.set(entries[11].id);
  EXPECT_EQ(c.targetItemID(entries), std::nullopt) << "a folder";
  c.state.hoveredID.set("gone");
  EXPECT_EQ(c.targetItemID(entries), std::nullopt);

  c.state.query = std::string("warm");
  // Results are handed over together with the search they answer. currentSearch() marks these as
  // belonging to the text just set, so they count as the list on show.
  c.state.show({ZuvirCore::LaunchItem::placeholder("device/A", "A"), ZuvirCore::LaunchItem::placeholder("device/B", "B")},
               c.state.currentSearch());
  c.state.select(1);
  EXPECT_EQ(c.targetItemID(entries), "device/B");
  // Past the end of the two rows there is no target. The target does not fall back to the hovered
  // bubble or to the last row.
  c.state.selected = 5;
  EXPECT_EQ(c.targetItemID(entries), std::nullopt);
}

TEST_F(ControllerTest, KeysModifiersAndScrollsReachingThePanel) {
  auto& c = controller(12);
  c.show();
  QWindow& window = *c.panel;
  // Sends the event straight to the window, so the panel needs neither the focus nor a real
  // keyboard. The second number is the native scan code, which is what the wheel reads for its
  // number keys, independent of the character on the key.
  const auto press = [&](int key, quint32 code, Qt::KeyboardModifiers mods = Qt::NoModifier, bool repeat = false) {
    QKeyEvent event(QEvent::KeyPress, key, mods, code, 0, 0, QString(), repeat);
    QCoreApplication::sendEvent(&window, &event);
  };

  // Modifier changes, from the key being pressed or let go.
  press(Qt::Key_Shift, 50);
  EXPECT_TRUE(c.state.modifiers.get().shift);
  // A key event may carry the modifiers as they were before it: the press of Shift above comes
  // without Shift and this release comes with it. The wheel therefore has to go by the key itself
  // and not by the event's modifiers.
  QKeyEvent up(QEvent::KeyRelease, Qt::Key_Shift, Qt::ShiftModifier, 50, 0, 0);
  QCoreApplication::sendEvent(&window, &up);
  EXPECT_FALSE(c.state.modifiers.get().shift);

  // Read by position: "=" fires the twelfth bubble (a folder here).
  press(Qt::Key_Equal, 21);
  EXPECT_EQ(c.state.sub.get(), SubZuvir::folder(drums));
  press(Qt::Key_Right, 114);
  EXPECT_FALSE(c.state.sub.get()) << "the page turn closes the folder";
  EXPECT_EQ(c.state.page.get(), 1);
  press(Qt::Key_Backtab, 23, Qt::ShiftModifier);
  EXPECT_EQ(c.state.page.get(), 0);

  // A mouse wheel tilted: one page per burst. A scroll while searching is not taken.
  const auto wheel = [&](int dx, ulong ms) {
    // No pixel delta and no scroll phase, only an angle delta: this is how a mouse wheel differs
    // from a touchpad here. The timestamp is set by hand because it decides which events belong to
    // one burst; the two below are 100 ms apart and turn one page together.
    QWheelEvent event(QPointF(10, 10), QPointF(10, 10), QPoint(), QPoint(dx, 0), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    event.setTimestamp(ms);
    QCoreApplication::sendEvent(&window, &event);
  };
  wheel(120, 100);  // the first event of a run flips, however early
  EXPECT_EQ(c.state.page.get(), 1);
  wheel(120, 200);
  EXPECT_EQ(c.state.page.get(), 1);
  c.state.query = std::string("kick");
  // False means the event was not taken and stays available to the search field or the list.
  EXPECT_FALSE(c.handleScroll({Phase::none, -15, 0, 10}));
  EXPECT_FALSE(c.handleKey({114, Name::right, {}, false}));

  // "1" loads the first item and closes the wheel from inside the monitor;
  // afterwards no key reaches the wheel.
  c.state.query = std::string();
  setActivePage(0);
  c.show();
  press(Qt::Key_1, 10);
  EXPECT_FALSE(c.state.visible.get());
  EXPECT_FALSE(c.monitoring());
  ASSERT_EQ(toasts.shown.size(), 1u);
  EXPECT_EQ(toasts.shown[0].kind, ToastMessage::Kind::failed) << "Live does not run here";
  // The wheel is hidden now, so these events still reach the window but must change neither the
  // page nor the modifiers.
  press(Qt::Key_Shift, 50);
  press(Qt::Key_Right, 114);
  EXPECT_EQ(c.state.page.get(), 0);
  EXPECT_FALSE(c.state.modifiers.get().shift);
}

TEST_F(ControllerTest, SwipesTurnOnePageWhenMostlySideways) {
  auto& c = controller();
  c.show();
  // 30 points sideways against 25 of drift: too steep.
  EXPECT_TRUE(c.handleScroll({Phase::began, -10, -10, 1}));
  // The drift is the sum of the sizes, not the net movement: 10 up and 15 down make 25, although
  // the finger ends only 5 away from its starting height. Summed as net values this swipe would
  // count as nearly level. The events are still taken, even though no page turns.
  EXPECT_TRUE(c.handleScroll({Phase::changed, -20, 15, 1.1}));
  EXPECT_TRUE(c.handleScroll({Phase::ended, 0, 0, 1.2}));
  EXPECT_EQ(c.state.page.get(), 0);
  // Against 10: one page, and no more however long the swipe or its momentum.
  EXPECT_TRUE(c.handleScroll({Phase::began, -10, -5, 2}));
  EXPECT_TRUE(c.handleScroll({Phase::changed, -20, 5, 2.1}));
  // The page has already been earned by the 30 points before this one, against a drift of 5 + 5 =
  // 10. The further 60 points and the momentum after the end are taken but turn nothing more.
  EXPECT_TRUE(c.handleScroll({Phase::changed, -60, 0, 2.2}));
  EXPECT_TRUE(c.handleScroll({Phase::ended, 0, 0, 2.3}));
  EXPECT_TRUE(c.handleScroll({Phase::momentum, -40, 0, 2.4}));
  EXPECT_EQ(c.state.page.get(), 1);
}

TEST_F(ControllerTest, ThePanelViewWithItsDots) {
  auto& c = controller(8, true);
  // Builds the panel and its content without showing the wheel, so the content can be examined
  // before the first showing.
  c.prepare();
  ASSERT_TRUE(c.panel && c.panel->content());
  QQuickItem* root = c.panel->content();
  const auto flags = c.panel->flags();
  for (const auto flag : {Qt::BypassWindowManagerHint, Qt::FramelessWindowHint, Qt::WindowStaysOnTopHint})
    EXPECT_TRUE(flags.testFlag(flag)) << flag;
  EXPECT_EQ(c.panel->size(), QSize(534, 534));
  auto* ring = root->findChild<QQuickItem*>("bubbles");
  EXPECT_EQ(ring->property("count").toInt(), 8);
  // Asks the Repeater for its delegate by index. The pointer stays the same as long as the
  // delegate lives, which is how the next check notices a rebuilt ring.
  const auto bubble = [&](int i) {
    QQuickItem* item = nullptr;
    QMetaObject::invokeMethod(ring, "itemAt", Q_RETURN_ARG(QQuickItem*, item), Q_ARG(int, i));
    return item;
  };
  // Hovering changes the bubble in place: the ring is not made anew.
  QQuickItem* first = bubble(0);
  c.state.hoveredID.set(c.state.entries()[0].id);
  EXPECT_EQ(bubble(0), first);
  EXPECT_TRUE(first->property("hovered").toBool());
  c.state.hoveredID.set(std::nullopt);

  auto* dots = root->findChild<QQuickItem*>("pageDots");
  ASSERT_TRUE(dots);
  EXPECT_EQ(dots->width(), 48);
  EXPECT_EQ(dots->height(), 14);
  EXPECT_NEAR(dots->property("color").value<QColor>().alphaF(), 0.55, 0.01);
  auto* second = findItem(root, "pageDot1");
  ASSERT_TRUE(second);
  // Accessible is an attached QML property, so it cannot be read with property(); QQmlProperty
  // needs the item's context to resolve the name.
  EXPECT_EQ(QQmlProperty::read(second, "Accessible.name", qmlContext(second)).toString(), "Drums, page 2 of 3");

  // Clicking another dot goes there and lights it; the lit dot does nothing.
  // The window is never shown here: the clicks go to it directly.
  c.state.visible = true;
  const auto click = [&](QQuickItem* item) {
    // The middle of the item in scene coordinates, which are the window's. The release is sent
    // with no button in its list of held buttons, since the button is up by then.
    const QPointF at = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    for (const auto type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
      QMouseEvent event(type, at, c.panel->mapToGlobal(at), Qt::LeftButton,
                        type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
      QCoreApplication::sendEvent(c.panel.get(), &event);
    }
  };
  click(second);
  EXPECT_EQ(c.state.page.get(), 1);
  EXPECT_TRUE(QQmlProperty::read(second, "Accessible.selected", qmlContext(second)).toBool());
  // As with the dots above, the page name must be gone first, so that a click on the lit dot would
  // be noticed if it brought the name back.
  loop.advance(std::chrono::seconds(2));
  click(second);
  EXPECT_FALSE(c.state.showsPageName.get());
  EXPECT_EQ(c.state.page.get(), 1);

  // A press outside the panel resigns it.
  QMouseEvent outside(QEvent::MouseButtonPress, QPointF(-20, 40), QPointF(-20, 40), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
  QCoreApplication::sendEvent(c.panel.get(), &outside);
  loop.runPending();
  EXPECT_FALSE(c.state.visible.get());

  DisplaySettings::shared().setReduceTransparency(true);
  EXPECT_EQ(dots->property("color").value<QColor>(), QColor("#121212"));
  // The display settings are shared by the whole process, so a test that changes one has to set it
  // back or later tests would run with it.
  DisplaySettings::shared().setReduceTransparency(false);
}

// --- the wheel view's rules ----------------------------------------------------------

TEST(ZuvirViewRules, BubblesSitClockwiseFromTheTopAndTheFrameScales) {
  struct Case {
    int count;
    double stepDegrees;
  };
  for (const Case c : {Case{8, 45}, Case{12, 30}, Case{3, 120}}) {
    for (int i = 0; i < c.count; ++i) {
      const double a = i * c.stepDegrees * std::numbers::pi / 180;
      // The ring has a radius of 172 and the step is 360 / count. For 12 bubbles number 3 is at 3
      // * 30 = 90 degrees, that is (172, 0), due right. This must agree with ZuvirGeometry::index,
      // or pointing at a bubble would pick its neighbour.
      const auto at = ZuvirView::ringOffset(i, c.count);
      EXPECT_NEAR(at.x, 172 * std::sin(a), 1e-9) << c.count << " #" << i;
      EXPECT_NEAR(at.y, -172 * std::cos(a), 1e-9) << c.count << " #" << i;
    }
  }
  EXPECT_NEAR(ZuvirView::ringOffset(0, 0).y, -172, 1e-9) << "no entries: one place";
  EXPECT_DOUBLE_EQ(ZuvirController::side(1.25), 667.5);
  // Labels follow the number row from 1, so index 9 is the tenth key, "0", and index 11 the
  // twelfth, "=". Index 12 is past the row and gets no label, and neither does any bubble tried
  // with number keys off.
  EXPECT_EQ(ZuvirView::keyLabel(9, true), "0");
  EXPECT_EQ(ZuvirView::keyLabel(11, true), "=");
  EXPECT_EQ(ZuvirView::keyLabel(12, true), std::nullopt);
  EXPECT_EQ(ZuvirView::keyLabel(0, false), std::nullopt);
  // Only a first space typed into the empty field with number keys on.
  EXPECT_TRUE(ZuvirView::seesSpaceHint("", " 12", true));
  EXPECT_FALSE(ZuvirView::seesSpaceHint("a", "a ", true));
  EXPECT_FALSE(ZuvirView::seesSpaceHint("", "a", true));
  EXPECT_FALSE(ZuvirView::seesSpaceHint("", " ", false));
}

TEST_F(ControllerTest, TheHubCaption) {
  auto& c = controller(12);
  c.show();
  auto& state = c.state;
  const auto entries = state.entries();
  auto settings = model->settings();
  // Settings and state are captured by reference, so the test can change one value and ask again.
  // The edited settings are a local copy; the model keeps its own.
  const auto caption = [&](std::optional<int> hovered, bool hintSeen = false) {
    return ZuvirView::hubCaption(state, *model, entries, hovered, settings, hintSeen);
  };
  using Caption = ZuvirView::Caption;
  // In these cases the flag is false for a prompt that tells the user what to do, and true for the
  // name of a bubble, page or sub-wheel or for what an empty bubble says.
  EXPECT_EQ(caption(std::nullopt), (Caption{"Type to search. Space for numbers.", false}));
  EXPECT_EQ(caption(std::nullopt, true), (Caption{"Type to search", false}));
  settings.numberKeys = false;
  EXPECT_EQ(caption(std::nullopt), (Caption{"Type to search", false}));
  EXPECT_EQ(caption(2), (Caption{model->slotTitle(entries[2].slot), true}));
  state.showsPageName = true;
  EXPECT_EQ(caption(std::nullopt), (Caption{model->config().page(0).name, true}));
  // A hovered bubble comes before the page name, and the page name before the prompt.
  EXPECT_EQ(caption(2).text, model->slotTitle(entries[2].slot)) << "a hovered bubble over the page name";
  state.showsPageName = false;

  // An empty page, and the empty bubbles of each wheel.
  std::vector<ZuvirEntry> empty{{"a", std::nullopt, std::nullopt}, {"b", std::nullopt, std::nullopt}};
  EXPECT_EQ(ZuvirView::hubCaption(state, *model, empty, std::nullopt, settings, false),
            (Caption{"Empty page. Fill it in Library \u25B8 Zuvir.", false}));
  EXPECT_EQ(ZuvirView::hubCaption(state, *model, {}, std::nullopt, settings, false).text,
            "Empty page. Fill it in Library \u25B8 Zuvir.");
  EXPECT_EQ(ZuvirView::hubCaption(state, *model, empty, 1, settings, false), (Caption{"Empty slot", true}));
  state.sub = SubZuvir::folder(drums);
  // The same empty bubble reads differently by the wheel it is in: "Empty slot" on a page, "Empty
  // folder" in a folder, "Nothing here yet" in a smart wheel. The text depends on the state's
  // sub-wheel and not on the entry.
  EXPECT_EQ(ZuvirView::hubCaption(state, *model, empty, 1, settings, false), (Caption{"Empty folder", true}));
  EXPECT_EQ(caption(std::nullopt), (Caption{"Drums", true}));
  state.sub = SubZuvir::smart(SmartZuvir::recents);
  EXPECT_EQ(ZuvirView::hubCaption(state, *model, empty, 0, settings, false), (Caption{"Nothing here yet", true}));
  EXPECT_EQ(caption(std::nullopt), (Caption{model->title(SubZuvir::smart(SmartZuvir::recents)), true}));
}

TEST_F(ControllerTest, TheResultsListAndItsKeys) {
  // Searches wait until the test lets them finish.
  std::vector<std::shared_ptr<ZuvirCore::Pending<ZuvirState::Rows>>> waiting;
  int searches = 0;
  const auto rows = [](int n) {
    ZuvirState::Rows out;
    for (int i = 0; i < n; ++i) out.push_back(ZuvirCore::LaunchItem::placeholder("device/R" + std::to_string(i)));
    return out;
  };
  // Hands out a pending result that is never fulfilled here. The test delivers rows itself through
  // state.show, so it can look at the list at the moment between a query and its answer.
  searcher.background = [&](const std::string&, const ZuvirCore::SearchFilter&) {
    ++searches;
    waiting.push_back(std::make_shared<ZuvirCore::Pending<ZuvirState::Rows>>());
    return waiting.back();
  };
  searcher.now = [&](const std::string& text, const ZuvirCore::SearchFilter&) { return rows(text == "none" ? 0 : 5); };
  auto& c = controller(12);
  c.show();
  auto& state = c.state;
  // Connects changes of the state to the view's rules, such as noting a first space. The result is
  // held in a local so that it lasts until the end of the test.
  const auto reactions = ZuvirView::react(state, [] { return true; });
  using Mode = ZuvirView::ListMode;

  state.query = std::string("k");
  EXPECT_EQ(searches, 1);
  EXPECT_EQ(ZuvirView::resultsListMode(state), (Mode{Mode::blank, {}})) << "the first search still runs";
  state.show({}, state.currentSearch());
  EXPECT_EQ(ZuvirView::resultsListMode(state), (Mode{Mode::empty, "No matches"}));
  state.query = std::string("ki");
  // The former list stays until the new search has answered, so the panel does not go blank
  // between two letters. Blank is only for a query that has no earlier result to keep.
  EXPECT_EQ(ZuvirView::resultsListMode(state), (Mode{Mode::empty, "No matches"})) << "while the next runs";
  state.query = std::string("   ");
  state.show({}, state.currentSearch());
  EXPECT_EQ(ZuvirView::resultsListMode(state), (Mode{Mode::empty, "Type a name or a number"}));
  EXPECT_FALSE(ZuvirView::spaceHintSeen()) << "the space came after other text";

  // The arrows wrap over five rows.
  state.query = std::string("kick");
  state.show(rows(5), state.currentSearch());
  EXPECT_EQ(ZuvirView::resultsListMode(state).kind, Mode::rows);
  state.select(4);
  // Row 4 is the last of five: one step down leads to 0, and one step up from 0 leads back to 4.
  ZuvirView::move(state, +1);
  EXPECT_EQ(state.selected.get(), 0);
  ZuvirView::move(state, -1);
  EXPECT_EQ(state.selected.get(), 4);

  // The selected chip again starts no search; another one does.
  const int before = searches;
  ZuvirView::chooseFilter(state, ResultFilter::all);
  EXPECT_EQ(searches, before);
  ZuvirView::chooseFilter(state, ResultFilter::effects);
  EXPECT_EQ(searches, before + 1);

  // Return with the highlight outside the rows does nothing.
  state.query = std::string("none");
  // Return first finishes the search with the immediate searcher, which finds no rows for "none".
  // There is nothing to fire, so the wheel stays open instead of closing without a load.
  ZuvirView::fireSelection(c, {});
  EXPECT_TRUE(state.visible.get());

  // A first space into the empty field records the hint.
  state.query = std::string();
  // The field is emptied in a step of its own, because the rule compares the old text with the
  // new: "" to " 4" counts, while the spaces that replaced "ki" earlier did not.
  state.query = std::string(" 4");
  EXPECT_TRUE(ZuvirView::spaceHintSeen());
}

TEST_F(ControllerTest, ReturnClicksAndTheAccessibilityPressLoad) {
  connectLive();
  std::vector<std::string> finished;
  // The background search never answers in this test. A load can therefore come only from rows
  // already on show or from the immediate searcher, whose calls are recorded in finished.
  searcher.background = [](const std::string&, const ZuvirCore::SearchFilter&) {
    return std::make_shared<ZuvirCore::Pending<ZuvirState::Rows>>();
  };
  searcher.now = [&](const std::string& text, const ZuvirCore::SearchFilter&) {
    finished.push_back(text);
    return ZuvirState::Rows{ZuvirCore::LaunchItem::placeholder("device/Fresh")};
  };
  auto& c = controller(12);
  model->liveRunning.set(true);
  model->connection.set(LiveConnection::connected(*ZuvirCore::LiveStatus::parse(pong(5))));
  auto& state = c.state;

  // An Option-click loads the row as shown: no search is finished first.
  c.show(ScreenPoint{700, 400});
  state.query = std::string("old");
  // These rows answer "old", and the query then moves on to "older". The click must still load the
  // row the user saw, and finished must stay empty.
  state.show({ZuvirCore::LaunchItem::placeholder("device/Shown")}, {"old", ResultFilter::all});
  state.query = std::string("older");
  ZuvirView::fireResult(c, "device/Shown", Modifiers{.option = true});
  EXPECT_FALSE(state.visible.get());
  EXPECT_TRUE(finished.empty());

  // Return finishes the search and loads what it found, held keys applying.
  c.show(ScreenPoint{700, 400});
  state.query = std::string("fresh");
  ZuvirView::fireSelection(c, Modifiers{.shift = true});
  EXPECT_EQ(finished, std::vector<std::string>{"fresh"});
  EXPECT_FALSE(state.visible.get());

  // The accessibility press ignores the held Shift.
  held = {.shift = true};
  c.show(ScreenPoint{700, 400});
  const auto entries = state.entries();
  // Shift is held according to the fixture, but an assistive press must act like a plain one: the
  // item goes to its own placement and not to a new track.
  ZuvirView::pressForAccessibility(c, entries[2], 2);
  EXPECT_FALSE(state.visible.get());

  pumpUntil([&] { return loads().size() == 3; });
  auto sent = loads();
  // Sorted by name the three are Fresh, Item 3 and Shown, each with a different placement: new
  // track from Shift, its own, and replace from Option.
  std::ranges::sort(sent);
  const auto swap = std::string(ZuvirCore::Placement(ZuvirCore::Placement::replace).rawValue());
  const auto own = std::string(model->config().placement(model->item("device/Item 3")).rawValue());
  EXPECT_TRUE(sent[0].starts_with("load\tdevice/Fresh\tnewtrack\t")) << sent[0];
  EXPECT_TRUE(sent[1].starts_with("load\tdevice/Item 3\t" + own + "\t")) << sent[1];
  EXPECT_TRUE(sent[2].starts_with("load\tdevice/Shown\t" + swap + "\t")) << sent[2];
}

TEST_F(ControllerTest, ALateLeaveKeepsTheNextBubbleHovered) {
  auto& c = controller(12);
  c.show();
  const auto entries = c.state.entries();
  ZuvirView::hover(c.state, entries[0].id, true);
  ZuvirView::hover(c.state, entries[1].id, true);
  // The leave of bubble 0 arrives after the enter of bubble 1. A leave may clear the hover only if
  // its own bubble is still the hovered one; otherwise the highlight would vanish as the pointer
  // passes from one bubble to the next.
  ZuvirView::hover(c.state, entries[0].id, false);
  EXPECT_EQ(ZuvirView::hoveredIndex(entries, c.state.hoveredID.get()), 1);
  ZuvirView::hover(c.state, entries[1].id, false);
  EXPECT_EQ(ZuvirView::hoveredIndex(entries, c.state.hoveredID.get()), std::nullopt);
  EXPECT_EQ(ZuvirView::hoveredIndex(entries, std::string("gone")), std::nullopt);
}

TEST_F(ControllerTest, TheHubTurnsIntoTheSearchPanel) {
  // Offers nine items but stops at the result limit, so the list gets as many rows as the wheel
  // can show, seven by the count further down. The text "none" finds nothing.
  const auto found = [](const std::string& text, const ZuvirCore::SearchFilter&) {
    ZuvirState::Rows rows;
    if (text != "none")
      for (int i = 0; i < 9 && rows.size() < ZuvirState::resultLimit; ++i)
        rows.push_back(ZuvirCore::LaunchItem::placeholder("device/Item " + std::to_string(i + 1)));
    return rows;
  };
  searcher.now = found;
  searcher.background = [found](const std::string& text, const ZuvirCore::SearchFilter& filter) {
    auto pending = std::make_shared<ZuvirCore::Pending<ZuvirState::Rows>>();
    // Fulfilled before it is handed back, so the results are there as soon as the query is set and
    // no loop has to run.
    pending->fulfil(found(text, filter));
    return pending;
  };
  auto& c = controller(8, true);
  c.show();
  QQuickItem* root = c.panel->content();
  auto* caption = findItem(root, "hubCaption");
  auto* hub = findItem(root, "hub");
  auto* field = findItem(root, "searchField");
  ASSERT_TRUE(caption && hub && field);
  EXPECT_EQ(caption->property("text").toString(), "Type to search. Space for numbers.");
  EXPECT_EQ(caption->property("maximumLineCount").toInt(), 3) << "the long hint may take a third line";
  c.state.hoveredID.set(c.state.entries()[2].id);
  EXPECT_EQ(caption->property("text").toString(), QString::fromStdString(model->slotTitle(c.state.entries()[2].slot)));

  // Typing: the glass grows into the search panel while the ring mode's
  // content fades out and the panel's fades in; then seven rows, the field
  // following the state.
  c.state.query = std::string("Item");
  // The animation has started but no time has passed, so the sizes and opacities are still between
  // the two modes.
  EXPECT_LT(hub->width(), 340) << "the growth is animated";
  EXPECT_LT(findItem(root, "searchPanel")->opacity(), 1) << "the contents cross-fade";
  EXPECT_GT(findItem(root, "hubRing")->opacity(), 0);
  // Under reduce motion the modes change at once.
  DisplaySettings::shared().setReduceMotion(true);
  // The mode is already search, so the query is emptied and typed again to force the change once
  // more, this time without an animation.
  c.state.query = std::string();
  c.state.query = std::string("Item");
  EXPECT_EQ(hub->width(), 340);
  EXPECT_EQ(hub->height(), 444);
  EXPECT_FALSE(findItem(root, "hubRing")->isVisible());
  EXPECT_TRUE(findItem(root, "searchPanel")->isVisible());
  EXPECT_DOUBLE_EQ(findItem(root, "hubGlass")->property("cornerRadius").toDouble(), 20);
  EXPECT_EQ(field->property("text").toString(), "Item");
  // The footer names the keys as a Linux keyboard does.
  EXPECT_EQ(findItem(root, "footerKeys")->property("text").toString(), "Shift New Track  Alt Swap  Super Before");
  auto* rows = findItem(root, "resultRows");
  ASSERT_TRUE(rows);
  int shown = 0;
  // The row container may hold other children, such as the Repeater itself, so only those with an
  // "item" property count as rows.
  for (QQuickItem* child : rows->childItems()) shown += child->property("item").isValid() ? 1 : 0;
  EXPECT_EQ(shown, 7);

  c.state.query = std::string("none");
  EXPECT_TRUE(findItem(root, "emptyResults")->isVisible());

  c.state.query = std::string();
  EXPECT_EQ(hub->width(), 132);
  EXPECT_TRUE(findItem(root, "hubRing")->isVisible());
  EXPECT_FALSE(findItem(root, "searchPanel")->isVisible());
  // 66 is half of the hub's 132, so the glass is a circle again; the search panel uses rounded
  // corners of 20 instead.
  EXPECT_DOUBLE_EQ(findItem(root, "hubGlass")->property("cornerRadius").toDouble(), 66);
  DisplaySettings::shared().setReduceMotion(false);

  // Return in the field fires the highlighted row: the wheel closes.
  c.state.query = std::string("Item");
  QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
  QCoreApplication::sendEvent(field, &enter);
  EXPECT_FALSE(c.state.visible.get());
}

TEST_F(ControllerTest, NoCaretAtRestAndNoTooltipFromAnOldHover) {
  auto& c = controller(8, true);
  c.show();
  QQuickItem* root = c.panel->content();
  auto* field = findItem(root, "searchField");
  auto* chip = findItem(root, "placementChip");
  ASSERT_TRUE(field && chip);
  // The field takes the keys at rest, but shows its caret only while searching.
  auto* caret = findItem(root, "searchCaret");
  // At rest the caret may be hidden or not exist at all, and both are accepted. It is looked up
  // again after the query is set, because only then must it be there.
  EXPECT_TRUE(!caret || !caret->isVisible());
  c.state.query = std::string("Pad");
  caret = findItem(root, "searchCaret");
  ASSERT_TRUE(caret);
  // The window may or may not get the focus where the tests run, so the caret is compared with the
  // field's focus instead of being expected to show.
  EXPECT_EQ(caret->isVisible(), field->hasActiveFocus());
  c.state.query = std::string();
  EXPECT_FALSE(caret->isVisible());

  // The pointer moved over the chip: its tooltip may come. At the next
  // opening the chip is under a pointer that has not moved since: no
  // tooltip until it does.
  QQuickWindow* window = root->window();
  const QPointF middle = chip->mapToScene(QPointF(chip->width() / 2, chip->height() / 2));
  // Two different points on the chip, so that the second event is a real movement over it and not
  // just the pointer arriving.
  QTest::mouseMove(window, (middle + QPointF(1, 0)).toPoint());
  QTest::mouseMove(window, middle.toPoint());
  EXPECT_TRUE(chip->property("armed").toBool());
  c.hide();
  c.show();
  EXPECT_FALSE(chip->property("armed").toBool());
  // Armed by hand, to check that hiding the chip for a search disarms it as well and not only a
  // new showing. Reduce motion makes the change to the search panel immediate.
  chip->setProperty("armed", true);
  DisplaySettings::shared().setReduceMotion(true);
  c.state.query = std::string("Pad");  // the search hides the chip
  EXPECT_FALSE(chip->isVisible());
  EXPECT_FALSE(chip->property("armed").toBool());
  DisplaySettings::shared().setReduceMotion(false);
}

TEST_F(ControllerTest, AnotherPageOrFolderReplacesTheRing) {
  auto& c = controller(8, true);
  c.prepare();
  QQuickItem* root = c.panel->content();
  const auto names = [](QQuickItem* ring) {
    // Evaluates an expression inside the ring's own QML context and joins the slots of its bubbles
    // into one string. Two rings with equal strings show the same wheel, so the test can follow a
    // ring through a swap.
    QQmlExpression slots(qmlContext(ring), ring, QStringLiteral("bubbles.map(b => b.slot).join('|')"));
    return slots.evaluate().toString().toStdString();
  };
  // Hidden, a change of page is instant: the ring a showing starts with blooms.
  c.state.page = 1;
  ASSERT_EQ(rings(root).size(), 1u);
  c.state.page = 0;
  c.show();
  const std::string first = names(rings(root).front());

  // The next page slides in from the right while the old ring leaves to the
  // left, both fading; the old one goes when the turn is over.
  c.flip(1);
  EXPECT_EQ(rings(root).size(), 1u) << "the swap waits for the end of the change";
  // The swap is queued rather than started by the change itself, so it begins only when the
  // pending work runs.
  loop.runPending();
  auto now = rings(root);
  ASSERT_EQ(now.size(), 2u);
  EXPECT_EQ(names(now[1]), first) << "the leaving ring keeps its bubbles";
  EXPECT_NE(names(now[0]), first);
  EXPECT_FALSE(now[1]->property("live").toBool());
  // The arriving ring starts 64 points to the right for a forward turn and -64 for a backward one,
  // and ends at 0. Its opacity starts just above nothing, so it is drawn before it begins to move.
  EXPECT_EQ(now[0]->x(), 64);
  EXPECT_LT(now[0]->opacity(), 0.02) << "drawn once all but transparent before the swap starts";
  const auto finish = [&] {
    // rings() returns a list of its own, so settling a ring may remove it from the holder without
    // disturbing the loop.
    for (QQuickItem* ring : rings(root)) finishSwap(ring);
  };
  finish();
  ASSERT_EQ(rings(root).size(), 1u);
  EXPECT_EQ(rings(root).front()->x(), 0);
  EXPECT_EQ(rings(root).front()->opacity(), 1);

  // A folder fades in where it is. Leaving it for the page before swaps
  // once (the sub-wheel and the page change one after the other), from the
  // left.
  c.state.motion->kind = BubbleMotion::Kind::fading();  // as the controller opens one
  c.state.sub = SubZuvir::folder(drums);
  loop.runPending();
  EXPECT_EQ(rings(root).front()->x(), 0);
  finish();
  // This closes the folder and changes the page from 1 to 0, two changes of the state in a row.
  // Because the swap waits for the pending work, they become one swap with two rings, and the
  // direction of the turn replaces the fade.
  c.flip(-1);
  loop.runPending();
  ASSERT_EQ(rings(root).size(), 2u);
  EXPECT_EQ(rings(root).front()->x(), -64);
  EXPECT_EQ(names(rings(root).front()), first);
  finish();

  // Under reduce motion only a cross-fade.
  DisplaySettings::shared().setReduceMotion(true);
  c.flip(1);
  loop.runPending();
  ASSERT_EQ(rings(root).size(), 2u);
  // With reduce motion the new ring starts in its final place and only its opacity changes; the
  // old ring still stays until the fade is over.
  EXPECT_EQ(rings(root).front()->x(), 0);
  EXPECT_LT(rings(root).front()->opacity(), 0.02);
  finish();
  EXPECT_EQ(rings(root).size(), 1u);
  DisplaySettings::shared().setReduceMotion(false);
}
