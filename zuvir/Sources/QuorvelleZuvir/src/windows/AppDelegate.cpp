/*
 * Starts the program, feeds the model, the pointer watcher and the hot key into the wheel, and
 * takes it down again. At launch, control either goes on to startZuvir or stops early because
 * another copy answers for Live, in which case resumeZuvir can start it later. Menu entries are
 * plain data whose actions come back through perform. Callbacks registered with longer-lived
 * objects hold alive_ weakly and do nothing once it is gone. The zuvirStarted flag is shared by
 * standing down, resuming, opening files and quitting, and each of them checks it first.
 */
#include "QuorvelleZuvir/AppDelegate.hpp"

#include <QApplication>
#include <QCursor>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QWidget>
#include <algorithm>
#include <cctype>
#include <cstdio>

#include "QuorvelleZuvir/BrandAssets.hpp"
#include "QuorvelleZuvir/DockSession.hpp"
#include "QuorvelleZuvir/LinuxDesktop.hpp"
#include "QuorvelleZuvir/SettingsView.hpp"
#include "QuorvelleZuvir/SymbolIcon.hpp"
#include "QuorvelleZuvir/Theme.hpp"
#include "QuorvelleZuvir/Toast.hpp"
#include "QuorvelleZuvir/Windows.hpp"
#include "QuorvelleZuvir/ZuvirController.hpp"
#include "ZuvirCore/RunningCopy.hpp"
#include "ZuvirCore/ZuvirSet.hpp"

namespace QuorvelleZuvir {

using ZuvirCore::MainLoop;
using State = ScriptInstaller::State;
using LinkKind = LiveConnection::Kind;

namespace {

// The program's own seams, made once.
AppDelegate::Environment resolved(AppDelegate::Environment env) {
  // Function statics live until the process ends, so the raw pointers put into the environment
  // stay valid for any delegate. The X11 ones sit inside their branches, so a caller that supplies
  // its own keys or pointer causes no X11 object to be made here.
  static ZuvirPlatform::SystemAccessibility accessibility;
  if (!env.accessibility) env.accessibility = &accessibility;
  if (!env.keys) {
    static X11GlobalKeys keys;
    env.keys = &keys;
  }
  if (!env.pointer) {
    static X11PointerEvents pointer;
    env.pointer = &pointer;
  }
  if (!env.apps) {
    env.apps = &desktopRunningApps();
  }
  // The desk is used without a null check later, for the pointer position and the screens, so it
  // has to be filled in here. Unlike the statics above, each environment without one gets its own.
  if (!env.desk) env.desk = std::make_shared<QtToastDesk>();
  return env;
}

MenuItem item(const char* title, MenuAction action, const std::function<void(MenuAction)>& perform,
              QKeySequence shortcut = {}) {
  MenuItem out;
  out.title = QString::fromUtf8(title);
  // The lambda copies perform as well as the action, so an entry stays usable after the function
  // that built the menu has returned.
  out.action = [perform, action] { perform(action); };
  out.shortcut = std::move(shortcut);
  return out;
}

MenuItem submenu(const char* title, Menu items) {
  MenuItem out;
  out.title = QString::fromUtf8(title);
  out.submenu = std::move(items);
  return out;
}

// Gives Ctrl with the key, or Ctrl+Shift when shift is true: ctrl(Qt::Key_Z, true) is
// Ctrl+Shift+Z, used for Redo.
QKeySequence ctrl(Qt::Key key, bool shift = false) {
  const Qt::KeyboardModifiers held = shift ? Qt::ControlModifier | Qt::ShiftModifier : Qt::ControlModifier;
  return QKeySequence(QKeyCombination(held, key));
}

}  // namespace

// --- the status item --------------------------------------------------------------

namespace {

// One tray icon with its menu. The menu starts empty and is filled each time it is about to show,
// so it reflects the state at that moment and needs no update in between.
class TrayItem final : public StatusItem {
 public:
  TrayItem(const QIcon& image, const QString& label, std::function<Menu()> fill)
      : menu_(QtMenus::shared().build({}, label)) {
    icon_.setIcon(image);
    icon_.setToolTip(label);
    QMenu* menu = menu_.get();
    // The menu is also the context object of both connections, so they end when it is destroyed
    // and cannot run with a dangling pointer.
    QObject::connect(menu, &QMenu::aboutToShow, menu, [menu, fill = std::move(fill)] {
      QtMenus::shared().refill(*menu, fill());
    });
    icon_.setContextMenu(menu);
    // A click opens the menu, as a right click does.
    QObject::connect(&icon_, &QSystemTrayIcon::activated, menu, [menu](QSystemTrayIcon::ActivationReason why) {
      // Trigger is the plain click. A right click is left to the context menu set above; reacting
      // to every reason would open the menu a second time.
      if (why == QSystemTrayIcon::Trigger) menu->popup(QCursor::pos());
    });
    icon_.show();
  }

 private:
  // Declared before the icon and so destroyed after it. QSystemTrayIcon does not own its context
  // menu, and this order keeps the menu alive for as long as the icon refers to it.
  std::unique_ptr<QMenu> menu_;
  QSystemTrayIcon icon_;
};

}  // namespace

std::unique_ptr<StatusItem> TrayStatusBar::add(const QIcon& image, const QString& label,
                                               std::function<Menu()> menuNeedsUpdate) {
  // Without a tray the result is null and the program runs on. The message is printed once per
  // status bar object, however often add is called.
  if (!QSystemTrayIcon::isSystemTrayAvailable()) {
    if (!told_) std::fputs("QuorvelleZuvir: no system tray here; running without the status menu\n", stderr);
    told_ = true;
    return nullptr;
  }
  return std::make_unique<TrayItem>(image, label, std::move(menuNeedsUpdate));
}

// --- the pure part ---------------------------------------------------------------------

StatusLine AppDelegate::status(const AppModel& model) {
  // The checks run from the most basic need upwards, and the first one that fails decides the
  // line. With both the permission and the script missing, the user reads about the permission.
  // The second value of a StatusLine says whether clicking it leads to setup.
  if (!model.accessibilityGranted.get()) return {"Needs Accessibility permission…", true};
  if (model.scriptState.get() == State::notInstalled) return {"Live script not installed…", true};
  const LiveConnection& connection = model.connection.get();
  switch (connection.kind) {
    case LinkKind::outdatedScript: return {"Restart Live to finish updating…", true};
    case LinkKind::connected: {
      // A connection may have no status yet; that counts as not scanning. The test is for
      // presence, not size, so a scanning value of 0 still reads as indexing, while an absent one
      // shows the number of shown items.
      const auto scanning = connection.status ? connection.status->scanning : std::nullopt;
      if (scanning) return {"Indexing… " + formatNumber(*scanning).toStdString(), false};
      const auto count = static_cast<qint64>(model.shownItems.get().size());
      return {"Ready · " + formatNumber(count).toStdString() + " items", false};
    }
    case LinkKind::notRunning: return {"Live isn't running", false};
    case LinkKind::noScript: return {"Live script not active…", true};
    case LinkKind::denied: return {"Restart Live to connect…", true};
    case LinkKind::untrusted: return {"Another app is answering for Live…", true};
  }
  // Reached when kind holds none of the values listed above; the answer is then the same as for
  // notRunning.
  return {"Live isn't running", false};
}

// Builds the tray menu from values alone, without touching the model, so the same line and script
// state give the same entries.
Menu AppDelegate::statusMenu(const StatusLine& line, ScriptInstaller::State script,
                             const std::function<void(MenuAction)>& perform) {
  MenuItem first;
  first.title = QString::fromStdString(line.title);
  first.enabled = line.actionable;
  // A line that is not actionable stays disabled and has no action, so it serves as a caption.
  if (line.actionable) first.action = [perform] { perform(MenuAction::openSetup); };

  Menu menu{first, MenuItem::separator(),
            item("Show Zuvir", MenuAction::showZuvir, perform),
            item("Open Library…", MenuAction::openLibrary, perform, ctrl(Qt::Key_L)),
            item("Smart Fill…", MenuAction::openSmartFill, perform),
            item("Rescan Library", MenuAction::rescan, perform)};
  // At most one of these two entries appears, and both send installScript. For other script states
  // neither is added.
  if (script == State::notInstalled) menu.push_back(item("Install Live Script…", MenuAction::installScript, perform));
  if (script == State::outdated) menu.push_back(item("Update Live Script", MenuAction::installScript, perform));
  menu.push_back(MenuItem::separator());
  menu.push_back(item("Settings…", MenuAction::openSettings, perform, ctrl(Qt::Key_Comma)));
  menu.push_back(item("About Quorvelle Zuvir", MenuAction::openAbout, perform));
  menu.push_back(MenuItem::separator());
  menu.push_back(item("Quit Quorvelle Zuvir", MenuAction::quit, perform, ctrl(Qt::Key_Q)));
  return menu;
}

// Saving and importing a set need one of the program's own windows to be the key window; the
// remaining actions are allowed at any time.
bool AppDelegate::validateMenuItem(MenuAction action, bool ownsKeyWindow) {
  if (action == MenuAction::saveZuvirSet || action == MenuAction::importZuvirSet) return ownsKeyWindow;
  return true;
}

// Whether an entry is enabled is settled while the menu is built. A menu made with ownsKeyWindow
// false keeps its import and save entries disabled until it is built again.
Menu AppDelegate::mainMenu(bool ownsKeyWindow, const std::function<void(MenuAction)>& perform) {
  // The action is passed separately because a built entry holds it inside a closure, where it can
  // no longer be read.
  auto validated = [&](MenuItem entry, MenuAction action) {
    entry.enabled = validateMenuItem(action, ownsKeyWindow);
    return entry;
  };
  const auto sep = MenuItem::separator();
  return {
      submenu("Quorvelle Zuvir",
              {item("About Quorvelle Zuvir", MenuAction::openAbout, perform), sep,
               item("Settings…", MenuAction::openSettings, perform, ctrl(Qt::Key_Comma)), sep,
               item("Hide Quorvelle Zuvir", MenuAction::hide, perform, ctrl(Qt::Key_H)), sep,
               item("Quit Quorvelle Zuvir", MenuAction::quit, perform, ctrl(Qt::Key_Q))}),
      submenu("File",
              {validated(item("Import Zuvir Set…", MenuAction::importZuvirSet, perform, ctrl(Qt::Key_O)),
                         MenuAction::importZuvirSet),
               validated(item("Save Zuvir Set…", MenuAction::saveZuvirSet, perform, ctrl(Qt::Key_S)),
                         MenuAction::saveZuvirSet),
               sep, item("Close", MenuAction::close, perform, ctrl(Qt::Key_W))}),
      submenu("Edit", {item("Undo", MenuAction::undo, perform, ctrl(Qt::Key_Z)),
                       item("Redo", MenuAction::redo, perform, ctrl(Qt::Key_Z, true)), sep,
                       item("Cut", MenuAction::cut, perform, ctrl(Qt::Key_X)),
                       item("Copy", MenuAction::copy, perform, ctrl(Qt::Key_C)),
                       item("Paste", MenuAction::paste, perform, ctrl(Qt::Key_V)),
                       item("Select All", MenuAction::selectAll, perform, ctrl(Qt::Key_A))}),
      submenu("Library", {item("Open Library", MenuAction::openLibrary, perform, ctrl(Qt::Key_L)),
                          item("Show Zuvir", MenuAction::showZuvir, perform, ctrl(Qt::Key_R, true)),
                          item("Rescan Library", MenuAction::rescan, perform)}),
      submenu("Window", {item("Minimize", MenuAction::minimize, perform, ctrl(Qt::Key_M)),
                         item("Zoom", MenuAction::zoom, perform)}),
  };
}

// --- the delegate ----------------------------------------------------------------------

AppDelegate::AppDelegate() : AppDelegate(Environment{}) {}

// The watcher and the hot key are built from objects that env_ points to, so env_ must be declared
// ahead of both: members initialise in declaration order, not in the order written here.
AppDelegate::AppDelegate(Environment environment)
    : env_(resolved(std::move(environment))), mouse(*env_.pointer, *env_.accessibility), hotKey(*env_.keys) {}

AppDelegate::~AppDelegate() {
  *alive_ = false;
  // A quit may still be waiting on its short timer; cancelling it keeps the timer from finishing a
  // quit for a delegate that is gone.
  terminateTimer_.cancel();
}

// The session, model and wheel each come from the environment if it names one, else from the
// shared instance. They are looked up on every call.
DockSession& AppDelegate::session() const { return env_.session ? *env_.session : DockSession::shared(); }
AppModel& AppDelegate::model() const { return env_.model ? *env_.model : AppModel::shared(); }

ZuvirController& AppDelegate::wheel() const { return env_.wheel ? *env_.wheel : ZuvirController::shared(); }

// --- launch ----------------------------------------------------------------------------

void AppDelegate::applicationDidFinishLaunching() {
  auto& s = session();
  s.start();
  // Each of the program's windows carries the main menu as its menu bar.
  WindowManager::shared().mainMenu = [this, alive = std::weak_ptr<bool>(alive_)] {
    // The window manager can outlive this delegate, and then gets an empty menu. Otherwise the
    // menu is built on each request, with the key window as it is then.
    if (!alive.lock()) return Menu{};
    return mainMenu(WindowManager::shared().ownsKeyWindow(), [this](MenuAction a) { perform(a); });
  };
  std::weak_ptr<bool> alive = alive_;
  s.onStandDown = [this, alive] {
    if (alive.lock()) standDownZuvir();
  };
  s.onResume = [this, alive] {
    if (alive.lock()) resumeZuvir();
  };
  const std::string bundle = env_.bundlePath.value_or("");
  // Only a copy inside the main program, or one launched docked, looks for a separate copy. If one
  // is found, zuvirStarted stays false, and a later onResume goes through resumeZuvir into a full
  // start.
  if (ZuvirCore::RunningCopy::insideQuorvelle(bundle) || s.launchedDocked) {
    s.watchCopies();
    s.standDownPath = s.separateCopy(std::nullopt);
    // Another installed copy answers for Live: this one only serves the dock.
    if (s.standDownPath) return;
  }
  startZuvir();
}

// --- the wheel -------------------------------------------------------------------------

void AppDelegate::startZuvir() {
  // Stays true after standing down, which is how resumeZuvir tells a return from a first start.
  zuvirStarted = true;
  std::weak_ptr<bool> alive = alive_;
  // Makes the first opening quick; nothing else waits for it.
  MainLoop::after(0.5, [this, alive] {
    if (alive.lock()) wheel().prepare();
  });
  buildStatusItem();
  auto& m = model();
  m.start();

  // Both watcher inputs are a getter paired with a change source. The getters hold the model by
  // reference, so the model must outlive the watcher's use of them.
  mouse.setSettings([&m] { return m.settings(); }, MouseWatcher::changesOf(m.configObservable()));
  mouse.setLiveIsFrontmost([&m] { return m.liveFrontmost.get(); }, MouseWatcher::changesOf(m.liveFrontmost));
  mouse.onTrigger = [this, alive](bool closeLiveMenu) {
    if (!alive.lock()) return;
    if (!closeLiveMenu) {
      wheel().show(std::nullopt, std::nullopt);
      return;
    }
    // The position is read before Escape is sent, so the wheel opens where the pointer was at the
    // trigger, even if it moves while the menu closes.
    const ScreenPoint at = env_.desk->pointer();
    // The first click opened Live's context menu; it closes before the wheel comes.
    MouseWatcher::sendEscape(*env_.keys, *env_.apps);
    wheel().show(at, 0.12);
  };
  mouse.start();

  // A watcher started without the permission does not rely on noticing the grant; it is stopped
  // and started again.
  m.onAccessibilityGranted = [this, alive] {
    if (alive.lock()) restartMouse();
  };
  m.onAccessibilityTick = [this, alive] {
    // Retries on each tick while the watcher is not running; a running one is left alone so that
    // it is not interrupted.
    if (alive.lock() && !mouse.running()) restartMouse();
  };
  // The settings window's "Preview Zuvir" shows the wheel as the hot key does.
  SettingsView::previewZuvir() = [this, alive] {
    if (alive.lock()) wheel().show(std::nullopt, std::nullopt);
  };
  hotKey.onPress = [this, alive] {
    if (!alive.lock()) return;
    // The hot key toggles: a visible wheel is hidden, a hidden one is shown.
    if (wheel().state.visible.get()) wheel().hide();
    else wheel().show(std::nullopt, std::nullopt);
  };
  // An empty value clears a refusal that was reported earlier.
  hotKey.onRefusedChange = [&m](std::optional<ZuvirCore::HotkeyChoice> refused) { m.hotkeyRefused.set(refused); };
  // Leaving Live also hides the wheel, so it does not stay open over another program.
  m.onFrontmostChange = [this, alive](bool frontmost) {
    if (!alive.lock()) return;
    updateHotKey(frontmost);
    if (!frontmost) wheel().hide();
  };
  m.onSettingsChange = [this, alive](const ZuvirCore::ZuvirSettings& now, const ZuvirCore::ZuvirSettings&) {
    if (alive.lock()) hotKey.update(now.hotkey, model().liveFrontmost.get());
  };
  // The handlers above answer to later changes; this call applies the state that holds now.
  updateHotKey(m.liveFrontmost.get());

  // Setup opens unless it was finished and the permission is still granted. With setupDone true
  // but the permission withdrawn, it opens again. A docked launch skips this, as
  // DockController::show decides there between setup and library.
  if (session().launchedDocked) return;
  if (!(m.config().setupDone && m.accessibilityGranted.get())) WindowManager::shared().openSetup();
}

void AppDelegate::updateHotKey(bool liveFrontmost) { hotKey.update(model().settings().hotkey, liveFrontmost); }

void AppDelegate::restartMouse() {
  mouse.stop();
  mouse.start();
}

// Withdraws everything the user can reach but keeps the callbacks set in startZuvir, so resuming
// need not connect them again. The triggers go first, so that no wheel opens while the windows are
// closing.
void AppDelegate::standDownZuvir() {
  if (!zuvirStarted) return;
  wheel().hide();
  mouse.stop();
  hotKey.update(ZuvirCore::HotkeyChoice::off, false);
  auto& windows = WindowManager::shared();
  windows.endEditing();
  // Closing a window may change the manager's map, so the loop that closes runs over a copy.
  // QPointer turns null if closing one window destroys another in the list.
  std::vector<QPointer<QWidget>> open;
  for (const auto& [key, window] : windows.windows) open.push_back(window);
  for (const auto& window : open)
    if (window) window->close();
  model().standDown();
  statusItem.reset();
}

// The counterpart of standDownZuvir. After a stand down it brings back the model, the status item,
// the watcher and the hot key; the windows that were closed stay closed.
void AppDelegate::resumeZuvir() {
  if (!zuvirStarted) {
    startZuvir();
    return;
  }
  model().resume();
  buildStatusItem();
  mouse.start();
  // Standing down forced the hot key off; this puts the user's setting back.
  updateHotKey(model().liveFrontmost.get());
}

// --- status item and menus -----------------------------------------------------------------

void AppDelegate::buildStatusItem() {
  // An existing item is kept, so repeated calls do not add a second icon. If the last attempt
  // found no tray, statusItem is still null and a later resume tries again.
  if (statusItem) return;
  QIcon image = BrandAssets::menuBarIcon();
  if (image.isNull()) image = symbolIcon("circle.circle", QColor(0xED, 0xED, 0xED), 18);
  // Kept across stand down and resume, so its note that the missing tray was reported also lasts.
  if (!env_.statusBar && !ownStatusBar_) ownStatusBar_ = std::make_unique<TrayStatusBar>();
  StatusBar& bar = env_.statusBar ? *env_.statusBar : *ownStatusBar_;
  statusItem = bar.add(image, QStringLiteral("Quorvelle Zuvir"), [this, alive = std::weak_ptr<bool>(alive_)] {
    return alive.lock() ? menuNeedsUpdate() : Menu{};
  });
}

// Runs each time the tray menu is about to show, reading the status line and script state afresh.
Menu AppDelegate::menuNeedsUpdate() {
  return statusMenu(status(model()), model().scriptState.get(), [this, alive = std::weak_ptr<bool>(alive_)](MenuAction a) {
    if (alive.lock()) perform(a);
  });
}

namespace {

// The window with the keyboard among the program's own, else none.
QWidget* keyWindow() { return QApplication::activeWindow(); }

// Calls the slot by name on the focused widget, so these names must match Qt's own, such as
// selectAll on a text field. A widget without that slot makes the call fail with no effect on it,
// and the result is ignored.
void sendToFocus(const char* slot) {
  if (QWidget* focused = QApplication::focusWidget()) QMetaObject::invokeMethod(focused, slot);
}

}  // namespace

void AppDelegate::perform(MenuAction action) {
  auto& windows = WindowManager::shared();
  switch (action) {
    case MenuAction::showZuvir: {
      // The wheel opens at the middle of the primary screen's available area: at x 0, y 40, 1920
      // wide and 1000 high, that is (960, 540).
      ScreenPoint centre;
      const auto screens = env_.desk->screens();
      if (!screens.empty()) {
        // The index is clamped to the last screen: with two screens, a primary of 2 becomes 1. The
        // empty check has to come first, since size() - 1 would wrap round for an empty list.
        const auto& area = screens[std::min(env_.desk->primary(), screens.size() - 1)].available;
        centre = {area.x + area.width / 2, area.y + area.height / 2};
      }
      wheel().show(centre, std::nullopt);
      return;
    }
    case MenuAction::openLibrary: windows.openLibrary(); return;
    case MenuAction::openSmartFill:
      // Clears the editor's folder before the library opens on this selection, so it does not open
      // inside a folder left from earlier.
      windows.nav.setEditorFolder(std::nullopt);
      windows.openLibrary(ZuvirCore::SidebarSelection::zuvir());
      return;
    case MenuAction::openSettings: windows.openSettings(); return;
    case MenuAction::openSetup: windows.openSetup(); return;
    case MenuAction::openAbout: windows.openAbout(); return;
    case MenuAction::rescan: model().rescan(); return;
    case MenuAction::saveZuvirSet: windows.saveZuvirSet(); return;
    case MenuAction::importZuvirSet: windows.importZuvirSet(); return;
    case MenuAction::installScript:
      // Setup opens after the attempt whatever its outcome, as no result is looked at here.
      model().installScript();
      windows.openSetup();
      return;
    case MenuAction::quit: terminate(); return;
    case MenuAction::hide:
      // X11's nearest to hiding a program: its windows go to the task bar.
      for (const auto& [key, window] : windows.windows)
        if (window && window->isVisible()) window->showMinimized();
      return;
    case MenuAction::close:
      if (QWidget* window = keyWindow()) window->close();
      return;
    case MenuAction::minimize:
      if (QWidget* window = keyWindow()) window->showMinimized();
      return;
    case MenuAction::zoom:
      if (QWidget* window = keyWindow()) window->isMaximized() ? window->showNormal() : window->showMaximized();
      return;
    case MenuAction::undo: sendToFocus("undo"); return;
    case MenuAction::redo: sendToFocus("redo"); return;
    case MenuAction::cut: sendToFocus("cut"); return;
    case MenuAction::copy: sendToFocus("copy"); return;
    case MenuAction::paste: sendToFocus("paste"); return;
    case MenuAction::selectAll: sendToFocus("selectAll"); return;
  }
}

// --- quitting -----------------------------------------------------------------------------

AppDelegate::TerminateReply AppDelegate::applicationShouldTerminate() {
  // Said at once, before the short wait, and also by a copy that did not start its wheel.
  session().sayBye();
  if (!zuvirStarted) return TerminateReply::now;
  WindowManager::shared().endEditing();
  std::weak_ptr<bool> alive = alive_;
  // A Qt timer, so it fires inside an open menu or a modal dialog too.
  terminateTimer_ = MainLoop::after(0.05, [this, alive] {
    if (!alive.lock()) return;
    model().flushSave();
    applicationWillTerminate();
    if (env_.exit) env_.exit();
    else QApplication::exit(0);
  });
  // The caller must not exit now: the timer above saves, cleans up and exits. It is kept in
  // terminateTimer_ so the destructor can cancel it.
  return TerminateReply::later;
}

// The last step before exit on both quit paths. A copy that did not start has nothing to save and
// just lets go of the server.
void AppDelegate::applicationWillTerminate() {
  if (zuvirStarted) model().flushSave();
  session().server.reset();  // stops the dock server
}

void AppDelegate::terminate() {
  // A second quit during the 0.05 second wait is ignored, so the goodbye and the exit happen once.
  if (terminating_) return;
  terminating_ = true;
  if (applicationShouldTerminate() == TerminateReply::later) return;
  applicationWillTerminate();
  if (env_.exit) env_.exit();
  else QApplication::exit(0);
}

// --- files and reopening ----------------------------------------------------------------------

void AppDelegate::open(const std::vector<std::filesystem::path>& files) {
  // A copy that has not started or has stood down opens no windows, so the files are ignored.
  if (!zuvirStarted || session().standDownPath) return;
  // The dot is added because path::extension() returns the extension with it.
  const std::string wanted = "." + std::string(ZuvirCore::ZuvirSet::fileExtension);
  for (const auto& file : files) {
    std::string extension = file.extension().string();
    // The case of the extension does not matter: .ABC is compared as .abc. The unsigned char
    // parameter is needed because std::tolower is undefined for negative values.
    std::ranges::transform(extension, extension.begin(), [](unsigned char c) { return std::tolower(c); });
    if (extension != wanted) continue;
    std::weak_ptr<bool> alive = alive_;
    // The import runs from the main loop after this call has returned, with its own copy of the
    // path. The first matching file is taken and the rest are left.
    MainLoop::current().post([alive, file] {
      if (alive.lock()) WindowManager::shared().importZuvirSet(file);
    });
    return;
  }
}

// Returns true when it brought windows forward or opened the library, and false when this copy is
// not to show windows of its own.
bool AppDelegate::applicationShouldHandleReopen(bool hasVisibleWindows) {
  if (session().launchedDocked || session().standDownPath || !zuvirStarted) return false;
  auto& windows = WindowManager::shared();
  if (hasVisibleWindows) {
    // The stand-in for the program coming forward: its windows do.
    for (const auto& [key, window] : windows.windows)
      if (window && window->isVisible()) {
        window->raise();
        window->activateWindow();
      }
    return true;
  }
  windows.openLibrary();
  return true;
}

void AppDelegate::launchedAgain(const std::vector<std::string>& arguments) {
  std::vector<std::filesystem::path> files;
  // Whatever does not begin with two dashes counts as a file. Files win over flags: a path given
  // together with --docked is still opened.
  for (const auto& a : arguments)
    if (!a.starts_with("--")) files.emplace_back(a);
  if (!files.empty()) {
    open(files);
    return;
  }
  // The main program starting its wheel again asks for no window.
  if (std::ranges::find(arguments, "--docked") != arguments.end()) return;
  bool visible = false;
  // Entries may hold a null window, so each is tested before it is asked whether it is visible.
  for (const auto& [key, window] : WindowManager::shared().windows) visible = visible || (window && window->isVisible());
  applicationShouldHandleReopen(visible);
}

}  // namespace QuorvelleZuvir
