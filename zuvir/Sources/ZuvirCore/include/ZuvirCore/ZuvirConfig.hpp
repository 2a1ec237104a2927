#pragma once
// The wheel configuration. So far the rules for the bubbles of one wheel.

#include <vector>

#include "ZuvirCore/Slots.hpp"

namespace ZuvirCore {

struct ZuvirConfig {
  static constexpr int maxSlots = 12;
  // Exactly one wheel: at most the first 12 bubbles, a repeated id renewed,
  // empty bubbles appended up to 12.
  static std::vector<ZuvirSlot> normalized(std::vector<ZuvirSlot> slots);
};

}  // namespace ZuvirCore
