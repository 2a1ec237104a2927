// The wheel editor's inspector column on a model of the desktop's fakes in a
// temporary home, holding a small library, recent loads and a page of
// bubbles:
//   "EditorInspectorMissing": a bubble whose item left the library selected,
//     its box offering a replacement, the recent items at the top of the list;
//   "EditorInspectorShort": a short column, where the slot inspector scrolls
//     above a list that keeps 180 points;
//   "EditorInspectorPage": nothing selected: the page part and its hint;
//   "EditorInspectorFolder": an open folder wheel's header and a selected
//     item in it.

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>
#include <cstdio>

#include "QuorvelleZuvir/AppModel.hpp"
#include "QuorvelleZuvir/LibraryNav.hpp"
#include "QuorvelleZuvir/QtMainLoop.hpp"
#include "QuorvelleZuvir/SlotInspector.hpp"
#include "QuorvelleZuvir/Theme.hpp"
#include "SceneModel.hpp"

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
  SceneModel fixture;
  auto& model = *fixture.model;
  QuorvelleZuvir::QtMainLoop loop;
  const ZuvirCore::ScopedMainLoop installed(loop);
  model.publishBuilt(QuorvelleZuvir::AppModel::build(library(), {}, {}, ZuvirCore::PluginCatalog(),
                                                     model.settings().preferredPluginFormat, ZuvirCore::SmartCatalog(),
                                                     {}),
                     {true, true, true, {true, true}});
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
  config.setLabel(ZuvirCore::BubbleFace{ZuvirCore::BubbleFace::text, "Verb"}, 1, ZuvirRef::page(0));
  model.setConfig(config);
  model.missingIDs.set({"device/Old Reverb", "device/Vintage Chorus"});

  QuorvelleZuvir::LibraryNav nav;
  const bool shortColumn = scene == "EditorInspectorShort";
  if (scene == "EditorInspectorFolder") {
    nav.setEditorFolder(drums);
    nav.editingSlot.set(1);
  } else if (scene != "EditorInspectorPage") {
    nav.editingSlot.set(1);
  }

  QWidget window;
  window.setWindowTitle(QStringLiteral("Editor inspector"));
  auto* row = new QHBoxLayout(&window);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  // A stand-in for the wheel column: its background and the folder header.
  auto* wheel = new QWidget(&window);
  wheel->setAutoFillBackground(true);
  QPalette dark = wheel->palette();
  dark.setColor(QPalette::Window, QColor(18, 18, 18));
  wheel->setPalette(dark);
  auto* wheelColumn = new QVBoxLayout(wheel);
  wheelColumn->setContentsMargins(20, 0, 20, 0);
  if (nav.editorFolder()) {
    auto* header = new QuorvelleZuvir::FolderHeader(model, nav, wheel);
    header->setFixedHeight(44);
    wheelColumn->addWidget(header);
  }
  wheelColumn->addStretch(1);
  row->addWidget(wheel, 1);
  auto* line = new QWidget(&window);
  line->setFixedWidth(1);
  line->setStyleSheet(QStringLiteral("background: #2C2C2C;"));
  row->addWidget(line);
  row->addWidget(new QuorvelleZuvir::EditorInspector(model, nav, {}, &window));
  window.setGeometry(12, 12, shortColumn ? 560 : 760, shortColumn ? 430 : 696);
  window.show();

  QTimer::singleShot(1500, &app, [&app, &out] {
    const QImage shot = app.primaryScreen()->grabWindow(0).toImage();
    QDir().mkpath(QFileInfo(out).absolutePath());
    app.exit(shot.save(out) ? 0 : 1);
  });
  return app.exec();
}
