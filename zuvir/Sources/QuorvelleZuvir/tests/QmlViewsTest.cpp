#include <gtest/gtest.h>

#include <QColor>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlProperty>
#include <QQuickItem>
#include <QtQml/qqmlextensionplugin.h>
#include <memory>

#include "QuorvelleZuvir/QmlViews.hpp"
#include "QuorvelleZuvir/Theme.hpp"
#include "TestApp.hpp"

Q_IMPORT_QML_PLUGIN(QuorvelleZuvirPlugin)

using namespace QuorvelleZuvir;

namespace {

class QmlViews : public ::testing::Test {
 protected:
  QmlViews() { prepareEngine(engine); }

  std::unique_ptr<QObject> make(const QByteArray& body) {
    QQmlComponent component(&engine);
    component.setData("import QtQuick\nimport QtQuick.Controls\nimport QuorvelleZuvir\n" + body, QUrl("inline.qml"));
    std::unique_ptr<QObject> object(component.create());
    EXPECT_TRUE(object) << component.errorString().toStdString();
    return object;
  }

  static QColor colorOf(QObject* root, const char* name) {
    QObject* o = root->findChild<QObject*>(name);
    return o ? o->property("color").value<QColor>() : QColor();
  }

  QApplication& app = QuorvelleZuvirTests::app();  // before the engine
  QQmlEngine engine;
};

}  // namespace

TEST_F(QmlViews, GlassLayers) {
  auto glass = make("FallbackGlass { width: 120; height: 40; shape: \"capsule\" }");
  ASSERT_TRUE(glass);
  EXPECT_DOUBLE_EQ(glass->property("radius").toDouble(), 20);
  EXPECT_EQ(colorOf(glass.get(), "glassBase").rgba(), qRgba(27, 27, 27, qRound(0.78 * 255)));
  EXPECT_EQ(colorOf(glass.get(), "glassEdge"), QColor("transparent"));
  // No tint: no middle layer at all.
  auto* tint = glass->findChild<QObject*>("glassTint");
  ASSERT_TRUE(tint);
  EXPECT_FALSE(tint->property("item").value<QObject*>());

  glass->setProperty("tint", QColor(255, 0, 0, 100));
  EXPECT_TRUE(tint->property("item").value<QObject*>());

  // Reduced transparency, from the display settings: an opaque base.
  DisplaySettings::shared().setReduceTransparency(true);
  EXPECT_EQ(colorOf(glass.get(), "glassBase"), QColor("#1B1B1B"));
  DisplaySettings::shared().setReduceTransparency(false);
  EXPECT_EQ(colorOf(glass.get(), "glassBase").alpha(), qRound(0.78 * 255));
}

TEST_F(QmlViews, BadgesDotsAndTokens) {
  auto badge = make("MissingBadge { size: 16 }");
  ASSERT_TRUE(badge);
  EXPECT_EQ(badge->property("color").value<QColor>(), QColor("#E0B43A"));
  EXPECT_EQ(QQmlProperty::read(badge.get(), "Accessible.name", qmlContext(badge.get())).toString(), "Not found in Live");
  EXPECT_EQ(QQmlProperty::read(badge.get(), "ToolTip.text", qmlContext(badge.get())).toString(), "Not found in Live");

  auto dot = make("ColorDot { size: 12; color: \"#2BB3A3\" }");
  ASSERT_TRUE(dot);
  EXPECT_DOUBLE_EQ(dot->property("radius").toDouble(), 6);
  EXPECT_TRUE(QQmlProperty::read(dot.get(), "Accessible.ignored", qmlContext(dot.get())).toBool());

  auto tokens = make("QtObject { property int hover: Motion.hover.duration; property int appear: Motion.appear.duration }");
  ASSERT_TRUE(tokens);
  EXPECT_EQ(tokens->property("hover").toInt(), 120);
  EXPECT_GT(tokens->property("appear").toInt(), 180);
}
