/*
 * Builds the wheel editor widget and the object through which its QML wheel reads state and
 * reports gestures. Gestures go from QML through the bridge into the shared wheel logic. Changes
 * to the drag, the drop target or the pointer come back through observers straight to the bridge,
 * while model and navigation changes schedule a full redraw that also updates the toolbar and
 * headers. The bridge lives as long as the editor, but the Quick view exists only between a show
 * and a non-spontaneous hide. The columns must therefore be built before the observers are
 * registered, and the bridge must be filled before the QML source is loaded.
 */
#include "QuorvelleZuvir/ZuvirEditorView.hpp"

#include <QButtonGroup>
#include <QHideEvent>
#include <QShowEvent>
#include <QCursor>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <map>

#include "QuorvelleZuvir/AppModel.hpp"
#include "QuorvelleZuvir/BubbleLooks.hpp"
#include "QuorvelleZuvir/EditorSlot.hpp"
#include "QuorvelleZuvir/Motion.hpp"
#include "QuorvelleZuvir/QmlViews.hpp"
#include "QuorvelleZuvir/SymbolIcon.hpp"
#include "QuorvelleZuvir/Theme.hpp"
#include "QuorvelleZuvir/Windows.hpp"
#include "QuorvelleZuvir/ZuvirController.hpp"
#include "QuorvelleZuvir/QtText.hpp"
#include "ZuvirCore/KeyNames.hpp"

namespace QuorvelleZuvir {

namespace {

QVariantMap motionMap(const Animation& animation) {
  // The added "linear" key gives this map the same flag that quickMotion sets, so QML can read
  // either kind the same way.
  QVariantMap view = motionView(animation);
  view.insert("linear", false);
  return view;
}

// A move that settles at once while motion is reduced.
QVariantMap quickMotion(double seconds) {
  // Seconds become whole milliseconds: 0.01 gives 10 and 0 gives 0. The curve list is empty
  // because the move is marked linear.
  return {{"duration", qRound(seconds * 1000)}, {"curve", QVariantList{}}, {"linear", true}};
}

}  // namespace

// What the QML wheel reads and the gestures it reports, over the editor's
// logic. Bubbles are keyed by entry id (a repeated id gets a suffix) so a
// bubble keeps its view, and its animations, while it moves.
class EditorWheelBridge : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString key READ key NOTIFY changed)
  Q_PROPERTY(QVariantList order READ order NOTIFY changed)
  Q_PROPERTY(QVariantMap bubbles READ bubbles NOTIFY changed)
  Q_PROPERTY(bool folderZuvir READ folderZuvir NOTIFY changed)
  Q_PROPERTY(QString hubName READ hubName NOTIFY changed)
  Q_PROPERTY(bool dragging READ dragging NOTIFY changed)
  Q_PROPERTY(QColor accent READ accent NOTIFY changed)
  Q_PROPERTY(bool reduceMotion READ reduceMotion NOTIFY changed)
  Q_PROPERTY(QVariantMap moveMotion READ moveMotion NOTIFY changed)
  Q_PROPERTY(QVariantMap swap READ swap NOTIFY changed)
  Q_PROPERTY(double pointerX READ pointerX NOTIFY pointerMoved)
  Q_PROPERTY(double pointerY READ pointerY NOTIFY pointerMoved)

 public:
  EditorWheelBridge(ZuvirEditorView& editor, QObject* parent) : QObject(parent), editor_(editor) {}

  // Key, order, bubbles, folder flag and hub name are copies made by refresh(). Dragging, accent,
  // reduced motion and the pointer are read live, yet bindings in QML pick up a new value only
  // when the matching signal is emitted.
  QString key() const { return key_; }
  QVariantList order() const { return order_; }
  QVariantMap bubbles() const { return bubbles_; }
  bool folderZuvir() const { return folderZuvir_; }
  QString hubName() const { return hubName_; }
  bool dragging() const { return editor_.logic().drag.get().has_value(); }
  QColor accent() const { return qColor(editor_.model().settings().accent); }
  bool reduceMotion() const { return DisplaySettings::shared().reduceMotion(); }
  QVariantMap moveMotion() const { return moveMotion_; }
  QVariantMap swap() const { return swap_; }
  double pointerX() const { return editor_.logic().pointer.location.get().x; }
  double pointerY() const { return editor_.logic().pointer.location.get().y; }

  // Moves that follow come from a drag or a step, or from a change of state.
  void movesFromDrag() {
    // Only stores the motion and emits nothing. QML sees it with the next changed(), so this has
    // to run before the logic call that causes the refresh.
    moveMotion_ = reduceMotion() ? quickMotion(0.01) : motionMap(Tokens::Motion::drag);
  }
  void movesFromState() { moveMotion_ = reduceMotion() ? quickMotion(0) : motionMap(Tokens::Motion::state); }
  // The next wheel arrives by flipping in `direction` (0: fading).
  void swapping(int direction, bool folderChange) {
    // Reduced motion turns every case into a crossfade with direction 0. Otherwise a folder change
    // uses the appear motion, and a page change uses the page motion if it has a direction. For
    // example, direction 1 between two pages gives page and 1, or crossfade and 0 when motion is
    // reduced.
    const bool reduce = reduceMotion();
    const Animation& a = folderChange ? (reduce ? Tokens::Motion::crossfade : Tokens::Motion::appear)
                                      : (direction != 0 && !reduce ? Tokens::Motion::page : Tokens::Motion::crossfade);
    swap_ = motionMap(a);
    swap_.insert("direction", reduce ? 0 : direction);
  }

  // Rebuilds the whole wheel description from the logic's current state and then announces it
  // once. Nothing is patched in place, so it can be called after any change.
  void refresh() {
    auto& logic = editor_.logic();
    const AppModel& model = editor_.model();
    // Two lists are in play: entries gives the home index that gestures send back, and the
    // displayed list gives the order, number and place on screen.
    const auto entries = logic.entries();
    const auto shown = logic.displayed(entries);
    const auto folder = logic.folder();
    const auto& drag = logic.drag.get();
    const auto& target = logic.dropTarget.get();
    const auto selected = editor_.nav().editingSlot.get();
    std::map<std::string, int> home;  // the first index of an id wins
    for (int i = 0; i < std::ssize(entries); ++i) home.emplace(entries[static_cast<std::size_t>(i)].id, i);

    key_ = qs(logic.zuvirKey());
    folderZuvir_ = folder.has_value();
    hubName_ = qs(logic.title());
    order_.clear();
    bubbles_.clear();
    std::map<std::string, int> seen;
    const int n = static_cast<int>(shown.size());
    for (int i = 0; i < n; ++i) {
      const ZuvirEntry& entry = shown[static_cast<std::size_t>(i)];
      // The post-increment yields 0 for the first use of an id, which then gets no suffix. Ids a,
      // b, a become the keys a, b, and a followed by U+0001 and 1.
      const int repeat = seen[entry.id]++;
      const QString bubbleKey = qs(entry.id) + (repeat ? QStringLiteral("\u0001%1").arg(repeat) : QString());
      const int h = home[entry.id];
      // The number counts from 1 by displayed position. The selection mark is held back while a
      // drag is under way, and an empty drop target matches no id.
      EditorSlot slot{entry.slot,
                      entry.label,
                      i + 1,
                      selected == h && !drag,
                      target == entry.id,
                      drag && drag->id == entry.id,
                      EditorWheelLogic::geo,
                      folderZuvir_};
      const auto place = EditorWheelLogic::place(i, n);
      // A slot without a kind symbol passes an empty string, so the key is present in each look.
      QVariantMap look{{"missing", slot.missing(model)},
                       {"tint", qColor(model.color(entry.slot))},
                       {"kindSymbol", qs(slot.kindSymbol(model).value_or(""))},
                       {"kindOffset", slot.kindBadgeOffset()},
                       {"accessibleName", qs(slot.accessibilityLabel(model))}};
      // The "name" key exists only for a slot that shows its name, so QML has to allow for its
      // absence.
      if (slot.showsName(model)) {
        const auto name = slot.name(model, model.slotTitle(entry.slot));
        QFont f = font(TextStyle::caption);
        // A caption-style name keeps the caption font's own size; other names bring their own.
        if (!name.captionStyle) f.setPointSizeF(name.size);
        look.insert("name", QVariantMap{{"title", qs(name.title)},
                                        {"font", f},
                                        {"lines", name.lines},
                                        {"minimumScale", name.minimumScale}});
      }
      // "id" is the plain entry id without the repeat suffix, as drop events report ids and not
      // bubble keys to the logic.
      bubbles_.insert(bubbleKey, QVariantMap{{"id", qs(entry.id)},
                                             {"home", h},
                                             {"slot", slotText(entry.slot)},
                                             {"label", entry.label ? qs(entry.label->stored()) : QString()},
                                             {"number", i + 1},
                                             {"selected", slot.selected},
                                             {"targeted", slot.targeted},
                                             {"lifted", slot.lifted},
                                             {"x", place.x},
                                             {"y", place.y},
                                             {"look", look}});
      // QVariantMap sorts by key, so the displayed order has to be carried in this separate list.
      order_.append(bubbleKey);
    }
    // Emitted after all the fields are filled, so bindings that re-read several properties see one
    // consistent wheel. This is also when a stored moveMotion or swap reaches QML.
    Q_EMIT changed();
  }

  Q_INVOKABLE void click(int home) { editor_.logic().click(home); }
  Q_INVOKABLE void dragMoved(int home, double startX, double startY, double x, double y) {
    auto& logic = editor_.logic();
    // The home index comes from QML and is checked against a fresh list; an index outside it ends
    // the call before the motion or the drag is touched.
    const auto entries = logic.entries();
    if (home < 0 || home >= std::ssize(entries)) return;
    // Set first, because a change to the drag makes its observer refresh the bridge, and that is
    // when QML reads the motion.
    movesFromDrag();
    logic.dragChanged(entries[static_cast<std::size_t>(home)], home, {startX, startY}, {x, y});
  }
  Q_INVOKABLE void dragEnded() {
    movesFromDrag();
    editor_.logic().dragEnded();
  }
  // Clears the drag without going through the logic's dragEnded(); the drag observer then
  // refreshes the bubbles.
  Q_INVOKABLE void dragCancelled() { editor_.logic().drag.set(std::nullopt); }
  Q_INVOKABLE void dropEntered(const QString& id) { editor_.logic().dropEntered(id.toStdString()); }
  Q_INVOKABLE void dropExited(const QString& id) { editor_.logic().dropExited(id.toStdString()); }
  // The first line of the dropped text is an item id.
  Q_INVOKABLE bool drop(int home, const QString& text) {
    // Text such as "abc" followed by a second line yields "abc", with surrounding spaces removed.
    // Empty text yields an empty id, which is refused below.
    const QString id = text.section(QLatin1Char('\n'), 0, 0).trimmed();
    auto& logic = editor_.logic();
    // Runs before the checks, so a refused drop also leaves the current target. With no target, an
    // empty id is passed.
    logic.dropExited(logic.dropTarget.get().value_or(""));
    const auto entries = logic.entries();
    if (id.isEmpty() || home < 0 || home >= std::ssize(entries)) return false;
    movesFromState();
    logic.dropItem(id.toStdString(), entries[static_cast<std::size_t>(home)], home);
    return true;
  }
  // Passes on the logic's own result, so QML learns whether the step was taken.
  Q_INVOKABLE bool step(int home, int by) {
    movesFromDrag();
    return editor_.logic().step(home, by);
  }
  // The cursor position is in global screen coordinates, which is what the menu's exec() expects
  // later.
  Q_INVOKABLE void contextMenu(int home) { editor_.showBubbleMenu(home, QCursor::pos()); }

 Q_SIGNALS:
  void changed();
  // Kept apart from changed(), so a pointer move does not make QML re-read the whole bubble map.
  void pointerMoved();

 private:
  ZuvirEditorView& editor_;
  QString key_, hubName_;
  QVariantList order_;
  QVariantMap bubbles_;
  bool folderZuvir_ = false;
  QVariantMap moveMotion_ = motionMap(Tokens::Motion::state);
  QVariantMap swap_ = motionMap(Tokens::Motion::crossfade);
};

// --- the view -------------------------------------------------------------------

double ZuvirEditorView::wheelScale(double width, double height) {
  // The shorter side decides and the result never exceeds 1. An area half as wide as the wheel's
  // side, and taller than that, gives 0.5; one twice the side both ways gives 1.
  return std::min(1.0, std::min(width, height) / EditorWheelLogic::side);
}

ZuvirEditorView::ZuvirEditorView(AppModel& model, LibraryNav& nav, double columnMin, QWidget* parent)
    : QWidget(parent), model_(model), nav_(nav), logic_(model, nav), columnMin_(columnMin) {
  setObjectName(QStringLiteral("zuvirEditor"));
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);

  // The toolbar: title and subtitle, the size picker in the middle, the
  // actions at the trailing end.
  outer->addWidget(buildToolbar());
  auto* rule = new QWidget(this);
  rule->setFixedHeight(1);
  rule->setAutoFillBackground(true);
  // The same palette is handed to the inspector column, so the divider there matches this line.
  QPalette ruleColour = rule->palette();
  ruleColour.setColor(QPalette::Window, QColor(44, 44, 44));
  rule->setPalette(ruleColour);
  outer->addWidget(rule);

  auto* columns = new QHBoxLayout;
  columns->setContentsMargins(0, 0, 0, 0);
  columns->setSpacing(0);
  outer->addLayout(columns, 1);

  // The order matters: this call creates the bridge that the observers use, and redraw() writes to
  // widgets from the toolbar and the wheel column.
  buildWheelColumn(columns);
  buildInspectorColumn(columns, ruleColour);
  watchModel();
  redraw();
}

QWidget* ZuvirEditorView::buildToolbar() {
  auto* toolbar = new QWidget(this);
  auto* bar = new QHBoxLayout(toolbar);
  bar->setContentsMargins(16, 8, 16, 8);
  bar->setSpacing(8);
  auto* heading = new QVBoxLayout;
  heading->setSpacing(0);
  title_ = new QLabel(toolbar);
  title_->setObjectName(QStringLiteral("editorTitle"));
  // The namespace is spelled out because QWidget::font() would otherwise hide the free function
  // inside this class.
  title_->setFont(QuorvelleZuvir::font(TextStyle::title3));
  subtitle_ = new QLabel(toolbar);
  subtitle_->setObjectName(QStringLiteral("editorSubtitle"));
  subtitle_->setFont(QuorvelleZuvir::font(TextStyle::caption));
  setTextColor(*subtitle_, Greys::secondary);
  heading->addWidget(title_);
  heading->addWidget(subtitle_);
  bar->addLayout(heading);
  // This stretch and the equal one after the picker share the spare width between them.
  bar->addStretch(1);
  // Must come before the next line, since it creates sizeBox_.
  buildSizePicker(toolbar);
  bar->addWidget(sizeBox_);
  bar->addStretch(1);
  smartFill_ = makeEditorSmartFill(*this, toolbar);
  bar->addWidget(smartFill_);
  preview_ = new QPushButton(symbolIcon("eye", QColor(Greys::primary), 14), QStringLiteral("Preview Zuvir"), toolbar);
  preview_->setToolTip(QStringLiteral("Show the wheel under the mouse"));
  connect(preview_, &QPushButton::clicked, this, [this] { preview(); });
  bar->addWidget(preview_);
  save_ = new QPushButton(symbolIcon("square.and.arrow.down", QColor(Greys::primary), 14), QStringLiteral("Save Zuvir\u2026"),
                          toolbar);
  save_->setToolTip(QStringLiteral("Save your wheels as a file to share or keep (%1)")
                        .arg(QString::fromStdString(ZuvirCore::KeyNames::chord(ZuvirCore::KeyNames::Key::shortcut, "S"))));
  save_->setAccessibleName(QStringLiteral("Save Zuvir"));
  // The shortcut stays the menu's: the button only shows it.
  connect(save_, &QPushButton::clicked, this, [] { WindowManager::shared().saveZuvirSet(); });
  bar->addWidget(save_);
  return toolbar;
}

void ZuvirEditorView::buildSizePicker(QWidget* toolbar) {
  sizeBox_ = new QWidget(toolbar);
  sizeBox_->setToolTip(QStringLiteral("How many slots the wheel has"));
  sizeBox_->setAccessibleName(QStringLiteral("Slots"));
  auto* picker = new QHBoxLayout(sizeBox_);
  picker->setContentsMargins(0, 0, 0, 0);
  picker->setSpacing(0);
  sizes_ = new QButtonGroup(sizeBox_);
  sizes_->setExclusive(true);
  for (const int size : ZuvirCore::ZuvirSettings::zuvirSizes()) {
    auto* b = new QPushButton(QString::number(size), sizeBox_);
    b->setCheckable(true);
    b->setToolTip(QStringLiteral("How many slots the wheel has"));
    b->setMinimumWidth(34);
    // The size itself is the button's id, so a click delivers the size directly and redraw() can
    // find the button for the current size.
    sizes_->addButton(b, size);
    picker->addWidget(b);
  }
  // A segmented control: the chosen size in the accent.
  sizeBox_->setStyleSheet(segmentedStyle());
  // idClicked follows clicks only, not setChecked(), so redraw() can check a button without
  // writing the settings again.
  connect(sizes_, &QButtonGroup::idClicked, this, [this](int size) { setZuvirSize(size); });
}

// The wheel column: the page bar or folder header, the wheel area and the footnote.
void ZuvirEditorView::buildWheelColumn(QHBoxLayout* columns) {
  column_ = new QWidget(this);
  column_->setObjectName(QStringLiteral("wheelColumn"));
  column_->setAutoFillBackground(true);
  QPalette dark = column_->palette();
  // The Quick view clears to the same colour, so the wheel area blends into its column.
  dark.setColor(QPalette::Window, QColor(18, 18, 18));
  column_->setPalette(dark);
  column_->setMinimumWidth(static_cast<int>(columnMin_));
  auto* v = new QVBoxLayout(column_);
  v->setContentsMargins(0, 0, 0, 0);
  v->setSpacing(0);
  header_ = new QWidget(column_);
  header_->setObjectName(QStringLiteral("editorHeader"));
  // A fixed height keeps the wheel area in place when the page bar and the folder header change
  // places.
  header_->setFixedHeight(headerHeight);
  header_->setFont(QuorvelleZuvir::font(TextStyle::callout));
  auto* h = new QHBoxLayout(header_);
  h->setContentsMargins(20, 0, 20, 0);
  h->setSpacing(0);
  pageBar_ = makeEditorPageBar(*this, header_);
  pageBar_->setMaximumWidth(420);
  folderHeader_ = makeEditorFolderHeader(*this, header_);
  h->addWidget(pageBar_, 1);
  h->addWidget(folderHeader_, 1);
  v->addWidget(header_);

  area_ = new QWidget(column_);
  area_->setObjectName(QStringLiteral("wheelArea"));
  // The area has no layout for the wheel, so its resizes are watched here and the Quick view is
  // sized by hand.
  area_->installEventFilter(this);
  // Owned by the editor and not by the Quick view, so it outlasts each view that is created on
  // show and dropped on hide.
  bridge_ = new EditorWheelBridge(*this, this);
  v->addWidget(area_, 1);

  footnote_ = new QLabel(QString::fromUtf8(footnote), column_);
  footnote_->setObjectName(QStringLiteral("editorFootnote"));
  footnote_->setFont(QuorvelleZuvir::font(TextStyle::callout));
  footnote_->setAlignment(Qt::AlignCenter);
  footnote_->setWordWrap(true);
  footnote_->setContentsMargins(20, 0, 20, 20);
  setTextColor(*footnote_, Greys::secondary);
  v->addWidget(footnote_);
  columns->addWidget(column_, 1);
}

void ZuvirEditorView::buildInspectorColumn(QHBoxLayout* columns, const QPalette& ruleColour) {
  auto* divider = new QWidget(this);
  divider->setFixedWidth(1);
  divider->setAutoFillBackground(true);
  divider->setPalette(ruleColour);
  columns->addWidget(divider);

  auto* inspectorColumn = new QWidget(this);
  inspectorColumn->setObjectName(QStringLiteral("inspectorColumn"));
  inspectorColumn->setFixedWidth(inspectorWidth);
  inspectorColumn->setAutoFillBackground(true);
  QPalette side = inspectorColumn->palette();
  side.setColor(QPalette::Window, QColor(27, 27, 27));
  inspectorColumn->setPalette(side);
  auto* inspectorLayout = new QVBoxLayout(inspectorColumn);
  inspectorLayout->setContentsMargins(0, 0, 0, 0);
  inspectorLayout->setSpacing(0);
  inspector_ = makeEditorInspector(*this, inspectorColumn);
  // The column fills its height: the inspector sizes its own two parts.
  inspectorLayout->addWidget(inspector_, 1);
  inspector_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  columns->addWidget(inspectorColumn);
}

// What the editor shows follows the model and the navigation state.
void ZuvirEditorView::watchModel() {
  // Model and navigation observers ask for a redraw and do not draw inside the notification
  // itself.
  const auto later = [this] { scheduleRedraw(); };
  for (const auto part : {ZuvirCore::ConfigPart::wheels, ZuvirCore::ConfigPart::folders, ZuvirCore::ConfigPart::looks,
                          ZuvirCore::ConfigPart::accent, ZuvirCore::ConfigPart::names})
    watching_.push_back(model_.configPart(part).observe(later));
  watching_.push_back(model_.configPart(ZuvirCore::ConfigPart::settings).observe([this] {
    // Without this, bubbles moved by a settings change, such as a new wheel size, would keep the
    // motion of the last drag or step.
    bridge_->movesFromState();
    scheduleRedraw();
  }));
  // These observers are handed the new value, which the wrapper drops because redraw() reads
  // everything afresh.
  watching_.push_back(model_.missingIDs.observe([later](const auto&) { later(); }));
  watching_.push_back(model_.byId.observe([later](const auto&) { later(); }));
  watching_.push_back(nav_.editorRef.observe([later](const auto&) { later(); }));
  watching_.push_back(nav_.observeEditorFolder([later](const auto&) { later(); }));
  watching_.push_back(nav_.editingSlot.observe([later](const auto&) { later(); }));
  // The drag and the drop target redraw at once, so the bubbles follow.
  watching_.push_back(logic_.drag.observe([this](const auto&) { bridge_->refresh(); }));
  watching_.push_back(logic_.dropTarget.observe([this](const auto&) { bridge_->refresh(); }));
  watching_.push_back(logic_.pointer.location.observe([this](const auto&) { Q_EMIT bridge_->pointerMoved(); }));
}

ZuvirEditorView::~ZuvirEditorView() {
  // An unfinished drag ends with the editor and changes nothing.
  watching_.clear();
}

void ZuvirEditorView::setColumnMin(double points) {
  columnMin_ = points;
  column_->setMinimumWidth(static_cast<int>(points));
}

void ZuvirEditorView::scheduleRedraw() { redrawLater_.request(); }

void ZuvirEditorView::redraw() {
  const std::string key = logic_.zuvirKey();
  // No arrival motion for the first draw, for the same wheel drawn again, or for a hidden editor.
  if (shownKey_ && *shownKey_ != key && isVisible()) {
    // Another wheel while the editor shows: it arrives with the motion the
    // page change asked for, and selects what a pending request asked for.
    const bool folderChange = shownKey_->starts_with("folder-") || key.starts_with("folder-");
    const auto kind = nav_.editorMotion.kind;
    const int direction = kind.type == EditorMotion::Kind::Type::flip ? kind.direction : 0;
    bridge_->swapping(folderChange ? 0 : direction, folderChange);
    logic_.wheelSwitched();
    // Once the flip is over the next change fades, unless another flip
    // was asked for meanwhile.
    if (direction != 0)
      QTimer::singleShot(bridge_->swap().value("duration").toInt(), this, [this, kind] {
        if (nav_.editorMotion.kind == kind) nav_.editorMotion.kind = EditorMotion::Kind::fade();
      });
  }
  // Stored while hidden too, so a wheel change already drawn in that state does not animate at the
  // next show.
  shownKey_ = key;
  // Smart fill, the size picker and the page bar belong to pages; a folder shows its own header in
  // their stead.
  const bool page = !logic_.folder();
  title_->setText(qs(logic_.title()));
  subtitle_->setText(qs(logic_.subtitle()));
  // An X11 title bar holds one line: the window is titled with the wheel alone.
  if (isVisible() && window() && window() != this) window()->setWindowTitle(title_->text());
  sizeBox_->setVisible(page);
  // A size that has no button yields null, and the checked button then stays as it was.
  if (QAbstractButton* b = sizes_->button(model_.settings().zuvirSize)) b->setChecked(true);
  smartFill_->setVisible(page);
  pageBar_->setVisible(page);
  folderHeader_->setVisible(!page);
  // Comes last, after any swap motion is stored, so the new key and its motion reach QML in the
  // same signal.
  bridge_->refresh();
}

void ZuvirEditorView::preview() { ZuvirController::shared().show(); }

void ZuvirEditorView::setZuvirSize(int size) {
  // Changes one field in a copy and hands the whole settings back. The settings observer then
  // brings the redraw, so nothing is drawn here.
  ZuvirCore::ZuvirSettings next = model_.settings();
  next.zuvirSize = size;
  model_.setSettings(std::move(next));
}

void ZuvirEditorView::showBubbleMenu(int home, const QPoint& at) {
  // The inspector shows the bubble the menu is about.
  nav_.editingSlot.set(home);
  // After the press that asked for it has been handled: a menu run inside
  // the view's own press leaves the view waiting for that press to end.
  QTimer::singleShot(0, this, [this, home, at] {
    // Built when the timer fires, so it reflects the state at that moment; an empty menu shows
    // nothing.
    const Menu menu = editorBubbleMenu(*this, home);
    if (menu.empty()) return;
    const auto shown = QtMenus::shared().build(menu, QStringLiteral("Bubble"), this);
    // exec() blocks until the menu closes, and the menu object stays in scope for that time.
    shown->exec(at);
  });
}

void ZuvirEditorView::placeWheel() {
  // The QML scales the wheel down inside the area; the view fills the area.
  if (wheel_) wheel_->setGeometry(area_->rect());
}

void ZuvirEditorView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // A spontaneous show, such as restoring a minimised window, finds the wheel that hideEvent()
  // kept.
  if (wheel_) return;
  // The wheel's Quick view, and its script engine, live while the editor
  // shows; a drag or a drop target begins empty each time.
  wheel_ = new QQuickWidget(area_);
  wheel_->setObjectName(QStringLiteral("editorWheel"));
  wheel_->setResizeMode(QQuickWidget::SizeRootObjectToView);
  wheel_->setClearColor(QColor(18, 18, 18));
  prepareEngine(*wheel_->engine());
  wheel_->rootContext()->setContextProperty(QStringLiteral("editor"), bridge_);
  // The context property and the bridge's data are in place before the source loads, so the first
  // bindings already find a filled wheel.
  redraw();
  wheel_->setSource(QUrl(QStringLiteral("qrc:/qt/qml/QuorvelleZuvir/qml/EditorWheel.qml")));
  placeWheel();
  // A child widget created after its parent is shown stays hidden until it is shown explicitly.
  wheel_->show();
}

void ZuvirEditorView::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  // Spontaneous hides come from the window system, for example on minimising, and keep the wheel
  // and any drag.
  if (event->spontaneous() || !wheel_) return;
  // Deletion waits for the event loop, so an event of the view still being handled can finish. The
  // pointer is cleared at once, so placeWheel() skips the old view and the next show makes a new
  // one.
  wheel_->deleteLater();
  wheel_ = nullptr;
  logic_.drag.set(std::nullopt);
  logic_.dropTarget.set(std::nullopt);
}

bool ZuvirEditorView::eventFilter(QObject* watched, QEvent* event) {
  // Only reacts to the resize and does not consume it; the area still handles the event itself.
  if (watched == area_ && event->type() == QEvent::Resize) placeWheel();
  return QWidget::eventFilter(watched, event);
}

}  // namespace QuorvelleZuvir

#include "ZuvirEditorView.moc"
