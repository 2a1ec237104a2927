#pragma once
// Puts the program-wide window manager and dock back as a test found them,
// before the test's model goes. The docked panel is made once and kept, so
// its library views, every open window and the redraws they left on the
// loop all read the model of the test that opened them: the panel goes, the
// windows close, their pending work runs while the model is still there,
// and only then are they deleted. The library starts again on the wheel
// editor, as the program does.

#include <QApplication>
#include <QEvent>
#include <map>
#include <utility>

#include "QuorvelleZuvir/Dock.hpp"
#include "QuorvelleZuvir/Windows.hpp"
#include "ZuvirCore/FakeMainLoop.hpp"

namespace QuorvelleZuvirTests {

inline void closeSharedWindows(ZuvirCore::FakeMainLoop& loop) {
  auto& dock = QuorvelleZuvir::DockController::shared();
  dock.undock("", false);
  delete std::exchange(dock.panel, nullptr);
  auto& windows = QuorvelleZuvir::WindowManager::shared();
  windows.nav.setSelection(ZuvirCore::SidebarSelection::zuvir());
  for (const auto& [key, window] : std::map(windows.windows))
    if (window) window->close();
  loop.runPending();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  windows.model = nullptr;
}

}  // namespace QuorvelleZuvirTests
