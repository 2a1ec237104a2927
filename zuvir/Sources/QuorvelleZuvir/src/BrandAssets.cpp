/*
 * Makes the menu bar icon from the pictures in the brand folder. The first is required and fixes
 * the width in points; a second, for double pixel density, is added when it loads. Each is redrawn
 * in one light grey, and the shared icon is built once, from the resources folder.
 */
#include "QuorvelleZuvir/BrandAssets.hpp"

#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <cmath>

#include "ZuvirPlatform/Folders.hpp"

namespace QuorvelleZuvir::BrandAssets {

namespace {

constexpr int height = 18;  // points

// The picture's shape in #EDEDED, `scale` × 18 pixels high, for that pixel density.
QPixmap tinted(const QImage& picture, double widthPoints, int scale) {
  const QSize pixels(static_cast<int>(std::lround(widthPoints * scale)), height * scale);
  QImage out = picture.scaled(pixels, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                   .convertToFormat(QImage::Format_ARGB32_Premultiplied);
  QPainter painter(&out);
  // SourceIn keeps the alpha already in the image and replaces its colour, so the fill takes the
  // picture's shape instead of covering the whole rectangle.
  painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
  painter.fillRect(out.rect(), QColor(0xED, 0xED, 0xED));
  painter.end();
  QPixmap pixmap = QPixmap::fromImage(out);
  pixmap.setDevicePixelRatio(scale);
  return pixmap;
}

}  // namespace

QIcon menuBarIcon(const std::filesystem::path& brandFolder) {
  const QImage first(QString::fromStdString((brandFolder / "menubar.png").string()));
  if (first.isNull() || first.height() <= 0) return {};
  // Both densities share this width: a 44 × 36 picture gives 44 * 18 / 36 = 22 points, so the
  // pixmaps are 22 × 18 and 44 × 36 pixels.
  const double width = first.width() * double(height) / first.height();
  QIcon icon;
  icon.addPixmap(tinted(first, width, 1));
  const QImage second(QString::fromStdString((brandFolder / "menubar@2x.png").string()));
  if (!second.isNull()) icon.addPixmap(tinted(second, width, 2));
  return icon;
}

const QIcon& menuBarIcon() {
  static const QIcon icon = menuBarIcon(ZuvirPlatform::Folders::resources() / "brand");
  return icon;
}

}  // namespace QuorvelleZuvir::BrandAssets
