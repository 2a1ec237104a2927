#include "QuorvelleZuvir/BrandAssets.hpp"

#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QStringDecoder>
#include <cmath>
#include <fstream>
#include <sstream>

#include "ZuvirCore/SwipePager.hpp"
#include "ZuvirPlatform/Folders.hpp"

// Build settings (CMake): empty unless the build gives them.
#ifndef QUORVELLE_ZUVIR_BUILD_NUMBER
#define QUORVELLE_ZUVIR_BUILD_NUMBER ""
#endif
#ifndef QUORVELLE_ZUVIR_COPYRIGHT
#define QUORVELLE_ZUVIR_COPYRIGHT ""
#endif
#ifndef QUORVELLE_ZUVIR_WEBSITE
#define QUORVELLE_ZUVIR_WEBSITE ""
#endif
#ifndef QUORVELLE_ZUVIR_WEBSITE_LABEL
#define QUORVELLE_ZUVIR_WEBSITE_LABEL ""
#endif

namespace QuorvelleZuvir::BrandAssets {

namespace {

constexpr int height = 18;  // points

// The picture's shape in one colour, at `size` pixels.
QImage shape(const QImage& picture, QSize size, const QColor& colour) {
  QImage out = picture.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                   .convertToFormat(QImage::Format_ARGB32_Premultiplied);
  out.setDevicePixelRatio(1);  // an "@2x" file reads as density 2; here it is counted in pixels
  QPainter painter(&out);
  painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
  painter.fillRect(out.rect(), colour);
  return out;
}

// The picture's shape in #EDEDED, `scale` × 18 pixels high, for that pixel
// density: a thin light line vanishes on a light panel, so it sits on a
// near-black disc, which a dark panel hides and a light one shows.
QPixmap tinted(const QImage& picture, double widthPoints, int scale) {
  const QSize pixels(static_cast<int>(std::lround(widthPoints * scale)), height * scale);
  QImage out(pixels, QImage::Format_ARGB32_Premultiplied);
  out.fill(Qt::transparent);
  QPainter painter(&out);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor(0x1B, 0x1B, 0x1B));
  painter.drawEllipse(QRectF(out.rect()));
  // The glyph a little smaller than the disc, so its edge stays inside it.
  const QSize inner(pixels.width() * 15 / 18, pixels.height() * 15 / 18);
  const QPoint at((pixels.width() - inner.width()) / 2, (pixels.height() - inner.height()) / 2);
  // Drawn four times half a pixel apart: a hairline of the picture becomes
  // a line that shows at one density as at two.
  const QImage light = shape(picture, inner, QColor(0xED, 0xED, 0xED));
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  for (const QPointF step : {QPointF(0, 0), QPointF(0.5, 0), QPointF(0, 0.5), QPointF(0.5, 0.5)})
    painter.drawImage(QPointF(at) + step * scale - QPointF(0.25, 0.25) * scale, light);
  painter.end();
  QPixmap pixmap = QPixmap::fromImage(out);
  pixmap.setDevicePixelRatio(scale);
  return pixmap;
}

std::filesystem::path brandFolder() { return ZuvirPlatform::Folders::resources() / "brand"; }

}  // namespace

QIcon menuBarIcon(const std::filesystem::path& brandFolder) {
  const QImage first(QString::fromStdString((brandFolder / "menubar.png").string()));
  if (first.isNull() || first.height() <= 0) return {};
  const double width = first.width() * double(height) / first.height();
  QIcon icon;
  icon.addPixmap(tinted(first, width, 1));
  const QImage second(QString::fromStdString((brandFolder / "menubar@2x.png").string()));
  if (!second.isNull()) icon.addPixmap(tinted(second, width, 2));
  return icon;
}

const QIcon& menuBarIcon() {
  static const QIcon icon = menuBarIcon(brandFolder());
  return icon;
}

std::shared_ptr<const QSvgRenderer> mark(const std::filesystem::path& folder) {
  auto renderer = std::make_shared<QSvgRenderer>(QString::fromStdString((folder / "crate.svg").string()));
  if (!renderer->isValid()) return nullptr;
  return renderer;
}

std::shared_ptr<const QSvgRenderer> mark() {
  static const std::shared_ptr<const QSvgRenderer> picture = mark(brandFolder());
  return picture;
}

std::string version(std::string_view shortVersion, std::string_view build) {
  std::string text = "Version " + std::string(shortVersion.empty() ? "1.0" : shortVersion);
  if (!build.empty()) text += " (" + std::string(build) + ")";
  return text;
}

std::string version() { return version(ZuvirCore::ZuvirVersion::current, QUORVELLE_ZUVIR_BUILD_NUMBER); }

std::string copyright(std::string_view configured) {
  if (!configured.empty()) return std::string(configured);
  return "© The Quorvelle authors. All rights reserved.";
}

std::string copyright() { return copyright(QUORVELLE_ZUVIR_COPYRIGHT); }

std::string websiteAddress() { return QUORVELLE_ZUVIR_WEBSITE; }
std::string websiteLabel() { return QUORVELLE_ZUVIR_WEBSITE_LABEL; }

std::optional<std::string> legalDocument(std::string_view name, std::string_view extension) {
  // Names come from our own list; one with a folder in it is not a document.
  if (name.empty() || name.find('/') != std::string_view::npos || name.find("..") != std::string_view::npos)
    return std::nullopt;
  const auto file = ZuvirPlatform::Folders::resources() / "legal" / (std::string(name) + "." + std::string(extension));
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream bytes;
  bytes << in.rdbuf();
  if (in.bad()) return std::nullopt;
  std::string text = std::move(bytes).str();
  QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  (void)QString(utf8(QByteArrayView(text.data(), static_cast<qsizetype>(text.size()))));
  if (utf8.hasError()) return std::nullopt;
  return text;
}

}  // namespace QuorvelleZuvir::BrandAssets
