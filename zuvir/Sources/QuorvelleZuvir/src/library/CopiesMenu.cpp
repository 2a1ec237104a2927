/*
 * Turns one group of copies into a list of choices and offers it in two forms, a Menu that
 * ItemMenu nests as a submenu and a pop-up QMenu. Both forms take their entries from
 * copiesEntries, where the default choice always comes last, so each puts its separator by
 * position. Choosing runs an entry's closure, which edits a copy of the configuration and gives it
 * back through setConfig. The pop-up finds its place through a shared table pointer, which
 * FixedRowHeight::apply sets.
 */
#include "QuorvelleZuvir/CopiesMenu.hpp"

#include <QAbstractItemModel>
#include <QCursor>
#include <QFontMetricsF>
#include <QHeaderView>
#include <QMenu>
#include <QTableView>
#include <algorithm>

#include "QuorvelleZuvir/Theme.hpp"
#include "QuorvelleZuvir/QtText.hpp"

namespace QuorvelleZuvir {

namespace {

// Both ways of choosing go through a copy of the configuration; a member
// that left the grouping meanwhile changes nothing there.
void pick(AppModel& model, const std::string& id) {
  ZuvirCore::ZuvirConfig next = model.config();
  next.pick(id, model.groups.get());
  model.setConfig(std::move(next));
}

void followDefault(AppModel& model, const std::string& current) {
  ZuvirCore::ZuvirConfig next = model.config();
  next.followDefault(current, model.groups.get());
  model.setConfig(std::move(next));
}

}  // namespace

// The closures hold the model by pointer and the ids by value, so entries may outlive the group
// and titles but not the model. A member beyond the end of titles shows its id: with three members
// and two titles, the third entry reads as its id.
std::vector<CopyEntry> copiesEntries(AppModel& model, const ZuvirCore::LibraryGroup& group,
                                     const std::vector<std::string>& titles, const std::string& current) {
  std::vector<CopyEntry> out;
  AppModel* m = &model;
  for (std::size_t i = 0; i < group.members.size(); ++i) {
    const std::string& id = group.members[i];
    out.push_back({i < titles.size() ? titles[i] : id, id == current, [m, id] { pick(*m, id); }});
  }
  // The emptiness test comes first, so primary() is asked only of a group that has members.
  const bool plugin = !group.members.empty() && model.item(group.primary()).kind == ZuvirCore::ItemKind::plugin;
  out.push_back({plugin ? "Follow Preferred Format" : "Automatic", !group.picked(model.pickSet()).has_value(),
                 [m, current] { followDefault(*m, current); }});
  return out;
}

Menu CopiesMenuItems::items() const {
  Menu out;
  const auto entries = copiesEntries(model, group, titles, current);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    // Two members give three entries, so the separator goes in at i = 2, just before the default
    // choice.
    if (i + 1 == entries.size()) out.push_back(MenuItem::separator());
    MenuItem toggle;
    toggle.title = qs(entries[i].title);
    toggle.checked = entries[i].checked;
    // Only turning a toggle on chooses.
    if (!entries[i].checked) toggle.action = entries[i].choose;
    else toggle.action = [] {};
    out.push_back(std::move(toggle));
  }
  return out;
}

QString CopiesMenu::accessibleLabel(const AppModel& model) const {
  return qs(ZuvirCore::Text::shownName(model.item(current).name) + ", " + labels.tag + ". Choose which copy to use.");
}

void CopiesMenu::click(AppModel& model, std::optional<QPoint> at) const {
  CopiesPopUp::show(model, group, labels.titles, current, row, qs(labels.tag), at);
}

namespace CopiesPopUp {

// The action's data is an index into list. Data that is no integer, or one outside the list, runs
// nothing.
void Actions::run(const QAction& item) const {
  bool ok = false;
  const int tag = item.data().toInt(&ok);
  if (!ok || tag < 0 || tag >= std::ssize(list)) return;
  list[static_cast<std::size_t>(tag)]();
}

// The connected lambdas keep a raw pointer to the Actions, so the menu and the Actions are
// returned together and have to stay alive together while an item can be triggered.
Built build(AppModel& model, const ZuvirCore::LibraryGroup& group, const std::vector<std::string>& titles,
            const std::string& current) {
  Built built{std::make_unique<QMenu>(), std::make_unique<Actions>(), nullptr};
  QtMenus::shared().report(*built.menu, QStringLiteral("Copies"));
  const auto entries = copiesEntries(model, group, titles, current);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (i + 1 == entries.size()) built.menu->addSeparator();
    QAction* item = built.menu->addAction(qs(entries[i].title));
    item->setCheckable(true);
    item->setChecked(entries[i].checked);
    item->setEnabled(true);
    // The size before the push is the index the closure is about to get, so this has to come
    // before push_back.
    item->setData(static_cast<int>(built.actions->list.size()));
    built.actions->list.push_back(entries[i].choose);
    QObject::connect(item, &QAction::triggered, item, [actions = built.actions.get(), item] { actions->run(*item); });
    // The last entry belongs to no member, and the bound keeps members[i] in range. The current
    // copy's item is the one exec lines up with the anchor point.
    if (i + 1 < entries.size() && group.members[i] == current) built.positioning = item;
  }
  return built;
}

double tagWidth(const QString& tag) { return QFontMetricsF(font(TextStyle::body)).horizontalAdvance(tag); }

QPointF tagCorner(const QRectF& cell, double width) {
  // The chip ends 8 short of the cell's right edge but never starts left of the cell. In a cell
  // from 100 to 300, a chip of 60 starts at 232, and one of 250 starts at 100 instead of 42.
  const double chip = width + CopiesMenu::symbolRoom + CopiesMenu::trailingInset;
  return {std::max(cell.right() - 8 - chip, cell.left()), cell.top()};
}

QPointF tagCorner(const QTableView& in, int row, const QString& tag) {
  const QRect cell = in.visualRect(in.model()->index(row, 1));
  // QRect's right() is its last pixel; the edge lies one past it.
  return tagCorner(QRectF(cell.x(), cell.y(), cell.width(), cell.height()), tagWidth(tag));
}

// A click point wins, then the row's tag if the table is visible and still has that row, and last
// the mouse pointer.
QPoint anchor(std::optional<QPoint> click, int row, const QString& tag) {
  if (click) return *click;
  const QTableView* t = table.data();
  if (t && t->model() && t->isVisible() && row >= 0 && row < t->model()->rowCount())
    return t->viewport()->mapToGlobal(tagCorner(*t, row, tag).toPoint());
  return QCursor::pos();
}

void show(AppModel& model, const ZuvirCore::LibraryGroup& group, const std::vector<std::string>& titles,
          const std::string& current, int row, const QString& tag, std::optional<QPoint> click) {
  Built built = build(model, group, titles, current);
  // The actions live until the menu, run modally, has returned.
  built.menu->exec(anchor(click, row, tag), built.positioning);
}

}  // namespace CopiesPopUp

}  // namespace QuorvelleZuvir
