#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QMouseEvent>
#include <QQmlProperty>
#include <QQuickItem>
#include <QWheelEvent>
#include <QtQml/qqmlextensionplugin.h>
#include <cmath>
#include <numbers>

#include "ModelFixture.hpp"
#include "QuorvelleZuvir/BubbleLooks.hpp"
#include "QuorvelleZuvir/Theme.hpp"
#include "QuorvelleZuvir/ZuvirController.hpp"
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
  std::vector<ToastRules::Screen> list{{{0, 0, 1440, 900}, {0, 0, 1440, 860}}};
  ScreenPoint at{700, 400};
  std::vector<ToastRules::Screen> screens() const override { return list; }
  std::size_t primary() const override { return 0; }
  ScreenPoint pointer() const override { return at; }
  bool reduceMotion() const override { return false; }
};

struct Toasts final : ToastSink {
  std::vector<ToastMessage> shown;
  void show(const ToastMessage& message, std::optional<ScreenPoint>) override { shown.push_back(message); }
};

// A panel that never reaches the screen: the test counts its orders.
struct QuietPanel final : ZuvirPanel {
  int fronts = 0, outs = 0;
  void orderFront() override { ++fronts; }
  void orderOut() override { ++outs; }
};

struct Opened {
  ZuvirCore::SidebarSelection selecting;
  int slot;
  ZuvirRef ref;
  bool operator==(const Opened&) const = default;
};

// Items a Repeater made are found through the item tree, not QObject children.
QQuickItem* findItem(QQuickItem* in, const QString& name) {
  if (in->objectName() == name) return in;
  for (QQuickItem* child : in->childItems())
    if (QQuickItem* found = findItem(child, name)) return found;
  return nullptr;
}

const UUID drums = *UUID::parse("D1D8F2A4-0000-4000-8000-000000000001");

class ControllerTest : public ModelFixture {
 protected:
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
    recordReactions = false;
    Options options;
    options.toasts = &toasts;
    AppModel& m = make(options);
    auto next = m.config();
    next.settings.zuvirSize = bubbles;
    for (int i = 0; i < bubbles; ++i) {
      const auto slot = i == 11 ? Slot::folder(drums) : Slot::item("device/Item " + std::to_string(i + 1));
      next.assign(slot, i, ZuvirRef::page(0));
    }
    next.folders.push_back({drums, "Drums", {"device/Kick"}, std::nullopt, ZuvirCore::BubbleFace::makeInitials()});
    next.pages[1].name = "Drums";
    m.setConfig(next);
    BubbleLooks::useModel(&m);

    ZuvirController::Environment env;
    env.model = &m;
    env.desk = desk;
    env.heldKeys = [this] { return held; };
    if (!realView) env.makePanel = [](ZuvirController&) { return std::make_unique<QuietPanel>(); };
    env.openLibrary = [this](ZuvirCore::SidebarSelection s, int slot, ZuvirRef ref) { opened.push_back({s, slot, ref}); };
    controller_ = std::make_unique<ZuvirController>(env);
    return *controller_;
  }
  QuietPanel& panel() { return static_cast<QuietPanel&>(*controller_->panel); }
  void setActivePage(int page) {
    auto next = model->config();
    next.activePage = page;
    model->setConfig(next);
  }
  // Live's script: connected, loads answered "ok".
  void connectLive() {
    liveScript = std::make_unique<ZuvirCore::FakeLiveScript>([](const ZuvirCore::FakeLiveScript::Request& r) {
      return ZuvirCore::FakeLiveScript::signedReply(liveKey, r.nonce, r.command.starts_with("load\t") ? "ok\t" : pong(5));
    });
    port = liveScript->port();
  }
  std::vector<std::string> loads() const {
    std::vector<std::string> out;
    for (const auto& r : liveScript->received())
      if (r.command.starts_with("load\t")) out.push_back(r.command);
    return out;
  }

  Toasts toasts;
  std::shared_ptr<FakeDesk> desk = std::make_shared<FakeDesk>();
  Modifiers held;
  std::vector<Opened> opened;
  std::unique_ptr<ZuvirCore::FakeLiveScript> liveScript;
  std::unique_ptr<ZuvirController> controller_;
};

}  // namespace

TEST(ZuvirKeys, TheNumberRowFirstThenThePageKeys) {
  const Modifiers none, shift{.shift = true}, control{.control = true}, option{.option = true};
  struct Case {
    const char* what;
    WheelKey key;
    bool searching = false;
    bool numberKeys = true;
    int entries = 12;
    KeyAction want;
  };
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
  for (const auto& c : cases) EXPECT_EQ(keyAction(c.key, c.searching, c.numberKeys, c.entries), c.want) << c.what;
}

TEST(ZuvirGeometryTest, TheBubbleClosestInDirection) {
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
  EXPECT_EQ(ZuvirGeometry::index(0, 0, 12), 3) << "no dead zone at the centre";
  EXPECT_EQ(ZuvirGeometry::index(5, 5, 0), 0);
  EXPECT_EQ(ZuvirGeometry::index(-5, 1, 1), 0);
}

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
  const Case cases[] = {
      {"scale 1.0", 1.0, {700, 400}, wide, {433, 133, 534, 534}},
      {"scale 1.25", 1.25, {700, 400}, wide, {366.25, 66.25, 667.5, 667.5}},
      {"by the right edge", 1.0, {1430, 400}, wide, {1173 - 267, 133, 534, 534}},
      {"above the dock", 1.0, {700, 880}, wide, {433, 860 - 534, 534, 534}},
      {"a short screen: the top edge wins", 1.0, {700, 300}, {{{0, 0, 1440, 500}, {0, 0, 1440, 500}}},
       {433, 0, 534, 534}},
      {"no screen at all", 1.0, {5, 5}, {}, {-262, -262, 534, 534}},
  };
  for (const auto& k : cases) {
    auto next = model->config();
    next.settings.zuvirScale = k.scale;
    model->setConfig(next);
    desk->list = k.screens;
    c.show(k.at);
    EXPECT_EQ(panel().frame(), k.frame) << k.what;
    EXPECT_EQ(c.center, (ScreenPoint{k.frame.x + k.frame.width / 2, k.frame.y + k.frame.height / 2})) << k.what;
  }
  EXPECT_EQ(c.center.x, 5) << "unclamped without a screen";
  desk->list = {{{0, 0, 1440, 900}, {0, 0, 1440, 860}}};
  c.show();  // at the pointer
  EXPECT_EQ(c.center, (ScreenPoint{700, 400}));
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
  panel().resign();
  loop.runPending();
  EXPECT_FALSE(c.state.visible.get());
}

TEST_F(ControllerTest, ADelayedShowingOnlyWhileLiveStaysInFront) {
  auto& c = controller();
  model->liveFrontmost.set(true);
  c.show(ScreenPoint{300, 300}, 0.12);
  loop.advance(std::chrono::milliseconds(119));
  EXPECT_FALSE(c.state.visible.get());
  loop.advance(std::chrono::milliseconds(1));
  EXPECT_TRUE(c.state.visible.get());
  EXPECT_FALSE(c.pendingShow.pending());

  // A newer request replaces the older; hiding drops it.
  c.hide();
  c.show(ScreenPoint{300, 300}, 0.12);
  c.show(ScreenPoint{900, 500}, 0.3);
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
  model->liveFrontmost.set(false);
  loop.advance(std::chrono::seconds(1));
  EXPECT_FALSE(c.state.visible.get());
}

TEST_F(ControllerTest, PagesWrapAroundAndAreRemembered) {
  auto& c = controller();
  c.flip(1);
  EXPECT_EQ(c.state.page.get(), 0) << "nothing while hidden";
  setActivePage(2);
  c.show();
  c.flip(1);
  EXPECT_EQ(c.state.page.get(), 0);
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
  EXPECT_EQ(c.state.motion->kind, BubbleMotion::Kind::flipping(-1));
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
  model->liveRunning.set(true);
  model->connection.set(LiveConnection::connected(*ZuvirCore::LiveStatus::parse(pong(5))));
  setActivePage(1);
  c.show(ScreenPoint{700, 400});

  // An empty bubble: the library, to fill that slot of that page.
  c.activate(std::nullopt, 4);
  EXPECT_FALSE(c.state.visible.get());
  EXPECT_EQ(opened, (std::vector<Opened>{{ZuvirCore::SidebarSelection::zuvir(), 4, ZuvirRef::page(1)}}));

  // Folders and smart wheels open in place; an empty placeholder there does nothing.
  c.show();
  c.activate(Slot::folder(drums), 11);
  EXPECT_EQ(c.state.sub.get(), SubZuvir::folder(drums));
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
  c.activate(Slot::item("device/Item 3"), 2, Modifiers{});
  pumpUntil([&] { return loads().size() == 3; });
  pumpUntil([&] { return toasts.shown.size() == 6; });  // loading and done, each
  auto sent = loads();  // each load runs as a job of its own: in any order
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
  c.state.hoveredID.set(entries[2].id);
  EXPECT_EQ(c.targetItemID(entries), "device/Item 3");
  c.state.hoveredID.set(entries[11].id);
  EXPECT_EQ(c.targetItemID(entries), std::nullopt) << "a folder";
  c.state.hoveredID.set("gone");
  EXPECT_EQ(c.targetItemID(entries), std::nullopt);

  c.state.query = std::string("warm");
  c.state.show({ZuvirCore::LaunchItem::placeholder("device/A", "A"), ZuvirCore::LaunchItem::placeholder("device/B", "B")},
               c.state.currentSearch());
  c.state.select(1);
  EXPECT_EQ(c.targetItemID(entries), "device/B");
  c.state.selected = 5;
  EXPECT_EQ(c.targetItemID(entries), std::nullopt);
}

TEST_F(ControllerTest, KeysModifiersAndScrollsReachingThePanel) {
  auto& c = controller(12);
  c.show();
  QWindow& window = *c.panel;
  const auto press = [&](int key, quint32 code, Qt::KeyboardModifiers mods = Qt::NoModifier, bool repeat = false) {
    QKeyEvent event(QEvent::KeyPress, key, mods, code, 0, 0, QString(), repeat);
    QCoreApplication::sendEvent(&window, &event);
  };

  // Modifier changes, from the key being pressed or let go.
  press(Qt::Key_Shift, 50);
  EXPECT_TRUE(c.state.modifiers.get().shift);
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
  EXPECT_TRUE(c.handleScroll({Phase::changed, -20, 15, 1.1}));
  EXPECT_TRUE(c.handleScroll({Phase::ended, 0, 0, 1.2}));
  EXPECT_EQ(c.state.page.get(), 0);
  // Against 10: one page, and no more however long the swipe or its momentum.
  EXPECT_TRUE(c.handleScroll({Phase::began, -10, -5, 2}));
  EXPECT_TRUE(c.handleScroll({Phase::changed, -20, 5, 2.1}));
  EXPECT_TRUE(c.handleScroll({Phase::changed, -60, 0, 2.2}));
  EXPECT_TRUE(c.handleScroll({Phase::ended, 0, 0, 2.3}));
  EXPECT_TRUE(c.handleScroll({Phase::momentum, -40, 0, 2.4}));
  EXPECT_EQ(c.state.page.get(), 1);
}

TEST_F(ControllerTest, ThePanelViewWithItsDots) {
  auto& c = controller(8, true);
  c.prepare();
  ASSERT_TRUE(c.panel && c.panel->content());
  QQuickItem* root = c.panel->content();
  const auto flags = c.panel->flags();
  for (const auto flag : {Qt::BypassWindowManagerHint, Qt::FramelessWindowHint, Qt::WindowStaysOnTopHint})
    EXPECT_TRUE(flags.testFlag(flag)) << flag;
  EXPECT_EQ(c.panel->size(), QSize(534, 534));
  auto* ring = root->findChild<QQuickItem*>("bubbles");
  EXPECT_EQ(ring->property("count").toInt(), 8);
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
  EXPECT_EQ(QQmlProperty::read(second, "Accessible.name", qmlContext(second)).toString(), "Drums, page 2 of 3");

  // Clicking another dot goes there and lights it; the lit dot does nothing.
  // The window is never shown here: the clicks go to it directly.
  c.state.visible = true;
  const auto click = [&](QQuickItem* item) {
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
  DisplaySettings::shared().setReduceTransparency(false);
}
