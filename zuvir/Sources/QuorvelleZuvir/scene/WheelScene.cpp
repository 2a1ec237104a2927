// The "Wheel" scene: the wheel controller's own panel over the backdrop, at
// scale 1.0 on its second page ("Drums", a page of twelve drum items), one
// bubble hovered so the placement chip speaks for it, its dot lit. The model
// runs on the desktop's fakes in a temporary home. After the picture the
// X server is sent Right arrow (the grab brings it to the wheel: the third
// page) and a click far outside the panel (the wheel closes).

#include <QApplication>
#include <QGuiApplication>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QQmlApplicationEngine>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <memory>

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include "QuorvelleZuvir/AppModel.hpp"
#include "SceneModel.hpp"
#include "QuorvelleZuvir/BubbleLooks.hpp"
#include "QuorvelleZuvir/QmlViews.hpp"
#include "QuorvelleZuvir/QtMainLoop.hpp"
#include "QuorvelleZuvir/ZuvirController.hpp"
#include "ZuvirPlatform/Folders.hpp"
#include "TextCheck.hpp"

namespace {

using ZuvirCore::Slot;

struct WheelFixture : SceneModel {
  WheelFixture() {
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

// Results by name, from a small library in the scene.
QuorvelleZuvir::ZuvirState::Rows sceneSearch(const std::string& text) {
  static const std::vector<ZuvirCore::LaunchItem> library = [] {
    std::vector<ZuvirCore::LaunchItem> out;
    for (const char* name : {"Kick 909", "Kick Deep Sub", "Kick Punchy Acoustic Room", "Kick Distorted",
                             "Kick Layered With A Very Long Name That Will Not Fit", "Kick Vinyl", "Kick Tight",
                             "Kick Boom"})
      out.push_back(ZuvirCore::LaunchItem::placeholder(std::string("device/Drums/") + name, name));
    return out;
  }();
  QuorvelleZuvir::ZuvirState::Rows rows;
  for (const auto& item : library)
    if (rows.size() < QuorvelleZuvir::ZuvirState::resultLimit && item.name.find(text) != std::string::npos)
      rows.push_back(item);
  return rows;
}

// -1 for another scene; else the runner's exit status.
int wheelScene(QApplication& app, const QString& scene, const QString& out) {
  if (scene != "Wheel" && scene != "WheelSearch" && scene != "WheelNoMatches") return -1;
  const bool search = scene != "Wheel";
  QuorvelleZuvir::QtMainLoop loop;
  const ZuvirCore::ScopedMainLoop installed(loop);
  WheelFixture fixture;

  QQmlApplicationEngine engine;
  QuorvelleZuvir::prepareEngine(engine);
  engine.load(QUrl::fromLocalFile(QDir(QStringLiteral(QUORVELLE_ZUVIR_SCENES)).filePath("Backdrop.qml")));
  if (engine.rootObjects().size() != 1) return 1;

  QuorvelleZuvir::ZuvirController::Environment env;
  env.model = fixture.model.get();
  env.searcher.now = [](const std::string& text, const ZuvirCore::SearchFilter&) { return sceneSearch(text); };
  env.searcher.background = [](const std::string& text, const ZuvirCore::SearchFilter&) {
    auto pending = std::make_shared<ZuvirCore::Pending<QuorvelleZuvir::ZuvirState::Rows>>();
    pending->fulfil(sceneSearch(text));
    return pending;
  };
  QuorvelleZuvir::ZuvirController controller(env);
  // After the backdrop is up, so the panel opens over it.
  QTimer::singleShot(300, &app, [&controller] {
    controller.show(QuorvelleZuvir::ScreenPoint{500, 360});
    const auto entries = controller.state.entries();
    controller.state.hoveredID.set(entries[1].id);
  });
  if (search) {
    QTimer::singleShot(1500, &app, [&controller, &scene] {
      controller.state.query = std::string(scene == "WheelSearch" ? "Kick" : "Zither");
      controller.state.select(2);
    });
    QTimer::singleShot(4000, &app, [&] {
      const bool saved = SceneCheck::finish(app, out);
      const auto rows = controller.state.results.get().size();
      if (rows != (scene == "WheelSearch" ? 7u : 0u)) std::fprintf(stderr, "wheel scene: %zu results\n", rows);
      controller.hide();
      app.exit(saved && rows == (scene == "WheelSearch" ? 7u : 0u) ? 0 : 1);
    });
    return app.exec();
  }
  // Long enough for the bloom to settle on a busy machine.
  bool ok = true;
  const auto expect = [&ok](bool holds, const char* what) {
    if (!holds) std::fprintf(stderr, "wheel scene: %s\n", what);
    ok = ok && holds;
  };
  auto* x11 = app.nativeInterface<QNativeInterface::QX11Application>();
  const auto fake = [x11](std::uint8_t type, std::uint8_t detail, std::int16_t x = 0, std::int16_t y = 0) {
    xcb_connection_t* c = x11->connection();
    xcb_test_fake_input(c, type, detail, XCB_CURRENT_TIME, XCB_NONE, x, y, 0);
    xcb_flush(c);
  };
  QTimer::singleShot(4000, &app, [&] {
    expect(SceneCheck::finish(app, out), "the scene's texts or picture");
    expect(controller.state.visible.get() && controller.state.page.get() == 1, "not shown on the second page");
    expect(controller.panel->grabbed(), "the keyboard and pointer were not grabbed");
    if (!x11) return app.exit(1);
    constexpr std::uint8_t right = 114;  // the Right arrow's X key code
    fake(XCB_KEY_PRESS, right);
    fake(XCB_KEY_RELEASE, right);
  });
  // Each step waits for the wheel to answer the last one, up to a few seconds
  // on a machine busy with other tests, instead of for a fixed moment.
  const auto step = [&](auto&& done, auto&& then, const char* what) {
    auto* poll = new QTimer(&app);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(8);
    QObject::connect(poll, &QTimer::timeout, &app, [=, &expect] {
      const bool reached = done();
      if (!reached && std::chrono::steady_clock::now() < until) return;
      poll->stop();
      poll->deleteLater();
      expect(reached, what);
      then();
    });
    poll->start(50);
  };
  QTimer::singleShot(4100, &app, [&] {
    step([&] { return controller.state.page.get() == 2; },
         [&] {
           fake(XCB_MOTION_NOTIFY, 0, 20, 20);
           fake(XCB_BUTTON_PRESS, 1);
           fake(XCB_BUTTON_RELEASE, 1);
           step([&] { return !controller.state.visible.get(); },
                [&] {
                  controller.hide();
                  app.exit(ok ? 0 : 1);
                },
                "a click outside did not close the wheel");
         },
         "Right arrow did not reach the wheel");
  });
  return app.exec();
}
