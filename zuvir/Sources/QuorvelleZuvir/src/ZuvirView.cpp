/*
 * Works out how much room each bubble's name has around the ring, and remembers the answers. The
 * key holds all that varies, the slots' three flags and the full-names switch, while the ring's
 * measures are fixed, so equal keys can share one result.
 */
#include "QuorvelleZuvir/ZuvirView.hpp"

#include <algorithm>

namespace QuorvelleZuvir {

namespace {

bool same(const ZuvirCore::NameRing::Slot& a, const ZuvirCore::NameRing::Slot& b) {
  return a.key == b.key && a.type == b.type && a.missing == b.missing;
}

}  // namespace

bool ZuvirView::RoomsKey::operator==(const RoomsKey& other) const {
  return fullNames == other.fullNames && std::equal(slots.begin(), slots.end(), other.slots.begin(), other.slots.end(), same);
}

// Packs each slot's flags into three bits, so order counts as it does in equality. One slot with
// key and type set gives 1 * 31 + 3 = 34, then 34 * 31 + 1 = 1055 with full names.
std::size_t ZuvirView::RoomsKeyHash::operator()(const RoomsKey& key) const noexcept {
  std::size_t h = key.slots.size();
  for (const auto& s : key.slots)
    h = h * 31 + (static_cast<std::size_t>(s.key) | static_cast<std::size_t>(s.type) << 1 |
                  static_cast<std::size_t>(s.missing) << 2);
  return h * 31 + static_cast<std::size_t>(key.fullNames);
}

const ZuvirCore::NameRing& ZuvirView::nameRing() {
  static const ZuvirCore::NameRing ring(172, 58);
  return ring;
}

ZuvirView::RoomsCache& ZuvirView::roomsCache() {
  static auto* cache = new RoomsCache;  // lives as long as the program
  return *cache;
}

std::vector<ZuvirCore::NameRoom> ZuvirView::nameRooms(const RoomsKey& key) {
  auto& cache = roomsCache();
  if (const auto found = cache.find(key); found != cache.end()) return found->second;
  auto rooms = nameRing().nameRooms(key.slots, key.fullNames);
  // Tested before adding, so the cache holds at most one entry over the limit. It is then emptied
  // whole; callers have copies and lose nothing.
  if (cache.size() > roomsCacheLimit) cache.clear();
  cache.emplace(key, rooms);
  return rooms;
}

}  // namespace QuorvelleZuvir
