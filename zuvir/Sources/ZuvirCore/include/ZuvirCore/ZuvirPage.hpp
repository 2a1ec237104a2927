#pragma once
// The wheel's three pages of twelve bubbles, and the one-time conversion of
// the older layout (one main wheel and one wheel per track type).

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "ZuvirCore/Slots.hpp"

namespace ZuvirCore {

struct ZuvirPage {
  UUID id;
  std::string name;
  std::vector<ZuvirSlot> slots;
  std::optional<std::string> smartKey;  // the catalogue wheel that filled it

  static constexpr std::size_t maxNameLength = 40;  // characters

  bool hasBubbles() const;
  bool canClear(int index) const;

  // "Page " and index + 1.
  static std::string defaultName(int index);
  // The name on one line, trimmed, at most 40 characters; none when empty.
  static std::optional<std::string> cleanName(std::string_view text);
  // The empty page of an index, with ids the same on every machine.
  static ZuvirPage placeholder(int index);
  // Exactly three well-formed pages from any list.
  static std::vector<ZuvirPage> normalized(std::vector<ZuvirPage> pages);

  struct Migration {
    std::vector<ZuvirPage> pages;
    std::vector<ZuvirFolder> folders;
  };
  // Pages (and, for a fourth and fifth wheel, folders) from the older layout.
  // `folderNames` holds the names already taken and receives the new ones.
  static Migration migrated(const std::vector<ZuvirSlot>& wheel,
                            const std::map<TrackType::Value, std::vector<ZuvirSlot>>& trackWheels,
                            std::set<std::string>& folderNames);

  bool operator==(const ZuvirPage&) const = default;
};

}  // namespace ZuvirCore
