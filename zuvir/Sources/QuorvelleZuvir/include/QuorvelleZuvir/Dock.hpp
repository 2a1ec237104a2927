#pragma once
// The library docked into the main program's window: the panel that holds
// it, the controller that shows, places, fades and undocks it, and the
// layout numbers the library view reads while docked.
//
// On X11 the panel is a frameless tool window kept above other windows,
// with a title strip and close button of its own; it takes the keyboard
// when clicked. The dock session decides when to show, place and hide it;
// the controller applies that. Main thread only.

#include <QKeyCombination>
#include <QPointer>
#include <QRect>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "ZuvirCore/DockPanelClose.hpp"
#include "ZuvirCore/DockProtocol.hpp"
#include "ZuvirCore/DockRules.hpp"
#include "ZuvirCore/Observable.hpp"

class QAbstractButton;
class QPropertyAnimation;

namespace QuorvelleZuvir {

// The primary screen's top edge in the desktop space (origin at the primary
// screen's bottom left, y growing upwards).
double primaryMaxY();
// A desktop-space rectangle in Qt's screen coordinates (top left, y down).
QRect screenRect(const ZuvirCore::Rect& desktop);

// What the docked library view follows: whether its sidebar folds away and
// the panel's width. Each tells its observers only of real changes.
struct DockedLayout {
  ZuvirCore::Observable<bool> sidebarCollapsed{false};
  ZuvirCore::Observable<std::optional<double>> panelWidth;
};

class DockedLibraryPanel final : public QWidget {
 public:
  static constexpr int titleStripHeight = 28;

  // The panel at `frame` (screen coordinates), not yet shown.
  explicit DockedLibraryPanel(QRect frame);
  ~DockedLibraryPanel() override;

  // Undocks with a reason ("key", "esc", "close").
  std::function<void(std::string_view reason)> onUndock;
  // Asked whenever something tries to close the panel.
  const ZuvirCore::DockCloseGuard* delegate = nullptr;

  // What a key press in the panel does: "key" for Ctrl+W, Q, H or M (Ctrl
  // alone among Shift, Ctrl, Alt and Super), "esc" for Escape unless an
  // input method is composing text, else "pass" (the panel's contents get it).
  static std::string_view keyRule(QKeyCombination chord, bool composing);

  // The hosted view, below the title strip; the panel owns it.
  void setContent(QWidget* content);
  // Where the hosted view stands: the panel less the title strip.
  QRect contentRect() const;
  QWidget* content() const { return content_; }
  QAbstractButton* closeButton() const { return closeButton_; }
  // Whether an input method has uncommitted text in the panel.
  bool composing() const { return composing_; }

  // The close button.
  void performClose();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void changeEvent(QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  bool inPanel(QObject* object) const;

  QWidget* strip_ = nullptr;
  QAbstractButton* closeButton_ = nullptr;
  QPointer<QWidget> content_;
  bool composing_ = false;
};

class DockController {
 public:
  static DockController& shared();

  // Made on the first docking of the library, kept for the process's life.
  DockedLibraryPanel* panel = nullptr;
  // What stands in the docked area: the panel (library), setup, or nothing.
  std::optional<ZuvirCore::DockWindow> showing;
  // The last docked area (desktop space).
  ZuvirCore::Rect area;
  DockedLayout layout;
  // Set by the dock session: sends "docked" / "undocked".
  std::function<void(ZuvirCore::DockWindow)> onDocked;
  std::function<void(std::string_view reason)> onUndocked;
  // True while finishSetup() closes the setup window itself.
  bool finishingSetup = false;
  std::unique_ptr<ZuvirCore::DockCloseGuard> closeGuard;
  // The opacity the panel is at or fading to.
  double targetAlpha = 1.0;

  // Shows setup or the library panel in `area`.
  void show(ZuvirCore::Rect area, ZuvirCore::DockWindow window);
  // Moves the panel to `frame` and updates the layout.
  void place(ZuvirCore::Rect frame);
  // Puts the docked window away; tells the main program when `tell`.
  void undock(std::string_view reason, bool tell);
  // Turns docked setup into the docked library.
  void finishSetup();
  // One of the wheel program's own windows closed (its key).
  void zuvirWindowClosed(std::string_view key);
  // The session's verdict: shown at all, and opaque or faded out.
  void setShown(bool shown, bool opaque);

 private:
  DockController() = default;
  DockedLibraryPanel* makePanel(ZuvirCore::Rect frame);
  void fade(double to);
  // Sets the panel's opacity at once, ending any fade.
  void setOpacityNow(double alpha);

  QPointer<QPropertyAnimation> fading_;
};

}  // namespace QuorvelleZuvir
