/*
 * Shows a searchable list beside the editor and puts items onto the wheel. The query passes
 * through editorResults, which gives either search hits or recent items followed by others to
 * browse, and refresh spreads the results over a pool of reusable rows. A row hands its item on by
 * double-click, accessible action, drag or menu; the first two lead to assignToSelected, which
 * fills a folder or a page slot and moves the selection along. Changes in the model ask for a
 * refresh of the same list.
 */
#include "QuorvelleZuvir/EditorLibraryList.hpp"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDrag>
#include <QFrame>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>
#include <algorithm>
#include <set>

#include "QuorvelleZuvir/AppModel.hpp"
#include "QuorvelleZuvir/ItemMenu.hpp"
#include "QuorvelleZuvir/LibraryNav.hpp"
#include "QuorvelleZuvir/Menus.hpp"
#include "QuorvelleZuvir/SymbolIcon.hpp"
#include "QuorvelleZuvir/Theme.hpp"
#include "QuorvelleZuvir/QtText.hpp"
#include "ZuvirCore/SearchIndex.hpp"

namespace QuorvelleZuvir {

using ZuvirCore::LaunchItem;
using ZuvirCore::Slot;

namespace {

// Takes spaces and tabs off both ends by narrowing the view. Nothing is copied, so the result is
// valid just as long as the text behind it.
std::string_view trimmedOfBlanks(std::string_view text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

// The row's margins and its two text lines.
constexpr int rowInset = 10;
constexpr int rowPadding = 2;
constexpr int symbolFrame = 20;
constexpr int gap = 8;

}  // namespace

// --- results --------------------------------------------------------------------------

std::vector<LaunchItem> editorResults(std::string_view query, const std::vector<std::string>& recents,
                                      const std::function<LaunchItem(const std::string&)>& item,
                                      const EditorSearch& search, const ZuvirCore::LibraryGroups* groups) {
  const std::string_view q = trimmedOfBlanks(query);
  // Any real query goes straight to the search. A blank one, such as two spaces, falls through to
  // the recent and browsed items.
  if (!q.empty()) return search(q, EditorListLimits::search);

  std::vector<LaunchItem> out;
  // Recent items are remembered by id and, when grouping is on, by group as well, so the browsed
  // part repeats neither the item nor another copy of it.
  std::set<std::string> recentIDs, recentGroups;
  for (std::size_t i = 0; i < recents.size() && i < static_cast<std::size_t>(EditorListLimits::recents); ++i) {
    out.push_back(item(recents[i]));
    // The id of the item returned is used, not the one asked for, since that is what browsed items
    // are compared with.
    recentIDs.insert(out.back().id);
    if (groups)
      if (const auto* group = groups->group(out.back().id)) recentGroups.insert(group->key);
  }
  // An empty search text asks for items to browse. The limit applies before the skipping below, so
  // fewer than that many may be added.
  for (auto& browsed : search({}, EditorListLimits::browse)) {
    if (recentIDs.contains(browsed.id)) continue;
    // With A1 and A2 in one group and A1 recent, A2 is left out here. Two recent items of one
    // group both stay, and so do two browsed ones.
    if (groups)
      if (const auto* group = groups->group(browsed.id); group && recentGroups.contains(group->key)) continue;
    out.push_back(std::move(browsed));
  }
  return out;
}

std::vector<LaunchItem> editorResults(const AppModel& model, std::string_view query) {
  const auto index = model.searchIndex.get();
  const auto inputs = model.searchInputs(AppModel::Copies::library);
  const EditorSearch search = [&](std::string_view text, int limit) -> std::vector<LaunchItem> {
    // Without an index there are no hits, but a blank query still lists the recent items.
    if (!index) return {};
    return index->search(text, ZuvirCore::SearchFilter::all(), limit, inputs.boosts, inputs.hidden);
  };
  // A null pointer turns grouping off in the function above.
  const auto* groups = model.settings().groupDuplicates ? &model.groups.get() : nullptr;
  return editorResults(query, model.config().recents, [&](const std::string& id) { return model.item(id); }, search,
                       groups);
}

// --- putting an item on the wheel -----------------------------------------------------

void assignToSelected(AppModel& model, LibraryNav& nav, const std::string& id) {
  // An open folder takes the item first. If its id is no longer in the config, the code goes on to
  // the page instead of dropping the pick.
  if (const auto& open = nav.editorFolder()) {
    if (model.config().folder(*open)) {
      (void)model.add({id}, *open);
      std::optional<int> at;
      if (const auto folder = model.config().folder(*open)) {
        // The position is looked up after adding and read from the folder as it now stands, so the
        // item is selected wherever it sits. If it is not there, the selection is cleared.
        const auto found = std::ranges::find(folder->items, id);
        if (found != folder->items.end()) at = static_cast<int>(found - folder->items.begin());
      }
      nav.editingSlot.set(at);
      return;
    }
  }
  const auto ref = nav.editorRef.get();
  if (const auto selected = nav.editingSlot.get()) {
    model.assign(Slot::item(id), *selected, ref);
    // Read again after the assignment, so the search for a gap sees the wheel as it now is.
    const auto shown = model.slots(ref);
    // Selects the next empty slot so that several picks in a row fill the wheel. With slot 2 just
    // filled, 3 taken and 4 empty, 4 is selected. The search does not wrap round; with no gap
    // further on, the selection stays.
    for (int i = *selected + 1; i < static_cast<int>(shown.size()); ++i) {
      if (!shown[static_cast<std::size_t>(i)].content) {
        nav.editingSlot.set(i);
        return;
      }
    }
    return;
  }
  // With no slot selected, the model picks the place, and that slot becomes selected. If it finds
  // none, the selection is left as it was.
  if (const auto placed = model.place(Slot::item(id), ref)) nav.editingSlot.set(*placed);
}

// --- one row --------------------------------------------------------------------------

namespace {

// The row as assistive technology sees it: a button named after the item
// with the action that puts it on the wheel.
class RowAccessible final : public QAccessibleWidget {
 public:
  explicit RowAccessible(EditorLibraryRow* row) : QAccessibleWidget(row, QAccessible::Button), row_(row) {}

  // Read from the row at each request, so a reused row answers for its present item. Other kinds
  // of text are left to the base class.
  QString text(QAccessible::Text t) const override {
    if (t == QAccessible::Name) return shownName(row_->item().name);
    if (t == QAccessible::Description) return qs(row_->item().subtitle());
    return QAccessibleWidget::text(t);
  }
  QStringList actionNames() const override {
    return QAccessibleWidget::actionNames() << QString::fromLatin1(EditorLibraryRow::putOnZuvir);
  }
  void doAction(const QString& name) override {
    // Takes the same path as a double-click; unknown names go on to the base class, which has
    // actions of its own.
    if (name == QLatin1String(EditorLibraryRow::putOnZuvir)) return row_->pick();
    QAccessibleWidget::doAction(name);
  }

 private:
  EditorLibraryRow* row_;
};

QAccessibleInterface* rowFactory(const QString&, QObject* object) {
  // Returning null for other objects lets Qt go on to its other factories, as this one is asked
  // about them too.
  if (auto* row = dynamic_cast<EditorLibraryRow*>(object)) return new RowAccessible(row);
  return nullptr;
}

}  // namespace

EditorLibraryRow::EditorLibraryRow(AppModel& model, LibraryNav& nav, std::function<void(const std::string&)> onPick,
                                   QWidget* parent)
    : QWidget(parent), model_(model), nav_(nav), onPick_(std::move(onPick)) {
  // A static's initialiser runs once, so the factory is installed with the first row and not again
  // for each further one.
  static const bool installed = [] {
    QAccessible::installFactory(rowFactory);
    return true;
  }();
  (void)installed;
  setAttribute(Qt::WA_Hover);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

// Called again whenever the row is reused: the tooltip of the former item is cleared, and the
// layout and painting are asked to catch up.
void EditorLibraryRow::setItem(LaunchItem item) {
  item_ = std::move(item);
  setToolTip({});
  updateGeometry();
  update();
}

void EditorLibraryRow::pick() {
  if (onPick_) onPick_(item_.id);
}

void EditorLibraryRow::openMenu(const QPoint& globalPos) {
  const Menu items = ItemMenu{model_, nav_, {item_.id}, std::nullopt, false}.items();
  if (items.empty()) return;
  // The menu is built for this one opening. exec waits until it closes, and then the pointer
  // deletes it.
  if (auto menu = QtMenus::shared().build(items, QStringLiteral("Item"), this)) menu->exec(globalPos);
}

QSize EditorLibraryRow::sizeHint() const {
  const QFontMetrics body(QuorvelleZuvir::font(TextStyle::body));
  const QFontMetrics caption(QuorvelleZuvir::font(TextStyle::caption));
  // The height follows the fonts: with lines of 16 and 13 pixels it is 4 + 4 + 16 + 1 + 13 = 38.
  // The extra 1 is the gap between the lines and must match the one in paintEvent.
  return {200, rowPadding * 2 + 4 + body.height() + 1 + caption.height()};
}

void EditorLibraryRow::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  // The highlight reaches 4 pixels beyond the contents on either side, so it starts 6 pixels from
  // the edge.
  const QRect box = rect().adjusted(rowInset - 4, 0, -(rowInset - 4), 0);
  if (hovered_) {
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 255, 14));
    p.drawRoundedRect(box, 6, 6);
  }
  int x = rowInset;
  const int middle = rect().center().y();
  symbolIcon(item_.symbol(), QColor(Greys::secondary), 16).paint(&p, QRect(x + 2, middle - 8, 16, 16));
  x += symbolFrame + gap;

  const int dot = 8;
  const int dotLeft = width() - rowInset - dot;
  // The text gets what lies between symbol and dot. At a width of 300 it starts at 10 + 20 + 8 =
  // 38, the dot at 282, leaving 282 - 8 - 38 = 236. A very narrow row gives 0, not a negative
  // width.
  const int textWidth = std::max(0, dotLeft - gap - x);
  const QFont nameFont = QuorvelleZuvir::font(TextStyle::body);
  const QFont captionFont = QuorvelleZuvir::font(TextStyle::caption);
  const QFontMetrics nameMetrics(nameFont), captionMetrics(captionFont);
  const int block = nameMetrics.height() + 1 + captionMetrics.height();
  // Both lines are centred as one block, so they stay level with the symbol and the dot.
  const int top = middle - block / 2;
  p.setFont(nameFont);
  p.setPen(QColor(Greys::primary));
  p.drawText(QRect(x, top, textWidth, nameMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
             nameMetrics.elidedText(shownName(item_.name), Qt::ElideRight, textWidth));
  p.setFont(captionFont);
  p.setPen(QColor(Greys::secondary));
  p.drawText(QRect(x, top + nameMetrics.height() + 1, textWidth, captionMetrics.height()),
             Qt::AlignLeft | Qt::AlignVCenter,
             captionMetrics.elidedText(qs(item_.subtitle()), Qt::ElideRight, textWidth));

  p.setPen(Qt::NoPen);
  p.setBrush(qColor(model_.color(Slot::item(item_.id))));
  p.drawEllipse(QRectF(dotLeft, middle - dot / 2.0, dot, dot));
}

void EditorLibraryRow::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) {
    pressed_ = true;
    // The press position is kept for two uses: measuring how far the mouse has moved, and holding
    // the dragged picture at the same point.
    pressAt_ = event->position().toPoint();
  }
  QWidget::mousePressEvent(event);
}

void EditorLibraryRow::mouseMoveEvent(QMouseEvent* event) {
  // The button state is tested as well as the flag, because no release handler here clears the
  // flag.
  if (!pressed_ || !(event->buttons() & Qt::LeftButton)) return;
  // Below the platform's drag distance the movement counts as part of a click, so an unsteady hand
  // does not start a drag.
  if ((event->position().toPoint() - pressAt_).manhattanLength() < QApplication::startDragDistance()) return;
  // Cleared before exec, which does not return until the drag ends, so that one press starts one
  // drag.
  pressed_ = false;
  // The item travels as its id in plain text, as the items table drags it.
  auto* data = new QMimeData;
  data->setText(qs(item_.id));
  auto* drag = new QDrag(this);
  // The drag takes over the data, and Qt deletes the drag itself once it is done, so neither is
  // freed here.
  drag->setMimeData(data);
  drag->setPixmap(grab());
  drag->setHotSpot(pressAt_);
  drag->exec(Qt::CopyAction);
}

void EditorLibraryRow::mouseDoubleClickEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) {
    // Ends the press that came before, so moving with the button still down after a pick does not
    // begin a drag.
    pressed_ = false;
    pick();
    return event->accept();
  }
  QWidget::mouseDoubleClickEvent(event);
}

void EditorLibraryRow::contextMenuEvent(QContextMenuEvent* event) {
  openMenu(event->globalPos());
  event->accept();
}

void EditorLibraryRow::enterEvent(QEnterEvent*) {
  hovered_ = true;
  update();
}

void EditorLibraryRow::leaveEvent(QEvent*) {
  hovered_ = false;
  update();
}

// --- the list -------------------------------------------------------------------------

EditorLibraryList::EditorLibraryList(AppModel& model, LibraryNav& nav, QWidget* parent)
    : QWidget(parent), model_(model), nav_(nav) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  field_ = new QLineEdit(this);
  field_->setPlaceholderText(QStringLiteral("Search plugins, racks, presets…"));
  field_->setClearButtonEnabled(true);
  auto* fieldBox = new QWidget(this);
  auto* fieldLayout = new QVBoxLayout(fieldBox);
  fieldLayout->setContentsMargins(16, 16, 16, 16);
  fieldLayout->addWidget(field_);
  column->addWidget(fieldBox);

  auto* line = new QFrame(this);
  line->setFixedHeight(1);
  line->setStyleSheet(QStringLiteral("background: #2C2C2C; border: none;"));
  column->addWidget(line);

  scroll_ = new QScrollArea(this);
  scroll_->setFrameShape(QFrame::NoFrame);
  // Lets the content follow the width of the scroll area, which lets the rows shorten their text;
  // sideways scrolling is therefore turned off.
  scroll_->setWidgetResizable(true);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // The list's own background stays hidden: the column's grey shows through.
  scroll_->viewport()->setAutoFillBackground(false);
  scroll_->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
  auto* content = new QWidget;
  content->setAutoFillBackground(false);
  rowsLayout_ = new QVBoxLayout(content);
  rowsLayout_->setContentsMargins(0, 6, 0, 6);
  rowsLayout_->setSpacing(0);
  // This stretch stays last and takes the spare height, keeping a short list at the top. refresh
  // inserts new rows in front of it.
  rowsLayout_->addStretch(1);
  scroll_->setWidget(content);
  column->addWidget(scroll_, 1);

  // Typing refreshes at once, while changes in the model go through refreshLater_.
  connect(field_, &QLineEdit::textChanged, this, [this] { refresh(); });
  const auto later = [this] { refreshLater_.request(); };
  // The parts of the config this list follows; a change in one of them requests a refresh. The
  // search index and the groups are followed separately below.
  for (const auto part : {ZuvirCore::ConfigPart::wheels, ZuvirCore::ConfigPart::folders, ZuvirCore::ConfigPart::usage,
                          ZuvirCore::ConfigPart::copies, ZuvirCore::ConfigPart::settings, ZuvirCore::ConfigPart::looks,
                          ZuvirCore::ConfigPart::accent})
    watches_.push_back(model_.configPart(part).observe(later));
  watches_.push_back(model_.searchIndex.observe([later](const auto&) { later(); }));
  watches_.push_back(model_.groups.observe([later](const auto&) { later(); }));
  refresh();
}

EditorLibraryList::~EditorLibraryList() = default;

void EditorLibraryList::refresh() {
  results_ = editorResults(model_, field_->text().toStdString());
  // Rows are kept and given new items, so a long list is not made anew on
  // every keystroke.
  while (rows_.size() < results_.size()) {
    auto* row = new EditorLibraryRow(model_, nav_, [this](const std::string& id) { assignToSelected(model_, nav_, id); },
                                     scroll_->widget());
    // The number of rows so far is the position just before the stretch, so rows stay in the order
    // of the results.
    rowsLayout_->insertWidget(static_cast<int>(rows_.size()), row);
    rows_.push_back(row);
  }
  // Goes over all rows, not just the results: after 40 hits shrink to 3, rows 0 to 2 get new items
  // and 3 to 39 are hidden, ready for a longer list.
  for (std::size_t i = 0; i < rows_.size(); ++i) {
    const bool shown = i < results_.size();
    if (shown) rows_[i]->setItem(results_[i]);
    rows_[i]->setVisible(shown);
  }
}

}  // namespace QuorvelleZuvir
