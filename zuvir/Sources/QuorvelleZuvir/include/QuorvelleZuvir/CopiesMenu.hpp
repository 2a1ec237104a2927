#pragma once
// Choosing which copy of an item stands for its group in the library lists
// (the same plug-in as VST3, AU and VST, a preset in several folders):
//   - copiesEntries: the choices, one per copy and then the one that drops
//     the pick, each with its check mark, worked out from the model now;
//   - CopiesMenuItems: those choices as toggles, for the item menu's
//     "Choose Copy";
//   - CopiesMenu: the chip at the right end of a grouped row's name;
//   - CopiesPopUp: the pop-up menu the chip opens, with the current copy
//     under the anchor.
// A pick is one change of a copy of the configuration handed to the model,
// which saves it and groups the library anew. Main thread only.

#include <QPoint>
#include <QPointF>
#include <QPointer>
#include <QRectF>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "QuorvelleZuvir/AppModel.hpp"
#include "QuorvelleZuvir/Menus.hpp"
#include "ZuvirCore/LibraryGroups.hpp"

class QAction;
class QMenu;
class QTableView;

namespace QuorvelleZuvir {

struct CopyEntry {
  std::string title;
  bool checked = false;
  std::function<void()> choose;
};

// One entry per member, in member order (titled from `titles`, or by the
// member's id where `titles` runs out), checked for `current`; then "Follow
// Preferred Format" for a plug-in's group or "Automatic" for any other,
// checked while the group has no pick. Choosing a member picks it; choosing
// the last drops the group's pick.
std::vector<CopyEntry> copiesEntries(AppModel& model, const ZuvirCore::LibraryGroup& group,
                                     const std::vector<std::string>& titles, const std::string& current);

// The choices as toggles: turning one on chooses it, turning one off does
// nothing. A separator stands before the last.
struct CopiesMenuItems {
  AppModel& model;
  ZuvirCore::LibraryGroup group;
  std::vector<std::string> titles;
  std::string current;

  Menu items() const;
};

// The chip of one grouped row: the chevron and the group's tag, in
// (138, 138, 138). The items table draws it in the name cell and sends it
// the clicks on it.
struct CopiesMenu {
  ZuvirCore::LibraryGroup group;
  AppModel::CopyLabels labels;
  std::string current;
  int row = 0;

  static constexpr int trailingInset = 3;
  static constexpr int symbolSpacing = 4;
  // The chevron's width and the spacing after it.
  static constexpr int symbolRoom = 17;

  static QString tooltip() { return QStringLiteral("Choose which copy this row loads"); }
  QString accessibleLabel(const AppModel& model) const;
  // Opens the pop-up; `click` is where a mouse click on the chip was, if one was.
  void click(AppModel& model, std::optional<QPoint> click = std::nullopt) const;
};

namespace CopiesPopUp {

// The items table that most recently fixed its rows; none until then and
// once it is gone.
inline QPointer<QTableView> table;

// The actions of one open pop-up: each item's data is its index in `list`.
class Actions {
 public:
  std::vector<std::function<void()>> list;
  // Runs the entry the item's index names; an index outside the list does nothing.
  void run(const QAction& item) const;
};

struct Built {
  std::unique_ptr<QMenu> menu;
  std::unique_ptr<Actions> actions;
  QAction* positioning = nullptr;  // the current copy's item; none when no member is current
};

// A new menu: one item per member (the current one checked), a separator,
// and the item that drops the pick (checked while nothing is picked).
// Every item is enabled.
Built build(AppModel& model, const ZuvirCore::LibraryGroup& group, const std::vector<std::string>& titles,
            const std::string& current);

// The chip's top-left corner in a name cell: the cell's right edge less 8
// and less the tag's width plus 20, never left of the cell; the cell's top.
QPointF tagCorner(const QRectF& cell, double tagWidth);
// The same for a row of the table, measured in the body text style, in the
// table's viewport coordinates.
QPointF tagCorner(const QTableView& in, int row, const QString& tag);
// The tag's width in the body text style.
double tagWidth(const QString& tag);

// Where the pop-up opens, on the screen: the click, else the chip's corner
// of the row in the registered table while it is shown and holds the row,
// else the pointer.
QPoint anchor(std::optional<QPoint> click, int row, const QString& tag);

// Builds the menu and runs it at the anchor with the current copy under
// it; the chosen action runs before this returns.
void show(AppModel& model, const ZuvirCore::LibraryGroup& group, const std::vector<std::string>& titles,
          const std::string& current, int row, const QString& tag, std::optional<QPoint> click = std::nullopt);

}  // namespace CopiesPopUp

}  // namespace QuorvelleZuvir
