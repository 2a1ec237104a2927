#pragma once
// A clear floating Qt Quick window (the wheel, the toast) cut to what it
// draws while no compositing manager runs: the X server would show its clear
// pixels as black, a dark square around the ring and a box around the toast.
// The drawn parts are the glass surfaces, name pills, badges and page dots
// of its scene, followed frame by frame; popups (tool tips) count whole.
// When a compositor starts the cut is lifted, when it stops it comes back.

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QRegion>

#include "ZuvirPlatform/Compositor.hpp"

class QQuickItem;
class QQuickWindow;

namespace QuorvelleZuvir {

class WindowShape final : public QObject {
 public:
  WindowShape(QQuickWindow& window, ZuvirPlatform::Compositor& compositor);
  ~WindowShape() override;

  // What the scene under `root` draws, in its window's coordinates (a
  // pixel of room around each part for its antialiased edge).
  static QRegion drawn(QQuickItem* root);
  // Whether the window is cut now.
  bool cutting() const { return static_cast<bool>(frames_); }

 private:
  void follow(bool composited);
  void update();

  QPointer<QQuickWindow> window_;
  QMetaObject::Connection frames_;
  QRegion last_;
  ZuvirPlatform::Subscription watch_;
};

}  // namespace QuorvelleZuvir
