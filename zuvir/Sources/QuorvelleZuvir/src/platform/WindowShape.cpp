#include "QuorvelleZuvir/WindowShape.hpp"

#include <QPainterPath>
#include <QPolygonF>
#include <QQuickItem>
#include <QQuickWindow>
#include <array>
#include <string_view>

namespace QuorvelleZuvir {

namespace {

// The items that put paint on the window; everything else of the scene lies
// on top of one of them or draws nothing.
constexpr std::array<std::string_view, 7> drawnNames = {"glassBase", "chipFlat",     "namePill", "typeBadge",
                                                        "missingBadge", "keyBadge", "pageDots"};

bool drawsItself(const QQuickItem& item) {
  const QByteArray name = item.objectName().toUtf8();
  for (const auto n : drawnNames)
    if (std::string_view(name.constData(), static_cast<std::size_t>(name.size())) == n) return true;
  // A popup's own item (a tool tip's box).
  return std::string_view(item.metaObject()->className()).starts_with("QQuickPopupItem");
}

double shownOpacity(const QQuickItem& item) {
  double opacity = 1;
  for (const QQuickItem* at = &item; at && opacity > 0; at = at->parentItem()) opacity *= at->opacity();
  return opacity;
}

void addPart(QRegion& region, const QQuickItem& item) {
  if (item.width() <= 0 || item.height() <= 0) return;
  const QRectF box = item.mapRectToScene(QRectF(0, 0, item.width(), item.height()));
  const double scale = box.width() / item.width();
  // A pixel of room for the antialiased edge (and a stroke centred on it).
  const QRectF room = box.adjusted(-1, -1, 1, 1);
  const double radius = item.property("radius").toDouble() * scale;
  if (radius < 1) {
    region += room.toAlignedRect();
    return;
  }
  QPainterPath path;
  path.addRoundedRect(room, radius + 1, radius + 1);
  region += QRegion(path.toFillPolygon().toPolygon());
}

void collect(QRegion& region, const QQuickItem& item) {
  if (!item.isVisible() || item.opacity() <= 0.004) return;
  if (drawsItself(item)) {
    if (shownOpacity(item) > 0.004) addPart(region, item);
    return;
  }
  for (const QQuickItem* child : item.childItems()) collect(region, *child);
}

}  // namespace

WindowShape::WindowShape(QQuickWindow& window, ZuvirPlatform::Compositor& compositor) : window_(&window) {
  watch_ = compositor.watch([this](bool running) { follow(running); });
  follow(compositor.running());
}

WindowShape::~WindowShape() {
  if (frames_) disconnect(frames_);
}

QRegion WindowShape::drawn(QQuickItem* root) {
  QRegion region;
  if (root) collect(region, *root);
  return region;
}

void WindowShape::follow(bool composited) {
  if (!window_) return;
  if (composited) {
    if (frames_) disconnect(frames_);
    frames_ = {};
    last_ = QRegion();
    window_->setMask(QRegion());
    return;
  }
  if (frames_) return;
  // Each frame, on the main thread, once its animations have moved the items.
  frames_ = connect(window_, &QQuickWindow::afterAnimating, this, [this] { update(); });
  update();
  window_->update();
}

void WindowShape::update() {
  if (!window_) return;
  QRegion region = drawn(window_->contentItem());
  // An empty mask would mean no cut at all: one corner pixel stands for nothing.
  if (region.isEmpty()) region = QRegion(0, 0, 1, 1);
  if (region == last_) return;
  last_ = region;
  window_->setMask(region);
}

}  // namespace QuorvelleZuvir
