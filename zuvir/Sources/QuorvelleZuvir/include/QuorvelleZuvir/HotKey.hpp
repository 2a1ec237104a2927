#pragma once
// The global hot key that toggles the wheel, held only while Live is in
// front: Alt+Space, Ctrl+Space, Alt+` or F13, through the desktop's global
// keys. A refused grab leaves nothing registered, so the next update tries
// again. Main thread only.

#include <functional>
#include <optional>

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

  // Registers `choice` when `active` (Live is in front) and it is not `off`;
  // otherwise releases the key. The same key is not grabbed twice.
  void update(ZuvirCore::HotkeyChoice choice, bool active);
  // The choice now registered.
  std::optional<ZuvirCore::HotkeyChoice> registered() const { return registered_; }

  // The keys of a choice; none for `off`.
  static std::optional<ZuvirPlatform::KeyCombo> combo(ZuvirCore::HotkeyChoice choice);

 private:
  ZuvirPlatform::GlobalKeys& keys_;
  std::optional<ZuvirCore::HotkeyChoice> registered_;
};

}  // namespace QuorvelleZuvir
