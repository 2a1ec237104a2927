/*
 * Turns plain Menu values into live Qt menus and, for describe(), into indented text. build() and
 * refill() hand over to fill(), which walks the items and calls itself for submenus, while
 * report() ties the shown and hidden callbacks to a menu. menuBar() makes its menus once from
 * make() and afterwards runs make() again to bring the enabled states up to date. The menuShown
 * and menuHidden callbacks are copied into connections as menus are made, so they must be set
 * before that.
 */
#include "QuorvelleZuvir/Menus.hpp"

#include <QEvent>
#include <QMenu>
#include <QMenuBar>

#include "QuorvelleZuvir/SymbolIcon.hpp"

namespace QuorvelleZuvir {

namespace {

// Marks follow the title in a fixed order: a disabled, ticked item "Grid" one level down becomes "
// Grid - [x]". An item whose checked is unset gets no box, and a leaf's empty submenu ends the
// recursion.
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
    if (!item.shortcut.isEmpty()) out += " (" + item.shortcut.toString(QKeySequence::PortableText) + ")";
    out += '\n';
    describeInto(out, item.submenu, depth + 1);
  }
}

// Symbols in the menu's own text colour.
QIcon icon(const QMenu& menu, const QString& symbol) {
  return symbolIcon(symbol.toStdString(), menu.palette().color(QPalette::Text));
}

// Titles are shown as they are: names the user gave may hold "&", which Qt
// would otherwise take for a mnemonic mark.
QString literal(const QString& title) {
  QString out = title;
  return out.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

// Runs `then` each time the watched window becomes active.
class Activation final : public QObject {
 public:
  Activation(QObject& parent, std::function<void()> then) : QObject(&parent), then_(std::move(then)) {}
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::WindowActivate) then_();
    return false;
  }

 private:
  std::function<void()> then_;
};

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

std::unique_ptr<QMenu> QtMenus::build(const Menu& menu, const QString& title, QWidget* parent) const {
  auto root = std::make_unique<QMenu>(title, parent);
  fill(*root, menu);
  report(*root, title);
  return root;
}

void QtMenus::refill(QMenu& target, const Menu& menu) const {
  target.clear();
  fill(target, menu);
}

void QtMenus::fill(QMenu& target, const Menu& menu) const {
  for (const MenuItem& item : menu) {
    if (item.isSeparator()) {
      target.addSeparator();
      continue;
    }
    if (!item.submenu.empty()) {
      QMenu* sub = target.addMenu(literal(item.title));
      if (!item.symbol.isEmpty()) sub->setIcon(icon(target, item.symbol));
      sub->setEnabled(item.enabled);
      fill(*sub, item.submenu);
      report(*sub, item.title);
      continue;
    }
    QAction* action = target.addAction(literal(item.title));
    if (!item.symbol.isEmpty()) action->setIcon(icon(target, item.symbol));
    action->setEnabled(item.enabled);
    if (!item.shortcut.isEmpty()) action->setShortcut(item.shortcut);
    // Set after the symbol, so an item that has both shows this icon.
    if (!item.icon.isNull()) action->setIcon(item.icon);
    // Qt reads a menu entry out by its text; the label goes where assistive
    // tools and tests find it.
    if (!item.accessibleLabel.isEmpty()) {
      action->setStatusTip(item.accessibleLabel);
      action->setProperty("accessibleLabel", item.accessibleLabel);
    }
    if (item.checked) {
      action->setCheckable(true);
      action->setChecked(*item.checked);
    }
    action->setProperty("destructive", item.destructive);
    // The callback is copied out of the item, so the menu goes on working after the Menu it was
    // built from is gone.
    if (item.action) QObject::connect(action, &QAction::triggered, action, [run = item.action] { run(); });
  }
}

QMenuBar* QtMenus::menuBar(QWidget& window, std::function<Menu()> make) const {
  auto* bar = new QMenuBar(&window);
  std::vector<QMenu*> menus;
  for (const MenuItem& top : make()) {
    QMenu* menu = bar->addMenu(top.title);
    fill(*menu, top.submenu);
    report(*menu, top.title);
    menus.push_back(menu);
  }
  // In place: an action may be running (a dialog it opened just closed,
  // activating the window again), so none is deleted.
  auto refresh = [make, menus] {
    const Menu now = make();
    // Entries are matched by position, which works because fill() adds one action per item,
    // separators included. Should make() return a different number, the extra ones on either side
    // are left alone; titles, ticks and the entries of nested submenus keep what they were built
    // with.
    for (std::size_t i = 0; i < menus.size() && i < now.size(); ++i) {
      const auto actions = menus[i]->actions();
      const Menu& items = now[i].submenu;
      for (qsizetype j = 0; j < actions.size() && j < static_cast<qsizetype>(items.size()); ++j)
        actions[j]->setEnabled(items[static_cast<std::size_t>(j)].enabled);
    }
  };
  for (QMenu* menu : menus) QObject::connect(menu, &QMenu::aboutToShow, menu, refresh);
  // The filter is a child of the bar and goes with it. Its eventFilter() returns false, so the
  // window still gets its events.
  window.installEventFilter(new Activation(*bar, refresh));
  return bar;
}

void QtMenus::report(QMenu& target, const QString& title) const {
  if (menuShown) QObject::connect(&target, &QMenu::aboutToShow, &target, [f = menuShown, title] { f(title); });
  if (menuHidden) QObject::connect(&target, &QMenu::aboutToHide, &target, [f = menuHidden, title] { f(title); });
}

}  // namespace QuorvelleZuvir
