/*
 * Shows the library in a frameless panel placed over an area given in desktop coordinates, and
 * keeps track of whether it is docked. The state is held in DockController::showing: empty when
 * undocked, else library or setup. The panel's close button, its keys and the close guard lead to
 * undock, which hides the panel and reports the reason, so the same panel serves the next docking.
 * Setup takes the panel's place until finishSetup switches to the library.
 */
#include "QuorvelleZuvir/Dock.hpp"

#include <QAbstractButton>
#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPropertyAnimation>
#include <QScreen>
#include <QVBoxLayout>
#include <QWindow>
#include <cmath>

#include "QuorvelleZuvir/LibraryView.hpp"
#include "QuorvelleZuvir/Motion.hpp"
#include "QuorvelleZuvir/Theme.hpp"
#include "QuorvelleZuvir/Windows.hpp"

namespace QuorvelleZuvir {

namespace {

using ZuvirCore::DockWindow;

// The docked panel's fade in and out.
constexpr Animation fadeMotion = Animation::timing(Tokens::Motion::easeInOut, 0.12);
const QColor secondaryText(138, 138, 138);

// The title strip's close button: a dark disc with a cross, lighter under
// the pointer.
class CloseButton final : public QAbstractButton {
 public:
  explicit CloseButton(QWidget* parent) : QAbstractButton(parent) {
    setFixedSize(14, 14);
    setCursor(Qt::ArrowCursor);
    // Clicking the button leaves the keyboard focus with whichever widget has it.
    setFocusPolicy(Qt::NoFocus);
    setToolTip(QStringLiteral("Close"));
    setAccessibleName(QStringLiteral("Close"));
    // Makes Qt repaint on entering and leaving; without it the lighter colours would not follow
    // the pointer.
    setAttribute(Qt::WA_Hover);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool hot = underMouse() || isDown();
    p.setPen(Qt::NoPen);
    p.setBrush(hot ? QColor(0x5A, 0x5A, 0x5A) : QColor(Greys::edge));
    // The half pixel inset keeps the smoothed edge inside the widget: the 14 pixel button gets a
    // disc 13 across.
    p.drawEllipse(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
    p.setPen(QPen(hot ? QColor(237, 237, 237) : secondaryText, 1.4, Qt::SolidLine, Qt::RoundCap));
    // An inset of 4.5 on each side of 14 leaves a cross 5 wide, centred in the disc.
    const QRectF cross = QRectF(rect()).adjusted(4.5, 4.5, -4.5, -4.5);
    p.drawLine(cross.topLeft(), cross.bottomRight());
    p.drawLine(cross.topRight(), cross.bottomLeft());
  }
};

// Stands in for the library view until it is hosted here.
QWidget* libraryPlaceholder() {
  // Made without a parent; setContent adopts it, and deletes it when the real view comes.
  auto* view = new QWidget;
  auto* layout = new QVBoxLayout(view);
  auto* label = new QLabel(QStringLiteral("Library"));
  label->setFont(font(TextStyle::title3));
  label->setAlignment(Qt::AlignCenter);
  QPalette palette = label->palette();
  palette.setColor(QPalette::WindowText, secondaryText);
  label->setPalette(palette);
  layout->addWidget(label);
  return view;
}

// Onto the screen and in front of other windows, without the keyboard.
void orderFront(QWidget& window) {
  // The attribute is put back afterwards, so it affects this one showing and not later ones.
  const bool was = window.testAttribute(Qt::WA_ShowWithoutActivating);
  window.setAttribute(Qt::WA_ShowWithoutActivating, true);
  window.show();
  window.raise();
  window.setAttribute(Qt::WA_ShowWithoutActivating, was);
}

}  // namespace

// The lower edge of the primary screen in Qt's coordinates, or 0 without a screen. It adds y and
// height because QRect::bottom() is one less for historical reasons.
double primaryMaxY() {
  const QScreen* screen = QGuiApplication::primaryScreen();
  if (!screen) return 0;
  const QRect g = screen->geometry();
  return g.y() + g.height();
}

// Desktop rectangles measure y upwards from the primary screen's lower edge, Qt measures it
// downwards. With that edge at 1080, a rectangle at y 100 and 300 high gets its top at 1080 - 400
// = 680. Position and size are each rounded to whole pixels.
QRect screenRect(const ZuvirCore::Rect& desktop) {
  const double top = primaryMaxY() - (desktop.y + desktop.height);
  return QRect(static_cast<int>(std::lround(desktop.x)), static_cast<int>(std::lround(top)),
               static_cast<int>(std::lround(desktop.width)), static_cast<int>(std::lround(desktop.height)));
}

// --- the panel ----------------------------------------------------------------

DockedLibraryPanel::DockedLibraryPanel(QRect frame)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
  setWindowTitle(QStringLiteral("Quorvelle Zuvir"));
  // The controller keeps its pointer to the panel and shows it again, so a close must not delete
  // it.
  setAttribute(Qt::WA_DeleteOnClose, false);
  setAutoFillBackground(true);
  QPalette palette = this->palette();
  palette.setColor(QPalette::Window, QColor(Greys::deep));
  setPalette(palette);
  setMinimumSize(100, 100);
  setWindowLevel(*this, WindowLevel::floating);

  strip_ = new QWidget(this);
  auto* row = new QHBoxLayout(strip_);
  row->setContentsMargins(10, 0, 10, 0);
  closeButton_ = new CloseButton(strip_);
  auto* title = new QLabel(windowTitle(), strip_);
  title->setFont(QuorvelleZuvir::font(TextStyle::caption));
  QPalette titlePalette = title->palette();
  titlePalette.setColor(QPalette::WindowText, secondaryText);
  title->setPalette(titlePalette);
  title->setAlignment(Qt::AlignCenter);
  // The title centred over the whole strip: the close button's width on both sides.
  auto* balance = new QWidget(strip_);
  balance->setFixedSize(closeButton_->size());
  row->addWidget(closeButton_);
  row->addWidget(title, 1);
  row->addWidget(balance);
  connect(closeButton_, &QAbstractButton::clicked, this, [this] { performClose(); });

  // Has to follow the creation of the strip, which setContent raises above the new content.
  setContent(libraryPlaceholder());
  setGeometry(frame);
  // Filters the whole application, because keys and clicks go to the panel's child widgets and not
  // to the panel. inPanel then drops what belongs to other windows.
  qApp->installEventFilter(this);
}

DockedLibraryPanel::~DockedLibraryPanel() {
  // The application object may already be gone if the panel is destroyed late.
  if (qApp) qApp->removeEventFilter(this);
}

// Returns "pass" for a key the panel leaves alone, else the reason to undock with. Escape is
// tested before the modifiers, so it undocks with any held, except while text is being composed,
// when the input method needs it to cancel.
std::string_view DockedLibraryPanel::keyRule(QKeyCombination chord, bool composing) {
  const int key = chord.key();
  if (key == Qt::Key_Escape) return composing ? "pass" : "esc";
  // Caps Lock and the keypad do not count; Super arrives as Meta.
  const auto held = chord.keyboardModifiers() &
                    (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
  // Control must be the sole modifier: Ctrl+W gives "key", Ctrl+Shift+W gives "pass".
  if (held != Qt::ControlModifier) return "pass";
  switch (key) {
    // The panel's quit, close, hide and minimise keys undock it: the main
    // program owns its window, and the dock speaks of no other reason.
    case Qt::Key_W:
    case Qt::Key_Q:
    case Qt::Key_H:
    case Qt::Key_M:
      return "key";
    default:
      return "pass";
  }
}

void DockedLibraryPanel::setContent(QWidget* content) {
  // Deleted from the event loop rather than at once, since the old content may still be handling
  // an event.
  if (content_) content_->deleteLater();
  content_ = content;
  if (!content) return;
  content->setParent(this);
  content->setGeometry(contentRect());
  content->show();
  strip_->raise();
}

QRect DockedLibraryPanel::contentRect() const { return rect().adjusted(0, titleStripHeight, 0, 0); }

// Reports the guard's reason, so the button cannot be told from another way of closing the window.
void DockedLibraryPanel::performClose() {
  if (onUndock) onUndock(ZuvirCore::DockCloseGuard::reason);
}

// Child widgets count, but a dialog or popup that is a window of its own does not, even if the
// panel is its parent.
bool DockedLibraryPanel::inPanel(QObject* object) const {
  const auto* widget = qobject_cast<QWidget*>(object);
  return widget && widget->window() == this;
}

// Returning true swallows the event. Text composition is followed here too, because keyRule needs
// to know of it when the key arrives.
bool DockedLibraryPanel::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::InputMethod:
      // Composition lasts as long as there is preedit text; an event with an empty one ends it.
      if (inPanel(watched)) composing_ = !static_cast<QInputMethodEvent*>(event)->preeditString().isEmpty();
      break;
    case QEvent::FocusOut:
      if (inPanel(watched)) composing_ = false;  // an input method ends its text with the focus
      break;
    case QEvent::ShortcutOverride:
      // Claims the panel's keys before any shortcut sees them; the key
      // press that follows does the work.
      if (inPanel(watched) && keyRule(static_cast<QKeyEvent*>(event)->keyCombination(), composing_) != "pass") {
        event->accept();
        return true;
      }
      break;
    case QEvent::KeyPress:
      if (inPanel(watched)) {
        const std::string_view reason = keyRule(static_cast<QKeyEvent*>(event)->keyCombination(), composing_);
        if (reason != "pass") {
          // The key is swallowed even if no handler is set, so it cannot reach the content either
          // way.
          if (onUndock) onUndock(reason);
          return true;
        }
      }
      break;
    case QEvent::MouseButtonPress:
      // A click gives the panel the keyboard, wherever it lands.
      if (inPanel(watched) && !isActiveWindow()) activateWindow();
      break;
    default:
      break;
  }
  return false;
}

void DockedLibraryPanel::closeEvent(QCloseEvent* event) {
  // The panel never closes; closing undocks.
  if (delegate && !delegate->windowShouldClose()) {
    event->ignore();
    return;
  }
  QWidget::closeEvent(event);
}

void DockedLibraryPanel::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() != QEvent::WindowStateChange) return;
  // Minimising and zooming do nothing.
  const Qt::WindowStates refused = Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen;
  // Clears just the refused bits. The state change this causes comes back here with none of them
  // set, so it ends after one round.
  if (windowState() & refused) setWindowState(windowState() & ~refused);
}

void DockedLibraryPanel::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // The content starts below the title strip: under it, the close button
  // would sit on the sidebar's first section label.
  if (content_) content_->setGeometry(contentRect());
  strip_->setGeometry(0, 0, width(), titleStripHeight);
}

// --- the controller -------------------------------------------------------------

DockController& DockController::shared() {
  // Lives as long as the process, with its panel.
  static auto* controller = new DockController;
  return *controller;
}

void DockController::show(ZuvirCore::Rect newArea, DockWindow window) {
  // Remembered even when setup is shown, since finishSetup docks the library into this same area.
  area = newArea;
  auto& windows = WindowManager::shared();
  // While docked the library lives in the panel.
  if (const auto library = windows.windows.find("library"); library != windows.windows.end() && library->second)
    library->second->close();
  if (window == DockWindow::setup) {
    showing = DockWindow::setup;
    if (panel) panel->hide();
    windows.openSetup();
    if (onDocked) onDocked(DockWindow::setup);
    return;
  }
  showing = DockWindow::library;
  // Made on the first docking and reused later, which is why place follows: a reused panel still
  // has its former position.
  if (!panel) panel = makePanel(area);
  place(area);
  // Ends a fade left from before. Opacity, targetAlpha and mouse handling are reset together; with
  // a stale target, a later fade could take itself for done and return early.
  setOpacityNow(1.0);
  targetAlpha = 1.0;
  setIgnoresMouseEvents(*panel, false);
  if (windows.zuvirWindowOpen()) {
    panel->hide();  // it comes back when they close
  } else {
    orderFront(*panel);
    panel->activateWindow();
  }
  // Reported even while the panel stays hidden behind open windows, because the library counts as
  // docked from here on.
  if (onDocked) onDocked(DockWindow::library);
}

DockedLibraryPanel* DockController::makePanel(ZuvirCore::Rect frame) {
  auto* made = new DockedLibraryPanel(screenRect(frame));
  auto& windows = WindowManager::shared();
  made->setContent(new LibraryView(windows.theModel(), windows.nav, &layout));
  made->onUndock = [this](std::string_view reason) { undock(reason, true); };
  // The controller owns the guard and the panel holds a plain pointer to it, so the guard must
  // last as long as the panel may be asked to close.
  closeGuard = std::make_unique<ZuvirCore::DockCloseGuard>([this](std::string_view reason) { undock(reason, true); });
  made->delegate = closeGuard.get();
  return made;
}

void DockController::place(ZuvirCore::Rect frame) {
  area = frame;
  if (panel) {
    const QRect target = screenRect(frame);
    // Skips the call when nothing changed, sparing the panel a needless move. The layout values
    // below are set either way, also before a panel exists.
    if (panel->geometry() != target) panel->setGeometry(target);
  }
  layout.sidebarCollapsed.set(ZuvirCore::DockLayout::sidebarCollapsed(frame.width));
  layout.panelWidth.set(frame.width);
}

// Does nothing when already undocked, so several close signals for one docking give one report.
// With tell false it undocks without calling onUndocked.
void DockController::undock(std::string_view reason, bool tell) {
  if (!showing) return;
  // Cleared before the panel hides, so a call that comes back in during the hiding finds nothing
  // docked and returns.
  showing.reset();
  if (panel) panel->hide();
  WindowManager::shared().setFrontedLevel(WindowLevel::normal);
  if (tell && onUndocked) onUndocked(reason);
}

void DockController::finishSetup() {
  if (showing != DockWindow::setup) return;
  // Closing the setup window normally means the user gave up, and undocks. The flag marks this
  // close as the program's own, so zuvirWindowClosed lets it pass and the library can follow.
  finishingSetup = true;
  auto& windows = WindowManager::shared().windows;
  if (const auto setup = windows.find("setup"); setup != windows.end() && setup->second) setup->second->close();
  finishingSetup = false;
  show(area, DockWindow::library);
}

void DockController::zuvirWindowClosed(std::string_view key) {
  if (!showing) return;
  if (showing == DockWindow::setup) {
    // While setup is docked, closing other windows changes nothing; closing setup itself undocks.
    if (key == "setup" && !finishingSetup) undock(ZuvirCore::DockCloseGuard::reason, true);
    return;
  }
  // The panel waits until the last of the program's other windows has closed.
  if (WindowManager::shared().zuvirWindowOpen()) return;
  if (!panel) return;
  orderFront(*panel);
  // Takes the keyboard only if the program is already active, so closing a window does not pull
  // the user away from another program.
  if (QGuiApplication::applicationState() == Qt::ApplicationActive) panel->activateWindow();
}

// Applies to the docked library alone. A visible panel fades to the new opacity, while a hidden
// one appears at it directly: setShown(true, false) puts it up fully transparent and letting
// clicks through, and a following setShown(true, true) fades it in.
void DockController::setShown(bool shown, bool opaque) {
  if (!panel || showing != DockWindow::library) return;
  if (!shown) {
    if (panel->isVisible()) panel->hide();
    return;
  }
  if (panel->isVisible()) {
    fade(opaque ? 1.0 : 0.0);
    return;
  }
  targetAlpha = opaque ? 1.0 : 0.0;
  // Set before the panel is shown, so it does not flash up at its former opacity.
  setOpacityNow(targetAlpha);
  setIgnoresMouseEvents(*panel, !opaque);
  orderFront(*panel);
}

void DockController::fade(double to) {
  // Compares with the target and not the current opacity, so repeated calls during a fade do not
  // restart it.
  if (!panel || to == targetAlpha) return;
  targetAlpha = to;
  // Takes effect as the fade begins: a panel on its way out lets clicks through at once.
  setIgnoresMouseEvents(*panel, to == 0);
  if (DisplaySettings::shared().reduceMotion()) {
    setOpacityNow(to);
    return;
  }
  if (fading_) fading_->stop();
  auto* animation = new QPropertyAnimation(panel, "windowOpacity", panel);
  animation->setDuration(static_cast<int>(std::lround(fadeMotion.duration() * 1000)));
  animation->setEasingCurve(easingCurve(fadeMotion));
  // Starts from the present opacity, so a fade reversed at 0.6 goes on from 0.6 without a jump and
  // still takes the full duration.
  animation->setStartValue(panel->windowOpacity());
  animation->setEndValue(to);
  fading_ = animation;
  animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void DockController::setOpacityNow(double alpha) {
  // A running fade would overwrite the value on its next step, so it is stopped first.
  if (fading_) fading_->stop();
  if (panel) panel->setWindowOpacity(alpha);
}

}  // namespace QuorvelleZuvir
