#include <gtest/gtest.h>

#include <utility>

#include <QAbstractButton>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QPropertyAnimation>
#include <QScreen>
#include <QTest>
#include <string>
#include <vector>

#include "QuorvelleZuvir/Alerts.hpp"
#include "QuorvelleZuvir/Dock.hpp"
#include "QuorvelleZuvir/Theme.hpp"
#include "QuorvelleZuvir/Windows.hpp"
#include "ModelFixture.hpp"
#include "SharedWindows.hpp"
#include "TestApp.hpp"
#include "ZuvirCore/FakeMainLoop.hpp"

using namespace QuorvelleZuvir;
using ZuvirCore::DockWindow;
using ZuvirCore::Rect;

namespace {

// The shared controller and window manager, emptied, with hooks that record
// what the main program would be told; the manager works on the fixture's
// model, never the program's.
class Docking : public QuorvelleZuvirTests::ModelFixture {
 protected:
  void SetUp() override {
    QuorvelleZuvirTests::app();
    recordReactions = false;
    WindowManager::shared().model = &make();
    auto& dock = DockController::shared();
    dock.undock("", false);
    dock.onDocked = [this](DockWindow w) { events.push_back("docked " + std::string(ZuvirCore::rawValue(w))); };
    dock.onUndocked = [this](std::string_view r) { events.push_back("undocked " + std::string(r)); };
    DisplaySettings::shared().setReduceMotion(false);
  }
  void TearDown() override {
    auto& dock = DockController::shared();
    dock.undock("", false);
    dock.onDocked = nullptr;
    dock.onUndocked = nullptr;
    DisplaySettings::shared().setReduceMotion(false);
    QuorvelleZuvirTests::closeSharedWindows(loop);
  }

  static DockController& dock() { return DockController::shared(); }
  static QWidget* window(const std::string& key) {
    const auto& windows = WindowManager::shared().windows;
    const auto it = windows.find(key);
    return it == windows.end() ? nullptr : it->second.data();
  }

  std::vector<std::string> events;
};

}  // namespace

TEST(DockedPanelKeys, ChordsAndComposingText) {
  using P = DockedLibraryPanel;
  struct Case {
    QKeyCombination chord;
    bool composing;
    std::string_view reason;
  };
  const std::vector<Case> cases = {
      {Qt::ControlModifier | Qt::Key_W, false, "key"},
      {Qt::ControlModifier | Qt::Key_Q, false, "key"},
      {Qt::ControlModifier | Qt::Key_H, false, "key"},
      {Qt::ControlModifier | Qt::Key_M, false, "key"},
      {Qt::ControlModifier | Qt::KeypadModifier | Qt::Key_W, false, "key"},
      {Qt::ControlModifier | Qt::ShiftModifier | Qt::Key_W, false, "pass"},
      {Qt::ControlModifier | Qt::AltModifier | Qt::Key_Q, false, "pass"},
      {Qt::MetaModifier | Qt::Key_W, false, "pass"},
      {QKeyCombination(Qt::Key_W), false, "pass"},
      {Qt::ControlModifier | Qt::Key_X, false, "pass"},
      {QKeyCombination(Qt::Key_Escape), false, "esc"},
      {Qt::ShiftModifier | Qt::Key_Escape, false, "esc"},
      {QKeyCombination(Qt::Key_Escape), true, "pass"},
      {Qt::ControlModifier | Qt::Key_W, true, "key"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(P::keyRule(c.chord, c.composing), c.reason) << c.chord.toCombined() << " composing " << c.composing;
}

TEST_F(Docking, PanelPlacesAndFoldsTheSidebarByWidth) {
  const Rect area{40, 60, 1039, 500};
  dock().show(area, DockWindow::library);
  ASSERT_NE(dock().panel, nullptr);
  EXPECT_EQ(dock().showing, DockWindow::library);
  EXPECT_TRUE(dock().panel->isVisible());
  // The library opens on the wheel editor, which names the window after its page.
  EXPECT_EQ(dock().panel->windowTitle(), "Page 1");
  EXPECT_EQ(windowLevel(*dock().panel), WindowLevel::floating);
  EXPECT_TRUE(dock().layout.sidebarCollapsed.get());
  EXPECT_EQ(dock().layout.panelWidth.get(), 1039);
  // Desktop space starts at the bottom: the panel's top is the screen's height less its top edge.
  const int screenHeight = QGuiApplication::primaryScreen()->geometry().height();
  EXPECT_EQ(dock().panel->geometry(), QRect(40, screenHeight - 560, 1039, 500));

  int collapsedChanges = 0;
  const auto watch = dock().layout.sidebarCollapsed.observe([&](bool) { ++collapsedChanges; });
  dock().place({40, 60, 1040, 500});
  EXPECT_FALSE(dock().layout.sidebarCollapsed.get());
  dock().place({30, 60, 1200, 500});
  EXPECT_EQ(collapsedChanges, 1);
  EXPECT_EQ(dock().layout.panelWidth.get(), 1200);
  EXPECT_EQ(dock().panel->geometry().width(), 1200);
  EXPECT_EQ(events, (std::vector<std::string>{"docked library"}));
  // The library stands below the title strip, clear of its close button.
  EXPECT_EQ(dock().panel->content()->geometry(), QRect(0, DockedLibraryPanel::titleStripHeight, 1200, 500 - 28));
  EXPECT_FALSE(dock().panel->content()->geometry().intersects(dock().panel->closeButton()->geometry()));

  // Alerts attach to the panel while it shows.
  MessageBoxAlerts alerts;
  EXPECT_EQ(alerts.makeBox({"Replace?", "", {"Replace", "Cancel"}})->parentWidget(), dock().panel);
}

TEST_F(Docking, ClosingAndKeysUndockButThePanelStays) {
  dock().show({0, 0, 1100, 600}, DockWindow::library);
  DockedLibraryPanel* panel = dock().panel;
  panel->closeButton()->click();
  EXPECT_EQ(dock().showing, std::nullopt);
  EXPECT_FALSE(panel->isVisible());

  // A close request from the window manager is refused the same way.
  dock().show({0, 0, 1100, 600}, DockWindow::library);
  EXPECT_EQ(dock().panel, panel);
  EXPECT_FALSE(panel->close());
  EXPECT_FALSE(panel->isVisible());

  // Keys reach the panel through the application, as typed.
  auto* field = new QLineEdit;
  panel->setContent(field);
  dock().show({0, 0, 1100, 600}, DockWindow::library);
  field->setFocus();
  QTest::keyClick(field, Qt::Key_W, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_EQ(dock().showing, DockWindow::library);
  QTest::keyClick(field, Qt::Key_W, Qt::ControlModifier);
  EXPECT_EQ(dock().showing, std::nullopt);

  dock().show({0, 0, 1100, 600}, DockWindow::library);
  QInputMethodEvent compose(QStringLiteral("k"), {});
  QCoreApplication::sendEvent(field, &compose);
  EXPECT_TRUE(panel->composing());
  QTest::keyClick(field, Qt::Key_Escape);
  EXPECT_EQ(dock().showing, DockWindow::library);
  QInputMethodEvent commit;
  commit.setCommitString(QStringLiteral("か"));
  QCoreApplication::sendEvent(field, &commit);
  QTest::keyClick(field, Qt::Key_Escape);
  EXPECT_EQ(dock().showing, std::nullopt);
  EXPECT_EQ(field->text(), "か");

  EXPECT_EQ(events, (std::vector<std::string>{"docked library", "undocked close", "docked library", "undocked close",
                                              "docked library", "undocked key", "docked library", "undocked esc"}));
  // Undocking twice tells nothing more.
  dock().undock("key", true);
  EXPECT_EQ(events.size(), 8u);
}

TEST_F(Docking, DockedSetupClosedOrFinished) {
  const Rect area{100, 100, 1200, 800};
  dock().show(area, DockWindow::setup);
  QWidget* setup = window("setup");
  ASSERT_NE(setup, nullptr);
  EXPECT_EQ(setup->windowTitle(), "Set Up Quorvelle Zuvir");
  EXPECT_TRUE(setup->isVisible());
  EXPECT_EQ(windowLevel(*setup), WindowLevel::fronted);
  // Centred on the docked area (give or take a frame the window system adds
  // once the window shows).
  const QPoint offCentre = setup->frameGeometry().center() - screenRect(area).center();
  EXPECT_LE(offCentre.manhattanLength(), 6);

  setup->close();
  loop.runPending();
  EXPECT_EQ(dock().showing, std::nullopt);
  EXPECT_EQ(window("setup"), nullptr);

  dock().show(area, DockWindow::setup);
  dock().finishSetup();
  loop.runPending();
  EXPECT_EQ(window("setup"), nullptr);
  EXPECT_EQ(dock().showing, DockWindow::library);
  ASSERT_NE(dock().panel, nullptr);
  EXPECT_TRUE(dock().panel->isVisible());
  EXPECT_EQ(events,
            (std::vector<std::string>{"docked setup", "undocked close", "docked setup", "docked library"}));
  // Finishing while the library shows does nothing.
  dock().finishSetup();
  EXPECT_EQ(events.size(), 4u);
}

TEST_F(Docking, DockedSetupFitsAnAreaShorterThanItself) {
  // The main program's window on a small screen: the area is shorter than
  // Setup's usual height.
  const Rect area{100, 100, 1000, 660};
  dock().show(area, DockWindow::setup);
  QWidget* setup = window("setup");
  ASSERT_NE(setup, nullptr);
  EXPECT_TRUE(screenRect(area).adjusted(-6, -6, 6, 6).contains(setup->frameGeometry()))
      << setup->frameGeometry().height() << " high";
}

TEST_F(Docking, FrontedWindowsHideThePanelUntilTheyClose) {
  dock().show({0, 0, 1100, 600}, DockWindow::library);
  WindowManager::shared().openSetup();
  EXPECT_TRUE(WindowManager::shared().zuvirWindowOpen());
  EXPECT_FALSE(dock().panel->isVisible());
  // Opening it again fronts the same window.
  QWidget* setup = window("setup");
  WindowManager::shared().openSetup();
  EXPECT_EQ(window("setup"), setup);
  EXPECT_EQ(WindowManager::shared().windows.size(), 1u);

  WindowManager::shared().setFrontedLevel(WindowLevel::normal);
  EXPECT_EQ(windowLevel(*setup), WindowLevel::normal);
  setup->close();
  EXPECT_FALSE(dock().panel->isVisible());  // on the next turn of the main loop
  loop.runPending();
  EXPECT_TRUE(dock().panel->isVisible());
  EXPECT_FALSE(WindowManager::shared().zuvirWindowOpen());
  EXPECT_EQ(dock().showing, DockWindow::library);

  // Docking while a fronted window is open keeps the panel out of sight.
  dock().undock("", false);
  WindowManager::shared().openSetup();
  dock().show({0, 0, 1100, 600}, DockWindow::library);
  EXPECT_FALSE(dock().panel->isVisible());
}

TEST_F(Docking, FadesWhileTheMainWindowMoves) {
  dock().show({0, 0, 1100, 600}, DockWindow::library);
  DockedLibraryPanel* panel = dock().panel;
  dock().setShown(true, false);
  EXPECT_EQ(dock().targetAlpha, 0.0);
  EXPECT_TRUE(ignoresMouseEvents(*panel));
  auto* fade = panel->findChild<QPropertyAnimation*>();
  ASSERT_NE(fade, nullptr);
  EXPECT_EQ(fade->endValue().toDouble(), 0.0);
  EXPECT_EQ(fade->duration(), 120);
  dock().setShown(true, false);  // already fading there: nothing new
  EXPECT_EQ(panel->findChildren<QPropertyAnimation*>().size(), 1);

  // With reduce motion the fade back happens at once.
  DisplaySettings::shared().setReduceMotion(true);
  dock().setShown(true, true);
  EXPECT_EQ(panel->windowOpacity(), 1.0);
  EXPECT_FALSE(ignoresMouseEvents(*panel));
  dock().setShown(true, false);
  EXPECT_EQ(panel->windowOpacity(), 0.0);

  // Hidden, then shown while still moving: back on screen at once, transparent and untouchable.
  dock().setShown(false, false);
  EXPECT_FALSE(panel->isVisible());
  dock().setShown(true, false);
  EXPECT_TRUE(panel->isVisible());
  EXPECT_EQ(panel->windowOpacity(), 0.0);
  EXPECT_TRUE(ignoresMouseEvents(*panel));

  // Docking again starts opaque; nothing acts once undocked.
  dock().show({0, 0, 1100, 600}, DockWindow::library);
  EXPECT_EQ(panel->windowOpacity(), 1.0);
  EXPECT_FALSE(ignoresMouseEvents(*panel));
  dock().undock("", false);
  dock().setShown(true, false);
  EXPECT_FALSE(panel->isVisible());
  EXPECT_EQ(dock().targetAlpha, 1.0);
}

TEST(WindowManager, SetupHeights) {
  struct Case {
    std::optional<double> available;
    bool intro;
    int expected;
  };
  const std::vector<Case> cases = {
      {500, false, 620}, {500, true, 620}, {700.6, false, 700}, {1400, false, 808}, {1400, true, 816},
      {std::nullopt, false, 800},
  };
  for (const auto& c : cases)
    EXPECT_EQ(WindowManager::setupHeight(c.available, c.intro), c.expected) << c.available.value_or(-1);
}
