/*
 * Opens, finds, fronts and closes the program's setup, library, settings and about windows, and
 * runs saving and importing of set files. WindowManager keeps the open windows in a map by key: an
 * open method fronts the existing window or builds one with makeWindow, and a closing
 * ManagedWindow reports back so that its entry is dropped. What the views share, such as the
 * selection, the search and the settings tab, lives in nav and outlasts the windows. The fronted
 * windows also work with DockController, which decides their level and place while something is
 * docked. Model, toasts, alerts and dialogs can be replaced through the manager's pointers; the
 * shared ones serve otherwise.
 */
#include "QuorvelleZuvir/Windows.hpp"

#include "QuorvelleZuvir/About.hpp"
#include "QuorvelleZuvir/Setup.hpp"

#include <QApplication>
#include <QCloseEvent>
#include <QFileDialog>
#include <QGridLayout>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMenuBar>
#include <QPalette>
#include <QScreen>
#include <QSettings>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>
#include <algorithm>
#include <cmath>

#include "QuorvelleZuvir/Alerts.hpp"
#include "QuorvelleZuvir/Dock.hpp"
#include "QuorvelleZuvir/ItemsView.hpp"
#include "QuorvelleZuvir/LibraryView.hpp"
#include "QuorvelleZuvir/Menus.hpp"
#include "QuorvelleZuvir/SettingsView.hpp"
#include "QuorvelleZuvir/Theme.hpp"
#include "QuorvelleZuvir/Toast.hpp"
#include "QuorvelleZuvir/QtText.hpp"
#include "ZuvirCore/MainLoop.hpp"
#include "ZuvirCore/Paths.hpp"
#include "ZuvirCore/PlatformWords.hpp"
#include "ZuvirCore/SwipePager.hpp"
#include "ZuvirCore/ZuvirSet.hpp"

namespace QuorvelleZuvir {

namespace {

// The widget property that holds a window's level. A window that was never given one reads as 0,
// as an unset property converts to that.
constexpr const char* levelProperty = "zuvirWindowLevel";

// Changes one window flag. A window already on screen gets it from its
// native window directly, and the widget's own record is brought in line
// without telling the window system again; Qt's setWindowFlag would hide it.
void setFlagInPlace(QWidget& window, Qt::WindowType flag, bool on) {
  Qt::WindowFlags flags = window.windowFlags();
  if (flags.testFlag(flag) == on) return;
  flags.setFlag(flag, on);
  if (QWindow* native = window.windowHandle()) {
    window.overrideWindowFlags(flags);
    native->setFlags(flags);
  } else {
    // Without a native window nothing is on screen yet, so the ordinary call has nothing to hide.
    window.setWindowFlags(flags);
  }
}

// Where the library and settings windows' frames are remembered.
QSettings& frames() {
  // Kept behind a pointer that is not freed at exit, so a window that closes late can still save
  // its frame. The reference handed out is good until a call finds another folder, so use it at
  // once and do not store it.
  static QSettings* settings = nullptr;
  static std::filesystem::path at;
  const auto file = ZuvirCore::Paths::supportDir() / "window-frames.ini";
  if (!settings || at != file) {
    // Tests move the home folder; the program's stays put.
    delete settings;
    settings = new QSettings(QString::fromStdString(file.string()), QSettings::IniFormat);
    at = file;
  }
  return *settings;
}

// A window of the manager: tells it when it closes, and remembers its frame
// under its frame name when it has one.
class ManagedWindow final : public QWidget {
 public:
  // An empty frame name means that the frame is neither saved nor restored.
  explicit ManagedWindow(QString frameName) : QWidget(nullptr, Qt::Window), frameName_(std::move(frameName)) {}

  // Whether a remembered frame came back.
  bool restoreFrame() {
    if (frameName_.isEmpty()) return false;
    const QByteArray saved = frames().value(frameName_).toByteArray();
    // False also when Qt turns the saved bytes down; makeWindow then centres the window instead.
    return !saved.isEmpty() && restoreGeometry(saved);
  }

 protected:
  void closeEvent(QCloseEvent* event) override {
    QWidget::closeEvent(event);
    // A refused close leaves the window open, so it must stay registered with the manager.
    if (!event->isAccepted()) return;
    saveFrame();
    WindowManager::shared().windowWillClose(*this);
  }
  void moveEvent(QMoveEvent* event) override {
    QWidget::moveEvent(event);
    // Moves made before the window is shown are not stored; otherwise the default placing in
    // makeWindow could overwrite the remembered frame. The same goes for resizing below.
    if (isVisible()) saveFrame();
  }
  void resizeEvent(QResizeEvent* event) override {
    QWidget::resizeEvent(event);
    if (isVisible()) saveFrame();
  }

 private:
  void saveFrame() {
    if (!frameName_.isEmpty()) frames().setValue(frameName_, saveGeometry());
  }
  QString frameName_;
};

// A view still to be built: its title on the window's background.
QWidget* placeholder(const QString& text) {
  // Has no parent yet: whoever puts it into a tab or layout becomes its owner.
  auto* view = new QWidget;
  auto* layout = new QVBoxLayout(view);
  auto* title = new QLabel(text);
  title->setFont(font(TextStyle::title3));
  title->setAlignment(Qt::AlignCenter);
  layout->addWidget(title);
  return view;
}

// While the intro plays, a press in the setup window skips it and goes no
// further. X11 title bars belong to the window manager, so every press the
// program sees is in the content; Ctrl shortcuts still reach the window.
class IntroMonitor final : public QObject {
 public:
  // Both are held weakly, as the window or the intro may go while the monitor is still installed.
  IntroMonitor(QWidget& window, std::weak_ptr<SetupIntro> intro) : window_(&window), intro_(std::move(intro)) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    const auto type = event->type();
    // False lets the event go on to its receiver. The filter sits on the whole application, so
    // nearly everything that comes by leaves here.
    if (type != QEvent::MouseButtonPress && type != QEvent::KeyPress) return false;
    const auto intro = intro_.lock();
    // Once the intro has ended, or when the press is meant for another window, nothing is skipped
    // and nothing swallowed.
    if (!intro || !window_ || !intro->playing.get() || !belongs(watched)) return false;
    intro->skip();
    // Any key skips the intro, but one pressed with Ctrl is also passed on: Space is swallowed,
    // while Ctrl+Q skips and still does its work.
    if (type == QEvent::KeyPress)
      return !static_cast<QKeyEvent*>(event)->modifiers().testFlag(Qt::ControlModifier);
    return true;
  }

 private:
  // The press goes to the setup window's native window or one of its widgets.
  bool belongs(QObject* watched) const {
    // An application filter sees a press at the native window before the widget under it, so both
    // kinds of receiver have to be recognised.
    if (auto* native = qobject_cast<QWindow*>(watched)) return native == window_->windowHandle();
    if (auto* widget = qobject_cast<QWidget*>(watched)) return widget->window() == window_;
    return false;
  }

  QPointer<QWidget> window_;
  std::weak_ptr<SetupIntro> intro_;
};

QString downloads() { return QStandardPaths::writableLocation(QStandardPaths::DownloadLocation); }

QStringList zuvirSetFilters() {
  return {QStringLiteral("Zuvir Set (*.%1)").arg(qs(ZuvirCore::ZuvirSet::fileExtension))};
}

// The file's name without its folder and last extension.
std::string setName(const std::filesystem::path& file) { return file.stem().string(); }

}  // namespace

// --- window levels ------------------------------------------------------------------

int windowLevel(const QWidget& window) { return window.property(levelProperty).toInt(); }

// The exact level is kept as a property, while the window system learns just whether the window
// stays on top. A change between two levels from floating upwards therefore alters the property
// alone.
void setWindowLevel(QWidget& window, int level) {
  window.setProperty(levelProperty, level);
  setFlagInPlace(window, Qt::WindowStaysOnTopHint, level >= WindowLevel::floating);
}

void setIgnoresMouseEvents(QWidget& window, bool ignore) {
  setFlagInPlace(window, Qt::WindowTransparentForInput, ignore);
}

bool ignoresMouseEvents(const QWidget& window) {
  return window.windowFlags().testFlag(Qt::WindowTransparentForInput);
}

// --- settings tabs ------------------------------------------------------------------

namespace {

// The identifier is what is stored and compared, the label is what the user reads.
struct TabNames {
  std::string_view identifier, label, symbol;
};
// In the order of SettingsTab's cases.
constexpr std::array<TabNames, 5> tabNames{{{"general", "General", "gearshape"},
                                           {"zuvir", "Zuvir", "circle.circle"},
                                           {"appearance", "Appearance", "paintpalette"},
                                           {"library", "Library", "books.vertical"},
                                           {"ableton", "Ableton", "waveform"}}};

}  // namespace

// The value is used as an index without a range check, so a new tab needs its row in the table at
// the same position.
std::string_view SettingsTab::identifier() const { return tabNames[value].identifier; }
std::string_view SettingsTab::label() const { return tabNames[value].label; }
std::string_view SettingsTab::symbol() const { return tabNames[value].symbol; }

// Compares exactly: "library" finds its tab, while "Library" or an empty text gives nullopt.
std::optional<SettingsTab> SettingsTab::from(std::string_view identifier) {
  for (const SettingsTab tab : allCases)
    if (tab.identifier() == identifier) return tab;
  return std::nullopt;
}

// Without a maker function each tab gets a placeholder with its label.
SettingsTabsController::SettingsTabsController(const std::function<QWidget*(SettingsTab)>& make, QWidget* parent)
    : QTabWidget(parent) {
  setDocumentMode(true);
  for (const SettingsTab tab : SettingsTab::allCases) {
    QWidget* page = make ? make(tab) : placeholder(qs(tab.label()));
    // The object name carries the identifier to the handler below, which gets no more than an
    // index from Qt.
    page->setObjectName(qs(tab.identifier()));
    addTab(page, qs(tab.label()));
    setTabToolTip(count() - 1, qs(tab.label()));
  }
  // Connected after the tabs are in, because adding the first one already changes the current
  // index. onSelect is looked up at the time of the change, so it may be set later or left empty.
  connect(this, &QTabWidget::currentChanged, this, [this](int index) {
    const QWidget* page = widget(index);
    if (page && onSelect && !page->objectName().isEmpty()) onSelect(page->objectName().toStdString());
  });
}

// --- the setup intro ----------------------------------------------------------------

void SetupIntro::skip() {
  if (!playing.get()) return;
  // Counted before end(), so whoever observes skips still finds the intro playing.
  skips.set(skips.get() + 1);
  end();
}

void SetupIntro::end() {
  // This guard makes onEnd run once for an intro: after a skip, the intro's own end finds playing
  // false and returns.
  if (!playing.get()) return;
  playing.set(false);
  if (onEnd) onEnd();
}

// --- file dialogs ---------------------------------------------------------------------

std::optional<std::filesystem::path> QtFileDialogs::run(const FileRequest& request) {
  // The parent owns a dialog shown on it and may go while it runs: that
  // counts as cancelling.
  const QPointer<QFileDialog> dialog = new QFileDialog(request.parent, request.title, request.directory);
  // The message is added to the dialog's own grid further down, and a native dialog would not show
  // that.
  dialog->setOption(QFileDialog::DontUseNativeDialog);
  // With a parent just that window is blocked; without one there is nothing to attach to, so the
  // whole program is.
  dialog->setWindowModality(request.parent ? Qt::WindowModal : Qt::ApplicationModal);
  dialog->setNameFilters(request.filters);
  dialog->setDefaultSuffix(request.suffix);
  if (request.kind == FileRequest::Kind::save) {
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setLabelText(QFileDialog::FileName, request.nameLabel);
    dialog->selectFile(request.proposedName);
  } else {
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setFileMode(QFileDialog::ExistingFile);
  }
  if (!request.message.isEmpty()) {
    if (auto* grid = qobject_cast<QGridLayout*>(dialog->layout())) {
      auto* note = new QLabel(request.message);
      note->setWordWrap(true);
      // rowCount() is one past the last row, so the note gets a new row at the bottom across the
      // full width.
      grid->addWidget(note, grid->rowCount(), 0, 1, grid->columnCount());
    }
  }
  const int result = dialog->exec();
  // Has to come before any other use of the dialog: if the parent went during exec(), it took the
  // dialog along and the pointer is null.
  if (!dialog) return std::nullopt;
  std::optional<std::filesystem::path> chosen;
  if (result == QDialog::Accepted && !dialog->selectedFiles().isEmpty())
    chosen = std::filesystem::path(dialog->selectedFiles().front().toStdString());
  // Deleted by hand, as it would otherwise stay until its parent goes, or for good without one.
  delete dialog.data();
  return chosen;
}

// Shows nothing: it records the request and hands out the prepared answers in order. With none
// left it behaves like a cancelled dialog.
std::optional<std::filesystem::path> ScriptedFileDialogs::run(const FileRequest& request) {
  shown_.push_back(request);
  if (answers_.empty()) return std::nullopt;
  auto answer = answers_.front();
  answers_.pop_front();
  return answer;
}

// --- the manager ------------------------------------------------------------------------

WindowManager& WindowManager::shared() {
  // Lives as long as the process: its windows may outlive static clean-up.
  static auto* manager = new WindowManager;
  return *manager;
}

// The search callback asks theModel() at every search, so a model put in later is used without
// making nav anew.
WindowManager::WindowManager()
    : nav([this](const std::string& text, const ZuvirCore::SearchFilter& filter, int limit) {
        return theModel().librarySearchInBackground(text, filter, limit);
      }) {
  nav.followMenus(QtMenus::shared());
}

AppModel& WindowManager::theModel() const { return model ? *model : AppModel::shared(); }

ToastSink& WindowManager::theToasts() const { return toasts ? *toasts : ToastController::shared(); }

Alerts& WindowManager::theAlerts() const {
  static MessageBoxAlerts boxes;
  return alerts ? *alerts : boxes;
}

FileDialogs& WindowManager::theDialogs() const {
  static QtFileDialogs qtDialogs;
  return dialogs ? *dialogs : qtDialogs;
}

// Null when the key has no entry and also when the entry's window has gone, so callers need one
// test.
QWidget* WindowManager::open(std::string_view key) const {
  const auto it = windows.find(key);
  return it == windows.end() ? nullptr : it->second.data();
}

QWidget* WindowManager::dockedPanelShown() const {
  const auto& dock = DockController::shared();
  return dock.showing && dock.panel && dock.panel->isVisible() ? dock.panel : nullptr;
}

bool WindowManager::isFronted(std::string_view key) {
  return std::find(frontedKeys.begin(), frontedKeys.end(), key) != frontedKeys.end();
}

// Room is cut to the tallest useful height, then raised to the least. With the intro, 1052 gives
// 816, 700.6 gives 700 and 500 gives 620; an unknown room counts as 800.
int WindowManager::setupHeight(std::optional<double> available, bool withIntro) {
  const double room = available.value_or(800);
  const double tallest = withIntro ? 816 : 808;
  return static_cast<int>(std::floor(std::max(620.0, std::min(room, tallest))));
}

void WindowManager::openSetup() {
  std::shared_ptr<SetupIntro> intro;
  // The intro plays at most once for this manager, and just when setup was never finished and its
  // window is not open already. Without the last test, an intro would be made for a window that is
  // merely brought to the front.
  if (!open("setup") && !theModel().config().setupDone && !introPlayed) {
    intro = std::make_shared<SetupIntro>();
    introPlayed = true;
  }
  std::optional<double> available;
  if (const QScreen* screen = QGuiApplication::primaryScreen())
    available = screen->availableGeometry().height() - 28.0;
  if (QWidget* window = open("setup")) {
    front("setup", *window);
    return;
  }
  const int height = setupHeight(available, intro != nullptr);
  QWidget& window = makeWindow("setup", QStringLiteral("Set Up Quorvelle Zuvir"), QSize(600, height),
                               QSize(600, 620), new SetupView(theModel(), intro));
  front("setup", window);
  if (intro) skipIntro(intro, window);
}

void WindowManager::skipIntro(const std::shared_ptr<SetupIntro>& intro, QWidget& window) {
  auto* monitor = new IntroMonitor(window, intro);
  // Installed on the application rather than the window, because presses go to the child widgets
  // and not to the window itself.
  qApp->installEventFilter(monitor);
  const QPointer<IntroMonitor> held = monitor;
  // skip() is called from inside the monitor's own event filter and ends here, so the monitor must
  // not be deleted on the spot. The guarded pointer covers the case that the window's end has
  // removed it already.
  intro->onEnd = [held] {
    if (held) held->deleteLater();
  };
  // A window closed while the intro plays takes its monitor with it.
  QObject::connect(&window, &QObject::destroyed, monitor, [held] {
    if (held) held->deleteLater();
  });
}

void WindowManager::openLibrary(std::optional<ZuvirCore::SidebarSelection> selecting, std::optional<int> slot,
                                std::optional<ZuvirCore::ZuvirRef> ref) {
  DockController::shared().undock("openLibrary", true);
  if (selecting) nav.setSelection(*selecting);
  // A given ref moves the editor and leaves any open folder. Without one, a library still to be
  // opened starts on the active page, while an open one keeps its place.
  if (ref) {
    nav.editorRef.set(*ref);
    nav.setEditorFolder(std::nullopt);
  } else if (!open("library")) {
    nav.editorRef.set(ZuvirCore::ZuvirRef::page(theModel().config().activePage));
  }
  // Comes after the ref is settled, as the pending slot remembers the page and folder it belongs
  // to. In the other order it would be tied to the page shown before.
  if (slot) {
    nav.pendingSlot = LibraryNav::PendingSlot{nav.editorRef.get(), nav.editorFolder(), *slot};
    nav.editingSlot.set(*slot);
  }
  // The navigation state is already set at this point, so an open view and a newly built one find
  // the same selection.
  if (QWidget* window = open("library")) {
    front("library", *window);
    return;
  }
  QWidget& window = makeWindow("library", QStringLiteral("Quorvelle Zuvir"), QSize(1080, 700), QSize(1040, 540),
                               new LibraryView(theModel(), nav), QStringLiteral("LibraryWindow"));
  front("library", window);
}

void WindowManager::showLibrary(std::optional<ZuvirCore::SidebarSelection> selecting) {
  auto& dock = DockController::shared();
  if (!dock.showing) {
    openLibrary(selecting);
    return;
  }
  if (selecting) nav.setSelection(*selecting);
  if (dock.showing == ZuvirCore::DockWindow::setup) {
    dock.finishSetup();
    return;
  }
  // Closing drops entries from `windows`, so the loop goes over the fixed keys and looks every
  // window up afresh.
  for (const auto key : frontedKeys)
    if (QWidget* window = open(key)) window->close();
}

void WindowManager::openSettings(std::optional<std::string> tab) {
  if (tab) nav.settingsTab.set(*tab);
  const auto chosen = SettingsTab::from(nav.settingsTab.get());
  // An unknown identifier falls back to the first tab.
  const int index = chosen ? static_cast<int>(chosen->value) : 0;
  QWidget* window = open("settings");
  // Settings that are already open keep their current tab unless the caller named one.
  if (tab && window)
    if (auto* tabs = window->findChild<SettingsTabsController*>()) tabs->setCurrentIndex(index);
  if (window) {
    front("settings", *window);
    return;
  }
  QWidget& made = makeWindow("settings", QStringLiteral("Settings"), QSize(580, 560), QSize(540, 460),
                             makeSettingsTabs(index), QStringLiteral("SettingsWindow"));
  front("settings", made);
}

SettingsTabsController* WindowManager::makeSettingsTabs(int selected) {
  auto* tabs = new SettingsTabsController(
      [this](SettingsTab tab) -> QWidget* { return new SettingsView(nav, tab, theModel()); });
  // Selected before onSelect is set, so the initial choice is not reported back to nav.
  tabs->setCurrentIndex(selected);
  tabs->onSelect = [this](const std::string& identifier) {
    // Stops the echo: openSettings sets the tab in nav and then switches the widget, which reports
    // the same identifier here.
    if (nav.settingsTab.get() != identifier) nav.settingsTab.set(identifier);
  };
  return tabs;
}

void WindowManager::openAbout() {
  if (QWidget* window = open("about")) {
    front("about", *window);
    return;
  }
  QWidget& window = makeWindow("about", QStringLiteral("About Quorvelle Zuvir"), QSize(380, 460), QSize(380, 440),
                               new AboutView);
  // Neither resizable nor minimisable.
  window.setFixedSize(380, 460);
  // The window has not been shown yet, so changing the flag the ordinary way hides nothing.
  window.setWindowFlag(Qt::WindowMinimizeButtonHint, false);
  front("about", window);
}

// The windows are gathered first because a field that commits may open or close one, which would
// disturb a loop over the map.
void WindowManager::endEditing() {
  std::vector<QWidget*> all;
  for (const auto& [key, window] : windows)
    if (window) all.push_back(window);
  if (auto* panel = DockController::shared().panel) all.push_back(panel);
  // Losing the focus commits what a field holds.
  for (QWidget* window : all)
    if (QWidget* focused = window->focusWidget()) focused->clearFocus();
}

// Compares native windows, so a dialog on top of a library window, having a native window of its
// own, does not count as ours.
bool WindowManager::ownsKeyWindow() const {
  const QWindow* key = QGuiApplication::focusWindow();
  if (!key) return false;
  for (const auto& [name, window] : windows)
    if (window && window->windowHandle() == key) return true;
  const auto& dock = DockController::shared();
  return dock.showing && dock.panel && dock.panel->windowHandle() == key;
}

bool WindowManager::zuvirWindowOpen() const {
  for (const auto key : frontedKeys)
    if (const QWidget* window = open(key); window && window->isVisible()) return true;
  return false;
}

// Windows already at the level are left alone.
void WindowManager::setFrontedLevel(int level) {
  for (const auto key : frontedKeys)
    if (QWidget* window = open(key); window && windowLevel(*window) != level) setWindowLevel(*window, level);
}

// Called from the window's closeEvent, so the widget is still in use: it leaves the map now and is
// deleted later. A window that is not in the map is ignored.
void WindowManager::windowWillClose(QWidget& window) {
  std::optional<std::string> key;
  for (const auto& [k, w] : windows)
    if (w == &window) key = k;
  if (!key) return;
  // The level is put back and the news is posted with a copy of the key, because this function's
  // own key is gone by the time the post runs.
  if (isFronted(*key)) {
    setWindowLevel(window, WindowLevel::normal);
    // After the window has left `windows`, so the controller sees it gone.
    ZuvirCore::MainLoop::current().post([key = *key] { DockController::shared().zuvirWindowClosed(key); });
  }
  if (*key == "library") {
    // nav outlives the window; left alone, the old query would still be there at the next opening.
    nav.libraryQuery.set("");
    nav.search.cancel();
  }
  std::erase_if(windows, [&](const auto& entry) { return entry.second == &window; });
  // Made fresh at the next opening.
  window.deleteLater();
}

// Builds and registers a window without showing it; the caller does that through front(). The
// layout makes the window the owner of the content.
QWidget& WindowManager::makeWindow(std::string_view key, const QString& title, QSize size, QSize minimum,
                                   QWidget* content, const QString& frameName) {
  auto* window = new ManagedWindow(frameName);
  window->setWindowTitle(title);
  window->setAutoFillBackground(true);
  QPalette palette = window->palette();
  palette.setColor(QPalette::Window, QColor(Greys::deep));
  window->setPalette(palette);
  auto* layout = new QVBoxLayout(window);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(content);
  if (mainMenu) layout->setMenuBar(QtMenus::shared().menuBar(*window, mainMenu));
  window->setMinimumSize(minimum);
  // The default size, which a remembered frame replaces just below.
  window->resize(size);
  // Centred in the area free of panels when no frame came back: 1080 by 700 in an area of 1920 by
  // 1040 from the origin lands at (420, 170).
  if (!window->restoreFrame()) {
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
      QRect frame(QPoint(0, 0), size);
      frame.moveCenter(screen->availableGeometry().center());
      window->move(frame.topLeft());
    }
  }
  windows[std::string(key)] = window;
  return *window;
}

// While something is docked, a fronted window takes its place: raised level, fitted and centred in
// the docked area, panel hidden. In other cases it is shown where it stands.
void WindowManager::front(std::string_view key, QWidget& window) {
  auto& dock = DockController::shared();
  if (isFronted(key) && dock.showing) {
    setWindowLevel(window, WindowLevel::fronted);
    // Taller than the docked area (Setup on a small screen): it shrinks to
    // the area, as far as its least height allows, and its content scrolls.
    const int frameExtra = window.frameGeometry().height() - window.height();
    const int room = static_cast<int>(std::floor(dock.area.height)) - frameExtra;
    // The title bar counts too: an area 700 high with 30 of frame leaves 670, so a window of 816
    // shrinks to 670. In an area of 600 the room is 570, but setup stops at its minimum of 620.
    if (window.height() > room) window.resize(window.width(), std::max(room, window.minimumHeight()));
    // Measured after the shrinking and with the frame included, since move() places the frame's
    // corner and not the content's.
    const QSize size = window.frameGeometry().size();
    const ZuvirCore::Size frame{double(size.width()), double(size.height())};
    const ZuvirCore::Rect centred = ZuvirCore::DockGeometry::centered(frame, dock.area);
    window.move(screenRect(centred).topLeft());
    if (dock.panel) dock.panel->hide();
  }
  window.show();
  window.raise();
  window.activateWindow();
}

// --- Zuvir Set files ----------------------------------------------------------------------

void WindowManager::saveZuvirSet() {
  // Picks the window the dialog hangs on: the docked panel, else a visible library, and above both
  // the active window when the focus is in one of ours. With none of them, nothing is saved.
  QWidget* parent = dockedPanelShown();
  if (!parent)
    if (QWidget* library = open("library"); library && library->isVisible()) parent = library;
  if (ownsKeyWindow())
    if (QWidget* key = QApplication::activeWindow()) parent = key;
  if (!parent) return;

  FileRequest request;
  request.kind = FileRequest::Kind::save;
  request.title = QStringLiteral("Save Zuvir");
  request.nameLabel = QStringLiteral("Zuvir Name:");
  request.message =
      QString::fromStdString("Saves your wheels, folders and colors as one file. Open it on " +
                             ZuvirCore::PlatformWords::anotherMachine() + " to get the same wheel.");
  request.directory = downloads();
  request.proposedName = QString::fromStdString(theModel().zuvirSetName.get()) + '.' +
                         qs(ZuvirCore::ZuvirSet::fileExtension);
  request.suffix = qs(ZuvirCore::ZuvirSet::fileExtension);
  request.filters = zuvirSetFilters();
  request.parent = parent;
  if (!DockController::shared().showing) parent->activateWindow();
  const auto file = theDialogs().run(request);
  if (!file) return;
  // Taken from the file the user chose, not from the proposed name, so a renamed file also gives
  // the set its new name.
  const std::string name = setName(*file);
  if (const auto saved = theModel().saveZuvirSet(name, *file); saved)
    theToasts().show(ToastMessage::notice("Saved " + name), std::nullopt);
  else
    theToasts().show(ToastMessage::problem("Couldn't save " + name, message(saved.error())), std::nullopt);
}

void WindowManager::importZuvirSet(std::optional<std::filesystem::path> file) {
  QWidget* parent = dockedPanelShown();
  // A file that is passed in skips the dialog and goes straight to the question.
  if (file) {
    confirmImport(*file);
    return;
  }
  FileRequest request;
  request.kind = FileRequest::Kind::open;
  request.title = QStringLiteral("Import Zuvir Set");
  request.directory = downloads();
  request.suffix = qs(ZuvirCore::ZuvirSet::fileExtension);
  request.filters = zuvirSetFilters();
  request.parent = parent;
  const auto chosen = theDialogs().run(request);
  // Cancelling ends here without a toast.
  if (!chosen) return;
  if (parent) {
    // Once the dialog on the panel has gone.
    ZuvirCore::MainLoop::current().post([this, chosen = *chosen] { confirmImport(chosen); });
  } else {
    confirmImport(*chosen);
  }
}

void WindowManager::confirmImport(const std::filesystem::path& file) {
  const std::string name = setName(file);
  // A file that is no set (or one this version cannot read) is said at
  // once, before anything is offered for replacing.
  if (const auto readable = ZuvirCore::ZuvirSet::read(file, ZuvirCore::ZuvirVersion::current); !readable) {
    theToasts().show(ToastMessage::problem("Couldn't import " + name, message(readable.error())), std::nullopt);
    return;
  }
  const Alert alert{
      QStringLiteral("Replace your wheels with “%1”?").arg(QString::fromStdString(name)),
      QString::fromStdString("Your wheels, folders and item colors are replaced. Items in the set take what their "
                             "bubbles show and where they land. Other items keep theirs. Settings, Recents and Go-Tos "
                             "stay as they are. Anything " + ZuvirCore::PlatformWords::thisMachine() +
                             " keeps somewhere else is found by its name."),
      {QStringLiteral("Replace"), QStringLiteral("Cancel")}};
  // 0 is the index of Replace. With any other answer the user's wheels stay untouched.
  if (theAlerts().run(alert) != 0) return;
  const auto result = theModel().importZuvirSet(file, name);
  if (!result) {
    theToasts().show(ToastMessage::problem("Couldn't import " + name, message(result.error())), std::nullopt);
    return;
  }
  // The folder that was open belonged to the replaced wheels and may not exist in the new ones.
  nav.setEditorFolder(std::nullopt);
  theToasts().show(ToastMessage::notice(imported(name, *result)), std::nullopt);
}

std::string WindowManager::imported(const std::string& name, const AppModel::ZuvirSetImport& result) {
  const std::string head = "Imported " + name;
  // The outcome holds either what the import is waiting for or the finished match. Every waiting
  // case must return inside the switch: one that falls through would make std::get below throw.
  if (const auto* waiting = std::get_if<AppModel::WaitingFor>(&result.outcome)) {
    switch (*waiting) {
      case AppModel::WaitingFor::live:
        return head + ". It finds its plugins on " + ZuvirCore::PlatformWords::thisMachine() + " once Live is connected.";
      case AppModel::WaitingFor::liveIndex:
        return head + ". It finds its plugins on " + ZuvirCore::PlatformWords::thisMachine() +
               " once Live has listed them.";
      case AppModel::WaitingFor::disk: return head + ". It finds its racks and presets once your library has been read.";
    }
  }
  const auto& match = std::get<ZuvirCore::ZuvirSetMatch>(result.outcome);
  // With nothing to match there is no summary, and the text is just "Imported" and the name.
  if (match.total <= 0) return head;
  return head + ". " + match.summary() + ".";
}

std::string WindowManager::message(const ZuvirCore::ZuvirSet::ImportError& error) {
  return std::string(error.description());
}

std::string WindowManager::message(std::string_view error) { return std::string(error); }

}  // namespace QuorvelleZuvir
