#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QTest>
#include <fstream>
#include <string>
#include <vector>

#include "ModelFixture.hpp"
#include "QuorvelleZuvir/Alerts.hpp"
#include "QuorvelleZuvir/Dock.hpp"
#include "QuorvelleZuvir/Menus.hpp"
#include "QuorvelleZuvir/Windows.hpp"
#include "SharedWindows.hpp"
#include "TestApp.hpp"

using namespace QuorvelleZuvir;
using namespace QuorvelleZuvirTests;
using ZuvirCore::DockWindow;
using ZuvirCore::SidebarSelection;
using ZuvirCore::UUID;
using ZuvirCore::ZuvirRef;

namespace {

using Toasts = ShownToasts;

// The shared manager on a model of the fixture, with scripted dialogs and
// alerts and recorded toasts; every window closed and the navigation reset
// afterwards.
class Windows : public ModelFixture {
 protected:
  void SetUp() override {
    QuorvelleZuvirTests::app();
    recordReactions = false;
    auto& m = manager();
    m.model = &make();
    m.toasts = &toasts;
    m.alerts = &alerts;
    m.dialogs = &dialogs;
    m.introPlayed = false;
  }
  void TearDown() override {
    auto& m = manager();
    m.nav.setEditorFolder(std::nullopt);
    m.nav.editorRef.set(ZuvirRef::page(0));
    m.nav.settingsTab.set("general");
    m.nav.pendingSlot.reset();
    m.nav.editingSlot.set(std::nullopt);
    closeSharedWindows(loop);
    m.toasts = nullptr;
    m.alerts = nullptr;
    m.dialogs = nullptr;
  }

  static WindowManager& manager() { return WindowManager::shared(); }
  static QWidget* window(const std::string& key) {
    const auto it = manager().windows.find(key);
    return it == manager().windows.end() ? nullptr : it->second.data();
  }
  static SettingsTabsController& tabs() { return *window("settings")->findChild<SettingsTabsController*>(); }

  Toasts toasts;
  ScriptedAlerts alerts;
  ScriptedFileDialogs dialogs;
};

}  // namespace

TEST_F(Windows, OneWindowPerKindFrontedOnTheDockedArea) {
  manager().openAbout();
  QWidget* about = window("about");
  ASSERT_NE(about, nullptr);
  EXPECT_EQ(about->windowTitle(), "About Quorvelle Zuvir");
  manager().openAbout();
  EXPECT_EQ(window("about"), about);
  EXPECT_EQ(manager().windows.size(), 1u);
  EXPECT_EQ(windowLevel(*about), WindowLevel::normal);

  // Docked: a fronted window floats above the main program, centred on the area.
  const ZuvirCore::Rect area{100, 100, 900, 500};
  DockController::shared().show(area, DockWindow::library);
  manager().openAbout();
  EXPECT_EQ(window("about"), about);
  EXPECT_EQ(windowLevel(*about), WindowLevel::fronted);
  EXPECT_EQ(about->frameGeometry().center(), screenRect(area).center());
  EXPECT_FALSE(DockController::shared().panel->isVisible());

  // The library is no fronted window: it undocks the panel and keeps level 0.
  manager().openLibrary();
  EXPECT_FALSE(DockController::shared().showing);
  EXPECT_EQ(windowLevel(*window("library")), WindowLevel::normal);
  // The library opens on the wheel editor, which names the window after its page.
  EXPECT_EQ(window("library")->windowTitle(), "Page 1");
  EXPECT_EQ(window("library")->minimumSize(), QSize(1040, 540));
}

TEST_F(Windows, SettingsTabsRememberTheChoice) {
  const std::vector<std::pair<std::string, std::optional<SettingsTab>>> names = {
      {"general", SettingsTab::general}, {"zuvir", SettingsTab::zuvir},     {"appearance", SettingsTab::appearance},
      {"library", SettingsTab::library}, {"ableton", SettingsTab::ableton}, {"wheel", std::nullopt},
      {"General", std::nullopt},         {"", std::nullopt}};
  for (const auto& [name, tab] : names) EXPECT_EQ(SettingsTab::from(name), tab) << name;

  // An unknown tab shows General but is stored.
  manager().openSettings("nope");
  EXPECT_EQ(tabs().currentIndex(), 0);
  EXPECT_EQ(manager().nav.settingsTab.get(), "nope");
  EXPECT_EQ(window("settings")->windowTitle(), "Settings");
  EXPECT_EQ(tabs().tabText(1), "Zuvir");

  // Asked for a tab while open, it switches; the user's pick is stored.
  manager().openSettings("appearance");
  EXPECT_EQ(tabs().currentIndex(), 2);
  tabs().setCurrentIndex(4);
  EXPECT_EQ(manager().nav.settingsTab.get(), "ableton");
  EXPECT_EQ(manager().windows.size(), 1u);

  // Closed and opened without a tab: the last one chosen.
  window("settings")->close();
  loop.runPending();
  EXPECT_EQ(window("settings"), nullptr);
  manager().openSettings();
  EXPECT_EQ(tabs().currentIndex(), 4);
}

TEST_F(Windows, OpeningTheLibraryAtASlot) {
  ZuvirCore::ZuvirConfig c = model->config();
  c.activePage = 2;
  model->setConfig(c);
  auto& nav = manager().nav;

  // A first opening shows the wheel's active page.
  manager().openLibrary(SidebarSelection::all());
  EXPECT_EQ(nav.selection(), SidebarSelection::all());
  EXPECT_EQ(nav.editorRef.get(), ZuvirRef::page(2));

  // Only a slot: the editor stays in its folder and selects the slot there.
  const UUID folder = UUID::random();
  nav.setEditorFolder(folder);
  manager().openLibrary(std::nullopt, 3);
  EXPECT_EQ(nav.editorFolder(), folder);
  EXPECT_EQ(nav.pendingSlot, (LibraryNav::PendingSlot{ZuvirRef::page(2), folder, 3}));
  EXPECT_EQ(nav.editingSlot.get(), 3);

  // A slot and a page: it leaves the folder for that page.
  manager().openLibrary(SidebarSelection::zuvir(), 5, ZuvirRef::page(1));
  EXPECT_EQ(nav.editorFolder(), std::nullopt);
  EXPECT_EQ(nav.editorRef.get(), ZuvirRef::page(1));
  EXPECT_EQ(nav.pendingSlot, (LibraryNav::PendingSlot{ZuvirRef::page(1), std::nullopt, 5}));
  EXPECT_EQ(manager().windows.size(), 1u);
}

TEST_F(Windows, ClosingTheLibraryEmptiesItsSearch) {
  manager().openLibrary(SidebarSelection::all());
  auto& nav = manager().nav;
  nav.libraryQuery.set("pad");
  nav.search.request({ItemScope::all(), "pad", ZuvirCore::SearchFilter::all(), 0});
  EXPECT_TRUE(nav.search.gate().pending().has_value());
  window("library")->close();
  EXPECT_EQ(nav.libraryQuery.get(), "");
  EXPECT_FALSE(nav.search.gate().pending().has_value());
  EXPECT_EQ(window("library"), nullptr);
}

TEST_F(Windows, EveryProgramMenuCountsAsOpenInTheNavigation) {
  // A menu and its submenu, as the program builds them.
  MenuItem end, placement;
  end.title = "End";
  placement.title = "Placement";
  placement.submenu = {end};
  const Menu tree{placement};
  const auto menu = QtMenus::shared().build(tree, "Item");
  QMenu* sub = menu->findChild<QMenu*>();
  ASSERT_NE(sub, nullptr);
  auto& nav = manager().nav;
  Q_EMIT menu->aboutToShow();
  Q_EMIT sub->aboutToShow();
  Q_EMIT sub->aboutToHide();
  EXPECT_TRUE(nav.menuOpen.get());
  Q_EMIT menu->aboutToHide();
  EXPECT_FALSE(nav.menuOpen.get());
  EXPECT_EQ(nav.menusOpen(), 0);
}

TEST_F(Windows, TheIntroPlaysOnceAndSwallowsPresses) {
  manager().openSetup();
  QWidget* setup = window("setup");
  ASSERT_NE(setup, nullptr);
  EXPECT_TRUE(manager().introPlayed);
  auto* field = new QLineEdit(setup);
  field->show();
  field->setFocus();

  // A Ctrl shortcut reaches the window and skips the intro.
  QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
  // Nothing is swallowed once the intro has ended.
  QTest::keyClick(field, Qt::Key_B);
  EXPECT_EQ(field->text(), "b");

  // The next run of the intro: presses are swallowed.
  setup->close();
  loop.runPending();
  manager().introPlayed = false;
  manager().openSetup();
  setup = window("setup");
  auto* button = new QPushButton(QStringLiteral("Next"), setup);
  button->show();
  int clicks = 0;
  QObject::connect(button, &QPushButton::clicked, [&clicks] { ++clicks; });
  QTest::mouseClick(button, Qt::LeftButton);
  EXPECT_EQ(clicks, 0);
  QTest::mouseClick(button, Qt::LeftButton);  // the intro has ended: it goes through
  EXPECT_EQ(clicks, 1);
  // A plain key while it plays is swallowed too.
  setup->close();
  loop.runPending();
  manager().introPlayed = false;
  manager().openSetup();
  field = new QLineEdit(window("setup"));
  field->show();
  QTest::keyClick(field, Qt::Key_C);
  EXPECT_EQ(field->text(), "");
  QTest::keyClick(field, Qt::Key_D);
  EXPECT_EQ(field->text(), "d");

  // Reopened in the same run: no intro.
  setup->close();
  loop.runPending();
  manager().openSetup();
  field = new QLineEdit(window("setup"));
  field->show();
  QTest::keyClick(field, Qt::Key_E);
  EXPECT_EQ(field->text(), "e");
}

TEST_F(Windows, SetupWithoutIntroOnceSetUp) {
  ZuvirCore::ZuvirConfig c = model->config();
  c.setupDone = true;
  model->setConfig(c);
  manager().openSetup();
  EXPECT_FALSE(manager().introPlayed);
  EXPECT_EQ(window("setup")->windowTitle(), "Set Up Quorvelle Zuvir");
  EXPECT_GE(window("setup")->height(), 620);
  EXPECT_LE(window("setup")->height(), 808);
}

TEST(WindowManagerTexts, ImportOutcomes) {
  ZuvirCore::ZuvirSetMatch none;
  ZuvirCore::ZuvirSetMatch some;
  some.total = 2;
  some.matched = {{"a", "a"}, {"b", "b"}};
  using W = AppModel::WaitingFor;
  const std::vector<std::pair<AppModel::ZuvirSetImport, std::string>> cases = {
      {{W::live}, "Imported Tour. It finds its plugins on this computer once Live is connected."},
      {{W::liveIndex}, "Imported Tour. It finds its plugins on this computer once Live has listed them."},
      {{W::disk}, "Imported Tour. It finds its racks and presets once your library has been read."},
      {{none}, "Imported Tour"},
      {{some}, "Imported Tour. " + some.summary() + "."},
  };
  for (const auto& [result, text] : cases) EXPECT_EQ(WindowManager::imported("Tour", result), text);
}

TEST_F(Windows, SavingAZuvirSet) {
  // No window to attach the dialog to: nothing happens.
  manager().saveZuvirSet();
  EXPECT_TRUE(dialogs.shown().empty());

  manager().openLibrary();
  const auto target = dir / "Tour.qvwheel";
  dialogs = ScriptedFileDialogs({std::nullopt, target, dir / "missing" / "Gone.qvwheel"});
  manager().saveZuvirSet();  // cancelled
  EXPECT_TRUE(toasts.shown.empty());
  ASSERT_EQ(dialogs.shown().size(), 1u);
  const FileRequest& asked = dialogs.shown()[0];
  EXPECT_EQ(asked.title, "Save Zuvir");
  EXPECT_EQ(asked.nameLabel, "Zuvir Name:");
  EXPECT_EQ(asked.proposedName, "My Zuvir.qvwheel");
  EXPECT_EQ(asked.parent, window("library"));
  EXPECT_TRUE(asked.message.startsWith("Saves your wheels, folders and colors as one file."));

  manager().saveZuvirSet();
  ASSERT_EQ(toasts.shown.size(), 1u);
  EXPECT_EQ(toasts.shown[0], ToastMessage::notice("Saved Tour"));
  EXPECT_TRUE(std::filesystem::exists(target));
  EXPECT_EQ(model->zuvirSetName.get(), "Tour");

  manager().saveZuvirSet();
  ASSERT_EQ(toasts.shown.size(), 2u);
  EXPECT_EQ(toasts.shown[1].kind, ToastMessage::Kind::problem);
  EXPECT_EQ(toasts.shown[1].text, "Couldn't save Gone");
  EXPECT_FALSE(toasts.shown[1].detail.empty());
}

TEST_F(Windows, ImportingAZuvirSet) {
  const auto saved = dir / "Tour.qvwheel";
  ASSERT_TRUE(model->saveZuvirSet("Tour", saved));
  const auto broken = dir / "Broken.qvwheel";
  std::ofstream(broken) << "not a set";
  auto& nav = manager().nav;
  const UUID folder = UUID::random();
  nav.setEditorFolder(folder);

  // Cancelled in the dialog, then at the question: nothing changes.
  dialogs = ScriptedFileDialogs({std::nullopt, saved});
  alerts = ScriptedAlerts({1});
  manager().importZuvirSet();
  manager().importZuvirSet();
  loop.runPending();
  ASSERT_EQ(alerts.shown().size(), 1u);
  EXPECT_EQ(alerts.shown()[0].title, "Replace your wheels with “Tour”?");
  EXPECT_EQ(alerts.shown()[0].buttons, (std::vector<QString>{"Replace", "Cancel"}));
  EXPECT_TRUE(toasts.shown.empty());
  EXPECT_EQ(nav.editorFolder(), folder);

  // A broken file: told before anything is asked, and the editor stays
  // where it is.
  manager().importZuvirSet(broken);
  EXPECT_EQ(alerts.shown().size(), 1u) << "no question about replacing the wheels";
  ASSERT_EQ(toasts.shown.size(), 1u);
  EXPECT_EQ(toasts.shown[0].text, "Couldn't import Broken");
  EXPECT_EQ(toasts.shown[0].detail, WindowManager::message(ZuvirCore::ZuvirSet::read(broken, "1.0.0").error()));
  EXPECT_EQ(nav.editorFolder(), folder);

  // Replaced: the editor leaves the folder wheel; no item counted, no full stop.
  manager().importZuvirSet(saved);
  ASSERT_EQ(toasts.shown.size(), 2u);
  EXPECT_EQ(toasts.shown[1], ToastMessage::notice("Imported Tour"));
  EXPECT_EQ(nav.editorFolder(), std::nullopt);
}
