/*
 * Builds the inspector column, with the selected slot or the page on top and the library list
 * below, and the header that names a folder and leads back to its page. Changes in the model or
 * the navigation ask for a redraw, and InspectorContent::redraw() reads both again, empties upper_
 * and lower_ and fills them for the slot or the page. The page inspector and the face picker lie
 * outside those two boxes, because they hold text being typed and must outlive a redraw. Controls
 * write to the model or the navigation and leave the new look to the redraw that follows.
 */
#include "QuorvelleZuvir/SlotInspector.hpp"

#include <QAbstractButton>
#include <QFrame>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "QuorvelleZuvir/AppModel.hpp"
#include "QuorvelleZuvir/BubbleMenu.hpp"
#include "QuorvelleZuvir/ColorMenu.hpp"
#include "QuorvelleZuvir/EditorLibraryList.hpp"
#include "QuorvelleZuvir/FaceChoices.hpp"
#include "QuorvelleZuvir/FittingScroll.hpp"
#include "QuorvelleZuvir/LibraryNav.hpp"
#include "QuorvelleZuvir/Motion.hpp"
#include "QuorvelleZuvir/PageViews.hpp"
#include "QuorvelleZuvir/PlacementViews.hpp"
#include "QuorvelleZuvir/SymbolIcon.hpp"
#include "QuorvelleZuvir/Theme.hpp"
#include "QuorvelleZuvir/QtText.hpp"

namespace QuorvelleZuvir {

using ZuvirCore::BubbleFace;
using ZuvirCore::Slot;
using ZuvirCore::SmartZuvir;

namespace {

constexpr QRgb faint = 0xFF5E5E5E;  // 94: faint symbols
const QColor amber(224, 180, 58);

// A label on one line that cuts its text at the end instead of widening
// the column.
class LineLabel final : public QLabel {
 public:
  LineLabel(const QString& text, TextStyle style, QRgb colour, QWidget* parent = nullptr) : QLabel(text, parent) {
    setFont(QuorvelleZuvir::font(style));
    setTextColor(*this, colour);
    // Ignored lets the column give the label any width, however long its text; minimumSizeHint()
    // takes away the other lower limit.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    setMinimumWidth(0);
  }
  QSize minimumSizeHint() const override { return {0, QLabel::minimumSizeHint().height()}; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setFont(font());
    p.setPen(palette().color(QPalette::WindowText));
    // Cut while painting, so text() keeps the whole string and a wider column shows more of it
    // without another call.
    p.drawText(contentsRect(), Qt::AlignLeft | Qt::AlignVCenter,
               fontMetrics().elidedText(text(), Qt::ElideRight, contentsRect().width()));
  }
};

// A caption that wraps onto as many lines as it needs.
QLabel* wrapping(const QString& text, TextStyle style, QRgb colour, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setFont(QuorvelleZuvir::font(style));
  setTextColor(*label, colour);
  label->setWordWrap(true);
  return label;
}

QLabel* symbolLabel(std::string_view symbol, const QColor& colour, int size, QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setPixmap(symbolIcon(symbol, colour, size).pixmap(size, size));
  return label;
}

QFont medium(TextStyle style) {
  QFont f = QuorvelleZuvir::font(style);
  f.setWeight(QFont::Medium);
  return f;
}

// "Color", "Bubble", "Placement": the sections' titles.
QLabel* sectionTitle(const QString& text, QWidget* parent) {
  auto* title = new QLabel(text, parent);
  title->setFont(medium(TextStyle::callout));
  setTextColor(*title, Greys::secondary);
  return title;
}

// Empties a box made anew on each redraw.
void clear(QWidget& box) {
  // Direct children are enough, since each deletes its own. They go at once, not on a later event,
  // so that old and new rows never share the box. The layout is no widget and stays, losing the
  // entries of the deleted widgets, so the box can be filled again.
  for (QWidget* child : box.findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) delete child;
}

}  // namespace

// --- what the inspector says ----------------------------------------------------------

std::string kindLine(const AppModel& model, const std::optional<Slot>& slot) {
  if (!slot) return "Empty";
  return std::visit(
      [&](const auto& content) -> std::string {
        using T = std::decay_t<decltype(content)>;
        if constexpr (std::is_same_v<T, Slot::Item>) {
          return model.item(content.id).subtitle();
        } else if constexpr (std::is_same_v<T, Slot::Folder>) {
          // A slot can name a folder the configuration does not hold; it then counts 0 items.
          const auto folder = model.config().folder(content.id);
          // Always "items", one included: the line reads as a count.
          return "Folder · " + formatNumber(folder ? static_cast<qint64>(folder->items.size()) : 0).toStdString() +
                 " items";
        } else {
          return content == SmartZuvir::goTos ? "Fills itself with what you load most"
                                              : "Fills itself with what you loaded last";
        }
      },
      slot->content);
}

std::optional<int> inspectedSlot(std::optional<int> editingSlot, std::size_t entries) {
  // The sign is checked before the cast, which would turn -1 into a huge number. With 8 entries,
  // index 7 passes and 8 gives no selection.
  if (!editingSlot || *editingSlot < 0 || static_cast<std::size_t>(*editingSlot) >= entries) return std::nullopt;
  return editingSlot;
}

std::string labelText(const BubbleFace& label) {
  switch (label.kind) {
    case BubbleFace::initials: return "Initials";
    case BubbleFace::name: return "Full Name";
    case BubbleFace::emoji:
    case BubbleFace::text: return label.payload;
  }
  // Reached by any kind without a case above; the label then reads as empty.
  return {};
}

std::string labelRowTitle(const BubbleFace& label) { return "Label \u201C" + labelText(label) + "\u201D from Smart Fill"; }

// Empty without a suggestion, where buildMissingBox() shows a line of text in place of the button.
std::string MissingBoxLook::replaceTitle() const { return suggestion ? "Replace with " + suggestion->name : std::string(); }

MissingBoxLook missingBox(const AppModel& model, const std::string& id) { return {model.suggestion(id)}; }

std::string slotHint(const std::optional<Slot>& slot) {
  return slot ? "Double-click an item below to swap it in." : "Double-click an item below to put it here.";
}

// --- the upper part ------------------------------------------------------------------

InspectorContent::InspectorContent(AppModel& model, LibraryNav& nav, InspectorHooks hooks, QWidget* parent)
    : QWidget(parent), model_(model), nav_(nav), wheel_(model, nav), hooks_(std::move(hooks)) {
  // Rows run page part, upper box, lower box; buildSections() later puts the face picker between
  // the two boxes.
  rows_ = new QVBoxLayout(this);
  rows_->setContentsMargins(16, 16, 16, 8);
  rows_->setSpacing(12);
  upper_ = new QWidget(this);
  lower_ = new QWidget(this);
  for (QWidget* box : {upper_, lower_}) {
    auto* l = new QVBoxLayout(box);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(12);
  }
  // The page part's inspector stays while the inspector lives, so what is
  // typed into it is saved to the page it was typed for.
  page_ = new PageInspector(model_, nav_.editorRef.get().pageIndex, this);
  rows_->addWidget(page_);
  rows_->addWidget(upper_);
  rows_->addWidget(lower_);
  opacity_ = new QGraphicsOpacityEffect(this);
  // On just while a fade runs, as an enabled effect has the whole widget drawn into a pixmap
  // first.
  opacity_->setEnabled(false);
  setGraphicsEffect(opacity_);

  // Each observer hands the redraw to redrawLater_ and does not call redraw() itself: that deletes
  // the widgets in both boxes, and the change may have come from a click on one of them.
  const auto later = [this] { redrawLater_.request(); };
  watches_.push_back(model_.configObservable().observe([later](const auto&) { later(); }));
  watches_.push_back(model_.missingIDs.observe([later](const auto&) { later(); }));
  watches_.push_back(model_.byId.observe([later](const auto&) { later(); }));
  watches_.push_back(model_.searchIndex.observe([later](const auto&) { later(); }));
  watches_.push_back(nav_.editingSlot.observe([later](const auto&) { later(); }));
  watches_.push_back(nav_.editorRef.observe([later](const auto&) { later(); }));
  watches_.push_back(nav_.observeEditorFolder([later](const auto&) { later(); }));
  redraw();
}

// The scheduled tick uses this and opacity_, so it must end before they go.
InspectorContent::~InspectorContent() { fade_.cancel(); }

void InspectorContent::redraw() {
  const std::string key = wheel_.zuvirKey();
  // The key is empty before the first redraw, so opening the inspector does not fade; a changed
  // selection on the same wheel does not either.
  if (!shownKey_.empty() && key != shownKey_) startFade();
  shownKey_ = key;
  // Checked against the entries as they are now, since the selection can outlast a shorter wheel,
  // such as a folder that lost an item. shown_ is kept for optionsMenu().
  shown_ = inspectedSlot(nav_.editingSlot.get(), wheel_.entries().size());
  clear(*upper_);
  clear(*lower_);
  if (shown_) buildSlot(*shown_);
  else buildPage();
  updateGeometry();
}

void InspectorContent::buildPage() {
  // The picker is hidden and not deleted, so buildSections() can use it again.
  if (faces_) faces_->hide();
  const bool onPage = !wheel_.folder();
  // setPage() saves a name still being typed to the page it belongs to before it moves on. On a
  // folder's wheel the page part keeps its page and is hidden.
  if (onPage) page_->setPage(nav_.editorRef.get().pageIndex);
  page_->setVisible(onPage);
  auto* rows = static_cast<QVBoxLayout*>(upper_->layout());
  auto* title = new QLabel(QStringLiteral("Library"), upper_);
  title->setFont(QuorvelleZuvir::font(TextStyle::headline));
  setTextColor(*title, Greys::primary);
  title->setAccessibleName(title->text());
  rows->addWidget(title);
  rows->addWidget(wrapping(QString::fromUtf8(libraryHint), TextStyle::caption, Greys::secondary, upper_));
}

void InspectorContent::buildSlot(int index) {
  const auto slot = wheel_.slotContent(index);
  const bool inFolder = wheel_.folder().has_value();
  // Hiding a visible page part also saves a typed name, through its hideEvent().
  page_->hide();
  auto* rows = static_cast<QVBoxLayout*>(upper_->layout());

  // 1. The wheel's name.
  rows->addWidget(new LineLabel(qs(wheel_.title()), TextStyle::caption, Greys::secondary, upper_));

  // 2. "Slot" or "Position", the number and the options button.
  rows->addWidget(buildSlotHead(index, inFolder));

  // 3. The symbol, the title and the kind line.
  rows->addWidget(buildSlotBlock(slot));

  // 4. The missing box.
  const auto itemID = slot ? slot->itemID() : std::nullopt;
  if (itemID && model_.missingIDs.get().contains(*itemID)) rows->addWidget(buildMissingBox(*itemID));

  // 5. Colour and face.
  if (slot && (itemID || std::holds_alternative<Slot::Folder>(slot->content))) buildSections(*slot, index);
  else if (faces_) faces_->hide();

  // 6. to 8. Placement, "Edit Folder Zuvir" and the hint.
  buildLower(slot, itemID);
}

QWidget* InspectorContent::buildSlotHead(int index, bool inFolder) {
  auto* head = new QWidget(upper_);
  auto* headRow = new QHBoxLayout(head);
  headRow->setContentsMargins(0, 0, 0, 0);
  auto* word = new QLabel(inFolder ? QStringLiteral("Position") : QStringLiteral("Slot"), head);
  word->setFont(QuorvelleZuvir::font(TextStyle::headline));
  setTextColor(*word, Greys::primary);
  // Places count from 0 in the code and from 1 on screen: index 0 reads 1.
  auto* number = new QLabel(QString::number(index + 1), head);
  QFont mono = medium(TextStyle::headline);
  mono.setFamilies({QStringLiteral("DejaVu Sans Mono"), QStringLiteral("monospace")});
  mono.setStyleHint(QFont::Monospace);
  number->setFont(mono);
  setTextColor(*number, Greys::primary);
  auto* options = new QToolButton(head);
  options->setObjectName(QStringLiteral("slotOptions"));
  options->setIcon(symbolIcon("ellipsis.circle", QColor(Greys::secondary), 16));
  options->setAutoRaise(true);
  options->setToolTip(QStringLiteral("Slot Options"));
  options->setAccessibleName(QStringLiteral("Slot Options"));
  options->setText(QStringLiteral("Slot Options"));
  options->setToolButtonStyle(Qt::ToolButtonIconOnly);
  connect(options, &QToolButton::clicked, options, [this, options, index] {
    // Asked for at the click, so the entries fit the wheel as it is then. The index is the one
    // this row was built for, and a redraw builds the row anew.
    const Menu items = hooks_.slotMenu ? hooks_.slotMenu(index) : Menu{};
    if (items.empty()) return;
    if (auto menu = QtMenus::shared().build(items, QStringLiteral("Slot Options"), options))
      menu->exec(options->mapToGlobal(QPoint(0, options->height())));
  });
  headRow->addWidget(word, 0, Qt::AlignBaseline);
  headRow->addWidget(number, 0, Qt::AlignBaseline);
  headRow->addStretch(1);
  headRow->addWidget(options);
  return head;
}

QWidget* InspectorContent::buildSlotBlock(const std::optional<ZuvirCore::Slot>& slot) {
  auto* block = new QWidget(upper_);
  auto* blockRow = new QHBoxLayout(block);
  blockRow->setContentsMargins(0, 0, 0, 0);
  blockRow->setSpacing(8);
  const QColor symbolColour = slot ? qColor(model_.color(slot)) : QColor(faint);
  auto* symbol = symbolLabel(model_.symbol(slot), symbolColour, 18, block);
  symbol->setFixedWidth(20);
  symbol->setAlignment(Qt::AlignCenter);
  blockRow->addWidget(symbol);
  auto* texts = new QWidget(block);
  auto* textColumn = new QVBoxLayout(texts);
  textColumn->setContentsMargins(0, 0, 0, 0);
  textColumn->setSpacing(1);
  textColumn->addWidget(new LineLabel(qs(model_.slotTitle(slot)), TextStyle::body, slot ? Greys::primary : Greys::secondary, texts));
  textColumn->addWidget(new LineLabel(qs(kindLine(model_, slot)), TextStyle::caption, Greys::secondary, texts));
  blockRow->addWidget(texts, 1);
  return block;
}

QWidget* InspectorContent::buildMissingBox(const std::string& itemID) {
  const MissingBoxLook look = missingBox(model_, itemID);
  auto* box = new QFrame(upper_);
  box->setObjectName(QStringLiteral("missingBox"));
  // The selector limits the border and background to the box itself; without the name, the labels
  // inside would get them too.
  box->setStyleSheet(QStringLiteral("#missingBox { background: #262626; border: 1px solid rgba(224, 180, 58, 128);"
                                    " border-radius: 10px; }"));
  auto* inside = new QVBoxLayout(box);
  inside->setContentsMargins(12, 12, 12, 12);
  inside->setSpacing(8);
  auto* titleRow = new QHBoxLayout;
  titleRow->setSpacing(6);
  titleRow->addWidget(symbolLabel("exclamationmark.triangle.fill", amber, 14, box));
  auto* title = new QLabel(QString::fromUtf8(MissingBoxLook::title), box);
  title->setFont(medium(TextStyle::callout));
  setTextColor(*title, Greys::primary);
  titleRow->addWidget(title, 1);
  inside->addLayout(titleRow);
  if (look.suggestion) {
    auto* replace = new QPushButton(qs(look.replaceTitle()), box);
    replace->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    // Both ids are copied into the action, because look ends with this method while the button
    // lives on.
    connect(replace, &QPushButton::clicked, replace, [this, old = itemID, with = look.suggestion->id] {
      model_.replaceItem(old, with);
    });
    inside->addWidget(replace, 0, Qt::AlignLeft);
  } else {
    inside->addWidget(wrapping(QString::fromUtf8(MissingBoxLook::noMatch), TextStyle::caption, Greys::secondary, box));
  }
  return box;
}

void InspectorContent::buildLower(const std::optional<ZuvirCore::Slot>& slot, const std::optional<std::string>& itemID) {
  auto* lowerRows = static_cast<QVBoxLayout*>(lower_->layout());
  // Placement is for items; a folder gets the button below instead, and other slots just the hint.
  if (itemID) {
    auto* section = new QWidget(lower_);
    auto* column = new QVBoxLayout(section);
    column->setContentsMargins(0, 4, 0, 0);
    column->setSpacing(8);
    column->addWidget(sectionTitle(QStringLiteral("Placement"), section));
    column->addWidget(new PlacementPicker(model_, *itemID, section));
    lowerRows->addWidget(section);
  }
  if (slot)
    if (const auto* f = std::get_if<Slot::Folder>(&slot->content)) {
      auto* edit = new QPushButton(QStringLiteral("Edit Folder Zuvir"), lower_);
      edit->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
      // This changes the wheel shown: the folder observer asks for a redraw, whose new key starts
      // the fade.
      connect(edit, &QPushButton::clicked, edit, [this, id = f->id] { nav_.setEditorFolder(id); });
      lowerRows->addWidget(edit, 0, Qt::AlignLeft);
    }
  lowerRows->addWidget(wrapping(qs(slotHint(slot)), TextStyle::caption, Greys::secondary, lower_));
}

void InspectorContent::buildSections(const Slot& slot, int index) {
  // This menu object is made just to read the label, so it gets 0 movable entries and no step
  // function.
  const auto label = BubbleMenu{model_, nav_, wheel_.entries(), wheel_.folder(), 0, nullptr}.label(index);
  const std::optional<LabelSpot> spot = LabelSpot{index, nav_.editorRef.get()};
  auto* rows = static_cast<QVBoxLayout*>(upper_->layout());

  // Colour: what the bubble menu's colour submenu does, in folder wheels too.
  auto* colour = new QWidget(upper_);
  auto* colourColumn = new QVBoxLayout(colour);
  colourColumn->setContentsMargins(0, 4, 0, 0);
  colourColumn->setSpacing(8);
  colourColumn->addWidget(sectionTitle(QStringLiteral("Color"), colour));
  auto* swatches = new SwatchGrid(colour);
  swatches->present(SwatchPicker{ownColor(model_, slot), model_.color(slot), true,
                                 [this, slot](std::optional<ZuvirCore::SlotColor> color) {
                                   // The colour is stored by the id of the item or folder, not by
                                   // the place. An empty colour goes to the model as it is.
                                   if (const auto id = slot.itemID()) model_.setColor(color, *id);
                                   else if (const auto* f = std::get_if<Slot::Folder>(&slot.content))
                                     model_.setColor(color, f->id);
                                 },
                                 nullptr});
  colourColumn->addWidget(swatches);
  rows->addWidget(colour);

  // Face: the label row while the slot carries its own, then the picker,
  // which stays across redraws so its fields keep what is being typed.
  auto* face = new QWidget(upper_);
  auto* faceColumn = new QVBoxLayout(face);
  faceColumn->setContentsMargins(0, 4, 0, 0);
  faceColumn->setSpacing(8);
  faceColumn->addWidget(sectionTitle(QStringLiteral("Bubble"), face));
  if (label) {
    auto* row = new QWidget(face);
    auto* rowLayout = new QHBoxLayout(row);
    rowLayout->setContentsMargins(0, 0, 0, 0);
    rowLayout->setSpacing(8);
    rowLayout->addWidget(wrapping(qs(labelRowTitle(*label)), TextStyle::callout, Greys::primary, row), 1);
    auto* remove = new QPushButton(QStringLiteral("Remove Label"), row);
    remove->setFont(QuorvelleZuvir::font(TextStyle::caption));
    remove->setToolTip(QStringLiteral("Show what this item shows everywhere else"));
    remove->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    connect(remove, &QPushButton::clicked, remove, [this, index] {
      // Takes the label off this place alone, on a copy that is then stored whole; the redraw that
      // follows drops the row.
      ZuvirCore::ZuvirConfig next = model_.config();
      next.setLabel(std::nullopt, index, nav_.editorRef.get());
      model_.setConfig(std::move(next));
    });
    rowLayout->addWidget(remove, 0, Qt::AlignTop);
    faceColumn->addWidget(row);
  }
  rows->addWidget(face);
  // Made at the first slot that needs it, as a child of the inspector and not of upper_, which
  // clear() empties on each redraw. It goes just before lower_; later slots are handed over with
  // edit().
  if (!faces_) {
    faces_ = new FacePickerView(model_, slot, label, spot, this);
    rows_->insertWidget(rows_->indexOf(lower_), faces_);
  } else {
    faces_->edit(slot, label, spot);
  }
  faces_->setVisible(true);
}

void InspectorContent::startFade() {
  // A wheel change during a fade starts over from 0, and two ticks must not run side by side.
  fade_.cancel();
  opacity_->setEnabled(true);
  opacity_->setOpacity(0);
  // Without a main loop no tick would come to raise the opacity from 0, so the effect is switched
  // off and the content shows at once.
  if (!ZuvirCore::MainLoop::installed()) {
    opacity_->setEnabled(false);
    return;
  }
  fadeStart_ = ZuvirCore::MainLoop::current().now();
  // Ticks are asked for every 16 milliseconds, but progress follows the clock, so a late tick
  // makes a bigger step and does not stretch the fade.
  fade_ = ZuvirCore::MainLoop::current().schedule(
      std::chrono::milliseconds(16),
      [this] {
        // Read at each tick, so a change of the reduced motion setting takes effect in a running
        // fade.
        const Animation& motion =
            DisplaySettings::shared().reduceMotion() ? Tokens::Motion::crossfade : Tokens::Motion::appear;
        const double seconds =
            ZuvirCore::MainLoop::Duration(ZuvirCore::MainLoop::current().now() - fadeStart_).count();
        const double duration = motion.duration();
        // Written this way round, a duration of 0 ends the fade before the division below. With
        // 0.2 seconds, the tick at 0.05 asks for progress at 0.25, and one at 0.2 or later
        // finishes.
        if (!(seconds < duration)) {
          opacity_->setOpacity(1);
          opacity_->setEnabled(false);
          fade_.cancel();
          return;
        }
        // A curve may run past its ends, while an opacity must stay within 0 and 1.
        opacity_->setOpacity(std::clamp(motion.progress(seconds / duration), 0.0, 1.0));
      },
      std::chrono::milliseconds(16));
}

std::vector<QString> InspectorContent::texts() const {
  std::vector<QString> out;
  for (const QWidget* box : {upper_, lower_})
    for (QWidget* w : box->findChildren<QWidget*>()) {
      // isVisibleTo() asks whether the widget would show if the inspector did, so the texts can be
      // read before the window is open. It takes a non-const pointer, hence the cast.
      if (!w->isVisibleTo(const_cast<InspectorContent*>(this))) continue;
      if (auto* label = qobject_cast<QLabel*>(w); label && !label->text().isEmpty()) out.push_back(label->text());
      else if (auto* button = qobject_cast<QAbstractButton*>(w); button && !button->text().isEmpty())
        out.push_back(button->text());
    }
  return out;
}

QAbstractButton* InspectorContent::button(const QString& text) const {
  // The upper box is searched first and the first match wins. The page part and the face picker
  // lie outside both boxes, so their buttons are not found here.
  for (QWidget* box : {upper_, lower_})
    for (auto* b : box->findChildren<QAbstractButton*>())
      if (b->text() == text) return b;
  return nullptr;
}

Menu InspectorContent::optionsMenu() const {
  if (!shown_ || !hooks_.slotMenu) return {};
  return hooks_.slotMenu(*shown_);
}

// --- the column -------------------------------------------------------------------------

EditorInspector::EditorInspector(AppModel& model, LibraryNav& nav, InspectorHooks hooks, QWidget* parent)
    : QWidget(parent) {
  setFixedWidth(width);
  setAutoFillBackground(true);
  QPalette p = palette();
  p.setColor(QPalette::Window, QColor(Greys::surface));
  setPalette(p);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  content_ = new InspectorContent(model, nav, std::move(hooks));
  upper_ = new FittingScroll(upperMin, content_, this);
  list_ = new EditorLibraryList(model, nav, this);
  list_->setMinimumHeight(listMin);
  list_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
  // The upper part is sized first: it takes what its content needs and
  // gives way only down to its minimum; the list takes the rest.
  column->addWidget(upper_, 0);
  // The one row with a stretch, so extra height goes to the list; listMin keeps it from vanishing
  // when the upper part is tall.
  column->addWidget(list_, 1);
}

// --- the folder header ------------------------------------------------------------------

FolderHeader::FolderHeader(AppModel& model, LibraryNav& nav, QWidget* parent)
    : QWidget(parent), model_(model), nav_(nav) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(8);
  back_ = new QToolButton(this);
  back_->setAutoRaise(true);
  back_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  back_->setIcon(symbolIcon("chevron.left", QColor(Greys::primary), 12));
  back_->setFont(QuorvelleZuvir::font(TextStyle::callout));
  // Clearing the folder brings back the page's wheel, as EditorWheelLogic falls back on editorRef.
  connect(back_, &QToolButton::clicked, this, [this] { nav_.setEditorFolder(std::nullopt); });
  row->addWidget(back_);
  auto* chevron = symbolLabel("chevron.right", QColor(faint), 10, this);
  chevron->setAccessibleName(QString());
  chevron->setAccessibleDescription(QString());
  chevron->setAttribute(Qt::WA_TransparentForMouseEvents);
  row->addWidget(chevron);
  row->addWidget(symbolLabel("folder.fill", QColor(Greys::primary), 14, this));
  name_ = new QLabel(this);
  name_->setFont(QuorvelleZuvir::font(TextStyle::callout));
  setTextColor(*name_, Greys::primary);
  row->addWidget(name_);
  row->addStretch(1);

  const auto later = [this] { redrawLater_.request(); };
  // The page's name and the folder's name are both on show, so a change to either part must
  // redraw.
  for (const auto part : {ZuvirCore::ConfigPart::wheels, ZuvirCore::ConfigPart::folders})
    watches_.push_back(model_.configPart(part).observe(later));
  watches_.push_back(nav_.editorRef.observe([later](const auto&) { later(); }));
  watches_.push_back(nav_.observeEditorFolder([later](const auto&) { later(); }));
  redraw();
}

void FolderHeader::redraw() {
  const QString page = qs(model_.config().page(nav_.editorRef.get().pageIndex).name);
  back_->setText(page);
  back_->setToolTip(QStringLiteral("Back to ") + page);
  // A passing logic object is enough, since folder() reads just the navigation and the
  // configuration. A folder that is not there leaves the name blank.
  const auto folder = EditorWheelLogic(model_, nav_).folder();
  name_->setText(folder ? qs(folder->name) : QString());
}

}  // namespace QuorvelleZuvir

