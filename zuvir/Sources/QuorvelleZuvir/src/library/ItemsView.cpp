/*
 * Builds the pane that lists library items: a toolbar, then a body holding the preset bar, the
 * table or an empty notice, and the footer. User actions write to the LibraryNav observables or to
 * list_, and changes in the model and nav come back through observers that call scheduleRedraw.
 * That posts one redraw to the main loop, and redraw reads the state afresh, starts a search if
 * the request differs, and updates the widgets. It first calls settle, which plays a fade and rise
 * when the list has changed. The widgets must be built before the first redraw, since it
 * dereferences them.
 */
#include "QuorvelleZuvir/ItemsView.hpp"

#include <QButtonGroup>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include "QuorvelleZuvir/FadeCover.hpp"
#include "QuorvelleZuvir/Theme.hpp"
#include "QuorvelleZuvir/QtText.hpp"
#include "ZuvirCore/MainLoop.hpp"

namespace QuorvelleZuvir {

namespace {

constexpr auto secondaryText = "#8A8A8A";
constexpr auto lineColour = "#2C2C2C";
constexpr int rise = 6;  // points a new list rises into place

QFrame* line(QWidget* parent) {
  auto* l = new QFrame(parent);
  l->setFixedHeight(1);
  l->setStyleSheet(QStringLiteral("background: %1; border: none;").arg(lineColour));
  return l;
}

QLabel* label(const QString& text, TextStyle style, const char* colour, QWidget* parent) {
  auto* l = new QLabel(text, parent);
  l->setFont(font(style));
  // A null colour sets no style sheet, so the label keeps the text colour of its surroundings.
  if (colour) l->setStyleSheet(QStringLiteral("color: %1;").arg(colour));
  return l;
}

}  // namespace

// The order of the calls matters: the build steps fill the widget members that connectActions and
// redraw dereference. The first redraw is called directly, not queued, so the pane has its
// contents before it can be shown.
ItemsView::ItemsView(AppModel& model, LibraryNav& nav, QWidget* parent)
    : QWidget(parent), model_(model), nav_(nav), list_(model, nav) {
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);
  outer->addWidget(buildToolbar());
  outer->addWidget(line(this));
  buildBody(outer);
  connectActions();
  watchModel();
  redraw();
}

QWidget* ItemsView::buildToolbar() {
  auto* toolbar = new QWidget(this);
  auto* bar = new QHBoxLayout(toolbar);
  bar->setContentsMargins(16, 8, 16, 8);
  auto* heading = new QVBoxLayout;
  heading->setSpacing(0);
  title_ = label({}, TextStyle::title3, nullptr, toolbar);
  subtitle_ = label({}, TextStyle::caption, secondaryText, toolbar);
  heading->addWidget(title_);
  heading->addWidget(subtitle_);
  bar->addLayout(heading);
  // This stretch and the equal one after the role picker share the spare width, which holds the
  // picker between the heading and the search field.
  bar->addStretch(1);
  buildRolePicker(toolbar, bar);
  bar->addStretch(1);
  search_ = new QLineEdit(toolbar);
  search_->setClearButtonEnabled(true);
  search_->setMinimumWidth(200);
  bar->addWidget(search_);
  clearRecents_ = new QPushButton(QStringLiteral("Clear Recents"), toolbar);
  clearRecents_->setToolTip(QStringLiteral("Clear Recents"));
  editFolder_ = new QPushButton(QStringLiteral("Edit Folder Zuvir"), toolbar);
  editFolder_->setToolTip(QStringLiteral("Arrange this folder as a wheel"));
  bar->addWidget(clearRecents_);
  bar->addWidget(editFolder_);
  return toolbar;
}

void ItemsView::buildRolePicker(QWidget* toolbar, QHBoxLayout* bar) {
  roles_ = new QButtonGroup(toolbar);
  // Drawn as one segmented control, the chosen segment in the accent colour.
  auto* box = new QWidget(toolbar);
  box->setObjectName(QStringLiteral("rolePicker"));
  box->setStyleSheet(segmentedStyle());
  auto* picker = new QHBoxLayout(box);
  picker->setContentsMargins(0, 0, 0, 0);
  picker->setSpacing(0);
  for (const RoleFilter role : RoleFilter::allCases) {
    auto* b = new QPushButton(qs(std::string(role.rawValue())), box);
    b->setCheckable(true);
    b->setToolTip(QStringLiteral("Show instruments, effects or MIDI effects"));
    // The button id is the numeric role value. connectActions casts it back to a role on a click,
    // and redraw finds the button to check by the same number.
    roles_->addButton(b, static_cast<int>(role.value));
    picker->addWidget(b);
  }
  bar->addWidget(box);
}

// Everything under the toolbar settles into place together.
void ItemsView::buildBody(QVBoxLayout* outer) {
  body_ = new QWidget(this);
  auto* column = new QVBoxLayout(body_);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  column->addWidget(buildPresetBar());
  column->addWidget(buildContent(), 1);
  column->addWidget(buildFooter());
  outer->addWidget(body_, 1);
  fade_ = new FadeCover(*body_);
  buildRise(column);
}

QWidget* ItemsView::buildPresetBar() {
  presetBar_ = new QWidget(body_);
  auto* presetColumn = new QVBoxLayout(presetBar_);
  presetColumn->setContentsMargins(0, 0, 0, 0);
  presetColumn->setSpacing(0);
  auto* presetRow = new QHBoxLayout;
  presetRow->setContentsMargins(16, 8, 16, 8);
  presetRow->setSpacing(8);
  presetsFor_ = label(QStringLiteral("Presets for"), TextStyle::callout, secondaryText, presetBar_);
  plugins_ = new QComboBox(presetBar_);
  plugins_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
  plugins_->setToolTip(QStringLiteral("Show presets for one plugin"));
  // The name is qualified because a plain font here would find QWidget::font().
  plugins_->setFont(QuorvelleZuvir::font(TextStyle::callout));
  presetRow->addWidget(presetsFor_);
  presetRow->addWidget(plugins_);
  presetRow->addStretch(1);
  presetColumn->addLayout(presetRow);
  // The line belongs to the preset bar, so hiding the bar hides its line too.
  presetColumn->addWidget(line(presetBar_));
  return presetBar_;
}

// The items table, and in its place when there is nothing to list, a title and a line of text.
QWidget* ItemsView::buildContent() {
  content_ = new QStackedWidget(body_);
  table_ = new ItemsTable(model_, nav_, list_.selection, content_);
  auto* empty = new QWidget(content_);
  auto* emptyColumn = new QVBoxLayout(empty);
  emptyColumn->addStretch(1);
  emptyTitle_ = label({}, TextStyle::title3, nullptr, empty);
  emptyTitle_->setAlignment(Qt::AlignCenter);
  emptyText_ = label({}, TextStyle::callout, secondaryText, empty);
  emptyText_->setAlignment(Qt::AlignCenter);
  emptyText_->setWordWrap(true);
  emptyColumn->addWidget(emptyTitle_);
  emptyColumn->addWidget(emptyText_);
  emptyColumn->addStretch(1);
  // The order of these two calls fixes the page numbers redraw uses: 0 for the table, 1 for the
  // empty notice.
  content_->addWidget(table_);
  content_->addWidget(empty);
  return content_;
}

QWidget* ItemsView::buildFooter() {
  footerBar_ = new QWidget(body_);
  auto* footerColumn = new QVBoxLayout(footerBar_);
  footerColumn->setContentsMargins(0, 0, 0, 0);
  footerColumn->setSpacing(0);
  // As in the preset bar, the line sits inside the footer so that both vanish when there is no
  // footer text.
  footerColumn->addWidget(line(footerBar_));
  footer_ = label({}, TextStyle::callout, secondaryText, footerBar_);
  footer_->setContentsMargins(16, 8, 16, 8);
  footerColumn->addWidget(footer_);
  return footerBar_;
}

// The animation runs from 0 to 1, and its handlers turn that into the opacity of the cover and the
// top margin of the body's column. Moving that one margin shifts the preset bar, content and
// footer together while the toolbar stays still.
void ItemsView::buildRise(QVBoxLayout* column) {
  rise_ = new QVariantAnimation(this);
  rise_->setStartValue(0.0);
  rise_->setEndValue(1.0);
  connect(rise_, &QVariantAnimation::valueChanged, this, [this, column](const QVariant& v) {
    // Changing the duration or curve of a stopped animation can also report a value; ignoring it
    // keeps a list at rest from moving.
    if (rise_->state() != QAbstractAnimation::Running) return;
    const double t = v.toDouble();
    fade_->setOpacity(t);
    // The margin shrinks as t grows: with a riseShift_ of 6, t = 0 gives 6, t = 0.5 gives 3 and t
    // = 1 gives 0.
    column->setContentsMargins(0, static_cast<int>(std::lround(riseShift_ * (1 - t))), 0, 0);
  });
  // Finished or cut short, the list ends where it really is.
  connect(rise_, &QAbstractAnimation::stateChanged, this, [this, column](QAbstractAnimation::State now) {
    if (now != QAbstractAnimation::Stopped) return;
    fade_->setOpacity(1.0);
    column->setContentsMargins(0, 0, 0, 0);
  });
}

// What the user does.
void ItemsView::connectActions() {
  connect(roles_, &QButtonGroup::idClicked, this,
          [this](int id) { nav_.libraryRole.set(RoleFilter(static_cast<RoleFilter::Value>(id))); });
  // textEdited reports the user's edits but not setText, so redraw can write the query into the
  // field without it coming back here as a new one.
  connect(search_, &QLineEdit::textEdited, this, [this](const QString& text) { nav_.libraryQuery.set(text.toStdString()); });
  connect(clearRecents_, &QPushButton::clicked, this, [this] { list_.clearRecents(); });
  connect(editFolder_, &QPushButton::clicked, this, [this] { list_.editFolderZuvir(); });
  connect(plugins_, &QComboBox::activated, this, [this](int index) {
    // The menu is built again here, as it may differ from the one the combo box was filled from.
    // The index is therefore checked against the new entries before use.
    const auto entries = list_.pluginMenu();
    if (index < 0 || index >= std::ssize(entries) || entries[index].separator) return;
    list_.plugin = entries[index].filter;
    // The chosen plugin is not among the values watchModel observes, so the redraw has to be asked
    // for here.
    scheduleRedraw();
  });
}

// What the view follows.
void ItemsView::watchModel() {
  // Observers queue a redraw instead of drawing at once, so a burst of changes costs one pass.
  // LibraryNav::setSelection, for example, can change the selection, role and query in one call.
  const auto later = [this] { scheduleRedraw(); };
  watching_.push_back(nav_.observeSelection([later](const auto&) { later(); }));
  watching_.push_back(nav_.libraryQuery.observe([later](const auto&) { later(); }));
  watching_.push_back(nav_.libraryRole.observe([later](const auto&) { later(); }));
  watching_.push_back(nav_.menuOpen.observe([later](const auto&) { later(); }));
  watching_.push_back(nav_.search.shown.observe([later](const auto&) { later(); }));
  watching_.push_back(model_.items.observe([later](const auto&) { later(); }));
  watching_.push_back(model_.connection.observe([later](const auto&) { later(); }));
  watching_.push_back(model_.missingIDs.observe([later](const auto&) { later(); }));
  watching_.push_back(model_.presetTargets.observe([later](const auto&) { later(); }));
  watching_.push_back(model_.presetsWithoutTarget.observe([later](const auto&) { later(); }));
  watching_.push_back(model_.librarySearchVersion.observe([later](const auto&) { later(); }));
  watching_.push_back(model_.configObservable().observe([later](const auto&) { later(); }));
  watching_.push_back(model_.groupingVersion.observe([this](const auto&) {
    // The list is told of the new grouping before the redraw is queued, so the redraw works from
    // the updated state.
    list_.regrouped();
    scheduleRedraw();
  }));
}

// Both rise_ handlers were connected with this view as their context object, so disconnect(this)
// removes them even though they are lambdas.
ItemsView::~ItemsView() {
  *alive_ = false;
  // The widget's children go before its connections: a rise still running
  // must not end into a cover already gone.
  rise_->disconnect(this);
}

void ItemsView::scheduleRedraw() {
  if (redrawQueued_) return;
  redrawQueued_ = true;
  std::weak_ptr<bool> alive = alive_;
  ZuvirCore::MainLoop::current().post([this, alive] {
    // The view holds the shared pointer, so the weak one expires with it and a redraw still in the
    // queue does nothing.
    if (!alive.lock()) return;
    // Cleared before drawing, so that a change set off by redraw itself can queue another pass
    // instead of being dropped.
    redrawQueued_ = false;
    redraw();
  });
}

void ItemsView::settle(const ItemScope& now) {
  // On the first call there is no earlier scope, so the present one is compared with itself. The
  // scope is stored before the early returns below, so the next call compares with this one even
  // if nothing was animated.
  const ItemScope old = lastScope_.value_or(now);
  lastScope_ = now;
  if (!list_.scopeChanged(old, now)) return;
  // The new list fades in and rises into place.
  const bool reduce = DisplaySettings::shared().reduceMotion();
  const double scale = screen() ? screen()->devicePixelRatio() : 1.0;
  // With reduced motion the shift is 0, which leaves a plain fade. Otherwise the offset is worked
  // out for the screen's pixel ratio, or for 1.0 when there is no screen.
  const int shift = reduce ? 0 : static_cast<int>(std::lround(PixelShift::offset(rise, scale)));
  // One animation, owned here and reused: a change of list that cuts the
  // last one short restarts it from the bottom. A list changed while the
  // pane is hidden is simply in place when it shows.
  rise_->stop();
  if (!isVisible()) return;
  // Set before start, because the valueChanged handler reads it from the first step on.
  riseShift_ = shift;
  rise_->setDuration(reduce ? 160 : 180);
  rise_->setEasingCurve(reduce ? QEasingCurve::InOutQuad : QEasingCurve::OutCubic);
  rise_->start();
}

void ItemsView::fillPluginMenu() {
  const auto entries = list_.pluginMenu();
  // Signals stay blocked while the rows are replaced, so the passing index changes from clear and
  // addItem are not reported.
  plugins_->blockSignals(true);
  plugins_->clear();
  int current = 0;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (entries[i].separator) {
      // A separator takes up a row of its own in a combo box, so row i stays entry i. The current
      // index here and the lookup in connectActions both rely on that.
      plugins_->insertSeparator(plugins_->count());
      continue;
    }
    plugins_->addItem(qs(entries[i].title));
    if (entries[i].filter == list_.plugin) current = static_cast<int>(i);
  }
  // If no entry matches list_.plugin, current is still 0 and the first row is selected.
  plugins_->setCurrentIndex(current);
  plugins_->blockSignals(false);
}

void ItemsView::redraw() {
  const ItemScope scope = list_.scope();
  settle(scope);
  // While the list is not current there is no request, and lastRequest_ becomes empty. A request
  // formed once it is current again then counts as different and is searched.
  const auto request = list_.isCurrent() ? list_.searchRequest(list_.text(), list_.filter()) : std::nullopt;
  if (request != lastRequest_ || !lastScope_) list_.runSearch();
  lastRequest_ = request;
  const ItemsList::Found shown = list_.shown();
  const std::string title = list_.title();

  title_->setText(qs(title));
  subtitle_->setText(qs(ItemsList::subtitle(shown.page.total)));
  // An X11 title bar holds one line: the window is titled with the list alone.
  if (list_.isCurrent() && window() && window() != this) window()->setWindowTitle(qs(title));
  search_->setPlaceholderText(qs(list_.searchPrompt()));
  // Written only when it differs, because setText moves the cursor to the end and would disturb
  // someone typing in the middle of the text.
  if (search_->text().toStdString() != nav_.libraryQuery.get()) search_->setText(qs(nav_.libraryQuery.get()));
  // setChecked does not emit idClicked, so showing the role does not set it again. The button
  // group is exclusive, so checking this button releases the previous one.
  if (auto* b = roles_->button(static_cast<int>(nav_.libraryRole.get().value))) b->setChecked(true);
  clearRecents_->setVisible(list_.showsClearRecents());
  editFolder_->setVisible(list_.showsEditFolder());
  presetBar_->setVisible(list_.showsPresetBar());
  if (list_.showsPresetBar()) fillPluginMenu();

  if (shown.page.rows.empty()) {
    const EmptyState empty = list_.emptyState(shown.text);
    emptyTitle_->setText(qs(empty.title));
    emptyText_->setText(qs(empty.description));
    // An empty description is hidden so that it takes no space and the title is centred alone.
    emptyText_->setVisible(!empty.description.empty());
    content_->setCurrentIndex(1);
  } else {
    content_->setCurrentIndex(0);
  }
  // The table gets its rows even when they are empty, and gets them before any scroll, so that
  // scrollToFirst acts on the new list.
  table_->setRows(shown.page.rows, scope);
  // A new scope or text starts at the top; the first showing is there already.
  const ScrollKey key{scope, shown.text};
  if (scrollKey_ && !(key == *scrollKey_)) table_->scrollToFirst();
  scrollKey_ = key;
  const auto footer = ItemsList::footer(shown.page);
  footerBar_->setVisible(footer.has_value());
  footer_->setText(qs(footer.value_or("")));
}

}  // namespace QuorvelleZuvir
