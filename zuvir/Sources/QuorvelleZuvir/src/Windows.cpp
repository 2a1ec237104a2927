/*
 * Makes, fronts and forgets the application's windows, which are kept by key in one map. Opening
 * goes through makeWindow and then front; closing goes from the window's close event to
 * windowWillClose, which drops the entry and posts word to the dock controller. Windows whose key
 * is in frontedKeys take a raised level and the dock's place while the dock is showing. The
 * helpers for level and mouse input change window flags without hiding a visible window.
 */
#include "QuorvelleZuvir/Windows.hpp"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QPalette>
#include <QScreen>
#include <QVBoxLayout>
#include <QWindow>
#include <algorithm>
#include <cmath>

#include "QuorvelleZuvir/Dock.hpp"
#include "QuorvelleZuvir/Theme.hpp"
#include "ZuvirCore/MainLoop.hpp"

namespace QuorvelleZuvir {

namespace {

constexpr const char* levelProperty = "zuvirWindowLevel";

// Changes one window flag. A window already on screen gets it from its
// native window directly, and the widget's own record is brought in line
// without telling the window system again; Qt's setWindowFlag would hide it.
void setFlagInPlace(QWidget& window, Qt::WindowType flag, bool on) {
  Qt::WindowFlags flags = window.windowFlags();
  // Nothing to do when the flag already stands as asked, which spares the native window a needless
  // change.
  if (flags.testFlag(flag) == on) return;
  flags.setFlag(flag, on);
  if (QWindow* native = window.windowHandle()) {
    window.overrideWindowFlags(flags);
    native->setFlags(flags);
  } else {
    window.setWindowFlags(flags);
  }
}

// A window of the manager: tells it when it closes.
class ManagedWindow final : public QWidget {
 public:
  ManagedWindow() : QWidget(nullptr, Qt::Window) {}

 protected:
  void closeEvent(QCloseEvent* event) override {
    // The base class goes first because it settles whether the close is accepted; a refused close
    // must not make the manager forget the window.
    QWidget::closeEvent(event);
    if (event->isAccepted()) WindowManager::shared().windowWillClose(*this);
  }
};

// Stands in for the setup flow's view until it is built.
QWidget* setupPlaceholder() {
  auto* view = new QWidget;
  auto* layout = new QVBoxLayout(view);
  auto* title = new QLabel(QStringLiteral("Set Up Quorvelle Zuvir"));
  title->setFont(font(TextStyle::title3));
  title->setAlignment(Qt::AlignCenter);
  layout->addWidget(title);
  return view;
}

}  // namespace

// The level lives in a property on the widget. A window that was never given one has no such
// property and reads as 0.
int windowLevel(const QWidget& window) { return window.property(levelProperty).toInt(); }

// The exact level is just remembered; the window system learns a yes or no, on top from floating
// upwards. Two levels on the same side of that line therefore differ in the property alone.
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

WindowManager& WindowManager::shared() {
  // Lives as long as the process: its windows may outlive static clean-up.
  static auto* manager = new WindowManager;
  return *manager;
}

bool WindowManager::isFronted(std::string_view key) {
  return std::find(frontedKeys.begin(), frontedKeys.end(), key) != frontedKeys.end();
}

// The room on screen, capped at the tallest size and then raised to at least 620, rounded down.
// Without the intro, room for 900 gives 808, 700 gives 700 and 500 gives 620; an unknown screen
// counts as 800. The lower limit comes last, so it wins on a small screen.
int WindowManager::setupHeight(std::optional<double> available, bool withIntro) {
  const double room = available.value_or(800);
  const double tallest = withIntro ? 816 : 808;
  return static_cast<int>(std::floor(std::max(620.0, std::min(room, tallest))));
}

void WindowManager::openSetup() {
  std::optional<double> available;
  if (const QScreen* screen = QGuiApplication::primaryScreen())
    available = screen->availableGeometry().height() - 28.0;
  // An open setup window is brought forward as it is, without a new size or a second copy. The
  // entry is also tested for null before use.
  if (const auto open = windows.find("setup"); open != windows.end() && open->second) {
    front("setup", *open->second);
    return;
  }
  const int height = setupHeight(available, false);
  QWidget& window = makeWindow("setup", QStringLiteral("Set Up Quorvelle Zuvir"), QSize(600, height),
                               QSize(600, 620), setupPlaceholder());
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    QRect frame = window.frameGeometry();
    // Centres the window on the free part of the screen. If front then treats it as fronted, it
    // moves it again, to the dock's centre.
    frame.moveCenter(screen->availableGeometry().center());
    window.move(frame.topLeft());
  }
  front("setup", window);
}

bool WindowManager::zuvirWindowOpen() const {
  for (const auto key : frontedKeys)
    if (const auto it = windows.find(key); it != windows.end() && it->second && it->second->isVisible()) return true;
  return false;
}

// Windows already at the level are skipped, and fronted keys without an open window are passed
// over.
void WindowManager::setFrontedLevel(int level) {
  for (const auto key : frontedKeys)
    if (const auto it = windows.find(key); it != windows.end() && it->second && windowLevel(*it->second) != level)
      setWindowLevel(*it->second, level);
}

void WindowManager::windowWillClose(QWidget& window) {
  std::optional<std::string> key;
  // Searched by pointer, as the closing window does not know its key. A window no longer in the
  // map stops below, so a second report cannot schedule a second deletion.
  for (const auto& [k, w] : windows)
    if (w == &window) key = k;
  if (!key) return;
  if (isFronted(*key)) {
    // Done while the window is still at hand; once it leaves the map, setFrontedLevel cannot reach
    // it.
    setWindowLevel(window, WindowLevel::normal);
    // After the window has left `windows`, so the controller sees it gone.
    ZuvirCore::MainLoop::current().post([key = *key] { DockController::shared().zuvirWindowClosed(key); });
  }
  std::erase_if(windows, [&](const auto& entry) { return entry.second == &window; });
  // Made fresh at the next opening.
  window.deleteLater();
}

// The window takes over `content` through its layout, and the map holds a bare pointer to the
// window. It lives until windowWillClose removes the entry and deletes it, so a key must not be
// reused while its window is open.
QWidget& WindowManager::makeWindow(std::string_view key, const QString& title, QSize size, QSize minimum,
                                   QWidget* content) {
  auto* window = new ManagedWindow;
  window->setWindowTitle(title);
  window->setAutoFillBackground(true);
  QPalette palette = window->palette();
  palette.setColor(QPalette::Window, QColor(Greys::deep));
  window->setPalette(palette);
  auto* layout = new QVBoxLayout(window);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(content);
  window->setMinimumSize(minimum);
  window->resize(size);
  windows[std::string(key)] = window;
  return *window;
}

void WindowManager::front(std::string_view key, QWidget& window) {
  auto& dock = DockController::shared();
  // Both must hold: the key is one of the fronted ones and the dock is on screen. Otherwise the
  // window keeps its place and level and is merely shown, raised and activated.
  if (isFronted(key) && dock.showing) {
    setWindowLevel(window, WindowLevel::fronted);
    // The frame's size, title bar included, so that the window as seen is centred on the dock's
    // area and not just its contents.
    const QSize size = window.frameGeometry().size();
    const ZuvirCore::Size frame{double(size.width()), double(size.height())};
    const ZuvirCore::Rect centred = ZuvirCore::DockGeometry::centered(frame, dock.area);
    window.move(screenRect(centred).topLeft());
    // The window takes the dock's place, so the panel steps aside before the window is shown.
    if (dock.panel) dock.panel->hide();
  }
  window.show();
  window.raise();
  window.activateWindow();
}

}  // namespace QuorvelleZuvir
