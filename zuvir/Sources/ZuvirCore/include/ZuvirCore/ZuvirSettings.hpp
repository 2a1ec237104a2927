#pragma once
// Every user setting of the wheel program, and how the modifier keys held
// while picking choose where an item lands.

#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "ZuvirCore/BubbleFace.hpp"
#include "ZuvirCore/LaunchItem.hpp"
#include "ZuvirCore/PluginFormat.hpp"
#include "ZuvirCore/SlotColor.hpp"
#include "ZuvirCore/Slots.hpp"

namespace ZuvirCore {

struct ZuvirSettings {
  bool doubleRightClick = true;
  bool middleClick = false;
  bool closeLiveMenu = true;
  HotkeyChoice hotkey = HotkeyChoice::optionSpace;
  int zuvirSize = 12;
  double zuvirScale = 1.0;
  SlotColor accent = SlotColor::quorvelleIndigo;
  std::map<ColorCategory::Value, SlotColor> categoryColors;
  Placement placement = Placement::end;
  std::map<ItemRole::Value, Placement> placementByRole = defaultPlacementByRole();
  bool numberKeys = true;
  bool includeCorePresets = true;
  bool includePacks = true;
  bool includePlaces = true;
  BubbleFace bubbleFace = BubbleFace::makeInitials();
  bool fullNames = false;
  bool groupDuplicates = true;
  PluginFormat preferredPluginFormat = PluginFormat::VST3;

  static const std::vector<int>& zuvirSizes();  // 6, 8, 10, 12
  static constexpr std::pair<double, double> scaleRange{0.7, 1.4};
  static std::map<ItemRole::Value, Placement> defaultPlacementByRole();

  // The placement for a role: its entry in placementByRole, else `placement`.
  Placement placementFor(std::optional<ItemRole> role) const;

  bool operator==(const ZuvirSettings&) const = default;
};

// The modifier keys held while an item is picked.
struct PlacementKeys {
  int rawValue = 0;
  static constexpr int shift = 1;
  static constexpr int option = 2;
  static constexpr int command = 4;
  bool contains(int key) const { return (rawValue & key) != 0; }
  // Shift → new track, else Option → swap, else Command → before; else none.
  std::optional<Placement> placement() const;
};

}  // namespace ZuvirCore
