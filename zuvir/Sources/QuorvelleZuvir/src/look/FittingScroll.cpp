#include "QuorvelleZuvir/FittingScroll.hpp"

#include <QEvent>
#include <QLayout>
#include <algorithm>

namespace QuorvelleZuvir {

FittingScroll::FittingScroll(int minHeight, QWidget* content, QWidget* parent)
    : QScrollArea(parent), minHeight_(minHeight) {
  setFrameShape(QFrame::NoFrame);
  setWidgetResizable(true);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  viewport()->setAutoFillBackground(false);
  setWidget(content);
  content->installEventFilter(this);
  measure();
}

std::pair<int, int> FittingScroll::range(int minHeight, int contentHeight) {
  const int height = std::max(0, contentHeight);
  return {std::min(minHeight, height), height};
}

QSize FittingScroll::sizeHint() const { return {QScrollArea::sizeHint().width(), range(minHeight_, height_).second}; }

QSize FittingScroll::minimumSizeHint() const {
  return {QScrollArea::minimumSizeHint().width(), range(minHeight_, height_).first};
}

bool FittingScroll::eventFilter(QObject* watched, QEvent* event) {
  // A new layout, or a new width (wrapped text changes its height); the
  // content's own height following the area is no news.
  if (watched == widget() && (event->type() == QEvent::LayoutRequest ||
                              (event->type() == QEvent::Resize && widget()->width() != measuredWidth_)))
    measure();
  return QScrollArea::eventFilter(watched, event);
}

void FittingScroll::resizeEvent(QResizeEvent* event) {
  QScrollArea::resizeEvent(event);
  measure();
}

bool FittingScroll::viewportEvent(QEvent* event) {
  // The viewport narrows when the scroll bar comes and widens when it goes.
  if (event->type() == QEvent::Resize) measure();
  return QScrollArea::viewportEvent(event);
}

void FittingScroll::place() {
  // Qt sizes the content by its height for the width the scroll bar has not
  // yet taken, and then squeezes its wrapped text: the height the text needs
  // at the viewport's own width is made the content's least height.
  QWidget* content = widget();
  const int width = viewport()->width();
  if (!content || width <= 0 || !content->hasHeightForWidth()) return;
  const int need = content->heightForWidth(width);
  if (need > 0 && content->minimumHeight() != need) content->setMinimumHeight(need);
}

void FittingScroll::measure() {
  QWidget* content = widget();
  if (!content) return;
  // The content's height at the width it is shown at, its layout's own
  // height-for-width answer where it has one.
  const int width = viewport()->width() > 0 ? viewport()->width() : content->width();
  int measured = content->hasHeightForWidth() ? content->heightForWidth(width) : -1;
  if (measured < 0) measured = content->sizeHint().height();
  place();
  measuredWidth_ = content->width();
  if (measured == height_) return;
  height_ = measured;
  const auto [low, high] = range(minHeight_, height_);
  setMinimumHeight(low);
  setMaximumHeight(high);
  updateGeometry();
}

}  // namespace QuorvelleZuvir
