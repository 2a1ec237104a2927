#pragma once
// Toasts on Qt: the one controller every part of the program reports
// through, the toast window (a translucent X11 override-redirect window over
// everything, full-screen windows too, never focused, transparent for input)
// and the object its QML view, ToastView, reads. The steps themselves are
// ToastLogic's.

#include <QObject>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>
#include <memory>

#include "QuorvelleZuvir/FrameProbe.hpp"
#include "QuorvelleZuvir/ToastLogic.hpp"
#include "ZuvirCore/Observable.hpp"

class QQmlEngine;
class QQuickItem;
class QQuickWindow;

namespace QuorvelleZuvir {

class WindowShape;

// A message as ToastView reads it: {kind: "loading" | "done" | "failed" |
// "problem" | "notice", text: the first line, detail, radius}.
QVariantMap toastView(const ToastMessage& message);
// An animation as the views' Behaviors read it: {duration: ms, curve}; none
// is {duration: 0}.
QVariantMap toastTransition(const std::optional<Animation>& animation);

// What ToastView shows, following a toast model.
class ToastViewModel : public QObject {
  Q_OBJECT
  QML_ANONYMOUS
  Q_PROPERTY(QVariantMap message READ message NOTIFY messageChanged)
  Q_PROPERTY(QString phase READ phase NOTIFY phaseChanged)
  // The animation of the change being made; set before the change.
  Q_PROPERTY(QVariantMap transition READ transition NOTIFY transitionChanged)

 public:
  explicit ToastViewModel(ToastLogic::Model& model, QObject* parent = nullptr);

  QVariantMap message() const { return message_; }
  QString phase() const { return phase_; }
  QVariantMap transition() const { return transition_; }

 Q_SIGNALS:
  void messageChanged();
  void phaseChanged();
  void transitionChanged();

 private:
  void announceTransition(const std::optional<Animation>& animation);

  QVariantMap message_;
  QString phase_;
  QVariantMap transition_;
  ZuvirCore::Subscription messageSubscription_, phaseSubscription_;
};

// Messages for QML (the scene runner shows each kind): `Toasts.notice(text)`.
class ToastMessages : public QObject {
  Q_OBJECT
  QML_NAMED_ELEMENT(Toasts)
  QML_SINGLETON

 public:
  explicit ToastMessages(QObject* parent = nullptr) : QObject(parent) {}
  Q_INVOKABLE QVariantMap loading(const QString& name) const;
  Q_INVOKABLE QVariantMap done(const QString& name) const;
  Q_INVOKABLE QVariantMap failed(const QString& name, const QString& detail) const;
  Q_INVOKABLE QVariantMap problem(const QString& title, const QString& detail) const;
  Q_INVOKABLE QVariantMap notice(const QString& text) const;
};

// The toast window: 420 × 112, the view centred in it, its alpha faded by
// the view's root.
class QtToastPanel final : public ToastPanel {
 public:
  explicit QtToastPanel(ToastLogic::Model& model);
  ~QtToastPanel() override;

  void setFrame(const ZuvirPlatform::Rect& frame) override;
  void setAlpha(double alpha) override;
  void fadeAlpha(double target, double seconds) override;
  void orderFront() override;
  void orderOut() override;

  QQuickWindow& window() { return *window_; }
  QQuickItem* root() const { return root_; }

 private:
  std::unique_ptr<QQmlEngine> engine_;
  std::unique_ptr<QQuickWindow> window_;
  std::unique_ptr<ToastViewModel> viewModel_;
  QQuickItem* root_ = nullptr;
  // Tests' report of the toast drawn after each showing ("toast-frame").
  std::unique_ptr<FrameProbe> probe_;
  // Cut to the toast's outline while no compositor runs.
  std::unique_ptr<WindowShape> shape_;
};

// Qt's screens, the cursor and the display settings.
class QtToastDesk final : public ToastDesk {
 public:
  std::vector<ToastRules::Screen> screens() const override;
  std::size_t primary() const override;
  ScreenPoint pointer() const override;
  bool reduceMotion() const override;
};

class ToastController final : public ToastSink {
 public:
  using Message = ToastMessage;
  using Phase = ToastPhase;
  using Model = ToastLogic::Model;

  // The one controller, made on first use (on the main thread, with the
  // main loop installed).
  static ToastController& shared();

  void show(const Message& message, std::optional<ScreenPoint> near) override { logic_.show(message, near); }
  ToastLogic& logic() { return logic_; }

 private:
  ToastController();
  ToastLogic logic_;
};

}  // namespace QuorvelleZuvir
