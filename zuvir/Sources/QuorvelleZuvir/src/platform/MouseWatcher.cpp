/*
 * Turns pointer events into a trigger on the main loop: a double right click or a middle click,
 * each only when enabled and while Live is frontmost. The tap judges events against a snapshot, a
 * locked copy of the settings, the front state and the click interval, so the pointer thread never
 * calls the watcher's readers. The watcher refreshes that copy on changes, and a hit travels from
 * the tap through a post to `onTrigger`.
 */
#include "QuorvelleZuvir/MouseWatcher.hpp"

#include <QGuiApplication>
#include <QStyleHints>
#include <algorithm>

#include "QuorvelleZuvir/LinuxDesktop.hpp"
#include "ZuvirCore/MainLoop.hpp"

namespace QuorvelleZuvir {

using PointerKind = ZuvirPlatform::PointerEvent::Kind;

// --- the tap ------------------------------------------------------------------------

void MouseTap::setSnapshot(const Snapshot& snapshot) {
  std::lock_guard lock(mutex_);
  snapshot_ = snapshot;
}

MouseTap::Snapshot MouseTap::snapshot() const {
  std::lock_guard lock(mutex_);
  return snapshot_;
}

MouseTap::Verdict MouseTap::handle(const ZuvirPlatform::PointerEvent& event) {
  switch (event.kind) {
    case PointerKind::leftDown:
      // A new press drops a flag left by a release that never arrived, so a later release is not
      // swallowed by mistake.
      swallowRightUp_ = false;
      swallowOtherUp_ = false;
      detector_.reset();
      return Verdict::pass;

    case PointerKind::rightDown: {
      swallowRightUp_ = false;
      const Snapshot s = snapshot();
      if (!s.doubleRightClick || !s.liveFrontmost) {
        detector_.reset();
        return Verdict::pass;
      }
      // The interval is held to 0.25 to 0.6 seconds: a setting of 0.8 counts as 0.6, one of 0.1 as
      // 0.25.
      detector_.interval = std::clamp(s.doubleClickInterval, 0.25, 0.6);
      if (!detector_.mouseDown(event.time, event.x, event.y, event.clickCount)) return Verdict::pass;
      // A swallowed press claims its release too, so that the two halves of a click get the same
      // verdict.
      swallowRightUp_ = true;
      fire_(s.closeLiveMenu);
      return Verdict::swallow;
    }

    case PointerKind::rightUp:
      if (!swallowRightUp_) return Verdict::pass;
      swallowRightUp_ = false;
      return Verdict::swallow;

    case PointerKind::otherDown: {
      if (event.button != middleButton) return Verdict::pass;
      swallowOtherUp_ = false;
      const Snapshot s = snapshot();
      if (!s.middleClick || !s.liveFrontmost) return Verdict::pass;
      swallowOtherUp_ = true;
      // A middle click passes false whatever `closeLiveMenu` says; only the right click forwards
      // that setting.
      fire_(false);
      return Verdict::swallow;
    }

    case PointerKind::otherUp:
      if (!swallowOtherUp_ || event.button != middleButton) return Verdict::pass;
      swallowOtherUp_ = false;
      return Verdict::swallow;

    case PointerKind::leftUp:
      break;
  }
  return Verdict::pass;
}

// --- the watcher ------------------------------------------------------------------

struct MouseWatcher::Life {
  // Posted work holds this weakly and checks the pointer, which the destructor clears, so work
  // still queued then does nothing.
  MouseWatcher* watcher;
};

MouseWatcher::MouseWatcher(ZuvirPlatform::PointerEvents& pointer, const ZuvirPlatform::Accessibility& accessibility)
    : pointer_(pointer),
      accessibility_(accessibility),
      settings_([] { return ZuvirCore::ZuvirSettings{}; }),
      liveIsFrontmost_([] { return false; }),
      doubleClickInterval_([] { return QGuiApplication::styleHints()->mouseDoubleClickInterval() / 1000.0; }),
      life_(std::make_shared<Life>(Life{this})) {}

MouseWatcher::~MouseWatcher() {
  life_->watcher = nullptr;
  stop();
}

void MouseWatcher::setSettings(std::function<ZuvirCore::ZuvirSettings()> read, Changes changes) {
  settings_ = std::move(read);
  // Assigning the new subscription replaces the one that belonged to the previous reader.
  settingsChanges_ = changes ? changes([this] { scheduleRefresh(); }) : ZuvirCore::Subscription();
  refreshSnapshot();
}

void MouseWatcher::setLiveIsFrontmost(std::function<bool()> read, Changes changes) {
  liveIsFrontmost_ = std::move(read);
  frontmostChanges_ = changes ? changes([this] { scheduleRefresh(); }) : ZuvirCore::Subscription();
  refreshSnapshot();
}

void MouseWatcher::setDoubleClickInterval(std::function<double()> read) {
  doubleClickInterval_ = std::move(read);
  refreshSnapshot();
}

void MouseWatcher::refreshSnapshot() {
  // Without a tap there is nothing to fill; `start` takes a fresh snapshot itself.
  if (!tap_) return;
  const auto settings = settings_();
  tap_->setSnapshot({settings.doubleRightClick, settings.middleClick, settings.closeLiveMenu, liveIsFrontmost_(),
                     doubleClickInterval_()});
}

void MouseWatcher::scheduleRefresh() {
  // The readers run in a later turn of the loop, not inside the change notice.
  ZuvirCore::MainLoop::current().post([weak = std::weak_ptr<Life>(life_)] {
    const auto life = weak.lock();
    if (life && life->watcher) life->watcher->refreshSnapshot();
  });
}

bool MouseWatcher::start() {
  if (tap_) return true;
  if (!accessibility_.isTrusted()) return false;
  // Taken here, on the caller's thread, because the trigger fires on the pointer's thread and must
  // post back to this loop.
  ZuvirCore::MainLoop* loop = &ZuvirCore::MainLoop::current();
  auto tap = std::make_shared<MouseTap>([loop, weak = std::weak_ptr<Life>(life_)](bool closeLiveMenu) {
    loop->post([weak, closeLiveMenu] {
      const auto life = weak.lock();
      if (life && life->watcher && life->watcher->onTrigger) life->watcher->onTrigger(closeLiveMenu);
    });
  });
  // Set before the refresh, which returns early while `tap_` is empty; the first event thus meets
  // a filled snapshot.
  tap_ = tap;
  refreshSnapshot();
  // The stand-in calls on its own thread and gets the answer back, which
  // X11 does not let it act on.
  if (!pointer_.start([tap](const ZuvirPlatform::PointerEvent& e) { return tap->handle(e) == MouseTap::Verdict::swallow; })) {
    // An empty `tap_` means not started, so a later `start` can try again.
    tap_.reset();
    return false;
  }
  return true;
}

void MouseWatcher::stop() {
  if (!tap_) return;
  pointer_.stop();
  tap_.reset();
}

void MouseWatcher::sendEscape(ZuvirPlatform::GlobalKeys& keys, const ZuvirPlatform::RunningApps& apps) {
  if (liveIsFrontmost(apps)) keys.sendEscape();
}

}  // namespace QuorvelleZuvir
