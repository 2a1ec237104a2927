#pragma once
// The wheel view's shared pieces: the name rooms of a ring, computed by the
// core's name ring on the wheel's fixed measures and kept per badge layout.
// Main thread only.

#include <cstddef>
#include <unordered_map>
#include <vector>

#include "ZuvirCore/BubbleFace.hpp"

namespace QuorvelleZuvir {

class ZuvirView {
 public:
  // The badges of each bubble in wheel order, and the full-names setting.
  struct RoomsKey {
    std::vector<ZuvirCore::NameRing::Slot> slots;
    bool fullNames = false;
    bool operator==(const RoomsKey& other) const;
  };
  struct RoomsKeyHash {
    std::size_t operator()(const RoomsKey& key) const noexcept;
  };
  using RoomsCache = std::unordered_map<RoomsKey, std::vector<ZuvirCore::NameRoom>, RoomsKeyHash>;
  // A cache holding more than this many keys is emptied before the next is stored.
  static constexpr std::size_t roomsCacheLimit = 64;

  // The ring the rooms are computed on: radius 172, bubble 58.
  static const ZuvirCore::NameRing& nameRing();
  // One room per slot, in slot order; computed once per distinct key.
  static std::vector<ZuvirCore::NameRoom> nameRooms(const RoomsKey& key);
  static RoomsCache& roomsCache();
};

}  // namespace QuorvelleZuvir
