/*
 * Runs the helper's side of docking to a main program: it opens a socket server, answers the
 * messages that come in, and keeps a panel placed against that program's window. Server callbacks
 * are posted to the main loop, so the session's state is touched there. A Hello supplies
 * quorvellePID, without which docking, following and status updates do nothing. One timer follows
 * the window and another watches for status changes. A separate running copy sets standDownPath,
 * which puts the panel away and blocks docking until that copy has quit.
 */
#include "QuorvelleZuvir/DockSession.hpp"

#include <unistd.h>

#include <QCoreApplication>
#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "QuorvelleZuvir/AppModel.hpp"
#include "QuorvelleZuvir/Dock.hpp"
#include "QuorvelleZuvir/LinuxDesktop.hpp"
#include "QuorvelleZuvir/Windows.hpp"
#include "ZuvirCore/DockServer.hpp"
#include "ZuvirCore/Paths.hpp"
#include "ZuvirCore/PropertyList.hpp"
#include "ZuvirCore/SmallFile.hpp"
#include "ZuvirCore/SwipePager.hpp"

namespace QuorvelleZuvir {

using ZuvirCore::DockStatus;
using ZuvirCore::FromHelper;
using ZuvirCore::MainLoop;
using ZuvirCore::RunningCopy;
using ZuvirCore::ToHelper;

namespace {

std::string scriptName(ScriptInstaller::State state) {
  switch (state) {
    case ScriptInstaller::State::notInstalled: return "notInstalled";
    case ScriptInstaller::State::outdated: return "outdated";
    case ScriptInstaller::State::installed: return "current";
    case ScriptInstaller::State::checking: return "checking";
  }
  return "checking";
}

// Seconds on the main loop's own clock; follow and gone are both fed from it, so their times can
// be compared. Only differences mean anything.
double uptime() {
  return std::chrono::duration<double>(MainLoop::current().now().time_since_epoch()).count();
}

template <class... F>
struct Cases : F... {
  using F::operator()...;
};
// clang 16 does not deduce an aggregate's arguments by itself.
template <class... F>
Cases(F...) -> Cases<F...>;

}  // namespace

DockSession& DockSession::shared() {
  static X11WindowList windowList;
  // Lives as long as the process: the server's thread posts to it.
  static auto* session = [] {
    std::error_code ec;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    Environment env;
    env.apps = &desktopRunningApps();
    env.windowList = &windowList;
    env.ownPID = static_cast<std::int32_t>(::getpid());
    // When the link to the executable cannot be read, bundlePath keeps its default and the build
    // lookup below works from that.
    if (!ec)
      if (const auto bundle = processIdentity(exe, "").bundlePath) env.bundlePath = bundle->string();
    env.launchBuild = buildOf(env.bundlePath);
    if (QCoreApplication::instance()) env.launchedDocked = QCoreApplication::arguments().contains("--docked");
    return new DockSession(std::move(env));
  }();
  return *session;
}

// The two public members read from environment before env_ takes it by move, so they must stay
// declared ahead of env_ in the class: members are initialised in declaration order, not in the
// order written here.
DockSession::DockSession(Environment environment)
    : launchedDocked(environment.launchedDocked), launchBuild(environment.launchBuild), env_(std::move(environment)) {}

DockSession::~DockSession() {
  *alive_ = false;
  if (timer) timer->cancel();
  if (statusTimer) statusTimer->cancel();
}

// Gives nothing when the path does not end in ".app", or when the property list cannot be read,
// cannot be parsed or lacks the version. Callers treat the build as optional.
std::optional<std::string> DockSession::buildOf(const std::string& bundlePath) {
  if (!bundlePath.ends_with(".app")) return std::nullopt;
  const auto bytes = ZuvirCore::SmallFile::read(std::filesystem::path(bundlePath) / "Contents/Info.plist", 1 << 20);
  if (!bytes) return std::nullopt;
  const auto plist = ZuvirCore::PropertyList::parse(*bytes);
  return plist ? plist->textMember("CFBundleVersion") : std::nullopt;
}

AppModel& DockSession::model() const { return env_.model ? *env_.model : AppModel::shared(); }

void DockSession::send(FromHelper::Value message) const {
  // Messages are dropped while there is no server, which is the case until start() has succeeded.
  if (server) server->send(FromHelper(std::move(message)));
}

// --- start ----------------------------------------------------------------------

void DockSession::start() {
  if (!RunningCopy::insideQuorvelle(env_.bundlePath) && !launchedDocked) return;
  followController();
  const auto path = ZuvirCore::DockSocket::prepare(ZuvirCore::Paths::supportDir());
  if (!path) {
    std::fprintf(stderr, "dock socket: %s\n", path.error().message().c_str());
    return;
  }
  std::weak_ptr<bool> alive = alive_;
  auto made = std::make_shared<ZuvirCore::DockServer>(
      *path,
      [this, alive](ToHelper message) {
        // The callback only posts; handle() runs later on the main loop. The weak pointer is
        // tested there, not here, because the session may go away between the post and its turn.
        MainLoop::current().post([this, alive, message = std::move(message)] {
          if (alive.lock()) handle(message);
        });
      },
      [this, alive] {
        MainLoop::current().post([this, alive] {
          if (alive.lock()) disconnected();
        });
      });
  const auto started = made->start();
  if (!started) {
    std::fprintf(stderr, "dock socket: %s\n", ZuvirCore::DockServer::describe(started.error()).c_str());
    return;
  }
  if (*started == ZuvirCore::DockServer::Start::anotherHelperAnswered) {
    // That copy serves the main program; this one has nothing to do.
    std::fflush(stdout);
    // _Exit runs no destructors or exit handlers and need not flush the standard streams, which is
    // why stdout is flushed just before.
    std::_Exit(0);
  }
  // Stored only after a successful start, so a failed server is never used for sending.
  server = std::move(made);
}

void DockSession::followController() {
  auto& controller = DockController::shared();
  std::weak_ptr<bool> alive = alive_;
  controller.onDocked = [this, alive](ZuvirCore::DockWindow window) {
    if (alive.lock()) send(FromHelper::Docked{window});
  };
  // Following stops with the panel whatever the reason. stopFollowing() may run again from a
  // handler that also called putAway(); a second run finds nothing left to stop.
  controller.onUndocked = [this, alive](std::string_view reason) {
    if (!alive.lock()) return;
    send(FromHelper::Undocked{std::string(reason)});
    stopFollowing();
  };
}

// --- messages -------------------------------------------------------------------

void DockSession::handle(const ToHelper& message) {
  std::visit(Cases{
                 [this](const ToHelper::Hello& hello) {
                   // Set first, since the status timer and later Dock requests do nothing without
                   // it.
                   quorvellePID = hello.pid;
                   const DockStatus status = currentStatus();
                   send(FromHelper::Hello{std::string(ZuvirCore::ZuvirVersion::current), ZuvirCore::DockProtocol::version,
                                          env_.bundlePath, status, env_.ownPID, launchBuild});
                   // Remembering what the Hello carried keeps the status watch from sending the
                   // same status again half a second later.
                   lastStatus = status;
                   startStatusWatch();
                 },
                 [this](const ToHelper::Dock& request) {
                   if (!quorvellePID) return;
                   // While standing down, a Dock request is answered with a status that names the
                   // other copy, and inset and topOffset stay as they were.
                   if (standDownPath) {
                     lastStatus = currentStatus();
                     send(FromHelper::Status{*lastStatus});
                     return;
                   }
                   inset = request.inset;
                   topOffset = request.topOffset;
                   dock();
                 },
                 [this](const ToHelper::Open& open) {
                   if (standDownPath) return;
                   auto& windows = WindowManager::shared();
                   switch (open.window) {
                     case ZuvirCore::DockWindow::settings: windows.openSettings(); break;
                     case ZuvirCore::DockWindow::setup: windows.openSetup(); break;
                     case ZuvirCore::DockWindow::library: windows.openLibrary(); break;
                   }
                 },
                 [this](const ToHelper::Undock&) {
                   putAway();
                   stopFollowing();
                 },
                 [this](const ToHelper::Status&) { send(FromHelper::Status{currentStatus()}); },
                 [this](const ToHelper::Quit&) {
                   sayBye();
                   std::weak_ptr<bool> alive = alive_;
                   // Quitting waits for a later turn of the loop, so this handler returns first.
                   // The terminate hook, when set, takes the place of the Qt quit.
                   MainLoop::after(0, [this, alive] {
                     if (!alive.lock()) return;
                     if (terminate) terminate();
                     else QCoreApplication::quit();
                   });
                 },
             },
             message.value);
}

void DockSession::sayBye() {
  // Bye goes out at most once in a session's life, however many paths lead here.
  if (saidBye) return;
  saidBye = true;
  send(FromHelper::Bye{});
}

void DockSession::putAway() {
  if (DockController::shared().showing) DockController::shared().undock("", false);
}

// Brings the session back to its state before a Hello, while the server itself stays up. The next
// Hello sets the pid and starts a new status timer.
void DockSession::disconnected() {
  putAway();
  stopFollowing();
  quorvellePID.reset();
  if (statusTimer) statusTimer->cancel();
  statusTimer.reset();
  lastStatus.reset();
}

// --- status ---------------------------------------------------------------------

DockStatus DockSession::currentStatus() const {
  DockStatus status;
  // When standing down, the path is the only field filled in; the rest keep their defaults, and
  // the model is not consulted.
  if (standDownPath) {
    status.standDown = standDownPath;
    return status;
  }
  const AppModel& m = model();
  status.accessibility = m.accessibilityGranted.get();
  status.script = scriptName(m.scriptState.get());
  status.live = std::string(m.connection.get().name());
  status.setupDone = m.config().setupDone;
  return status;
}

void DockSession::startStatusWatch() {
  // A repeated Hello keeps the running timer instead of adding a second one.
  if (statusTimer) return;
  std::weak_ptr<bool> alive = alive_;
  statusTimer = MainLoop::current().schedule(
      MainLoop::Duration(0.5),
      [this, alive] {
        if (alive.lock()) sendStatusIfChanged();
      },
      MainLoop::Duration(0.5));
}

void DockSession::sendStatusIfChanged() {
  if (!quorvellePID) return;
  const DockStatus status = currentStatus();
  // lastStatus holds the last status sent on this connection, so an unchanged one costs a
  // comparison and no message.
  if (lastStatus == status) return;
  lastStatus = status;
  send(FromHelper::Status{status});
}

// Unlike the timed check, sends even when nothing differs, and records the status so the next
// check stays silent.
void DockSession::sendStatusNow() {
  if (!quorvellePID) return;
  lastStatus = currentStatus();
  send(FromHelper::Status{*lastStatus});
}

// --- docking and following -------------------------------------------------------------

std::vector<ZuvirCore::ListedWindow> DockSession::read(bool onScreenOnly, std::int32_t pid) const {
  return env_.windowList ? env_.windowList->read(pid, onScreenOnly) : std::vector<ZuvirCore::ListedWindow>{};
}

// Requires quorvellePID to be set, as it is dereferenced unchecked. On-screen windows are tried
// first; if none of them is on layer 0, the list is read again with off-screen windows included,
// so a window that exists but is not showing can still be told from one that is missing.
ZuvirCore::DockTarget DockSession::target() const {
  auto windows = read(true, *quorvellePID);
  if (std::none_of(windows.begin(), windows.end(), [](const auto& w) { return w.layer == 0; }))
    windows = read(false, *quorvellePID);
  return ZuvirCore::DockTarget::find(*quorvellePID, windows);
}

namespace {

// Without a usable height for the primary screen, the top edge of the given window serves in its
// place.
double topOfPrimary(const ZuvirCore::Rect& bounds) {
  const double top = primaryMaxY();
  return top > 0 ? top : bounds.y + bounds.height;
}

}  // namespace

void DockSession::dock() {
  if (!quorvellePID) return;
  const AppModel& m = model();
  // The library opens only when setup is done and accessibility is granted; if either is lacking,
  // setup opens instead.
  const auto window = m.config().setupDone && m.accessibilityGranted.get() ? ZuvirCore::DockWindow::library
                                                                          : ZuvirCore::DockWindow::setup;
  // Both trackers start afresh, so positions or absences seen in an earlier docking do not count
  // in this one.
  follow.reset();
  gone = {};
  auto& controller = DockController::shared();
  // The controller's present area is the fallback when the main window has no bounds to work from.
  ZuvirCore::Rect area = controller.area;
  if (const auto bounds = target().bounds()) {
    area = ZuvirCore::DockGeometry::panelFrame(*bounds, inset, topOffset, topOfPrimary(*bounds));
    (void)follow.observe(*bounds, uptime());
  }
  controller.show(area, window);
  startFollowing();
}

namespace {

// A follow step every 0.05 s while anything changes; while the main window
// stands still, docked and in front, the steps space out to at most one in
// 0.4 s, so an idle docked wheel costs little. The front program changing
// brings a step at once.
constexpr double followStep = 0.05, followRest = 0.4;

}  // namespace

// Schedules a single step that books its own successor; a timer already waiting is replaced, so at
// most one is pending.
void DockSession::followAfter(double seconds) {
  if (timer) timer->cancel();
  std::weak_ptr<bool> alive = alive_;
  timer = MainLoop::current().schedule(MainLoop::Duration(seconds), [this, alive] {
    if (!alive.lock()) return;
    // Cleared before the tick, so that a timer found afterwards can only be one booked during the
    // tick, which must not be replaced.
    timer.reset();
    followTick();
    if (timer || !DockController::shared().showing || !quorvellePID) return;  // stopped, or already rescheduled
    // The delay doubles with each quiet step up to the cap: 0 quiet steps give 0.05 s, 1 gives
    // 0.1, 2 gives 0.2 and 3 gives 0.4. A fourth would give 0.8 and is held at 0.4. Bounding the
    // shift at 4 keeps it from overflowing when the count grows large.
    followAfter(std::min(followRest, followStep * static_cast<double>(1 << std::min(quietSteps_, 4))));
  });
}

void DockSession::startFollowing() {
  std::weak_ptr<bool> alive = alive_;
  quietSteps_ = 0;
  if (!timer) followAfter(followStep);
  // The watcher is set up once and kept by later docks; stopFollowing() resets it.
  if (!observers.active() && env_.apps)
    observers = env_.apps->watchFrontmost([this, alive](std::optional<std::int32_t>) {
      if (!alive.lock()) return;
      quietSteps_ = 0;
      followTick();
      // Swaps a long rest for the short step. With no timer, following has stopped, perhaps in the
      // tick just made, and must not be started again from here.
      if (timer) followAfter(followStep);
    });
  followTick();
}

void DockSession::stopFollowing() {
  if (timer) timer->cancel();
  timer.reset();
  observers.reset();
  follow.reset();
  gone = {};
}

// One step of following: find the main window, undock if it is gone, move the panel if the window
// moved, then decide level and visibility. Leaves at once when nothing is showing or no main
// program is known.
void DockSession::followTick() {
  auto& controller = DockController::shared();
  if (!controller.showing || !quorvellePID) return;
  const double now = uptime();
  const auto found = target();
  if (found.which() == ZuvirCore::DockTarget::Case::missing) {
    // A missing window does not undock at once; gone is told the time with each sighting and
    // decides when the absence counts. Until then the step carries on without bounds. A window
    // found again is reported too.
    if (gone.observe(false, now)) {
      controller.undock("windowGone", true);
      return;
    }
  } else {
    gone.observe(true, now);
  }
  const auto bounds = found.bounds();
  bool placed = false;
  if (!bounds) {
    // Forgets the old position, so a window that comes back is judged as new.
    follow.reset();
  } else if (const auto action = follow.observe(*bounds, now); action.bounds()) {
    // The panel moves only when follow hands back bounds, not on each step in which the window is
    // seen.
    controller.place(ZuvirCore::DockGeometry::panelFrame(*action.bounds(), inset, topOffset, topOfPrimary(*bounds)));
    placed = true;
  }

  const auto front = env_.apps ? env_.apps->frontmostPID() : std::nullopt;
  // Either program in front counts, so clicking into the panel itself does not drop its windows to
  // the normal level.
  const bool ours = front && (*front == *quorvellePID || *front == env_.ownPID);
  if (controller.showing) WindowManager::shared().setFrontedLevel(ours ? WindowLevel::fronted : WindowLevel::normal);
  const bool docked = controller.showing == ZuvirCore::DockWindow::library;
  const bool open = WindowManager::shared().zuvirWindowOpen();
  // Asked twice with a single difference: shown leaves settling out, while opaque takes it into
  // account. The panel can therefore stay shown while its opacity waits for the window to come to
  // rest.
  const bool shown = ZuvirCore::DockVisibility::shouldShow(docked, front, *quorvellePID, env_.ownPID,
                                                           bounds.has_value(), false, open);
  const bool opaque = ZuvirCore::DockVisibility::shouldShow(docked, front, *quorvellePID, env_.ownPID,
                                                            bounds.has_value(), follow.isSettling(), open);
  // Quiet: the window on screen where it was, not settling, and shown as
  // it already was.
  const bool quiet = bounds && !follow.isSettling() && !placed && shown == lastShown_ && opaque == lastOpaque_;
  lastShown_ = shown;
  lastOpaque_ = opaque;
  // One step with a move, a settling window, no bounds or a change of visibility sets the count
  // back to 0, and with it the delay to 0.05 s.
  quietSteps_ = quiet ? quietSteps_ + 1 : 0;
  controller.setShown(shown, opaque);
}

// --- running copies -------------------------------------------------------------------

std::vector<DockSession::Entry> DockSession::entries(const std::vector<ZuvirPlatform::RunningApp>& apps) {
  std::vector<Entry> out;
  for (const auto& app : apps) {
    if (app.terminated) continue;
    std::optional<std::string> path;
    if (app.bundlePath) path = app.bundlePath->string();
    out.push_back(Entry{app.pid, app.bundleID, path});
  }
  return out;
}

// Looks for a running copy apart from this one and, as a side effect, notes the pids it passes in
// copyPIDs. A pid that is quitting can be excluded, as the program list may still hold it.
std::optional<std::string> DockSession::separateCopy(std::optional<std::int32_t> excluding) {
  if (!env_.apps) return std::nullopt;
  std::vector<std::string> paths;
  for (const auto& app : env_.apps->list()) {
    if (app.terminated || app.bundleID != RunningCopy::bundleID || app.pid == env_.ownPID || app.pid == excluding)
      continue;
    copyPIDs.insert(app.pid);
    if (app.bundlePath) paths.push_back(app.bundlePath->string());
  }
  return RunningCopy::separate(paths, env_.bundlePath);
}

void DockSession::watchCopies() {
  if (!env_.apps) return;
  std::weak_ptr<bool> alive = alive_;
  copyWatch = env_.apps->watch([this, alive](const auto& before, const auto& after) {
    if (alive.lock()) copiesChanged(entries(before), entries(after));
  });
}

void DockSession::copiesChanged(const std::vector<Entry>& old, const std::vector<Entry>& now) {
  // Worked out against copyPIDs as it stood before this change; the set is brought up to date only
  // afterwards.
  const auto changed = RunningCopy::changes(old, now, copyPIDs, RunningCopy::bundleID);
  for (const auto& e : now)
    if (e.bundleID == RunningCopy::bundleID) copyPIDs.insert(e.pid);
  if (!copyPIDs.empty())
    for (const auto pid : changed.quit) copyPIDs.erase(pid);

  for (const auto& path : changed.launched) {
    if (standDownPath) break;
    const auto separate = RunningCopy::separate({path}, env_.bundlePath);
    if (!separate) continue;
    // Set before the status below is built, so that status carries the path. The next turn of the
    // loop then breaks off: one separate copy is enough to stand down.
    standDownPath = separate;
    putAway();
    stopFollowing();
    if (onStandDown) onStandDown();
    if (quorvellePID) {
      lastStatus = currentStatus();
      send(FromHelper::Status{*lastStatus});
    }
  }

  for (const auto pid : changed.quit) {
    if (!standDownPath) break;
    // Looks again after each quit. If another separate copy still runs, its path takes over and
    // the session goes on standing down; onResume is called only once none is left, and the status
    // follows it.
    standDownPath = separateCopy(pid);
    if (!standDownPath) {
      if (onResume) onResume();
      sendStatusNow();
    }
  }
}

}  // namespace QuorvelleZuvir
