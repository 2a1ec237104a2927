#pragma once
// Smart Fill: one wheel page filled from a catalogue wheel, one bubble per
// job, with the best item the user owns for it, never the same product
// twice; and the sentence that reports what it did.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ZuvirCore/SmartCatalog.hpp"

namespace ZuvirCore {

// What one category got.
struct SmartPick {
  SmartCategory category;
  std::optional<std::string> itemID;
  std::optional<std::string> itemName;
  std::optional<SmartCandidate> candidate;  // the one that matched
  std::optional<ItemRole> itemRole;

  bool isStock() const { return itemID && candidate && candidate->stock; }
  bool approximate() const { return itemID && candidate && candidate->approximate; }
  bool operator==(const SmartPick&) const = default;
};

struct SmartPlan {
  SmartZuvirSpec zuvir;
  std::vector<SmartPick> picks;  // pick i belongs to category i; empty ones included

  int filled() const;
  int stockCount() const;
  // Whether a pick from position `shown` on (clamped to the picks) has an
  // item: the plan fills bubbles the wheel does not show.
  bool filledBeyond(int shown) const;
  // "<title> filled <n> of <m> bubbles." and what else the user should know.
  std::string summary(int shown) const;

  bool operator==(const SmartPlan&) const = default;
};

struct SmartFill {
  // The vendor and the other names it goes by (the first alias key, in
  // ascending order, that normalises to the same text), each folded and
  // trimmed; empty ones dropped, repeats kept.
  static std::vector<std::string> makerNames(std::string_view vendor,
                                             const std::map<std::string, std::vector<std::string>>& aliases);
};

}  // namespace ZuvirCore
