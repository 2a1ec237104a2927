#pragma once
// The wheel program's start, its status item and menus, standing down while
// another installed copy answers for Live, opening Zuvir Sets handed to it,
// reopening, and the orderly quit. It wires the dock session, the model, the
// wheel, the mouse gestures and the hot key together. Main thread only.
//
// Linux stand-ins: the status item is a tray icon (none without a tray host;
// the program runs on without it); the main menu is a menu bar on each of the
// program's windows, with Ctrl in place of Command. There is no Dock icon to
// hide, and "Hide Others" has no meaning on X11, so it is left out; hiding the
// program minimises its windows. A later launch reaches this copy over the
// launch socket (ZuvirCore::LaunchSocket): its files are opened, and a launch
// without files is a reopen.

#include <QIcon>
#include <QString>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "QuorvelleZuvir/AppModel.hpp"
#include "QuorvelleZuvir/HotKey.hpp"
#include "QuorvelleZuvir/Menus.hpp"
#include "QuorvelleZuvir/MouseWatcher.hpp"
#include "QuorvelleZuvir/ScriptInstaller.hpp"
#include "QuorvelleZuvir/ToastLogic.hpp"
#include "ZuvirCore/MainLoop.hpp"
#include "ZuvirPlatform/Accessibility.hpp"
#include "ZuvirPlatform/Desktop.hpp"

class QMenu;

namespace QuorvelleZuvir {

class DockSession;
class ZuvirController;

// The first line of the status menu: what needs doing, or how things stand.
struct StatusLine {
  std::string title;
  bool actionable = false;  // opens Setup, which guides the fix
  bool operator==(const StatusLine&) const = default;
};

// What the menus can ask for. The first ten go to the delegate; the rest to
// the window with the keyboard, or to the program.
enum class MenuAction : std::uint8_t {
  showZuvir,
  openLibrary,
  openSmartFill,
  openSettings,
  openSetup,
  openAbout,
  rescan,
  saveZuvirSet,
  importZuvirSet,
  installScript,
  hide,
  quit,
  close,
  undo,
  redo,
  cut,
  copy,
  paste,
  selectAll,
  minimize,
  zoom,
};

// An item in the status area; it leaves the area when it goes.
class StatusItem {
 public:
  virtual ~StatusItem() = default;
};

class StatusBar {
 public:
  virtual ~StatusBar() = default;
  // An item showing the image, with a menu that `menuNeedsUpdate` fills anew
  // each time it is about to open; none when the desktop has no status area.
  virtual std::unique_ptr<StatusItem> add(const QIcon& image, const QString& label,
                                          std::function<Menu()> menuNeedsUpdate) = 0;
};

// The desktop's system tray. Without a tray host there is no item; that is
// said once on standard error.
class TrayStatusBar final : public StatusBar {
 public:
  std::unique_ptr<StatusItem> add(const QIcon& image, const QString& label,
                                  std::function<Menu()> menuNeedsUpdate) override;

 private:
  bool told_ = false;
};

class AppDelegate {
 public:
  // What the delegate works with; none: the program's own.
  struct Environment {
    DockSession* session = nullptr;
    AppModel* model = nullptr;
    ZuvirController* wheel = nullptr;
    StatusBar* statusBar = nullptr;
    ZuvirPlatform::GlobalKeys* keys = nullptr;
    ZuvirPlatform::PointerEvents* pointer = nullptr;
    ZuvirPlatform::Accessibility* accessibility = nullptr;
    ZuvirPlatform::RunningApps* apps = nullptr;
    std::shared_ptr<ToastDesk> desk;  // the pointer and the screens
    // This copy's bundle path (the executable's folder outside a bundle).
    std::optional<std::string> bundlePath;
    // Ends the event loop once terminating is done; none: Qt's exit.
    std::function<void()> exit;
  };
  enum class TerminateReply { now, later };

 private:
  // First: the watcher and the hot key are made on its seams.
  Environment env_;

 public:
  AppDelegate();
  explicit AppDelegate(Environment environment);
  AppDelegate(const AppDelegate&) = delete;
  AppDelegate& operator=(const AppDelegate&) = delete;
  ~AppDelegate();

  std::unique_ptr<StatusItem> statusItem;
  MouseWatcher mouse;
  HotKey hotKey;
  bool zuvirStarted = false;

  // --- the pure part ------------------------------------------------------------
  // The status line for the model's state; the first rule that applies wins.
  static StatusLine status(const AppModel& model);
  // The status menu: the status line, the wheel and library entries, the
  // script's entry while it is missing or outdated, settings, About, Quit.
  static Menu statusMenu(const StatusLine& line, ScriptInstaller::State script,
                         const std::function<void(MenuAction)>& perform);
  // The main menu: "Quorvelle Zuvir", "File", "Edit", "Library", "Window".
  static Menu mainMenu(bool ownsKeyWindow, const std::function<void(MenuAction)>& perform);
  // Save and Import need one of the program's windows to have the keyboard;
  // everything else is always enabled.
  static bool validateMenuItem(MenuAction action, bool ownsKeyWindow);

  // --- the program's life -----------------------------------------------------------
  // The dock session, the main menu, then the wheel unless another
  // installed copy answers for Live.
  void applicationDidFinishLaunching();
  // Says "bye" to the main program once; with the wheel started, commits
  // edits and writes the configuration 0.05 s later before terminating.
  TerminateReply applicationShouldTerminate();
  void applicationWillTerminate();
  // The program's quit: asks, then terminates now or once the write is done.
  // A quit while one is under way adds nothing.
  void terminate();
  // Opens the first Zuvir Set among the files, on the next turn.
  void open(const std::vector<std::filesystem::path>& files);
  bool applicationShouldHandleReopen(bool hasVisibleWindows);
  // A later launch's arguments: its files are opened; none is a reopen.
  void launchedAgain(const std::vector<std::string>& arguments);

  void startZuvir();
  void standDownZuvir();
  void resumeZuvir();
  void buildStatusItem();
  // The status menu as it is now.
  Menu menuNeedsUpdate();
  void perform(MenuAction action);

 private:
  DockSession& session() const;
  AppModel& model() const;
  ZuvirController& wheel() const;
  void updateHotKey(bool liveFrontmost);
  void restartMouse();

  std::unique_ptr<StatusBar> ownStatusBar_;
  ZuvirCore::Timer terminateTimer_;
  bool terminating_ = false;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace QuorvelleZuvir
