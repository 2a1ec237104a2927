#pragma once
// The one owner of the wheel program's ordinary windows: at most one window
// per key ("setup", "library", "settings", "about"), fronted instead of made
// twice. While the library is docked into the main program's window, the
// setup, settings and About windows (the fronted windows) float above it,
// centred on the docked area. It also keeps the navigation state the library
// window and the editor share, and runs the Zuvir Set file flows.
//
// Window levels: X11 has no levels, only "keep above". Levels 3 (floating)
// and 4 (fronted) keep a window above ordinary ones; 0 is normal. Linux has
// no Dock, so there is no activation policy to switch. Main thread only.

#include <QPointer>
#include <QStringList>
#include <QTabWidget>
#include <QWidget>
#include <array>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "QuorvelleZuvir/AppModel.hpp"
#include "QuorvelleZuvir/LibraryNav.hpp"
#include "QuorvelleZuvir/Menus.hpp"
#include "ZuvirCore/Observable.hpp"

namespace QuorvelleZuvir {

class Alerts;

namespace WindowLevel {
inline constexpr int normal = 0;
inline constexpr int floating = 3;  // the docked panel
inline constexpr int fronted = 4;   // fronted windows while docked
}  // namespace WindowLevel

int windowLevel(const QWidget& window);
// Changes a shown window in place (Qt would hide it to change its flags).
void setWindowLevel(QWidget& window, int level);
void setIgnoresMouseEvents(QWidget& window, bool ignore);
bool ignoresMouseEvents(const QWidget& window);

// The settings window's tabs, in the order they show.
struct SettingsTab {
  enum Value : std::uint8_t { general, zuvir, appearance, library, ableton };
  static constexpr std::array<Value, 5> allCases{general, zuvir, appearance, library, ableton};
  constexpr SettingsTab(Value v = general) : value(v) {}
  constexpr operator Value() const { return value; }
  // The tab's identifier, its case's name ("general", "zuvir", …).
  std::string_view identifier() const;
  std::string_view label() const;
  std::string_view symbol() const;
  // None for a text that names no tab.
  static std::optional<SettingsTab> from(std::string_view identifier);
  Value value;
};

// The settings window's content: one tab per SettingsTab, each made by
// `page` (a title alone without one), telling `onSelect` the identifier of
// each tab the user picks.
class SettingsTabsController final : public QTabWidget {
 public:
  explicit SettingsTabsController(const std::function<QWidget*(SettingsTab)>& page = {}, QWidget* parent = nullptr);
  std::function<void(const std::string& identifier)> onSelect;
};

// The setup window's intro while it plays. Shared by the window manager
// (which swallows input while it plays) and the setup view (which ends it
// when its arrivals are over).
class SetupIntro {
 public:
  ZuvirCore::Observable<bool> playing{true};
  ZuvirCore::Observable<int> skips{0};
  // Run once, when the intro ends.
  std::function<void()> onEnd;

  // Counts a skip and ends the intro; nothing once it has ended.
  void skip();
  void end();
};

// A file to save to or open, as the manager asks for it.
struct FileRequest {
  enum class Kind : std::uint8_t { save, open };
  Kind kind = Kind::save;
  QString title;
  QString nameLabel;  // the name field's label (save only)
  QString message;
  QString directory;
  QString proposedName;  // save only
  QString suffix;        // the extension added to a name typed without it
  QStringList filters;
  // The window the dialog is modal to; none: the whole program.
  QPointer<QWidget> parent;
};

class FileDialogs {
 public:
  virtual ~FileDialogs() = default;
  // The file chosen; none when the user cancelled.
  virtual std::optional<std::filesystem::path> run(const FileRequest& request) = 0;
};

// Qt's own file dialogs (not the desktop's, which need a session bus and a
// portal): modal to the parent window when there is one.
class QtFileDialogs final : public FileDialogs {
 public:
  std::optional<std::filesystem::path> run(const FileRequest& request) override;
};

// Answers from a script, for tests: records each request and answers with
// the next scripted file (none, cancelling, once the script runs out).
class ScriptedFileDialogs final : public FileDialogs {
 public:
  explicit ScriptedFileDialogs(std::deque<std::optional<std::filesystem::path>> answers = {})
      : answers_(std::move(answers)) {}
  std::optional<std::filesystem::path> run(const FileRequest& request) override;
  const std::vector<FileRequest>& shown() const { return shown_; }

 private:
  std::deque<std::optional<std::filesystem::path>> answers_;
  std::vector<FileRequest> shown_;
};

class WindowManager {
 public:
  static WindowManager& shared();

  // In the order they are looked at.
  static constexpr std::array<std::string_view, 3> frontedKeys = {"settings", "setup", "about"};
  static bool isFronted(std::string_view key);

  // What the manager works with; none: the program's own. Tests set fakes.
  AppModel* model = nullptr;
  ToastSink* toasts = nullptr;
  Alerts* alerts = nullptr;
  FileDialogs* dialogs = nullptr;

  // The library window's and the editor's navigation, for the whole run.
  LibraryNav nav;
  // The model the windows show: `model`, else the program's.
  AppModel& theModel() const;
  // The open windows by key; an entry goes when its window closes.
  std::map<std::string, QPointer<QWidget>, std::less<>> windows;
  // The main menu, shown as a menu bar on each window made from now on and
  // made anew each time one of its menus is about to open; none: no menu bar.
  std::function<Menu()> mainMenu;
  // Whether the setup intro has started in this run.
  bool introPlayed = false;

  // Opens or fronts the setup window; the first opening of a run while
  // setup is not done plays the intro.
  void openSetup();
  // Applies the selection, slot and wheel to the navigation, then opens or
  // fronts the library window (undocking first).
  void openLibrary(std::optional<ZuvirCore::SidebarSelection> selecting = std::nullopt,
                   std::optional<int> slot = std::nullopt,
                   std::optional<ZuvirCore::ZuvirRef> ref = std::nullopt);
  // Shows the library where it lives: docked or in its window.
  void showLibrary(std::optional<ZuvirCore::SidebarSelection> selecting = std::nullopt);
  // Opens or fronts the settings window on the tab (none: the last chosen).
  void openSettings(std::optional<std::string> tab = std::nullopt);
  void openAbout();
  // Ends any text editing in the windows and the docked panel.
  void endEditing();
  // Whether the window with the keyboard is one of ours (or the docked panel).
  bool ownsKeyWindow() const;
  // Whether a fronted window exists and is visible.
  bool zuvirWindowOpen() const;
  // Gives every fronted window that level.
  void setFrontedLevel(int level);
  // The clean-up when one of the manager's windows closes.
  void windowWillClose(QWidget& window);

  // Asks where to save the layout as a Zuvir Set and saves it there.
  void saveZuvirSet();
  // Asks for a Zuvir Set (unless given) and, once confirmed, replaces the
  // wheels with it.
  void importZuvirSet(std::optional<std::filesystem::path> file = std::nullopt);

  // The setup window's height for the available screen height (none
  // without a screen): at most 816 with the intro, 808 without, never
  // below 620.
  static int setupHeight(std::optional<double> available, bool withIntro);
  // What a successful import says.
  static std::string imported(const std::string& name, const AppModel::ZuvirSetImport& result);
  // The words a failure is reported in.
  static std::string message(const ZuvirCore::ZuvirSet::ImportError& error);
  static std::string message(std::string_view error);

 private:
  WindowManager();
  ToastSink& theToasts() const;
  Alerts& theAlerts() const;
  FileDialogs& theDialogs() const;
  QWidget* open(std::string_view key) const;

  // The window, entered under `key` and delivered to the manager when it
  // closes: on #121212, holding `content`. With a frame name, its last
  // frame comes back; otherwise (or the first time) it is centred.
  QWidget& makeWindow(std::string_view key, const QString& title, QSize size, QSize minimum, QWidget* content,
                      const QString& frameName = {});
  // Raises the window (to the fronted level and the docked area's centre
  // while docked) and gives it the keyboard.
  void front(std::string_view key, QWidget& window);
  SettingsTabsController* makeSettingsTabs(int selected);
  // Swallows presses in the setup window while the intro plays.
  void skipIntro(const std::shared_ptr<SetupIntro>& intro, QWidget& window);
  void confirmImport(const std::filesystem::path& file);
  QWidget* dockedPanelShown() const;
};

}  // namespace QuorvelleZuvir
