// The settings window's scenes: one tab of the window on a model of the
// desktop's fakes in a temporary home, with what that tab is about set up.
//   "SettingsAbleton": an outdated script, Live not running, an error banner;
//   "SettingsAppearance": a pink accent and two colours by type;
//   "SettingsLibrary": counted kinds, a date of Live's index, a scan running;
//   "SettingsGeneral", "SettingsZuvir": the settings as they start.

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "QuorvelleZuvir/AppModel.hpp"
#include "QuorvelleZuvir/QtMainLoop.hpp"
#include "QuorvelleZuvir/ScriptInstaller.hpp"
#include "QuorvelleZuvir/Windows.hpp"
#include "ZuvirPlatform/Folders.hpp"
#include "SceneModel.hpp"
#include "TextCheck.hpp"

namespace {

using ZuvirCore::ColorCategory;
using ZuvirCore::ItemKind;
using ZuvirCore::SlotColor;

// The installed script made older than the program's own copy: one of its
// files no longer matches.
void ageInstalledScript(const QuorvelleZuvir::AppModel& model) {
  const auto installer = QuorvelleZuvir::ScriptInstaller::installer(model.libraryInfo.get());
  if (!installer) return;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(installer->target())) {
    if (!entry.is_regular_file()) continue;
    std::ofstream(entry.path(), std::ios::app) << "\n# an older copy\n";
    return;
  }
}

}  // namespace

int settingsScene(QApplication& app, const QString& scene, const QString& out) {
  // "Setup": a fresh configuration and home (nothing allowed, no script) with
  // the Smart start step offered, after the intro; "SetupWaiting": the same
  // step waiting for Live's plug-ins.
  const bool setup = scene == QStringLiteral("Setup") || scene == QStringLiteral("SetupWaiting");
  if (!setup && !scene.startsWith(QStringLiteral("Settings"))) return -1;
  const auto tab = QuorvelleZuvir::SettingsTab::from(setup ? "ableton" : scene.mid(8).toLower().toStdString());
  if (!tab) return -1;

  QuorvelleZuvir::QtMainLoop loop;
  const ZuvirCore::ScopedMainLoop installed(loop);
  SceneModel fixture(std::filesystem::path(QUORVELLE_ZUVIR_RESOURCES_DIR));  // Live is not running
  const QTemporaryDir& home = fixture.home;
  QuorvelleZuvir::AppModel& model = *fixture.model;
  // Setup as a new user meets it: nothing allowed or installed yet, so
  // every status row carries its longer, wrapping detail and its button.
  model.accessibilityGranted.set(!setup);
  model.pingLive();

  if (*tab == QuorvelleZuvir::SettingsTab::ableton && !setup) {
    std::filesystem::create_directories(std::filesystem::path(home.path().toStdString()) /
                                        "Music/Ableton/User Library");
    model.installScript();
    ageInstalledScript(model);
    model.lastError.set("Couldn't write to the Remote Scripts folder. Check that your User Library isn't locked.");
  } else if (*tab == QuorvelleZuvir::SettingsTab::appearance) {
    auto settings = model.settings();
    settings.accent = *SlotColor::fromHex("#E85FA8");
    settings.categoryColors = {{ColorCategory::instruments, *SlotColor::fromHex("#2BB3A3")},
                               {ColorCategory::audioEffects, *SlotColor::fromHex("#F08A3C")}};
    model.setSettings(settings);
  } else if (*tab == QuorvelleZuvir::SettingsTab::library) {
    model.kindCounts.set({{ItemKind::plugin, 1284}, {ItemKind::device, 96}, {ItemKind::rack, 312},
                          {ItemKind::preset, 14530}});
    model.liveIndexDate.set(std::chrono::system_clock::now() - std::chrono::hours(3));
    model.fileScanRunning.set(true);
  }

  auto& windows = QuorvelleZuvir::WindowManager::shared();
  windows.model = &model;
  if (setup) {
    model.lastError.set(std::nullopt);
    model.smartCatalog.set(ZuvirCore::SmartCatalog::loadBundled());
    if (scene == QStringLiteral("SetupWaiting")) {
      auto config = model.config();
      config.smartFillWhenReady = true;
      model.setConfig(config);
    }
    windows.openSetup();
    if (QWidget* window = windows.windows["setup"])
      window->setGeometry(40, 10, 600, app.primaryScreen()->availableGeometry().height() - 20);
    // The Smart start step sits at the foot of the column.
    QTimer::singleShot(2300, &app, [&windows] {
      if (QWidget* window = windows.windows["setup"])
        if (auto* scroll = window->findChild<QScrollArea*>())
          scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
    });
    QTimer::singleShot(2600, &app, [&app, &out] {
      app.exit(SceneCheck::finish(app, out) ? 0 : 1);
    });
    return app.exec();
  }
  windows.openSettings(std::string(tab->identifier()));
  // As tall as the screen allows, so most of the tab shows.
  if (QWidget* window = windows.windows["settings"])
    window->setGeometry(40, 10, 600, app.primaryScreen()->availableGeometry().height() - 20);
  QTimer::singleShot(1200, &app, [&app, &out] {
    app.exit(SceneCheck::finish(app, out) ? 0 : 1);
  });
  return app.exec();
}
