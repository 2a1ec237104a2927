// The About window and the product mark:
//   "About": the About window after its reveal, the License sheet beside it;
//   "MarkMidReveal": the mark at 120 points, frozen 0.35 s into the full reveal;
//   "TrayIcon": the tray icon on a light panel and on a dark one, at both densities.

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>
#include <filesystem>

#include "QuorvelleZuvir/About.hpp"
#include "QuorvelleZuvir/BrandAssets.hpp"
#include "QuorvelleZuvir/ProductMark.hpp"
#include "QuorvelleZuvir/QtMainLoop.hpp"
#include "QuorvelleZuvir/Windows.hpp"
#include "ZuvirPlatform/Folders.hpp"
#include "TextCheck.hpp"

namespace {

bool save(const QImage& shot, const QString& out) {
  QDir().mkpath(QFileInfo(out).absolutePath());
  return shot.save(out);
}

}  // namespace

int brandScene(QApplication& app, const QString& scene, const QString& out) {
  if (scene != QStringLiteral("About") && scene != QStringLiteral("MarkMidReveal") && scene != QStringLiteral("TrayIcon"))
    return -1;
  QTemporaryDir home;
  const ZuvirPlatform::Folders::ScopedFolders folders(home.path().toStdString(),
                                                       std::filesystem::path(QUORVELLE_ZUVIR_RESOURCES_DIR));
  QuorvelleZuvir::QtMainLoop loop;
  const ZuvirCore::ScopedMainLoop installed(loop);

  if (scene == QStringLiteral("MarkMidReveal")) {
    // Two times the points, on the window grey.
    QImage shot(2 * 160, 2 * 160, QImage::Format_ARGB32_Premultiplied);
    shot.setDevicePixelRatio(2);
    shot.fill(QColor(0x12, 0x12, 0x12));
    QPainter painter(&shot);
    const QuorvelleZuvir::MarkGeometry geometry{120};
    const auto crate = QuorvelleZuvir::BrandAssets::mark();
    QuorvelleZuvir::QuorvelleMark::paint(
        painter, QPointF(20, 20), geometry,
        QuorvelleZuvir::MarkReveal::look(QuorvelleZuvir::MarkReveal::Timing::full, geometry, 0.35), crate.get());
    painter.end();
    return save(shot, out) ? 0 : 1;
  }

  if (scene == QStringLiteral("TrayIcon")) {
    // Four strips of panel, 28 points high, the icon at 1× and 2× on each.
    const QIcon icon = QuorvelleZuvir::BrandAssets::menuBarIcon();
    if (icon.isNull()) return 1;
    QImage shot(2 * 120, 2 * 4 * 28, QImage::Format_ARGB32_Premultiplied);
    shot.setDevicePixelRatio(2);
    QPainter painter(&shot);
    const QColor panels[] = {QColor(0xF6, 0xF5, 0xF4), QColor(0xD6, 0xD6, 0xD6), QColor(0x30, 0x30, 0x30), Qt::black};
    for (int i = 0; i < 4; ++i) {
      painter.fillRect(QRectF(0, i * 28, 120, 28), panels[i]);
      painter.drawPixmap(QPointF(20, i * 28 + 5), icon.pixmap(QSize(18, 18), 1.0));
      painter.drawPixmap(QPointF(60, i * 28 + 5), icon.pixmap(QSize(18, 18), 2.0));
    }
    painter.end();
    return save(shot, out) ? 0 : 1;
  }

  auto& windows = QuorvelleZuvir::WindowManager::shared();
  windows.openAbout();
  QWidget* window = windows.windows["about"];
  if (!window) return 1;
  window->move(30, 60);
  auto* about = window->findChild<QuorvelleZuvir::AboutView*>();
  QTimer::singleShot(1100, &app, [about] {
    about->setDocument(QuorvelleZuvir::AboutView::LegalDocument::license);
    if (auto* sheet = about->openSheet()) sheet->move(430, 60);
  });
  QTimer::singleShot(2200, &app, [&app, &out] {
    app.exit(SceneCheck::finish(app, out) ? 0 : 1);
  });
  return app.exec();
}
