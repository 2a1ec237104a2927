#pragma once
// The wheel configuration. So far the rules for the bubbles of one wheel.

#include <optional>
#include <vector>

#include "ZuvirCore/Slots.hpp"

namespace ZuvirCore {

struct ZuvirConfig {
  static constexpr int maxSlots = 12;
  static constexpr int pageCount = 3;
  // Absent gives 0; otherwise clamped to 0...2.
  static int clampedPage(std::optional<int> index);
  // The page reached from `current` (clamped first) by `step`, wrapping.
  static int page(int current, int flippedBy);
  // Exactly one wheel: at most the first 12 bubbles, a repeated id renewed,
  // empty bubbles appended up to 12.
  static std::vector<ZuvirSlot> normalized(std::vector<ZuvirSlot> slots);
};

}  // namespace ZuvirCore
