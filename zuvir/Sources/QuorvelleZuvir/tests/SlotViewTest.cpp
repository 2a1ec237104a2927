/*
 * Checks how a slot in the wheel is drawn and announced, first through the plain SlotView value
 * and then through the QML items built on it. The fixture fills a model with two present items, a
 * missing one and a folder, and replaces text measuring with a fixed width per character, so that
 * expected sizes can be worked out by hand. A SlotView holds no model; it is passed one on each
 * query and so sees config changes at once. The QML tests reach the model through BubbleLooks,
 * which has to be pointed at it first and cleared before the model goes.
 */
#include <gtest/gtest.h>

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQmlProperty>
#include <QQuickItem>

#include "ModelFixture.hpp"
#include "QuorvelleZuvir/BubbleLooks.hpp"
#include "QuorvelleZuvir/QmlViews.hpp"
#include "QuorvelleZuvir/SlotView.hpp"
#include "TestApp.hpp"

using namespace QuorvelleZuvir;
using namespace QuorvelleZuvirTests;
using ZuvirCore::BubbleFace;
using ZuvirCore::NameRoom;
using ZuvirCore::Slot;
using ZuvirCore::SmartZuvir;
using ZuvirCore::UUID;
using ZuvirCore::ZuvirConfig;

namespace {

// Sets up the model and swaps the measuring function and the width cache, both shared by the
// process; the destructor puts them back.
class SlotViewTest : public ModelFixture {
 protected:
  SlotViewTest() {
    QuorvelleZuvirTests::app();
    AppModel& m = make();
    std::unordered_map<std::string, ZuvirCore::LaunchItem> items;
    for (const auto& [id, name] : {std::pair{"device/Warm", "Warm Keys"}, std::pair{"device/Pad", "Pad"},
                                   std::pair{"device/Gone", "Old Chorus"}}) {
      auto item = ZuvirCore::LaunchItem::placeholder(id, name);
      items.emplace(item.id, item);
    }
    m.byId.set(items);
    // This item stays in byId and is listed as missing as well, so it still has a name and a type
    // to show.
    m.missingIDs.set({"device/Gone"});
    ZuvirConfig next = m.config();
    next.folders.push_back({folder, "Drums", {}, std::nullopt, std::nullopt});
    m.setConfig(next);
    // Widths already cached from a real font would be used in place of the fake measure, and the
    // call count would be off too.
    WordFit::widths().clear();
    // The function captures this fixture, so it must not stay installed after the fixture is gone.
    // The returned earlier function is kept for that reason.
    previous = WordFit::setMeasure([this](std::string_view word, double, double) {
      ++measured;
      return 7.0 * static_cast<double>(word.size());
    });
  }
  ~SlotViewTest() override {
    WordFit::setMeasure(previous);
    // Drops the fake widths, which would otherwise be taken for real ones by the next user of the
    // cache.
    WordFit::widths().clear();
  }

  SlotView view(std::optional<Slot> slot, SlotView::Layer layer = SlotView::Layer::bubble) {
    SlotView v;
    v.slot = std::move(slot);
    v.layer = layer;
    // The index counts from 0, while the spoken label counts from 1: a view made here is announced
    // as position 3.
    v.index = 2;
    return v;
  }
  void setDefaultFace(BubbleFace face) {
    ZuvirConfig next = model->config();
    next.settings.bubbleFace = face;
    model->setConfig(next);
  }

  // Member initialisers run before the constructor's body, so the id is ready when the body adds
  // the folder under it.
  UUID folder = UUID::random();
  // Counts calls to the measure, so a test can tell that a name was laid out without measuring.
  int measured = 0;
  WordFit::Measure previous;
};

}  // namespace

TEST_F(SlotViewTest, BadgesByKindOfSlot) {
  struct Case {
    const char* what;
    std::optional<Slot> slot;
    bool type, missing;
  };
  // The type badge belongs to items, whether missing or not; folders, smart wheels and empty slots
  // go without one.
  const Case cases[] = {
      {"empty", std::nullopt, false, false},
      {"item", Slot::item("device/Warm"), true, false},
      {"missing item", Slot::item("device/Gone"), true, true},
      {"folder", Slot::folder(folder), false, false},
      {"smart wheel", Slot::smart(SmartZuvir::goTos), false, false},
  };
  for (const Case& c : cases) {
    SlotView v = view(c.slot, SlotView::Layer::badge);
    v.keyLabel = "=";
    const auto b = v.badges(*model);
    EXPECT_EQ(b.typeSymbol.has_value(), c.type) << c.what;
    EXPECT_EQ(b.missing, c.missing) << c.what;
    EXPECT_EQ(v.missing(*model), c.missing) << c.what;
    EXPECT_EQ(b.key, "=") << c.what;
    EXPECT_DOUBLE_EQ(b.scale, 1);
    v.hovered = true;
    EXPECT_DOUBLE_EQ(v.badges(*model).scale, 1.1) << c.what;
  }
  SlotView item = view(Slot::item("device/Warm"), SlotView::Layer::badge);
  EXPECT_EQ(item.badges(*model).typeSymbol, std::string(model->item("device/Warm").symbol()));
  EXPECT_NEAR(item.typeBadgeOffset(), 0.50619, 1e-5);
  // This view has no key label, so the badge has no key at all instead of an empty one.
  EXPECT_FALSE(item.badges(*model).key);
}

TEST_F(SlotViewTest, TintAndGrowth) {
  SlotView empty = view(std::nullopt);
  EXPECT_EQ(empty.disc(*model), (SlotView::Disc{std::nullopt, 0, 1}));
  empty.hovered = true;
  EXPECT_EQ(empty.disc(*model), (SlotView::Disc{std::nullopt, 0, 1.1}));  // untinted, still grows

  SlotView item = view(Slot::item("device/Warm"));
  const auto colour = model->color(Slot::item("device/Warm"));
  // The disc holds the colour, the strength of its tint and the scale. Hovering raises the tint
  // from 0.22 to 0.6 and the scale from 1 to 1.1.
  EXPECT_EQ(item.disc(*model), (SlotView::Disc{colour, 0.22, 1}));
  item.hovered = true;
  EXPECT_EQ(item.disc(*model), (SlotView::Disc{colour, 0.6, 1.1}));
}

TEST_F(SlotViewTest, ThePillShowsUnderInitialsAndEmojiOnly) {
  EXPECT_DOUBLE_EQ(SlotView::nameSize(), 10);
  struct Case {
    BubbleFace face;
    bool pill;
  };
  for (const Case& c : {Case{BubbleFace::makeInitials(), true}, Case{{BubbleFace::emoji, "🎹"}, true},
                        Case{BubbleFace::makeName(), false}, Case{{BubbleFace::text, "Lead"}, false}}) {
    setDefaultFace(c.face);
    // Three kinds of slot are tried against each face, because a smart wheel keeps its pill even
    // with a face that shows words.
    for (const auto& slot : {Slot::item("device/Warm"), Slot::folder(folder), Slot::smart(SmartZuvir::recents)}) {
      const SlotView v = view(slot, SlotView::Layer::name);
      // Smart wheels draw no words whatever the face.
      const bool words = c.face.showsWords() && !std::holds_alternative<SmartZuvir>(slot.content);
      EXPECT_EQ(v.pill(*model).has_value(), !words) << c.face.stored();
    }
    EXPECT_FALSE(view(std::nullopt, SlotView::Layer::name).pill(*model));
  }
  setDefaultFace(BubbleFace::makeInitials());
  // The bubble's own face counts too.
  SlotView labelled = view(Slot::item("device/Warm"), SlotView::Layer::name);
  // The default is initials, which would bring a pill; the label set on this one bubble overrides
  // it and takes the pill away.
  labelled.label = BubbleFace::makeName();
  EXPECT_FALSE(labelled.pill(*model));
  EXPECT_EQ(view(Slot::smart(SmartZuvir::goTos), SlotView::Layer::name).pill(*model)->title, "Go-Tos");
}

// Follows a name through the ways of fitting it into its room. A Pill lists the title, font size,
// whether that is the caption style, the number of lines, the smallest scale allowed and the
// width.
TEST_F(SlotViewTest, PillFitting) {
  // One word: never measured, may shrink to 0.8.
  SlotView pad = view(Slot::item("device/Pad"), SlotView::Layer::name);
  auto fit = *pad.pill(*model);
  EXPECT_EQ(measured, 0);
  EXPECT_EQ(fit, (SlotView::Pill{"Pad", 10, true, 1, 0.8, 74}));

  // Several words in a one-line room: kept at the caption size, cut at the tail, not measured.
  SlotView warm = view(Slot::item("device/Warm"), SlotView::Layer::name);
  // The room is given as left edge, right edge and lines. Its width less 12 becomes the pill's
  // width: 43 + 28.4 - 12 = 59.4.
  warm.nameRoom = {-43, 28.4, 1};
  fit = *warm.pill(*model);
  EXPECT_EQ(measured, 0);
  EXPECT_EQ(fit, (SlotView::Pill{"Warm Keys", 10, true, 1, 1, 43 + 28.4 - 12}));

  // Two lines, the widest word (7 × 4 = 28) fitting in 74 - 12 = 62: caption size.
  warm.nameRoom = SlotView::fullRoom;
  fit = *warm.pill(*model);
  // Both words are measured, since the wider one decides whether two lines will do.
  EXPECT_EQ(measured, 2);
  EXPECT_EQ(fit, (SlotView::Pill{"Warm Keys", 10, true, 2, 0.8, 74}));

  // A narrow two-line room (60 wide, 48 for text) and a word of 7 × 8 = 56:
  // a smaller font that stays at or above 0.8 of the caption size.
  auto item = ZuvirCore::LaunchItem::placeholder("device/Warm", "Overdone Keys");
  // The model's map is replaced as a whole under the same id, so the existing view picks up the
  // longer name on its next call.
  auto items = model->byId.get();
  items["device/Warm"] = item;
  model->byId.set(items);
  warm.nameRoom = {-30, 30, 2};
  fit = *warm.pill(*model);
  // The word is shrunk to the 48 available and then by another 3 percent: 48 × 10 / 56 × 0.97 is
  // about 8.31, just above the limit of 8.
  EXPECT_NEAR(fit.size, 48 * 10 / 56.0 * 0.97, 1e-9);
  EXPECT_FALSE(fit.captionStyle);
  EXPECT_EQ(fit.lines, 2);
  // Narrower still: one line at the caption size.
  warm.nameRoom = {-25, 25, 2};
  fit = *warm.pill(*model);
  // Now 38 is left for text, and 38 × 10 / 56 × 0.97 is about 6.58, below 8. The two-line layout
  // is given up and the pill returns to one line at size 10.
  EXPECT_EQ(fit, (SlotView::Pill{"Overdone Keys", 10, true, 1, 0.8, 38}));
}

TEST_F(SlotViewTest, OnlyTheBubbleLayerTakesThePointerAndSpeaks) {
  SlotView empty = view(std::nullopt);
  empty.emptyHint = "Empty folder";
  EXPECT_EQ(empty.accessibilityLabel(*model), "Empty folder");
  const SlotView item = view(Slot::item("device/Gone"));
  EXPECT_EQ(item.accessibilityLabel(*model), model->accessibilityLabel(Slot::item("device/Gone"), 3, std::nullopt));
  EXPECT_NE(item.accessibilityLabel(*model), "");
  for (const auto layer : {SlotView::Layer::name, SlotView::Layer::badge}) {
    EXPECT_EQ(view(Slot::item("device/Gone"), layer).accessibilityLabel(*model), "");
    EXPECT_EQ(view(std::nullopt, layer).accessibilityLabel(*model), "");
  }

  // The QML view: a 76-point circle in the bubble layer; the others disabled and silent.
  BubbleLooks::useModel(model.get());
  {
    // The engine and the items made from it live in this block, so they are gone before
    // BubbleLooks loses its model at the end of the test.
    QQmlEngine engine;
    prepareEngine(engine);
    const auto make = [&](const char* layer) {
      QQmlComponent component(&engine);
      component.setData(QByteArray("import QtQuick\nimport QuorvelleZuvir\nSlotView { slot: \"item:device/Gone\"; "
                                   "index: 2; keyLabel: \"1\"; slotLayer: \"") +
                            layer + "\" }",
                        QUrl("inline.qml"));
      auto* object = qobject_cast<QQuickItem*>(component.create());
      EXPECT_TRUE(object) << component.errorString().toStdString();
      // create() leaves ownership with the caller. The items are declared after the engine and are
      // therefore destroyed before it.
      return std::unique_ptr<QQuickItem>(object);
    };
    // Accessible is an attached property, and its name can be resolved only with the item's QML
    // context, which knows the imports.
    const auto accessibleIgnored = [](QObject* o) { return QQmlProperty(o, "Accessible.ignored", qmlContext(o)).read().toBool(); };

    const auto bubble = make("bubble");
    ASSERT_TRUE(bubble);
    EXPECT_EQ(bubble->width(), 96);
    EXPECT_TRUE(bubble->isEnabled());
    EXPECT_FALSE(accessibleIgnored(bubble.get()));
    EXPECT_EQ(QQmlProperty(bubble.get(), "Accessible.name", qmlContext(bubble.get())).read().toString(),
              QString::fromStdString(item.accessibilityLabel(*model)));
    auto* hit = bubble->findChild<QQuickItem*>("slotHitArea");
    ASSERT_TRUE(hit);
    // The cell is 96 wide with its centre at 48, and the circle's radius is 38: a point 37.5 away
    // is inside, one 38.5 away is outside.
    EXPECT_TRUE(hit->contains({48, 48}));
    EXPECT_TRUE(hit->contains({48 + 37.5, 48}));
    EXPECT_FALSE(hit->contains({48 + 38.5, 48}));
    EXPECT_FALSE(hit->contains({2, 2}));  // the cell's corner

    for (const char* layer : {"name", "badge"}) {
      const auto quiet = make(layer);
      ASSERT_TRUE(quiet);
      EXPECT_FALSE(quiet->isEnabled()) << layer;
      EXPECT_TRUE(accessibleIgnored(quiet.get())) << layer;
      EXPECT_EQ(QQmlProperty(quiet.get(), "Accessible.name", qmlContext(quiet.get())).read().toString(), "");
    }
    const auto badges = make("badge");
    auto* missing = badges->findChild<QQuickItem*>("missingBadge");
    auto* key = badges->findChild<QQuickItem*>("keyBadge");
    ASSERT_TRUE(missing && key);
    EXPECT_TRUE(missing->isVisible());
    EXPECT_TRUE(key->isVisible());
    EXPECT_TRUE(accessibleIgnored(missing));
  }
  // The pointer is shared by the process and would otherwise outlast this fixture's model.
  BubbleLooks::useModel(nullptr);
}

TEST_F(SlotViewTest, BloomClocksFollowTheShowCounter) {
  BubbleLooks::useModel(model.get());
  {
    QQmlEngine engine;
    prepareEngine(engine);
    QQmlComponent component(&engine);
    component.setData("import QtQuick\nimport QuorvelleZuvir\n"
                      "BloomClock { shownAt: 1; beat: \"bubble\"; index: 0; count: 1 }",
                      QUrl("inline.qml"));
    std::unique_ptr<QObject> clock(component.create());
    ASSERT_TRUE(clock) << component.errorString().toStdString();
    // The map read from the property is a copy, so it is fetched anew after each change.
    const auto pose = [&] { return clock->property("pose").toMap(); };
    // Created under the current show: at rest.
    EXPECT_DOUBLE_EQ(pose().value("scale").toDouble(), 1);
    // Frozen 0.01 s into a show: still holding its start.
    clock->setProperty("time", 0.01);
    EXPECT_DOUBLE_EQ(pose().value("scale").toDouble(), 0.001);
    EXPECT_NEAR(pose().value("travelY").toDouble(), 77.4, 1e-9);
    clock->setProperty("time", 1.0);
    EXPECT_DOUBLE_EQ(pose().value("opacity").toDouble(), 1);
    // Following the clock: a new show starts from the beginning.
    clock->setProperty("time", -1.0);
    clock->setProperty("shownAt", 2);
    EXPECT_DOUBLE_EQ(pose().value("opacity").toDouble(), 0);
    // The hub applies its frame itself and hands down the neutral pose.
    clock->setProperty("beat", "hub");
    clock->setProperty("shownAt", 3);
    EXPECT_DOUBLE_EQ(clock->property("scale").toDouble(), 0.92);
    EXPECT_DOUBLE_EQ(pose().value("scale").toDouble(), 1);
  }
  BubbleLooks::useModel(nullptr);
}
