/*
 * Shows the item library as a sidebar of sections beside a column with a toolbar and one of three
 * detail pages. The pure functions at the top turn the model's state into sidebar rows, pill text
 * and a page kind; the widgets call them again on each redraw instead of keeping copies. The
 * selection lives in LibraryNav: a click in the sidebar only sets it there, and the sidebar and
 * the view, which both observe it, then redraw. Both constructors build their widgets first,
 * register their observers next and finish with a first redraw. A change of page kind also starts
 * a short fade and shift, driven by a repeating timer.
 */
#include "QuorvelleZuvir/LibraryView.hpp"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScreen>
#include <QSplitter>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <array>
#include <cmath>

#include "QuorvelleZuvir/Alerts.hpp"
#include "QuorvelleZuvir/ColorMenu.hpp"
#include "QuorvelleZuvir/FadeCover.hpp"
#include "QuorvelleZuvir/Dock.hpp"
#include "QuorvelleZuvir/FaceChoices.hpp"
#include "QuorvelleZuvir/ItemsView.hpp"
#include "QuorvelleZuvir/Motion.hpp"
#include "QuorvelleZuvir/SymbolIcon.hpp"
#include "QuorvelleZuvir/Theme.hpp"
#include "QuorvelleZuvir/ZuvirEditorView.hpp"
#include "QuorvelleZuvir/QtText.hpp"
#include "ZuvirCore/DockRules.hpp"

namespace QuorvelleZuvir {

using ZuvirCore::ItemKind;
using ZuvirCore::SidebarSelection;
using ZuvirCore::Slot;

namespace {

// Shared by the pill's warning states and the sidebar's Missing row, so both warn in one colour.
constexpr QRgb amber = qRgb(224, 180, 58);
// Header rows hold -1 here, which the selection handler's range check turns away.
constexpr int tagRole = Qt::UserRole + 1;     // index into the rows
constexpr int folderRole = Qt::UserRole + 2;  // the folder id's text, folder rows only

std::string grouped(std::int64_t n) { return formatNumber(n).toStdString(); }

// A count of zero gives no badge at all, so an empty section shows only its title.
std::optional<std::int64_t> badge(std::int64_t n) {
  if (n == 0) return std::nullopt;
  return n;
}

}  // namespace

// --- the pure part ------------------------------------------------------------

DetailKind detailKind(const std::optional<SidebarSelection>& selection, const ZuvirCore::ZuvirConfig& config) {
  // No selection counts as the zuvir page, so the view has something to show before anything is
  // picked.
  if (!selection || selection->which() == SidebarSelection::Case::zuvir) return DetailKind::zuvir;
  // A selection holds only the folder's id and can outlive the folder, so the config is asked each
  // time: an id it no longer knows gives the Folder Not Found page.
  if (const auto folder = selection->folderID()) return config.folder(*folder) ? DetailKind::items : DetailKind::folderGone;
  return DetailKind::items;
}

// Maps the connection to a dot colour, a text and a tooltip. The states with something for the
// user to do carry a tooltip; the others leave it empty, which also makes the pill ignore the
// mouse.
PillLook statusPill(const LiveConnection& connection, std::int64_t shownCount) {
  using Kind = LiveConnection::Kind;
  switch (connection.kind) {
    case Kind::connected:
      // The test is whether a scan count is present, not whether it is above zero: a scan that has
      // found nothing yet still reads "Indexing… 0". shownCount matters only when no scan is
      // running.
      if (connection.status && connection.status->scanning)
        return {qRgb(110, 123, 255), "Indexing\u2026 " + grouped(*connection.status->scanning), {}};
      return {qRgb(60, 196, 90), "Connected \u00B7 " + grouped(shownCount) + " items", {}};
    case Kind::outdatedScript:
      return {amber, "Restart Live to finish updating", "Restart Live to finish updating the script."};
    case Kind::notRunning:
      return {qRgb(94, 94, 94), "Live isn't running", {}};
    case Kind::noScript:
      return {amber, "Live script not active",
              "In Live, open Settings \u25B8 Link, Tempo & MIDI and pick QuorvelleZuvir as a Control Surface."};
    case Kind::denied:
      return {amber, "Restart Live to connect", "Restart Live so the script picks up this app's key."};
    case Kind::untrusted:
      return {amber, "Another app is answering",
              "Something other than the Live script is answering. Restart Live and try again."};
  }
  // Reached only by a kind that no case above handles; the pill then gets a default look.
  return {};
}

// Builds the rows in display order. Rows of one section must stay next to each other, because
// redraw() opens a new header whenever the section name changes. A row's position in this vector
// is what the list items store to find their selection again.
std::vector<SidebarRow> sidebarRows(const AppModel& model) {
  const auto& config = model.config();
  std::vector<SidebarRow> rows;
  rows.push_back({"Zuvir", "Zuvir", "circle.circle", std::nullopt, SidebarSelection::zuvir(), std::nullopt});
  rows.push_back({"Zuvir", "Recents", "clock.arrow.circlepath", badge(std::ssize(config.recents)),
                  SidebarSelection::recents(), std::nullopt});
  rows.push_back({"Zuvir", "Go-Tos", "flame", std::nullopt, SidebarSelection::goTos(), std::nullopt});
  rows.push_back({"Library", "All Items", "square.grid.2x2", badge(std::ssize(model.shownItems.get())),
                  SidebarSelection::all(), std::nullopt});
  struct KindRow {
    ItemKind::Value kind;
    const char* title;
    const char* symbol;
  };
  static constexpr std::array<KindRow, 5> kinds{{{ItemKind::plugin, "Plugins", "puzzlepiece.extension"},
                                                 {ItemKind::device, "Live Devices", "dial.medium"},
                                                 {ItemKind::rack, "Racks & Chains", "square.stack.3d.up"},
                                                 {ItemKind::preset, "Presets", "slider.horizontal.3"},
                                                 {ItemKind::max, "Max for Live", "cube"}}};
  // The counts may lack a kind altogether; the lookup below takes that as 0, and so as no badge,
  // while the row itself still shows.
  const auto& counts = model.kindCounts.get();
  for (const auto& k : kinds) {
    const auto found = counts.find(k.kind);
    rows.push_back({"Library", k.title, k.symbol, badge(found == counts.end() ? 0 : found->second),
                    SidebarSelection::kind(k.kind), std::nullopt});
  }
  for (const auto& folder : config.folders)
    rows.push_back({"Folders", folder.name, "folder.fill", badge(std::ssize(folder.items)),
                    SidebarSelection::folder(folder.id), model.color(Slot::folder(folder.id))});
  // This row exists only while something is missing, so its count is above zero and needs no pass
  // through badge().
  if (const auto missing = std::ssize(model.missingIDs.get()); missing > 0)
    rows.push_back({"Needs Attention", "Missing", "exclamationmark.triangle.fill", missing, SidebarSelection::missing(),
                    slotColor(QColor(amber))});
  return rows;
}

// Without a dock there is no panel width to respect, so nullopt goes to the rule; a dock passes on
// its own width, which may be unset too.
double editorColumnMin(const DockedLayout* dock, bool sidebarShown) {
  return ZuvirCore::DockLayout::zuvirColumnMin(dock ? dock->panelWidth.get() : std::nullopt, sidebarShown);
}

// --- the status pill ----------------------------------------------------------

StatusPill::StatusPill(QWidget* parent) : QWidget(parent) {
  setFont(QuorvelleZuvir::font(TextStyle::caption));
  // The pill starts without a tooltip, so the mouse passes through it until setLook() brings one.
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

void StatusPill::setLook(const PillLook& look) {
  // The view calls this on each redraw, mostly for changes that leave the pill alone; an equal
  // look stops here and costs no layout or repaint.
  if (look == look_) return;
  look_ = look;
  setToolTip(qs(look.tooltip));
  setAccessibleName(qs(look.text));
  // A tooltip needs mouse events to appear. Without one the pill lets them through to the toolbar
  // beneath.
  setAttribute(Qt::WA_TransparentForMouseEvents, look.tooltip.empty());
  // The width follows the text, so the layout must ask sizeHint() again; update() alone would
  // paint the new text in the old width.
  updateGeometry();
  update();
}

// Across: 8 of padding, the 7 wide dot, a gap of 4, the text and 8 of padding. A text 100 wide
// gives 127; a font 14 high gives a height of 22. paintEvent() uses the same numbers, so change
// both together.
QSize StatusPill::sizeHint() const {
  const QFontMetrics m(font());
  return {8 + 7 + 4 + m.horizontalAdvance(qs(look_.text)) + 8, std::max(7, m.height()) + 8};
}

void StatusPill::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  // Half a point in on each side puts the middle of the 1 wide outline inside the widget, so its
  // outer half is not cut off.
  const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  const double radius = box.height() / 2;
  p.setPen(QPen(QColor(58, 58, 58), 1));
  p.setBrush(QColor(38, 38, 38));
  p.drawRoundedRect(box, radius, radius);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(look_.dot));
  p.drawEllipse(QRectF(8, (height() - 7) / 2.0, 7, 7));
  p.setPen(QColor(138, 138, 138));
  // The text starts after padding, dot and gap, 19 in all, and ends 8 before the edge: a pill 127
  // wide leaves it the 100 that sizeHint() measured.
  p.drawText(QRect(8 + 7 + 4, 0, width() - 19 - 8, height()), Qt::AlignVCenter | Qt::AlignLeft, qs(look_.text));
}

// --- the sidebar --------------------------------------------------------------

namespace {

// The rows' list, taking dropped item ids on folder rows.
class SidebarList final : public QListWidget {
 public:
  explicit SidebarList(QWidget* parent) : QListWidget(parent) {
    setAcceptDrops(true);
    // The list only receives drags; its own rows can't be dragged away or reordered.
    setDragDropMode(QAbstractItemView::DropOnly);
  }
  std::function<void(const std::vector<std::string>&, const ZuvirCore::UUID&)> onDrop;

 protected:
  // Gives the folder under a point, or nullopt over empty space, a header or a row that is no
  // folder, since folder rows alone carry an id under folderRole.
  std::optional<ZuvirCore::UUID> folderAt(const QPoint& at) const {
    const QListWidgetItem* row = itemAt(at);
    if (!row) return std::nullopt;
    const QString id = row->data(folderRole).toString();
    if (id.isEmpty()) return std::nullopt;
    return ZuvirCore::UUID::parse(id.toStdString());
  }
  // Any text is accepted on entering, wherever the pointer is: Qt sends no move events to a widget
  // that refused the enter, and it is the move that finds out whether a folder lies below.
  void dragEnterEvent(QDragEnterEvent* e) override {
    if (e->mimeData()->hasText()) e->acceptProposedAction();
  }
  void dragMoveEvent(QDragMoveEvent* e) override {
    if (e->mimeData()->hasText() && folderAt(e->position().toPoint())) e->acceptProposedAction();
    else e->ignore();
  }
  // Handles the drop whole and does not call the base class, which would try to insert the dropped
  // data as list rows.
  void dropEvent(QDropEvent* e) override {
    const auto folder = folderAt(e->position().toPoint());
    if (!folder) return e->ignore();
    std::vector<std::string> texts;
    // The text carries one item id per line. Empty lines are skipped, so "a\n\nb" gives two ids,
    // and trimming removes the carriage return of a CRLF line end.
    for (const QString& line : e->mimeData()->text().split(QLatin1Char('\n'), Qt::SkipEmptyParts))
      texts.push_back(line.trimmed().toStdString());
    if (onDrop) onDrop(texts, *folder);
    e->acceptProposedAction();
  }
};

}  // namespace

LibrarySidebar::LibrarySidebar(AppModel& model, LibraryNav& nav, QWidget* parent)
    : QWidget(parent), model_(model), nav_(nav) {
  setAutoFillBackground(true);
  QPalette palette = this->palette();
  palette.setColor(QPalette::Window, QColor(27, 27, 27));
  palette.setColor(QPalette::Base, QColor(27, 27, 27));
  setPalette(palette);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 8, 0, 0);
  // SidebarList is known only inside this .cpp, so its onDrop is set through this local pointer;
  // the rest of the class works through list_.
  auto* list = new SidebarList(this);
  list_ = list;
  list_->setFrameShape(QFrame::NoFrame);
  list_->setIconSize(QSize(16, 16));
  list_->setSelectionMode(QAbstractItemView::SingleSelection);
  list_->setContextMenuPolicy(Qt::CustomContextMenu);
  list_->setStyleSheet(QStringLiteral("QListWidget { background: #1B1B1B; border: none; }"
                                      "QListWidget::item { padding: 3px 6px; border-radius: 5px; }"));
  layout->addWidget(list_);
  list->onDrop = [this](const std::vector<std::string>& texts, const ZuvirCore::UUID& folder) { drop(texts, folder); };

  connect(list_, &QListWidget::currentItemChanged, this, [this](QListWidgetItem* now, QListWidgetItem*) {
    // While redraw() fills the list, its changes of current row are not the user's and must not be
    // written back to the selection.
    if (filling_ || !now) return;
    const auto rows = sidebarRows(model_);
    const int index = now->data(tagRole).toInt();
    // Rows are built anew here and the stored index picks the tag. The lower bound keeps out
    // headers with their -1, the upper one an index past the end of a list that has become
    // shorter.
    if (index >= 0 && index < std::ssize(rows)) nav_.setSelection(rows[index].tag);
  });
  connect(list_, &QListWidget::customContextMenuRequested, this, [this](const QPoint& at) {
    const QListWidgetItem* row = list_->itemAt(at);
    if (!row) return;
    // Rows that are not folders have no id stored, so they end here without a menu.
    const auto id = ZuvirCore::UUID::parse(row->data(folderRole).toString().toStdString());
    if (!id) return;
    const auto folder = model_.config().folder(*id);
    if (!folder) return;
    const auto menu = QtMenus::shared().build(folderMenu(*folder), QStringLiteral("Folder"), this);
    // The position arrives in the viewport's coordinates, not the list's own, so the viewport must
    // map it. exec() returns once the menu has closed.
    menu->exec(list_->viewport()->mapToGlobal(at));
  });

  // The observers ask redrawLater_ instead of calling redraw(): a click sets the selection from
  // inside the list's own currentItemChanged signal, and redrawing right there would clear the
  // list while it is still emitting.
  const auto later = [this] { scheduleRedraw(); };
  watching_.push_back(nav_.observeSelection([later](const auto&) { later(); }));
  watching_.push_back(model_.shownItems.observe([later](const auto&) { later(); }));
  watching_.push_back(model_.kindCounts.observe([later](const auto&) { later(); }));
  watching_.push_back(model_.missingIDs.observe([later](const auto&) { later(); }));
  for (const auto part : {ZuvirCore::ConfigPart::folders, ZuvirCore::ConfigPart::usage, ZuvirCore::ConfigPart::accent,
                          ZuvirCore::ConfigPart::settings})
    watching_.push_back(model_.configPart(part).observe(later));
  redraw();
}

void LibrarySidebar::scheduleRedraw() { redrawLater_.request(); }

// Rebuilds the whole list from sidebarRows(). filling_ stays set from before clear() until after
// setCurrentItem(), because both can make the list report a new current row.
void LibrarySidebar::redraw() {
  filling_ = true;
  list_->clear();
  const auto rows = sidebarRows(model_);
  const auto header = [this](const QString& title) {
    auto* item = new QListWidgetItem(list_);
    // Without flags a header can't be selected or clicked, so it never acts as a section.
    item->setFlags(Qt::NoItemFlags);
    item->setData(tagRole, -1);
    item->setSizeHint(QSize(0, 28));
    auto* label = new QLabel(title);
    label->setFont(QuorvelleZuvir::font(TextStyle::caption));
    // The row's item view takes 6 of its 28 points: 6 above the words leave
    // them their full line.
    label->setStyleSheet(QStringLiteral("color: #8A8A8A; padding-left: 6px; padding-top: 6px;"));
    list_->setItemWidget(item, label);
  };
  // The Folders header shows even without folders: its "+" makes the first.
  const auto foldersHeader = [this] {
    // The header row: "Folders", the "+" 4 points further, then space.
    auto* item = new QListWidgetItem(list_);
    // The row itself is disabled like the other headers, but the button on it is a widget of its
    // own and still takes clicks.
    item->setFlags(Qt::NoItemFlags);
    item->setData(tagRole, -1);
    item->setSizeHint(QSize(0, 28));
    auto* line = new QWidget;
    auto* h = new QHBoxLayout(line);
    h->setContentsMargins(6, 6, 0, 0);
    h->setSpacing(4);
    auto* label = new QLabel(QStringLiteral("Folders"));
    label->setFont(QuorvelleZuvir::font(TextStyle::caption));
    label->setStyleSheet(QStringLiteral("color: #8A8A8A;"));
    auto* plus = new QToolButton;
    plus->setAutoRaise(true);
    plus->setIcon(symbolIcon("plus", QColor(138, 138, 138), 12));
    plus->setToolTip(QStringLiteral("New Folder"));
    plus->setAccessibleName(QStringLiteral("New Folder"));
    plus->setObjectName(QStringLiteral("newFolder"));
    connect(plus, &QToolButton::clicked, this, [this] { addFolder(); });
    h->addWidget(label, 0, Qt::AlignBaseline);
    h->addWidget(plus);
    h->addStretch(1);
    list_->setItemWidget(item, line);
  };
  bool foldersShown = false;
  // Starts empty, which matches no section name, so the first row opens its header.
  std::string section;
  QListWidgetItem* selected = nullptr;
  const auto current = SidebarSelection::section(nav_.selection());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const auto& row = rows[i];
    if (row.section != section) {
      section = row.section;
      // Puts the Folders header after Library even when there are no folders. With folders it
      // comes with the first of their rows; with none but missing items, "Needs Attention" is
      // neither Zuvir nor Library, so the Folders header goes in just before it. With neither, the
      // loop ends without it and the check after the loop adds it last.
      if (section == "Folders" || (!foldersShown && section != "Zuvir" && section != "Library")) {
        foldersShown = true;
        foldersHeader();
      }
      // The Folders section got its header with the "+" above, so a plain one would show the title
      // twice.
      if (section != "Folders") header(qs(section));
    }
    auto* item = new QListWidgetItem(list_);
    const QColor tint = row.tint ? qColor(*row.tint) : QColor(138, 138, 138);
    item->setIcon(symbolIcon(row.symbol, tint, 16));
    QString text = qs(row.title);
    item->setText(text);
    if (row.badge) item->setData(Qt::ToolTipRole, formatNumber(*row.badge));
    item->setData(tagRole, static_cast<int>(i));
    // The id marks the row as a folder: drops and the context menu look for it and nothing else.
    if (const auto id = row.tag.folderID()) item->setData(folderRole, qs(id->text()));
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    if (row.badge) {
      // The badge at the trailing end.
      auto* cell = new QWidget;
      auto* h = new QHBoxLayout(cell);
      h->setContentsMargins(0, 0, 10, 0);
      h->addStretch(1);
      auto* count = new QLabel(formatNumber(*row.badge));
      count->setFont(QuorvelleZuvir::font(TextStyle::caption));
      count->setStyleSheet(QStringLiteral("color: #8A8A8A; background: transparent;"));
      count->setAttribute(Qt::WA_TransparentForMouseEvents);
      // The cell lies over the row, so it has to let the mouse through, or a click on the row
      // would not reach the list and select it.
      cell->setAttribute(Qt::WA_TransparentForMouseEvents);
      h->addWidget(count);
      list_->setItemWidget(item, cell);
    }
    if (row.tag == current) selected = item;
  }
  if (!foldersShown) foldersHeader();
  // When no row matches, as after the selected folder was deleted, this is null and the list shows
  // no current row.
  list_->setCurrentItem(selected);
  filling_ = false;
}

// The folder must exist before it is selected, or its id would lead to the Folder Not Found page.
void LibrarySidebar::addFolder() {
  const ZuvirCore::UUID made = model_.newFolder("New Folder", {});
  nav_.setSelection(SidebarSelection::folder(made));
}

bool LibrarySidebar::drop(const std::vector<std::string>& texts, const ZuvirCore::UUID& folder) {
  // The model adds what fits and tells when the folder is full.
  model_.add(texts, folder);
  return true;
}

// Builds the menu for one folder. The actions run after this returns, so they hold copies of the
// id or the folder, never the reference passed in.
Menu LibrarySidebar::folderMenu(const ZuvirCore::ZuvirFolder& folder) {
  Menu out;
  const ZuvirCore::UUID id = folder.id;
  MenuItem rename;
  rename.title = QStringLiteral("Rename\u2026");
  rename.action = [this, folder] { this->rename(folder); };
  out.push_back(rename);
  // The colour arrives as an optional: nullopt comes from "Use Default" and goes to the model as
  // it is. Passing this as the owner ends the reports of a still open colour panel when the
  // sidebar goes.
  out.push_back(ColorMenu{QStringLiteral("Color"), folder.color, true,
                          [m = &model_, id](std::optional<ZuvirCore::SlotColor> color) { m->setColor(color, id); }, this}
                    .menu());
  out.push_back(FaceMenu(model_, Slot::folder(id), std::nullopt, std::nullopt).body());
  out.push_back(MenuItem::separator());
  MenuItem put;
  put.title = QStringLiteral("Put on Zuvir");
  const auto ref = nav_.editorRef.get();
  const auto slots = model_.slots(ref);
  // Needs at least one slot without content; a full zuvir disables the entry. The same ref serves
  // the check and the action, so both mean the zuvir that was being edited when the menu was
  // built.
  put.enabled = std::any_of(slots.begin(), slots.end(), [](const auto& s) { return !s.content; });
  put.action = [m = &model_, id, ref] { (void)m->place(Slot::folder(id), ref); };
  out.push_back(put);
  MenuItem edit;
  edit.title = QStringLiteral("Edit Folder Zuvir");
  // The zuvir page is selected first, then pointed at this folder. Clearing the edited slot last
  // keeps a slot picked in another zuvir from staying open.
  edit.action = [n = &nav_, id] {
    n->setSelection(SidebarSelection::zuvir());
    n->setEditorFolder(id);
    n->editingSlot.set(std::nullopt);
  };
  out.push_back(edit);
  out.push_back(MenuItem::separator());
  MenuItem remove;
  remove.title = QStringLiteral("Delete Folder");
  remove.destructive = true;
  // Selection and editor let go of the folder before it is deleted. The other way round, a
  // selected folder would for a moment be an id the config doesn't know, which detailKind()
  // answers with Folder Not Found.
  remove.action = [m = &model_, n = &nav_, id] {
    if (n->selection() == SidebarSelection::folder(id)) n->setSelection(SidebarSelection::zuvir());
    if (n->editorFolder() == id) n->setEditorFolder(std::nullopt);
    m->deleteFolder(id);
  };
  out.push_back(remove);
  return out;
}

// Asks for a name with the present one filled in and waits for the answer. Button 0 is Rename, the
// first in the list; any other answer leaves the folder as it was.
void LibrarySidebar::rename(const ZuvirCore::ZuvirFolder& folder) {
  newName_ = qs(folder.name);
  renaming_ = folder;
  const AlertAnswer answer = model_.alerts().ask({QStringLiteral("Rename Folder"), {}, {QStringLiteral("Rename"), QStringLiteral("Cancel")}},
                                                 {newName_, QStringLiteral("Name")});
  newName_ = answer.text;
  // The model ignores a folder deleted while the prompt was open.
  if (answer.button == 0 && renaming_) model_.renameFolder(renaming_->id, newName_.toStdString());
  renaming_.reset();
}

// --- the view -----------------------------------------------------------------

LibraryView::LibraryView(AppModel& model, LibraryNav& nav, DockedLayout* dock, QWidget* parent)
    : QWidget(parent), model_(model), nav_(nav), dock_(dock) {
  // With a dock the sidebar follows the dock's collapsed state; without one the view gets a toggle
  // button of its own. The dock_ checks below keep the two ways apart.
  auto* outer = new QHBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  split_ = new QSplitter(Qt::Horizontal, this);
  split_->setChildrenCollapsible(true);
  split_->setHandleWidth(1);
  sidebar_ = new LibrarySidebar(model, nav, split_);
  sidebar_->setMinimumWidth(210);
  sidebar_->setMaximumWidth(300);

  auto* column = new QWidget(split_);
  column->setAutoFillBackground(true);
  QPalette columnColours = column->palette();
  columnColours.setColor(QPalette::Window, QColor(18, 18, 18));
  column->setPalette(columnColours);
  auto* v = new QVBoxLayout(column);
  v->setContentsMargins(0, 0, 0, 0);
  v->setSpacing(0);
  auto* toolbar = new QWidget(column);
  auto* bar = new QHBoxLayout(toolbar);
  bar->setContentsMargins(12, 6, 12, 6);
  bar->setSpacing(8);
  if (!dock_) {
    // Only this window's toggle shows or hides the sidebar; nothing stores it.
    toggle_ = new QToolButton(toolbar);
    toggle_->setIcon(symbolIcon("sidebar.left", QColor(Greys::primary), 16));
    toggle_->setAutoRaise(true);
    toggle_->setToolTip(QStringLiteral("Hide Sidebar"));
    toggle_->setAccessibleName(QStringLiteral("Toggle Sidebar"));
    connect(toggle_, &QToolButton::clicked, this, [this] {
      // isHidden() tells only whether the sidebar itself was hidden, so this flips it whatever
      // state the window is in. The tooltip is chosen afterwards, from the new state.
      sidebar_->setVisible(sidebar_->isHidden());
      toggle_->setToolTip(sidebarShown() ? QStringLiteral("Hide Sidebar") : QStringLiteral("Show Sidebar"));
    });
    bar->addWidget(toggle_);
  }
  bar->addStretch(1);
  pill_ = new StatusPill(toolbar);
  bar->addWidget(pill_);
  rescan_ = new QPushButton(symbolIcon("arrow.clockwise", QColor(Greys::primary), 14), QStringLiteral("Rescan Library"), toolbar);
  rescan_->setToolTip(QStringLiteral("Read your plugins, racks and presets again"));
  connect(rescan_, &QPushButton::clicked, this, [this] { model_.rescan(); });
  bar->addWidget(rescan_);
  v->addWidget(toolbar);

  detail_ = new QStackedWidget(column);
  // The splitter gives the detail column its width: a page's own minimum
  // (a folder's wider list toolbar, or a page not even showing) must not
  // push the window past its frame.
  detail_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  // The order in which the pages are added is their index: 0 items, 1 editor, 2 Folder Not Found.
  // redraw() picks pages by these numbers.
  items_ = new ItemsView(model, nav, detail_);
  detail_->addWidget(items_);
  editor_ = new ZuvirEditorView(model, nav, columnMin(), detail_);
  detail_->addWidget(editor_);
  auto* gone = new QWidget(detail_);
  auto* g = new QVBoxLayout(gone);
  g->addStretch(1);
  auto* icon = new QLabel(gone);
  icon->setPixmap(symbolIcon("folder", QColor(138, 138, 138), 44).pixmap(44, 44));
  icon->setAlignment(Qt::AlignCenter);
  auto* title = new QLabel(QStringLiteral("Folder Not Found"), gone);
  title->setObjectName(QStringLiteral("folderGone"));
  title->setFont(QuorvelleZuvir::font(TextStyle::title3));
  title->setAlignment(Qt::AlignCenter);
  g->addWidget(icon);
  g->addWidget(title);
  g->addStretch(1);
  detail_->addWidget(gone);
  v->addWidget(detail_, 1);
  fade_ = new FadeCover(*detail_);

  // The order here gives the sidebar index 0 and the column index 1, which the stretch factor and
  // the sizes below count on. Extra width goes to the column, and the starting 240 lies within the
  // sidebar's 210 to 300.
  split_->addWidget(sidebar_);
  split_->addWidget(column);
  split_->setStretchFactor(1, 1);
  split_->setSizes({240, 800});
  outer->addWidget(split_);

  // The accent tints the whole view.
  const auto tint = [this] {
    QPalette p = palette();
    p.setColor(QPalette::Highlight, qColor(model_.settings().accent));
    setPalette(p);
  };
  tint();
  watching_.push_back(model_.configPart(ZuvirCore::ConfigPart::accent).observe(tint));
  // Waits for the next pass of the event loop, so a redraw reads the state after the change that
  // caused it is complete. With this as context, a redraw still waiting is dropped when the view
  // is destroyed.
  const auto later = [this] { QTimer::singleShot(0, this, [this] { redraw(); }); };
  watching_.push_back(nav_.observeSelection([later](const auto&) { later(); }));
  watching_.push_back(model_.connection.observe([later](const auto&) { later(); }));
  watching_.push_back(model_.shownItems.observe([later](const auto&) { later(); }));
  watching_.push_back(model_.configPart(ZuvirCore::ConfigPart::folders).observe(later));
  if (dock_) {
    watching_.push_back(dock_->sidebarCollapsed.observe([this](const bool&) { followCollapse(); }));
    watching_.push_back(dock_->panelWidth.observe([this](const auto&) { editor_->setColumnMin(columnMin()); }));
  }
  // Comes before the first redraw, so the editor is drawn with the sidebar already in its right
  // state.
  followCollapse();
  redraw();
}

// The column's minimum is asked again after the visibility is set, since a hidden sidebar changes
// what the editor may take. Without a dock the toggle alone decides, and nothing happens here.
void LibraryView::followCollapse() {
  if (!dock_) return;
  sidebar_->setVisible(!dock_->sidebarCollapsed.get());
  editor_->setColumnMin(columnMin());
}

// Uses isHidden() because isVisible() is also false while the window as a whole isn't on screen,
// and the answer would then be wrong before the first show.
bool LibraryView::sidebarShown() const { return !sidebar_->isHidden(); }

void LibraryView::redraw() {
  pill_->setLook(statusPill(model_.connection.get(), std::ssize(model_.shownItems.get())));
  const DetailKind kind = detailKind(nav_.selection(), model_.config());
  // The first draw never animates, and neither does a move within one kind: from one folder to
  // another both are items. Going from items to the zuvir page does.
  const bool changed = drawn_ && kind != shown_;
  shown_ = kind;
  drawn_ = true;
  // Runs before the page is switched, so the new page first appears at the animation's starting
  // opacity instead of flashing at full strength.
  if (changed) settle();
  detail_->setCurrentIndex(kind == DetailKind::items ? 0 : kind == DetailKind::zuvir ? 1 : 2);
  if (kind == DetailKind::items) items_->redraw();
  editor_->setColumnMin(columnMin());
  if (kind == DetailKind::zuvir) editor_->redraw();
  // This page is a bare widget with no redraw of its own, so its window title is set here. When
  // the view is itself the window, the title is left alone.
  if (kind == DetailKind::folderGone && window() != this) window()->setWindowTitle(QStringLiteral("Quorvelle Zuvir"));
}

// Gives the look at a moment of the animation, without state, from the elapsed time alone. The
// shift runs from 6 to 0: a progress of 0.5 gives 6 × 0.5 = 3, which PixelShift::offset then takes
// with the screen's scale. Reduced motion fades without any shift.
SettleFrame sectionSettle(double seconds, bool reduceMotion, double scale) {
  const Animation& motion = reduceMotion ? Tokens::Motion::crossfade : Tokens::Motion::section;
  const double duration = motion.duration();
  // Written as a negation so that a NaN time ends the animation as well. A duration of 0 also ends
  // here, before the division below. settle() counts on this default frame being the finished one.
  if (!(seconds < duration)) return {};
  const double p = motion.progress(std::max(0.0, seconds) / duration);
  const double shift = reduceMotion ? 0 : PixelShift::offset(6 * (1 - p), scale);
  return {p, shift, false};
}

// Starts the animation over. An earlier run is cancelled first, or two timers would set opacity
// and margin in turn. The first frame is applied at once rather than after the first 16 ms.
void LibraryView::settle() {
  settle_.cancel();
  settleStart_ = ZuvirCore::MainLoop::current().now();
  applySettle(sectionSettle(0, DisplaySettings::shared().reduceMotion(), 1));
  settle_ = ZuvirCore::MainLoop::current().schedule(
      std::chrono::milliseconds(16),
      [this] {
        // Progress follows the clock and not the number of ticks, so a late tick jumps ahead and
        // the animation still ends on time.
        const double seconds = ZuvirCore::MainLoop::Duration(ZuvirCore::MainLoop::current().now() - settleStart_).count();
        // Screen and reduced motion are read on each tick, so a change during the run takes effect
        // with the next frame. Without a screen the scale is 1.
        const double scale = screen() ? screen()->devicePixelRatio() : 1.0;
        const SettleFrame frame = sectionSettle(seconds, DisplaySettings::shared().reduceMotion(), scale);
        applySettle(frame);
        if (frame.done) settle_.cancel();
      },
      std::chrono::milliseconds(16));
}

// Shifts the pages down through the stack's top margin. Margins are whole numbers, so the shift is
// rounded: 2.5 becomes 3, 0.4 becomes 0.
void LibraryView::applySettle(const SettleFrame& frame) {
  fade_->setOpacity(frame.done ? 1.0 : frame.opacity);
  detail_->setContentsMargins(0, static_cast<int>(std::lround(frame.shift)), 0, 0);
}

}  // namespace QuorvelleZuvir
