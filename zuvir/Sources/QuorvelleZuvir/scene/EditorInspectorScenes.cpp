// The wheel editor in the library window, its sidebar folded, on a model in
// a temporary home holding a small library, recent loads and a page of
// bubbles:
//   "EditorInspectorMissing": a bubble whose item left the library selected,
//     its box offering a replacement, the recent items at the top of the list;
//   "EditorInspectorShort": a short column, where the slot inspector scrolls
//     above a list that keeps 180 points;
//   "EditorInspectorPage": nothing selected: the page part and its hint;
//   "EditorInspectorFolder": an open folder wheel's header and the second
//     item of it selected.

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QScreen>
#include <QTimer>
#include <QTemporaryDir>
#include <QToolButton>
#include <set>

#include "QuorvelleZuvir/AppModel.hpp"
#include "QuorvelleZuvir/LibraryView.hpp"
#include "QuorvelleZuvir/QtMainLoop.hpp"
#include "QuorvelleZuvir/Windows.hpp"
#include "ZuvirPlatform/Folders.hpp"
#include "SceneModel.hpp"
#include "TextCheck.hpp"

namespace {

using ZuvirCore::ItemKind;
using ZuvirCore::LaunchItem;
using ZuvirCore::Slot;
using ZuvirCore::ZuvirRef;

LaunchItem item(std::string id, std::string name, ItemKind kind, std::optional<std::string> format = std::nullopt) {
  LaunchItem i;
  i.id = std::move(id);
  i.name = std::move(name);
  i.kind = kind;
  i.format = std::move(format);
  if (kind == ItemKind::plugin) i.role = ZuvirCore::ItemRole::instrument;
  return i;
}

std::vector<LaunchItem> library() {
  std::vector<LaunchItem> out{
      item("plugins/VST3/Acme/Pad Synth", "Pad Synth", ItemKind::plugin, "VST3"),
      item("plugins/VST3/Acme/Bass Station", "Bass Station", ItemKind::plugin, "VST3"),
      item("device/Reverb", "Reverb", ItemKind::device),
      item("device/Echo", "Echo", ItemKind::device),
      item("device/Glue Compressor", "Glue Compressor", ItemKind::device),
      item("device/Auto Filter", "Auto Filter", ItemKind::device),
      item("racks/FX/Wide Bus.adg", "Wide Bus", ItemKind::rack),
      item("presets/Pad Synth/Airy Strings.fxp", "Airy Strings", ItemKind::preset),
  };
  const char* words[] = {"Warm", "Glass", "Dust", "Night", "Soft", "Wide", "Deep", "Airy"};
  for (int i = 0; i < 40; ++i)
    out.push_back(item("presets/Pad Synth/" + std::string(words[i % 8]) + " Pad " + std::to_string(i + 1) + ".fxp",
                       std::string(words[i % 8]) + " Pad " + std::to_string(i + 1), ItemKind::preset));
  return out;
}

}  // namespace

// -1 for another scene; else the runner's exit status.
int editorInspectorScene(QApplication& app, const QString& scene, const QString& out) {
  if (!scene.startsWith("EditorInspector")) return -1;
  QTemporaryDir home;
  const ZuvirPlatform::Folders::ScopedFolders folders(home.path().toStdString());
  QuorvelleZuvir::QtMainLoop loop;
  const ZuvirCore::ScopedMainLoop installed(loop);
  auto& model = QuorvelleZuvir::AppModel::shared();
  auto& windows = QuorvelleZuvir::WindowManager::shared();
  publishLibrary(model, library());
  const auto drums = model.newFolder("Drums", {"device/Echo", "device/Reverb", "racks/FX/Wide Bus.adg"});
  auto config = model.config();
  config.settings.zuvirSize = 12;
  config.pages[0].name = "Synths";
  config.recents = {"device/Echo", "plugins/VST3/Acme/Pad Synth", "device/Vintage Chorus"};
  config.names["device/Old Reverb"] = "Reverb";
  config.names["device/Vintage Chorus"] = "Vintage Chorus";
  config.assign(Slot::item("plugins/VST3/Acme/Pad Synth"), 0, ZuvirRef::page(0));
  config.assign(Slot::item("device/Old Reverb"), 1, ZuvirRef::page(0));
  config.assign(Slot::folder(drums), 2, ZuvirRef::page(0));
  config.assign(Slot::item("device/Glue Compressor"), 3, ZuvirRef::page(0));
  config.assign(Slot::smart(ZuvirCore::SmartZuvir::recents), 4, ZuvirRef::page(0));
  config.setLabel(ZuvirCore::BubbleFace{ZuvirCore::BubbleFace::text, "Verb"}, 1, ZuvirRef::page(0));
  model.setConfig(config);
  const std::set<std::string> missing{"device/Old Reverb", "device/Vintage Chorus"};
  model.missingIDs.set(missing);
  // The missing check runs again as the library settles.
  QTimer::singleShot(1500, &app, [&model, missing] { model.missingIDs.set(missing); });

  openEditorWindow(windows, scene == "EditorInspectorShort" ? 430 : 696);
  if (scene == "EditorInspectorFolder") windows.nav.setEditorFolder(drums);
  QTimer::singleShot(500, &app, [&windows, scene] {
    if (scene != "EditorInspectorPage") windows.nav.editingSlot.set(1);
  });
  QTimer::singleShot(2200, &app, [&app, &out] {
    app.exit(SceneCheck::finish(app, out) ? 0 : 1);
  });
  return app.exec();
}
