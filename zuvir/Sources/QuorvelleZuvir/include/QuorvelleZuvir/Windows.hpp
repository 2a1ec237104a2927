#pragma once
// The one owner of the wheel program's ordinary windows: at most one window
// per key ("setup", "library", "settings", "about"), fronted instead of made
// twice. While the library is docked into the main program's window, the
// setup, settings and About windows (the fronted windows) float above it,
// centred on the docked area.
//
// Window levels: X11 has no levels, only "keep above". Levels 3 (floating)
// and 4 (fronted) keep a window above ordinary ones; 0 is normal. Main
// thread only.

#include <QPointer>
#include <QWidget>
#include <array>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace QuorvelleZuvir {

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

class WindowManager {
 public:
  static WindowManager& shared();

  // In the order they are looked at.
  static constexpr std::array<std::string_view, 3> frontedKeys = {"settings", "setup", "about"};
  static bool isFronted(std::string_view key);

  // The open windows by key; an entry goes when its window closes.
  std::map<std::string, QPointer<QWidget>, std::less<>> windows;

  // Opens or fronts the setup window.
  void openSetup();
  // Whether a fronted window exists and is visible.
  bool zuvirWindowOpen() const;
  // Gives every fronted window that level.
  void setFrontedLevel(int level);
  // The clean-up when one of the manager's windows closes.
  void windowWillClose(QWidget& window);

  // The setup window's height for the available screen height (none
  // without a screen): at most 816 with the intro, 808 without, never
  // below 620.
  static int setupHeight(std::optional<double> available, bool withIntro);

 private:
  WindowManager() = default;
  // The window, entered under `key` and delivered to the manager when it
  // closes: on #121212, holding `content`.
  QWidget& makeWindow(std::string_view key, const QString& title, QSize size, QSize minimum, QWidget* content);
  // Raises the window (to the fronted level and the docked area's centre
  // while docked) and gives it the keyboard.
  void front(std::string_view key, QWidget& window);
};

}  // namespace QuorvelleZuvir
