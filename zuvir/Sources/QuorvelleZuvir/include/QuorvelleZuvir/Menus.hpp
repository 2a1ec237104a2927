#pragma once
// Menus as plain trees the model builds and tests read, and the adapter
// that shows one as a QMenu and reports every menu shown and hidden (the
// wheel stays open while a menu of its own is up).

#include <QIcon>
#include <QKeySequence>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QMenu;
class QMenuBar;
class QWidget;

namespace QuorvelleZuvir {

struct MenuItem {
  QString title;  // empty: a separator
  bool enabled = true;
  std::optional<bool> checked;  // nothing: not a check item
  bool destructive = false;     // removes or replaces something
  QString symbol;               // the symbol shown beside the title; empty: none
  std::function<void()> action;
  std::vector<MenuItem> submenu;
  QIcon icon;               // drawn in its own colours
  QString accessibleLabel;  // empty: the title
  QKeySequence shortcut;    // empty: none

  static MenuItem separator() { return {}; }
  // An entry that runs `action`.
  static MenuItem entry(QString title, std::function<void()> action, bool destructive = false) {
    MenuItem item;
    item.title = std::move(title);
    item.action = std::move(action);
    item.destructive = destructive;
    return item;
  }
  bool isSeparator() const { return title.isEmpty(); }
};

using Menu = std::vector<MenuItem>;

// One line per item, indented two blanks per level: the title, then "-" when
// disabled, "[x]" or "[ ]" when checkable, "!" when destructive; "---" for a
// separator; a shortcut follows in brackets.
QString describe(const Menu& menu);

class QtMenus {
 public:
  // The program's adapter. Qt tells of no menus application-wide, so every
  // menu the program shows is built here, and whoever must know whether a
  // menu is up (the library's navigation) follows this one.
  static QtMenus& shared();

  // `title` names the menu in the reports; a submenu is reported by its item's title.
  std::function<void(const QString& title)> menuShown;
  std::function<void(const QString& title)> menuHidden;

  // A QMenu for the tree; its actions run the items' actions. Destructive
  // items carry the property "destructive" for the style sheet.
  std::unique_ptr<QMenu> build(const Menu& menu, const QString& title, QWidget* parent = nullptr) const;
  // Reports a menu made elsewhere (a pop-up with its own actions) as it
  // shows and hides.
  void report(QMenu& target, const QString& title) const;
  // Empties the menu and fills it with the tree (for menus made anew each
  // time they are about to show).
  void refill(QMenu& target, const Menu& menu) const;
  // A menu bar for the window with one menu per top-level item of the tree
  // `make` gives. The tree is made anew whenever one of the menus is about
  // to open and whenever the window becomes active, and the entries take its
  // enabled states, so those follow the moment; the shortcuts work from the
  // start. The tree's shape must stay the same.
  QMenuBar* menuBar(QWidget& window, std::function<Menu()> make) const;

 private:
  void fill(QMenu& target, const Menu& menu) const;
};

}  // namespace QuorvelleZuvir
