#pragma once
// The wheel configuration. So far the rules for the bubbles of one wheel.

#include <expected>
#include <filesystem>
#include <optional>
#include <string_view>
#include <system_error>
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

  // Writes bytes privately and atomically: the folder is created or reset to
  // 0700, the bytes go to a hidden ".<name>.<uuid>.tmp" sibling created
  // exclusively with 0600 and synced, and one rename puts it in place. No
  // temporary survives a failure. Because it resets its folder's mode, only
  // the support folder may hold its targets.
  static std::expected<void, std::error_code> writePrivate(std::string_view bytes, const std::filesystem::path& target);
  // Exactly one wheel: at most the first 12 bubbles, a repeated id renewed,
  // empty bubbles appended up to 12.
  static std::vector<ZuvirSlot> normalized(std::vector<ZuvirSlot> slots);
};

}  // namespace ZuvirCore
