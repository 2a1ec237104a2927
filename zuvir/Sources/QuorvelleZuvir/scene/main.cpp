// The scene runner: shows a backdrop window filling the screen and one
// scene window over it, then saves what the screen shows as a PNG. Under a
// compositor the translucent parts of the scene show the backdrop through.
//   zuvir_scene <scene> <out.png>   (loads scene/<scene>Scene.qml)
// The "Docked" scene's window stands for the main program's: the library
// panel docks into it as the dock session would place it. The widget scenes
// show the library window on a model in a temporary home: "SaveDialog" with
// the Save Zuvir dialog over it, "ItemsPresets" searching a generated presets
// library, "ItemsWaiting" an empty library.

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
#include "QuorvelleZuvir/AppModel.hpp"
#include "QuorvelleZuvir/QtMainLoop.hpp"
#include "QuorvelleZuvir/Theme.hpp"
#include "QuorvelleZuvir/Windows.hpp"
#include "ZuvirPlatform/Folders.hpp"

Q_IMPORT_QML_PLUGIN(QuorvelleZuvirPlugin)

namespace {

using ZuvirCore::ItemKind;

// A generated presets library: 2,000 presets, most of them pads, for three
// plugins and some for none.
std::vector<ZuvirCore::LaunchItem> generatedPresets() {
  const char* words[] = {"Warm", "Glass", "Dust", "Night", "Soft", "Wide", "Deep", "Airy"};
  const char* plugins[] = {"Pad Synth", "Bass Station", "Lead Pro"};
  std::vector<ZuvirCore::LaunchItem> items;
  for (int i = 0; i < 2000; ++i) {
    ZuvirCore::LaunchItem item;
    item.name = std::string(words[i % 8]) + (i % 10 < 7 ? " Pad " : " Keys ") + std::to_string(i + 1);
    item.id = "presets/" + item.name + ".adv";
    item.kind = ItemKind::preset;
    item.source = "User Library";
    if (i % 13 != 0) item.target = plugins[i % 3];
    items.push_back(std::move(item));
  }
  return items;
}

// The scenes made of widgets: the library window on a model in a temporary
// home, with what the scene sets up; -1 for a scene of another kind.
int widgetScene(QApplication& app, const QString& scene, const QString& out) {
  if (scene != "SaveDialog" && scene != "ItemsPresets" && scene != "ItemsWaiting") return -1;
  QTemporaryDir home;
  const ZuvirPlatform::Folders::ScopedFolders folders(home.path().toStdString());
  QuorvelleZuvir::QtMainLoop loop;
  const ZuvirCore::ScopedMainLoop installed(loop);
  auto& model = QuorvelleZuvir::AppModel::shared();
  auto& windows = QuorvelleZuvir::WindowManager::shared();
  if (scene == "SaveDialog") {
    windows.openLibrary();
    QTimer::singleShot(300, &app, [&windows] { windows.saveZuvirSet(); });
  } else if (scene == "ItemsPresets") {
    model.publishBuilt(QuorvelleZuvir::AppModel::build(generatedPresets(), {}, {}, ZuvirCore::PluginCatalog(),
                                                       model.settings().preferredPluginFormat,
                                                       ZuvirCore::SmartCatalog(), {}),
                       {true, true, true, {true, true}});
    windows.openLibrary(ZuvirCore::SidebarSelection::kind(ItemKind::preset));
    windows.nav.libraryQuery.set("pad");  // after the selection, which starts a new search
  } else {
    windows.openLibrary(ZuvirCore::SidebarSelection::all());
  }
  // The scene's screen is smaller than the window's usual least size.
  if (QWidget* library = windows.windows["library"]) {
    library->setMinimumSize(0, 0);
    library->setGeometry(12, 12, 976, 696);
  }
  QTimer::singleShot(1800, &app, [&app, &out] {
    const QImage shot = app.primaryScreen()->grabWindow(0).toImage();
    QDir().mkpath(QFileInfo(out).absolutePath());
    const bool saved = shot.save(out);
    if (QWidget* dialog = QApplication::activeModalWidget()) dialog->close();
    app.exit(saved ? 0 : 1);
  });
  return app.exec();
}

}  // namespace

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

  if (const int status = widgetScene(app, QString::fromLocal8Bit(argv[1]), out); status >= 0) {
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
