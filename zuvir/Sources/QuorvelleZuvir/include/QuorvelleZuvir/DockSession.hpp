#pragma once
// The wheel program's side of the dock link with the main program: whether
// this process serves the dock socket, what it does with each message, the
// status it keeps the main program told of, and the docked panel kept inside
// the main program's window while that window moves, hides or goes. It also
// watches for a separately installed copy of the wheel program, standing
// down while one runs (only one copy answers for Live).
//
// The followed window comes from the window list; a window manager's title
// bars and stacking are all there is on X11, so without X11 (or XWayland)
// the main window is never found and nothing docks. Main thread only.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "ZuvirCore/DockProtocol.hpp"
#include "ZuvirCore/DockRules.hpp"
#include "ZuvirCore/MainLoop.hpp"
#include "ZuvirCore/RunningCopy.hpp"
#include "ZuvirPlatform/Desktop.hpp"

namespace ZuvirCore {
class DockPeer;
}

namespace QuorvelleZuvir {

class AppModel;

class DockSession {
 public:
  using Entry = ZuvirCore::RunningCopy::Entry;

  // What the session works with. The shared session uses the desktop's own.
  struct Environment {
    ZuvirPlatform::RunningApps* apps = nullptr;
    ZuvirPlatform::WindowList* windowList = nullptr;
    AppModel* model = nullptr;  // none: the program's model
    std::int32_t ownPID = 0;
    // The ".app" folder when running from a staged bundle, else the
    // executable's folder.
    std::string bundlePath;
    std::optional<std::string> launchBuild;
    bool launchedDocked = false;
  };

  // The program's session, made on first use (after the application object).
  static DockSession& shared();
  explicit DockSession(Environment environment);
  DockSession(const DockSession&) = delete;
  DockSession& operator=(const DockSession&) = delete;
  ~DockSession();

  // The main bundle's build, from "CFBundleVersion" of its Contents/Info.plist.
  static std::optional<std::string> buildOf(const std::string& bundlePath);

  const bool launchedDocked;
  const std::optional<std::string> launchBuild;
  std::shared_ptr<ZuvirCore::DockPeer> server;
  std::optional<std::int32_t> quorvellePID;
  ZuvirCore::DockInset inset{16, 16, 16};
  double topOffset = 106;
  ZuvirCore::DockFollow follow;
  ZuvirCore::DockGoneWatch gone;
  std::optional<ZuvirCore::Timer> timer, statusTimer;
  std::optional<ZuvirCore::DockStatus> lastStatus;
  // Following's stand-in for the workspace's notifications: the front program changing.
  ZuvirPlatform::Subscription observers;
  std::optional<std::string> standDownPath;
  std::function<void()> onStandDown, onResume;
  ZuvirPlatform::Subscription copyWatch;
  std::set<std::int32_t> copyPIDs;
  bool saidBye = false;
  // Asks the program to quit (none: Qt's quit).
  std::function<void()> terminate;

  // Serves the dock socket when this copy is nested in the main program or
  // was started by it. Ends the process (status 0) when another copy
  // already serves it.
  void start();
  // Has the docked panel's controller report docking and undocking here.
  void followController();

  void handle(const ZuvirCore::ToHelper& message);
  // Tells the main program this copy is going, once in its life.
  void sayBye();
  void disconnected();
  ZuvirCore::DockStatus currentStatus() const;
  void startStatusWatch();
  void sendStatusIfChanged();
  void sendStatusNow();
  void dock();
  void startFollowing();
  void stopFollowing();
  void followTick();
  // The process's windows, front to back; only those on screen when asked.
  std::vector<ZuvirCore::ListedWindow> read(bool onScreenOnly, std::int32_t pid) const;

  // The bundle path of a running separate copy (not `excluding`), or none.
  std::optional<std::string> separateCopy(std::optional<std::int32_t> excluding);
  void watchCopies();
  void copiesChanged(const std::vector<Entry>& old, const std::vector<Entry>& now);

 private:
  AppModel& model() const;
  void send(ZuvirCore::FromHelper::Value message) const;
  // The main program's window: on screen only first, all windows when none
  // of those is an ordinary one (a minimised window is still found).
  ZuvirCore::DockTarget target() const;
  // Nothing docked, the panel out and the fronted windows back to normal,
  // without telling the main program.
  void putAway();
  // The next follow step after `seconds`, in place of any pending one.
  void followAfter(double seconds);
  static std::vector<Entry> entries(const std::vector<ZuvirPlatform::RunningApp>& apps);

  Environment env_;
  // Follow steps in a row in which nothing changed: the steps space out
  // while the main window stands still (see followTick).
  int quietSteps_ = 0;
  bool lastShown_ = false, lastOpaque_ = false;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace QuorvelleZuvir
