/*
 * Turns the plain Menu description into a real QMenu, or into text that shows its structure. Both
 * walk the items recursively, submenus included. Built menus call the shown and hidden handlers
 * that were set at the time of building, so those have to be in place first.
 */
#include "QuorvelleZuvir/Menus.hpp"

#include <QMenu>

#include "QuorvelleZuvir/SymbolIcon.hpp"

namespace QuorvelleZuvir {

namespace {

// One line per item, indented two spaces per level, with marks in a fixed order: a disabled,
// destructive "Clear" reads "Clear - !", and a ticked "Color" reads "Color [x]".
void describeInto(QString& out, const Menu& menu, int depth) {
  for (const MenuItem& item : menu) {
    out += QString(depth * 2, ' ');
    if (item.isSeparator()) {
      out += "---\n";
      continue;
    }
    out += item.title;
    if (!item.enabled) out += " -";
    if (item.checked) out += *item.checked ? " [x]" : " [ ]";
    if (item.destructive) out += " !";
    out += '\n';
    describeInto(out, item.submenu, depth + 1);
  }
}

// Symbols in the menu's own text colour.
QIcon icon(const QMenu& menu, const QString& symbol) {
  return symbolIcon(symbol.toStdString(), menu.palette().color(QPalette::Text));
}

}  // namespace

QString describe(const Menu& menu) {
  QString out;
  describeInto(out, menu, 0);
  return out;
}

QtMenus& QtMenus::shared() {
  static QtMenus menus;
  return menus;
}

// The caller owns the result even when a parent is given; deleting it first takes it off the
// parent, so it is not deleted twice.
std::unique_ptr<QMenu> QtMenus::build(const Menu& menu, const QString& title, QWidget* parent) const {
  auto root = std::make_unique<QMenu>(title, parent);
  fill(*root, menu);
  report(*root, title);
  return root;
}

void QtMenus::fill(QMenu& target, const Menu& menu) const {
  for (const MenuItem& item : menu) {
    if (item.isSeparator()) {
      target.addSeparator();
      continue;
    }
    // An item with a submenu ends here: its own action, tick, icon picture and accessible label
    // are not used, just title, symbol and enabled state.
    if (!item.submenu.empty()) {
      QMenu* sub = target.addMenu(item.title);
      if (!item.symbol.isEmpty()) sub->setIcon(icon(target, item.symbol));
      sub->setEnabled(item.enabled);
      fill(*sub, item.submenu);
      report(*sub, item.title);
      continue;
    }
    QAction* action = target.addAction(item.title);
    if (!item.symbol.isEmpty()) action->setIcon(icon(target, item.symbol));
    action->setEnabled(item.enabled);
    // Set after the symbol, so a given picture wins over it.
    if (!item.icon.isNull()) action->setIcon(item.icon);
    // Qt reads a menu entry out by its text; the label goes where assistive
    // tools and tests find it.
    if (!item.accessibleLabel.isEmpty()) {
      action->setStatusTip(item.accessibleLabel);
      action->setProperty("accessibleLabel", item.accessibleLabel);
    }
    // No value means the entry has no tick at all, while false means an empty one.
    if (item.checked) {
      action->setCheckable(true);
      action->setChecked(*item.checked);
    }
    action->setProperty("destructive", item.destructive);
    // The function is copied into the connection, so the Menu it came from may be gone when the
    // entry is chosen. The connection ends with the action.
    if (item.action) QObject::connect(action, &QAction::triggered, action, [run = item.action] { run(); });
  }
}

void QtMenus::report(QMenu& target, const QString& title) const {
  if (menuShown) QObject::connect(&target, &QMenu::aboutToShow, &target, [f = menuShown, title] { f(title); });
  if (menuHidden) QObject::connect(&target, &QMenu::aboutToHide, &target, [f = menuHidden, title] { f(title); });
}

}  // namespace QuorvelleZuvir
