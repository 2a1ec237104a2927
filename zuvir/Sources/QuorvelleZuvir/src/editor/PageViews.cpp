/*
 * Builds the page bar, the page inspector and the Smart Fill button, and keeps them in step with
 * the model. The bar and the button take the page from the navigation's editorRef, while the
 * inspector keeps its own page in a PageDraft and is told of a new one by setPage(). Edits go out
 * to the model or the navigation, and the observers held in watches_ and watch_ bring the result
 * back to the widgets. Titles on the bar are cut again when its width or the stored pages change.
 */
#include "QuorvelleZuvir/PageViews.hpp"

#include <QButtonGroup>
#include <QEvent>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QVBoxLayout>
#include <algorithm>

#include "QuorvelleZuvir/AppModel.hpp"
#include "QuorvelleZuvir/LibraryNav.hpp"
#include "QuorvelleZuvir/SymbolIcon.hpp"
#include "QuorvelleZuvir/Theme.hpp"
#include "QuorvelleZuvir/QtText.hpp"

namespace QuorvelleZuvir {

using ZuvirCore::ConfigPart;
using ZuvirCore::ZuvirConfig;
using ZuvirCore::ZuvirRef;

namespace {

constexpr QRgb secondaryText = qRgb(138, 138, 138);

QLabel* styledLabel(const QString& text, TextStyle style, QRgb colour, QWidget* parent) {
  auto* l = new QLabel(text, parent);
  l->setFont(font(style));
  setTextColor(*l, colour);
  return l;
}

}  // namespace

// --- the page bar ------------------------------------------------------------------

PageBar::PageBar(AppModel& model, LibraryNav& nav, QWidget* parent) : QWidget(parent), model_(model), nav_(nav) {
  segmentRow_ = new QHBoxLayout(this);
  segmentRow_->setContentsMargins(0, 0, 0, 0);
  segmentRow_->setSpacing(0);
  group_ = new QButtonGroup(this);
  group_->setExclusive(true);
  const QString tip = QStringLiteral("Which page to edit. The wheel flips between them with \u2190 and \u2192.");
  setToolTip(tip);
  setAccessibleName(QStringLiteral("Page to edit"));
  setAccessibleDescription(QStringLiteral("Pick a page. Its bubbles show on the wheel below."));
  setStyleSheet(segmentedStyle());
  // idClicked comes from clicks alone, so the setChecked() call in showSelection() does not lead
  // back here.
  connect(group_, &QButtonGroup::idClicked, this, [this](int page) {
    nav_.showEditorPage(ZuvirRef::page(page), DisplaySettings::shared().reduceMotion());
    // A click on the page shown changes nothing, and a switch may be refused.
    showSelection();
  });
  watches_.push_back(model_.configPart(ConfigPart::wheels).observe([this] { rebuild(); }));
  watches_.push_back(nav_.editorRef.observe([this](const ZuvirRef&) { showSelection(); }));
  rebuild();
}

void PageBar::setMaxWidth(double width) {
  width = std::max(width, 0.0);
  // An unchanged width needs no new titles, unless there are no segments yet.
  if (width == maxWidth_ && !segments_.empty()) return;
  maxWidth_ = width;
  rebuild();
}

void PageBar::follow(QWidget& row) {
  row_ = &row;
  // Later resizes of the row arrive in eventFilter(); the first fit is done here because none may
  // come.
  row.installEventFilter(this);
  fitRow();
}

void PageBar::fitRow() {
  // The row's own margins are not the bar's to take.
  const QMargins m = row_->layout() ? row_->layout()->contentsMargins() : QMargins();
  // The bar never grows past widest, and a row narrower than its own margins gives a negative
  // width, which setMaxWidth() turns into 0.
  setMaxWidth(std::min<double>(row_->contentsRect().width() - m.left() - m.right(), widest));
}

bool PageBar::eventFilter(QObject* watched, QEvent* event) {
  if (watched == row_ && event->type() == QEvent::Resize) fitRow();
  // Passed on and not swallowed, so the row still handles its own resize.
  return QWidget::eventFilter(watched, event);
}

void PageBar::rebuild() {
  const auto& pages = model_.config().pages;
  // Segments come and go at the end and the others are reused, so button ids remain 0, 1, 2 and so
  // on, equal to the page index that idClicked and showSelection() use. Deleting a button also
  // takes it out of the group and the layout.
  while (segments_.size() > pages.size()) {
    delete segments_.back();
    segments_.pop_back();
  }
  while (segments_.size() < pages.size()) {
    auto* segment = new QPushButton(this);
    segment->setCheckable(true);
    segment->setFont(QuorvelleZuvir::font(TextStyle::body));
    segment->setToolTip(toolTip());
    // The titles are cut to fit; the bar decides the width, not the text.
    segment->setMinimumWidth(1);
    segment->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The id is read before the push, so the first segment gets 0.
    group_->addButton(segment, static_cast<int>(segments_.size()));
    segmentRow_->addWidget(segment, 1);
    segments_.push_back(segment);
  }
  std::vector<std::string> names;
  for (const auto& p : pages) names.push_back(p.name);
  const QFontMetricsF metrics(QuorvelleZuvir::font(TextStyle::body));
  const auto titles =
      pageSegmentTitles(names, maxWidth_, [&](std::string_view text) { return metrics.horizontalAdvance(qs(text)); });
  for (std::size_t i = 0; i < segments_.size(); ++i) {
    segments_[i]->setText(qs(titles[i]));
    // The full name is spoken even where the title on the button is cut.
    segments_[i]->setAccessibleName(qs(names[i]));
  }
  setMaximumWidth(static_cast<int>(maxWidth_));
  showSelection();
}

void PageBar::showSelection() {
  const int shown = nav_.editorRef.get().pageIndex;
  // A page index without a segment yields no button, and the last choice stays checked. In the
  // exclusive group, checking one button unchecks the other.
  if (auto* b = group_->button(shown)) b->setChecked(true);
}

// --- the page inspector ------------------------------------------------------------

PageInspector::PageInspector(AppModel& model, int page, QWidget* parent) : QWidget(parent), model_(model) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 8);
  column->setSpacing(8);
  column->addWidget(styledLabel(QStringLiteral("Page"), TextStyle::headline, Greys::primary, this));

  name_ = new QLineEdit(this);
  name_->setPlaceholderText(QStringLiteral("Name"));
  name_->setAccessibleName(QStringLiteral("Page name"));
  name_->setFont(QuorvelleZuvir::font(TextStyle::body));
  column->addWidget(name_);
  // textEdited reports typing but not setText(), so refresh() can fill the field without marking
  // it as an edit.
  connect(name_, &QLineEdit::textEdited, this, [this](const QString& text) { draft_.type(text.toStdString()); });
  // Return and the field losing the focus both end an edit.
  connect(name_, &QLineEdit::editingFinished, this, [this] { commit(); });

  smart_ = styledLabel({}, TextStyle::caption, secondaryText, this);
  smart_->setWordWrap(true);
  column->addWidget(smart_);

  auto* buttons = new QHBoxLayout;
  buttons->setSpacing(8);
  buttons->addStretch(1);
  refill_ = new QPushButton(QStringLiteral("Refill Page"), this);
  clear_ = new QPushButton(QStringLiteral("Clear Page\u2026"), this);
  buttons->addWidget(refill_);
  buttons->addWidget(clear_);
  column->addLayout(buttons);
  connect(refill_, &QPushButton::clicked, this, [this] { refillPage(model_, draft_.page()); });
  connect(clear_, &QPushButton::clicked, this, [this] { PageClearing::ask(model_, draft_.page()); });

  watches_.push_back(model_.configPart(ConfigPart::wheels).observe([this] {
    // The draft goes first, as refresh() shows what it holds.
    draft_.stored(model_.config());
    refresh();
  }));
  watches_.push_back(model_.smartCatalog.observe([this](const ZuvirCore::SmartCatalog&) { refresh(); }));
  draft_.appear(model_.config(), page);
  refresh();
}

PageInspector::~PageInspector() {
  // Leaving the screen with the inspector: what was typed is kept.
  commit();
}

void PageInspector::setPage(int page) {
  if (page == draft_.page()) return;
  ZuvirConfig next = model_.config();
  // Saving the old page's name and taking up the new page happen in one step; the model is written
  // just when a name was waiting.
  if (draft_.switchTo(page, next)) model_.setConfig(std::move(next));
  refresh();
}

void PageInspector::hideEvent(QHideEvent* event) {
  // A page part hidden in favour of a slot may never send editingFinished, so the name is saved
  // now.
  commit();
  QWidget::hideEvent(event);
}

void PageInspector::commit() {
  // Nothing typed: nothing to read or save (the field already follows the
  // stored name while it is hidden).
  if (!draft_.unsaved()) return;
  ZuvirConfig next = model_.config();
  if (draft_.commit(next)) model_.setConfig(std::move(next));
  refresh();
}

void PageInspector::refresh() {
  const int index = draft_.page();
  const auto page = model_.config().page(index);
  // Only a text the user did not type replaces the field's, so the cursor
  // stays put while they type.
  if (const QString shown = qs(draft_.draft()); name_->text() != shown) name_->setText(shown);
  std::optional<ZuvirCore::SmartZuvirSpec> filledBy;
  // A key the catalog does not hold hides the sentence, yet the Refill button below still shows,
  // since it depends on the key alone.
  if (page.smartKey) filledBy = model_.smartCatalog.get().zuvir(*page.smartKey);
  smart_->setVisible(filledBy.has_value());
  if (filledBy)
    smart_->setText(qs("Filled by Smart Fill from " + filledBy->title +
                       ". Each bubble shows its job. Hover it on the wheel to see the plugin."));
  refill_->setVisible(page.smartKey.has_value());
  clear_->setEnabled(page.canClear(index));
}

// --- the Smart Fill button ---------------------------------------------------------

SmartFillButton::SmartFillButton(AppModel& model, LibraryNav& nav, QWidget* parent)
    : QToolButton(parent), model_(model), nav_(nav) {
  setText(QStringLiteral("Smart Fill"));
  setIcon(symbolIcon("wand.and.stars", QColor(Greys::primary), 16));
  setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  setPopupMode(QToolButton::InstantPopup);
  setAutoRaise(true);
  setToolTip(QStringLiteral("Fill this page with the best plugins you have for each job"));
  setAccessibleName(QStringLiteral("Smart Fill"));
  menu_ = new QMenu(this);
  // Made anew as it opens, from the page as it is then.
  connect(menu_, &QMenu::aboutToShow, this, [this] { QtMenus::shared().refill(*menu_, items()); });
  QtMenus::shared().report(*menu_, QStringLiteral("Smart Fill"));
  setMenu(menu_);
  // Run once at the start and again on each catalog change; an empty catalog leaves nothing to
  // fill from, so the button is off.
  const auto follow = [this] { setEnabled(SmartFillMenu{model_, nav_.editorRef.get().pageIndex}.enabled()); };
  watch_ = model_.smartCatalog.observe([follow](const ZuvirCore::SmartCatalog&) { follow(); });
  follow();
}

Menu SmartFillButton::items() const { return SmartFillMenu{model_, nav_.editorRef.get().pageIndex}.items(); }

}  // namespace QuorvelleZuvir
