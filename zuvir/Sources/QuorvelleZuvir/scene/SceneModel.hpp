// The application model a scene draws from: the desktop's fakes in a
// temporary home, with Live not running, nothing answering its pings, and no
// scans or index. It stays alive while the scene shows.
#pragma once

#include <QTemporaryDir>
#include <QToolButton>
#include <QWidget>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "QuorvelleZuvir/AppModel.hpp"
#include "QuorvelleZuvir/LibraryView.hpp"
#include "QuorvelleZuvir/Windows.hpp"
#include "ZuvirPlatform/Desktop.hpp"
#include "ZuvirPlatform/Accessibility.hpp"
#include "ZuvirPlatform/Desktop.hpp"
#include "ZuvirPlatform/Folders.hpp"

struct SceneModel {
  QTemporaryDir home;
  ZuvirPlatform::Folders::ScopedFolders folders;
  ZuvirPlatform::FakeRunningApps apps;
  ZuvirPlatform::FakeAccessibility accessibility;
  ZuvirPlatform::FakeLoginItem login;
  QuorvelleZuvir::ModelReactions quiet;
  std::unique_ptr<QuorvelleZuvir::AppModel> model;

  explicit SceneModel(std::optional<std::filesystem::path> resources = std::nullopt)
      : folders(home.path().toStdString(), std::move(resources)) {
    QuorvelleZuvir::AppModel::Environment env;
    env.apps = &apps;
    env.accessibility = &accessibility;
    env.loginItem = &login;
    env.reactions = &quiet;
    env.livePort = 9;  // nothing answers
    model = std::make_unique<QuorvelleZuvir::AppModel>(env);
  }
};

// Publishes the items as the whole library, every source complete.
inline void publishLibrary(QuorvelleZuvir::AppModel& model, const std::vector<ZuvirCore::LaunchItem>& items) {
  model.publishBuilt(QuorvelleZuvir::AppModel::build(items, {}, {}, ZuvirCore::PluginCatalog(),
                                                     model.settings().preferredPluginFormat, ZuvirCore::SmartCatalog(),
                                                     {}),
                     {true, true, true, {true, true}});
}

// Opens the library window on the wheel editor, `height` tall at the screen's
// top left, with its sidebar folded: the scenes' screen is narrower than the
// editor and the sidebar need.
inline QWidget* openEditorWindow(QuorvelleZuvir::WindowManager& windows, int height) {
  windows.openLibrary(ZuvirCore::SidebarSelection::zuvir());
  QWidget* window = windows.windows["library"];
  if (!window) return nullptr;
  if (auto* view = window->findChild<QuorvelleZuvir::LibraryView*>()) view->sidebarToggle()->click();
  window->setMinimumSize(0, 0);
  window->setGeometry(12, 12, 976, height);
  return window;
}
