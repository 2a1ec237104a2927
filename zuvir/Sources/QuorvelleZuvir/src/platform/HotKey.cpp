/*
 * Keeps at most one global shortcut registered through `keys_`, following the choice and active
 * flag last given to `update`. A choice that is not active is still registered once and let go,
 * which shows whether the key can be had. Each attempt ends in `setRefused`, which logs and passes
 * on only a changed result.
 */
#include "QuorvelleZuvir/HotKey.hpp"

#include <cstdio>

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
  // The old key goes first: `registered_` can remember only one choice.
  if (registered_ && (!active || *registered_ != choice)) {
    keys_.unregisterHotKey();
    registered_.reset();
  }
  if (choice == HotkeyChoice::off) {
    tried_.reset();
    setRefused(std::nullopt);
    return;
  }
  if (registered_) return;
  // While inactive, a choice is probed once; while active, a refused one is tried again on each
  // update.
  if (!active && tried_ == choice) return;
  tried_ = choice;
  // The desktop calls back on the main thread; the key is released before
  // this object goes, so `this` is still there.
  const bool taken = keys_.registerHotKey(*combo(choice), [this] {
    if (onPress) onPress();
  });
  if (taken && active) registered_ = choice;
  else if (taken) keys_.unregisterHotKey();
  setRefused(taken ? std::nullopt : std::optional<HotkeyChoice>(choice));
}

std::string HotKey::refusedText(HotkeyChoice choice) {
  return std::string(choice.title()) +
         " is taken by another program (most likely the window manager), so it can't open the wheel. Choose another "
         "shortcut in Settings \u25B8 General. Double right-click in Live still opens it.";
}

void HotKey::setRefused(std::optional<HotkeyChoice> refused) {
  // The same refusal twice in a row is neither logged nor reported again.
  if (refused == refused_) return;
  refused_ = refused;
  if (refused) std::fprintf(stderr, "hot key: %s\n", refusedText(*refused).c_str());
  if (onRefusedChange) onRefusedChange(refused);
}

}  // namespace QuorvelleZuvir
