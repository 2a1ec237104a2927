#pragma once
// The items list's table: four columns (colour, name, type, location) over
// the list's rows identified by position, so an id listed twice makes two
// rows; several rows selected (plain, Ctrl and Shift clicks as a desktop
// table has them), bound to the pane's selection of ids; a drag carries the
// item's id as plain text; a double click loads the topmost row the click
// applies to; the item menu on a context click; the copies chip in the name
// cell of grouped rows. Rows are a fixed 24 points high. Main thread only.

#include <QAbstractTableModel>
#include <QTableView>
#include <cstddef>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "QuorvelleZuvir/CopiesMenu.hpp"
#include "QuorvelleZuvir/ItemMenu.hpp"
#include "QuorvelleZuvir/LibrarySearch.hpp"
#include "QuorvelleZuvir/Menus.hpp"
#include "ZuvirCore/LaunchItem.hpp"

class QMenu;

namespace QuorvelleZuvir {

class AppModel;
class LibraryNav;

// "VST3 · Instrument", "Pad Synth Preset · Effect", "Rack", …
std::string typeText(const ZuvirCore::LaunchItem& item);
// The source and the folder, the empty ones left out, joined by " · ".
std::string locationText(const ZuvirCore::LaunchItem& item);

// Rows of one fixed height, with automatic heights off, and a last column
// that never overhangs the table by a fraction of a point. Qt's table takes
// both directly, so nothing needs finding.
struct FixedRowHeight {
  double height = 24;
  int columns = 1;

  // For a table of `columns` columns: fixes its rows, makes it the copies
  // pop-up's table and fits its last column.
  void apply(QTableView& table) const;
  // Trims the last column by the table's fraction of a point.
  static void fit(QTableView& table);
  // The last column's width after the trim: less the table width's part
  // past a whole point when that exceeds 0.01 and leaves at least the
  // column's minimum; otherwise as it was.
  static double trimmed(double tableWidth, double lastWidth, double minimumWidth);
};

class ItemsTableModel final : public QAbstractTableModel {
 public:
  enum Column { colorColumn, nameColumn, typeColumn, locationColumn, columnCount_ };
  enum Role { idRole = Qt::UserRole + 1 };

  explicit ItemsTableModel(QObject* parent = nullptr) : QAbstractTableModel(parent) {}

  // An equal list changes nothing.
  void setRows(std::vector<ZuvirCore::LaunchItem> rows);
  const std::vector<ZuvirCore::LaunchItem>& rows() const { return rows_; }

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  QStringList mimeTypes() const override;
  // The topmost dragged row's id as plain text: a drop target takes that.
  QMimeData* mimeData(const QModelIndexList& indexes) const override;

 private:
  std::vector<ZuvirCore::LaunchItem> rows_;
};

class ItemsTable final : public QTableView {
 public:
  static constexpr FixedRowHeight rowHeight{24, ItemsTableModel::columnCount_};

  // `selection` is the pane's selection of ids, read and written here.
  ItemsTable(AppModel& model, LibraryNav& nav, std::set<std::string>& selection, QWidget* parent = nullptr);
  ~ItemsTable() override;

  // The rows of the list the pane shows for `scope`.
  void setRows(std::vector<ZuvirCore::LaunchItem> rows, const ItemScope& scope);
  const std::vector<ZuvirCore::LaunchItem>& rows() const { return model_->rows(); }
  ItemsTableModel& tableModel() const { return *model_; }

  // The pane's selection as positions: every row whose id is selected.
  std::set<std::ptrdiff_t> positions() const;
  // Selects the ids of the rows at the positions (those past the rows left out).
  void setPositions(const std::set<std::ptrdiff_t>& positions);
  // Shows the pane's selection.
  void showSelection();
  // Back to the first row.
  void scrollToFirst();

  // The ids a context click or double click on `row` applies to: the
  // selected rows' when the row is among them, else the row's own; none
  // outside the rows.
  std::vector<std::string> idsFor(int row) const;
  // The item menu for a context click on `row`.
  ItemMenu menuFor(int row) const;
  std::unique_ptr<QMenu> contextMenu(int row);
  // A double click on `row`: loads the topmost row it applies to.
  void activate(int row);

  // Grouped rows of the whole library and of a kind show the copies chip.
  bool showsCopies() const;
  std::optional<CopiesMenu> chip(int row) const;
  // The chip's rectangle in the viewport; empty for a row without one.
  QRect chipRect(int row) const;

 protected:
  void contextMenuEvent(QContextMenuEvent* event) override;
  // Return or Enter loads the topmost selected row, as a double click would.
  void keyPressEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  // The chip's tooltip.
  bool viewportEvent(QEvent* event) override;

 private:
  class Delegate;
  int chipAt(const QPoint& point) const;
  void selectionMoved();
  // Widens the type column to its longest text, up to a limit.
  void fitTypeColumn();

  AppModel& app_;
  LibraryNav& nav_;
  std::set<std::string>& selection_;
  ItemsTableModel* model_;
  ItemScope scope_ = ItemScope::all();
  int pressedChip_ = -1;
  bool syncing_ = false;
};

}  // namespace QuorvelleZuvir
