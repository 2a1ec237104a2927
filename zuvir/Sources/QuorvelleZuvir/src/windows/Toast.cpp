/*
 * Puts toast messages on screen in one transparent, click-through QML window. The shared
 * controller hands ToastLogic a factory and a desk; the logic makes a QtToastPanel at the first
 * toast and then moves, fades, shows and hides it through the panel's methods. What the toast says
 * and which phase it is in take another path: the logic's Model notifies ToastViewModel, which
 * turns both into strings and variant maps that the embedded QML binds to. Timing goes along as a
 * transition map, announced before the change it belongs to.
 */
#include "QuorvelleZuvir/Toast.hpp"

#include <QCursor>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScreen>
#include <QSurfaceFormat>
#include <cmath>

#include "QuorvelleZuvir/LinuxDesktop.hpp"
#include "QuorvelleZuvir/QmlViews.hpp"
#include "QuorvelleZuvir/Theme.hpp"
#include "QuorvelleZuvir/WindowShape.hpp"

namespace QuorvelleZuvir {

namespace {

QString qText(const std::string& s) { return QString::fromStdString(s); }

const char* kindName(ToastMessage::Kind kind) {
  switch (kind) {
    case ToastMessage::Kind::loading:
      return "loading";
    case ToastMessage::Kind::done:
      return "done";
    case ToastMessage::Kind::failed:
      return "failed";
    case ToastMessage::Kind::problem:
      return "problem";
    case ToastMessage::Kind::notice:
      break;
  }
  return "notice";
}

const char* phaseName(ToastPhase phase) {
  switch (phase) {
    case ToastPhase::entering:
      return "entering";
    case ToastPhase::shown:
      return "shown";
    case ToastPhase::leaving:
      break;
  }
  return "leaving";
}

ZuvirPlatform::Rect rect(const QRect& r) {
  return {static_cast<double>(r.x()), static_cast<double>(r.y()), static_cast<double>(r.width()),
          static_cast<double>(r.height())};
}

// The panel's root: the view, and the alpha the panel fades.
constexpr char panelSource[] = R"(
import QtQuick
import QuorvelleZuvir

Item {
    id: panel
    property var toast
    property real alpha: 1
    property var fade: ({duration: 0, curve: []})
    width: 420
    height: 112
    opacity: alpha
    Behavior on alpha {
        enabled: panel.fade.duration > 0
        NumberAnimation {
            duration: panel.fade.duration
            easing.type: Motion.easingType(panel.fade)
            easing.bezierCurve: Motion.bezier(panel.fade)
        }
    }
    ToastView {
        objectName: "toastView"
        anchors.fill: parent
        message: panel.toast.message
        phase: panel.toast.phase
        transition: panel.toast.transition
    }
}
)";

}  // namespace

// The headline already holds the finished wording, so QML composes nothing. The radius is passed
// on uncapped: 200 is more than half the panel's height of 112.
QVariantMap toastView(const ToastMessage& message) {
  return {{"kind", kindName(message.kind)},
          {"text", qText(message.headline())},
          {"detail", qText(message.detail)},
          {"radius", ToastRules::radius(message)}};
}

// A duration of 0 means no animation: the panel's Behavior is enabled for durations above 0, so
// the new value lands at once. The curve is then a straight line, there to keep the map's form the
// same.
QVariantMap toastTransition(const std::optional<Animation>& animation) {
  if (!animation) return {{"duration", 0}, {"curve", QVariantList{0, 0, 1, 1, 1, 1}}};
  // However short, a change that animates takes a millisecond at least.
  QVariantMap view = motionView(*animation);
  // Motion that rounds to 0 would read as no animation at all, so 0 becomes 1 here while 180 stays
  // 180.
  view.insert("duration", std::max(1, view.value("duration").toInt()));
  return view;
}

// --- the view's model -----------------------------------------------------------

ToastViewModel::ToastViewModel(ToastLogic::Model& model, QObject* parent)
    : QObject(parent),
      message_(toastView(model.message.get())),
      phase_(phaseName(model.phase.get())),
      transition_(toastTransition(std::nullopt)) {
  // ToastLogic sets model.animation just before it changes a field and clears it right after, so
  // it has to be read inside this callback. The model is held by reference and must outlive this
  // object.
  messageSubscription_ = model.message.observe([this, &model](const ToastMessage& m) {
    announceTransition(model.animation);
    message_ = toastView(m);
    Q_EMIT messageChanged();
  });
  phaseSubscription_ = model.phase.observe([this, &model](const ToastPhase& p) {
    announceTransition(model.animation);
    phase_ = phaseName(p);
    Q_EMIT phaseChanged();
  });
}

void ToastViewModel::announceTransition(const std::optional<Animation>& animation) {
  QVariantMap next = toastTransition(animation);
  // Equal maps send no signal. A changed one is signalled before the caller touches message or
  // phase, so QML has the new timing when the value moves.
  if (next == transition_) return;
  transition_ = std::move(next);
  Q_EMIT transitionChanged();
}

// --- messages for QML ----------------------------------------------------------

QVariantMap ToastMessages::loading(const QString& name) const {
  return toastView(ToastMessage::loading(name.toStdString()));
}
QVariantMap ToastMessages::done(const QString& name) const { return toastView(ToastMessage::done(name.toStdString())); }
QVariantMap ToastMessages::failed(const QString& name, const QString& detail) const {
  return toastView(ToastMessage::failed(name.toStdString(), detail.toStdString()));
}
QVariantMap ToastMessages::problem(const QString& title, const QString& detail) const {
  return toastView(ToastMessage::problem(title.toStdString(), detail.toStdString()));
}
QVariantMap ToastMessages::notice(const QString& text) const {
  return toastView(ToastMessage::notice(text.toStdString()));
}

// --- the window ------------------------------------------------------------------

QtToastPanel::QtToastPanel(ToastLogic::Model& model)
    : engine_(std::make_unique<QQmlEngine>()),
      window_(std::make_unique<QQuickWindow>()),
      viewModel_(std::make_unique<ToastViewModel>(model)) {
  prepareEngine(*engine_);
  // Override-redirect (tool tip, bypassing the window manager): above every
  // window, full-screen ones too, never in a task list or the focus chain.
  window_->setFlags(Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::BypassWindowManagerHint |
                    Qt::WindowDoesNotAcceptFocus | Qt::WindowTransparentForInput);
  // The surface format is fixed once the native window is created, so the alpha channel is asked
  // for before the first show. Without it the transparent colour would have nothing to blend with.
  QSurfaceFormat format = window_->format();
  format.setAlphaBufferSize(8);
  window_->setFormat(format);
  window_->setColor(Qt::transparent);
  window_->resize(static_cast<int>(ToastRules::panelWidth), static_cast<int>(ToastRules::panelHeight));

  QQmlComponent component(engine_.get());
  component.setData(panelSource, QUrl(QStringLiteral("qrc:/qt/qml/QuorvelleZuvir/ToastPanel.qml")));
  // Initial properties are in place before the bindings are first evaluated; set afterwards,
  // panel.toast.message would be read from an undefined toast.
  QObject* made = component.createWithInitialProperties({{"toast", QVariant::fromValue<QObject*>(viewModel_.get())}});
  root_ = qobject_cast<QQuickItem*>(made);
  if (!root_) {
    // The view ships in the program; without it the program is broken.
    qFatal("toast view: %s", qPrintable(component.errorString()));
  }
  // The parent item makes the panel draw in the window, and the QObject parent makes the window
  // its owner. They are separate relations and both are needed.
  root_->setParentItem(window_->contentItem());
  root_->setParent(window_.get());
  probe_ = FrameProbe::watching(*window_, "toast-frame");
  shape_ = std::make_unique<WindowShape>(*window_, desktopCompositor());
}

QtToastPanel::~QtToastPanel() {
  // The shape works on the window and the root's bindings read the view model, so both go while
  // those still exist. Deleting the root also takes it off the window's list of children, so the
  // window does not delete it again.
  shape_.reset();
  delete root_;
  window_.reset();
}

void QtToastPanel::setFrame(const ZuvirPlatform::Rect& frame) {
  // Rounds to the nearest pixel: 99.6 becomes 100, where a bare cast would give 99.
  window_->setGeometry(QRect(static_cast<int>(std::lround(frame.x)), static_cast<int>(std::lround(frame.y)),
                             static_cast<int>(std::lround(frame.width)), static_cast<int>(std::lround(frame.height))));
}

void QtToastPanel::setAlpha(double alpha) {
  // The zero duration goes in first and switches the Behavior off. The other way round, alpha
  // would still animate with the timing of the last fade.
  root_->setProperty("fade", toastTransition(std::nullopt));
  root_->setProperty("alpha", alpha);
}

void QtToastPanel::fadeAlpha(double target, double seconds) {
  // The timing must be in place before alpha changes. The animation starts from the alpha of the
  // moment, so a fade-out at 0.4 that is sent to 1 climbs from 0.4.
  root_->setProperty("fade", toastTransition(Animation::timing(ToastRules::fadeCurve, seconds)));
  root_->setProperty("alpha", target);
}

void QtToastPanel::orderFront() {
  // Armed just for the step from hidden to visible; raising a toast that is already up starts no
  // new measurement.
  if (probe_ && !window_->isVisible()) probe_->arm();
  window_->show();
  window_->raise();
}

void QtToastPanel::orderOut() {
  // Read before hiding, since afterwards it would be false in every case.
  const bool shown = window_->isVisible();
  window_->hide();
  if (shown) FrameProbe::note("toast-hidden");
}

// --- the desk ----------------------------------------------------------------------

std::vector<ToastRules::Screen> QtToastDesk::screens() const {
  std::vector<ToastRules::Screen> out;
  // The order is that of Qt's screen list, which primary() indexes too; sorting or filtering here
  // would make its index point to another screen.
  for (const QScreen* s : QGuiApplication::screens()) out.push_back({rect(s->geometry()), rect(s->availableGeometry())});
  return out;
}

std::size_t QtToastDesk::primary() const {
  const auto list = QGuiApplication::screens();
  const auto at = list.indexOf(QGuiApplication::primaryScreen());
  // indexOf gives -1 when there is no primary screen, and 0 then stands in. With no screens at all
  // 0 is no valid index either, but ToastRules::centredFrame tests for an empty list first.
  return at < 0 ? 0 : static_cast<std::size_t>(at);
}

ScreenPoint QtToastDesk::pointer() const {
  const QPoint p = QCursor::pos();
  return {static_cast<double>(p.x()), static_cast<double>(p.y())};
}

bool QtToastDesk::reduceMotion() const { return DisplaySettings::shared().reduceMotion(); }

// --- the controller ----------------------------------------------------------------

ToastController::ToastController()
    : logic_([](ToastLogic::Model& model) { return std::make_unique<QtToastPanel>(model); },
             std::make_shared<QtToastDesk>()) {}

ToastController& ToastController::shared() {
  static ToastController* controller = new ToastController();  // lives as long as the program
  return *controller;
}

}  // namespace QuorvelleZuvir
