/*
 * Tests the controls that choose a colour: the menu items, the swatch picker, the shared colour
 * panel, the swatch images and the QML picker. The C++ controls report a choice through a
 * ColorPick callback, where nullopt means the default, and Picks collects these in order. The menu
 * and the picker's well both open the one panel of ColorPanelBridge, which reports to whichever
 * control opened it last. That panel outlives a single test, so the fixture hides it and drops the
 * receiver at the end.
 */
#include <gtest/gtest.h>

#include <QColorDialog>
#include <QMenu>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "QuorvelleZuvir/ColorMenu.hpp"
#include "QuorvelleZuvir/QmlViews.hpp"
#include "QuorvelleZuvir/Theme.hpp"
#include "TestApp.hpp"

using namespace QuorvelleZuvir;
using ZuvirCore::SlotColor;

namespace {

// The text must be a valid hex colour, since the result is dereferenced unchecked.
SlotColor hex(const char* text) { return *SlotColor::fromHex(text); }

// Every choice a control reported, in order.
struct Picks {
  std::vector<std::optional<SlotColor>> seen;
  // The callback captures this, so a Picks must stay in place and outlive any control that may
  // still report to it.
  ColorPick receiver() {
    return [this](std::optional<SlotColor> c) { seen.push_back(c); };
  }
};

// The result points into the menu passed in, or is null when no title matches. With a temporary
// menu it is valid only until the end of that statement.
const MenuItem* find(const Menu& menu, const QString& title) {
  for (const auto& item : menu)
    if (item.title == title) return &item;
  return nullptr;
}

// The current colour is recognised by the ", selected" ending of the accessible label.
std::vector<QString> selectedLabels(const Menu& menu) {
  std::vector<QString> out;
  for (const auto& item : menu)
    if (item.accessibleLabel.endsWith(", selected")) out.push_back(item.accessibleLabel);
  return out;
}

std::vector<std::string> currentSwatches(const SwatchPicker& picker) {
  std::vector<std::string> out;
  for (const auto& s : picker.swatches())
    if (s.current) out.push_back(s.name);
  return out;
}

class ColorControls : public ::testing::Test {
 protected:
  ~ColorControls() override {
    // The panel may not exist yet if no test has opened it. The receiver is dropped too, because
    // it refers to objects local to the test.
    if (auto* panel = ColorPanelBridge::shared().panel()) panel->hide();
    ColorPanelBridge::shared().onChange = nullptr;
  }
  // The user moves the panel to a colour.
  static void drag(const char* to) { ColorPanelBridge::shared().panel()->setCurrentColor(QColor(to)); }

  // Fetched while the fixture is constructed, so the application exists before a test makes any
  // widget or pixmap.
  QApplication& app = QuorvelleZuvirTests::app();
};

}  // namespace

TEST_F(ColorControls, MenuTreeMarksAndChoices) {
  Picks picks;
  const MenuItem none = ColorMenu{"Color", std::nullopt, true, picks.receiver(), nullptr}.menu();
  EXPECT_EQ(describe({none}),
            "Color\n  Indigo\n  Blue\n  Teal\n  Green\n  Lime\n  Yellow\n  Orange\n  Red\n  Pink\n  Purple\n"
            "  Graphite\n  ---\n  Custom…\n  Use Default -\n");
  EXPECT_TRUE(selectedLabels(none.submenu).empty());
  EXPECT_FALSE(none.submenu.front().icon.isNull());

  // A custom colour that equals a preset exactly marks it in both controls.
  const SlotColor teal = hex("#2BB3A3");
  const Menu set = ColorMenuItems{teal, true, picks.receiver(), nullptr}.items();
  EXPECT_EQ(selectedLabels(set), std::vector<QString>{"Teal, selected"});
  EXPECT_TRUE(find(set, "Use Default")->enabled);
  SwatchPicker picker{teal, SlotColor::quorvelleIndigo, true, picks.receiver(), nullptr};
  EXPECT_EQ(currentSwatches(picker), std::vector<std::string>{"Teal"});
  EXPECT_EQ(picker.wellColor(), teal);
  EXPECT_TRUE(picker.defaultEnabled());
  // Close is not equal.
  picker.current = SlotColor(teal.red, teal.green, teal.blue + 1e-9);
  // Presets are matched on exact components with no tolerance: 1e-9 more blue is enough to lose
  // the mark in the picker and in the menu.
  EXPECT_TRUE(currentSwatches(picker).empty());
  EXPECT_TRUE((selectedLabels(ColorMenuItems{picker.current, true, nullptr, nullptr}.items()).empty()));

  // Without a colour the well shows the fallback and nothing is marked.
  picker.current = std::nullopt;
  picker.fallback = hex("#8A8A8A");
  EXPECT_TRUE(currentSwatches(picker).empty());
  EXPECT_EQ(picker.wellColor(), hex("#8A8A8A"));
  EXPECT_FALSE(picker.defaultEnabled());

  // Without the default choice the menu ends at "Custom…".
  EXPECT_EQ((ColorMenuItems{teal, false, nullptr, nullptr}.items().back().title), "Custom…");

  // Choosing a preset and "Use Default", through the real QMenu.
  QtMenus menus;
  const auto qmenu = menus.build(set, "Color");
  // The actions keep the menu's order, Indigo, Blue, Teal, so index 1 is Blue and must report
  // #2F7FF0.
  qmenu->actions()[1]->trigger();
  for (QAction* a : qmenu->actions())
    if (a->text() == "Use Default") a->trigger();
  // Both choices come from the set menu; building the earlier menus reported nothing. "Use
  // Default" arrives as nullopt.
  EXPECT_EQ(picks.seen, (std::vector<std::optional<SlotColor>>{hex("#2F7FF0"), std::nullopt}));
  EXPECT_EQ(qmenu->actions()[2]->property("accessibleLabel").toString(), "Teal, selected");
}

TEST_F(ColorControls, SharedPanelReportsToTheLastReceiverOnly) {
  Picks first, second;
  // No colour: the panel starts on Indigo.
  find(ColorMenuItems{std::nullopt, true, first.receiver(), nullptr}.items(), "Custom…")->action();
  // The pointer is kept to show further down that the second control gets the same dialog and not
  // a new one.
  QColorDialog* panel = ColorPanelBridge::shared().panel();
  ASSERT_TRUE(panel);
  EXPECT_TRUE(panel->isVisible());
  EXPECT_FALSE(panel->testOption(QColorDialog::ShowAlphaChannel));
  EXPECT_EQ(slotColor(panel->currentColor()), SlotColor::quorvelleIndigo);
  EXPECT_TRUE(first.seen.empty());  // opening is no choice

  drag("#102030");
  drag("#405060");
  EXPECT_EQ(first.seen, (std::vector<std::optional<SlotColor>>{hex("#102030"), hex("#405060")}));

  // A second control takes the panel over, starting from its own colour.
  find(ColorMenuItems{hex("#E5484D"), true, second.receiver(), nullptr}.items(), "Custom…")->action();
  EXPECT_EQ(ColorPanelBridge::shared().panel(), panel);  // one panel
  EXPECT_EQ(slotColor(panel->currentColor()), hex("#E5484D"));
  drag("#708090");
  // The first receiver stays at its two colours, as the takeover replaced it and didn't add to it.
  EXPECT_EQ(first.seen.size(), 2u);
  EXPECT_EQ(second.seen, (std::vector<std::optional<SlotColor>>{hex("#708090")}));

  // Closing the panel keeps the receiver; a receiver whose control is gone
  // is dropped unheard.
  Picks third;
  // The owner stands for the control's lifetime: once it is destroyed, the bridge must stop
  // calling the receiver given along with it.
  auto owner = std::make_unique<QObject>();
  SwatchPicker well{std::nullopt, hex("#9BCB3C"), true, third.receiver(), owner.get()};
  // The well has no colour of its own, so the panel starts from the fallback, #9BCB3C.
  well.openWell();
  EXPECT_EQ(slotColor(panel->currentColor()), hex("#9BCB3C"));
  panel->hide();
  // Hiding is not the end of the receiver, so this colour is still reported; the one after
  // owner.reset() is not.
  drag("#111111");
  owner.reset();
  drag("#222222");
  EXPECT_EQ(third.seen, (std::vector<std::optional<SlotColor>>{hex("#111111")}));
  EXPECT_FALSE(ColorPanelBridge::shared().onChange);
}

TEST_F(ColorControls, SwatchImageDrawnOncePerColour) {
  const SlotColor odd(0.123, 0.456, 0.789);
  // The counter runs on across tests, so only the difference is checked. The odd colour keeps
  // swatches drawn elsewhere from already covering it.
  const int before = Swatch::drawn();
  const QPixmap a = Swatch::image(odd);
  const QPixmap b = Swatch::image(SlotColor(0.123, 0.456, 0.789));
  EXPECT_EQ(Swatch::drawn(), before + 1);
  // Equal cache keys mean both pixmaps share the same contents, so the second call drew nothing.
  EXPECT_EQ(a.cacheKey(), b.cacheKey());
  EXPECT_EQ(a.deviceIndependentSize(), QSizeF(12, 12));
  // The middle is the colour itself, the corner left clear.
  const QImage image = a.toImage();
  // The middle is taken from the pixel size, which is larger than 12 on a scaled screen. name()
  // compares at 8 bits a channel, which absorbs the rounding of 0.123 and the others.
  EXPECT_EQ(image.pixelColor(image.width() / 2, image.height() / 2).name(), qColor(odd).name());
  EXPECT_EQ(image.pixelColor(0, 0).alpha(), 0);
  // 0.789 and 0.7891 both round to 201 of 255, yet a second image is drawn, so images are kept by
  // the exact colour and not by its 8-bit form.
  Swatch::image(SlotColor(0.123, 0.456, 0.7891));
  EXPECT_EQ(Swatch::drawn(), before + 2);
}

TEST_F(ColorControls, QmlSwatchPickerRingsTheCurrentSwatchAndReports) {
  QQmlEngine engine;
  prepareEngine(engine);
  QQmlComponent component(&engine);
  // The handler appends each pick to got and writes "default" for undefined, which is how QML sees
  // a choice without a colour.
  component.setData(
      "import QtQuick\nimport QuorvelleZuvir\n"
      "SwatchPicker { property string got; current: \"#2BB3A3\"; onPicked: (c) => got += (c === undefined ? "
      "\"default\" : String(c)) + \";\" }",
      QUrl("inline.qml"));
  // The root is declared after the engine and the component, so it is destroyed before them.
  std::unique_ptr<QObject> root(component.create());
  ASSERT_TRUE(root) << component.errorString().toStdString();
  // Repeated swatches are children of the grid's items, not its objects.
  std::vector<std::string> current;
  // A std::function, because the lambda has to call itself to go down the tree of visual children.
  std::function<void(QQuickItem*)> walk = [&](QQuickItem* item) {
    if (item->objectName().startsWith("swatch ") && item->property("isCurrent").toBool())
      current.push_back(item->objectName().toStdString());
    for (QQuickItem* child : item->childItems()) walk(child);
  };
  walk(qobject_cast<QQuickItem*>(root.get()));
  EXPECT_EQ(current, std::vector<std::string>{"swatch Teal"});
  auto* reset = root->findChild<QQuickItem*>("useDefault");
  ASSERT_TRUE(reset);
  EXPECT_TRUE(reset->isEnabled());
  QMetaObject::invokeMethod(reset, "clicked");
  EXPECT_EQ(root->property("got").toString(), "default;");

  // An empty QVariant reaches QML as undefined, the state without a colour, where there is nothing
  // to reset.
  root->setProperty("current", QVariant());
  EXPECT_FALSE(reset->isEnabled());
}
