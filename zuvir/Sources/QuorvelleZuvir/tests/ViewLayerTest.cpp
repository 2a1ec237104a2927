/*
 * Checks the layer between plain descriptions and Qt: menu trees turned into QMenu, alerts turned
 * into message boxes, and config changes turned into signals. Menus are compared as text, once
 * from the description and once read back from the built QMenu, so both must agree on order,
 * nesting and state. Boxes are inspected without being run, and config changes are counted with
 * signal spies.
 */
#include <gtest/gtest.h>

#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QWidget>

#include "QuorvelleZuvir/Alerts.hpp"
#include "QuorvelleZuvir/ConfigSignals.hpp"
#include "QuorvelleZuvir/Menus.hpp"
#include "TestApp.hpp"

using namespace QuorvelleZuvir;

namespace {

// An unset checked makes an entry that cannot be checked at all, while false makes one that is
// checkable and off, shown as " [ ]".
MenuItem entry(QString title, bool enabled = true, std::optional<bool> checked = std::nullopt) {
  MenuItem m;
  m.title = std::move(title);
  m.enabled = enabled;
  m.checked = checked;
  return m;
}

// The actions keep the pointer, so the vector has to outlive the menu and whatever is built from
// it.
Menu sampleMenu(std::vector<QString>* ran) {
  MenuItem colour = entry("Colour");
  colour.submenu = {entry("Indigo", true, true), entry("Blue", true, false), MenuItem::separator(), entry("Custom…", false)};
  MenuItem remove = entry("Remove");
  remove.destructive = true;
  remove.action = [ran] { ran->push_back("Remove"); };
  MenuItem open = entry("Open");
  open.action = [ran] { ran->push_back("Open"); };
  return {open, colour, MenuItem::separator(), remove};
}

// The QMenu read back as the same tree text as `describe`.
QString readBack(const QMenu& menu, int depth = 0) {
  // Calls itself for submenus, one depth further and so two more spaces in; a submenu's lines
  // follow its own entry directly.
  QString out;
  for (QAction* a : menu.actions()) {
    out += QString(depth * 2, ' ');
    if (a->isSeparator()) {
      out += "---\n";
      continue;
    }
    out += a->text();
    if (!a->isEnabled()) out += " -";
    if (a->isCheckable()) out += a->isChecked() ? " [x]" : " [ ]";
    if (a->property("destructive").toBool()) out += " !";
    out += '\n';
    if (a->menu()) out += readBack(*a->menu(), depth + 1);
  }
  return out;
}

}  // namespace

TEST(Menus, TreesAndTheirQtMenus) {
  QuorvelleZuvirTests::app();
  std::vector<QString> ran, events;
  const Menu menu = sampleMenu(&ran);
  const QString tree = "Open\nColour\n  Indigo [x]\n  Blue [ ]\n  ---\n  Custom… -\n---\nRemove !\n";
  EXPECT_EQ(describe(menu), tree);

  QtMenus menus;
  menus.menuShown = [&](const QString& t) { events.push_back("show " + t); };
  menus.menuHidden = [&](const QString& t) { events.push_back("hide " + t); };
  const auto qmenu = menus.build(menu, "Bubble");
  EXPECT_EQ(readBack(*qmenu), tree);

  // Separators count as actions: Open is 0, Colour 1, the separator 2 and Remove 3.
  qmenu->actions()[3]->trigger();
  qmenu->actions()[0]->trigger();
  EXPECT_EQ(ran, (std::vector<QString>{"Remove", "Open"}));

  qmenu->popup(QPoint(10, 10));
  QMenu* colour = qmenu->actions()[1]->menu();
  colour->popup(QPoint(40, 10));
  // The submenu is closed before its parent, which fixes the order of the hide events expected
  // below.
  colour->hide();
  qmenu->hide();
  EXPECT_EQ(events, (std::vector<QString>{"show Bubble", "show Colour", "hide Colour", "hide Bubble"}));
}

TEST(Alerts, FirstButtonConfirmsAndTheDockedPanelHoldsTheAlert) {
  QuorvelleZuvirTests::app();
  const Alert alert{"Replace 3 bubbles?", "Their items go.", {"Replace", "Cancel"}};
  MessageBoxAlerts alerts;

  auto box = alerts.makeBox(alert);
  EXPECT_EQ(box->windowModality(), Qt::ApplicationModal);
  EXPECT_EQ(box->parentWidget(), nullptr);
  ASSERT_EQ(box->buttons().size(), 2);
  EXPECT_EQ(box->defaultButton()->text(), "Replace");
  EXPECT_EQ(box->buttonRole(box->defaultButton()), QMessageBox::AcceptRole);
  // Each button carries its place in the alert's list; Escape picks 1, Cancel.
  EXPECT_EQ(box->escapeButton()->property("alertIndex").toInt(), 1);

  QWidget panel;
  alerts.setPanel(&panel);
  EXPECT_EQ(alerts.makeBox(alert)->windowModality(), Qt::ApplicationModal);  // registered but hidden
  panel.show();
  box = alerts.makeBox(alert);
  EXPECT_EQ(box->windowModality(), Qt::WindowModal);
  EXPECT_EQ(box->parentWidget(), &panel);
  // The box is a child of the panel, and a QWidget deletes its children. The panel is declared
  // later and would go first at the end of the test, so the box is released while its parent still
  // lives.
  box.reset();
  panel.hide();

  // Scripted answers are used up in order; once they run out the answer is 0, the first button.
  ScriptedAlerts scripted({1});
  EXPECT_EQ(scripted.run(alert), 1);
  EXPECT_EQ(scripted.run(alert), 0);
  EXPECT_EQ(scripted.shown(), (std::vector<Alert>{alert, alert}));
}

TEST(ConfigSignals, OneSignalPerChangedPart) {
  QuorvelleZuvirTests::app();
  ZuvirCore::Observable<ZuvirCore::ZuvirConfig> config;
  ConfigSignals signals_;
  signals_.follow(config);
  QSignalSpy names(&signals_, &ConfigSignals::namesChanged);
  QSignalSpy settings(&signals_, &ConfigSignals::settingsChanged);
  QSignalSpy any(&signals_, &ConfigSignals::changed);

  // Each step changes a copy and sets it whole, so the signals must come from comparing the new
  // config with the old one.
  auto next = config.get();
  next.names["a"] = "A";
  config.set(next);
  EXPECT_EQ(names.count(), 1);
  EXPECT_EQ(settings.count(), 0);
  EXPECT_EQ(any.count(), 1);

  next.setupDone = !next.setupDone;  // a change of no part: no signal
  config.set(next);
  EXPECT_EQ(any.count(), 1);
}
