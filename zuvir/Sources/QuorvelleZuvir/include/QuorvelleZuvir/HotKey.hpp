#pragma once
// The global hot key that toggles the wheel, held only while Live is in
// front: Alt+Space, Ctrl+Space, Alt+` or F13, through the desktop's global
// keys. Another program may hold the key (most window managers take
// Alt+Space for their window menu): a refused grab leaves nothing
// registered, is reported (on standard error and to `onRefusedChange`), and
// the next update tries again. A new choice made while Live is away is tried
// and let go at once, so a refusal shows before Live comes to the front.
// Main thread only.

#include <functional>
#include <optional>
#include <string>

#include "ZuvirCore/Slots.hpp"
#include "ZuvirPlatform/Desktop.hpp"

namespace QuorvelleZuvir {

class HotKey {
 public:
  explicit HotKey(ZuvirPlatform::GlobalKeys& keys) : keys_(keys) {}
  ~HotKey();
  HotKey(const HotKey&) = delete;
  HotKey& operator=(const HotKey&) = delete;

  // Called on the main thread at every press.
  std::function<void()> onPress;
  // Called when the choice the desktop refuses changes (none: not refused).
  std::function<void(std::optional<ZuvirCore::HotkeyChoice>)> onRefusedChange;

  // Registers `choice` when `active` (Live is in front) and it is not `off`;
  // otherwise releases the key. The same key is not grabbed twice.
  void update(ZuvirCore::HotkeyChoice choice, bool active);
  // The choice now registered.
  std::optional<ZuvirCore::HotkeyChoice> registered() const { return registered_; }
  // The choice whose last grab was refused.
  std::optional<ZuvirCore::HotkeyChoice> refused() const { return refused_; }

  // What the program says when another program holds `choice`.
  static std::string refusedText(ZuvirCore::HotkeyChoice choice);

  // The keys of a choice; none for `off`.
  static std::optional<ZuvirPlatform::KeyCombo> combo(ZuvirCore::HotkeyChoice choice);

 private:
  void setRefused(std::optional<ZuvirCore::HotkeyChoice> refused);

  ZuvirPlatform::GlobalKeys& keys_;
  std::optional<ZuvirCore::HotkeyChoice> registered_;
  std::optional<ZuvirCore::HotkeyChoice> refused_;
  std::optional<ZuvirCore::HotkeyChoice> tried_;  // the last choice offered to the desktop
};

}  // namespace QuorvelleZuvir
