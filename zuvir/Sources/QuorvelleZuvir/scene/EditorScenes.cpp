// The wheel editor in the library window on a model in a temporary home.
// "Editor": a page of twelve with one bubble selected and another targeted
// by a library item dragged over it; "EditorDrag": the same page with a
// bubble lifted mid-drag (a drag clears the selection) beside the targeted
// one. "EditorFolder": a folder wheel of five items with its free bubble.
// "EditorEmpty": an empty page of eight in a window too short for the whole
// wheel. "EditorMenu": the page as Smart Fill filled it, its bubbles
// labelled with their jobs, the bubble menu open on a labelled item and the
// page inspector beside the wheel.

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QQuickWidget>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>

#include "QuorvelleZuvir/AppModel.hpp"
#include "QuorvelleZuvir/LibraryView.hpp"
#include <QToolButton>
#include "QuorvelleZuvir/QtMainLoop.hpp"
#include "QuorvelleZuvir/Windows.hpp"
#include "QuorvelleZuvir/ZuvirEditorView.hpp"
#include "ZuvirPlatform/Folders.hpp"
#include "SceneModel.hpp"
#include "TextCheck.hpp"

namespace {

using ZuvirCore::ItemKind;
using ZuvirCore::ItemRole;
using ZuvirCore::Slot;
using ZuvirCore::ZuvirRef;

std::vector<ZuvirCore::LaunchItem> editorLibrary() {
  std::vector<ZuvirCore::LaunchItem> items;
  const auto add = [&](std::string id, std::string name, ItemKind kind, ItemRole role) {
    items.push_back({std::move(id), std::move(name), kind, "Live", "Core", role, std::nullopt, std::nullopt,
                     std::nullopt});
  };
  add("device/Warm Keys", "Warm Keys", ItemKind::device, ItemRole::instrument);
  add("device/Drift", "Drift", ItemKind::device, ItemRole::instrument);
  add("device/Echo", "Echo", ItemKind::device, ItemRole::effect);
  add("device/Hall Reverb", "Hall Reverb", ItemKind::device, ItemRole::effect);
  add("device/Auto Filter", "Auto Filter", ItemKind::device, ItemRole::effect);
  add("device/Chord", "Chord", ItemKind::device, ItemRole::midi);
  add("plugins/VST3/Acme/Nova Pad", "Nova Pad", ItemKind::plugin, ItemRole::instrument);
  add("plugins/VST3/Acme/Tape Drive", "Tape Drive", ItemKind::plugin, ItemRole::effect);
  add("racks/Drums/Dusty Kit.adg", "Dusty Kit", ItemKind::rack, ItemRole::instrument);
  add("presets/Drift/Glass Bells.adv", "Glass Bells", ItemKind::preset, ItemRole::instrument);
  add("max/Granulator Supreme.amxd", "Granulator Supreme", ItemKind::max, ItemRole::instrument);
  return items;
}

}  // namespace

int editorScene(QApplication& app, const QString& scene, const QString& out) {
  if (!scene.startsWith("Editor")) return -1;
  QTemporaryDir home;
  const ZuvirPlatform::Folders::ScopedFolders folders(home.path().toStdString());
  QuorvelleZuvir::QtMainLoop loop;
  const ZuvirCore::ScopedMainLoop installed(loop);
  auto& model = QuorvelleZuvir::AppModel::shared();
  auto& windows = QuorvelleZuvir::WindowManager::shared();
  publishLibrary(model, editorLibrary());
  const auto keys = model.newFolder("Keys", {"device/Warm Keys", "device/Drift", "plugins/VST3/Acme/Nova Pad",
                                             "presets/Drift/Glass Bells.adv", "max/Granulator Supreme.amxd"});
  model.setColor(ZuvirCore::SlotColor::fromHex("#2BB3A3"), keys);
  ZuvirCore::ZuvirConfig config = model.config();
  if (scene == "EditorEmpty") {
    config.settings.zuvirSize = 8;
  } else {
    config.settings.zuvirSize = 12;
    const std::optional<Slot> page[] = {
        Slot::item("device/Warm Keys"), Slot::item("device/Drift"),       Slot::item("device/Echo"),
        Slot::folder(keys),             Slot::item("device/Hall Reverb"), std::nullopt,
        Slot::item("device/Gone"),      Slot::item("plugins/VST3/Acme/Tape Drive"),
        Slot::item("racks/Drums/Dusty Kit.adg"), Slot::smart(ZuvirCore::SmartZuvir::recents),
        Slot::item("max/Granulator Supreme.amxd"), Slot::item("device/Chord")};
    for (int i = 0; i < 12; ++i) config.assign(page[i], i, ZuvirRef::page(0));
    config.names["device/Gone"] = "Vintage Chorus";
    config.pages[0].name = "Sound Design";
  }
  if (scene == "EditorMenu") {
    ZuvirCore::SmartCatalog catalog;
    catalog.wheels.push_back({"produce", "Produce", {}});
    model.smartCatalog.set(catalog);
    config.pages[0].name = "Produce";
    config.pages[0].smartKey = "produce";
    const char* jobs[] = {"Keys", "Lead", "Space"};
    for (int i = 0; i < 3; ++i) config.setLabel(ZuvirCore::BubbleFace::textFrom(jobs[i]), i, ZuvirRef::page(0));
  }
  model.setConfig(config);
  model.missingIDs.set(std::set<std::string>{"device/Gone"});
  QTimer::singleShot(1500, &app, [&model] { model.missingIDs.set(std::set<std::string>{"device/Gone"}); });
  QWidget* library = openEditorWindow(windows, scene == "EditorEmpty" ? 520 : 696);
  if (scene == "EditorFolder") windows.nav.setEditorFolder(keys);
  QTimer::singleShot(500, &app, [&windows, library, scene] {
    auto* editor = library ? static_cast<QuorvelleZuvir::ZuvirEditorView*>(library->findChild<QWidget*>("zuvirEditor"))
                           : nullptr;
    if (!editor) return;
    auto& logic = editor->logic();
    if (scene == "Editor") {
      windows.nav.editingSlot.set(2);
      logic.dropEntered(logic.entries()[5].id);
    } else if (scene == "EditorDrag") {
      const auto entries = logic.entries();
      logic.dropEntered(entries[5].id);
      // Bubble 10 lifted and carried towards the place of bubble 11.
      logic.dragChanged(entries[9], 9, {275 - 150, 275 - 40}, {275 - 160, 275 - 60});
      logic.pointer.location.set({-150, -110});
    } else if (scene == "EditorFolder") {
      windows.nav.editingSlot.set(1);
    } else if (scene == "EditorMenu") {
      // The menu of bubble 2, opened where it sits (the wheel may be scaled
      // down to its area); the shot is taken while it is open.
      QTimer::singleShot(200, editor, [editor] {
        auto* wheel = editor->wheel();
        if (!wheel) return;
        const double scale = QuorvelleZuvir::ZuvirEditorView::wheelScale(wheel->width(), wheel->height());
        const auto at = QuorvelleZuvir::EditorWheelLogic::place(1, 12);
        const QPoint centre = wheel->mapToGlobal(wheel->rect().center());
        editor->showBubbleMenu(1, centre + QPoint(static_cast<int>(at.x * scale), static_cast<int>(at.y * scale)));
      });
    }
  });
  QTimer::singleShot(2200, &app, [&app, &out] {
    app.exit(SceneCheck::finish(app, out) ? 0 : 1);
  });
  return app.exec();
}
