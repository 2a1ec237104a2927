// The scene runner: shows a backdrop window filling the screen and one
// scene window over it, then saves what the screen shows as a PNG. Under a
// compositor the translucent parts of the scene show the backdrop through.
//   zuvir_scene <scene> <out.png>   (loads scene/<scene>Scene.qml)
// The "Docked" scene's window stands for the main program's: the library
// panel docks into it as the dock session would place it. The "SaveDialog"
// scene is widgets only: the library window with the Save Zuvir dialog over
// it, on a model in a temporary home.

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>
#include <QtQml/qqmlextensionplugin.h>
#include <cstdio>
#include <cstdlib>

#include "QuorvelleZuvir/Dock.hpp"
#include "QuorvelleZuvir/QmlViews.hpp"
#include "QuorvelleZuvir/QtMainLoop.hpp"
#include "QuorvelleZuvir/Theme.hpp"
#include "QuorvelleZuvir/Windows.hpp"
#include "ZuvirPlatform/Folders.hpp"

Q_IMPORT_QML_PLUGIN(QuorvelleZuvirPlugin)

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: zuvir_scene <scene> <out.png>\n");
    return 2;
  }
  QQuickWindow::setDefaultAlphaBuffer(true);
  QApplication app(argc, argv);
  QuorvelleZuvir::applyDarkAppearance(app);
  QuorvelleZuvir::setNumberLocale(QLocale(QLocale::English, QLocale::UnitedStates));
  const QString out = QString::fromLocal8Bit(argv[2]);

  if (QString::fromLocal8Bit(argv[1]) == "SaveDialog") {
    QTemporaryDir home;
    const ZuvirPlatform::Folders::ScopedFolders folders(home.path().toStdString());
    QuorvelleZuvir::QtMainLoop loop;
    const ZuvirCore::ScopedMainLoop installed(loop);
    auto& windows = QuorvelleZuvir::WindowManager::shared();
    windows.openLibrary();
    QTimer::singleShot(300, &app, [&windows] { windows.saveZuvirSet(); });
    QTimer::singleShot(1800, &app, [&app, &out] {
      const QImage shot = app.primaryScreen()->grabWindow(0).toImage();
      QDir().mkpath(QFileInfo(out).absolutePath());
      const bool saved = shot.save(out);
      if (QWidget* dialog = QApplication::activeModalWidget()) dialog->close();
      app.exit(saved ? 0 : 1);
    });
    const int status = app.exec();
    // The model and its workers stay with the process.
    std::fflush(stdout);
    std::_Exit(status);
  }

  QQmlApplicationEngine engine;
  QuorvelleZuvir::prepareEngine(engine);
  const QDir scenes(QStringLiteral(QUORVELLE_ZUVIR_SCENES));
  engine.load(QUrl::fromLocalFile(scenes.filePath("Backdrop.qml")));
  engine.load(QUrl::fromLocalFile(scenes.filePath(QString::fromLocal8Bit(argv[1]) + "Scene.qml")));
  if (engine.rootObjects().size() != 2) return 1;

  if (QString::fromLocal8Bit(argv[1]) == "Docked") {
    const QRect main = qobject_cast<QWindow*>(engine.rootObjects().at(1))->geometry();
    const ZuvirCore::Rect bounds{double(main.x()), double(main.y()), double(main.width()), double(main.height())};
    const auto area = ZuvirCore::DockGeometry::panelFrame(bounds, {16, 16, 16}, 106, QuorvelleZuvir::primaryMaxY());
    QuorvelleZuvir::DockController::shared().show(area, ZuvirCore::DockWindow::library);
  }

  // Enough frames for every window to be drawn and composited.
  int frames = 0;
  for (QObject* root : engine.rootObjects()) {
    auto* window = qobject_cast<QQuickWindow*>(root);
    if (!window) return 1;
    QObject::connect(window, &QQuickWindow::frameSwapped, &app, [&frames] { ++frames; });
  }
  QTimer poll;
  int ticks = 0;
  QObject::connect(&poll, &QTimer::timeout, &app, [&] {
    ++ticks;
    if (frames < 4 && ticks < 200) return;
    if (ticks < 10) return;  // the compositor's own redraw after the last frame
    poll.stop();
    const QImage shot = app.primaryScreen()->grabWindow(0).toImage();
    QDir().mkpath(QFileInfo(out).absolutePath());
    app.exit(frames >= 4 && shot.save(out) ? 0 : 1);
  });
  poll.start(50);
  return app.exec();
}
