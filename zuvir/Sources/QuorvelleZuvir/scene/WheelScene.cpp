// The "Wheel" scene: the wheel controller's own panel over the backdrop, at
// scale 1.0 on its second page ("Drums", a page of twelve drum items), one
// bubble hovered so the placement chip speaks for it, its dot lit. The model
// runs on the desktop's fakes in a temporary home.

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QQmlApplicationEngine>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>
#include <memory>

#include "QuorvelleZuvir/AppModel.hpp"
#include "QuorvelleZuvir/BubbleLooks.hpp"
#include "QuorvelleZuvir/QmlViews.hpp"
#include "QuorvelleZuvir/QtMainLoop.hpp"
#include "QuorvelleZuvir/ZuvirController.hpp"
#include "ZuvirPlatform/Folders.hpp"

namespace {

using ZuvirCore::Slot;

struct WheelFixture {
  QTemporaryDir home;
  ZuvirPlatform::Folders::ScopedFolders folders{home.path().toStdString()};
  ZuvirPlatform::FakeRunningApps apps;
  ZuvirPlatform::FakeAccessibility accessibility;
  ZuvirPlatform::FakeLoginItem login;
  QuorvelleZuvir::ModelReactions quiet;  // no scans, no index
  std::unique_ptr<QuorvelleZuvir::AppModel> model;

  WheelFixture() {
    QuorvelleZuvir::AppModel::Environment env;
    env.apps = &apps;
    env.accessibility = &accessibility;
    env.loginItem = &login;
    env.reactions = &quiet;
    env.livePort = 9;  // nothing answers
    model = std::make_unique<QuorvelleZuvir::AppModel>(env);

    const char* names[] = {"Kick 909",   "Snare Tight", "Closed Hat", "Open Hat",  "Clap Stack", "Rim Shot",
                           "Tom Low",    "Shaker",      "Ride Bell",  "Crash Wide", "Conga",     "Drum Bus"};
    std::unordered_map<std::string, ZuvirCore::LaunchItem> items;
    auto next = model->config();
    next.settings.zuvirSize = 12;
    next.settings.zuvirScale = 1.0;
    next.pages[0].name = "Synths";
    next.pages[1].name = "Drums";
    next.pages[2].name = "Mix";
    for (int i = 0; i < 12; ++i) {
      auto item = ZuvirCore::LaunchItem::placeholder(std::string("device/") + names[i], names[i]);
      items.emplace(item.id, item);
      next.assign(i == 5 ? std::nullopt : std::optional<Slot>(Slot::item(item.id)), i, ZuvirCore::ZuvirRef::page(1));
      next.itemFaces[item.id] = ZuvirCore::BubbleFace::makeInitials();
    }
    next.itemPlacements["device/Snare Tight"] = ZuvirCore::Placement::newTrack;
    next.activePage = 1;
    model->byId.set(items);
    model->setConfig(next);
    QuorvelleZuvir::BubbleLooks::useModel(model.get());
  }
};

}  // namespace

// -1 for another scene; else the runner's exit status.
int wheelScene(QApplication& app, const QString& scene, const QString& out) {
  if (scene != "Wheel") return -1;
  QuorvelleZuvir::QtMainLoop loop;
  const ZuvirCore::ScopedMainLoop installed(loop);
  WheelFixture fixture;

  QQmlApplicationEngine engine;
  QuorvelleZuvir::prepareEngine(engine);
  engine.load(QUrl::fromLocalFile(QDir(QStringLiteral(QUORVELLE_ZUVIR_SCENES)).filePath("Backdrop.qml")));
  if (engine.rootObjects().size() != 1) return 1;

  QuorvelleZuvir::ZuvirController::Environment env;
  env.model = fixture.model.get();
  QuorvelleZuvir::ZuvirController controller(env);
  // After the backdrop is up, so the panel opens over it.
  QTimer::singleShot(300, &app, [&controller] {
    controller.show(QuorvelleZuvir::ScreenPoint{500, 360});
    const auto entries = controller.state.entries();
    controller.state.hoveredID.set(entries[1].id);
  });
  // Long enough for the bloom to settle on a busy machine.
  QTimer::singleShot(4000, &app, [&app, &out, &controller] {
    const QImage shot = app.primaryScreen()->grabWindow(0).toImage();
    QDir().mkpath(QFileInfo(out).absolutePath());
    const bool saved = shot.save(out);
    // Shown on the second page, holding the keyboard and the pointer.
    const bool shown = controller.state.visible.get() && controller.state.page.get() == 1 && controller.panel->grabbed();
    controller.hide();
    app.exit(saved && shown ? 0 : 1);
  });
  return app.exec();
}
