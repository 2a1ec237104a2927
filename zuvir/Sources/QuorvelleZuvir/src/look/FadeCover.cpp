/*
 * Makes a widget look faded by laying a sibling over it, painted in the parent's window colour,
 * more solidly the lower the opacity. An event filter keeps the cover on the view as it moves or
 * resizes, and at full opacity the cover hides.
 */
#include "QuorvelleZuvir/FadeCover.hpp"

#include <QEvent>
#include <QPainter>
#include <algorithm>

namespace QuorvelleZuvir {

FadeCover::FadeCover(QWidget& view) : QWidget(view.parentWidget()), view_(view) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setFocusPolicy(Qt::NoFocus);
  hide();
  view_.installEventFilter(this);
}

void FadeCover::setOpacity(double opacity) {
  opacity_ = std::clamp(opacity, 0.0, 1.0);
  if (opacity_ >= 1.0) {
    hide();
    return;
  }
  setGeometry(view_.geometry());
  if (isHidden()) show();
  raise();
  update();
}

bool FadeCover::eventFilter(QObject* watched, QEvent* event) {
  if (watched == &view_ && (event->type() == QEvent::Move || event->type() == QEvent::Resize))
    setGeometry(view_.geometry());
  return QWidget::eventFilter(watched, event);
}

void FadeCover::paintEvent(QPaintEvent*) {
  // What lies behind the view: its parent's background.
  QColor behind = parentWidget() ? parentWidget()->palette().color(QPalette::Window) : palette().color(QPalette::Window);
  // At opacity 0.25 the cover's alpha is 0.75, leaving a quarter of the view visible.
  behind.setAlphaF(static_cast<float>(1.0 - opacity_));
  QPainter(this).fillRect(rect(), behind);
}

}  // namespace QuorvelleZuvir
