// The wheel's panel on Qt: the override-redirect window with its grabs, the
// object its QML view reads, and the key monitor that turns Qt's key,
// modifier and scroll events into the controller's steps.

#include <QColor>
#include <QCursor>
#include <QFocusEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QPointer>
#include <QQuickItem>
#include <QScreen>
#include <QStringList>
#include <QVariantList>
#include <QWheelEvent>
#include <cmath>

#include "QuorvelleZuvir/AppModel.hpp"
#include "QuorvelleZuvir/Bloom.hpp"
#include "QuorvelleZuvir/BubbleLooks.hpp"
#include "QuorvelleZuvir/FrameProbe.hpp"
#include "QuorvelleZuvir/LinuxDesktop.hpp"
#include "QuorvelleZuvir/PlacementChip.hpp"
#include "QuorvelleZuvir/QmlViews.hpp"
#include "QuorvelleZuvir/QtText.hpp"
#include "QuorvelleZuvir/Theme.hpp"
#include "QuorvelleZuvir/WindowShape.hpp"
#include "QuorvelleZuvir/ZuvirController.hpp"
#include "QuorvelleZuvir/ZuvirView.hpp"

namespace QuorvelleZuvir {

// --- the window --------------------------------------------------------------------

ZuvirPanel::ZuvirPanel() {
  // Override-redirect (a tool tip bypassing the window manager): above every
  // window, full-screen ones too, never in a task list; the window manager
  // never moves the input focus to it, so Live stays the active program.
  setFlags(Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::BypassWindowManagerHint);
  QSurfaceFormat format = this->format();
  format.setAlphaBufferSize(8);
  setFormat(format);
  setColor(Qt::transparent);
  probe_ = FrameProbe::watching(*this);
  shape_ = std::make_unique<WindowShape>(*this, desktopCompositor());
}

ZuvirPanel::~ZuvirPanel() {
  grabRetry_.cancel();
  if (probe_) QObject::disconnect(this, &QQuickWindow::frameSwapped, nullptr, nullptr);
  shape_.reset();
  delete content_;
  bridge_.reset();
  engine_.reset();
}

void ZuvirPanel::setFrame(const ZuvirPlatform::Rect& frame) {
  frame_ = frame;
  setGeometry(QRect(static_cast<int>(std::lround(frame.x)), static_cast<int>(std::lround(frame.y)),
                    static_cast<int>(std::lround(frame.width)), static_cast<int>(std::lround(frame.height))));
  if (content_) content_->setSize(size());
}

void ZuvirPanel::orderFront() {
  warming_ = false;
  if (probe_) probe_->arm();
  show();
  raise();
  grab(20);
}

void ZuvirPanel::grab(int triesLeft) {
  grabRetry_.cancel();
  if (!isVisible()) return;
  const bool keys = setKeyboardGrabEnabled(true);
  const bool pointer = setMouseGrabEnabled(true);
  grabbed_ = keys && pointer;
  if (grabbed_ || triesLeft <= 0) return;
  grabRetry_ = ZuvirCore::MainLoop::after(0.02, [this, triesLeft] { grab(triesLeft - 1); });
}

void ZuvirPanel::orderOut() {
  grabRetry_.cancel();
  if (grabbed_) {
    setKeyboardGrabEnabled(false);
    setMouseGrabEnabled(false);
    grabbed_ = false;
  }
  hide();
  FrameProbe::note("hidden");
}

void ZuvirPanel::warmUp(std::function<void()> done) {
  // A Qt Quick window's first frame makes its graphics context and compiles
  // the shaders of everything it shows: about a quarter of a second on a
  // software rasteriser, which the first hot key would otherwise wait for.
  // The panel is shown with only its top-left pixel (clear, outside the
  // ring) on the screen until it has drawn once.
  QScreen* on = screen();
  if (!on || isVisible() || QGuiApplication::platformName() != QLatin1String("xcb")) {
    done();
    return;
  }
  const QRect kept = geometry();
  const QRect area = on->geometry();
  setGeometry(QRect(area.right(), area.bottom(), kept.width(), kept.height()));
  warming_ = true;
  auto finished = std::make_shared<bool>(false);
  auto finish = [this, kept, finished, done = std::move(done)] {
    if (std::exchange(*finished, true)) return;
    if (warming_) {
      warming_ = false;
      hide();
      setGeometry(kept);
    }
    done();
  };
  auto drawn = std::make_shared<QMetaObject::Connection>();
  *drawn = connect(this, &QQuickWindow::frameSwapped, this, [drawn, finish] {
    disconnect(*drawn);
    finish();
  }, Qt::QueuedConnection);
  // A window that never draws (no expose on this server) is not waited for.
  (void)ZuvirCore::MainLoop::after(2.0, [finish, alive = QPointer<ZuvirPanel>(this)] {
    if (alive) finish();
  });
  show();
}

void ZuvirPanel::resign() {
  if (onResign) onResign();
}

void ZuvirPanel::setContent(std::unique_ptr<QQmlEngine> engine, QQuickItem* content) {
  delete content_;
  engine_ = std::move(engine);
  content_ = content;
  if (!content_) return;
  content_->setParentItem(contentItem());
  content_->setSize(size());
  content_->forceActiveFocus();
}

void ZuvirPanel::mousePressEvent(QMouseEvent* event) {
  // With the pointer grabbed, a press anywhere on the screen arrives here.
  if (!QRectF(QPointF(0, 0), QSizeF(size())).contains(event->position())) {
    event->accept();
    resign();
    return;
  }
  QQuickWindow::mousePressEvent(event);
}

void ZuvirPanel::focusOutEvent(QFocusEvent* event) {
  QQuickWindow::focusOutEvent(event);
  if (isVisible()) resign();
}

// --- what the view reads --------------------------------------------------------------

namespace {

// The panel's view model: the ring of the current page or sub-wheel, the
// page dots' inputs and the placement chip. Views call back into the
// controller through it.
class ZuvirPanelView : public QObject {
  Q_OBJECT
  Q_PROPERTY(int page READ page NOTIFY changed)
  Q_PROPERTY(QStringList pageNames READ pageNames NOTIFY changed)
  Q_PROPERTY(QColor accent READ accent NOTIFY changed)
  Q_PROPERTY(int shownAt READ shownAt NOTIFY changed)
  Q_PROPERTY(QPointF openedAt READ openedAt NOTIFY changed)
  Q_PROPERTY(bool searching READ searching NOTIFY changed)
  Q_PROPERTY(bool subOpen READ subOpen NOTIFY changed)
  Q_PROPERTY(bool fullNames READ fullNames NOTIFY changed)
  Q_PROPERTY(QVariantList bubbles READ bubbles NOTIFY bubblesChanged)
  Q_PROPERTY(int hovered READ hovered NOTIFY changed)
  Q_PROPERTY(QString ringKey READ ringKey NOTIFY changed)
  Q_PROPERTY(QObject* chip READ chip CONSTANT)
  Q_PROPERTY(QString query READ query WRITE setQuery NOTIFY changed)
  Q_PROPERTY(QString caption READ caption NOTIFY changed)
  Q_PROPERTY(bool captionBright READ captionBright NOTIFY changed)
  Q_PROPERTY(QString emptyHint READ emptyHint NOTIFY changed)
  Q_PROPERTY(QVariantList results READ results NOTIFY changed)
  Q_PROPERTY(int selected READ selected NOTIFY changed)
  Q_PROPERTY(QString listMode READ listMode NOTIFY changed)
  Q_PROPERTY(QString emptyText READ emptyText NOTIFY changed)
  Q_PROPERTY(int filter READ filter NOTIFY changed)
  Q_PROPERTY(QStringList filters READ filters CONSTANT)

 public:
  explicit ZuvirPanelView(ZuvirController& controller)
      : controller_(controller), chip_(controller.model(), controller.state) {
    auto& state = controller.state;
    auto& model = controller.model();
    const auto again = [this] { refresh(); };
    watches_.push_back(state.page.observe([again](int) { again(); }));
    watches_.push_back(state.sub.observe([again](const auto&) { again(); }));
    watches_.push_back(state.query.observe([again](const auto&) { again(); }));
    watches_.push_back(state.hoveredID.observe([again](const auto&) { again(); }));
    watches_.push_back(state.results.observe([again](const auto&) { again(); }));
    watches_.push_back(state.selected.observe([again](int) { again(); }));
    watches_.push_back(state.shownAt.observe([this, again](int) {
      openedAt_ = QCursor::pos();
      again();
    }));
    watches_.push_back(state.filter.observe([again](const auto&) { again(); }));
    watches_.push_back(state.resultsFor.observe([again](const auto&) { again(); }));
    watches_.push_back(state.showsPageName.observe([again](bool) { again(); }));
    for (auto& w : ZuvirView::react(state, [&model] { return model.settings().numberKeys; }))
      watches_.push_back(std::move(w));
    watches_.push_back(model.byId.observe([again](const auto&) { again(); }));
    watches_.push_back(model.configObservable().observe([again](const auto&) { again(); }));
    refresh();
  }

  int page() const { return controller_.state.page.get(); }
  QStringList pageNames() const {
    QStringList names;
    for (const auto& p : controller_.model().config().pages) names << QString::fromStdString(p.name);
    return names;
  }
  QColor accent() const { return qColor(controller_.model().settings().accent); }
  int shownAt() const { return controller_.state.shownAt.get(); }
  // Where the pointer was on the screen when the panel last opened.
  QPointF openedAt() const { return openedAt_; }
  // Where the pointer is on the screen now, as the display server says.
  Q_INVOKABLE QPointF pointer() const { return QCursor::pos(); }
  bool searching() const { return !controller_.state.query.get().empty(); }
  bool subOpen() const { return controller_.state.sub.get().has_value(); }
  bool fullNames() const { return controller_.model().settings().fullNames; }
  QVariantList bubbles() const { return bubbles_; }
  int hovered() const { return hovered_; }
  QString ringKey() const { return QString::fromStdString(controller_.state.pageKey()); }
  QObject* chip() { return &chip_; }

  QString query() const { return QString::fromStdString(controller_.state.query.get()); }
  void setQuery(const QString& text) { controller_.state.query = text.toStdString(); }
  QString caption() const { return QString::fromStdString(caption_.text); }
  bool captionBright() const { return caption_.bright; }
  QString emptyHint() const { return QString::fromStdString(ZuvirView::emptyHint(controller_.state.sub.get())); }
  QVariantList results() const { return results_; }
  int selected() const { return controller_.state.selected.get(); }
  QString listMode() const {
    switch (ZuvirView::resultsListMode(controller_.state).kind) {
      case ZuvirView::ListMode::rows: return QStringLiteral("rows");
      case ZuvirView::ListMode::empty: return QStringLiteral("empty");
      case ZuvirView::ListMode::blank: break;
    }
    return QStringLiteral("blank");
  }
  QString emptyText() const { return QString::fromStdString(ZuvirView::resultsListMode(controller_.state).emptyText); }
  int filter() const { return static_cast<int>(controller_.state.filter.get().value); }
  QStringList filters() const {
    QStringList out;
    for (const ResultFilter f : ResultFilter::allCases) {
      const auto title = f.rawValue();
      out << QString::fromUtf8(title.data(), static_cast<qsizetype>(title.size()));
    }
    return out;
  }

  // The pointer entered (or left) the bubble at `index`.
  Q_INVOKABLE void hover(int index, bool on) {
    if (index < 0 || index >= static_cast<int>(entries_.size())) return;
    ZuvirView::hover(controller_.state, entries_[static_cast<std::size_t>(index)].id, on);
  }
  // The accessibility press on the bubble: as if no key were held.
  Q_INVOKABLE void press(int index) {
    if (index < 0 || index >= static_cast<int>(entries_.size())) return;
    ZuvirView::pressForAccessibility(controller_, entries_[static_cast<std::size_t>(index)], index);
  }
  Q_INVOKABLE void fireSelection() { ZuvirView::fireSelection(controller_, controller_.heldKeys()); }
  Q_INVOKABLE void move(int step) { ZuvirView::move(controller_.state, step); }
  Q_INVOKABLE void select(int index) { controller_.state.select(index); }
  // A clicked row loads as shown.
  Q_INVOKABLE void fire(int index) {
    const auto& rows = controller_.state.results.get();
    if (index < 0 || index >= static_cast<int>(rows.size())) return;
    const std::string id = rows[static_cast<std::size_t>(index)].id;
    ZuvirView::fireResult(controller_, id, controller_.heldKeys());
  }
  Q_INVOKABLE void chooseFilter(int index) {
    if (index < 0 || index >= static_cast<int>(ResultFilter::allCases.size())) return;
    ZuvirView::chooseFilter(controller_.state, ResultFilter::allCases[static_cast<std::size_t>(index)]);
  }
  // A click on the bubble: the keys held now choose the placement.
  Q_INVOKABLE void activate(int index) {
    if (index < 0 || index >= static_cast<int>(entries_.size())) return;
    const auto slot = entries_[static_cast<std::size_t>(index)].slot;
    controller_.activate(slot, index);
  }
  Q_INVOKABLE void go(int page) { controller_.go(page); }
  Q_INVOKABLE void escape() { controller_.escape(); }

 Q_SIGNALS:
  void changed();
  // Only when the ring itself changes: a new list makes the views anew.
  void bubblesChanged();
  // Another page or sub-wheel's ring (now `bubbles`) replaces the shown one:
  // animated or at once; the new ring comes in from `enterX` points and the
  // old leaves to `leaveX`, fading, in the named animation `pace`.
  void ringReplaced(bool animated, double enterX, double leaveX, const QString& pace);

 private:
  // The ring's bubbles as the view draws them, from the current entries.
  QVariantList bubblesNow() const {
    const bool keys = controller_.model().settings().numberKeys;
    QVariantList next;
    for (std::size_t i = 0; i < entries_.size(); ++i) {
      const auto& e = entries_[i];
      const bool item = e.slot && e.slot->itemID();
      next.push_back(QVariantMap{
          {"slot", slotText(e.slot)},
          {"label", e.label ? QString::fromStdString(e.label->stored()) : QString()},
          {"key", keys && i < ZuvirController::numberKeyLabels.size()
                      ? QString::fromUtf8(ZuvirController::numberKeyLabels[i].data(),
                                          static_cast<qsizetype>(ZuvirController::numberKeyLabels[i].size()))
                      : QString()},
          {"type", item},
          {"missing", item && controller_.model().missingIDs.get().contains(*e.slot->itemID())},
      });
    }
    return next;
  }

  void refresh() {
    entries_ = controller_.state.entries();
    QVariantList next = bubblesNow();
    hovered_ = -1;
    const auto& hoveredID = controller_.state.hoveredID.get();
    for (std::size_t i = 0; i < entries_.size(); ++i)
      if (hoveredID && *hoveredID == entries_[i].id) hovered_ = static_cast<int>(i);
    chip_.setTarget(controller_.targetItemID(entries_));
    const auto& model = controller_.model();
    caption_ = ZuvirView::hubCaption(controller_.state, model, entries_,
                                     ZuvirView::hoveredIndex(entries_, hoveredID), model.settings(),
                                     ZuvirView::spaceHintSeen());
    results_.clear();
    for (const auto& item : controller_.state.results.get()) {
      const auto symbol = item.symbol();
      results_.push_back(QVariantMap{
          {"id", QString::fromStdString(item.id)},
          {"name", shownName(item.name)},
          {"subtitle", QString::fromStdString(item.subtitle())},
          {"symbol", QString::fromUtf8(symbol.data(), static_cast<qsizetype>(symbol.size()))},
          {"missing", model.missingIDs.get().contains(item.id)},
      });
    }
    const std::string key = controller_.state.pageKey();
    if (key != ringKey_) {
      ringKey_ = key;
      replaceRing(std::move(next));
    } else if (!swapPending_ && next != bubbles_) {
      // (A pending swap takes the latest bubbles itself.)
      bubbles_ = std::move(next);
      Q_EMIT bubblesChanged();
    }
    Q_EMIT changed();
  }

  // Another page or sub-wheel: its ring replaces the shown one. While the
  // wheel shows, the swap slides or fades in the pace of the change that
  // caused it, once per turn of the loop (leaving a folder for another page
  // changes the sub-wheel and the page one after the other); while hidden
  // it is instant, so the ring a showing starts with blooms.
  void replaceRing(QVariantList next) {
    if (!controller_.state.visible.get()) {
      swapPending_ = false;
      bubbles_ = std::move(next);
      Q_EMIT ringReplaced(false, 0, 0, QString());
      return;
    }
    if (swapPending_) return;
    swapPending_ = true;
    ZuvirCore::MainLoop::current().post([this, alive = QPointer<ZuvirPanelView>(this)] {
      if (!alive || !swapPending_) return;
      swapPending_ = false;
      bubbles_ = bubblesNow();
      const BubbleSwap swap{controller_.state.motion->kind, DisplaySettings::shared().reduceMotion()};
      const auto pace = swap.pace();
      Q_EMIT ringReplaced(true, swap.look(BubbleSwap::Phase::willAppear).x,
                          swap.look(BubbleSwap::Phase::didDisappear).x,
                          QString::fromUtf8(pace.data(), static_cast<qsizetype>(pace.size())));
    });
  }

  ZuvirController& controller_;
  PlacementChipModel chip_;
  std::vector<ZuvirEntry> entries_;
  QVariantList bubbles_;
  std::string ringKey_;
  bool swapPending_ = false;
  int hovered_ = -1;
  QPointF openedAt_{qQNaN(), qQNaN()};
  ZuvirView::Caption caption_;
  QVariantList results_;
  std::vector<ZuvirCore::Subscription> watches_;
};

// --- the key monitor ----------------------------------------------------------------------

Modifiers modifiersAfter(const QKeyEvent& event) {
  Modifiers held = modifiersFrom(static_cast<int>(event.modifiers().toInt()));
  const bool down = event.type() == QEvent::KeyPress;
  switch (event.key()) {
    case Qt::Key_Shift: held.shift = down; break;
    case Qt::Key_Control: held.control = down; break;
    case Qt::Key_Alt: held.option = down; break;
    case Qt::Key_Meta:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R: held.command = down; break;
    default: break;
  }
  return held;
}

bool isModifierKey(int key) {
  return key == Qt::Key_Shift || key == Qt::Key_Control || key == Qt::Key_Alt || key == Qt::Key_Meta ||
         key == Qt::Key_Super_L || key == Qt::Key_Super_R;
}

WheelKey wheelKey(const QKeyEvent& event) {
  WheelKey key;
  key.code = static_cast<int>(event.nativeScanCode());
  switch (event.key()) {
    case Qt::Key_Left: key.name = WheelKey::Name::left; break;
    case Qt::Key_Right: key.name = WheelKey::Name::right; break;
    case Qt::Key_Tab: key.name = WheelKey::Name::tab; break;
    case Qt::Key_Backtab: key.name = WheelKey::Name::backtab; break;
    default: break;
  }
  key.modifiers = modifiersFrom(static_cast<int>(event.modifiers().toInt()));
  key.isRepeat = event.isAutoRepeat();
  return key;
}

ZuvirController::Scroll scroll(const QWheelEvent& event) {
  using Phase = ZuvirCore::SwipePager::Phase;
  ZuvirController::Scroll s;
  switch (event.phase()) {
    case Qt::ScrollMomentum: s.phase = Phase::momentum; break;
    case Qt::ScrollBegin: s.phase = Phase::began; break;
    case Qt::ScrollEnd: s.phase = Phase::ended; break;
    case Qt::ScrollUpdate: s.phase = Phase::changed; break;
    case Qt::NoScrollPhase: s.phase = Phase::none; break;
  }
  // Precise deltas where the device gives them; a wheel's notches in degrees.
  const QPointF delta = event.pixelDelta().isNull() ? QPointF(event.angleDelta()) / 8.0 : QPointF(event.pixelDelta());
  const double sign = event.inverted() ? 1 : -1;
  s.dx = delta.x() * sign;
  s.dy = delta.y() * sign;
  s.time = static_cast<double>(event.timestamp()) / 1000.0;
  return s;
}

// Sees every key and wheel event of the program while the wheel shows (it is
// installed as the application's event filter only then), before the window
// it is for: events reach a window before its items, so only events
// addressed to windows are read. It outlives each showing, since a key it
// handles may hide the wheel from inside the filter.
class KeyMonitor final : public QObject {
 public:
  explicit KeyMonitor(ZuvirController& controller) : controller_(controller) {}
  ~KeyMonitor() override {
    if (QCoreApplication::instance()) QCoreApplication::instance()->removeEventFilter(this);
  }

  bool eventFilter(QObject* watched, QEvent* event) override {
    auto* window = qobject_cast<QWindow*>(watched);
    if (!window) return false;
    const bool onPanel = window == controller_.panel.get();
    switch (event->type()) {
      case QEvent::KeyPress:
      case QEvent::KeyRelease: {
        const auto& key = *static_cast<QKeyEvent*>(event);
        if (isModifierKey(key.key())) {
          controller_.modifiersChanged(modifiersAfter(key));
          return false;
        }
        if (event->type() != QEvent::KeyPress || !onPanel) return false;
        return controller_.handleKey(wheelKey(key));
      }
      case QEvent::Wheel:
        return onPanel && controller_.handleScroll(scroll(*static_cast<QWheelEvent*>(event)));
      default: return false;
    }
  }

 private:
  ZuvirController& controller_;
};

}  // namespace

void ZuvirController::installKeyMonitor() {
  if (!keyMonitor_) keyMonitor_ = std::make_unique<KeyMonitor>(*this);
  QCoreApplication::instance()->installEventFilter(keyMonitor_.get());
  monitoring_ = true;
}

void ZuvirController::removeKeyMonitor() {
  if (!monitoring_) return;
  // Removing a filter while it runs is safe: the application skips it.
  if (auto* app = QCoreApplication::instance()) app->removeEventFilter(keyMonitor_.get());
  monitoring_ = false;
}

std::unique_ptr<ZuvirPanel> ZuvirController::makePanel() {
  auto made = std::make_unique<ZuvirPanel>();
  auto engine = std::make_unique<QQmlEngine>();
  prepareEngine(*engine);
  auto bridge = std::make_unique<ZuvirPanelView>(*this);
  QQmlComponent component(engine.get(), QUrl(QStringLiteral("qrc:/qt/qml/QuorvelleZuvir/qml/ZuvirPanel.qml")));
  QObject* root = component.isReady()
                      ? component.createWithInitialProperties({{"panel", QVariant::fromValue<QObject*>(bridge.get())}})
                      : nullptr;
  auto* item = qobject_cast<QQuickItem*>(root);
  if (!item) {
    // The view ships in the program; without it the program is broken.
    qFatal("wheel panel: %s", qPrintable(component.errorString()));
  }
  made->bridge_ = std::move(bridge);
  made->setContent(std::move(engine), item);
  return made;
}

}  // namespace QuorvelleZuvir

#include "ZuvirPanel.moc"
