#pragma once
// Menus as plain trees the model builds and tests read, and the adapter
// that shows one as a QMenu and reports every menu shown and hidden (the
// wheel stays open while a menu of its own is up).

#include <QIcon>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QMenu;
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

  static MenuItem separator() { return {}; }
  bool isSeparator() const { return title.isEmpty(); }
};

using Menu = std::vector<MenuItem>;

// One line per item, indented two blanks per level: the title, then "-" when
// disabled, "[x]" or "[ ]" when checkable, "!" when destructive; "---" for a
// separator.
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

 private:
  void fill(QMenu& target, const Menu& menu) const;
};

}  // namespace QuorvelleZuvir
