#include <gtest/gtest.h>

#include <QColor>
#include <QDirIterator>
#include <QEasingCurve>
#include <QFile>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlProperty>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>
#include <memory>
#include <set>

#include "QuorvelleZuvir/Motion.hpp"
#include "QuorvelleZuvir/QmlViews.hpp"
#include "QuorvelleZuvir/Theme.hpp"
#include "QuorvelleZuvir/Toast.hpp"
#include "ZuvirCore/FakeMainLoop.hpp"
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
  EXPECT_EQ(colorOf(glass.get(), "glassBase").rgba(), qRgba(27, 27, 27, qRound(0.95 * 255)));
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
  EXPECT_EQ(colorOf(glass.get(), "glassBase").alpha(), qRound(0.95 * 255));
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

namespace {

// Every animation under `root` whose easing is a Bézier spline longer than Qt
// can hold, by class and segment count.
std::vector<std::string> overlongSplines(const QObject& root) {
  std::vector<std::string> out;
  for (const QObject* o : root.findChildren<QObject*>()) {
    const QVariant easing = o->property("easing");
    if (!easing.canConvert<QEasingCurve>()) continue;
    const auto curve = easing.value<QEasingCurve>();
    const auto segments = curve.toCubicSpline().size() / 3;
    if (curve.type() == QEasingCurve::BezierSpline && segments > Animation::maxEasingSegments)
      out.push_back(std::string(o->metaObject()->className()) + " " + std::to_string(segments));
  }
  return out;
}

}  // namespace

TEST_F(QmlViews, TheMotionGuardHandsQtOnlySplinesItCanHold) {
  const auto guarded = make(R"(QtObject {
      function type(m) { return Motion.easingType(m) }
      function curve(m) { return Motion.bezier(m) }
  })");
  ASSERT_TRUE(guarded);
  const auto call = [&](const char* function, const QVariantMap& motion) {
    QVariant result;
    QMetaObject::invokeMethod(guarded.get(), function, Q_RETURN_ARG(QVariant, result), Q_ARG(QVariant, motion));
    return result;
  };
  const auto segments = [](int n) {
    QVariantList points;
    for (int i = 1; i <= n; ++i) points << 0.0 << 0.0 << 1.0 << 1.0 << double(i) / n << double(i) / n;
    return QVariantMap{{"duration", 100}, {"curve", points}};
  };
  struct Case {
    const char* what;
    QVariantMap motion;
    int type;
    qsizetype points;
  };
  const Case cases[] = {
      {"a timing curve", motionView(Tokens::Motion::hover), QEasingCurve::BezierSpline, 6},
      {"a spring", motionView(Tokens::Motion::appear), QEasingCurve::BezierSpline, 6 * Animation::maxEasingSegments},
      {"as long as Qt holds", segments(Animation::maxEasingSegments), QEasingCurve::BezierSpline,
       6 * Animation::maxEasingSegments},
      {"one segment too many", segments(Animation::maxEasingSegments + 1), QEasingCurve::OutCubic, 0},
      {"twenty-four segments", segments(24), QEasingCurve::OutCubic, 0},
      {"not whole segments", {{"duration", 100}, {"curve", QVariantList{0.4, 0, 0.2, 1, 1}}}, QEasingCurve::OutCubic, 0},
      {"no curve", {{"duration", 100}, {"curve", QVariantList{}}}, QEasingCurve::OutCubic, 0},
      {"linear", {{"duration", 100}, {"curve", QVariantList{}}, {"linear", true}}, QEasingCurve::Linear, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(call("type", c.motion).toInt(), c.type) << c.what;
    EXPECT_EQ(call("curve", c.motion).toList().size(), c.points) << c.what;
  }
}

TEST_F(QmlViews, AToastEasesAsItsSpringWithinQtsSplineTable) {
  ZuvirCore::FakeMainLoop loop;
  ZuvirCore::ScopedMainLoop scoped(loop);
  ToastLogic::Model model;
  QtToastPanel panel(model);
  // The toast enters on the appear spring, then fades on its timing curve.
  model.animation = Tokens::Motion::appear;
  model.phase.set(ToastPhase::shown);
  panel.fadeAlpha(0, 0.16);
  // What Qt was handed: the fade's one segment and the spring's ten.
  std::set<qsizetype> segments;
  for (const QObject* o : panel.root()->findChildren<QObject*>())
    if (const QVariant e = o->property("easing"); e.canConvert<QEasingCurve>())
      if (const auto curve = e.value<QEasingCurve>(); curve.type() == QEasingCurve::BezierSpline)
        segments.insert(curve.toCubicSpline().size() / 3);
  EXPECT_EQ(segments, (std::set<qsizetype>{1, Animation::maxEasingSegments}));
  EXPECT_EQ(overlongSplines(*panel.root()), std::vector<std::string>{});
}

TEST_F(QmlViews, NoViewNamesASplineItselfOrFeedsOneAroundTheGuard) {
  // Any view naming the spline easing, or giving a spline not through
  // Motion.bezier, could hand Qt more segments than it holds.
  int files = 0;
  for (QDirIterator it(":/qt/qml/QuorvelleZuvir", {"*.qml"}, QDir::Files, QDirIterator::Subdirectories); it.hasNext();) {
    const QString path = it.next();
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    const QString text = QString::fromUtf8(file.readAll());
    ++files;
    if (path.endsWith("/Motion.qml")) continue;
    EXPECT_FALSE(text.contains("Easing.BezierSpline")) << path.toStdString();
    for (qsizetype at = text.indexOf("bezierCurve"); at >= 0; at = text.indexOf("bezierCurve", at + 1)) {
      const QString line = text.mid(at, text.indexOf('\n', at) - at);
      EXPECT_TRUE(line.contains("Motion.bezier(")) << path.toStdString() << ": " << line.toStdString();
    }
  }
  EXPECT_GT(files, 20);
}

// The search panel's results over a stand-in for the panel's view model
// (`more`: more of its members), shown in a window.
class Results : public QmlViews {
 protected:
  void show(const QByteArray& more = {}) {
    root = make(R"(Item {
        width: 400; height: 420
        property alias list: results
        ResultsList {
            id: results
            anchors.fill: parent
            state: QtObject {
                property var results: []
                property int selected: 0
                property string listMode: "rows"
                property string emptyText: ""
                function select(i) { selected = i }
                )" + more + R"(
            }
        }
    })");
    ASSERT_TRUE(root);
    auto* item = qobject_cast<QQuickItem*>(root.get());
    state = root->property("list").value<QObject*>()->property("state").value<QObject*>();
    ASSERT_TRUE(item && state);
    window.resize(400, 420);
    item->setParentItem(window.contentItem());
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    column = item->findChild<QQuickItem*>("resultRows");
    ASSERT_TRUE(column);
  }
  // New rows, the first chosen.
  void rows(int count) {
    QVariantList rows;
    for (int i = 0; i < count; ++i)
      rows << QVariantMap{{"id", QString::number(i)}, {"name", QStringLiteral("Kick %1").arg(i)},
                          {"subtitle", QStringLiteral("Drums")}, {"symbol", QStringLiteral("waveform")},
                          {"missing", false}};
    state->setProperty("selected", 0);
    state->setProperty("results", rows);
    QCoreApplication::processEvents();
  }
  QPoint rowCentre(int index) const {
    QList<QQuickItem*> rows;
    for (QQuickItem* child : column->childItems())
      if (child->inherits("QQuickItem") && child->height() > 0 && !child->inherits("QQuickRepeater")) rows << child;
    return rows.value(index) ? rows[index]->mapToScene(QPointF(rows[index]->width() / 2, rows[index]->height() / 2))
                                   .toPoint()
                             : QPoint();
  }
  int selected() const { return state->property("selected").toInt(); }

  std::unique_ptr<QObject> root;
  QObject* state = nullptr;
  QQuickItem* column = nullptr;
  QQuickWindow window;
};

// The search panel opens centred on the pointer, so a row may lie under a
// pointer that has not moved: Return must still fire the keyboard's choice.
TEST_F(Results, RowsFollowThePointerOnlyOnceItMoves) {
  ASSERT_NO_FATAL_FAILURE(show());
  rows(5);

  // The pointer rests over the fourth row as new rows appear, then
  // trembles by a pixel: still the first row.
  const QPoint resting = rowCentre(3);
  QTest::mouseMove(&window, resting);
  rows(6);
  QTest::mouseMove(&window, resting + QPoint(1, 1));
  EXPECT_EQ(selected(), 0);
  // A real move: hover takes over.
  QTest::mouseMove(&window, resting + QPoint(20, 0));
  EXPECT_EQ(selected(), 3);
  QTest::mouseMove(&window, rowCentre(1));
  EXPECT_EQ(selected(), 1);

  // New rows under the resting pointer: the keyboard's choice again.
  rows(7);
  QTest::mouseMove(&window, rowCentre(1) + QPoint(1, 0));
  EXPECT_EQ(selected(), 0);
  QTest::mouseMove(&window, rowCentre(2));
  EXPECT_EQ(selected(), 2);
}

// The panel moves and grows under a resting pointer as it opens: the rows
// slide under it, which Qt reports as hover at ever new places in the panel.
// Only the pointer's own place on the screen, against where it was when the
// panel opened, says whether the producer moved it.
TEST_F(Results, RowsWaitForThePointerToLeaveWhereThePanelOpened) {
  ASSERT_NO_FATAL_FAILURE(show(R"(
      property int shownAt: 1
      property point openedAt: Qt.point(700, 300)
      property point at: Qt.point(700, 300)
      function pointer() { return at })"));
  rows(6);

  // Hover at one row and then others, far apart in the panel, while the
  // pointer has not left its place: the first row stays chosen.
  for (const int row : {1, 4, 3}) QTest::mouseMove(&window, rowCentre(row));
  EXPECT_EQ(selected(), 0);
  // The producer moves it: hover picks.
  state->setProperty("at", QPointF(712, 300));
  QTest::mouseMove(&window, rowCentre(2));
  EXPECT_EQ(selected(), 2);
  // The next opening, at that new place, rests again.
  state->setProperty("openedAt", QPointF(712, 300));
  state->setProperty("shownAt", 2);
  rows(6);
  QTest::mouseMove(&window, rowCentre(4));
  EXPECT_EQ(selected(), 0);
}

