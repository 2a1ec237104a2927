/*
 * Shows the library's rows in a table and turns clicks, keys and drags on them into loads, menus
 * and selections. ItemsTableModel holds the rows and answers with their text, while the delegate
 * paints the colour and name cells itself. The lasting selection is a set of ids owned outside the
 * table, and Qt's selection by row is translated to and from it. Replacing the rows therefore ends
 * with selecting those ids again. The copies chip is no widget: the same rectangle serves to paint
 * it, to hit it and to show its tooltip.
 */
#include "QuorvelleZuvir/ItemsTable.hpp"

#include <QContextMenuEvent>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QFontMetrics>
#include <QPainter>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QToolTip>
#include <algorithm>
#include <cmath>
#include <set>

#include "QuorvelleZuvir/AppModel.hpp"
#include "QuorvelleZuvir/LibraryNav.hpp"
#include "QuorvelleZuvir/SymbolIcon.hpp"
#include "QuorvelleZuvir/Theme.hpp"
#include "QuorvelleZuvir/QtText.hpp"
#include "ZuvirCore/LibraryList.hpp"

namespace QuorvelleZuvir {

using ZuvirCore::ItemKind;
using ZuvirCore::LaunchItem;

namespace {

constexpr std::string_view dot = " \xC2\xB7 ";  // " · "
const QColor secondary(0x8A, 0x8A, 0x8A);
const QColor primary(0xED, 0xED, 0xED);
const QColor chipText(138, 138, 138);
constexpr int spacing = 8;  // between the parts of a name cell
// The two minimums hold whenever a column is resized. typeMost limits only the automatic fit, so
// the type column can still be dragged wider.
constexpr int nameMinimum = 180, typeMinimum = 90, typeMost = 260;

}  // namespace

// --- words ---------------------------------------------------------------------

std::string typeText(const LaunchItem& item) {
  std::string out;
  switch (item.kind) {
    case ItemKind::plugin: out = item.format ? *item.format : "Plugin"; break;
    case ItemKind::device: out = "Live Device"; break;
    case ItemKind::rack: out = "Rack"; break;
    case ItemKind::preset: out = item.target ? *item.target + " Preset" : "Preset"; break;
    case ItemKind::max: out = "Max for Live"; break;
    case ItemKind::other: out = "Item"; break;
  }
  if (item.role) {
    out += dot;
    out += item.role->word();
  }
  return out;
}

// The dot appears only between two parts that are both there, so a source or a folder alone stands
// without it.
std::string locationText(const LaunchItem& item) {
  std::string out = item.source;
  if (!item.folder.empty()) {
    if (!out.empty()) out += dot;
    out += item.folder;
  }
  return out;
}

// --- row height -------------------------------------------------------------------

double FixedRowHeight::trimmed(double tableWidth, double lastWidth, double minimumWidth) {
  // A width of 600.5 overhangs by 0.5, so a last column of 200 becomes 199.5. An overhang of 0.01
  // or less is left alone, as is one whose removal would take the column below its minimum.
  const double overhang = tableWidth - std::floor(tableWidth);
  if (overhang > 0.01 && lastWidth - overhang >= minimumWidth) return lastWidth - overhang;
  return lastWidth;
}

void FixedRowHeight::apply(QTableView& table) const {
  // A table without a model, or with another number of columns, is left exactly as it is.
  if (!table.model() || table.model()->columnCount() != columns) return;
  // The copies pop-up anchors to the table that was applied last.
  CopiesPopUp::table = &table;
  QHeaderView& rows = *table.verticalHeader();
  const int points = static_cast<int>(std::lround(height));
  if (rows.sectionResizeMode(0) != QHeaderView::Fixed || rows.defaultSectionSize() != points) {
    // The minimum comes down first, since the header allows no section smaller than it. Taking the
    // lesser of the two never raises it.
    rows.setMinimumSectionSize(std::min(rows.minimumSectionSize(), points));
    rows.setSectionResizeMode(QHeaderView::Fixed);
    rows.setDefaultSectionSize(points);
  }
  fit(table);
}

void FixedRowHeight::fit(QTableView& table) {
  QHeaderView& header = *table.horizontalHeader();
  if (header.count() == 0) return;
  // The last column is taken by its place on screen, which differs from its number once sections
  // are moved.
  const int last = header.logicalIndex(header.count() - 1);
  const double width = trimmed(header.length(), header.sectionSize(last), header.minimumSectionSize());
  if (width != header.sectionSize(last)) header.resizeSection(last, static_cast<int>(width));
}

// --- the model --------------------------------------------------------------------

void ItemsTableModel::setRows(std::vector<LaunchItem> rows) {
  // A reset makes Qt forget the selection and the current row, so equal rows return early and keep
  // both.
  if (rows == rows_) return;
  beginResetModel();
  rows_ = std::move(rows);
  endResetModel();
}

int ItemsTableModel::rowCount(const QModelIndex& parent) const {
  // The table is flat: a valid parent is a cell, and cells have no children.
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int ItemsTableModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : columnCount_; }

QVariant ItemsTableModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rowCount()) return {};
  const LaunchItem& item = rows_[static_cast<std::size_t>(index.row())];
  // The id is answered for whichever column is asked, before the columns are told apart.
  if (role == idRole) return qs(item.id);
  switch (index.column()) {
    case nameColumn:
      if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole) return shownName(item.name);
      if (role == Qt::ForegroundRole) return primary;
      break;
    case typeColumn:
      if (role == Qt::DisplayRole) return qs(typeText(item));
      if (role == Qt::ForegroundRole) return secondary;
      break;
    case locationColumn:
      if (role == Qt::DisplayRole) return qs(locationText(item));
      if (role == Qt::ForegroundRole) return secondary;
      break;
    default: break;
  }
  return {};
}

QVariant ItemsTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return QAbstractTableModel::headerData(section, orientation, role);
  switch (section) {
    case nameColumn: return QStringLiteral("Name");
    case typeColumn: return QStringLiteral("Type");
    case locationColumn: return QStringLiteral("Location");
    default: return QString();
  }
}

Qt::ItemFlags ItemsTableModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled;
}

QStringList ItemsTableModel::mimeTypes() const { return {QStringLiteral("text/plain")}; }

// A drag carries one id, that of the topmost row among the indexes, so dragging rows 5, 2 and 7
// hands over row 2. The indexes hold several cells of a row, which the search for the lowest
// number takes in its stride. With no usable row the null result means there is nothing to drag.
// The caller owns the data returned.
QMimeData* ItemsTableModel::mimeData(const QModelIndexList& indexes) const {
  int top = -1;
  for (const QModelIndex& i : indexes)
    if (i.isValid() && i.row() < rowCount() && (top < 0 || i.row() < top)) top = i.row();
  if (top < 0) return nullptr;
  auto* data = new QMimeData;
  data->setText(qs(rows_[static_cast<std::size_t>(top)].id));
  return data;
}

// --- the cells ----------------------------------------------------------------------

// Draws the colour dot and the name cell (symbol, name, missing badge, copies
// chip); the type and location cells are plain text.
class ItemsTable::Delegate final : public QStyledItemDelegate {
 public:
  // The table is also the parent, so Qt deletes the delegate with it and the reference stays valid
  // for the delegate's life.
  explicit Delegate(ItemsTable& table) : QStyledItemDelegate(&table), table_(table) {}

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    const int column = index.column();
    if (column != ItemsTableModel::colorColumn && column != ItemsTableModel::nameColumn) {
      QStyledItemDelegate::paint(painter, option, index);
      return;
    }
    // The row's background and selection as the style draws them, without text.
    QStyleOptionViewItem base = option;
    // initStyleOption fills in the text and icon from the model, so clearing them has to come
    // after it, or the style would draw the name a second time.
    initStyleOption(&base, index);
    base.text.clear();
    base.icon = QIcon();
    const QWidget* widget = option.widget;
    QStyle* style = widget ? widget->style() : nullptr;
    if (style) style->drawControl(QStyle::CE_ItemViewItem, &base, painter, widget);

    const auto& rows = table_.rows();
    if (index.row() >= std::ssize(rows)) return;
    const LaunchItem& item = rows[static_cast<std::size_t>(index.row())];
    // From here on both ways out restore the painter. The earlier returns come before the save and
    // need no restore.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const QRect cell = option.rect;
    if (column == ItemsTableModel::colorColumn) {
      const QRectF disc(cell.center().x() - 4.5, cell.center().y() - 4.5, 10, 10);
      painter->setPen(QPen(QColor(Greys::edge), 1));
      painter->setBrush(qColor(table_.app_.color(ZuvirCore::Slot::item(item.id))));
      painter->drawEllipse(disc);
      painter->restore();
      return;
    }
    const bool selected = option.state & QStyle::State_Selected;
    int x = cell.left() + 4;
    const int middle = cell.center().y();
    // The symbol in an 18 × 16 frame.
    const QIcon symbol = symbolIcon(item.symbol(), secondary, 16);
    symbol.paint(painter, QRect(x + 1, middle - 8, 16, 16));
    x += 18 + spacing;

    const QRect chip = table_.chipRect(index.row());
    const bool missing = table_.app_.missingIDs.get().contains(item.id);
    // The room for the name is worked out from the right. In a cell without a chip whose right
    // edge is 300, the name may reach 296, and a missing badge takes another 14 + 8, leaving 274.
    int right = (chip.isEmpty() ? cell.right() - 4 : chip.left() - spacing) - (missing ? 14 + spacing : 0);
    painter->setFont(QuorvelleZuvir::font(TextStyle::body));
    painter->setPen(selected ? option.palette.color(QPalette::HighlightedText) : primary);
    // In a narrow column the chip can start left of x, and the maximum keeps the width from going
    // negative.
    const QString name = painter->fontMetrics().elidedText(shownName(item.name), Qt::ElideRight, std::max(0, right - x));
    const QRect nameRect(x, cell.top(), std::max(0, right - x), cell.height());
    QRect drawn;
    // drawn receives the rectangle the text really took, so the badge can follow the name instead
    // of standing at the end of its room.
    painter->drawText(nameRect, Qt::AlignVCenter | Qt::AlignLeft, name, &drawn);
    if (missing) {
      // The amber badge with its warning mark, after the name.
      const QRectF badge(drawn.right() + spacing, middle - 7, 14, 14);
      painter->setPen(QPen(QColor(Greys::deep), 1.5));
      painter->setBrush(QColor(0xE0, 0xB4, 0x3A));
      painter->drawEllipse(badge);
      symbolIcon("exclamationmark.triangle.fill", QColor(0x0F, 0x11, 0x17), 9)
          .paint(painter, badge.adjusted(2.5, 2.5, -2.5, -2.5).toRect());
    }
    if (!chip.isEmpty()) {
      const auto copies = table_.chip(index.row());
      painter->setPen(chipText);
      symbolIcon("chevron.up.chevron.down", chipText, 13).paint(painter, QRect(chip.left(), middle - 6, 13, 13));
      painter->drawText(chip.adjusted(CopiesMenu::symbolRoom, 0, -CopiesMenu::trailingInset, 0),
                        Qt::AlignVCenter | Qt::AlignLeft, qs(copies ? copies->labels.tag : ""));
    }
    painter->restore();
  }

 private:
  ItemsTable& table_;
};

// --- the table ------------------------------------------------------------------------

ItemsTable::ItemsTable(AppModel& model, LibraryNav& nav, std::set<std::string>& selection, QWidget* parent)
    : QTableView(parent), app_(model), nav_(nav), selection_(selection), model_(new ItemsTableModel(this)) {
  // The model comes first: the header has no columns to size, and the view has no selection model
  // on this model to connect to, until it is set.
  setModel(model_);
  setItemDelegate(new Delegate(*this));
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setSelectionMode(QAbstractItemView::ExtendedSelection);
  setDragEnabled(true);
  setDragDropMode(QAbstractItemView::DragOnly);
  setShowGrid(false);
  setAlternatingRowColors(false);
  setWordWrap(false);
  setTextElideMode(Qt::ElideRight);
  setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
  setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  setFont(QuorvelleZuvir::font(TextStyle::body));
  verticalHeader()->hide();
  // The window's background shows through.
  QPalette colours = palette();
  colours.setColor(QPalette::Base, colours.color(QPalette::Window));
  setPalette(colours);

  QHeaderView& columns = *horizontalHeader();
  // The header's minimum is lowered to the width of the colour column, which could not be this
  // narrow otherwise.
  columns.setMinimumSectionSize(18);
  columns.setSectionResizeMode(ItemsTableModel::colorColumn, QHeaderView::Fixed);
  columns.resizeSection(ItemsTableModel::colorColumn, 18);
  columns.resizeSection(ItemsTableModel::nameColumn, 280);
  columns.resizeSection(ItemsTableModel::typeColumn, 140);
  columns.setStretchLastSection(true);
  columns.setHighlightSections(false);
  // The rows keep the library's own order: a header is a title, not a
  // button that would sort (or, by default, select a whole column).
  columns.setSectionsClickable(false);
  columns.setSortIndicatorShown(false);
  columns.setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  // Resizing inside the handler emits the signal again, but with a width that passes the test. A
  // name column dragged to 100 is set to 180, and the second call does nothing.
  connect(&columns, &QHeaderView::sectionResized, this, [this](int column, int, int size) {
    const int least = column == ItemsTableModel::nameColumn ? nameMinimum
                      : column == ItemsTableModel::typeColumn ? typeMinimum
                                                               : 0;
    if (size < least) horizontalHeader()->resizeSection(column, least);
  });
  rowHeight.apply(*this);

  connect(selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { selectionMoved(); });
  connect(this, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex& index) { activate(index.row()); });
}

ItemsTable::~ItemsTable() = default;

void ItemsTable::setRows(std::vector<LaunchItem> rows, const ItemScope& scope) {
  scope_ = scope;
  // The signals stay blocked until the method returns, so neither the reset nor showSelection gets
  // through to selectionMoved, which would rewrite selection_ from half-finished rows. The view
  // hears nothing either, and the viewport update below is what repaints the selection.
  const QSignalBlocker quiet(selectionModel());
  model_->setRows(std::move(rows));
  // This reads the model's rows, so it has to follow the change of rows.
  fitTypeColumn();
  // Chips, dots and badges follow the model even when the rows stay.
  viewport()->update();
  rowHeight.apply(*this);
  showSelection();
}

void ItemsTable::fitTypeColumn() {
  // "Chord Preset · MIDI" is read whole at the window's first width; a
  // narrower width the producer chose holds until a longer text comes.
  std::set<std::string> texts;
  // Many rows share a type text, and the set has each distinct one measured once.
  for (const auto& row : model_->rows()) texts.insert(typeText(row));
  const QFontMetrics metrics(font());
  int widest = 0;
  for (const auto& text : texts) widest = std::max(widest, metrics.horizontalAdvance(qs(text)));
  // With a style margin of 3 this is 2 × 4 + 12 = 20, so a widest text of 150 asks for 170. A text
  // of 300 would ask for 320 and gets typeMost, 260.
  const int margin = 2 * (style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, this) + 1) + 12;
  const int wanted = std::min(typeMost, widest + margin);
  QHeaderView& columns = *horizontalHeader();
  if (columns.sectionSize(ItemsTableModel::typeColumn) < wanted) columns.resizeSection(ItemsTableModel::typeColumn, wanted);
}

std::set<std::ptrdiff_t> ItemsTable::positions() const {
  return ZuvirCore::RowPositions::positions(selection_, model_->rows());
}

void ItemsTable::setPositions(const std::set<std::ptrdiff_t>& positions) {
  const auto ids = ZuvirCore::RowPositions::ids(positions, model_->rows());
  // selection_ refers to the caller's set, so this writes through to it. Ids that have no row here
  // drop out, because the new set is built from rows alone.
  selection_ = std::set<std::string>(ids.begin(), ids.end());
}

void ItemsTable::showSelection() {
  const auto wanted = positions();
  QItemSelection rows;
  // Runs of positions become one range each.
  for (auto it = wanted.begin(); it != wanted.end();) {
    const auto first = *it;
    auto last = first;
    while (++it != wanted.end() && *it == last + 1) last = *it;
    rows.select(model_->index(static_cast<int>(first), 0),
                model_->index(static_cast<int>(last), ItemsTableModel::columnCount_ - 1));
  }
  // select() signals the change at once, and the flag makes selectionMoved ignore it. Otherwise a
  // selection set from the ids would be read back as if the user had made it.
  syncing_ = true;
  selectionModel()->select(rows, QItemSelectionModel::ClearAndSelect);
  syncing_ = false;
}

// Carries a selection made in the view over to the ids, then compares the rows those ids stand for
// with the rows chosen.
void ItemsTable::selectionMoved() {
  if (syncing_) return;
  std::set<std::ptrdiff_t> chosen;
  for (const QModelIndex& row : selectionModel()->selectedRows()) chosen.insert(row.row());
  setPositions(chosen);
  // An id listed twice is selected in all its rows.
  if (positions() != chosen) showSelection();
}

void ItemsTable::scrollToFirst() {
  if (model_->rowCount() > 0) scrollToTop();
}

// A row inside the selection stands for the whole selection, and a row outside it for itself
// alone. With rows 2, 3 and 5 selected, row 3 gives the ids of all three and row 9 only its own. A
// row that does not exist, such as the -1 of rowAt, gives none.
std::vector<std::string> ItemsTable::idsFor(int row) const {
  const auto& rows = model_->rows();
  if (row < 0 || row >= std::ssize(rows)) return {};
  std::set<std::ptrdiff_t> applies;
  for (const QModelIndex& selected : selectionModel()->selectedRows()) applies.insert(selected.row());
  if (!applies.contains(row)) applies = {row};
  return ZuvirCore::RowPositions::ids(applies, rows);
}

ItemMenu ItemsTable::menuFor(int row) const {
  std::optional<ZuvirCore::UUID> folder;
  // The folder is passed on only when the list is one, and that is what makes Remove from Folder
  // appear in the menu.
  if (scope_.which == ItemScope::Case::folder) folder = scope_.folder;
  return ItemMenu{app_, nav_, idsFor(row), folder, showsCopies()};
}

std::unique_ptr<QMenu> ItemsTable::contextMenu(int row) {
  const Menu items = menuFor(row).items();
  // A row that does not exist has no ids and so no items, which callers see as a null menu.
  if (items.empty()) return nullptr;
  // Built by the program's adapter, which the navigation follows, so the
  // rows stay put while the menu is up.
  return QtMenus::shared().build(items, QStringLiteral("Item"), this);
}

void ItemsTable::activate(int row) {
  // No point and no placement: the model puts the toast where the pointer
  // is and the item where its own placement, else its role's, says.
  const auto ids = idsFor(row);
  // One item is loaded even when several are selected, the first of the ids found.
  if (!ids.empty()) app_.load(ids.front(), std::nullopt, std::nullopt);
}

void ItemsTable::keyPressEvent(QKeyEvent* event) {
  // Enter on the numeric keypad carries the keypad modifier, which would fail the test for no
  // modifiers if it were left in.
  const auto modifiers = event->modifiers() & ~Qt::KeypadModifier;
  if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && modifiers == Qt::NoModifier) {
    const auto selected = positions();
    if (!selected.empty()) {
      // The set is ordered, so its first element is the topmost selected row.
      activate(static_cast<int>(*selected.begin()));
      event->accept();
      return;
    }
  }
  QTableView::keyPressEvent(event);
}

bool ItemsTable::showsCopies() const {
  return scope_.which == ItemScope::Case::all || scope_.which == ItemScope::Case::kind;
}

// Yields a value only where a chip belongs: in a list of the whole library, on an existing row,
// for an item with labelled copies. The row goes along because the pop-up needs it to anchor
// itself when it gets no click point.
std::optional<CopiesMenu> ItemsTable::chip(int row) const {
  const auto& rows = model_->rows();
  if (!showsCopies() || row < 0 || row >= std::ssize(rows)) return std::nullopt;
  const std::string& id = rows[static_cast<std::size_t>(row)].id;
  const auto grouped = app_.labeledCopies(id);
  if (!grouped) return std::nullopt;
  return CopiesMenu{grouped->first, grouped->second, id, row};
}

// Painting and hit testing both use this rectangle, so the area that reacts is the one drawn. It
// is in viewport coordinates, and empty for a row without a chip.
QRect ItemsTable::chipRect(int row) const {
  const auto copies = chip(row);
  if (!copies) return {};
  const QString tag = qs(copies->labels.tag);
  const QPointF corner = CopiesPopUp::tagCorner(*this, row, tag);
  // The text width is rounded up so the tag is not cut: 40.2 counts as 41 before the symbol's room
  // and the inset are added.
  const int width = static_cast<int>(std::ceil(CopiesPopUp::tagWidth(tag))) + CopiesMenu::symbolRoom +
                    CopiesMenu::trailingInset;
  return {corner.toPoint(), QSize(width, static_cast<int>(rowHeight.height))};
}

int ItemsTable::chipAt(const QPoint& point) const {
  const int row = rowAt(point.y());
  // The row is found by height alone, so the rectangle decides whether the point is on the chip.
  // An empty rectangle contains no point, and such a row gives -1.
  return row >= 0 && chipRect(row).contains(point) ? row : -1;
}

void ItemsTable::contextMenuEvent(QContextMenuEvent* event) {
  // From the keyboard the menu is about the current row, and opens on it.
  const bool keyboard = event->reason() == QContextMenuEvent::Keyboard && currentIndex().isValid();
  const int row = keyboard ? currentIndex().row() : rowAt(event->pos().y());
  const QPoint at = keyboard ? viewport()->mapToGlobal(visualRect(currentIndex()).bottomLeft()) : event->globalPos();
  // Below the last row rowAt gives -1, so there is no menu. The pointer keeps the menu alive until
  // exec returns.
  if (auto menu = contextMenu(row)) menu->exec(at);
}

void ItemsTable::mousePressEvent(QMouseEvent* event) {
  // The chip is a button of its own: pressing it selects nothing.
  if (event->button() == Qt::LeftButton) {
    // Each left press sets this anew, so a press beside the chips also clears what an earlier one
    // left behind.
    pressedChip_ = chipAt(event->position().toPoint());
    if (pressedChip_ >= 0) return event->accept();
  }
  QTableView::mousePressEvent(event);
}

void ItemsTable::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton && pressedChip_ >= 0) {
    // The chip is forgotten before the click, because the click opens a modal menu and other mouse
    // events may arrive before it returns.
    const int pressed = std::exchange(pressedChip_, -1);
    // Letting go anywhere but on the same chip cancels the click. The release is accepted either
    // way, since the table never saw the press that goes with it.
    if (chipAt(event->position().toPoint()) == pressed)
      if (const auto copies = chip(pressed)) copies->click(app_, event->globalPosition().toPoint());
    return event->accept();
  }
  QTableView::mouseReleaseEvent(event);
}

bool ItemsTable::viewportEvent(QEvent* event) {
  if (event->type() == QEvent::ToolTip) {
    const auto* help = static_cast<QHelpEvent*>(event);
    // Over a chip the tooltip is the chip's own, and returning true keeps the event from the cell
    // below. Elsewhere the base class answers.
    if (chipAt(help->pos()) >= 0) {
      QToolTip::showText(help->globalPos(), CopiesMenu::tooltip(), viewport());
      return true;
    }
  }
  return QTableView::viewportEvent(event);
}

void ItemsTable::resizeEvent(QResizeEvent* event) {
  // The base class takes in the new size first, so fit measures the columns after it.
  QTableView::resizeEvent(event);
  FixedRowHeight::fit(*this);
}

}  // namespace QuorvelleZuvir
