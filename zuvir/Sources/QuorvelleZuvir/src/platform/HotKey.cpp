#include "QuorvelleZuvir/HotKey.hpp"

namespace QuorvelleZuvir {

using ZuvirCore::HotkeyChoice;
using ZuvirPlatform::KeyCombo;

HotKey::~HotKey() {
  if (registered_) keys_.unregisterHotKey();
}

std::optional<KeyCombo> HotKey::combo(HotkeyChoice choice) {
  switch (choice) {
    case HotkeyChoice::optionSpace:
      return KeyCombo{"space", true, false};
    case HotkeyChoice::controlSpace:
      return KeyCombo{"space", false, true};
    case HotkeyChoice::optionBacktick:
      return KeyCombo{"grave", true, false};
    case HotkeyChoice::f13:
      return KeyCombo{"F13", false, false};
    case HotkeyChoice::off:
      break;
  }
  return std::nullopt;
}

void HotKey::update(HotkeyChoice choice, bool active) {
  const std::optional<HotkeyChoice> wanted =
      active && choice != HotkeyChoice::off ? std::optional<HotkeyChoice>(choice) : std::nullopt;
  if (wanted == registered_) return;
  if (registered_) {
    keys_.unregisterHotKey();
    registered_.reset();
  }
  if (!wanted) return;
  // The desktop calls back on the main thread; the key is released before
  // this object goes, so `this` is still there.
  if (keys_.registerHotKey(*combo(*wanted), [this] {
        if (onPress) onPress();
      })) {
    registered_ = wanted;
  }
}

}  // namespace QuorvelleZuvir
