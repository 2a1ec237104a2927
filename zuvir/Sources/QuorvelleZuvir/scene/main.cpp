// The scene runner: shows a backdrop window filling the screen and one
// scene window over it, then saves what the screen shows as a PNG. Under a
// compositor the translucent parts of the scene show the backdrop through.
//   zuvir_scene <scene> <out.png>   (loads scene/<scene>Scene.qml)
// The "Docked" scene's window stands for the main program's: the library
// panel docks into it as the dock session would place it. The "Colors"
// scene gets the colour menu opened beside its controls. The "Placement"
// scene's chips read a model on fakes in a temporary home, and the runner
// opens the menu of one of them. The bubble scenes ("Faces", "Slots") read a
// model on the desktop's fakes in a temporary home, holding a few items, a
// folder and a page of bubbles. The widget scenes show the library window on
// a model in a temporary home: "SaveDialog" with the Save Zuvir dialog over
// it, "ItemsPresets" searching a generated presets library, "ItemsWaiting" an
// empty library, "ItemsMenu" All Items of a generated library with three
// rows selected and the item menu open. "LibraryPlugins" shows the Plugins
// list of a generated library with two folders, a missing item and Live
// connected; "LibraryFolderGone" that window on a selected folder removed
// under it; "LibraryDocked" the same library in the docked panel at 900
// points, its sidebar collapsed.

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QMenu>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QQmlContext>
#include <QQuickItem>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>
#include <QtQml/qqmlextensionplugin.h>
#include <cstdio>
#include <set>
#include <cstdlib>
#include <memory>

#include "QuorvelleZuvir/AppModel.hpp"
#include "QuorvelleZuvir/BubbleLooks.hpp"
#include "QuorvelleZuvir/ColorMenu.hpp"
#include "QuorvelleZuvir/Dock.hpp"
#include "QuorvelleZuvir/ItemsTable.hpp"
#include "QuorvelleZuvir/LibraryView.hpp"
#include "ZuvirCore/DockRules.hpp"
#include "QuorvelleZuvir/PlacementChip.hpp"
#include "QuorvelleZuvir/QtMainLoop.hpp"
#include "QuorvelleZuvir/QmlViews.hpp"
#include "QuorvelleZuvir/Theme.hpp"
#include "QuorvelleZuvir/Windows.hpp"
#include "ZuvirPlatform/Folders.hpp"
#include "SceneModel.hpp"
#include "TextCheck.hpp"

Q_IMPORT_QML_PLUGIN(QuorvelleZuvirPlugin)

namespace {

using QuorvelleZuvir::Modifiers;

// A model with one item of each placement the chips show, and one wheel
// state per chip (each holds its own keys).
struct PlacementFixture : SceneModel {
  std::vector<std::unique_ptr<QuorvelleZuvir::ZuvirState>> states;
  std::vector<std::unique_ptr<QuorvelleZuvir::PlacementChipModel>> chips;

  explicit PlacementFixture(QQmlContext& context) {
    auto config = model->config();
    config.itemPlacements = {{"audio_effects/Reverb.adv", ZuvirCore::Placement::end},
                             {"audio_effects/Echo.adv", ZuvirCore::Placement::before}};
    model->setConfig(config);
    add(context, "chipByType", {}, std::nullopt);
    add(context, "chipNewTrack", {.shift = true}, "audio_effects/Reverb.adv");
    add(context, "chipEndOfChain", {}, "audio_effects/Echo.adv");
    add(context, "chipMenu", {}, std::nullopt);
  }

  void add(QQmlContext& context, const char* name, Modifiers keys, std::optional<std::string> target) {
    auto& state = *states.emplace_back(std::make_unique<QuorvelleZuvir::ZuvirState>(
        *model, QuorvelleZuvir::ZuvirState::Searcher{}, [keys] { return keys; }));
    state.modifiers = keys;
    auto& chip = *chips.emplace_back(std::make_unique<QuorvelleZuvir::PlacementChipModel>(*model, state));
    chip.setTarget(std::move(target));
    context.setContextProperty(name, &chip);
  }
};

using ZuvirCore::BubbleFace;
using ZuvirCore::Slot;

// Everything the fixture model needs, alive while the scene shows.
struct FixtureModel : SceneModel {
  FixtureModel() {
    const std::pair<const char*, const char*> named[] = {
        {"device/Warm", "Warm Keys"},        {"device/Pad", "Pad"},
        {"device/Lead", "Big Saw Lead"},     {"device/Text", "Notes"},
        {"device/Guitar", "Guitar Amp"},     {"device/Long", "Supercalifragilistic Bass"},
        {"plugin/Reverb", "Hall Reverb"},    {"plugin/Comp", "Glue Compressor"},
        {"device/Delay", "Echo"},            {"device/Gone", "Vintage Chorus"},
    };
    std::unordered_map<std::string, ZuvirCore::LaunchItem> items;
    for (const auto& [id, name] : named) {
      auto item = ZuvirCore::LaunchItem::placeholder(id, std::string(name));
      items.emplace(item.id, item);
    }
    model->byId.set(items);
    model->missingIDs.set({"device/Gone"});

    ZuvirCore::ZuvirConfig next = model->config();
    next.settings.zuvirSize = 12;
    next.settings.fullNames = true;
    next.itemFaces["device/Pad"] = BubbleFace::makeName();
    next.itemFaces["device/Lead"] = BubbleFace::makeName();
    next.itemFaces["device/Long"] = BubbleFace::makeName();
    next.itemFaces["device/Text"] = {BubbleFace::text, "The quick brown fox jumps over a lazy dog"};
    next.itemFaces["device/Guitar"] = {BubbleFace::emoji, "\U0001F3B8"};
    const ZuvirCore::UUID drums = *ZuvirCore::UUID::parse("D1D8F2A4-0000-4000-8000-000000000001");
    next.folders.push_back({drums, "Drums", {"device/Warm"}, std::nullopt, BubbleFace::makeInitials()});
    const std::optional<Slot> page[] = {
        Slot::item("device/Warm"),  Slot::item("device/Pad"),   Slot::item("device/Lead"),
        Slot::folder(drums),        Slot::item("device/Guitar"), std::nullopt,
        Slot::smart(ZuvirCore::SmartZuvir::recents), Slot::item("device/Gone"), Slot::item("plugin/Reverb"),
        Slot::item("plugin/Comp"),  Slot::smart(ZuvirCore::SmartZuvir::goTos), Slot::item("device/Delay"),
    };
    for (int i = 0; i < 12; ++i) next.assign(page[i], i, ZuvirCore::ZuvirRef::page(0));
    model->setConfig(next);
    QuorvelleZuvir::BubbleLooks::useModel(model.get());
  }
};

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

// A generated library of every kind: plug-ins in two or three formats (so
// their rows carry the copies chip), devices, racks and presets.
std::vector<ZuvirCore::LaunchItem> generatedLibrary() {
  std::vector<ZuvirCore::LaunchItem> items;
  const auto add = [&](std::string id, std::string name, ItemKind kind, std::string source, std::string folder,
                       std::optional<ZuvirCore::ItemRole> role, std::optional<std::string> format = std::nullopt) {
    items.push_back({std::move(id), std::move(name), kind, std::move(source), std::move(folder), role,
                     std::move(format), std::nullopt, std::nullopt});
  };
  const std::pair<const char*, ZuvirCore::ItemRole> plugins[] = {
      {"Nova Pad", ZuvirCore::ItemRole::instrument}, {"Glass Verb", ZuvirCore::ItemRole::effect},
      {"Pulse Bass", ZuvirCore::ItemRole::instrument}, {"Tape Drive", ZuvirCore::ItemRole::effect},
      {"Step Arp", ZuvirCore::ItemRole::midi}};
  int n = 0;
  for (const auto& [name, role] : plugins) {
    const bool three = n++ % 2 == 0;
    for (const char* format : {"VST3", "AU", "VST"}) {
      if (!three && std::string(format) == "VST") continue;
      add(std::string("plugins/") + format + "/Acme/" + name, name, ItemKind::plugin, "Plugins", "Acme", role, format);
    }
  }
  const std::pair<const char*, ZuvirCore::ItemRole> devices[] = {
      {"Warm Keys", ZuvirCore::ItemRole::instrument}, {"Auto Filter", ZuvirCore::ItemRole::effect},
      {"Echo", ZuvirCore::ItemRole::effect},          {"Hall Reverb", ZuvirCore::ItemRole::effect},
      {"Chord", ZuvirCore::ItemRole::midi},           {"Drift", ZuvirCore::ItemRole::instrument}};
  for (const auto& [name, role] : devices) add(std::string("device/") + name, name, ItemKind::device, "Live", "Core", role);
  add("racks/Drums/Dusty Kit.adg", "Dusty Kit", ItemKind::rack, "User Library", "Drums", ZuvirCore::ItemRole::instrument);
  add("racks/FX/Wide Bus.adg", "Wide Bus", ItemKind::rack, "User Library", "FX / Bus", ZuvirCore::ItemRole::effect);
  for (const char* name : {"Airy Strings", "Deep Sub", "Glass Bells", "Night Choir"}) {
    add(std::string("presets/Drift/") + name + ".adv", name, ItemKind::preset, "User Library", "Presets / Drift",
        ZuvirCore::ItemRole::instrument);
    items.back().target = "Drift";
  }
  return items;
}

// All Items with three rows selected and the item menu open on them, its
// "Put on Zuvir" and first page open too.
std::unique_ptr<QMenu> openItemMenu(QuorvelleZuvir::WindowManager& windows) {
  auto* table = windows.windows["library"] ? windows.windows["library"]->findChild<QuorvelleZuvir::ItemsTable*>() : nullptr;
  if (!table) return nullptr;
  for (const int row : {1, 2, 4})
    table->selectionModel()->select(table->model()->index(row, 0),
                                    QItemSelectionModel::Select | QItemSelectionModel::Rows);
  auto menu = table->contextMenu(2);
  if (!menu) return nullptr;
  menu->popup(table->viewport()->mapToGlobal(table->visualRect(table->model()->index(2, 1)).center()));
  QMenu* level = menu.get();
  for (const char* title : {"Put on Zuvir", "Page 1"}) {
    for (QAction* action : level->actions()) {
      if (action->text() != title || !action->menu()) continue;
      level->setActiveAction(action);
      action->menu()->popup(level->mapToGlobal(level->actionGeometry(action).topRight()));
      level = action->menu();
      break;
    }
  }
  return menu;
}

// The scenes made of widgets: the library window on a model in a temporary
// home, with what the scene sets up; -1 for a scene of another kind.
int widgetScene(QApplication& app, const QString& scene, const QString& out) {
  if (scene != "SaveDialog" && scene != "ItemsPresets" && scene != "ItemsWaiting" && scene != "ItemsMenu" &&
      !scene.startsWith("Library"))
    return -1;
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
  } else if (scene == "ItemsMenu") {
    model.publishBuilt(QuorvelleZuvir::AppModel::build(generatedLibrary(), {}, {}, ZuvirCore::PluginCatalog(),
                                                       model.settings().preferredPluginFormat,
                                                       ZuvirCore::SmartCatalog(), {}),
                       {true, true, true, {true, true}});
    ZuvirCore::ZuvirConfig config = model.config();
    config.assign(ZuvirCore::Slot::item("device/Warm Keys"), 2, ZuvirCore::ZuvirRef::page(0));
    model.setConfig(config);
    windows.openLibrary(ZuvirCore::SidebarSelection::all());
  } else if (scene.startsWith("Library")) {
    model.publishBuilt(QuorvelleZuvir::AppModel::build(generatedLibrary(), {}, {}, ZuvirCore::PluginCatalog(),
                                                       model.settings().preferredPluginFormat,
                                                       ZuvirCore::SmartCatalog(), {}),
                       {true, true, true, {true, true}});
    const auto keys = model.newFolder("Keys", {"device/Warm Keys", "device/Drift", "presets/Drift/Airy Strings.adv"});
    model.setColor(ZuvirCore::SlotColor::fromHex("#2BB3A3"), keys);
    const auto mixBus = model.newFolder("Mix Bus", {"racks/FX/Wide Bus.adg"});
    // A bubble whose item left the library; the missing check runs again
    // as the library settles, so the set is shown as it stands then too.
    ZuvirCore::ZuvirConfig config = model.config();
    config.assign(ZuvirCore::Slot::item("device/Gone"), 0, ZuvirCore::ZuvirRef::page(0));
    model.setConfig(config);
    model.missingIDs.set(std::set<std::string>{"device/Gone"});
    QTimer::singleShot(1500, &app, [&model] { model.missingIDs.set(std::set<std::string>{"device/Gone"}); });
    ZuvirCore::LiveStatus status;
    status.count = 1234;
    model.connection.set(QuorvelleZuvir::LiveConnection::connected(status));
    if (scene == "LibraryDocked") {
      static QuorvelleZuvir::DockedLayout layout;
      layout.panelWidth.set(900.0);
      layout.sidebarCollapsed.set(ZuvirCore::DockLayout::sidebarCollapsed(900));
      windows.nav.setSelection(ZuvirCore::SidebarSelection::kind(ItemKind::plugin));
      auto* panel = new QuorvelleZuvir::DockedLibraryPanel(QRect(50, 12, 900, 696));
      panel->setContent(new QuorvelleZuvir::LibraryView(model, windows.nav, &layout));
      panel->show();
    } else if (scene == "LibraryFolderGone") {
      // The selected folder goes away by another path than the sidebar's.
      windows.openLibrary(ZuvirCore::SidebarSelection::folder(mixBus));
      QTimer::singleShot(600, &app, [&model, mixBus] { model.deleteFolder(mixBus); });
    } else {
      windows.openLibrary(ZuvirCore::SidebarSelection::kind(ItemKind::plugin));
    }
  } else {
    windows.openLibrary(ZuvirCore::SidebarSelection::all());
  }
  // The scene's screen is smaller than the window's usual least size.
  if (QWidget* library = windows.windows["library"]) {
    library->setMinimumSize(0, 0);
    library->setGeometry(12, 12, 976, 696);
  }
  std::unique_ptr<QMenu> itemMenu;
  if (scene == "ItemsMenu")
    QTimer::singleShot(900, &app, [&windows, &itemMenu] { itemMenu = openItemMenu(windows); });
  QTimer::singleShot(1800, &app, [&app, &out] {
    const bool saved = SceneCheck::finish(app, out);
    if (QWidget* dialog = QApplication::activeModalWidget()) dialog->close();
    app.exit(saved ? 0 : 1);
  });
  return app.exec();
}

}  // namespace

// The wheel controller's panel (WheelScene.cpp); -1 for another scene.
int wheelScene(QApplication& app, const QString& scene, const QString& out);
// The settings window's tabs (scene/SettingsScenes.cpp); -1 for another scene.
int settingsScene(QApplication& app, const QString& scene, const QString& out);
// The About window and the product mark (scene/BrandScenes.cpp).
int brandScene(QApplication& app, const QString& scene, const QString& out);
// The wheel editor's inspector column (scene/EditorInspectorScenes.cpp).
int editorInspectorScene(QApplication& app, const QString& scene, const QString& out);
// The wheel editor (scene/EditorScenes.cpp); -1 for another scene.
int editorScene(QApplication& app, const QString& scene, const QString& out);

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

  if (const int status = wheelScene(app, QString::fromLocal8Bit(argv[1]), out); status >= 0) return status;
  if (const int status = settingsScene(app, QString::fromLocal8Bit(argv[1]), out); status >= 0) {
    std::fflush(stdout);
    std::_Exit(status);
  }
  if (const int status = editorInspectorScene(app, QString::fromLocal8Bit(argv[1]), out); status >= 0) {
    std::fflush(stdout);
    std::_Exit(status);
  }
  if (const int status = brandScene(app, QString::fromLocal8Bit(argv[1]), out); status >= 0) {
    std::fflush(stdout);
    std::_Exit(status);
  }
  if (const int status = editorScene(app, QString::fromLocal8Bit(argv[1]), out); status >= 0) {
    // The model and its workers stay with the process.
    std::fflush(stdout);
    std::_Exit(status);
  }
  if (const int status = widgetScene(app, QString::fromLocal8Bit(argv[1]), out); status >= 0) {
    // The model and its workers stay with the process.
    std::fflush(stdout);
    std::_Exit(status);
  }

  QuorvelleZuvir::QtMainLoop mainLoop;
  ZuvirCore::ScopedMainLoop scopedLoop(mainLoop);
  const QString scene = QString::fromLocal8Bit(argv[1]);
  std::unique_ptr<FixtureModel> fixture;
  if (scene == "Faces" || scene == "Slots") fixture = std::make_unique<FixtureModel>();

  QQmlApplicationEngine engine;
  QuorvelleZuvir::prepareEngine(engine);
  std::unique_ptr<PlacementFixture> placement;
  if (scene == "Placement") placement = std::make_unique<PlacementFixture>(*engine.rootContext());
  const QDir scenes(QStringLiteral(QUORVELLE_ZUVIR_SCENES));
  engine.load(QUrl::fromLocalFile(scenes.filePath("Backdrop.qml")));
  engine.load(QUrl::fromLocalFile(scenes.filePath(scene + "Scene.qml")));
  if (engine.rootObjects().size() != 2) return 1;

  if (scene == "Docked") {
    const QRect main = qobject_cast<QWindow*>(engine.rootObjects().at(1))->geometry();
    const ZuvirCore::Rect bounds{double(main.x()), double(main.y()), double(main.width()), double(main.height())};
    const auto area = ZuvirCore::DockGeometry::panelFrame(bounds, {16, 16, 16}, 106, QuorvelleZuvir::primaryMaxY());
    QuorvelleZuvir::DockController::shared().show(area, ZuvirCore::DockWindow::library);
  }

  std::unique_ptr<QMenu> colorMenu;
  if (QString::fromLocal8Bit(argv[1]) == "Colors") {
    const QuorvelleZuvir::ColorMenu menu{"Color", *ZuvirCore::SlotColor::fromHex("#2BB3A3"), true, nullptr, nullptr};
    colorMenu = QuorvelleZuvir::QtMenus().build(menu.menu().submenu, menu.title);
    colorMenu->popup(QPoint(380, 40));
  }
  if (placement) {
    // Its menu, just below the chip, once the chip is on screen.
    auto* chip = engine.rootObjects().at(1)->findChild<QQuickItem*>("menuChip");
    if (!chip) return 1;
    QTimer::singleShot(300, &app, [chip, &placement] {
      const QPointF below = chip->mapToGlobal(QPointF(0, chip->height() + 4));
      placement->chips.back()->openMenu(below.x(), below.y());
      // The first submenu open too.
      if (QMenu* menu = placement->chips.back()->openedMenu()) {
        menu->setActiveAction(menu->actions().first());
        QAction* first = menu->actions().first();
        if (QMenu* sub = first->menu()) sub->popup(menu->mapToGlobal(menu->actionGeometry(first).topRight()));
      }
    });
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
    if (frames < 4) std::fprintf(stderr, "scene: only %d frames were drawn\n", frames);
    app.exit(SceneCheck::finish(app, out) && frames >= 4 ? 0 : 1);
  });
  poll.start(50);
  return app.exec();
}
