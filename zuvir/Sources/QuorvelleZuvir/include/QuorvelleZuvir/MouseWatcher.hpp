#pragma once
// The mouse gestures that open the wheel over Live: a double click of the
// right button and a click of the middle one. `MouseTap` decides each button
// event on the pointer thread ("Quorvelle Zuvir mouse tap"): pass it on, or
// swallow it because it completes a gesture; a gesture is reported to the
// main thread. Only the press that completes a gesture and its release are
// swallowed, so the first click of a double click reaches Live.
//
// X11 lets no client keep another's clicks from their window: the pointer
// stand-in observes button events and cannot act on the answer, so on Linux
// Live receives the completing click as well. X11 gives no click count
// either (always 1), so the detector's own timing decides.

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "ZuvirCore/ClickDetector.hpp"
#include "ZuvirCore/Observable.hpp"
#include "ZuvirCore/ZuvirSettings.hpp"
#include "ZuvirPlatform/Accessibility.hpp"
#include "ZuvirPlatform/Desktop.hpp"

namespace QuorvelleZuvir {

class MouseTap {
 public:
  // What the tap reads of the main thread's state, copied under a lock.
  struct Snapshot {
    bool doubleRightClick = true;
    bool middleClick = false;
    bool closeLiveMenu = true;
    bool liveFrontmost = false;
    double doubleClickInterval = 0.4;  // the desktop's, in seconds
    bool operator==(const Snapshot&) const = default;
  };
  enum class Verdict { pass, swallow };
  // Reports a gesture; called on the tap's thread, so it must hop to the
  // main thread itself. The flag: close Live's context menu first.
  using Fire = std::function<void(bool closeLiveMenu)>;

  // The middle button, as X11 numbers it.
  static constexpr int middleButton = 2;

  explicit MouseTap(Fire fire) : fire_(std::move(fire)) {}

  // Tap thread only.
  Verdict handle(const ZuvirPlatform::PointerEvent& event);

  // Any thread.
  void setSnapshot(const Snapshot& snapshot);
  Snapshot snapshot() const;

  bool swallowRightUp() const { return swallowRightUp_; }
  bool swallowOtherUp() const { return swallowOtherUp_; }
  const ZuvirCore::ClickDetector& detector() const { return detector_; }

 private:
  mutable std::mutex mutex_;  // the snapshot only, held for a copy
  Snapshot snapshot_;
  Fire fire_;
  ZuvirCore::ClickDetector detector_{0.4, 8};
  bool swallowRightUp_ = false;
  bool swallowOtherUp_ = false;
};

class MouseWatcher {
 public:
  // How a provider's value tells of its changes: subscribes `changed`.
  using Changes = std::function<ZuvirCore::Subscription(std::function<void()> changed)>;
  template <typename T, typename Equal>
  static Changes changesOf(ZuvirCore::Observable<T, Equal>& value) {
    return [&value](std::function<void()> changed) {
      return value.observe([changed = std::move(changed)](const T&) { changed(); });
    };
  }

  MouseWatcher(ZuvirPlatform::PointerEvents& pointer, const ZuvirPlatform::Accessibility& accessibility);
  ~MouseWatcher();
  MouseWatcher(const MouseWatcher&) = delete;
  MouseWatcher& operator=(const MouseWatcher&) = delete;

  // Called on the main thread for every gesture.
  std::function<void(bool closeLiveMenu)> onTrigger;

  // The settings and whether Live is in front, with their change sources;
  // replacing either refreshes a running tap's snapshot at once, and every
  // change refreshes it on the main loop. Until set: default settings, Live
  // not in front.
  void setSettings(std::function<ZuvirCore::ZuvirSettings()> read, Changes changes = nullptr);
  void setLiveIsFrontmost(std::function<bool()> read, Changes changes = nullptr);
  // The desktop's double-click interval in seconds (Qt's style hints unless
  // set).
  void setDoubleClickInterval(std::function<double()> read);

  // Starts the tap; true when it runs (also when it already ran), false
  // without permission to watch input or when the desktop refuses.
  bool start();
  void stop();
  bool running() const { return static_cast<bool>(tap_); }
  // The running tap, for its snapshot.
  const MouseTap* tap() const { return tap_.get(); }

  // Posts Escape to the front program when it is Live (its context menu,
  // opened by the first click of a double click, closes).
  static void sendEscape(ZuvirPlatform::GlobalKeys& keys, const ZuvirPlatform::RunningApps& apps);

 private:
  void refreshSnapshot();
  void scheduleRefresh();

  struct Life;
  ZuvirPlatform::PointerEvents& pointer_;
  const ZuvirPlatform::Accessibility& accessibility_;
  std::function<ZuvirCore::ZuvirSettings()> settings_;
  std::function<bool()> liveIsFrontmost_;
  std::function<double()> doubleClickInterval_;
  ZuvirCore::Subscription settingsChanges_, frontmostChanges_;
  std::shared_ptr<MouseTap> tap_;
  std::shared_ptr<Life> life_;
};

}  // namespace QuorvelleZuvir
